#include "testutil.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testutil {

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tessary-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writefile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
}

bool fileexists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

RunResult run(const std::vector<std::string> &argv, const std::string &input,
              const std::vector<std::string> &env) {
    RunResult r;
    int in[2], out[2], err[2];
    // Close-on-exec: a run started from another thread must not inherit these ends.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        for (const auto &e : env) putenv(strdup(e.c_str()));
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]); close(out[1]); close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) { close(in[1]); in[1] = -1; }
    bool outopen = true, erropen = true;
    char buf[65536];
    while (outopen || erropen || in[1] >= 0) {
        struct pollfd fds[3];
        int n = 0, iout = -1, ierr = -1, iin = -1;
        if (outopen) { fds[n] = {out[0], POLLIN, 0}; iout = n++; }
        if (erropen) { fds[n] = {err[0], POLLIN, 0}; ierr = n++; }
        if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; iin = n++; }
        if (poll(fds, n, -1) < 0) break;
        if (iout >= 0 && fds[iout].revents) {
            ssize_t k = read(out[0], buf, sizeof buf);
            if (k <= 0) outopen = false; else r.out.append(buf, k);
        }
        if (ierr >= 0 && fds[ierr].revents) {
            ssize_t k = read(err[0], buf, sizeof buf);
            if (k <= 0) erropen = false; else r.err.append(buf, k);
        }
        if (iin >= 0 && fds[iin].revents) {
            ssize_t k = write(in[1], input.data() + written, input.size() - written);
            if (k <= 0 || (written += k) >= input.size()) { close(in[1]); in[1] = -1; }
        }
    }
    close(out[0]); close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

bool havetool(const std::string &name) {
    const char *path = getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string corpusdir() {
    struct stat st;
    if (stat(TESSARY_CORPUS, &st) == 0 && S_ISDIR(st.st_mode)) return TESSARY_CORPUS;
    return "";
}

} // namespace testutil
