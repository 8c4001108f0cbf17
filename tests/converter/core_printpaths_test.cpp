// The print paths' own work with stand-in print commands: the printto wait ends and ends the
// printing program when no job comes, and the HWP shell print swaps the font list for the
// time of the print and puts it back.
#include "converter_fixture.h"
#include "core/handoff.h"
#include "core/printpaths.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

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
    // The command of a verb for an extension, as the installation's associations are kept.
    static void Associate(const std::string &ext, const std::string &verb, const std::string &cmd) {
        HKEY key;
        std::string cls = "Test" + ext;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ext.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "", 0, REG_SZ, (const BYTE *)cls.c_str(), (DWORD)cls.size() + 1);
        RegCloseKey(key);
        std::string sub = cls + "\\shell\\" + verb + "\\command";
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "", 0, REG_SZ, (const BYTE *)cmd.c_str(), (DWORD)cmd.size() + 1);
        RegCloseKey(key);
    }
};

TEST_F(PrintPathsTest, PrintToGivesUpAndEndsTheProgramWhenNoJobComes) {
    std::string pidfile = root() + "/pid";
    Associate(".ppt", "printto",
              "/bin/sh -c \"echo $$ > '" + pidfile + "'; exec sleep 60\" \"%1\"");
    testutil::writefile(root() + "/a.ppt", "slides");
    testutil::writefile(native("drive_c/a.tmp"), "stale");
    halvex::PrintWithPrintTo(root() + "/a.ppt", "", "C:\\a.tmp");
    pid_t pid = std::atoi(testutil::readfile(pidfile).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "the printing program was left running";
    // No job: the temporary file is gone, so the PostScript test fails.
    EXPECT_FALSE(testutil::fileexists(native("drive_c/a.tmp")));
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
