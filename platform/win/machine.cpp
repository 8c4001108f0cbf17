#include "win/machine.h"

#include "win/winerror.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

// Folders every part of the layer may rely on.
const char *const layout[] = {"drive_c/Windows/Temp", "registry", "spooler", "locks/files"};

std::string home_folder() {
    const char *home = getenv("HOME");
    if (home && *home) return home;
    struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string configured_root() {
    const char *env = getenv("TESSARY_MACHINE");
    std::string root;
    if (env && *env) {
        root = env;
    } else {
        const char *data = getenv("XDG_DATA_HOME");
        if (data && data[0] == '/')
            root = data;
        else
            root = home_folder() + "/.local/share";
        root += "/tessary/machine";
    }
    if (root[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) root = std::string(cwd) + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

bool make_dirs(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

DWORD machine_root(std::string &root) {
    static std::mutex lock;
    static std::string ready; // the last root whose layout this process has made
    std::string wanted = configured_root();
    std::lock_guard<std::mutex> guard(lock);
    if (wanted != ready) {
        for (const char *dir : layout) {
            if (!make_dirs(wanted + "/" + dir)) {
                root.clear();
                return ERROR_PATH_NOT_FOUND;
            }
        }
        ready = wanted;
    }
    root = wanted;
    return ERROR_SUCCESS;
}

DWORD machine_path(const std::string &relative, std::string &path) {
    std::string root;
    DWORD err = machine_root(root);
    if (err != ERROR_SUCCESS) return err;
    path = root + "/" + relative;
    return ERROR_SUCCESS;
}

} // namespace tessary
