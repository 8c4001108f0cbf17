// The default printer switched to the virtual printer and put back, and the hand-off record.
#include "core/handoff.h"
#include "core/printer.h"
#include "installer.h"
#include "machine_fixture.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using machinetest::MachineTest;

int g_notified = 0;
void Notified() {
    ++g_notified;
}

class PrinterTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        halvex::SetSettingsChangedNotifier(Notified);
        g_notified = 0;
    }
    void TearDown() override {
        halvex::SetSettingsChangedNotifier(nullptr);
        MachineTest::TearDown();
    }
    static void Install() {
        const InstallFileSet &f = kNtFileSet;
        ASSERT_EQ(InstallAll(f.monitorName, f.monitorDll, "Tessary Vexa", f.driverName,
                             f.driverFile, f.dataFile, f.configFile, f.port),
                  1);
    }
    static std::string Device() {
        char buf[1024];
        GetProfileStringA("windows", "device", "<none>", buf, sizeof buf);
        return buf;
    }
};

TEST_F(PrinterTest, SwitchAndRestore) {
    Install();
    struct Case {
        std::optional<std::string> before; // none: no value
        bool reopened;
    } cases[] = {
        {"Office Laser,winspool,LPT1:", true},
        {"A printer with a very long name " + std::string(400, 'x') + ",winspool,LPT1:", true},
        {std::nullopt, true},
        {"Tessary Vexa,winspool,QVL:", false}};
    for (const auto &c : cases) {
        WriteProfileStringA("windows", "device", c.before ? c.before->c_str() : nullptr);
        g_notified = 0;
        halvex::SavedPrinter saved = halvex::ReadDefaultPrinter();
        EXPECT_EQ(saved.present, c.before.has_value());
        ASSERT_TRUE(halvex::SwitchToVirtualPrinter(saved));
        EXPECT_EQ(Device(), halvex::kPrinterEntry);
        EXPECT_EQ(g_notified, c.reopened ? 1 : 0);
        halvex::RestoreSavedPrinter(saved);
        EXPECT_EQ(Device(), c.before.value_or("<none>"));
    }
}

TEST_F(PrinterTest, MissingPrinterChangesNothing) {
    WriteProfileStringA("windows", "device", "Office Laser,winspool,LPT1:");
    halvex::SavedPrinter saved = halvex::ReadDefaultPrinter();
    EXPECT_FALSE(halvex::SwitchToVirtualPrinter(saved));
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    EXPECT_EQ(g_notified, 0);
}

TEST_F(PrinterTest, PrintPathsSelectFromDevicesAndRestore) {
    WriteProfileStringA("windows", "device", "Office Laser,winspool,LPT1:");
    WriteProfileStringA("devices", "Office Laser", "winspool,LPT1:");
    halvex::SelectVirtualPrinter(); // not listed: nothing changes
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    WriteProfileStringA("devices", "Tessary Vexa", "winspool,QVL:");
    halvex::SelectVirtualPrinter();
    EXPECT_EQ(Device(), "Tessary Vexa,winspool,QVL:");
    halvex::RestoreDefaultPrinter();
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(PrinterTest, HandOffRecord) {
    std::string job = halvex::MakeJobFilePath();
    EXPECT_EQ(job, "C:\\Windows\\temp.ps");
    halvex::WriteHandOffRecord(job);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, halvex::kConverterKey, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    auto dword = [&](const char *name) {
        DWORD v = 7, size = sizeof v, type = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, (BYTE *)&v, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, (DWORD)REG_DWORD);
        EXPECT_EQ(size, 4u);
        return v;
    };
    EXPECT_EQ(dword("Ask Name"), 0u);
    dword("Tick Count");
    char buf[64] = {};
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "PSFileName", nullptr, &type, (BYTE *)buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, job.size()); // stored without its terminating NUL
    EXPECT_EQ(std::string(buf, size), job);
    halvex::CloseHandOffRecord();
    EXPECT_EQ(dword("Ask Name"), 1u);
    RegCloseKey(key);
}

} // namespace
