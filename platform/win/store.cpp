#include "win/store.h"

#include "win/wholefile.h"
#include "win/winerror.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

thread_local long long t_wait_end = 0; // steady-clock milliseconds; 0: no limit

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

class FileLock {
  public:
    explicit FileLock(const std::string &path) { err_ = lock_file(path, true, fd_); }
    ~FileLock() {
        if (fd_ >= 0) close(fd_); // closing the only descriptor releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    DWORD error() const { return err_; }

  private:
    int fd_ = -1;
    DWORD err_ = ERROR_SUCCESS;
};

} // namespace

DWORD open_regular(const std::string &path, int flags, mode_t mode, int &fd) {
    fd = -1;
    int f = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (f < 0) {
        // A symbolic link (ELOOP) or a folder (EISDIR) where a file of ours belongs.
        return errno == ELOOP || errno == EISDIR ? (DWORD)ERROR_CANT_ACCESS_FILE
                                                 : error_from_errno(errno);
    }
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return ERROR_CANT_ACCESS_FILE;
    }
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
    fd = f;
    return ERROR_SUCCESS;
}

DWORD lock_file(const std::string &path, bool wait, int &fd) {
    DWORD err = open_regular(path, O_RDWR | O_CREAT, 0666, fd);
    if (err != ERROR_SUCCESS) return err;
    for (unsigned pause_us = 1000;;) {
        bool limited = wait && t_wait_end != 0;
        if (flock(fd, limited || !wait ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) return ERROR_SUCCESS;
        int e = errno;
        if (e == EINTR) continue;
        if (e != EWOULDBLOCK || !wait || now_ms() >= t_wait_end) {
            close(fd);
            fd = -1;
            if (e != EWOULDBLOCK) return error_from_errno(e);
            return wait ? (DWORD)ERROR_TIMEOUT : (DWORD)ERROR_BUSY;
        }
        usleep(pause_us);
        pause_us = std::min(pause_us * 2, 20000u);
    }
}

LockWaitLimit::LockWaitLimit(unsigned ms) : previous_(t_wait_end) {
    long long end = now_ms() + ms;
    if (t_wait_end == 0 || end < t_wait_end) t_wait_end = end;
}

LockWaitLimit::~LockWaitLimit() { t_wait_end = previous_; }

DWORD store_read(const std::string &path, std::string &data, bool &found) {
    data.clear();
    found = false;
    int fd = -1;
    DWORD opened = open_regular(path, O_RDONLY, 0, fd);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : opened;
    char buf[65536];
    for (;;) {
        ssize_t k = read(fd, buf, sizeof buf);
        if (k < 0) {
            if (errno == EINTR) continue;
            DWORD err = error_from_errno(errno);
            close(fd);
            data.clear();
            return err;
        }
        if (k == 0) break;
        data.append(buf, (size_t)k);
    }
    close(fd);
    found = true;
    return ERROR_SUCCESS;
}

DWORD store_replace(const std::string &path, const std::string &data) {
    // Only the lock holder writes, so one fixed temporary name suffices; what a writer killed
    // earlier left there (or anything else of that name: a link is not followed) is replaced.
    std::string tmp = path + ".tmp";
    unlink(tmp.c_str());
    int fd = -1;
    DWORD made = open_regular(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666, fd);
    if (made != ERROR_SUCCESS) return made == ERROR_FILE_EXISTS ? (DWORD)ERROR_CANT_ACCESS_FILE : made;
    if (!write_all(fd, data.data(), data.size()) || fsync(fd) != 0) {
        DWORD err = error_from_errno(errno);
        close(fd);
        unlink(tmp.c_str());
        return err;
    }
    if (close(fd) != 0) {
        DWORD err = error_from_errno(errno);
        unlink(tmp.c_str());
        return err;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        DWORD err = error_from_errno(errno);
        unlink(tmp.c_str());
        return err;
    }
    return ERROR_SUCCESS;
}

DWORD store_update(const std::string &lockpath, const std::string &path,
                   const std::function<DWORD(std::string &data, bool found, bool &write)> &change) {
    FileLock lock(lockpath);
    if (lock.error() != ERROR_SUCCESS) return lock.error();
    std::string data;
    bool found = false;
    DWORD err = store_read(path, data, found);
    if (err != ERROR_SUCCESS) return err;
    bool write = true;
    err = change(data, found, write);
    if (err != ERROR_SUCCESS || !write) return err;
    return store_replace(path, data);
}

std::string escape_text(const std::string &raw) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7f) {
            out += (char)c;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool unescape_text(const std::string &text, std::string &raw) {
    raw.clear();
    raw.reserve(text.size());
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') return false; // a bare quote never appears inside escaped text
        if (c != '\\') {
            raw += c;
            continue;
        }
        if (++i >= text.size()) return false;
        c = text[i];
        if (c == '\\' || c == '"') {
            raw += c;
        } else if (c == 'x' && i + 2 < text.size() && digit(text[i + 1]) >= 0 &&
                   digit(text[i + 2]) >= 0) {
            raw += (char)(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string quote_text(const std::string &raw) { return "\"" + escape_text(raw) + "\""; }

bool read_quoted(const std::string &text, size_t &pos, std::string &raw) {
    if (pos >= text.size() || text[pos] != '"') return false;
    size_t i = pos + 1;
    while (i < text.size() && text[i] != '"')
        i += text[i] == '\\' ? 2 : 1;
    if (i >= text.size()) return false;
    if (!unescape_text(text.substr(pos + 1, i - pos - 1), raw)) return false;
    pos = i + 1;
    return true;
}

std::vector<std::string> store_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace tessary
