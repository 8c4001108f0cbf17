#include "process/process.h"

#include "process/cmdline.h"
#include "process/terminate.h"
#include "win/handle.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <climits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using tessary::HandleObject;

// What the process's handles and its reaper thread share. The reaper waits for the child to
// end without reaping it, then, under the lock, records the exit and reaps it: so while
// `reaped` is false the process id still names this child (a zombie at worst) and may be
// signalled safely.
struct Child {
    std::mutex lock;
    std::condition_variable ended;
    pid_t pid = -1;
    bool reaped = false;
    bool terminated = false;
    DWORD exit_code = STILL_ACTIVE;
};

struct ProcessObject : HandleObject {
    ProcessObject() : HandleObject(Kind::Process) {}
    std::shared_ptr<Child> child;
};

void reap(std::shared_ptr<Child> child) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    int rc;
    do {
        rc = waitid(P_PID, (id_t)child->pid, &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    std::lock_guard<std::mutex> guard(child->lock);
    if (rc == 0) {
        if (!child->terminated) {
            child->exit_code = info.si_code == CLD_EXITED ? (DWORD)info.si_status
                                                          : 128u + (DWORD)info.si_status;
        }
        while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    } else if (!child->terminated) {
        child->exit_code = 0; // reaped elsewhere (SIGCHLD ignored): the status is lost
    }
    tessary::untrack_child_group(child->pid);
    child->reaped = true;
    child->ended.notify_all();
}

std::shared_ptr<Child> child_of(HANDLE h) {
    auto obj = tessary::handle_get_as<ProcessObject>(h, HandleObject::Kind::Process);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return obj->child;
}

bool is_executable_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ends_with_exe(const std::string &s) {
    return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0;
}

// A descriptor of a pipe end that the child keeps, moved above the standard three so that
// setting those up in the child cannot overwrite it (a parent without standard input gets
// descriptor 0 from pipe2).
bool above_standard(int &fd) {
    if (fd > 2) return true;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    close(fd);
    fd = moved;
    return true;
}

// In a forked child: closes the descriptors lo to hi (hi may be INT_MAX), async-signal-safely.
void close_span(int lo, int hi) {
    if (lo > hi) return;
    if (syscall(SYS_close_range, (unsigned)lo, (unsigned)hi, 0u) == 0) return;
    struct rlimit rl;
    int last = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 1048576 ? (int)rl.rlim_cur
                                                                             : 1048576;
    for (int fd = lo; fd <= hi && fd < last; ++fd) close(fd);
}

// In a forked child: closes every descriptor above the standard three but a and b (both > 2).
void close_all_but(int a, int b) {
    if (a > b) {
        int t = a;
        a = b;
        b = t;
    }
    close_span(3, a - 1);
    close_span(a + 1, b - 1);
    close_span(b + 1, INT_MAX);
}

} // namespace

namespace tessary {

std::string find_program(const std::string &word, DWORD &err) {
    err = ERROR_SUCCESS;
    if (word.empty()) {
        err = ERROR_INVALID_PARAMETER;
        return "";
    }
    std::vector<std::string> candidates;
    bool is_path = word.find_first_of("/\\:") != std::string::npos;
    if (is_path) {
        std::string native;
        err = native_path(word.c_str(), native);
        if (err != ERROR_SUCCESS) return "";
        candidates.push_back(native);
        if (ends_with_exe(native)) candidates.push_back(native.substr(0, native.size() - 4));
    } else {
        const char *env = getenv("PATH");
        std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
        size_t i = 0;
        while (i <= path.size()) {
            size_t colon = path.find(':', i);
            if (colon == std::string::npos) colon = path.size();
            std::string dir = colon > i ? path.substr(i, colon - i) : ".";
            candidates.push_back(dir + "/" + word);
            if (ends_with_exe(word)) candidates.push_back(dir + "/" + word.substr(0, word.size() - 4));
            i = colon + 1;
        }
    }
    bool found_unrunnable = false;
    for (const std::string &c : candidates) {
        if (!is_executable_file(c)) continue;
        if (access(c.c_str(), X_OK) == 0) return c;
        found_unrunnable = true;
    }
    err = found_unrunnable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return "";
}

HANDLE spawn_process(const std::vector<std::string> &argv, const SpawnOptions &options) {
    if (argv.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD err;
    std::string program = find_program(argv[0], err);
    if (program.empty()) {
        SetLastError(err);
        return nullptr;
    }
    if (!options.directory.empty()) {
        struct stat st;
        if (stat(options.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return nullptr;
        }
    }

    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    if (options.environment) {
        for (const std::string &e : *options.environment) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
    }

    const int fds[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
    const char *dir = options.directory.empty() ? nullptr : options.directory.c_str();
    char *const *env = options.environment ? envp.data() : environ;

    // The child waits, before the program starts, until its group is tracked (and, through the
    // listener, recorded where the next run looks after a kill). A parent killed meanwhile
    // closes the pipe, and the child then ends instead of running unknown to anyone. The
    // second pipe brings back why the program could not be started; at the start it closes.
    int go[2], fail[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        SetLastError(error_from_errno(errno));
        return nullptr;
    }
    if (pipe2(fail, O_CLOEXEC) != 0) {
        SetLastError(error_from_errno(errno));
        close(go[0]);
        close(go[1]);
        return nullptr;
    }
    if (!above_standard(go[0]) || !above_standard(fail[1])) {
        SetLastError(error_from_errno(errno));
        for (int fd : {go[0], go[1], fail[0], fail[1]}) close(fd);
        return nullptr;
    }
    sigset_t none, all, old;
    sigemptyset(&none);
    sigfillset(&all);
    // No handler of this program may run in the child before the signals are reset.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on. First the child's standard descriptors,
        // then every other descriptor but its two pipe ends is closed, before anything that
        // could wait: what another thread held when the fork came (the lock of a record that
        // the parent must take to record this child, a job's locked file, other children's
        // pipe ends) is never held by this child.
        int err = 0;
        for (int i = 0; i < 3; ++i) {
            if (fds[i] < 0) continue;
            if (fds[i] == i ? fcntl(i, F_SETFD, 0) != 0 : dup2(fds[i], i) < 0) err = errno;
        }
        close_all_but(go[0], fail[1]);
        setpgid(0, 0);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        if (!err && dir && chdir(dir) != 0) err = errno;
        char c;
        ssize_t n;
        do {
            n = read(go[0], &c, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) _exit(127);
        if (!err) {
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(program.c_str(), args.data(), env);
            err = errno;
        }
        (void)!write(fail[1], &err, sizeof err);
        _exit(127);
    }
    int forked = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(go[0]);
    close(fail[1]);
    if (pid < 0) {
        close(go[1]);
        close(fail[0]);
        SetLastError(error_from_errno(forked));
        return nullptr;
    }
    // Also here, so that the group exists before anyone is told of it.
    setpgid(pid, pid);
    tessary::track_child_group(pid);
    (void)!write(go[1], "x", 1);
    close(go[1]);
    int why = 0;
    ssize_t n;
    do {
        n = read(fail[0], &why, sizeof why);
    } while (n < 0 && errno == EINTR);
    close(fail[0]);
    if (n > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        tessary::untrack_child_group(pid);
        SetLastError(why == ENOENT ? ERROR_FILE_NOT_FOUND : error_from_errno(why));
        return nullptr;
    }
    auto child = std::make_shared<Child>();
    child->pid = pid;
    std::thread(reap, child).detach();
    auto obj = std::make_shared<ProcessObject>();
    obj->child = child;
    return handle_insert(obj);
}

} // namespace tessary

extern "C" {

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                           LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> argv = tessary::split_command_line(lpCommandLine ? lpCommandLine : "");
    if (lpApplicationName && *lpApplicationName) {
        // The application name is the program; the command line still gives argv[0].
        if (argv.empty()) argv.push_back(lpApplicationName);
        else argv[0] = lpApplicationName;
    }
    if (argv.empty() || argv[0].empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tessary::SpawnOptions options;
    if (lpCurrentDirectory && *lpCurrentDirectory) {
        DWORD err = tessary::native_path(lpCurrentDirectory, options.directory);
        if (err != ERROR_SUCCESS) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    std::vector<std::string> env;
    if (lpEnvironment) {
        for (const char *p = (const char *)lpEnvironment; *p; p += strlen(p) + 1) env.push_back(p);
        options.environment = &env;
    }
    HANDLE h = tessary::spawn_process(argv, options);
    if (!h) return FALSE;
    lpProcessInformation->hProcess = h;
    lpProcessInformation->hThread = nullptr;
    lpProcessInformation->dwProcessId = GetProcessId(h);
    lpProcessInformation->dwThreadId = 0;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto child = child_of(hHandle);
    if (!child) return WAIT_FAILED;
    std::unique_lock<std::mutex> guard(child->lock);
    if (dwMilliseconds == INFINITE) {
        child->ended.wait(guard, [&] { return child->reaped; });
        return WAIT_OBJECT_0;
    }
    bool done = child->ended.wait_for(guard, std::chrono::milliseconds(dwMilliseconds),
                                      [&] { return child->reaped; });
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    auto child = child_of(hProcess);
    if (!child) return FALSE;
    std::lock_guard<std::mutex> guard(child->lock);
    if (child->reaped || child->terminated) {
        if (child->reaped) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return TRUE;
    }
    child->terminated = true;
    child->exit_code = uExitCode;
    if (child->pid > 1) {
        kill(-child->pid, SIGKILL);
        kill(child->pid, SIGKILL); // in case the child has left its group
    }
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto child = child_of(hProcess);
    if (!child) return FALSE;
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(child->lock);
    *lpExitCode = child->reaped ? child->exit_code : STILL_ACTIVE;
    return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE Process) {
    auto child = child_of(Process);
    return child ? (DWORD)child->pid : 0;
}

} // extern "C"
