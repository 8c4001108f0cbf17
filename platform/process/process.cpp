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
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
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

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A process group of its own; signals unblocked and at their defaults in the child.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    const int fds[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
    for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[i], i);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(),
                         options.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : error_from_errno(rc));
        return nullptr;
    }

    tessary::track_child_group(pid);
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
