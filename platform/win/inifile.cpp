#include "win/inifile.h"

#include "win/hive.h"
#include "win/store.h"

namespace tessary {

namespace {

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace

void IniFile::parse(const std::string &text) {
    sections_.clear();
    sections_.push_back(Section());
    for (std::string &raw : store_lines(text)) {
        std::string t = trim(raw);
        if (t.size() >= 2 && t[0] == '[' && t.find(']') != std::string::npos) {
            Section s;
            s.name = trim(t.substr(1, t.find(']') - 1));
            s.header = true;
            sections_.push_back(s);
            continue;
        }
        Line line;
        line.text = raw;
        size_t eq = raw.find('=');
        if (eq != std::string::npos && !t.empty() && t[0] != ';') {
            line.key = trim(raw.substr(0, eq));
            line.value = trim(raw.substr(eq + 1));
        }
        sections_.back().lines.push_back(line);
    }
}

std::string IniFile::serialize() const {
    std::string out;
    for (const auto &s : sections_) {
        if (s.header) out += "[" + s.name + "]\r\n";
        for (const auto &l : s.lines)
            out += l.text + "\r\n";
    }
    return out;
}

IniFile::Section *IniFile::find(const std::string &name) {
    for (auto &s : sections_)
        if (s.header && same_name(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section *IniFile::find(const std::string &name) const {
    for (const auto &s : sections_)
        if (s.header && same_name(s.name, name)) return &s;
    return nullptr;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> out;
    for (const auto &s : sections_)
        if (s.header) out.push_back(s.name);
    return out;
}

std::vector<std::string> IniFile::keys(const std::string &section) const {
    std::vector<std::string> out;
    if (const Section *s = find(section))
        for (const auto &l : s->lines)
            if (!l.key.empty()) out.push_back(l.key);
    return out;
}

bool IniFile::get(const std::string &section, const std::string &key, std::string &value) const {
    const Section *s = find(trim(section));
    if (!s) return false;
    for (const auto &l : s->lines) {
        if (!l.key.empty() && same_name(l.key, trim(key))) {
            value = l.value;
            if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                value.back() == value[0])
                value = value.substr(1, value.size() - 2);
            return true;
        }
    }
    return false;
}

void IniFile::set(const std::string &section, const std::string &key, const std::string &value) {
    Section *s = find(trim(section));
    if (!s) {
        // A blank line before a new section, as Windows leaves one.
        Section &last = sections_.back();
        bool used = last.header || !last.lines.empty();
        if (used && (last.lines.empty() || !trim(last.lines.back().text).empty()))
            last.lines.push_back(Line());
        Section fresh;
        fresh.name = trim(section);
        fresh.header = true;
        sections_.push_back(fresh);
        s = &sections_.back();
    }
    Line line;
    line.key = trim(key);
    line.value = value;
    line.text = line.key + "=" + value;
    for (auto &l : s->lines) {
        if (!l.key.empty() && same_name(l.key, line.key)) {
            line.key = l.key; // keep the name as first written
            line.text = l.key + "=" + value;
            l = line;
            return;
        }
    }
    // New entries go after the section's last entry, before trailing blank lines.
    size_t at = s->lines.size();
    while (at > 0 && trim(s->lines[at - 1].text).empty())
        --at;
    s->lines.insert(s->lines.begin() + (long)at, line);
}

bool IniFile::remove_key(const std::string &section, const std::string &key) {
    Section *s = find(trim(section));
    if (!s) return false;
    bool removed = false;
    for (size_t i = 0; i < s->lines.size();) {
        if (!s->lines[i].key.empty() && same_name(s->lines[i].key, trim(key))) {
            s->lines.erase(s->lines.begin() + (long)i);
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

bool IniFile::remove_section(const std::string &section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (it->header && same_name(it->name, trim(section))) {
            sections_.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace tessary
