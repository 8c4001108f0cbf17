#include "office/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::office {

RegularFile::RegularFile(const std::string &native) {
    fd_ = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = (uint64_t)st.st_size;
    else if (fd_ >= 0) close(fd_), fd_ = -1;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) close(fd_);
}

std::string RegularFile::at(uint64_t offset, size_t n) const {
    std::string data;
    if (offset >= size_) return data;
    n = (size_t)std::min<uint64_t>(n, size_ - offset);
    data.resize(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd_, data.data() + got, n - got, (off_t)(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    data.resize(got);
    return data;
}

} // namespace tessary::office
