#include "win/newfile.h"

#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tessary {

namespace {

std::mutex g_lock;
NewFileListener g_listener;

NewFileListener listener() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_listener;
}

void tell(const std::string &name, int fd, const std::string &replaces, bool made) {
    NewFileListener l = listener();
    FileIdentity id;
    if (l && file_identity(fd, id)) l(name, id, replaces, made);
}

bool from_statx(const struct statx &sx, FileIdentity &id) {
    id = FileIdentity();
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
        id.has_birth = true;
        id.birth_sec = sx.stx_btime.tv_sec;
        id.birth_nsec = sx.stx_btime.tv_nsec;
    }
    return true;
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
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", anon);
        tell(path, anon, replaces, true);
        if (linkat(AT_FDCWD, link, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            fd = anon;
            return ERROR_SUCCESS;
        }
        int e = errno;
        tell(path, anon, replaces, false);
        close(anon);
        if (e == EEXIST) {
            errno = EEXIST;
            return ERROR_FILE_EXISTS;
        }
        // No /proc, or a link that the system refuses: made under its name below.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return error_from_errno(errno);
    }
    int named = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (named < 0) return errno == EEXIST ? (DWORD)ERROR_FILE_EXISTS : error_from_errno(errno);
    tell(path, named, replaces, true);
    fd = named;
    return ERROR_SUCCESS;
}

} // namespace

bool file_identity(int fd, FileIdentity &id) {
    struct statx sx;
    return statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) == 0 && from_statx(sx, id);
}

bool file_identity(const std::string &path, FileIdentity &id) {
    struct statx sx;
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) == 0 &&
           from_statx(sx, id);
}

bool same_file(const FileIdentity &a, const FileIdentity &b) {
    if (a.dev != b.dev || a.ino != b.ino) return false;
    return !a.has_birth || !b.has_birth || (a.birth_sec == b.birth_sec && a.birth_nsec == b.birth_nsec);
}

std::string identity_text(const FileIdentity &id) {
    std::string birth = "-";
    if (id.has_birth) {
        char buf[48];
        snprintf(buf, sizeof buf, "%lld.%09u", id.birth_sec, id.birth_nsec);
        birth = buf;
    }
    return std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + birth;
}

bool parse_identity(const std::string &dev, const std::string &ino, const std::string &birth, FileIdentity &id) {
    auto digits = [](const std::string &t) {
        return !t.empty() && t.size() <= 20 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(dev) || !digits(ino)) return false;
    id = FileIdentity();
    id.dev = strtoull(dev.c_str(), nullptr, 10);
    id.ino = strtoull(ino.c_str(), nullptr, 10);
    if (birth == "-") return true;
    size_t dot = birth.find('.');
    if (dot == std::string::npos || !digits(birth.substr(0, dot)) || birth.size() - dot - 1 != 9 ||
        !digits(birth.substr(dot + 1)))
        return false;
    id.has_birth = true;
    id.birth_sec = strtoll(birth.c_str(), nullptr, 10);
    id.birth_nsec = (unsigned)strtoul(birth.c_str() + dot + 1, nullptr, 10);
    return true;
}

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
