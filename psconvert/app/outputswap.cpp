#include "outputswap.h"

#include "win/path.h"
#include "win/sysinfo.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const int kIoError = -2;

} // namespace

std::string TemporaryFolder() {
    char windows[1024];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return "";
    return tessary::join_path(windows, "Temp");
}

int SaveOverOutput(const std::string &path, const std::function<int(const char *)> &save) {
    std::string target;
    if (tessary::native_path(path.c_str(), target) != 0 || target.empty()) return kIoError;
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return kIoError; // the folder is missing, not writable or full
    close(fd);
    int code = save(temp.c_str());
    if (code == 0 && tessary::replace_file(temp, target) != ERROR_SUCCESS) code = kIoError;
    if (code != 0) unlink(temp.c_str());
    return code;
}
