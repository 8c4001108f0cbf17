#include "psinput.h"

#include "win/file.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

DWORD PsInput::OpenFile(const std::string &path) {
    Close();
    std::string native;
    DWORD err = tessary::native_path(path.c_str(), native);
    if (err != ERROR_SUCCESS) return err;
    struct stat st;
    if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A FIFO's open would wait for its writer, and a device's may wait too.
        int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return tessary::error_from_errno(errno);
        if (!OpenStream(fd)) {
            close(fd);
            return ERROR_ACCESS_DENIED;
        }
        return ERROR_SUCCESS;
    }
    file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return GetLastError();
    size_ = GetFileSize(file_, nullptr);
    if (size_ == INVALID_FILE_SIZE) size_ = 0;
    return ERROR_SUCCESS;
}

bool PsInput::OpenStandardInput() {
    Close();
    int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return false;
    if (!OpenStream(fd)) {
        close(fd);
        return false;
    }
    return true;
}

bool PsInput::OpenStream(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    fd_ = fd;
    size_ = S_ISREG(st.st_mode) && st.st_size < (off_t)INVALID_FILE_SIZE ? (uint32_t)st.st_size : 0;
    return true;
}

int PsInput::Read(char *buf, size_t n, int wait_ms) {
    if (file_ != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        if (!ReadFile(file_, buf, (DWORD)n, &got, nullptr)) return kFailed;
        return got > 0 ? (int)got : kEnd;
    }
    if (fd_ < 0) return kFailed;
    // Read only once the stream says it has data or has ended: a FIFO that no writer has
    // opened yet reads as ended too, and must be waited for.
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, wait_ms < 0 ? 0 : wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return kFailed;
    if (ready == 0) return kNothingYet;
    if (p.revents & POLLNVAL) return kFailed;
    ssize_t k;
    do {
        k = read(fd_, buf, n);
    } while (k < 0 && errno == EINTR);
    if (k > 0) return (int)k;
    if (k == 0) return kEnd;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingYet : kFailed;
}

void PsInput::Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (fd_ >= 0) close(fd_);
    file_ = INVALID_HANDLE_VALUE;
    fd_ = -1;
    size_ = 0;
}
