#include "ghostscript/gsoutput.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tessary {

bool gs_output_complete(const std::string &native) {
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    off_t size = lseek(fd, 0, SEEK_END);
    char tail[64];
    off_t from = size > (off_t)sizeof tail ? size - (off_t)sizeof tail : 0;
    ssize_t n = size > 0 ? pread(fd, tail, (size_t)(size - from), from) : 0;
    close(fd);
    std::string t(tail, n > 0 ? (size_t)n : 0);
    size_t end = t.find_last_not_of(" \r\n");
    return end != std::string::npos && end >= 4 && t.compare(end - 4, 5, "%%EOF") == 0;
}

bool folder_full(const std::string &native_folder, unsigned long long needed) {
    struct statvfs vfs;
    if (statvfs(native_folder.empty() ? "." : native_folder.c_str(), &vfs) != 0) return false;
    unsigned long long room = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
    return room < 65536 || room < needed;
}

} // namespace tessary
