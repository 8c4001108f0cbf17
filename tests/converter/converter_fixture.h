// A fresh machine root with the converter's folders laid out as the installation lays them
// out: a Ghostscript folder whose "fonts" and "Resource" link to the system's, and mark.gif in
// the library folder.
#pragma once

#include "core/handoff.h"
#include "core/settings.h"
#include "machine_fixture.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace convertertest {

// "Ask Name" of the hand-off record (99 when it cannot be read).
inline DWORD AskName() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, halvex::kConverterKey, 0, KEY_READ, &key)) return 99;
    DWORD v = 99, size = sizeof v;
    RegQueryValueExA(key, "Ask Name", nullptr, nullptr, (BYTE *)&v, &size);
    RegCloseKey(key);
    return v;
}

// Makes cmd the command of the verb for files with the extension (a class of their own).
inline void Associate(const std::string &ext, const std::string &verb, const std::string &cmd) {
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


// The system's Ghostscript resource folder (/usr/share/ghostscript/<version>/Resource).
inline std::string SystemResourceDir() {
    const std::string base = "/usr/share/ghostscript";
    std::string found;
    if (DIR *d = opendir(base.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                found = base + "/" + e->d_name + "/Resource";
        closedir(d);
    }
    return found;
}

class ConverterTest : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string gs = native("drive_c/Program Files/Tessary/gs");
        ASSERT_TRUE(tessary::make_dirs(gs + "/lib"));
        ASSERT_EQ(symlink("/usr/share/ghostscript/fonts", (gs + "/fonts").c_str()), 0);
        ASSERT_EQ(symlink(SystemResourceDir().c_str(), (gs + "/Resource").c_str()), 0);
        testutil::writefile(
            gs + "/lib/mark.gif",
            testutil::readfile(std::string(TESSARY_SOURCE_DIR) + "/converter/res/mark.gif"));
        halvex::GSLibPath = "C:\\Program Files\\Tessary\\gs\\lib";
        halvex::GSFontPath = "C:\\Program Files\\Tessary\\gs\\fonts";
        halvex::HwpvwPath.clear();
    }
    void TearDown() override {
        halvex::GSLibPath.clear();
        halvex::GSFontPath.clear();
        MachineTest::TearDown();
    }
};

inline const char kOnePage[] = "%!PS-Adobe-3.0\n/Helvetica findfont 30 scalefont setfont\n"
                               "72 700 moveto (Converter page) show showpage\n%%EOF\n";

} // namespace convertertest
