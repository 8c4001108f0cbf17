#include "outputswap.h"

#include "win/path.h"
#include "win/sysinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kIoError = -2;

bool copy_into(const std::string &from, int out) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t k = read(in, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            ok = k == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < k;) {
            ssize_t w = write(out, buf + done, (size_t)(k - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    close(in);
    return ok && fsync(out) == 0;
}

// Moves the file at temp over target in one step. Across file systems the file is first
// copied beside the target, then renamed over it.
bool replace_file(const std::string &temp, const std::string &target) {
    struct stat st;
    bool had_target = stat(target.c_str(), &st) == 0;
    if (rename(temp.c_str(), target.c_str()) == 0) {
        if (had_target) chmod(target.c_str(), st.st_mode & 07777);
        return true;
    }
    if (errno != EXDEV) return false;
    std::string beside = target + ".XXXXXX";
    int fd = mkstemp(beside.data());
    if (fd < 0) return false;
    fchmod(fd, had_target ? (st.st_mode & 07777) : 0644);
    bool ok = copy_into(temp, fd);
    if (close(fd) != 0) ok = false;
    if (ok && rename(beside.c_str(), target.c_str()) == 0) {
        unlink(temp.c_str());
        return true;
    }
    unlink(beside.c_str());
    return false;
}

} // namespace

std::string TemporaryFolder() {
    char windows[1024];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return "";
    return std::string(windows) + "\\Temp";
}

int SaveOverOutput(const std::string &outputPath, const std::function<int(const char *)> &save) {
    std::string folder, target;
    if (tessary::native_path(TemporaryFolder().c_str(), folder) != 0 ||
        tessary::native_path(outputPath.c_str(), target) != 0)
        return kIoError;
    std::string temp = folder + "/tmpout-XXXXXX.pdf";
    int fd = mkstemps(temp.data(), 4);
    if (fd < 0) return kIoError; // the temporary folder is missing or full
    close(fd);
    int code = save(temp.c_str());
    if (code == 0 && !replace_file(temp, target)) code = kIoError;
    if (code != 0) unlink(temp.c_str());
    return code;
}
