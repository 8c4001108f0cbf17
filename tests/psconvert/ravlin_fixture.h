// Runs the Ravlin program headless on a fresh machine whose converter key names a Ghostscript
// folder laid out as the installation lays it out (lib, fonts and Resource side by side), and
// makes PostScript jobs.
#pragma once

#include "machine_fixture.h"
#include "win/registry.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace ravlintest {

// Ghostscript's newest versioned data folder, e.g. /usr/share/ghostscript/10.00.0.
inline std::string gs_data_folder() {
    std::string best;
    if (DIR *d = opendir("/usr/share/ghostscript")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && e->d_name > best) best = e->d_name;
        closedir(d);
    }
    return best.empty() ? "" : "/usr/share/ghostscript/" + best;
}

// A job of n pages: a title, a blue square in the lower left corner and some lines of text.
inline std::string make_ps(int pages, const std::string &title = "Ravlin test") {
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) +
                     "\n%%EndComments\n/Helvetica findfont 14 scalefont setfont\n";
    for (int p = 1; p <= pages; ++p) {
        ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        ps += "0 0 1 setrgbcolor 40 40 120 120 rectfill 0 setgray\n";
        ps += "72 720 moveto (" + title + " page " + std::to_string(p) + ") show\n";
        for (int i = 0; i < 20; ++i)
            ps += "72 " + std::to_string(690 - 20 * i) + " moveto (line " + std::to_string(i) +
                  " of the sample text) show\n";
        ps += "showpage\n";
    }
    return ps + "%%EOF\n";
}

class RavlinTest : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string data = gs_data_folder();
        ASSERT_FALSE(data.empty()) << "Ghostscript's data folder is missing";
        std::string gs = native("drive_c/gs");
        ASSERT_TRUE(tessary::make_dirs(gs));
        ASSERT_EQ(symlink((data + "/lib").c_str(), (gs + "/lib").c_str()), 0);
        ASSERT_EQ(symlink("/usr/share/ghostscript/fonts", (gs + "/fonts").c_str()), 0);
        ASSERT_EQ(symlink((data + "/Resource").c_str(), (gs + "/Resource").c_str()), 0);
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary", 0, (LPSTR) "",
                                  0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
                  0);
        set_sz(k, "GSLibPath", "C:\\gs\\lib");
        set_sz(k, "GSFontPath", "C:\\gs\\fonts");
        RegCloseKey(k);
    }

    static void set_sz(HKEY k, const char *name, const std::string &v) {
        ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, (const BYTE *)v.data(), (DWORD)v.size()), 0);
    }

    // Runs Ravlin headless (bounded in time) with the arguments, the standard input and a
    // script of user actions.
    testutil::RunResult ravlin(const std::vector<std::string> &args, const std::string &input = "",
                               const std::string &script = "",
                               const std::vector<std::string> &more_env = {}) {
        std::vector<std::string> argv = {"timeout", "120", RAVLIN_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless",
                                        "LANG=C", "LC_ALL=C"};
        env.insert(env.end(), more_env.begin(), more_env.end());
        if (!script.empty()) {
            testutil::writefile(dir_.file("script.txt"), script);
            env.push_back("TESSARY_UI_SCRIPT=" + dir_.file("script.txt"));
        }
        return testutil::run(argv, input, env);
    }

    std::string file(const std::string &name) const { return dir_.file(name); }

    testutil::TempDir dir_;
};

} // namespace ravlintest
