#include "machine_fixture.h"
#include "spooler_lists.h"

#include "installer.h"
#include "spooler/winspool.h"
#include "win/profile.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <algorithm>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using machinetest::MachineTest;
using namespace machinetest;

namespace {

// What the spooler and win.ini hold of the virtual printer, in one comparable record.
struct Machine {
    bool monitor = false, port = false, driver = false;
    std::vector<std::string> printers; // every local printer
    std::string devices;               // the "devices" entry of the printers, "name=value;..."

    bool operator==(const Machine &o) const {
        return monitor == o.monitor && port == o.port && driver == o.driver &&
               printers == o.printers && devices == o.devices;
    }
};

std::ostream &operator<<(std::ostream &os, const Machine &m) {
    os << "monitor " << m.monitor << ", port " << m.port << ", driver " << m.driver
       << ", printers [";
    for (const auto &p : m.printers)
        os << p << ";";
    return os << "], devices [" << m.devices << "]";
}

Machine machine() {
    Machine m;
    m.monitor = has(monitors(), "Tessary Vexa Port Monitor");
    m.port = has(ports(), "QVL:");
    m.driver = has(drivers(), "Tessary Vexa");
    m.printers = printers();
    char keys[4096];
    DWORD n = GetProfileStringA("devices", nullptr, "", keys, sizeof keys);
    for (const char *k = keys; k < keys + n && *k; k += strlen(k) + 1) {
        char value[256];
        GetProfileStringA("devices", k, "", value, sizeof value);
        m.devices += std::string(k) + "=" + value + ";";
    }
    return m;
}

const Machine kNothing = {false, false, false, {}, ""};
const Machine kUninstalled = {true, false, false, {}, ""}; // the monitor stays
const Machine kBare = {true, true, true, {}, ""};
const Machine kInstalled = {true, true, true, {"Tessary Vexa"}, "Tessary Vexa=winspool,QVL:;"};

class PressgateTest : public MachineTest {
  protected:
    testutil::RunResult pressgate(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {PRESSGATE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return testutil::run(argv, "", {"TESSARY_MACHINE=" + root()});
    }
    void install_ok() {
        auto r = pressgate({"-i", "Tessary Vexa"});
        ASSERT_EQ(r.status, 1) << r.out << r.err;
        ASSERT_EQ(machine(), kInstalled);
    }
};

TEST_F(PressgateTest, InstallsTheVirtualPrinter) {
    auto r = pressgate({"-i", "Tessary Vexa"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(machine(), kInstalled);

    DWORD needed = 0, returned = 0;
    EnumMonitorsA(nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<unsigned char> buf(needed);
    ASSERT_TRUE(EnumMonitorsA(nullptr, 2, buf.data(), needed, &needed, &returned));
    auto *m = (MONITOR_INFO_2A *)buf.data();
    ASSERT_EQ(returned, 2u);
    EXPECT_STREQ(m[1].pName, "Tessary Vexa Port Monitor");
    EXPECT_STREQ(m[1].pDLLName, "OmbrelmonNTn.dll");

    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    buf.assign(needed, 0);
    ASSERT_TRUE(
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned));
    auto *p = (PRINTER_INFO_2A *)buf.data();
    EXPECT_STREQ(p->pPortName, "QVL:");
    EXPECT_STREQ(p->pDriverName, "Tessary Vexa");
    EXPECT_STREQ(p->pPrintProcessor, "WinPrint");
    EXPECT_STREQ(p->pDatatype, "RAW");
    EXPECT_EQ(p->Attributes, 0x42u);
}

TEST_F(PressgateTest, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        Machine after; // starting from a fresh machine
    } cases[] = {
        {{"-i"}, 1, "", kBare},
        {{"-i", ""}, 1, "", kBare}, // "-i " is three characters: no name
        {{"-iTessary", "Vexa"},
         1,
         "",
         {true, true, true, {"essary Vexa"}, "essary Vexa=winspool,QVL:;"}},
        {{"-i", "Other Printer"},
         1,
         "",
         {true, true, true, {"Other Printer"}, "Other Printer=winspool,QVL:;"}},
        {{"-u"}, 1, "", kNothing},
        {{"-u", "Tessary Vexa"}, 1, "", kNothing},
        {{"-x"}, 255, "Invalid argument\n", kNothing},
        {{}, 255, "Invalid argument\n", kNothing},
        {{"-I", "Tessary Vexa"}, 255, "Invalid argument\n", kNothing},
        {{"i", "Tessary Vexa"}, 255, "Invalid argument\n", kNothing},
        {{"-i", std::string(511, 'n')},
         1,
         "",
         {true, true, true, {std::string(511, 'n')}, std::string(511, 'n') + "=winspool,QVL:;"}},
        {{"-i", std::string(512, 'n')}, 255, "", kNothing},
    };
    for (const auto &c : cases) {
        testutil::TempDir fresh;
        setenv("TESSARY_MACHINE", fresh.path().c_str(), 1);
        std::vector<std::string> argv = {PRESSGATE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testutil::run(argv);
        std::string what = c.args.empty() ? "(none)" : c.args[0].substr(0, 20);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(machine(), c.after) << what;
    }
    setenv("TESSARY_MACHINE", root().c_str(), 1);
}

TEST_F(PressgateTest, UninstallRemovesPrinterDriverAndPortButLeavesTheMonitor) {
    install_ok();
    auto r = pressgate({"-u", "Tessary Vexa"});
    EXPECT_EQ(r.status, 1);
    // The monitor is removed under "Tessary VexaPort Monitor", which is no monitor's name.
    EXPECT_EQ(machine(), kUninstalled);
    // The machine's own monitor and ports are untouched.
    auto ports = names<PORT_INFO_1A>([](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
        return EnumPortsA(nullptr, 1, b, n, need, ret);
    });
    EXPECT_EQ(ports.size(), 8u);
    EXPECT_TRUE(has(ports, "LPT1:"));

    // Installing again finds the monitor and has it add its port once more.
    install_ok();
}

TEST_F(PressgateTest, UninstallVariants) {
    struct Case {
        std::vector<std::string> args;
        Machine after; // starting from the installed virtual printer
    } cases[] = {
        // Without a name the printer stays, and with it the driver and the port it uses.
        {{"-u"}, kInstalled},
        {{"-uninstall"}, kInstalled}, // the name is "install": no such printer
        {{"-u", "tessary vexa"}, kUninstalled},
        {{"-u!Tessary", "Vexa"}, kUninstalled}, // the third character is dropped whatever it is
    };
    for (const auto &c : cases) {
        testutil::TempDir fresh;
        setenv("TESSARY_MACHINE", fresh.path().c_str(), 1);
        ASSERT_EQ(testutil::run({PRESSGATE_PATH, "-i", "Tessary Vexa"}).status, 1);
        std::vector<std::string> argv = {PRESSGATE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testutil::run(argv);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(machine(), c.after) << c.args[0];
    }
    setenv("TESSARY_MACHINE", root().c_str(), 1);
}

TEST_F(PressgateTest, InstallOverAnExistingPrinterAddsItAgainOnQvl) {
    install_ok();
    // Move the printer to another port behind the installer's back.
    PRINTER_DEFAULTSA all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(S("Tessary Vexa"), &h, &all));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    PRINTER_INFO_2A info = {};
    info.pPrinterName = S("Tessary Vexa");
    info.pPortName = S("LPT1:");
    info.pDriverName = S("Tessary Vexa");
    info.pPrintProcessor = S("WinPrint");
    h = AddPrinterA(nullptr, 2, (LPBYTE)&info);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    ASSERT_NE(machine(), kInstalled);

    auto r = pressgate({"-i", "Tessary Vexa"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(machine(), kInstalled);
}

TEST_F(PressgateTest, MissingPortShowsTheMessageAndAddsNoPrinter) {
    // A monitor of that name that does not add "QVL:".
    MONITOR_INFO_2A m = {S("Tessary Vexa Port Monitor"), nullptr, S("other.dll")};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, (LPBYTE)&m));
    auto r = pressgate({"-i", "Tessary Vexa"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "KDX: Printer Port does not exist!\n"
                     "Pressgate: port: port \"QVL:\" does not exist (error 1796: The specified "
                     "port is unknown.)\n");
    EXPECT_EQ(machine(), (Machine{true, false, true, {}, ""}));
}

// Every refused case says on standard error which step failed and why; the exit status stays 1.
TEST_F(PressgateTest, FailuresAreReportedOnStandardError) {
    const std::string corrupt = "(error 1392: The file or directory is corrupted and unreadable.)";
    struct Case {
        const char *what;
        std::string state; // the spooler's state file beforehand: "" fresh, "installed" after -i
        std::vector<std::string> args;
        int status;
        std::string err;
        Machine after;
    } cases[] = {
        {"refused name",
         "",
         {"-i", "Bad,Name"},
         1,
         "Pressgate: printer: invalid printer name \"Bad,Name\", nothing was installed (error "
         "1801: The printer name is invalid.)\n",
         kNothing},
        {"blank first",
         "",
         {"-i", " Lead"},
         1,
         "Pressgate: printer: invalid printer name \" Lead\", nothing was installed (error 1801: "
         "The printer name is invalid.)\n",
         kNothing},
        {"no name",
         "",
         {"-i"},
         1,
         "Pressgate: printer: no printer name given; the monitor, port and driver are installed, "
         "no printer is added\n",
         kBare},
        {"too long",
         "",
         {"-i", std::string(512, 'n')},
         255,
         "Pressgate: printer: Printer name too long: at most 511 characters\n",
         kNothing},
        {"damaged state",
         "garbage\n",
         {"-i", "Tessary Vexa"},
         1,
         "Pressgate: monitor: reading the monitor list failed " + corrupt + "\n",
         kNothing},
        {"removing an absent printer",
         "",
         {"-u", "Nowhere"},
         1,
         "Pressgate: removal: printer \"Nowhere\" could not be opened (error 1801: The printer "
         "name is invalid.)\n",
         kNothing},
        {"removing from a damaged state",
         "garbage\n",
         {"-u"},
         1,
         "Pressgate: removal: driver \"Tessary Vexa\" could not be deleted " + corrupt +
             "\nPressgate: removal: port \"Tessary Vexa Port:\" could not be deleted " + corrupt +
             "\nPressgate: removal: port \"QVL:\" could not be deleted " + corrupt +
             "\nPressgate: removal: monitor \"Tessary VexaPort Monitor\" could not be deleted " +
             corrupt + "\n",
         kNothing},
        {"clean removal", "installed", {"-u", "Tessary Vexa"}, 1, "", kUninstalled},
    };
    for (const auto &c : cases) {
        testutil::TempDir fresh;
        setenv("TESSARY_MACHINE", fresh.path().c_str(), 1);
        if (c.state == "installed") {
            ASSERT_EQ(testutil::run({PRESSGATE_PATH, "-i", "Tessary Vexa"}).err, "");
        } else if (!c.state.empty()) {
            ASSERT_EQ(mkdir((fresh.path() + "/spooler").c_str(), 0777), 0);
            testutil::writefile(fresh.path() + "/spooler/spooler.txt", c.state);
        }
        std::vector<std::string> argv = {PRESSGATE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testutil::run(argv);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        if (c.state.empty() || c.state == "installed") {
            EXPECT_EQ(machine(), c.after) << c.what;
        }
    }
    // A machine root that cannot be used at all.
    testutil::TempDir fresh;
    std::string file = fresh.path() + "/not-a-folder";
    testutil::writefile(file, "");
    auto r = testutil::run({PRESSGATE_PATH, "-i", "Tessary Vexa"}, "", {"TESSARY_MACHINE=" + file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Pressgate: monitor: reading the monitor list failed (error 3: The system "
                     "cannot find the path specified.)\n");
    setenv("TESSARY_MACHINE", root().c_str(), 1);
}

// First installs of different names started together on a fresh machine all keep their printer:
// the slower run finds the monitor already added by the faster one and goes on.
TEST_F(PressgateTest, ConcurrentInstallsKeepEveryPrinter) {
    const int kRuns = 24, kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        testutil::TempDir fresh;
        std::string env = "TESSARY_MACHINE=" + fresh.path();
        std::vector<char *> envp;
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "TESSARY_MACHINE=", 16) != 0) envp.push_back(*e);
        envp.push_back(env.data());
        envp.push_back(nullptr);
        std::vector<pid_t> pids;
        std::vector<std::string> names;
        for (int i = 0; i < kRuns; ++i)
            names.push_back("Printer " + std::to_string(i));
        for (int i = 0; i < kRuns; ++i) {
            std::string install = "-i";
            char *argv[] = {const_cast<char *>(PRESSGATE_PATH), install.data(), names[i].data(),
                            nullptr};
            pid_t pid;
            ASSERT_EQ(posix_spawn(&pid, PRESSGATE_PATH, nullptr, nullptr, argv, envp.data()), 0);
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int st = 0;
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
        }
        setenv("TESSARY_MACHINE", fresh.path().c_str(), 1);
        std::vector<std::string> got = printers();
        std::sort(got.begin(), got.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(got, names) << "round " << round;
        EXPECT_TRUE(has(monitors(), "Tessary Vexa Port Monitor"));
        EXPECT_TRUE(has(drivers(), "Tessary Vexa"));
    }
    setenv("TESSARY_MACHINE", root().c_str(), 1);
}

TEST_F(PressgateTest, DamagedSpoolerStateIsLeftAlone) {
    const std::string damaged = "[Printer]\nName=\"Tessary Vexa\nPort=\n";
    testutil::writefile(native("spooler/spooler.txt"), damaged);
    auto r = pressgate({"-i", "Tessary Vexa"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testutil::readfile(native("spooler/spooler.txt")), damaged);
    EXPECT_EQ(pressgate({"-u", "Tessary Vexa"}).status, 1);
    EXPECT_EQ(testutil::readfile(native("spooler/spooler.txt")), damaged);
}

class InstallerTest : public MachineTest {
  protected:
    int install_all(const char *printer = "Tessary Vexa", const char *monitor = nullptr,
                    const char *driver = nullptr) {
        const InstallFileSet &f = kNtFileSet;
        return InstallAll(monitor ? monitor : f.monitorName, f.monitorDll, printer,
                          driver ? driver : f.driverName, f.driverFile, f.dataFile, f.configFile,
                          f.port);
    }
    // Makes every later change of the spooler's state fail: its temporary file cannot be made.
    void block_spooler_writes() {
        ASSERT_EQ(mkdir(native("spooler/spooler.txt.tmp").c_str(), 0777), 0);
    }
};

TEST_F(InstallerTest, ResultCodesOfTheInstallSequence) {
    EXPECT_EQ(install_all(), 1);
    EXPECT_EQ(machine(), kInstalled);
    EXPECT_EQ(install_all(), 1); // over the existing printer
    EXPECT_EQ(install_all(""), 1);
    EXPECT_EQ(machine(), kInstalled);

    // A monitor or driver the spooler refuses (no name), a printer it refuses (a bad name).
    testutil::TempDir other;
    setenv("TESSARY_MACHINE", other.path().c_str(), 1);
    EXPECT_EQ(install_all("Tessary Vexa", ""), -101);
    EXPECT_EQ(install_all("Tessary Vexa", nullptr, ""), -103);
    testing::internal::CaptureStderr();
    EXPECT_EQ(install_all("Bad,Name"), -105);
    // The port exists: no message box, only the spooler's reason.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pressgate: printer: adding printer \"Bad,Name\" failed (error 1801: The printer "
              "name is invalid.)\n");
    setenv("TESSARY_MACHINE", root().c_str(), 1);
}

TEST_F(InstallerTest, ResultCodesWhenTheSpoolerFails) {
    testutil::writefile(native("spooler/spooler.txt"), "garbage\n");
    EXPECT_EQ(install_all(), -100);
    EXPECT_EQ(CheckMonitor("Tessary Vexa Port Monitor", 0), -20);
    EXPECT_EQ(CheckPrinterDriver("Tessary Vexa", 0), 0); // nothing to list
    EXPECT_EQ(CheckPrinter("Tessary Vexa", 0), 0);
    EXPECT_EQ(CheckPort("QVL:", 0), -20);

    unlink(native("spooler/spooler.txt").c_str());
    block_spooler_writes();
    EXPECT_EQ(install_all(), -101); // the monitor cannot be added

    rmdir(native("spooler/spooler.txt.tmp").c_str());
    EXPECT_EQ(install_all(), 1);
    block_spooler_writes();
    EXPECT_EQ(install_all(), -106); // the old printer cannot be deleted
    EXPECT_EQ(CheckPrinter("Tessary Vexa", 1), -22);
}

TEST_F(InstallerTest, LookUps) {
    EXPECT_EQ(CheckMonitor("local port", 0), 1);
    EXPECT_EQ(CheckMonitor("Tessary Vexa Port Monitor", 0), 0);
    EXPECT_EQ(CheckPort("lpt1:", 0), 1);
    EXPECT_EQ(CheckPrinterDriver("Tessary Vexa", 0), 0);
    ASSERT_EQ(install_all(), 1);
    EXPECT_EQ(CheckPrinter("TESSARY VEXA", 0), 1);
    EXPECT_EQ(CheckPrinter("Tessary Vexa", 1), 0);
    EXPECT_EQ(CheckPrinter("Tessary Vexa", 0), 0);
    EXPECT_EQ(CheckPrinterDriver("Tessary Vexa", 1), 0);
    EXPECT_EQ(CheckPrinterDriver("Tessary Vexa", 0), 0);
    EXPECT_EQ(CheckPort("QVL:", 1), 0);
    EXPECT_EQ(CheckMonitor("Tessary Vexa Port Monitor", 1), 0);
    EXPECT_EQ(CheckMonitor("Tessary Vexa Port Monitor", 0), 0);
    // With every monitor gone: nothing to list is "absent" for monitors, a failure for ports.
    EXPECT_EQ(CheckMonitor("Local Port", 1), 0);
    EXPECT_EQ(CheckMonitor("Local Port", 0), 0);
    EXPECT_EQ(CheckPort("LPT1:", 0), -20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(InstallPrinter("P", "LPT1:", "Tessary Vexa"), -20); // no port LPT1: any more
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pressgate: printer: adding printer \"P\" failed (error 1796: The specified port is "
              "unknown.)\n");
}

TEST_F(InstallerTest, NinetyFiveFamilyFileSet) {
    EXPECT_EQ(IsWin9xFamily(), 0);
    tessary::set_reported_version(0xC0000A04); // 4.0, high bit set
    EXPECT_EQ(IsWin9xFamily(), 1);
    const InstallFileSet &f = k9xFileSet;
    EXPECT_EQ(InstallAll(f.monitorName, f.monitorDll, "Tessary Vexa", f.driverName, f.driverFile,
                         f.dataFile, f.configFile, f.port),
              1);
    DWORD needed = 0, returned = 0;
    EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &needed, &returned);
    std::vector<unsigned char> buf(needed);
    ASSERT_TRUE(EnumPrinterDriversA(nullptr, nullptr, 3, buf.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    auto *d = (DRIVER_INFO_3A *)buf.data();
    EXPECT_EQ(d->cVersion, 0x400u);
    EXPECT_STREQ(d->pEnvironment, "Windows 4.0");
    EXPECT_STREQ(d->pDriverPath, "PSCRIPT.DRV");
    EXPECT_STREQ(d->pDataFile, "Tessaryn.SPD");
    EXPECT_STREQ(d->pConfigFile, "PSCRIPT.DRV");
    EXPECT_STREQ(d->pHelpFile, "PSCRIPT.HLP");
    EXPECT_STREQ(d->pDefaultDataType, "RAW");
    std::vector<std::string> dependent;
    for (const char *p = d->pDependentFiles; *p; p += strlen(p) + 1)
        dependent.push_back(p);
    EXPECT_EQ(dependent,
              (std::vector<std::string>{"Tessaryn.SPD", "PSCRIPT.DRV", "PSCRIPT.HLP", "PSCRIPT.INI",
                                        "TESTPS.TXT", "FONTS.MFM", "ICONLIB.DLL", "PSMON.DLL"}));
    EXPECT_EQ(machine(), kInstalled);
    tessary::set_reported_version(0);
}

} // namespace
