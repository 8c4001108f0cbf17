#include "win/newfile.h"

#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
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
NamingGuard g_guard;

NewFileListener listener() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_listener;
}

NamingGuard naming_guard() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_guard;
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

// Makes the file at exactly path: announced, then named. Returns ERROR_SUCCESS with fd set,
// ERROR_FILE_EXISTS, or the failure.
DWORD make_named(const std::string &path, mode_t mode, const std::string &replaces, int &fd) {
    fd = -1;
    int anon = open_unnamed(folder_of(path), O_RDWR, mode);
    if (anon >= 0) {
        Naming naming;
        announce_new_file(path, anon, replaces, true);
        if (link_unnamed(anon, path) == 0) {
            fd = anon;
            return ERROR_SUCCESS;
        }
        int e = errno;
        announce_new_file(path, anon, replaces, false);
        close(anon);
        if (e == EEXIST) {
            errno = EEXIST;
            return ERROR_FILE_EXISTS;
        }
        // A link that the system refuses: made under its name below.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return error_from_errno(errno);
    }
    Naming naming;
    int named = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (named < 0) return errno == EEXIST ? (DWORD)ERROR_FILE_EXISTS : error_from_errno(errno);
    announce_new_file(path, named, replaces, true);
    fd = named;
    return ERROR_SUCCESS;
}

std::string random_six() {
    static const char pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        unsigned long long v = ((unsigned long long)getpid() << 32) ^ (unsigned long long)time(nullptr) ^
                               ((unsigned long long)counter++ * 0x9E3779B97F4A7C15ull);
        for (unsigned char &b : bytes) b = (unsigned char)(v >>= 7);
    }
    std::string s;
    for (unsigned char b : bytes) s += pool[b % 62];
    return s;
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
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = base + "." + random_six(); // exactly: too long a name fails
        DWORD err = make_named(candidate, mode, base, fd);
        if (err == ERROR_FILE_EXISTS) continue;
        if (err == ERROR_SUCCESS) name = candidate;
        return err;
    }
    errno = EEXIST;
    return ERROR_FILE_EXISTS;
}

int open_unnamed(const std::string &folder, int flags, mode_t mode) {
    return open(folder.c_str(), O_TMPFILE | flags | O_CLOEXEC, mode);
}

int link_unnamed(int fd, const std::string &name) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    // No /proc: only a privileged process can link a descriptor itself.
    return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

std::string name_beside(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t base = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    std::string stem = path;
    if (base + 7 > NAME_MAX) stem.resize(path.size() - (base + 7 - NAME_MAX));
    return stem + "." + random_six();
}

void announce_new_file(const std::string &name, int fd, const std::string &replaces, bool made) {
    NewFileListener l = listener();
    FileIdentity id;
    if (l && file_identity(fd, id)) l(name, id, replaces, made);
}

void set_new_file_listener(NewFileListener l) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_listener = std::move(l);
}

void set_naming_guard(NamingGuard guard) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_guard = std::move(guard);
}

Naming::Naming() {
    if (NamingGuard guard = naming_guard()) held_ = guard();
}

std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace tessary
