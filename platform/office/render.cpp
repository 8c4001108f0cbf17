#include "office/render.h"

#include "office/glyphtext.h"
#include "office/layers.h"
#include "office/pictures.h"
#include "office/tools.h"
#include "ghostscript/gsescape.h"

#include "process/process.h"
#include "process/run.h"
#include "win/machine.h"
#include "win/newfile.h"
#include "win/text.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessary::office {

namespace {

std::string head_of(const std::string &native, size_t n) {
    std::string data(n, '\0');
    // Non-blocking, so that a name that has become a pipe meanwhile cannot hang the read.
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    ssize_t got = read(fd, data.data(), n);
    close(fd);
    data.resize(got > 0 ? (size_t)got : 0);
    return data;
}

bool starts(const std::string &data, const char *prefix, size_t len) {
    return data.size() >= len && memcmp(data.data(), prefix, len) == 0;
}

// A file URL for LibreOffice: every byte outside the unreserved set percent-encoded, so that
// blanks, "%", "#" and non-ASCII letters in a name reach it unchanged.
std::string file_url(const std::string &native) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : native) {
        if (isalnum(c) || strchr("/-._~", c)) url += (char)c;
        else url += '%', url += hex[c >> 4], url += hex[c & 15];
    }
    return url;
}

// A new file beside target for writing it before the rename, made so that a program that
// records its files knows it (win/newfile.h); the PostScript is written into it in place.
std::string partial_name(const std::string &target) {
    std::string name;
    int fd = -1;
    if (create_beside(target, 0644, name, fd) == ERROR_SUCCESS) {
        close(fd);
        return name;
    }
    static std::atomic<unsigned> counter{0};
    return target + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
}

std::string last_line(const std::string &output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t nl = text.find_last_of('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

void remove_tree(const std::string &path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Removes the work folders of processes of this machine that have ended without removing
// them ("tessary-office-PID-XXXXXX" whose PID no longer runs).
void remove_abandoned(const std::string &temp) {
    DIR *d = opendir(temp.c_str());
    if (!d) return;
    std::vector<std::string> gone;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, "tessary-office-", 15) != 0) continue;
        char *end;
        long pid = strtol(name + 15, &end, 10);
        if (end == name + 15 || *end != '-' || pid <= 0 || pid == getpid()) continue;
        if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) gone.push_back(temp + "/" + name);
    }
    closedir(d);
    for (auto &path : gone) remove_tree(path);
}

} // namespace

namespace tools {

ToolResult run(std::vector<std::string> argv, const std::string &temp, const std::string &directory) {
    DWORD err;
    std::string env = find_program("env", err);
    if (!env.empty() && !temp.empty()) argv.insert(argv.begin(), {env, "TMPDIR=" + temp});
    return run_tool(argv, tool_timeout_ms(), directory);
}

std::string gs_output(const std::string &path) {
    return "-sOutputFile=" + tessary::gs_escape_percent(path);
}

bool is_pdf(const std::string &path) { return starts(head_of(path, 8), "%PDF-", 5); }

} // namespace tools

unsigned tool_timeout_ms() {
    const char *env = getenv("TESSARY_OFFICE_TIMEOUT_MS");
    if (env && *env) {
        char *end;
        unsigned long v = strtoul(env, &end, 10);
        if (*end == '\0' && v > 0 && v < 24ul * 3600 * 1000) return (unsigned)v;
    }
    return 180000;
}

WorkFolder::WorkFolder() {
    std::string temp;
    if (machine_path("drive_c/Windows/Temp", temp) != ERROR_SUCCESS || !make_dirs(temp)) return;
    remove_abandoned(temp);
    std::string templ = temp + "/tessary-office-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

WorkFolder::~WorkFolder() { remove(); }

void WorkFolder::remove() {
    if (profile_lock_ >= 0) close(profile_lock_);
    profile_lock_ = -1;
    profile_.clear();
    if (path_.empty()) return;
    remove_tree(path_);
    path_.clear();
}

const std::string &WorkFolder::profile() {
    if (!profile_.empty()) return profile_;
    std::string dir;
    if (machine_path("office/profiles", dir) == ERROR_SUCCESS && make_dirs(dir)) {
        for (int i = 0; i < 4 && profile_.empty(); ++i) {
            std::string slot = dir + "/" + std::to_string(i);
            int fd = open((slot + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                profile_lock_ = fd;
                profile_ = slot;
            } else {
                close(fd);
            }
        }
    }
    if (profile_.empty()) profile_ = path_ + "/profile";
    return profile_;
}

bool document_to_pdf(const std::string &soffice, const std::string &source, WorkFolder &work,
                     std::string &pdf, Failure &failure) {
    if (!work.ok()) {
        failure = {PrintFailure::Other, "no work folder can be made"};
        return false;
    }
    // Each conversion writes into a fresh folder, so the one PDF in it is this document's.
    static std::atomic<unsigned> counter{0};
    std::string n = std::to_string(counter++);
    std::string out = work.path() + "/out" + n, temp = work.path() + "/tmp" + n;
    if (mkdir(out.c_str(), 0700) != 0 || mkdir(temp.c_str(), 0700) != 0) {
        failure = {PrintFailure::Other, "no work folder can be made"};
        return false;
    }
    // LibreOffice reads file URLs as UTF-8 and cannot load a document whose name is not: it
    // opens such a document through a link of a plain name, with the same extension, instead.
    std::string document = source;
    if (!valid_utf8(source)) {
        size_t slash = source.rfind('/'), dot = source.rfind('.');
        std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                              ? source.substr(dot) : "";
        if (!valid_utf8(ext)) ext.clear();
        document = temp + "/document" + ext;
        std::string absolute = source;
        if (absolute.empty() || absolute[0] != '/') {
            char cwd[4096];
            absolute = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + source;
        }
        if (symlink(absolute.c_str(), document.c_str()) != 0) {
            failure = {PrintFailure::Other, "no work folder can be made"};
            return false;
        }
    }
    std::vector<std::string> argv = {soffice,
                                     "-env:UserInstallation=" + file_url(work.profile()),
                                     "--headless",
                                     "--invisible",
                                     "--nologo",
                                     "--norestore",
                                     "--nodefault",
                                     "--nolockcheck",
                                     "--convert-to",
                                     "pdf",
                                     "--outdir",
                                     out,
                                     file_url(document)};
    ToolResult r = tools::run(argv, temp, work.path());
    remove_tree(temp);
    if (!r.started) {
        failure = {PrintFailure::NoOffice, r.output};
        return false;
    }
    if (r.timed_out) {
        failure = {PrintFailure::TimedOut, "LibreOffice did not finish in time"};
        return false;
    }
    DIR *d = opendir(out.c_str());
    std::string found;
    if (d) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) found = out + "/" + name;
        }
        closedir(d);
    }
    if (found.empty() || !starts(head_of(found, 8), "%PDF-", 5)) {
        // Only now is a password the reason: LibreOffice opens some encrypted documents itself.
        if (password_protected(source)) {
            failure = {PrintFailure::PasswordProtected, "the document is password-protected"};
            return false;
        }
        std::string detail = last_line(r.output);
        failure = {PrintFailure::Unreadable,
                   "LibreOffice could not read the document" + (detail.empty() ? "" : " (" + detail + ")")};
        return false;
    }
    // The tools that read the PDF next see a name of plain letters, whatever the document's
    // own name was: Ghostscript takes its arguments as UTF-8 and would drop a byte that is not.
    std::string plain = out + "/document.pdf";
    if (found != plain && rename(found.c_str(), plain.c_str()) == 0) found = plain;
    pdf = found;
    return true;
}

bool ends_with_eof_marker(const std::string &native) {
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        off_t from = st.st_size > 256 ? st.st_size - 256 : 0;
        std::string tail(256, '\0');
        ssize_t n = pread(fd, tail.data(), tail.size(), from);
        if (n > 0) {
            tail.resize((size_t)n);
            while (!tail.empty() && isspace((unsigned char)tail.back())) tail.pop_back();
            ok = tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "%%EOF") == 0;
        }
    }
    close(fd);
    return ok;
}

bool pdf_to_postscript(const std::string &pdf, const std::string &target, Failure &failure) {
    DWORD err;
    std::string gs = find_program("gs", err);
    if (gs.empty()) {
        failure = {PrintFailure::Other, "Ghostscript (gs) is not installed"};
        return false;
    }
    WorkFolder scratch;
    if (!scratch.ok()) {
        failure = {PrintFailure::Other, "no work folder can be made"};
        return false;
    }
    const std::string &temp = scratch.path();
    std::string partial = partial_name(target);
    // The roads read a copy whose fonts say which text is theirs, and the text goes into the
    // PostScript (office/glyphtext.h).
    GlyphText text;
    std::string marked = temp + "/marked.pdf";
    std::string source = text.mark_fonts(pdf, marked) ? marked : pdf;
    auto deliver = [&] {
        std::string ready = partial;
        if (!text.empty()) {
            ready = partial_name(target);
            bool added = text.add_to_postscript(partial, ready);
            int why = errno;
            unlink(partial.c_str());
            if (!added) {
                failure = {PrintFailure::Other, "cannot write " + target + ": " + strerror(why)};
                return false;
            }
        }
        if (rename(ready.c_str(), target.c_str()) == 0) return true;
        failure = {PrintFailure::Other, "cannot write " + target + ": " + strerror(errno)};
        unlink(ready.c_str());
        return false;
    };
    // Pages that use transparency are made printable first, with their text, in their order,
    // and the pictures stand in the copy as placeholders (office/layers.h, office/pictures.h).
    // When that cannot be done, ps2write paints those pages as bitmaps: the look is kept, the
    // text is not.
    std::string prepared = temp + "/prepared.pdf", written = temp + "/written.ps";
    bool timed_out = false;
    // The PDF for ps2write: the prepared copy of from, or from itself when nothing was to be
    // done or it could not be done.
    auto prepare = [&](const std::string &from, Pictures *pictures) {
        Prepared done = prepare_for_print(gs, from, temp, prepared, timed_out, pictures);
        if (done != Prepared::Written && pictures) *pictures = Pictures(); // from holds no placeholders
        return done == Prepared::Written ? prepared : from;
    };
    auto ps2write = [&](const std::string &from, const std::string &to, bool plain_streams) {
        std::vector<std::string> argv = {gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write"};
        // Streams stay plain, so that the placeholders can be found in them.
        if (plain_streams) argv.push_back("-dCompressStreams=false");
        argv.insert(argv.end(), {tools::gs_output(to), "-f", from});
        return tools::run(argv, temp);
    };
    auto finished = [&](const ToolResult &r) { return tools::succeeded(r) && ends_with_eof_marker(partial); };
    Pictures pictures;
    std::string input = prepare(source, &pictures);
    ToolResult r;
    r.timed_out = timed_out;
    bool ok = false;
    if (!timed_out && !pictures.empty()) {
        r = ps2write(input, written, true);
        ok = tools::succeeded(r) && pictures.restore(written, partial) && ends_with_eof_marker(partial);
        unlink(written.c_str());
        // The pictures could not be put back: the copy again, with the pictures in it.
        if (!ok && !r.timed_out) input = prepare(source, nullptr), r.timed_out = timed_out;
    }
    if (!ok && !r.timed_out) {
        r = ps2write(input, partial, false);
        ok = finished(r);
    }
    if (!ok && !r.timed_out && source != pdf) {
        // Should the marked copy be what Ghostscript cannot read, the PDF as it came may be.
        text = GlyphText();
        input = prepare(pdf, nullptr);
        r = ps2write(input, partial, false);
        r.timed_out = r.timed_out || timed_out;
        ok = finished(r);
    }
    unlink(prepared.c_str());
    if (ok) return deliver();
    unlink(partial.c_str());
    if (r.timed_out) failure = {PrintFailure::TimedOut, "Ghostscript did not finish in time"};
    else if (!r.started) failure = {PrintFailure::Other, r.output};
    else failure = {PrintFailure::Other, "Ghostscript could not make PostScript (" + last_line(r.output) + ")"};
    return false;
}

bool document_to_postscript(const std::string &soffice, const std::string &source,
                            const std::string &target, Failure &failure) {
    WorkFolder work;
    std::string pdf;
    return document_to_pdf(soffice, source, work, pdf, failure) && pdf_to_postscript(pdf, target, failure);
}

std::string find_soffice() {
    DWORD err;
    return find_program("soffice", err);
}

} // namespace tessary::office
