#include "ghostscript/worker.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tessary::gsworker {

namespace {

const char kProgram[] = "tessary-gs";

bool executable(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string frame(char type, const void *data, size_t len) {
    std::string f(kHeader + len, '\0');
    f[0] = type;
    uint32_t n = (uint32_t)len;
    memcpy(&f[1], &n, 4);
    if (len) memcpy(&f[kHeader], data, len);
    return f;
}

std::string own_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, (size_t)n);
    size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash == 0 ? 1 : slash);
}

std::string program(const std::string &folder) {
    std::string beside = folder.empty() ? "" : folder + "/" + kProgram;
    if (executable(beside)) return beside;
#ifdef TESSARY_GS_WORKER
    if (executable(TESSARY_GS_WORKER)) return TESSARY_GS_WORKER;
#endif
    return "";
}

bool start(const std::string &temp, size_t memory, int feed_area, pid_t &pid, int &socket) {
    static const std::string path = program(own_folder());
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    // The child's descriptors go to 3 and 4; taken from above them first, so that each move
    // makes a copy without close-on-exec.
    int child = fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
    close(sv[1]);
    int area = fcntl(feed_area, F_DUPFD_CLOEXEC, 10);
    if (child < 0 || area < 0) {
        if (child >= 0) close(child);
        if (area >= 0) close(area);
        close(sv[0]);
        return false;
    }
    std::string parent = std::to_string((long)getpid());
    std::string limit = std::to_string((unsigned long long)memory);
    std::vector<char *> argv = {const_cast<char *>(path.c_str()), parent.data(),
                                const_cast<char *>(temp.c_str()), limit.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child, kSocketFd);
    posix_spawn_file_actions_adddup2(&actions, area, kFeedAreaFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kFeedAreaFd + 1);
    // Its own process group from the start, so that one kill ends it and what it might start;
    // the signals as a new program has them.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(child);
    close(area);
    if (err != 0) {
        close(sv[0]);
        errno = err;
        return false;
    }
    socket = sv[0];
    return true;
}

} // namespace tessary::gsworker
