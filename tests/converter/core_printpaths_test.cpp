// The print paths' own work with stand-in print commands: the printto wait ends and ends the
// printing program when no job comes, and the HWP shell print swaps the font list for the
// time of the print and puts it back.
#include "converter_fixture.h"
#include "core/handoff.h"
#include "core/printpaths.h"
#include "win/file.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <csignal>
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

TEST_F(PrintPathsTest, HwpShellPrintSwapsTheFontListAndPutsItBack) {
    const std::string fonts = native("drive_c/HNC/Fonts");
    ASSERT_TRUE(tessary::make_dirs(fonts));
    testutil::writefile(fonts + "/FontList.lst", "the word processor's own list");
    testutil::writefile(native("drive_c/Program Files/Tessary/gs/lib/FontList.lst"), "ours");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char folder[] = "C:\\HNC\\Fonts\\";
    RegSetValueExA(key, "Font Path", 0, REG_SZ, (const BYTE *)folder, sizeof folder);
    RegCloseKey(key);
    // The print command notes which list it saw and prints a job into the hand-off file.
    std::string seen = root() + "/seen", job = root() + "/job.ps";
    testutil::writefile(job, "%!PS\n%%EOF\n");
    Associate(".hwp", "print",
              "/bin/sh -c \"cat '" + fonts + "/FontList.lst' > '" + seen + "'; cp '" + job + "' '" +
                  native("drive_c/Windows/temp.ps") + "'\" \"%1\"");
    testutil::writefile(root() + "/a.hwp", "hwp");
    halvex::PrintHwpWithShell(root() + "/a.hwp", "", "C:\\a.tmp");
    EXPECT_EQ(testutil::readfile(seen), "ours");
    EXPECT_EQ(testutil::readfile(fonts + "/FontList.lst"), "the word processor's own list");
    auto left = testutil::run({"sh", "-c", "ls \"$0\"", fonts});
    EXPECT_EQ(left.out, "FontList.lst\n"); // the backup is gone
    EXPECT_EQ(testutil::readfile(native("drive_c/a.tmp")), "%!PS\n%%EOF\n");
}

} // namespace
