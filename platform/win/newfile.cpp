#include "win/newfile.h"

#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <unistd.h>

namespace tessary {

namespace {

std::mutex g_lock;
NewFileListener g_listener;

NewFileListener listener() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_listener;
}

void tell(const std::string &name, const struct stat &st, const std::string &replaces, bool made) {
    if (NewFileListener l = listener()) l(name, st, replaces, made);
}

std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the file at exactly path: announced, then named. Returns ERROR_SUCCESS with fd set,
// ERROR_FILE_EXISTS, or the failure.
DWORD make_named(const std::string &path, mode_t mode, const std::string &replaces, int &fd) {
    fd = -1;
    int anon = open(folder_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (anon >= 0) {
        struct stat st;
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", anon);
        if (fstat(anon, &st) == 0) {
            tell(path, st, replaces, true);
            if (linkat(AT_FDCWD, link, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                fd = anon;
                return ERROR_SUCCESS;
            }
            int e = errno;
            tell(path, st, replaces, false);
            if (e == EEXIST) {
                close(anon);
                errno = EEXIST;
                return ERROR_FILE_EXISTS;
            }
            // No /proc, or a link that the system refuses: made under its name below.
        }
        close(anon);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return error_from_errno(errno);
    }
    int named = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (named < 0) return errno == EEXIST ? (DWORD)ERROR_FILE_EXISTS : error_from_errno(errno);
    struct stat st;
    if (fstat(named, &st) == 0) tell(path, st, replaces, true);
    fd = named;
    return ERROR_SUCCESS;
}

} // namespace

DWORD create_new_file(const std::string &path, mode_t mode, int &fd) {
    return make_named(path, mode, "", fd);
}

DWORD create_beside(const std::string &base, mode_t mode, std::string &name, int &fd) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; ++tries) {
        unsigned char bytes[6];
        if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) {
            for (unsigned char &b : bytes) b = (unsigned char)(rand() & 0xFF);
        }
        std::string candidate = base + ".";
        for (unsigned char b : bytes) candidate += letters[b % 62];
        DWORD err = make_named(candidate, mode, base, fd);
        if (err == ERROR_FILE_EXISTS) continue;
        if (err == ERROR_SUCCESS) name = candidate;
        return err;
    }
    errno = EEXIST;
    return ERROR_FILE_EXISTS;
}

void set_new_file_listener(NewFileListener l) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_listener = std::move(l);
}

} // namespace tessary
