#include "win/path.h"

#include "win/machine.h"
#include "win/winerror.h"

#include <cctype>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace tessary {

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

std::vector<std::string> split_resolved(const std::string &rest) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_sep(rest[i]))
            ++i;
        size_t start = i;
        while (i < rest.size() && !is_sep(rest[i]))
            ++i;
        std::string part = rest.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

// Finds the entry of dir whose name equals name ignoring ASCII case; the exact name wins.
bool find_nocase(const std::string &dir, const std::string &name, std::string &found) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (struct dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (!ok || found > e->d_name)) {
            found = e->d_name;
            ok = true;
        }
    }
    closedir(d);
    return ok;
}

bool has_drive(const std::string &p) {
    return p.size() >= 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':';
}

} // namespace

bool is_linux_path(const std::string &p) {
    if (p.empty() || has_drive(p) || p[0] == '\\') return false;
    return !(p.size() >= 2 && p[0] == '/' && is_sep(p[1]));
}

size_t name_start(const std::string &p) {
    size_t sep = p.find_last_of(is_linux_path(p) ? "/" : "\\/");
    return sep == std::string::npos ? 0 : sep + 1;
}

char path_separator(const std::string &p) {
    return is_linux_path(p) ? '/' : '\\';
}

std::string join_path(const std::string &folder, const std::string &name) {
    char sep = path_separator(folder);
    bool ends = !folder.empty() && (folder.back() == sep || (sep == '\\' && is_sep(folder.back())));
    return ends ? folder + name : folder + sep + name;
}

DWORD native_path(const char *path, std::string &native) {
    native.clear();
    if (!path || !*path) return ERROR_PATH_NOT_FOUND;
    std::string p = path;
    if (is_linux_path(p)) {
        native = p;
        return ERROR_SUCCESS;
    }
    if (has_drive(p)) {
        char drive = (char)std::toupper((unsigned char)p[0]);
        std::vector<std::string> parts = split_resolved(p.substr(2));
        if (drive == 'Z') {
            for (const auto &part : parts)
                native += "/" + part;
            if (native.empty()) native = "/";
            return ERROR_SUCCESS;
        }
        if (drive != 'C') return ERROR_PATH_NOT_FOUND;
        std::string root;
        DWORD err = machine_root(root);
        if (err != ERROR_SUCCESS) return err;
        native = root + "/drive_c";
        bool exists = true;
        for (const auto &part : parts) {
            std::string found;
            if (exists && find_nocase(native, part, found)) {
                native += "/" + found;
            } else {
                exists = false;
                native += "/" + part;
            }
        }
        return ERROR_SUCCESS;
    }
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return ERROR_BAD_NETPATH;
    // "\..." (rooted on Z:); every other form is a Linux path, taken above.
    for (const auto &part : split_resolved(p))
        native += "/" + part;
    if (native.empty()) native = "/";
    return ERROR_SUCCESS;
}

std::string native_path_of(const std::string &path) {
    std::string native;
    return native_path(path.c_str(), native) == ERROR_SUCCESS ? native : "";
}

std::string windows_path(const std::string &native) {
    if (native.find('\\') != std::string::npos) return native;
    std::string root, rest, out;
    if (machine_root(root) == ERROR_SUCCESS) {
        std::string drive = root + "/drive_c";
        if (native == drive || native.compare(0, drive.size() + 1, drive + "/") == 0) {
            out = "C:";
            rest = native.substr(drive.size());
        }
    }
    if (out.empty()) {
        out = "Z:";
        rest = native;
    }
    if (rest.empty()) rest = "/";
    for (char &c : rest)
        if (c == '/') c = '\\';
    return out + rest;
}

} // namespace tessary
