#include "machine_fixture.h"
#include "spooler_lists.h"

#include "spooler/winspool.h"
#include "win/file.h"
#include "win/profile.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <cstring>
#include <vector>

using machinetest::MachineTest;
using namespace machinetest;

namespace {

class SpoolerTest : public MachineTest {
  protected:
    // The virtual printer's monitor, port, driver and a printer.
    void install(const char *printer = "Tessary Vexa") {
        MONITOR_INFO_2A m = {S("Tessary Vexa Port Monitor"), nullptr, S("OmbrelmonNTn.dll")};
        ASSERT_TRUE(AddMonitorA(nullptr, 2, (LPBYTE)&m));
        ASSERT_TRUE(AddPortA(nullptr, nullptr, S("Tessary Vexa Port Monitor")));
        DRIVER_INFO_2A d = {
            4, S("Tessary Vexa"), nullptr, S("pscript5.dll"), S("Tessaryn.ppd"), S("ps5ui.dll")};
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 2, (LPBYTE)&d));
        if (printer) {
            HANDLE h = add_printer(printer);
            ASSERT_NE(h, nullptr) << GetLastError();
            ClosePrinter(h);
        }
    }
    HANDLE add_printer(const char *name, const char *port = "QVL:") {
        PRINTER_INFO_2A p = {};
        p.pPrinterName = S(name);
        p.pPortName = S(port);
        p.pDriverName = S("Tessary Vexa");
        p.pPrintProcessor = S("WinPrint");
        p.pDatatype = S("RAW");
        p.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DIRECT;
        return AddPrinterA(nullptr, 2, (LPBYTE)&p);
    }
    std::string devices(const char *name) {
        char buf[256];
        GetProfileStringA("devices", name, "<none>", buf, sizeof buf);
        return buf;
    }
};

TEST_F(SpoolerTest, FreshMachineHasTheLocalPortMonitor) {
    EXPECT_EQ(monitors(), std::vector<std::string>{"Local Port"});
    EXPECT_EQ(ports(), (std::vector<std::string>{"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:",
                                                 "COM3:", "COM4:", "FILE:"}));
    EXPECT_TRUE(drivers().empty());
    EXPECT_TRUE(printers().empty());
    // Reading does not write the state.
    EXPECT_FALSE(testutil::fileexists(native("spooler/spooler.txt")));
}

TEST_F(SpoolerTest, EnumSizeProtocol) {
    DWORD needed = 0, returned = 7;
    EXPECT_FALSE(EnumMonitorsA(nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, sizeof(MONITOR_INFO_2A) + sizeof("Local Port") + sizeof("Windows NT x86") +
                          sizeof("localspl.dll"));
    EXPECT_EQ(returned, 0u);
    std::vector<unsigned char> buf(needed);
    EXPECT_FALSE(EnumMonitorsA(nullptr, 2, buf.data(), needed - 1, &needed, &returned));
    ASSERT_TRUE(EnumMonitorsA(nullptr, 2, buf.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    auto *m = (MONITOR_INFO_2A *)buf.data();
    EXPECT_STREQ(m->pName, "Local Port");
    EXPECT_STREQ(m->pEnvironment, "Windows NT x86");
    EXPECT_STREQ(m->pDLLName, "localspl.dll");
    // The strings live inside the caller's buffer.
    EXPECT_GE((unsigned char *)m->pDLLName, buf.data() + sizeof *m);
    EXPECT_LT((unsigned char *)m->pDLLName, buf.data() + needed);
    // An empty list: success, nothing needed.
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);

    EXPECT_FALSE(EnumMonitorsA(nullptr, 3, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
    EXPECT_FALSE(EnumMonitorsA(S("\\\\elsewhere"), 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), (DWORD)RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(EnumMonitorsA(nullptr, 1, nullptr, 0, nullptr, &returned));
    EXPECT_EQ(GetLastError(), (DWORD)RPC_X_NULL_REF_POINTER);
}

TEST_F(SpoolerTest, VirtualPrinterInstallation) {
    install();
    EXPECT_TRUE(has(monitors(), "Tessary Vexa Port Monitor"));
    EXPECT_TRUE(has(ports(), "QVL:"));
    EXPECT_EQ(drivers(), std::vector<std::string>{"Tessary Vexa"});
    EXPECT_EQ(printers(), std::vector<std::string>{"Tessary Vexa"});
    EXPECT_EQ(devices("Tessary Vexa"), "winspool,QVL:");

    DWORD needed = 0, returned = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<unsigned char> buf(needed);
    ASSERT_TRUE(
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned));
    auto *p = (PRINTER_INFO_2A *)buf.data();
    EXPECT_STREQ(p->pPortName, "QVL:");
    EXPECT_STREQ(p->pDriverName, "Tessary Vexa");
    EXPECT_STREQ(p->pPrintProcessor, "WinPrint");
    EXPECT_STREQ(p->pDatatype, "RAW");
    EXPECT_EQ(p->Attributes, 0x42u);
    EXPECT_EQ(p->pServerName, nullptr);

    EnumPrinterDriversA(nullptr, nullptr, 2, nullptr, 0, &needed, &returned);
    buf.assign(needed, 0);
    ASSERT_TRUE(EnumPrinterDriversA(nullptr, nullptr, 2, buf.data(), needed, &needed, &returned));
    auto *d = (DRIVER_INFO_2A *)buf.data();
    EXPECT_EQ(d->cVersion, 4u);
    EXPECT_STREQ(d->pEnvironment, "Windows NT x86");
    EXPECT_STREQ(d->pDriverPath, "pscript5.dll");
    EXPECT_STREQ(d->pDataFile, "Tessaryn.ppd");
    EXPECT_STREQ(d->pConfigFile, "ps5ui.dll");

    // The state is a readable text file.
    std::string state = testutil::readfile(native("spooler/spooler.txt"));
    EXPECT_NE(state.find("[Printer]\nName=\"Tessary Vexa\"\nPort=\"QVL:\""), std::string::npos);
}

TEST_F(SpoolerTest, AdditionErrors) {
    install(nullptr);
    MONITOR_INFO_2A m = {S("tessary vexa port monitor"), nullptr, S("x.dll")};
    EXPECT_FALSE(AddMonitorA(nullptr, 2, (LPBYTE)&m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    EXPECT_FALSE(AddMonitorA(nullptr, 1, (LPBYTE)&m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
    MONITOR_INFO_2A bad_env = {S("M"), S("Windows 3.1"), S("x.dll")};
    EXPECT_FALSE(AddMonitorA(nullptr, 2, (LPBYTE)&bad_env));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_ENVIRONMENT);

    EXPECT_FALSE(AddPortA(nullptr, nullptr, S("Tessary Vexa Port Monitor"))); // QVL: exists
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(AddPortA(nullptr, nullptr, S("Local Port")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(AddPortA(nullptr, nullptr, S("No Such Monitor")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNKNOWN_PRINT_MONITOR);

    struct Case {
        const char *name, *port;
        DWORD error;
    } cases[] = {
        {"P1", "NUL:", ERROR_UNKNOWN_PORT},
        {"", "QVL:", ERROR_INVALID_PRINTER_NAME},
        {"a,b", "QVL:", ERROR_INVALID_PRINTER_NAME},
        {"a\\b", "QVL:", ERROR_INVALID_PRINTER_NAME},
        {"a=b", "QVL:", ERROR_INVALID_PRINTER_NAME},
        {"a\nb", "QVL:", ERROR_INVALID_PRINTER_NAME},
        {" lead", "QVL:", ERROR_INVALID_PRINTER_NAME},
        {"[windows]", "QVL:", ERROR_INVALID_PRINTER_NAME},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(add_printer(c.name, c.port), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    HANDLE h = add_printer("Tessary Vexa", "qvl:");
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    EXPECT_EQ(add_printer("TESSARY VEXA"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINTER_ALREADY_EXISTS);
    EXPECT_EQ(devices("Tessary Vexa"), "winspool,QVL:"); // the port's own spelling
    EXPECT_TRUE(printers().size() == 1);
}

TEST_F(SpoolerTest, OpenDeleteAndClosePrinters) {
    install();
    WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:");
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterA(S("Missing"), &h, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
    ASSERT_TRUE(OpenPrinterA(S("tessary vexa"), &h, nullptr));
    EXPECT_FALSE(DeletePrinter(h)); // opened for use only
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

    // Ports, drivers and monitors in use stay.
    EXPECT_FALSE(DeletePortA(nullptr, nullptr, S("QVL:")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, S("Tessary Vexa")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINTER_DRIVER_IN_USE);
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, S("Tessary Vexa Port Monitor")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINT_MONITOR_IN_USE);

    PRINTER_DEFAULTSA all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(S("Tessary Vexa"), &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
    ClosePrinter(h);
    EXPECT_TRUE(printers().empty());
    EXPECT_EQ(devices("Tessary Vexa"), "<none>");
    char buf[64];
    GetProfileStringA("windows", "device", "<none>", buf, sizeof buf);
    EXPECT_STREQ(buf, "<none>"); // it was the default printer

    EXPECT_TRUE(DeletePrinterDriverA(nullptr, nullptr, S("Tessary Vexa")));
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, S("Tessary Vexa")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_TRUE(DeleteMonitorA(nullptr, nullptr, S("Tessary Vexa Port Monitor")));
    EXPECT_FALSE(has(ports(), "QVL:")); // went with its monitor
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, S("Tessary Vexa Port Monitor")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNKNOWN_PRINT_MONITOR);
    EXPECT_FALSE(DeletePortA(nullptr, nullptr, S("QVL:")));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNKNOWN_PORT);
}

TEST_F(SpoolerTest, DriversByEnvironment) {
    static const char dependent[] = "Tessaryn.SPD\0PSCRIPT.DRV\0";
    DRIVER_INFO_3A d = {};
    d.cVersion = 0x400;
    d.pName = S("Tessary Vexa");
    d.pEnvironment = S("Windows 4.0");
    d.pDriverPath = S("PSCRIPT.DRV");
    d.pDataFile = S("Tessaryn.SPD");
    d.pConfigFile = S("PSCRIPT.DRV");
    d.pHelpFile = S("PSCRIPT.HLP");
    d.pDependentFiles = S(dependent);
    d.pDefaultDataType = S("RAW");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, (LPBYTE)&d));
    EXPECT_TRUE(drivers().empty()); // not the current environment
    EXPECT_EQ(drivers("Windows 4.0"), std::vector<std::string>{"Tessary Vexa"});
    EXPECT_EQ(drivers("all"), std::vector<std::string>{"Tessary Vexa"});

    DWORD needed = 0, returned = 0;
    EnumPrinterDriversA(nullptr, S("Windows 4.0"), 3, nullptr, 0, &needed, &returned);
    std::vector<unsigned char> buf(needed);
    ASSERT_TRUE(
        EnumPrinterDriversA(nullptr, S("Windows 4.0"), 3, buf.data(), needed, &needed, &returned));
    auto *info = (DRIVER_INFO_3A *)buf.data();
    EXPECT_EQ(info->cVersion, 0x400u);
    EXPECT_EQ(std::string(info->pDependentFiles, sizeof dependent),
              std::string(dependent, sizeof dependent));

    // With the 9x family reported, that environment is the current one.
    tessary::set_reported_version(0xC0000A04);
    EXPECT_EQ(drivers(), std::vector<std::string>{"Tessary Vexa"});
    tessary::set_reported_version(0);
}

TEST_F(SpoolerTest, DriverDirectory) {
    char dir[256];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)dir, sizeof dir, &needed));
    EXPECT_STREQ(dir, "C:\\Windows\\System32\\spool\\drivers\\w32x86");
    EXPECT_EQ(needed, strlen(dir) + 1);
    EXPECT_EQ(GetFileAttributesA(dir), (DWORD)0x10);
    EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)dir, needed - 1, &needed));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(
        GetPrinterDriverDirectoryA(nullptr, S("Windows 4.0"), 1, (LPBYTE)dir, sizeof dir, &needed));
    EXPECT_STREQ(dir, "C:\\Windows\\System32\\spool\\drivers\\win40");
    EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 2, (LPBYTE)dir, sizeof dir, &needed));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
}

TEST_F(SpoolerTest, DamagedStateIsReportedAndKept) {
    const std::string damaged = "[Monitor]\nName=\"Local Port\nBogus=1\n";
    testutil::writefile(native("spooler/spooler.txt"), damaged);
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_CORRUPT);
    MONITOR_INFO_2A m = {S("M"), nullptr, S("m.dll")};
    EXPECT_FALSE(AddMonitorA(nullptr, 2, (LPBYTE)&m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_CORRUPT);
    EXPECT_EQ(testutil::readfile(native("spooler/spooler.txt")), damaged);
}

TEST_F(SpoolerTest, ManyProcessesAddingMonitorsLoseNone) {
    const int kProcs = 16;
    int ok = machinetest::run_children(kProcs, [](int i) {
        std::string name = "Monitor " + std::to_string(i);
        MONITOR_INFO_2A m = {S(name.c_str()), nullptr, S("m.dll")};
        return AddMonitorA(nullptr, 2, (LPBYTE)&m) ? 0 : 1;
    });
    EXPECT_EQ(ok, kProcs);
    auto list = monitors();
    EXPECT_EQ(list.size(), (size_t)kProcs + 1);
    for (int i = 0; i < kProcs; ++i)
        EXPECT_TRUE(has(list, "Monitor " + std::to_string(i)));
}

} // namespace
