#include "ghostscript/leftovers.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

// Field 22 of /proc/<pid>/stat, the start time; "" when the process does not exist.
std::string start_time(long pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *f = fopen(path, "re");
    if (!f) return "";
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name (field 2) is in parentheses and may hold blanks: count after its end.
    const char *p = strrchr(buf, ')');
    if (!p) return "";
    int field = 2;
    for (++p; *p && field < 22; ++p)
        if (*p == ' ') {
            ++field;
            while (p[1] == ' ')
                ++p;
        }
    std::string value;
    while (*p >= '0' && *p <= '9')
        value += *p++;
    return value;
}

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
    return std::to_string((long)getpid()) + "." + start_time(getpid());
}

bool run_alive(const std::string &tag) {
    size_t dot = tag.find('.');
    if (dot == std::string::npos) return false;
    std::string pid = tag.substr(0, dot), start = tag.substr(dot + 1);
    if (!digits(pid) || !digits(start) || pid.size() > 9) return false;
    return start_time(std::stol(pid)) == start;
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
    std::string mine = prefix + run_tag() + "-";
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        std::string tag = tag_of(name, prefix);
        if (tag.empty() || name.compare(0, mine.size(), mine) == 0 || run_alive(tag)) continue;
        remove_tree(folder + "/" + name);
    }
    closedir(d);
}

} // namespace tessary
