// A machine root with the virtual printer installed by the installer program, and the print
// hand-off record written the way the document converter writes it.
#pragma once

#include "machine_fixture.h"

#include "spooler/winspool.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <dirent.h>
#include <string>
#include <vector>

namespace printtest {

class PrinterTest : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The installer's exit status is 1 whenever its command line was good.
        auto r = testutil::run({TESSARY_PRESSGATE, "-i", "Tessary Vexa"});
        ASSERT_EQ(r.status, 1) << r.err;
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Tessary Vexa"), &h, nullptr));
        ClosePrinter(h);
    }
    // "Ask Name", "Tick Count" and "PSFileName" (stored without its NUL), in that order.
    static void write_record(DWORD ask_name, const std::string &ps_file) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", 0,
                                  const_cast<LPSTR>(""), 0, 0x2001F, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD tick = GetTickCount();
        RegSetValueExA(key, "Ask Name", 0, REG_DWORD, (const BYTE *)&ask_name, 4);
        RegSetValueExA(key, "Tick Count", 0, REG_DWORD, (const BYTE *)&tick, 4);
        RegSetValueExA(key, "PSFileName", 0, REG_SZ, (const BYTE *)ps_file.c_str(),
                       (DWORD)ps_file.size());
        RegCloseKey(key);
    }
    static void set_ask_name(DWORD ask_name) {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", 0,
                                KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Ask Name", 0, REG_DWORD, (const BYTE *)&ask_name, 4);
        RegCloseKey(key);
    }
    // Files in the spooler's job folder with the given suffix.
    std::vector<std::string> spooled(const std::string &suffix) const {
        std::vector<std::string> names;
        if (DIR *d = opendir(native("spooler/jobs").c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > suffix.size() &&
                    n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                    names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }
};

} // namespace printtest
