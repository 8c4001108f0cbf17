// Conversions of several processes on one machine: the user's default printer comes back when
// the last one ends, one prints at a time, and what a killed one (kill -9, or SIGTERM) changed
// is put back: its children ended, its work files removed, the hand-off record closed, the
// HWP font list and the print programs' work folders restored.
#include "converter_fixture.h"
#include "core/failreason.h"
#include "core/handoff.h"
#include "core/jobpaths.h"
#include "core/printer.h"
#include "core/reasons.h"
#include "core/runrecord.h"
#include "core/runs.h"
#include "installer.h"
#include "machine_fixture.h"
#include "process/process.h"
#include "process/terminate.h"
#include "win/file.h"
#include "win/newfile.h"
#include "win/processid.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/store.h"
#include "win/winerror.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using convertertest::AskName;
using halvex::Why;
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
// it or signals it. Once an ended run is gone, the process exits with what `after` returns.
class RunProcess {
  public:
    explicit RunProcess(std::function<std::string(halvex::ConversionRun &)> inside = {},
                        bool handleSignals = false, std::function<int()> after = {}) {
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
            _exit(after ? after() : 0);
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

// What a run in its print phase has changed, made inside it: a work file and the files that a
// save and a print make beside one (as they make them), a child that started a grandchild in a
// session of its own, the hand-off record and the job file, a print program's and Ghostscript's
// work folders, the HWP font list swapped. The process ids of the child and the grandchild are said to the parent.
std::string Busy(halvex::ConversionRun &run, const std::string &root) {
    const std::string out = root + "/out";
    std::string work, saved, printed;
    if (!halvex::CreateWorkFile(out + "/x.pdf", ".tmp", work)) return "no work file";
    testutil::writefile(work, "work");
    run.Track(work);
    int fd = -1;
    if (tessary::create_beside(work, 0600, saved, fd) != 0) return "no save's file";
    close(fd);
    if (tessary::create_beside(work, 0644, printed, fd) != 0) return "no print's file";
    close(fd);
    HANDLE child = tessary::spawn_process(
        {"/bin/sh", "-c", "setsid sleep 300 & echo $! > '" + root + "/grandchild'; exec sleep 300"});
    while (testutil::readfile(root + "/grandchild").find('\n') == std::string::npos)
        usleep(10 * 1000);
    new halvex::PrintPhase; // held until the process ends
    halvex::WriteHandOffRecord(halvex::MakeJobFilePath());
    testutil::writefile(root + "/drive_c/Windows/temp.ps", "%!PS half a job");
    std::string folder = root + "/drive_c/Windows/Temp/tessary-office-" + std::to_string(getpid()) + "-Xy12Zz";
    tessary::make_dirs(folder + "/profile");
    testutil::writefile(folder + "/profile/x", "x");
    tessary::ProcessId self = tessary::process_identity();
    std::string gs = root + "/drive_c/Windows/Temp/tessary-gs-" + std::to_string(self.pid) + "." +
                     std::to_string(self.start) + "-Ab12Cd";
    tessary::make_dirs(gs);
    testutil::writefile(gs + "/_temp_file", "Ghostscript's");
    const std::string fonts = root + "/drive_c/HNC/Fonts/";
    testutil::writefile(fonts + "FontList_1.bak", "the word processor's list");
    if (!halvex::RecordFontSwap(fonts + "FontList_1.bak", fonts + "FontList.lst")) return "no swap recorded";
    testutil::writefile(fonts + "FontList.lst", "ours");
    return std::to_string(GetProcessId(child)) + " " + testutil::readfile(root + "/grandchild");
}

class InterruptedRunTest : public RunsTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        RunsTest::SetUp();
        tessary::make_dirs(native("drive_c/HNC/Fonts"));
        tessary::make_dirs(native("out"));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        const char folder[] = "C:\\HNC\\Fonts\\";
        RegSetValueExA(key, "Font Path", 0, REG_SZ, (const BYTE *)folder, sizeof folder - 1);
        RegCloseKey(key);
        // Beside the run's work files, the user's own files stay whatever happens, those named
        // like a save's temporary file (".Ab12Cd", ".backup") too.
        for (const char *f : kUsersFiles) testutil::writefile(native(std::string("out/") + f), "the user's");
        // A work folder of another print.
        tessary::make_dirs(native("drive_c/Windows/Temp/tessary-office-older"));
    }
    static constexpr const char *kUsersFiles[] = {"x-1.tmp", "x.pdf", "x.tmp.Ab12Cd", "x.tmp.backup", "x.tmp.bak",
                                                  "x.tmp.~1-0.part"};
    void ExpectPutBack(const std::vector<tessary::ProcessId> &children) {
        EXPECT_EQ(Device(), kUser);
        EXPECT_EQ(AskName(), 1u);
        for (const auto &p : children) EXPECT_TRUE(Ends(p)) << "process " << p.pid << " lives on";
        for (const char *f : {"drive_c/Windows/temp.ps", "drive_c/HNC/Fonts/FontList_1.bak"})
            EXPECT_FALSE(testutil::fileexists(native(f))) << f;
        auto left = testutil::run({"sh", "-c", "cd \"$0\" && LC_ALL=C ls", native("out")});
        std::string users;
        for (const char *f : kUsersFiles) users += std::string(f) + "\n";
        EXPECT_EQ(left.out, users);
        EXPECT_EQ(testutil::readfile(native("drive_c/HNC/Fonts/FontList.lst")),
                  "the word processor's list");
        auto folders = testutil::run({"sh", "-c", "cd \"$0\" && ls", native("drive_c/Windows/Temp")});
        EXPECT_EQ(folders.out, "tessary-office-older\n");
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
    const std::string dead = temp + "/tessary-office-" + std::to_string(killed.pid()) + "-Ab12Cd";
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

// The identity of a process that has ended: a child forked and reaped.
tessary::ProcessId EndedProcess() {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    usleep(20 * 1000);
    tessary::ProcessId dead = tessary::process_identity(gone); // a zombie until reaped
    waitpid(gone, nullptr, 0);
    return dead;
}

// True when a line of text holds both parts.
bool LineWith(const std::string &text, const std::string &a, const std::string &b) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
    return false;
}

std::string Id(tessary::FileIdentity id, unsigned long long inoDelta = 0) {
    id.ino += inoDelta;
    return tessary::identity_text(id);
}

TEST_F(RunsTest, OnlyWhatIsProvenTheEndedRunsIsUndone) {
    // A record from a damaged or shared machine root, left by a run that has ended. It names
    // processes and files of which only some are provably the run's; the rest is left, and
    // each is named on standard error.
    HANDLE early = tessary::spawn_process({"sleep", "30"}); // began before the run did
    usleep(20 * 1000);
    tessary::ProcessId dead = EndedProcess();
    ASSERT_NE(dead.start, 0u);
    ASSERT_FALSE(tessary::process_alive(dead));
    HANDLE reused = tessary::spawn_process({"sleep", "30"});  // recorded with another start time
    HANDLE proven = tessary::spawn_process({"sleep", "30"});  // the run's own child
    // A group whose leader has ended, left with a member: it may have emptied and been taken.
    const std::string orphanFile = native("orphan");
    HANDLE leaderGone = tessary::spawn_process(
        {"/bin/sh", "-c", "sleep 30 & echo $! > '" + orphanFile + "'"});
    pid_t orphanGroup = (pid_t)GetProcessId(leaderGone);
    tessary::ProcessId orphanLeader = tessary::process_identity(orphanGroup);
    ASSERT_EQ(WaitForSingleObject(leaderGone, 10000), (DWORD)WAIT_OBJECT_0);
    tessary::ProcessId orphan = tessary::process_identity((pid_t)atoi(testutil::readfile(orphanFile).c_str()));
    ASSERT_TRUE(tessary::process_alive(orphan));

    auto identity = [](HANDLE h, unsigned long long delta = 0) {
        tessary::ProcessId p = tessary::process_identity((pid_t)GetProcessId(h));
        return std::to_string(p.pid) + " " + std::to_string(p.start + delta);
    };
    tessary::make_dirs(native("out"));
    tessary::make_dirs(native("drive_c/HNC/Fonts"));
    tessary::make_dirs(native("elsewhere"));
    testutil::writefile(native("out/replaced.tmp"), "the user's file now");
    testutil::writefile(native("out/thesis.docx"), "the user's thesis");
    testutil::writefile(native("out/target"), "what a link names");
    ASSERT_EQ(symlink(native("out/target").c_str(), native("out/link.tmp").c_str()), 0);
    testutil::writefile(native("out/made.tmp"), "the run's work file");
    testutil::writefile(native("drive_c/HNC/Fonts/FontList_2.bak"), "a list");
    testutil::writefile(native("elsewhere/FontList.lst"), "another program's list");
    auto st = [&](const std::string &f) {
        tessary::FileIdentity id;
        EXPECT_TRUE(tessary::file_identity(native(f), id)) << f;
        return id;
    };
    const std::string owner = tessary::process_id_text(dead);
    auto quoted = [&](const std::string &f) { return tessary::quote_text(native(f)); };
    std::string record = "saved \"\"\nrun " + owner + "\n";
    record += "group " + owner + " " + identity(early) + "\n";
    record += "group " + owner + " " + identity(reused, 1) + "\n";
    record += "group " + owner + " " + std::to_string(orphanGroup) + " " + std::to_string(orphanLeader.start) + "\n";
    record += "group " + owner + " " + identity(proven) + "\n";
    record += "file " + owner + " " + Id(st("out/replaced.tmp"), 1) + " " + quoted("out/replaced.tmp") + "\n";
    record += "file " + owner + " " + Id(st("out/thesis.docx")) + " " + quoted("out/thesis.docx") + "\n";
    record += "file " + owner + " " + Id(st("out/link.tmp")) + " " + quoted("out/link.tmp") + "\n";
    record += "file " + owner + " " + Id(st("out/made.tmp")) + " " + quoted("out/made.tmp") + "\n";
    record += "fontswap " + owner + " " + Id(st("drive_c/HNC/Fonts/FontList_2.bak")) + " " +
              quoted("drive_c/HNC/Fonts/FontList_2.bak") + " " + quoted("elsewhere/FontList.lst") + "\n";
    tessary::make_dirs(native("recovery"));
    testutil::writefile(native("recovery/vexa-runs.txt"), record);

    testing::internal::CaptureStderr();
    EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
    std::string said = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(Ends(tessary::process_identity((pid_t)GetProcessId(proven))));
    for (HANDLE h : {early, reused}) EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_TIMEOUT) << said;
    EXPECT_TRUE(tessary::process_alive(orphan)) << said;
    EXPECT_FALSE(testutil::fileexists(native("out/made.tmp")));
    EXPECT_EQ(testutil::readfile(native("out/replaced.tmp")), "the user's file now");
    EXPECT_EQ(testutil::readfile(native("out/thesis.docx")), "the user's thesis");
    EXPECT_EQ(testutil::readfile(native("out/target")), "what a link names");
    EXPECT_TRUE(testutil::fileexists(native("out/link.tmp")));
    EXPECT_EQ(testutil::readfile(native("elsewhere/FontList.lst")), "another program's list");
    EXPECT_TRUE(testutil::fileexists(native("drive_c/HNC/Fonts/FontList_2.bak")));
    EXPECT_EQ(Device(), kUser); // not emptied by the saved ""
    EXPECT_EQ(Record(), "");
    for (const std::string &named :
         {"process group " + std::to_string(GetProcessId(early)), "process group " + std::to_string(GetProcessId(reused)),
          "process group " + std::to_string(orphanGroup), native("out/replaced.tmp"), native("out/thesis.docx"),
          native("out/link.tmp"), native("drive_c/HNC/Fonts/FontList_2.bak"), std::string("the default printer")})
        EXPECT_TRUE(LineWith(said, named + " ", "is left as it is")) << named << " in:\n" << said;
    kill(orphan.pid, SIGKILL);
    for (HANDLE h : {early, reused, proven, leaderGone}) {
        TerminateProcess(h, 0);
        CloseHandle(h);
    }
}

TEST_F(RunsTest, AFontSwapStaysRecordedUntilItsListIsBack) {
    // An ended run's swapped HWP font list, at the path the registry names: while the list
    // cannot be written (its disk is read-only now) the entry and the backup stay for the next
    // start, which puts the list back once it can; an entry whose backup is not the recorded
    // file is dropped, with its message, and the files stay as they are.
    const std::string fonts = native("drive_c/HNC/Fonts"), list = fonts + "/FontList.lst",
                      backup = fonts + "/FontList_1.bak";
    machinetest::SmallDisk disk(fonts, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    const char folder[] = "C:\\HNC\\Fonts\\";
    RegSetValueExA(key, "Font Path", 0, REG_SZ, (const BYTE *)folder, sizeof folder - 1);
    RegCloseKey(key);
    auto remount = [&](const char *how) {
        return testutil::run({"mount", "-o", std::string("remount,") + how, fonts}).status == 0;
    };
    struct Case {
        const char *what;
        unsigned long long inoDelta; // the recorded identity against the backup's own
        bool readOnly;
        bool kept;           // the entry stays after the first recovery
        const char *said;    // in its line on standard error
    } cases[] = {
        {"the list cannot be written now", 0, true, true, "cannot be written now"},
        {"the backup is another file", 1, false, false, "no longer the backup the conversion made"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(remount("rw"));
        testutil::writefile(list, "ours");
        testutil::writefile(backup, "the word processor's list");
        tessary::FileIdentity id;
        ASSERT_TRUE(tessary::file_identity(backup, id));
        const std::string owner = tessary::process_id_text(EndedProcess());
        ASSERT_TRUE(tessary::make_dirs(native("recovery")));
        testutil::writefile(native("recovery/vexa-runs.txt"),
                            "fontswap " + owner + " " + Id(id, c.inoDelta) + " " + tessary::quote_text(backup) + " " +
                                tessary::quote_text(list) + "\n");
        if (c.readOnly) {
            ASSERT_TRUE(remount("ro"));
        }
        testing::internal::CaptureStderr();
        halvex::RecoverInterruptedRuns();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(LineWith(said, backup + " ", c.said)) << said;
        EXPECT_EQ(Record().find("fontswap ") != std::string::npos, c.kept) << Record();
        EXPECT_EQ(testutil::readfile(list), "ours");
        EXPECT_EQ(testutil::readfile(backup), "the word processor's list");
        ASSERT_TRUE(remount("rw"));
        halvex::RecoverInterruptedRuns();
        EXPECT_EQ(Record(), "");
        EXPECT_EQ(testutil::readfile(list), c.kept ? "the word processor's list" : "ours");
        EXPECT_EQ(testutil::fileexists(backup), !c.kept);
    }
}

// Writes the file until its disk is full.
void FillDisk(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string block(64 * 1024, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
}

TEST_F(RunsTest, AFullDiskAtTheEndOfARun) {
    // The disk of the machine root fills during a run; a work file the run makes then is more
    // than the record can take. At its end (or at SIGTERM) the run removes its own files first,
    // that one too: where they hold the room, the record and win.ini are written and all is
    // back. Where another program's file keeps the disk full, the run says that the user's
    // printer is not back (on standard error, and with the outcome), leaves its lines in the
    // record, and the next start puts the printer back once there is room.
    const std::string machine = root() + "/small", said = root() + "/said";
    machinetest::SmallDisk disk(machine, "1m");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    setenv("TESSARY_MACHINE", machine.c_str(), 1);
    std::string made;
    ASSERT_EQ(tessary::machine_root(made), 0u);
    const std::string out = machine + "/out", filler = machine + "/filler", record = machine + "/recovery/vexa-runs.txt";
    ASSERT_TRUE(tessary::make_dirs(out));
    struct Case {
        const char *what;
        bool ownRoom; // the run's own work file holds the room the end needs
        int sig;      // 0: the run ends; SIGTERM
    } cases[] = {
        {"the run's file holds the room", true, 0},
        {"the run's file holds the room, SIGTERM", true, SIGTERM},
        {"another program's file fills the disk", false, 0},
        {"another program's file fills the disk, SIGTERM", false, SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteProfileStringA("windows", "device", kUser);
        const bool back = c.ownRoom;
        RunProcess run(
            [&](halvex::ConversionRun &) -> std::string {
                int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, 2);
                close(fd);
                FillDisk(filler);
                std::string work;
                if (!halvex::CreateWorkFile(out + "/x.pdf", ".tmp", work)) return "no work file";
                if (c.ownRoom) {
                    struct stat st;
                    stat(filler.c_str(), &st);
                    if (truncate(filler.c_str(), st.st_size - 256 * 1024) != 0) return "no room";
                    FillDisk(work);
                }
                return "ready";
            },
            c.sig != 0,
            [&] {
                // The outcome tells of the printer only where it is not back.
                std::vector<std::string> notes = halvex::TakeOutcomeNotes();
                if (back) return notes.empty() ? 0 : 1;
                return notes == std::vector<std::string>{halvex::ReasonText(Why::PrinterNotBack, "Office Laser")} ? 0 : 1;
            });
        ASSERT_EQ(run.said(), "ready");
        int st = run.Finish(c.sig);
        if (c.sig) EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << st;
        else EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        const std::string text = testutil::readfile(said);
        EXPECT_EQ(testutil::run({"ls", "-A", out}).out, "") << "the run's work files go whatever the disk";
        EXPECT_EQ(Device(), back ? kUser : halvex::kPrinterEntry);
        EXPECT_EQ(text.find("the default printer cannot be put back") != std::string::npos, !back) << text;
        if (!back) {
            EXPECT_NE(testutil::readfile(record).find("run "), std::string::npos) << "the record keeps the run";
            unlink(filler.c_str());
            EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
            EXPECT_EQ(Device(), kUser);
        }
        EXPECT_EQ(testutil::readfile(record), "");
        unlink(filler.c_str());
    }
}

TEST(RunRecordTest, EveryFieldKeepsEveryByte) {
    // A quote, a backslash, a line end and non-ASCII bytes in every quoted field.
    const std::string odd = "say\"hi\\ \n\xed\x95\x9c\xff";
    halvex::RunRecord r;
    r.hasSaved = true;
    r.saved = {true, "Office \"A3\" Laser " + odd + ",winspool,LPT1:"};
    tessary::ProcessId owner = {1234, 5678};
    tessary::FileIdentity st;
    st.dev = 42;
    st.ino = 4242;
    st.has_birth = true;
    st.birth_sec = 1700000000;
    st.birth_nsec = 5;
    r.entries.push_back({"run", owner, {}});
    r.entries.push_back(halvex::FileEntry(owner, st, "/out/" + odd + ".tmp"));
    r.entries.push_back(halvex::FontSwapEntry(owner, st, "/fonts/" + odd + ".bak", "/fonts/" + odd + ".lst"));
    std::string text = halvex::SerializeRecord(r);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text; // one line each
    std::vector<std::string> damaged;
    halvex::RunRecord back = halvex::ParseRecord(text, &damaged);
    EXPECT_TRUE(damaged.empty());
    EXPECT_EQ(back.saved.entry, r.saved.entry);
    ASSERT_EQ(back.entries.size(), r.entries.size());
    for (size_t i = 0; i < r.entries.size(); ++i) {
        EXPECT_EQ(back.entries[i].kind, r.entries[i].kind);
        EXPECT_EQ(back.entries[i].owner, r.entries[i].owner);
        EXPECT_EQ(back.entries[i].args, r.entries[i].args);
    }
    EXPECT_EQ(halvex::SerializeRecord(back), text);
    // Lines that do not read whole are named and left out; the others stay.
    for (const char *line : {"file 1:2 3 4 - \"/a.tmp", "file 1:2 3 4 - /a.tmp", "file 1:2 3 \"4\" - \"/a.tmp\"",
                             "file 1:2 3 4 \"/a.tmp\"", "file 1:2 3 4 5 \"/a.tmp\"", "group 1:2 3", "saved Office",
                             "saved \"a\" \"b\"", "run 1:2 \"x\"", "mystery 1:2", "file 1:2 3 4 - \"/a\"b.tmp\""}) {
        damaged.clear();
        halvex::RunRecord two = halvex::ParseRecord(std::string(line) + "\nrun 7:8\n", &damaged);
        EXPECT_EQ(damaged, std::vector<std::string>{line});
        ASSERT_EQ(two.entries.size(), 1u) << line;
        EXPECT_EQ(two.entries[0].owner, (tessary::ProcessId{7, 8}));
    }
}

TEST_F(RunsTest, NamesWithQuotesComeBack) {
    // The user's printer with quotes in its name is the default again after a run; a killed
    // run's work file with a quote, a line end and non-ASCII letters in its name goes (a
    // backslash cannot stand in a name that passes through a Windows path).
    const std::string quoted = "Office \"A3\" Laser,winspool,LPT1:";
    WriteProfileStringA("windows", "device", quoted.c_str());
    RunProcess().End();
    EXPECT_EQ(Device(), quoted);
    const std::string root = this->root();
    tessary::make_dirs(native("out"));
    RunProcess killed([&](halvex::ConversionRun &) {
        std::string work;
        bool made = halvex::CreateWorkFile(root + "/out/say\"hi\n\xed\x95\x9c.pdf", ".tmp", work);
        return std::string(made && work == root + "/out/say\"hi\n\xed\x95\x9c.tmp" ? "made" : "none");
    });
    EXPECT_EQ(killed.said(), "made");
    EXPECT_TRUE(testutil::fileexists(native("out/say\"hi\n\xed\x95\x9c.tmp")));
    killed.Kill();
    EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
    auto left = testutil::run({"ls", "-A", native("out")});
    EXPECT_EQ(left.out, "");
    EXPECT_EQ(Device(), quoted);
    EXPECT_EQ(Record(), "");
}

TEST_F(RunsTest, AFileThatTookTheNameOfAWorkFileStays) {
    // A work file the run gave up: the name is another conversion's file now.
    halvex::ConversionRun run;
    std::string work;
    ASSERT_TRUE(halvex::CreateWorkFile(native("x.pdf"), ".tmp", work));
    run.Track(work);
    ASSERT_EQ(unlink(native("x.tmp").c_str()), 0);
    usleep(30 * 1000); // later than the work file's birth on the file system's coarse clock
    testutil::writefile(native("x.tmp"), "another conversion's");
    run.Remove(work);
    EXPECT_EQ(testutil::readfile(native("x.tmp")), "another conversion's");
    EXPECT_EQ(Record().find("x.tmp"), std::string::npos) << Record();
}

// The processes that descend from pid.
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found = {pid};
    for (bool grew = true; grew;) {
        grew = false;
        if (DIR *d = opendir("/proc")) {
            while (dirent *e = readdir(d)) {
                pid_t p = (pid_t)atoi(e->d_name), parent = 0, group = 0;
                if (p <= 0 || std::find(found.begin(), found.end(), p) != found.end() ||
                    !tessary::process_parent_and_group(p, parent, group) ||
                    std::find(found.begin(), found.end(), parent) == found.end())
                    continue;
                found.push_back(p);
                grew = true;
            }
            closedir(d);
        }
    }
    found.erase(found.begin());
    return found;
}

// Runs body in a child process; its exit status, or -1 when it had not ended after the seconds
// given (it hangs: then it is killed with everything it started).
int Within(int seconds, const std::function<int()> &body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    for (int i = 0; i < seconds * 100; ++i) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        usleep(10 * 1000);
    }
    std::vector<pid_t> started = Descendants(pid);
    kill(pid, SIGKILL);
    for (pid_t p : started) kill(p, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST_F(RunsTest, OddFilesInTheMachineRootAreRefused) {
    // A FIFO where the record belongs, a folder or a dangling link where a lock belongs: nothing
    // waits on them, nothing is made through them, a run does not begin and the print phase is
    // not entered, and each is named.
    const std::string record = native("recovery/vexa-runs.txt"), print = native("locks/vexa-print.lock"),
                      runs = native("locks/vexa-runs.lock"), target = native("elsewhere");
    tessary::make_dirs(native("recovery"));
    struct Case {
        std::string at;
        const char *kind;
        bool runs, prints; // whether a run begins and the print phase is held
    } cases[] = {{record, "fifo", false, false},  {print, "folder", true, false},
                 {print, "link", true, false},    {runs, "link", false, false},
                 {runs, "folder", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at + " " + c.kind);
        std::string k = c.kind;
        unlink(c.at.c_str()); // the lock file an earlier case made
        if (k == "fifo") {
            ASSERT_EQ(mkfifo(c.at.c_str(), 0600), 0);
        } else if (k == "folder") {
            ASSERT_TRUE(tessary::make_dirs(c.at));
        } else {
            ASSERT_EQ(symlink(target.c_str(), c.at.c_str()), 0);
        }
        int status = Within(10, [&] {
            halvex::RecoverInterruptedRuns();
            halvex::ConversionRun run;
            if (run.OddFile().empty() != c.runs) return 1;
            if (!run.OddFile().empty() && run.OddFile() != c.at) return 2;
            halvex::PrintPhase phase;
            if (phase.Held() != c.prints) return 3;
            if (!phase.Held() && phase.Problem() != c.at) return 4;
            return 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(testutil::fileexists(target));
        EXPECT_EQ(Device(), kUser);
        if (k == "folder") rmdir(c.at.c_str());
        else unlink(c.at.c_str());
    }
    // In order again, everything works.
    EXPECT_EQ(Within(10, [&] {
                  halvex::ConversionRun run;
                  halvex::PrintPhase phase;
                  return run.OddFile().empty() && phase.Held() ? 0 : 1;
              }),
              0);
    EXPECT_EQ(Record(), "");
}

TEST_F(RunsTest, ASignalEndsTheRunWhenTheRecordCannotBeHad) {
    // Another process keeps the record's lock for good: SIGTERM still ends the run within a few
    // seconds, and its entries stay for the next start.
    RunProcess run({}, true);
    machinetest::LockHolder holder(native("locks/vexa-runs.lock"));
    ASSERT_TRUE(holder.holding());
    auto start = std::chrono::steady_clock::now();
    int st = run.Finish(SIGTERM);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    EXPECT_LT(took, std::chrono::seconds(8));
    holder.release();
    EXPECT_NE(Record().find("run "), std::string::npos) << Record();
    EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
    EXPECT_EQ(Device(), kUser);
    EXPECT_EQ(Record(), "");
}

TEST_F(RunsTest, ChildrenStartWhileTheRecordChanges) {
    // Threads start children (each recorded before its program runs) while other threads change
    // the record, many times: no start waits for a lock that a child holds.
    int status = Within(120, [&] {
        halvex::ConversionRun run;
        std::atomic<bool> failed{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 40 && !failed; ++i) {
                    HANDLE h = tessary::spawn_process({"/bin/true"});
                    if (!h || WaitForSingleObject(h, 30000) != WAIT_OBJECT_0) failed = true;
                    if (h) CloseHandle(h);
                }
            });
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                const std::string file = native("work-" + std::to_string(t) + ".tmp");
                testutil::writefile(file, "work");
                for (int i = 0; i < 150 && !failed; ++i) {
                    run.Track(file);
                    run.Forget(file);
                }
            });
        for (auto &th : threads) th.join();
        return failed ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << (status == -1 ? "the run hangs" : "a child could not be run");
    EXPECT_EQ(halvex::RecoverInterruptedRuns(), status == 0 ? 0 : 1);
    EXPECT_EQ(Record(), "");
}

TEST_F(RunsTest, ASignalWhileAStepRenamesItsFileOverAWorkFileLeavesNeither) {
    // A step of the run makes a file beside a work file (as a save or a print does), writes it
    // and renames it over the work file, again and again, while SIGTERM comes at a moment of
    // its own: the cleanup on the signal thread runs while the step goes on. Whatever the
    // moment, neither the work file nor a file beside it is left.
    const std::string out = native("out");
    ASSERT_TRUE(tessary::make_dirs(out));
    unsigned seed = 1;
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        RunProcess run(
            [&](halvex::ConversionRun &) -> std::string {
                std::string work;
                if (!halvex::CreateWorkFile(out + "/x.pdf", ".tmp", work)) return "no work file";
                std::thread([work, trial] {
                    for (unsigned i = 0;; ++i) {
                        std::string name;
                        int fd = -1;
                        if (tessary::create_beside(work, 0644, name, fd) != 0) return;
                        if (write(fd, "data", 4) != 4) return;
                        close(fd);
                        usleep((i * 37 + trial * 11) % 400); // the writing of the file
                        rename(name.c_str(), work.c_str());
                    }
                }).detach();
                return "ready";
            },
            true);
        ASSERT_EQ(run.said(), "ready");
        usleep(rand_r(&seed) % 3000);
        int st = run.Finish(SIGTERM);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
        auto left = testutil::run({"ls", "-A", out});
        ASSERT_EQ(left.out, "");
        EXPECT_EQ(Record(), "");
    }
}

TEST_F(RunsTest, TheJobOfAKilledRunsPrintProgramGoes) {
    // The run is killed while its print program waits; the print program prints afterwards,
    // and its job stays in the spooler (nobody waits for it) until the next start removes it.
    const InstallFileSet &f = kNtFileSet;
    ASSERT_EQ(InstallAll(f.monitorName, f.monitorDll, "Tessary Vexa", f.driverName, f.driverFile, f.dataFile,
                         f.configFile, f.port),
              1);
    const std::string job = native("job.ps"), gate = native("gate");
    testutil::writefile(job, "%!PS the user's document\n%%EOF\n");
    RunProcess killed([&](halvex::ConversionRun &) {
        halvex::WriteHandOffRecord(halvex::MakeJobFilePath());
        HANDLE h = tessary::spawn_process({"/bin/sh", "-c",
                                           "while [ ! -e '" + gate + "' ]; do sleep 0.02; done; exec '" TESSARY_SPOOLPS
                                           "' -p 'Tessary Vexa' '" + job + "'"});
        return std::to_string(GetProcessId(h));
    });
    tessary::ProcessId printer = tessary::process_identity((pid_t)atoi(killed.said().c_str()));
    killed.Kill();
    testutil::writefile(gate, "");
    ASSERT_TRUE(Ends(printer));
    std::vector<std::string> kept;
    auto spooled = [&] {
        kept.clear();
        if (DIR *d = opendir(native("spooler/jobs").c_str())) {
            while (dirent *e = readdir(d))
                if (strstr(e->d_name, ".spl") || strstr(e->d_name, ".part")) kept.push_back(e->d_name);
            closedir(d);
        }
        return kept.size();
    };
    EXPECT_EQ(spooled(), 1u);
    EXPECT_EQ(halvex::RecoverInterruptedRuns(), 1);
    EXPECT_EQ(spooled(), 0u) << kept[0];
}

} // namespace
