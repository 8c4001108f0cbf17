#include "core/jobpaths.h"

#include "core/messages.h"
#include "win/file.h"
#include "win/newfile.h"
#include "win/path.h"
#include "win/text.h"
#include "win/winerror.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// An exclusive open for reading: fails while another open holds the file.
bool OpenExclusive(const std::string &path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool Exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// What an existing path is, looked at without opening it (an open of a pipe waits for its
// writer); symbolic links are followed.
enum class Kind { Missing, Regular, Folder, Other };
Kind KindOf(const std::string &path) {
    std::string native;
    struct stat st;
    if (tessary::native_path(path.c_str(), native) != ERROR_SUCCESS ||
        stat(native.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::Regular;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

} // namespace

std::string TrimSpaces(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string LowerExtension(const std::string &path) {
    if (path.size() < 4) return "";
    std::string ext = path.substr(path.size() - 4);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return ext;
}

std::string WithPdfExtension(const std::string &target) {
    return LowerExtension(target) == ".pdf" ? target : target + ".pdf";
}

std::string FolderPart(const std::string &path) {
    return path.substr(0, tessary::name_start(path));
}

int PermissionValue(bool modifyPasswordEmpty, bool print, bool modify, bool copy, bool annotate) {
    if (modifyPasswordEmpty) return -4;
    int p = print ? -60 : -64;
    if (modify) p += 8;
    if (copy) p += 16;
    if (annotate) p += 32;
    return p;
}

bool SameFile(const std::string &a, const std::string &b) {
    std::string na, nb;
    if (tessary::native_path(a.c_str(), na) != ERROR_SUCCESS ||
        tessary::native_path(b.c_str(), nb) != ERROR_SUCCESS)
        return false;
    struct stat sa, sb;
    if (stat(na.c_str(), &sa) != 0 || stat(nb.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CreateWorkFile(const std::string &target, const char *suffix, std::string &path) {
    std::string stem = target.size() >= 4 ? target.substr(0, target.size() - 4) : target;
    std::string nativeStem;
    if (tessary::native_path(stem.c_str(), nativeStem) != ERROR_SUCCESS) return false;
    if (!tessary::valid_utf8(nativeStem)) stem = FolderPart(target) + "vexa-work";
    for (int i = 0; i < 1000; ++i) {
        std::string name = stem + (i ? "-" + std::to_string(i) : "") + suffix;
        std::string native;
        if (tessary::native_path(name.c_str(), native) != ERROR_SUCCESS) return false;
        // Made without a name, recorded (the run's listener hears of it), then named: a kill
        // at any moment leaves no work file that the next start does not know.
        int fd = -1;
        DWORD err = tessary::create_new_file(native, 0644, fd);
        if (err == ERROR_SUCCESS) {
            ::close(fd);
            path = name;
            return true;
        }
        if (err != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

JobCheck CheckJobPaths(std::string &source, std::string &target) {
    JobCheck r;
    target = TrimSpaces(target);
    source = TrimSpaces(source);
    if (source.empty()) {
        r.message = kMsgNoSource;
        return r;
    }
    if (target.empty()) {
        r.message = kMsgNoTarget;
        return r;
    }
    target = WithPdfExtension(target);
    if (Exists(target)) {
        if (KindOf(target) == Kind::Other || !OpenExclusive(target)) {
            r.message = "'" + target + kMsgTargetOpenTail;
            return r;
        }
    } else {
        std::string folder = FolderPart(target);
        if (!folder.empty() && !IsFolder(folder)) {
            r.message = "'" + folder + kMsgFolderMissingTail;
            return r;
        }
    }
    if (KindOf(source) != Kind::Regular || !OpenExclusive(source)) {
        r.message = "'" + source + kMsgSourceOpenTail;
        return r;
    }
    // Writing the result over the document itself would destroy it.
    if (SameFile(source, target)) {
        r.message = kMsgTargetIsSource;
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace halvex
