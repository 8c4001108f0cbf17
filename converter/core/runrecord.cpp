#include "core/runrecord.h"

#include "win/machine.h"
#include "win/store.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace halvex {

namespace {

// The shapes of the entries: how many values follow the owner, and which of them are quoted.
struct Shape {
    const char *kind;
    size_t args;
    std::vector<size_t> quoted;
};

const Shape kShapes[] = {
    {"run", 0, {}},      {"group", 2, {}},              {"file", 4, {3}},
    {"printing", 0, {}}, {"fontswap", 5, {3, 4}},
};

const Shape *ShapeOf(const std::string &kind) {
    for (const Shape &s : kShapes)
        if (kind == s.kind) return &s;
    return nullptr;
}

// The words of a line: bare words end at a blank, quoted ones are read by the stand-ins'
// reader; the kinds of words are told apart, so a quoted word may be given only where the
// shape has one.
bool Words(const std::string &line, std::vector<std::string> &words, std::vector<bool> &quoted) {
    words.clear();
    quoted.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        bool q = line[i] == '"';
        if (q) {
            if (!tessary::read_quoted(line, i, word)) return false;
            if (i < line.size() && line[i] != ' ') return false;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            word = line.substr(i, end - i);
            if (word.find('"') != std::string::npos) return false;
            i = end;
        }
        words.push_back(word);
        quoted.push_back(q);
    }
    return true;
}

bool Number(const std::string &s) {
    return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool ParseLine(const std::string &line, RunRecord &r) {
    std::vector<std::string> w;
    std::vector<bool> q;
    if (!Words(line, w, q) || w.empty() || q[0]) return false;
    if (w[0] == "saved") {
        if (w.size() != 2 || !q[1]) return false;
        r.hasSaved = true;
        r.saved.present = true;
        r.saved.entry = w[1];
        return true;
    }
    if (w[0] == "saved-none") {
        if (w.size() != 1) return false;
        r.hasSaved = true;
        r.saved.present = false;
        r.saved.entry = "default";
        return true;
    }
    const Shape *shape = ShapeOf(w[0]);
    RunEntry e;
    if (!shape || w.size() != shape->args + 2 || q[1] ||
        !tessary::parse_process_id(w[1], e.owner))
        return false;
    for (size_t i = 0; i < shape->args; ++i) {
        bool wantQuoted = false;
        for (size_t k : shape->quoted) wantQuoted = wantQuoted || k == i;
        bool birth = (w[0] == "file" || w[0] == "fontswap") && i == 2; // "-" or SEC.NSEC
        if (q[i + 2] != wantQuoted || (!wantQuoted && !birth && !Number(w[i + 2]))) return false;
    }
    tessary::FileIdentity id;
    if ((w[0] == "file" || w[0] == "fontswap") && !tessary::parse_identity(w[2], w[3], w[4], id)) return false;
    e.kind = w[0];
    e.args.assign(w.begin() + 2, w.end());
    r.entries.push_back(e);
    return true;
}

bool Paths(std::string &record, std::string &lock) {
    std::string dir;
    if (tessary::machine_path("recovery", dir) != ERROR_SUCCESS || !tessary::make_dirs(dir))
        return false;
    record = dir + "/vexa-runs.txt";
    return tessary::machine_path("locks/vexa-runs.lock", lock) == ERROR_SUCCESS;
}

// The first of the files that is there but is no regular file.
std::string OddOne(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) {
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return p;
    }
    return paths.empty() ? "" : paths[0];
}

// The identity's three words: DEV INO BIRTH.
std::vector<std::string> IdentityWords(const tessary::FileIdentity &id) {
    std::string text = tessary::identity_text(id);
    size_t a = text.find(' '), b = text.find(' ', a + 1);
    return {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
}

} // namespace

RunRecord ParseRecord(const std::string &text, std::vector<std::string> *damaged) {
    RunRecord r;
    for (const std::string &line : tessary::store_lines(text)) {
        if (line.empty()) continue;
        if (!ParseLine(line, r) && damaged) damaged->push_back(line);
    }
    return r;
}

std::string SerializeRecord(const RunRecord &r) {
    std::string out;
    if (r.hasSaved)
        out += r.saved.present ? "saved " + tessary::quote_text(r.saved.entry) + "\n" : "saved-none\n";
    for (const RunEntry &e : r.entries) {
        const Shape *shape = ShapeOf(e.kind);
        out += e.kind + " " + tessary::process_id_text(e.owner);
        for (size_t i = 0; i < e.args.size(); ++i) {
            bool quoted = false;
            if (shape)
                for (size_t k : shape->quoted) quoted = quoted || k == i;
            out += " " + (quoted ? tessary::quote_text(e.args[i]) : e.args[i]);
        }
        out += "\n";
    }
    return out;
}

RunEntry FileEntry(const tessary::ProcessId &owner, const tessary::FileIdentity &id, const std::string &path) {
    std::vector<std::string> args = IdentityWords(id);
    args.push_back(path);
    return {"file", owner, args};
}

RunEntry FontSwapEntry(const tessary::ProcessId &owner, const tessary::FileIdentity &backupId,
                       const std::string &backup, const std::string &list) {
    std::vector<std::string> args = IdentityWords(backupId);
    args.push_back(backup);
    args.push_back(list);
    return {"fontswap", owner, args};
}

bool NamesFile(const RunEntry &e, const tessary::FileIdentity &id) {
    tessary::FileIdentity recorded;
    return e.args.size() >= 4 && tessary::parse_identity(e.args[0], e.args[1], e.args[2], recorded) &&
           tessary::same_file(recorded, id);
}

const std::string &PathOf(const RunEntry &e) {
    static const std::string none;
    return e.args.size() >= 4 ? e.args[3] : none;
}

DWORD UpdateRecord(const std::function<void(RunRecord &)> &change, std::string *odd) {
    std::string record, lock;
    if (!Paths(record, lock)) return ERROR_PATH_NOT_FOUND;
    DWORD err = tessary::store_update(lock, record, [&](std::string &data, bool, bool &write) {
        std::vector<std::string> damaged;
        RunRecord r = ParseRecord(data, &damaged);
        for (const std::string &line : damaged)
            Say(record + ": a damaged line is dropped: " + tessary::escape_text(line));
        change(r);
        std::string text = SerializeRecord(r);
        write = text != data;
        data = text;
        return (DWORD)ERROR_SUCCESS;
    });
    if (err == ERROR_CANT_ACCESS_FILE && odd) *odd = OddOne({lock, record, record + ".tmp"});
    return err;
}

void Say(const std::string &text) {
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

} // namespace halvex
