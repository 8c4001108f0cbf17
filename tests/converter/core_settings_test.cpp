// The program's folders read from the document converter key.
#include "core/handoff.h"
#include "core/settings.h"
#include "machine_fixture.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <gtest/gtest.h>

namespace {

using machinetest::MachineTest;

class SettingsTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        halvex::GSLibPath = halvex::GSFontPath = halvex::HwpvwPath = "stale";
    }
    static void Put(const char *name, const std::string &value) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, halvex::kConverterKey, 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size());
        RegCloseKey(key);
    }
};

TEST_F(SettingsTest, MissingKeyAsksThreeTimes) {
    EXPECT_EQ(halvex::ReadConverterSettings(), 3);
    EXPECT_EQ(halvex::GSLibPath, "");
    EXPECT_EQ(halvex::GSFontPath, "");
    EXPECT_EQ(halvex::HwpvwPath, "stale"); // only a successful read replaces it
}

TEST_F(SettingsTest, ValuesAsStored) {
    struct Case {
        const char *lib, *fonts, *viewer;
        int messages;
    } cases[] = {
        {"C:\\gs\\lib", "C:\\gs\\fonts", nullptr, 0},
        {"C:\\gs\\lib", nullptr, "C:\\HwpView.exe", 1},
        {nullptr, nullptr, nullptr, 2},
    };
    for (const auto &c : cases) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, halvex::kConverterKey);
        Put("Other", "x");
        if (c.lib) Put("GSLibPath", c.lib);
        if (c.fonts) Put("GSFontPath", c.fonts);
        if (c.viewer) Put("HwpvwPath", c.viewer);
        halvex::HwpvwPath = "before";
        EXPECT_EQ(halvex::ReadConverterSettings(), c.messages);
        EXPECT_EQ(halvex::GSLibPath, c.lib ? c.lib : "");
        EXPECT_EQ(halvex::GSFontPath, c.fonts ? c.fonts : "");
        EXPECT_EQ(halvex::HwpvwPath, c.viewer ? c.viewer : "before");
    }
}

TEST_F(SettingsTest, OverlongValueCountsAsMissing) {
    Put("GSLibPath", std::string(70000, 'a'));
    Put("GSFontPath", std::string(0xFFFF, 'b'));
    EXPECT_EQ(halvex::ReadConverterSettings(), 1);
    EXPECT_EQ(halvex::GSLibPath, "");
    EXPECT_EQ(halvex::GSFontPath.size(), 0xFFFFu);
}

TEST_F(SettingsTest, ViewerPathWrittenWithoutNul) {
    halvex::WriteViewerPath("C:\\뷰어\\HwpView.exe");
    halvex::WriteViewerPath("");
    EXPECT_EQ(halvex::ReadConverterSettings(), 2);
    EXPECT_EQ(halvex::HwpvwPath, "");
    halvex::WriteViewerPath("C:\\뷰어\\HwpView.exe");
    halvex::ReadConverterSettings();
    EXPECT_EQ(halvex::HwpvwPath, "C:\\뷰어\\HwpView.exe");
}

} // namespace
