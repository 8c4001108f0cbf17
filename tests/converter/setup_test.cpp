// The installation step on a fresh machine: what it lays out and writes, that a second run
// changes nothing, and that a step it cannot do is reported.
#include "machine_fixture.h"
#include "spooler/winspool.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using machinetest::MachineTest;

class SetupTest : public MachineTest {
  protected:
    testutil::RunResult Setup(const std::string &resources = std::string(TESSARY_SOURCE_DIR) +
                                                             "/converter/res") {
        return testutil::run({SETUP_PROGRAM, "--resources", resources, "--bindir", STANDIN_BINDIR,
                              "--pressgate", PRESSGATE_PROGRAM},
                             "", {"TESSARY_MACHINE=" + root()});
    }
    static std::string Value(const char *key, const char *name) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return "<no key>";
        char buf[1024] = {};
        DWORD size = sizeof buf - 1;
        LSTATUS st = RegQueryValueExA(k, name, nullptr, nullptr, (BYTE *)buf, &size);
        RegCloseKey(k);
        return st == ERROR_SUCCESS ? std::string(buf) : "<none>";
    }
    // Every file's content under the root (links by their target), the lock files aside.
    std::string Snapshot() {
        auto r = testutil::run(
            {"sh", "-c",
             "cd \"$0\" && find . -path ./locks -prune -o -type l -printf '%p -> %l\\n' "
             "-o -type f -print0 | sort -z | xargs -0 md5sum",
             root()});
        return r.out;
    }
};

TEST_F(SetupTest, InstallsEverythingOnceAndForAll) {
    auto r = Setup();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gs = native("drive_c/Program Files/Tessary/gs");
    struct stat st;
    // "fonts" and "Resource" side by side, so that the programs' rule finds the resources.
    for (const char *sub : {"/fonts", "/Resource/Font", "/Resource/Init/gs_init.ps",
                            "/lib/mark.gif", "/lib/FontList.lst"})
        EXPECT_EQ(stat((gs + sub).c_str(), &st), 0) << sub;
    for (const char *key : {"SOFTWARE\\Corvane\\Tessary Vexa", "SOFTWARE\\Corvane\\Tessary"}) {
        EXPECT_EQ(Value(key, "GSLibPath"), "C:\\Program Files\\Tessary\\gs\\lib") << key;
        EXPECT_EQ(Value(key, "GSFontPath"), "C:\\Program Files\\Tessary\\gs\\fonts") << key;
    }
    EXPECT_NE(Value("SOFTWARE\\Corvane\\Tessary Vexa", "HwpvwPath").find("HwpView"),
              std::string::npos);
    for (const char *f : {"Tessaryn.ppd", "Tessaryn.SPD"})
        EXPECT_TRUE(
            testutil::fileexists(native("drive_c/Windows/System32/spool/drivers/w32x86/") + f))
            << f;
    HANDLE h = nullptr;
    char name[] = "Tessary Vexa";
    ASSERT_TRUE(OpenPrinterA(name, &h, nullptr));
    ClosePrinter(h);
    EXPECT_NE(
        testutil::readfile(native("drive_c/Windows/win.ini")).find("Tessary Vexa=winspool,QVL:"),
        std::string::npos);
    EXPECT_NE(testutil::readfile(native("registry/HKEY_CLASSES_ROOT.reg")).find("[.ppt]"),
              std::string::npos);
    for (const char *profile : {"USWebCoatedSWOP.icc", "sRGB Color Space Profile.icm"})
        EXPECT_TRUE(testutil::fileexists(
            native("drive_c/Windows/System32/spool/drivers/color/") + profile))
            << profile;

    std::string before = Snapshot();
    r = Setup();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SetupTest, ReportsTheStepsItCannotDo) {
    testutil::TempDir empty;
    auto r = Setup(empty.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mark.gif"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Tessaryn.ppd"), std::string::npos) << r.err;
    // The other steps still ran.
    EXPECT_EQ(Value("SOFTWARE\\Corvane\\Tessary Vexa", "GSLibPath"),
              "C:\\Program Files\\Tessary\\gs\\lib");
    auto usage = testutil::run({SETUP_PROGRAM, "--resources"});
    EXPECT_EQ(usage.status, 2);
}

TEST_F(SetupTest, PutsBackWhatAKilledConversionLeft) {
    ASSERT_EQ(Setup().status, 0);
    // What a conversion killed while it printed leaves: the virtual printer as the default,
    // "Ask Name" 0, its work file, and its entries in the record of running conversions.
    // (The run is named by a process id that has ended and a start time no process has.)
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string owner = std::to_string(gone) + ":1";
    testutil::writefile(native("work.tmp"), "");
    struct stat st;
    ASSERT_EQ(::stat(native("work.tmp").c_str(), &st), 0);
    ASSERT_TRUE(tessary::make_dirs(native("recovery")));
    testutil::writefile(native("recovery/vexa-runs.txt"),
                        "saved \"Office Laser,winspool,LPT1:\"\nrun " + owner + "\nfile " + owner +
                            " " + std::to_string((unsigned long long)st.st_dev) + " " +
                            std::to_string((unsigned long long)st.st_ino) + " - \"" +
                            native("work.tmp") + "\"\nprinting " + owner + "\n");
    WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD zero = 0;
    RegSetValueExA(key, "Ask Name", 0, REG_DWORD, (const BYTE *)&zero, 4);
    RegCloseKey(key);

    auto r = Setup();
    EXPECT_EQ(r.status, 0) << r.err;
    char device[256];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ(device, "Office Laser,winspool,LPT1:");
    DWORD ask = 7, size = 4;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegQueryValueExA(key, "Ask Name", nullptr, nullptr, (BYTE *)&ask, &size);
    RegCloseKey(key);
    EXPECT_EQ(ask, 1u);
    EXPECT_FALSE(testutil::fileexists(native("work.tmp")));
    EXPECT_EQ(testutil::readfile(native("recovery/vexa-runs.txt")), "");
}

} // namespace
