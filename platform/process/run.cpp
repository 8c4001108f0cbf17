#include "process/run.h"

#include "process/process.h"
#include "win/file.h"
#include "win/winerror.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tessary {

ToolResult run_tool(const std::vector<std::string> &argv, unsigned timeout_ms,
                    const std::string &directory) {
    ToolResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.output = "cannot make a pipe";
        return result;
    }
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    SpawnOptions options;
    options.directory = directory;
    options.stdin_fd = null_in;
    options.stdout_fd = out[1];
    options.stderr_fd = out[1];
    HANDLE h = spawn_process(argv, options);
    DWORD spawn_error = GetLastError();
    close(out[1]);
    if (null_in >= 0) close(null_in);
    if (!h) {
        close(out[0]);
        result.output = "cannot run " + (argv.empty() ? std::string("(nothing)") : argv[0]) +
                        " (error " + std::to_string(spawn_error) + ")";
        return result;
    }
    result.started = true;
    pid_t group = (pid_t)GetProcessId(h);

    // Collect the output until the pipe closes or the time runs out. A helper the tool left
    // running may hold the pipe open after the tool itself ended: then the tool's end counts.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            result.timed_out = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
            break;
        }
        pollfd p = {out[0], POLLIN, 0};
        int slice = (int)std::min<long long>(left.count(), 200);
        int rc = poll(&p, 1, slice);
        if (rc < 0 && errno != EINTR) break;
        if (rc > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0) {
                if (result.output.size() < 65536) result.output.append(buf, (size_t)n);
                continue;
            }
            if (n == 0) break; // every writer has closed the pipe
            if (errno != EINTR && errno != EAGAIN) break;
        } else if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
            break;
        }
    }
    close(out[0]);
    if (result.timed_out) TerminateProcess(h, 128 + SIGKILL);
    WaitForSingleObject(h, INFINITE);
    // Helpers left in the tool's group; a group's id is not given to a new process while
    // the group has members, so this reaches only them.
    if (group > 1) kill(-group, SIGKILL); // never 0 or 1: that would reach this process's group or all
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    result.exit_code = (int)code;
    CloseHandle(h);
    return result;
}

} // namespace tessary
