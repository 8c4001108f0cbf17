#include "ghostscript/leftovers.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

bool digits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int remove_entry(const char *path, const struct stat *, int type, struct FTW *) {
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

} // namespace

std::string run_tag() {
    // Not kept from one call to the next: a forked child is a run of its own.
    ProcessId self = process_identity();
    return std::to_string((long)self.pid) + "." + std::to_string(self.start);
}

bool parse_run_tag(const std::string &tag, ProcessId &p) {
    size_t dot = tag.find('.');
    if (dot == std::string::npos) return false;
    std::string pid = tag.substr(0, dot), start = tag.substr(dot + 1);
    if (!digits(pid) || !digits(start) || pid.size() > 9 || start.size() > 19) return false;
    ProcessId parsed;
    parsed.pid = (pid_t)std::stol(pid);
    parsed.start = std::stoull(start);
    if (parsed.pid <= 0 || parsed.start == 0) return false;
    p = parsed;
    return true;
}

bool run_ended(const std::string &tag) {
    ProcessId p;
    return parse_run_tag(tag, p) && !(p == process_identity()) && !process_alive(p);
}

std::string tag_of(const std::string &name, const std::string &prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return "";
    size_t end = name.find('-', prefix.size());
    if (end == std::string::npos) return "";
    std::string tag = name.substr(prefix.size(), end - prefix.size());
    size_t dot = tag.find('.');
    if (dot == std::string::npos || !digits(tag.substr(0, dot)) || !digits(tag.substr(dot + 1)))
        return "";
    return tag;
}

void remove_tree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void remove_leftovers(const std::string &folder, const std::string &prefix) {
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (run_ended(tag_of(name, prefix))) remove_tree(folder + "/" + name);
    }
    closedir(d);
}

} // namespace tessary
