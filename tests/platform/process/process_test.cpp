#include "machine_fixture.h"

#include "process/cmdline.h"
#include "process/environment.h"
#include "process/process.h"
#include "process/run.h"
#include "win/file.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <string>
#include <sys/wait.h>
#include <vector>

using machinetest::MachineTest;

namespace {

struct SplitCase {
    const char *line;
    std::vector<std::string> words;
};

TEST(CommandLine, SplitsByWindowsRules) {
    const SplitCase cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"", {}},
        {"   ", {}},
        {"\"C:\\Program Files\\x.exe\" /pt \"C:\\my docs\\a.hwp\"",
         {"C:\\Program Files\\x.exe", "/pt", "C:\\my docs\\a.hwp"}},
        // The program word keeps its backslashes, even before a quote.
        {"C:\\dir\\\\prog a", {"C:\\dir\\\\prog", "a"}},
        {"C:\\\"Program Files\"\\x.exe /p", {"C:\\Program Files\\x.exe", "/p"}},
        {"\"C:\\a b\\\"c", {"C:\\a b\\c"}}, // a quote right after the program's end
        {"p \"a b\"c d", {"p", "a bc", "d"}},
        {"p a\\\\b", {"p", "a\\\\b"}},        // backslashes not before a quote are plain
        {"p a\\\"b", {"p", "a\"b"}},          // 2n+1 backslashes: literal quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2n backslashes: n, and the quote opens
        {"p \"a\"\"b\"", {"p", "a\"b"}},      // two quotes inside quoting: one quote
        {"p \"\"", {"p", ""}},                // an empty quoted word is a word
        {"p \"unterminated word", {"p", "unterminated word"}},
        {"\"unterminated program", {"unterminated program"}},
        {"p \"\xed\x95\x9c\xea\xb8\x80 \xeb\xac\xb8\xec\x84\x9c.doc\"",
         {"p", "\xed\x95\x9c\xea\xb8\x80 \xeb\xac\xb8\xec\x84\x9c.doc"}},
    };
    for (const auto &c : cases) EXPECT_EQ(tessary::split_command_line(c.line), c.words) << c.line;
}

TEST(CommandLine, QuotingRoundTrips) {
    const std::vector<std::string> words = {
        "plain", "", "a b", "tab\there", "quote\"in", "trail\\", "trail space\\",
        "\\\\server\\share", "back\\\\\"quote", "-leading", "\"", "\\"};
    for (auto quote : {tessary::quote_argument, tessary::quote_argument_always}) {
        std::string text;
        for (const auto &w : words) text += quote(w) + " ";
        EXPECT_EQ(tessary::split_arguments(text), words) << text;
    }
    // Always quoted: a word without quotes and without a backslash at its end is only enclosed.
    EXPECT_EQ(tessary::quote_argument_always("C:\\my docs\\a.hwp"), "\"C:\\my docs\\a.hwp\"");
    EXPECT_EQ(tessary::quote_argument_always("plain"), "\"plain\"");
    EXPECT_EQ(tessary::quote_argument_always("C:\\a\\\"b.hwp"), "\"C:\\a\\\\\\\"b.hwp\"");
}

TEST(Environment, ExpandsKnownNamesOnly) {
    setenv("TESSARY_TEST_VAR", "value", 1);
    unsetenv("TESSARY_TEST_UNSET");
    struct {
        const char *in, *out;
    } cases[] = {
        {"%TESSARY_TEST_VAR%\\x", "value\\x"},
        {"a%TESSARY_TEST_UNSET%b", "a%TESSARY_TEST_UNSET%b"},
        {"100% %TESSARY_TEST_VAR%", "100% value"},
        {"%%", "%%"},
        {"%", "%"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tessary::expand_environment(c.in), c.out) << c.in;
        char buf[64];
        DWORD n = ExpandEnvironmentStringsA(c.in, buf, sizeof buf);
        EXPECT_EQ(n, strlen(c.out) + 1);
        EXPECT_STREQ(buf, c.out);
    }
    char small[3] = "xy";
    EXPECT_EQ(ExpandEnvironmentStringsA("%TESSARY_TEST_VAR%", small, sizeof small), 6u);
    EXPECT_STREQ(small, "xy");
}

class ProcessTest : public MachineTest {
  protected:
    // Starts a command line and returns its handle, or null.
    HANDLE start(const std::string &line, const char *dir = nullptr) {
        std::string buf = line;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USECOUNTCHARS | STARTF_USESTDHANDLES;
        si.dwXCountChars = 80;
        si.dwYCountChars = 25;
        si.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si,
                            &pi))
            return nullptr;
        EXPECT_NE(pi.dwProcessId, 0u);
        return pi.hProcess;
    }
    DWORD exit_code(HANDLE h) {
        DWORD code = 12345;
        EXPECT_TRUE(GetExitCodeProcess(h, &code));
        return code;
    }
};

TEST_F(ProcessTest, ExitCodesAndArguments) {
    struct {
        const char *line;
        DWORD code;
    } cases[] = {
        {"/bin/sh -c \"exit 0\"", 0},
        {"/bin/sh -c \"exit 7\"", 7},
        {"sh -c \"exit 3\"", 3}, // found on PATH
        // The quoted word reaches the child as one argument with its blank.
        {"/bin/sh -c \"test \\\"$0\\\" = 'a b'\" \"a b\"", 0},
        {"Z:\\bin\\sh -c \"kill -9 $$\"", 128 + 9},
    };
    for (const auto &c : cases) {
        HANDLE h = start(c.line);
        ASSERT_NE(h, nullptr) << c.line << " error " << GetLastError();
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), (DWORD)WAIT_OBJECT_0);
        EXPECT_EQ(exit_code(h), c.code) << c.line;
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST_F(ProcessTest, CreationFailures) {
    testutil::writefile(native("drive_c/notexec"), "#!/bin/sh\n");
    struct {
        std::string line;
        const char *dir;
        DWORD error;
    } cases[] = {
        {"no-such-program-anywhere a", nullptr, ERROR_FILE_NOT_FOUND},
        {"C:\\missing\\prog.exe", nullptr, ERROR_FILE_NOT_FOUND},
        {"C:\\notexec", nullptr, ERROR_ACCESS_DENIED},
        {"", nullptr, ERROR_INVALID_PARAMETER},
        {"/bin/true", "C:\\no such folder", ERROR_DIRECTORY},
    };
    for (const auto &c : cases) {
        SetLastError(0);
        EXPECT_EQ(start(c.line, c.dir), nullptr) << c.line;
        EXPECT_EQ(GetLastError(), c.error) << c.line;
    }
}

TEST_F(ProcessTest, ExeSuffixAndWorkingFolder) {
    // "tool.exe" runs "tool" when only that exists; the working folder is a Windows path.
    testutil::writefile(native("drive_c/tool"), "#!/bin/sh\npwd > out.txt\n");
    ASSERT_EQ(chmod(native("drive_c/tool").c_str(), 0755), 0);
    HANDLE h = start("C:\\tool.exe", "C:\\Windows");
    ASSERT_NE(h, nullptr) << GetLastError();
    WaitForSingleObject(h, INFINITE);
    EXPECT_EQ(exit_code(h), 0u);
    CloseHandle(h);
    std::string out = testutil::readfile(native("drive_c/Windows/out.txt"));
    EXPECT_NE(out.find("drive_c/Windows"), std::string::npos) << out;
}

TEST_F(ProcessTest, WaitTimesOutThenTerminateEndsTheGroup) {
    // The child starts a grandchild in its group; terminating the child ends both.
    std::string pidfile = native("grandchild.pid");
    HANDLE h = start("/bin/sh -c \"sleep 30 & echo $! > '" + pidfile + "'; wait\"");
    ASSERT_NE(h, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 200), (DWORD)WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    EXPECT_EQ(exit_code(h), (DWORD)STILL_ACTIVE);
    // The shell creates the file before it writes the number: wait for the number.
    pid_t grandchild = 0;
    for (int i = 0; i < 500 && grandchild <= 0; ++i) {
        grandchild = atoi(testutil::readfile(pidfile).c_str());
        if (grandchild <= 0) Sleep(10);
    }
    ASSERT_GT(grandchild, 0);

    EXPECT_TRUE(TerminateProcess(h, 42));
    EXPECT_EQ(WaitForSingleObject(h, 5000), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(exit_code(h), 42u);
    // Ended processes: terminating again fails as on Windows.
    EXPECT_FALSE(TerminateProcess(h, 1));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    CloseHandle(h);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = kill(grandchild, 0) != 0 && errno == ESRCH;
        if (!gone) Sleep(20);
    }
    EXPECT_TRUE(gone) << "grandchild " << grandchild << " survived";
}

TEST_F(ProcessTest, ChildrenAreReapedWithoutAWait) {
    // Handles closed at once and never waited for: no zombie stays behind.
    std::vector<DWORD> pids;
    for (int i = 0; i < 5; ++i) {
        HANDLE h = start("/bin/true");
        ASSERT_NE(h, nullptr);
        pids.push_back(GetProcessId(h));
        CloseHandle(h);
    }
    for (DWORD pid : pids) {
        bool reaped = false;
        for (int i = 0; i < 200 && !reaped; ++i) {
            std::string stat = testutil::readfile("/proc/" + std::to_string(pid) + "/stat");
            // Gone, or reused by an unrelated process that is not our zombie.
            reaped = stat.empty() || stat.find(") Z ") == std::string::npos;
            if (!reaped) Sleep(10);
        }
        EXPECT_TRUE(reaped) << pid;
    }
}

TEST_F(ProcessTest, BadHandles) {
    DWORD code;
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject((HANDLE)0x7777, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetExitCodeProcess((HANDLE)0x7777, &code));
    EXPECT_FALSE(TerminateProcess((HANDLE)0x7777, 0));
    // A file handle is not a process.
    HANDLE f = CreateFileA("C:\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(f, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(f));
    HANDLE h = start("/bin/true");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
}

TEST_F(ProcessTest, RunToolCollectsOutputAndEndsOnTimeOut) {
    auto r = tessary::run_tool({"/bin/sh", "-c", "echo out; echo err >&2; exit 4"}, 5000);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.output.find("out"), std::string::npos);
    EXPECT_NE(r.output.find("err"), std::string::npos);

    // A tool that hangs, with a helper holding its output open: both end at the time-out.
    auto t0 = std::chrono::steady_clock::now();
    r = tessary::run_tool({"/bin/sh", "-c", "sleep 30 & sleep 30"}, 300);
    EXPECT_TRUE(r.timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // A tool that ends while a helper it left keeps the pipe open: the tool's end counts.
    t0 = std::chrono::steady_clock::now();
    r = tessary::run_tool({"/bin/sh", "-c", "sleep 30 & exit 0"}, 10000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    r = tessary::run_tool({"no-such-tool-anywhere"}, 1000);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.output.find("cannot run"), std::string::npos);
}

TEST_F(ProcessTest, AChildHoldsNoDescriptorButItsOwn) {
    // Descriptors of this process that a child would inherit through the exec (no close-on-exec
    // flag), one of them under a lock: the child has only its standard three, and the lock is
    // free for another process while the child runs.
    const std::string lock = native("held.lock");
    int plain = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(flock(plain, LOCK_EX), 0);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    tessary::SpawnOptions options;
    options.stdout_fd = out[1];
    HANDLE h = tessary::spawn_process({"/bin/sh", "-c", "ls /proc/$$/fd; sleep 30"}, options);
    ASSERT_NE(h, nullptr);
    close(out[1]);
    std::string listed;
    char buf[256];
    for (ssize_t n; listed.find('2') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
        listed.append(buf, (size_t)n);
    close(plain); // the child is the only other process that could hold the lock now
    int again = open(lock.c_str(), O_RDWR);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0) << "the child holds the lock";
    close(again);
    std::vector<std::string> fds;
    for (size_t i = 0; i < listed.size();) {
        size_t nl = listed.find('\n', i);
        if (nl == std::string::npos) nl = listed.size();
        if (nl > i) fds.push_back(listed.substr(i, nl - i));
        i = nl + 1;
    }
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << listed;
    TerminateProcess(h, 0);
    CloseHandle(h);
    close(out[0]);
    close(pipes[0]);
    close(pipes[1]);
}

} // namespace
