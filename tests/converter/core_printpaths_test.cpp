// The print paths' own work with stand-in print commands: the printto wait ends and ends the
// printing program when no job comes, and the HWP shell print swaps the font list for the
// time of the print and puts it back.
#include "converter_fixture.h"
#include "core/failreason.h"
#include "core/handoff.h"
#include "core/printpaths.h"
#include "core/runs.h"
#include "win/file.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using convertertest::Associate;
using convertertest::ConverterTest;

class PrintPathsTest : public ConverterTest {
  protected:
    void SetUp() override {
        ConverterTest::SetUp();
        halvex::Timing().pollMs = 20;
        halvex::Timing().missingRounds = 3;
        halvex::Timing().moveWaitMs = 0;
    }
    void TearDown() override {
        halvex::Timing() = halvex::PrintTiming();
        ConverterTest::TearDown();
    }
    // The HWP word processor's font folder, C:\HNC\Fonts\, as its registry names it.
    static void NameFontFolder() {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char folder[] = "C:\\HNC\\Fonts\\";
        RegSetValueExA(key, "Font Path", 0, REG_SZ, (const BYTE *)folder, sizeof folder);
        RegCloseKey(key);
    }
};

TEST_F(PrintPathsTest, PrintToGivesUpAndEndsTheProgramWhenNoJobComes) {
    // Rounds enough for the printing program to start and note its number on a loaded machine.
    halvex::Timing().missingRounds = 50;
    std::string pidfile = root() + "/pid";
    Associate(".ppt", "printto",
              "/bin/sh -c \"echo $$ > '" + pidfile + "'; exec sleep 60\" \"%1\"");
    testutil::writefile(root() + "/a.ppt", "slides");
    testutil::writefile(native("drive_c/a.tmp"), "stale");
    halvex::PrintWithPrintTo(root() + "/a.ppt", "", "C:\\a.tmp");
    pid_t pid = std::atoi(testutil::readfile(pidfile).c_str());
    ASSERT_GT(pid, 0);
    // Ended: gone once it has been reaped, which happens a moment after it is killed.
    bool gone = false;
    for (int i = 0; i < 250 && !gone; i++) {
        gone = kill(pid, 0) != 0;
        if (!gone) usleep(20 * 1000);
    }
    EXPECT_TRUE(gone) << "the printing program was left running";
    // No job: the temporary file is gone, so the PostScript test fails.
    EXPECT_FALSE(testutil::fileexists(native("drive_c/a.tmp")));
}

TEST_F(PrintPathsTest, PrintToWaitsForAJobThatComesLateAndIsWrittenSlowly) {
    // The job file appears after the missing-file limit would allow only if the limit applied
    // to files still being written; it is held open (so it cannot be moved) for many rounds.
    std::string pidfile = root() + "/pid";
    Associate(".ppt", "printto",
              "/bin/sh -c \"echo $$ > '" + pidfile + "'; exec sleep 60\" \"%1\"");
    testutil::writefile(root() + "/a.ppt", "slides");
    halvex::Timing().processWaitMs = 10;
    const std::string job = halvex::MakeJobFilePath();
    pid_t writer = fork();
    if (writer == 0) {
        usleep(40 * 1000); // two rounds: still within the missing-file limit
        HANDLE h = CreateFileA(job.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) _exit(1);
        DWORD n = 0;
        WriteFile(h, "%!PS\n", 5, &n, nullptr);
        usleep(400 * 1000); // twenty rounds, far past the missing-file limit
        WriteFile(h, "%%EOF\n", 6, &n, nullptr);
        CloseHandle(h);
        _exit(0);
    }
    ASSERT_GT(writer, 0);
    halvex::PrintWithPrintTo(root() + "/a.ppt", "", "C:\\a.tmp");
    int st = 0;
    waitpid(writer, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(testutil::readfile(native("drive_c/a.tmp")), "%!PS\n%%EOF\n");
    // The printing program had not ended within its wait and is left running, as intended.
    pid_t pid = std::atoi(testutil::readfile(pidfile).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, SIGKILL), 0);
}

// The names of the HWP list's backups that a swap started within the next seconds would take.
std::vector<std::string> BackupNamesSoon(int seconds) {
    std::vector<std::string> names;
    time_t now = time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        time_t t = now + i;
        struct tm tm;
        localtime_r(&t, &tm);
        char name[64];
        strftime(name, sizeof name, "FontList_%y%m%d%H%M%S.bak", &tm);
        names.push_back(name);
    }
    return names;
}

TEST_F(PrintPathsTest, HwpShellPrintSwapsTheFontListOnlyWithAWholeBackup) {
    const std::string fonts = native("drive_c/HNC/Fonts"), list = fonts + "/FontList.lst";
    const std::string own = native("drive_c/Program Files/Tessary/gs/lib/FontList.lst");
    const std::string original = "the word processor's own list";
    NameFontFolder();
    // The print command notes the list it saw, the backup beside it and the swaps the record
    // of running conversions names, and prints a job into the hand-off file.
    std::string seen = root() + "/seen", backup = root() + "/backup", record = root() + "/record";
    std::string job = root() + "/job.ps";
    testutil::writefile(job, "%!PS\n%%EOF\n");
    Associate(".hwp", "print",
              "/bin/sh -c \"cat '" + list + "' > '" + seen + "'; cat '" + fonts + "'/*.bak > '" + backup +
                  "'; grep -c fontswap '" + native("recovery/vexa-runs.txt") + "' > '" + record + "'; cp '" +
                  job + "' '" + native("drive_c/Windows/temp.ps") + "'\" \"%1\"");
    testutil::writefile(root() + "/a.hwp", "hwp");
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::string seen, backup, recorded; // what the print saw
        std::vector<std::string> left;      // in the font folder afterwards
    } cases[] = {
        {"a swap", [] {}, "ours", original, "1\n", {"FontList.lst"}},
        {"every backup name taken",
         [&] {
             for (const std::string &name : BackupNamesSoon(10)) ASSERT_TRUE(tessary::make_dirs(fonts + "/" + name));
         },
         original, "", "0\n", {}},
        {"no list of the program's own", [&] { unlink(own.c_str()); }, original, "", "0\n", {"FontList.lst"}},
        {"no list of the word processor's", [&] { unlink(list.c_str()); }, "", "", "0\n", {}},
    };
    for (const auto &c : cases) {
        testutil::run({"rm", "-rf", fonts});
        ASSERT_TRUE(tessary::make_dirs(fonts));
        testutil::writefile(list, original);
        chmod(list.c_str(), 0640);
        testutil::writefile(own, "ours");
        c.arrange();
        std::vector<std::string> left = c.left;
        if (left.empty()) { // the names the case made stay, and so does the list when it was there
            if (testutil::fileexists(list)) left.push_back("FontList.lst");
            for (const std::string &name : BackupNamesSoon(10))
                if (testutil::fileexists(fonts + "/" + name)) left.push_back(name);
        }
        halvex::PrintHwpWithShell(root() + "/a.hwp", "", "C:\\a.tmp");
        EXPECT_EQ(testutil::readfile(seen), c.seen) << c.what;
        EXPECT_EQ(testutil::readfile(backup), c.backup) << c.what;
        EXPECT_EQ(testutil::readfile(record), c.recorded) << c.what;
        if (testutil::fileexists(list)) {
            EXPECT_EQ(testutil::readfile(list), original) << c.what;
            struct stat st;
            ASSERT_EQ(stat(list.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
        }
        std::sort(left.begin(), left.end());
        auto listing = testutil::run({"ls", fonts});
        std::string expected;
        for (const std::string &n : left) expected += n + "\n";
        EXPECT_EQ(listing.out, expected) << c.what; // no backup or part of one is left
        EXPECT_EQ(testutil::readfile(native("drive_c/a.tmp")), "%!PS\n%%EOF\n") << c.what;
        EXPECT_TRUE(halvex::TakeNotices().empty()) << c.what;
    }
}

TEST_F(PrintPathsTest, HwpShellPrintWithoutRoomForTheBackupLeavesTheListAlone) {
    const std::string fonts = native("drive_c/HNC/Fonts"), list = fonts + "/FontList.lst";
    machinetest::SmallDisk disk(fonts, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    // A list that fills most of the disk: there is no room for a copy of it.
    const std::string original(40 * 1024, 'f');
    testutil::writefile(list, original);
    testutil::writefile(native("drive_c/Program Files/Tessary/gs/lib/FontList.lst"), "ours");
    NameFontFolder();
    std::string seen = root() + "/seen";
    Associate(".hwp", "print", "/bin/sh -c \"cat '" + list + "' > '" + seen + "'\" \"%1\"");
    testutil::writefile(root() + "/a.hwp", "hwp");
    halvex::PrintHwpWithShell(root() + "/a.hwp", "", "C:\\a.tmp");
    EXPECT_EQ(testutil::readfile(seen), original); // printed with the user's list
    EXPECT_EQ(testutil::readfile(list), original);
    EXPECT_EQ(testutil::run({"ls", "-A", fonts}).out, "FontList.lst\n");
}

TEST_F(PrintPathsTest, AFontListThatCannotBePutBackIsPutBackByTheNextStart) {
    // The font folder turns read-only while the document prints: the list cannot be put back
    // at the end of the print, so its swap stays recorded beside the backup, and the next start
    // of the program, once the folder can be written again, puts the list back.
    const std::string fonts = native("drive_c/HNC/Fonts"), list = fonts + "/FontList.lst";
    machinetest::SmallDisk disk(fonts, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    const std::string original = "the word processor's own list";
    testutil::writefile(list, original);
    testutil::writefile(native("drive_c/Program Files/Tessary/gs/lib/FontList.lst"), "ours");
    NameFontFolder();
    const std::string job = root() + "/job.ps";
    testutil::writefile(job, "%!PS\n%%EOF\n");
    Associate(".hwp", "print",
              "/bin/sh -c \"mount -o remount,ro '" + fonts + "'; cp '" + job + "' '" +
                  native("drive_c/Windows/temp.ps") + "'\" \"%1\"");
    testutil::writefile(root() + "/a.hwp", "hwp");
    pid_t child = fork();
    if (child == 0) {
        halvex::ClearFailureReason();
        halvex::PrintToPostScript(root() + "/a.hwp", "", "C:\\a.tmp");
        std::vector<std::string> notices = halvex::TakeNotices();
        _exit(notices.size() == 1 && notices[0].find("FontList_") != std::string::npos ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the user was not told where the list is";
    const std::string record = testutil::readfile(native("recovery/vexa-runs.txt"));
    EXPECT_NE(record.find("fontswap "), std::string::npos) << record;
    EXPECT_EQ(testutil::readfile(list), "ours");
    ASSERT_EQ(testutil::run({"mount", "-o", "remount,rw", fonts}).status, 0);
    halvex::RecoverInterruptedRuns();
    EXPECT_EQ(testutil::readfile(list), original);
    EXPECT_EQ(testutil::run({"ls", "-A", fonts}).out, "FontList.lst\n");
    EXPECT_EQ(testutil::readfile(native("recovery/vexa-runs.txt")), "");
}

} // namespace
