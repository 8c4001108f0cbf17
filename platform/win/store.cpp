#include "win/store.h"

#include "win/winerror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

class FileLock {
  public:
    explicit FileLock(const std::string &path) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            err_ = error_from_errno(errno);
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                err_ = error_from_errno(errno);
                return;
            }
        }
    }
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

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= (size_t)k;
    }
    return true;
}

} // namespace

DWORD store_read(const std::string &path, std::string &data, bool &found) {
    data.clear();
    found = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : error_from_errno(errno);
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
    // Only the lock holder writes, so one fixed temporary name suffices; a writer killed
    // earlier leaves it behind and the next one truncates it.
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return error_from_errno(errno);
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
