// A test fixture that points the layer at a fresh machine root, and a way to run code in
// several child processes at once.
#pragma once

#include "testutil.h"
#include "win/machine.h"
#include "win/store.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace machinetest {

class MachineTest : public ::testing::Test {
  protected:
    // The machine's layout is made at once, so that tests can place files in it.
    void SetUp() override {
        setenv("TESSARY_MACHINE", dir_.path().c_str(), 1);
        std::string root;
        ASSERT_EQ(tessary::machine_root(root), 0u);
    }
    void TearDown() override { unsetenv("TESSARY_MACHINE"); }
    const std::string &root() const { return dir_.path(); }
    std::string native(const std::string &relative) const { return dir_.path() + "/" + relative; }

  private:
    testutil::TempDir dir_;
};

// A small file system (tmpfs of the given size, "64k") mounted on a folder for the time of a
// test, to fill a disk; mounting needs root, so mounted() is false where it cannot be done.
class SmallDisk {
  public:
    SmallDisk(const std::string &dir, const std::string &size) : dir_(dir) {
        mounted_ = tessary::make_dirs(dir) && getuid() == 0 &&
                   testutil::run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir}).status == 0;
    }
    ~SmallDisk() {
        if (mounted_) testutil::run({"umount", "-l", dir_});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

// Another process that takes the lock file at path (win/store.h) and keeps it, as a program
// that never lets go of it would, until release() or the holder's end.
class LockHolder {
  public:
    explicit LockHolder(const std::string &path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int fd = -1;
            if (tessary::lock_file(path, true, fd) != 0) _exit(1);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char c;
        holding_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    bool holding() const { return holding_; }
    void release() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        holding_ = false;
    }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// Forks n children that all start body(index) at the same moment and exit with its result.
// Returns how many exited with 0.
inline int run_children(int n, const std::function<int(int)> &body) {
    int gate[2];
    if (pipe(gate) != 0) return 0;
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            _exit(body(i));
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]); // opens the gate
    int ok = 0;
    for (pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        if (WIFEXITED(st) && WEXITSTATUS(st) == 0) ++ok;
    }
    return ok;
}

// A child process that runs body, tells the parent through a pipe when it has begun, and is
// then killed by the parent at a moment of its choosing.
class KilledChild {
  public:
    explicit KilledChild(const std::function<void()> &body) {
        int p[2];
        if (pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            if (write(p[1], "x", 1) != 1) _exit(2);
            body();
            _exit(0);
        }
        close(p[1]);
        char c;
        if (read(p[0], &c, 1) != 1) pid_ = -1;
        close(p[0]);
    }
    // Kills the child after the given number of microseconds; true when it was still running.
    bool kill_after(useconds_t usec) {
        if (pid_ <= 0) return false;
        usleep(usec);
        bool running = waitpid(pid_, nullptr, WNOHANG) == 0;
        if (running) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        return running;
    }
    ~KilledChild() {
        if (pid_ > 0) kill_after(0);
    }

  private:
    pid_t pid_ = -1;
};

} // namespace machinetest
