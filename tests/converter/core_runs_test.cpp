// Conversions of several processes on one machine: the user's default printer comes back when
// the last one ends, one prints at a time, and what a killed one (kill -9, or SIGTERM) changed
// is put back: its children ended, its work files removed, the hand-off record closed, the
// HWP font list and the print programs' work folders restored.
#include "converter_fixture.h"
#include "core/handoff.h"
#include "core/printer.h"
#include "core/runs.h"
#include "machine_fixture.h"
#include "process/process.h"
#include "process/terminate.h"
#include "win/file.h"
#include "win/processid.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/store.h"
#include "win/winerror.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using convertertest::AskName;
using machinetest::MachineTest;

const char kUser[] = "Office Laser,winspool,LPT1:";

std::string Device() {
    char buf[1024];
    GetProfileStringA("windows", "device", "<none>", buf, sizeof buf);
    return buf;
}


// True once the process has ended (waits up to ten seconds: a killed process's group ends
// a moment after the signal, and is reaped later still).
bool Ends(const tessary::ProcessId &p) {
    for (int i = 0; i < 1000; ++i) {
        if (!tessary::process_alive(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A conversion run in a process of its own: it begins the run, does `inside` in it, tells the
// parent (with a line of text inside may give) and then waits until the parent ends it, kills
// it or signals it.
class RunProcess {
  public:
    explicit RunProcess(std::function<std::string(halvex::ConversionRun &)> inside = {},
                        bool handleSignals = false) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            if (handleSignals) tessary::install_termination_handling();
            {
                halvex::ConversionRun run;
                std::string said = inside ? inside(run) : "";
                said += "\n";
                if (write(ready[1], said.data(), said.size()) != (ssize_t)said.size()) _exit(3);
                // One byte says go (a later child holds this pipe's other end too, so its
                // closing would never be seen).
                char c;
                if (read(go[0], &c, 1) != 1) _exit(4);
            }
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') said_ += c;
        close(ready[0]);
    }
    ~RunProcess() {
        if (pid_ > 0) Kill();
    }
    const std::string &said() const { return said_; }
    pid_t pid() const { return pid_; }
    void End() { Finish(0); }
    void Kill() { Finish(SIGKILL); }
    // The wait status.
    int Finish(int sig) {
        int st = 0;
        if (sig) {
            kill(pid_, sig);
            waitpid(pid_, &st, 0);
            close(go_);
        } else {
            if (write(go_, "x", 1) != 1) ADD_FAILURE() << "the run cannot be told to end";
            close(go_);
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
        return st;
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
    std::string said_;
};

class RunsTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        WriteProfileStringA("windows", "device", kUser);
    }
    std::string Record() { return testutil::readfile(native("recovery/vexa-runs.txt")); }
};

TEST_F(RunsTest, TheUsersPrinterComesBackWhenTheLastRunEnds) {
    const std::string V = halvex::kPrinterEntry, U = kUser, U2 = "Second Laser,winspool,LPT2:";
    // b: run i begins, e: ends, k: is killed, r: a program starts (recovery), u: the user
    // chooses U2 meanwhile; then the device expected.
    struct Step {
        char op;
        int who;
        std::string device;
    };
    std::vector<std::vector<Step>> cases = {
        {{'b', 0, V}, {'b', 1, V}, {'e', 0, V}, {'e', 1, U}},
        {{'b', 0, V}, {'b', 1, V}, {'e', 1, V}, {'e', 0, U}},
        // A killed run: the next one does not take the virtual printer for the user's.
        {{'b', 0, V}, {'k', 0, V}, {'b', 1, V}, {'e', 1, U}},
        {{'b', 0, V}, {'k', 0, V}, {'r', 0, U}},
        {{'b', 0, V}, {'b', 1, V}, {'k', 0, V}, {'e', 1, U}},
        // A program start while a run lives leaves its printer alone.
        {{'b', 0, V}, {'b', 1, V}, {'k', 1, V}, {'r', 0, V}, {'e', 0, U}},
        // The user's own choice made during the runs is the one that comes back.
        {{'b', 0, V}, {'u', 0, U2}, {'b', 1, V}, {'e', 0, V}, {'e', 1, U2}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        WriteProfileStringA("windows", "device", kUser);
        std::map<int, std::unique_ptr<RunProcess>> runs;
        for (const Step &s : cases[n]) {
            switch (s.op) {
            case 'b': runs[s.who] = std::make_unique<RunProcess>(); break;
            case 'e': runs[s.who]->End(); break;
            case 'k': runs[s.who]->Kill(); break;
            case 'r': halvex::RecoverInterruptedRuns(); break;
            case 'u': WriteProfileStringA("windows", "device", U2.c_str()); break;
            }
            EXPECT_EQ(Device(), s.device) << "case " << n << " after " << s.op << s.who;
        }
        EXPECT_EQ(Record(), "") << "case " << n;
    }
}

TEST_F(RunsTest, NoDeviceValueStaysAbsent) {
    WriteProfileStringA("windows", "device", nullptr);
    RunProcess a, b;
    EXPECT_EQ(Device(), halvex::kPrinterEntry);
    a.Kill();
    b.End();
    EXPECT_EQ(Device(), "<none>");
}

// What a run in its print phase has changed, made inside it: a work file with what the engine
// and an office server leave beside one, a child that started a grandchild in a session of its
// own, the hand-off record and the job file, a print program's work folder, the HWP font list
// swapped. The process ids of the child and the grandchild are said to the parent.
std::string Busy(halvex::ConversionRun &run, const std::string &root) {
    const std::string out = root + "/out";
    tessary::make_dirs(out);
    testutil::writefile(out + "/x.tmp", "work");
    run.Track(out + "/x.tmp");
    testutil::writefile(out + "/x.tmp.Ab12Cd", "the engine's temporary file");
    testutil::writefile(out + "/x.tmp.~" + std::to_string(getpid()) + "-0.part", "PostScript");
    HANDLE child = tessary::spawn_process(
        {"/bin/sh", "-c", "setsid sleep 300 & echo $! > '" + root + "/grandchild'; exec sleep 300"});
    while (testutil::readfile(root + "/grandchild").find('\n') == std::string::npos)
        usleep(10 * 1000);
    new halvex::PrintPhase; // held until the process ends
    halvex::WriteHandOffRecord(halvex::MakeJobFilePath());
    testutil::writefile(root + "/drive_c/Windows/temp.ps", "%!PS half a job");
    std::string work = root + "/drive_c/Windows/Temp/tessary-office-test";
    tessary::make_dirs(work + "/profile");
    testutil::writefile(work + "/profile/x", "x");
    const std::string fonts = root + "/drive_c/HNC/Fonts/";
    halvex::RecordFontSwap(fonts + "FontList_1.bak", fonts + "FontList.lst");
    testutil::writefile(fonts + "FontList_1.bak", "the word processor's list");
    testutil::writefile(fonts + "FontList.lst", "ours");
    return std::to_string(GetProcessId(child)) + " " + testutil::readfile(root + "/grandchild");
}

class InterruptedRunTest : public RunsTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        RunsTest::SetUp();
        tessary::make_dirs(native("drive_c/HNC/Fonts"));
        tessary::make_dirs(native("out"));
        // Beside the run's work files, the user's own files stay whatever happens.
        for (const char *f : {"x-1.tmp", "x.tmp.bak", "x.tmp.~1-0.part", "x.pdf"})
            testutil::writefile(native(std::string("out/") + f), "the user's");
        // A work folder of an earlier print: made before the run's print phase begins (on the
        // clock the file system uses).
        const std::string older = native("drive_c/Windows/Temp/tessary-office-older");
        tessary::make_dirs(older);
        struct stat st;
        ASSERT_EQ(stat(older.c_str(), &st), 0);
        for (;;) {
            struct timespec now;
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (now.tv_sec > st.st_ctim.tv_sec ||
                (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
                break;
            usleep(1000);
        }
    }
    void ExpectPutBack(const std::vector<tessary::ProcessId> &children) {
        EXPECT_EQ(Device(), kUser);
        EXPECT_EQ(AskName(), 1u);
        for (const auto &p : children) EXPECT_TRUE(Ends(p)) << "process " << p.pid << " lives on";
        for (const char *f : {"out/x.tmp", "out/x.tmp.Ab12Cd", "drive_c/Windows/temp.ps",
                              "drive_c/Windows/Temp/tessary-office-test", "drive_c/HNC/Fonts/FontList_1.bak"})
            EXPECT_FALSE(testutil::fileexists(native(f))) << f;
        auto left = testutil::run({"sh", "-c", "cd \"$0\" && LC_ALL=C ls", native("out")});
        EXPECT_EQ(left.out, "x-1.tmp\nx.pdf\nx.tmp.bak\nx.tmp.~1-0.part\n");
        EXPECT_EQ(testutil::readfile(native("drive_c/HNC/Fonts/FontList.lst")),
                  "the word processor's list");
        EXPECT_TRUE(testutil::fileexists(native("drive_c/Windows/Temp/tessary-office-older")));
        EXPECT_EQ(Record(), "");
    }
};

TEST_P(InterruptedRunTest, IsPutBack) {
    const bool killed = GetParam(); // kill -9 and the next start, or SIGTERM alone
    const std::string root = this->root();
    auto run = std::make_unique<RunProcess>([&](halvex::ConversionRun &r) { return Busy(r, root); },
                                            !killed);
    pid_t child = 0, grandchild = 0;
    ASSERT_EQ(sscanf(run->said().c_str(), "%d %d", &child, &grandchild), 2) << run->said();
    std::vector<tessary::ProcessId> children = {tessary::process_identity(child),
                                                tessary::process_identity(grandchild)};
    ASSERT_NE(children[1].start, 0u);
    EXPECT_EQ(Device(), halvex::kPrinterEntry);
    EXPECT_EQ(AskName(), 0u);
    int st = run->Finish(killed ? SIGKILL : SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), killed ? SIGKILL : SIGTERM);
    if (killed) {
        // Nothing was put back by the run itself...
        EXPECT_EQ(Device(), halvex::kPrinterEntry);
        EXPECT_TRUE(tessary::process_alive(children[1]));
        // ...the next start of the program does it.
        EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
    }
    ExpectPutBack(children);
}

INSTANTIATE_TEST_SUITE_P(KilledOrSignalled, InterruptedRunTest, ::testing::Bool());

TEST_F(RunsTest, AKilledPrintPhaseIsUndoneByTheNextOne) {
    RunProcess killed([](halvex::ConversionRun &) {
        new halvex::PrintPhase; // held until the process ends
        halvex::WriteHandOffRecord(halvex::MakeJobFilePath());
        return std::string();
    });
    killed.Kill();
    EXPECT_EQ(AskName(), 0u);
    {
        halvex::PrintPhase next;
        EXPECT_EQ(AskName(), 1u);
        EXPECT_EQ(Record().find("run "), std::string::npos) << Record();
    }
    EXPECT_EQ(Record(), "");
}

TEST_F(RunsTest, AnotherProgramsOfficeFolderOutlivesTheUndoing) {
    // A print program that another program started (the shell's print of a file manager)
    // works in its own folder while a killed run's print phase is undone.
    RunProcess killed([](halvex::ConversionRun &) {
        new halvex::PrintPhase; // held until the process ends
        return std::string();
    });
    HANDLE other = tessary::spawn_process({"sleep", "30"});
    const std::string temp = native("drive_c/Windows/Temp");
    const std::string live = temp + "/tessary-office-" + std::to_string(GetProcessId(other)) + "-Ab12Cd";
    const std::string dead = temp + "/tessary-office-test";
    for (const std::string &dir : {live, dead}) {
        ASSERT_TRUE(tessary::make_dirs(dir + "/profile"));
        testutil::writefile(dir + "/profile/x", "x");
    }
    killed.Kill();
    { halvex::PrintPhase next; }
    EXPECT_TRUE(testutil::fileexists(live + "/profile/x"));
    EXPECT_FALSE(testutil::fileexists(dead));
    TerminateProcess(other, 0);
    CloseHandle(other);
}

TEST_F(RunsTest, OnePrintPhaseAtATime) {
    const std::string log = native("log");
    int ok = machinetest::run_children(4, [&](int i) {
        halvex::PrintPhase phase;
        auto append = [&](const std::string &text) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            bool done = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
            if (fd >= 0) close(fd);
            return done;
        };
        if (!append("<" + std::to_string(i))) return 1;
        usleep(30 * 1000); // long enough for another process to come in if it could
        return append(std::to_string(i) + ">") ? 0 : 1;
    });
    EXPECT_EQ(ok, 4);
    std::string text = testutil::readfile(log);
    ASSERT_EQ(text.size(), 16u) << text;
    for (size_t i = 0; i < text.size(); i += 4) {
        EXPECT_EQ(text[i], '<') << text;
        EXPECT_EQ(text[i + 1], text[i + 2]) << text;
        EXPECT_EQ(text[i + 3], '>') << text;
    }
}

TEST_F(RunsTest, WhatIsNoLongerTheRunsIsLeftAlone) {
    // A record left by a run that has ended, naming a group whose number a new process took
    // (another start time) and a work file that has been replaced (another inode) since.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    tessary::ProcessId dead = tessary::process_identity(gone);
    waitpid(gone, nullptr, 0);
    ASSERT_FALSE(tessary::process_alive(dead));
    HANDLE sleeper = tessary::spawn_process({"sleep", "30"});
    pid_t pgid = (pid_t)GetProcessId(sleeper);
    tessary::ProcessId leader = tessary::process_identity(pgid);
    testutil::writefile(native("x.tmp"), "the user's file now");
    struct stat st;
    ASSERT_EQ(stat(native("x.tmp").c_str(), &st), 0);
    std::string owner = tessary::process_id_text({dead.pid, dead.start ? dead.start : 1});
    std::string record = "run " + owner + "\ngroup " + owner + " " + std::to_string(pgid) + " " +
                         std::to_string(leader.start + 1) + "\nfile " + owner + " " +
                         std::to_string((unsigned long long)st.st_dev) + " " +
                         std::to_string((unsigned long long)st.st_ino + 1) + " 0 0 \"" +
                         tessary::escape_text(native("x.tmp")) + "\"\n";
    tessary::make_dirs(native("recovery"));
    testutil::writefile(native("recovery/vexa-runs.txt"), record);
    EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
    EXPECT_TRUE(tessary::process_alive(leader));
    EXPECT_EQ(testutil::readfile(native("x.tmp")), "the user's file now");
    EXPECT_EQ(Record(), "");
    TerminateProcess(sleeper, 0);
    CloseHandle(sleeper);
}

} // namespace
