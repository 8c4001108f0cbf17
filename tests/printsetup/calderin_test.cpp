#include "machine_fixture.h"

#include "win/registry.h"
#include "win/winerror.h"

#include <cstring>
#include <dlfcn.h>

using machinetest::MachineTest;

namespace {

const char *kShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The library as an outside setup program sees it: loaded by path, entry points by name.
class CalderinTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        lib_ = dlopen(CALDERIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        get_printer_ = (Query)dlsym(lib_, "GetPrinterDirectory");
        get_word_ = (Query)dlsym(lib_, "GetWordDirectory");
        ASSERT_NE(get_printer_, nullptr);
        ASSERT_NE(get_word_, nullptr);
    }
    void TearDown() override {
        if (lib_) dlclose(lib_);
        MachineTest::TearDown();
    }
    void set_appdata(const std::string &data, DWORD type = REG_SZ) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExA(k, "AppData", 0, type, (const BYTE *)data.data(), (DWORD)data.size()),
            ERROR_SUCCESS);
        RegCloseKey(k);
    }
    typedef int (*Query)(char *);
    void *lib_ = nullptr;
    Query get_printer_ = nullptr, get_word_ = nullptr;
};

TEST_F(CalderinTest, ExportsItsInterfaceOnly) {
    for (const char *name : {"GetPrinterDirectory", "GetWordDirectory", "DllMain",
                             "_ZN9CCalderinC1Ev", "_ZN9CCalderinaSERKS_"})
        EXPECT_NE(dlsym(lib_, name), nullptr) << name;
    // The platform layer inside stays private to the library.
    EXPECT_EQ(dlsym(lib_, "RegOpenKeyExA"), nullptr);
    EXPECT_EQ(dlsym(lib_, "GetPrinterDriverDirectoryA"), nullptr);
    typedef BOOL (*DllMainFn)(HINSTANCE, DWORD, LPVOID);
    auto dll_main = (DllMainFn)dlsym(lib_, "DllMain");
    for (DWORD reason : {0u, 1u, 2u, 3u})
        EXPECT_EQ(dll_main(nullptr, reason, nullptr), TRUE);
}

TEST_F(CalderinTest, PrinterDirectory) {
    char buf[255];
    EXPECT_EQ(get_printer_(buf), 1);
    EXPECT_STREQ(buf, "C:\\Windows\\System32\\spool\\drivers\\w32x86");
    EXPECT_TRUE(testutil::fileexists(native("drive_c/Windows/System32/spool/drivers/w32x86")));
}

TEST(CalderinMachine, PrinterDirectoryFailsWithoutAMachine) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("notafolder"), "x");
    setenv("TESSARY_MACHINE", dir.file("notafolder").c_str(), 1);
    void *lib = dlopen(CALDERIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto get_printer = (int (*)(char *))dlsym(lib, "GetPrinterDirectory");
    char buf[255];
    EXPECT_EQ(get_printer(buf), -1);
    dlclose(lib);
    unsetenv("TESSARY_MACHINE");
}

TEST_F(CalderinTest, WordDirectory) {
    const std::string folder = "C:\\Documents and Settings\\me\\Application Data";
    struct Case {
        std::string stored; // "" for no value at all
        int result;
        std::string text;
    } cases[] = {
        {folder, 1, folder},        // stored without the NUL
        {folder + '\0', 1, folder}, // stored with it
        {std::string(1023, 'a') + '\0', 1, std::string(1023, 'a')},
        {std::string(1023, 'a'), 1, std::string(1023, 'a')},
        {std::string(1024, 'a'), -1, ""},        // no room left for the NUL
        {std::string(1025, 'a') + '\0', -1, ""}, // longer than the buffer
    };
    for (const auto &c : cases) {
        set_appdata(c.stored);
        std::vector<char> buf(1024, 'x');
        EXPECT_EQ(get_word_(buf.data()), c.result) << c.stored.size();
        EXPECT_EQ(std::string(buf.data()), c.text) << c.stored.size();
    }
}

TEST_F(CalderinTest, WordDirectoryWithoutTheValue) {
    std::vector<char> buf(1024, 'x');
    EXPECT_EQ(get_word_(buf.data()), -1); // no key
    EXPECT_EQ(buf[0], 0);
    set_appdata("x");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_ALL_ACCESS, &k),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(k, "AppData"), ERROR_SUCCESS);
    RegCloseKey(k);
    buf.assign(1024, 'x');
    EXPECT_EQ(get_word_(buf.data()), -1); // key without the value
    EXPECT_EQ(buf[0], 0);
}

} // namespace
