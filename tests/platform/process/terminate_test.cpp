#include "process/process.h"
#include "process/terminate.h"
#include "win/file.h"
#include "win/processid.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Appends text to the file at path with one write, so that the order of the writes of the
// two threads shows in the file.
void append(const std::string &path, const char *text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    ssize_t n = write(fd, text, strlen(text));
    (void)n;
    close(fd);
}

std::string slurp(const std::string &path) {
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return data;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
    return data;
}

struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/terminate-test-XXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

bool gone_within(pid_t pid, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs body in a child process that has termination handling installed, then waits for the
// child to end; returns its wait status.
template <class Body> int run_child(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        tessary::install_termination_handling();
        body();
        for (;;) pause();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(Termination, SignalRunsCleanupsLastFirstEndsChildrenAndEndsBySignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        std::string log = dir.path + "/log", pidfile = dir.path + "/pid";
        int status = run_child([&] {
            tessary::add_cleanup([&] { append(log, "first;"); });
            tessary::add_cleanup([&] { append(log, "second;"); });
            int removed = tessary::add_cleanup([&] { append(log, "removed;"); });
            tessary::remove_cleanup(removed);
            HANDLE h = tessary::spawn_process({"sleep", "30"});
            append(pidfile, std::to_string(GetProcessId(h)).c_str());
            kill(getpid(), sig);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(slurp(log), "second;first;");
        pid_t sleeper = (pid_t)atoi(slurp(pidfile).c_str());
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(gone_within(sleeper, 3000)) << "the child outlived the program";
    }
}

TEST(Termination, ChildrenEndBeforeTheCleanupsAndTakeWhatTheyStartedAlong) {
    TempDir dir;
    std::string log = dir.path + "/log", pids = dir.path + "/pids", seen = dir.path + "/seen";
    int status = run_child([&] {
        std::string listened;
        tessary::set_child_group_listener([&](pid_t g) { listened += std::to_string(g) + ";"; });
        // A child whose own child lives in a session of its own, so out of the child's group.
        HANDLE h = tessary::spawn_process(
            {"/bin/sh", "-c", "setsid sleep 30 & echo $! > '" + pids + "'; exec sleep 30"});
        pid_t child = (pid_t)GetProcessId(h);
        append(seen, listened == std::to_string(child) + ";" ? "listened;" : "not listened;");
        while (slurp(pids).find('\n') == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pid_t grandchild = (pid_t)atoi(slurp(pids).c_str());
        tessary::ProcessId a = tessary::process_identity(child), b = tessary::process_identity(grandchild);
        tessary::add_cleanup([=] {
            // The children have been ended by the time the cleanups run (nothing else would
            // end them within the 30 s they sleep).
            bool gone = false;
            for (int i = 0; i < 300 && !gone; ++i) {
                gone = !tessary::process_alive(a) && !tessary::process_alive(b);
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            append(log, gone ? "ended first;" : "still there;");
        });
        kill(getpid(), SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(seen), "listened;");
    EXPECT_EQ(slurp(log), "ended first;");
}

TEST(Termination, AChildWhoseGroupWasNotRecordedNeverRuns) {
    // The program is killed while the listener records the new child's group: the child must
    // not run on unknown to anyone, nor linger.
    TempDir dir;
    std::string ran = dir.path + "/ran", pidfile = dir.path + "/pid";
    int status = run_child([&] {
        tessary::set_child_group_listener([&](pid_t g) {
            append(pidfile, std::to_string(g).c_str());
            kill(getpid(), SIGKILL);
        });
        tessary::spawn_process({"/bin/sh", "-c", "echo ran > '" + ran + "'"});
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    pid_t child = (pid_t)atoi(slurp(pidfile).c_str());
    ASSERT_GT(child, 0);
    bool gone = false; // ended, a zombie at most
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !tessary::process_alive({child, 0});
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(slurp(ran), "");
}

TEST(Termination, WaitsForAHoldToEnd) {
    TempDir dir;
    std::string log = dir.path + "/log";
    int status = run_child([&] {
        tessary::add_cleanup([&] {
            // A hold taken inside a cleanup does not wait for the signal thread itself.
            tessary::TerminationHold inner;
            append(log, "cleanup;");
        });
        {
            tessary::TerminationHold hold;
            tessary::TerminationHold nested;
            kill(getpid(), SIGTERM);
            while (!tessary::termination_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            append(log, "change;");
        }
        tessary::TerminationHold after; // waits until the program ends
        append(log, "never;");
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(slurp(log), "change;cleanup;");
}

TEST(Termination, AProgramEndingWhileItsChildrenAreReapedEndsCleanly) {
    // The reaper of a child that ends as the program ends uses the facility's state while the
    // program's static objects are destroyed; the program must still end, and end well.
    for (int i = 0; i < 20; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            HANDLE h = tessary::spawn_process({"true"});
            CloseHandle(h);
            exit(0); // static destructors run now
        }
        int status = -1;
        bool ended = false;
        for (int k = 0; k < 3000 && !ended; ++k) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

std::string g_handler_log; // the log the handler below writes to

void handler_then_default(int sig) {
    append(g_handler_log, "handler;");
    signal(sig, SIG_DFL);
    raise(sig);
}

TEST(Termination, AHandlerOfTheProgramRunsAfterTheCleanups) {
    TempDir dir;
    g_handler_log = dir.path + "/log";
    int status = run_child([&] {
        signal(SIGTERM, handler_then_default);
        tessary::add_cleanup([&] { append(g_handler_log, "cleanup;"); });
        kill(getpid(), SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(slurp(g_handler_log), "cleanup;handler;");
}

TEST(Termination, WithoutInstallHoldsAndCleanupsAreInert) {
    bool ran = false;
    {
        tessary::ScopedCleanup cleanup([&] { ran = true; });
        tessary::TerminationHold hold;
        EXPECT_FALSE(tessary::termination_requested());
    }
    EXPECT_FALSE(ran);
}

} // namespace
