// A private X server for window tests: Xvfb started with -displayfd, so that tests running
// at the same time never compete for a display number, and screenshots of its screen.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace afxtest {

class XServer {
  public:
    // Empty display() when Xvfb is not installed or did not start within ten seconds.
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    const std::string &display() const { return display_; }
    // Whether Xvfb exists at all.
    static bool installed() { return system("command -v Xvfb >/dev/null 2>&1") == 0; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Writes a screenshot of the whole screen of $DISPLAY to the file as a PPM image; the shell's
// status, 0 when it was written.
inline int screenshot(const std::string &file) {
    std::string cmd = "xwd -root -silent | xwdtopnm > '" + file + "' 2>/dev/null";
    return system(cmd.c_str());
}

} // namespace afxtest
