#include "machine_fixture.h"

#include "win/file.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <sys/stat.h>
#include <unistd.h>

using machinetest::MachineTest;

namespace {

bool isdir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PathTest : public MachineTest {};

TEST_F(PathTest, MapsDrivesAndSeparators) {
    struct Case {
        const char *windows;
        std::string native; // "@" stands for the machine root's drive_c
    } cases[] = {
        {"C:\\Windows\\temp.ps", "@/Windows/temp.ps"},
        {"c:/Windows/Temp", "@/Windows/Temp"},
        {"C:\\", "@"},
        {"C:", "@"},
        {"C:out\\a.pdf", "@/out/a.pdf"},
        {"C:\\a\\.\\b\\..\\c", "@/a/c"},
        {"C:\\..\\..\\etc\\passwd", "@/etc/passwd"}, // ".." stops at the drive's root
        {"Z:\\home\\me\\a.pdf", "/home/me/a.pdf"},
        {"z:/home/me/", "/home/me"},
        {"Z:\\", "/"},
        {"\\home\\me\\a.pdf", "/home/me/a.pdf"},
        {"\\home/me\\..\\a.pdf", "/home/a.pdf"},
        // Linux paths are taken as written: a backslash is part of a name, and ".." is left to
        // the file system (which follows a symbolic link before it goes up).
        {"/home/me/a.pdf", "/home/me/a.pdf"},
        {"/a/../../b", "/a/../../b"},
        {"/tmp/x/back\\slash.pdf", "/tmp/x/back\\slash.pdf"},
        {"x/back\\slash.pdf", "x/back\\slash.pdf"},
        {"sub\\a.pdf", "sub\\a.pdf"},
        {"a.pdf", "a.pdf"},
    };
    for (const auto &c : cases) {
        std::string native;
        ASSERT_EQ(tessary::native_path(c.windows, native), (DWORD)ERROR_SUCCESS) << c.windows;
        std::string want = c.native;
        if (want[0] == '@') want = root() + "/drive_c" + want.substr(1);
        EXPECT_EQ(native, want) << c.windows;
    }
}

TEST_F(PathTest, FolderAndNameFollowTheFormOfThePath) {
    struct Case {
        const char *path;
        bool linux_form;
        size_t name; // where the last name begins
    } cases[] = {
        {"x/back\\slash.pdf", true, 2},   {"/tmp/a\\b\\c.pdf", true, 5},
        {"back\\slash.pdf.ps", true, 0},  {"a.pdf", true, 0},
        {"C:\\out\\a.pdf", false, 7},     {"C:a.pdf", false, 0},
        {"z:/home/me\\a.pdf", false, 11}, {"\\home\\a.pdf", false, 6},
        {"//server/share", false, 9},      {"", false, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tessary::is_linux_path(c.path), c.linux_form) << c.path;
        EXPECT_EQ(tessary::name_start(c.path), c.name) << c.path;
    }
    // A name joins a folder with the folder's own separator, never doubled.
    struct Join {
        const char *folder, *joined;
    } joins[] = {
        {"C:\\gs\\lib", "C:\\gs\\lib\\mark.gif"}, {"C:\\gs\\lib\\", "C:\\gs\\lib\\mark.gif"},
        {"z:/gs/lib/", "z:/gs/lib/mark.gif"},          {"\\gs", "\\gs\\mark.gif"},
        {"/opt/gs/lib", "/opt/gs/lib/mark.gif"},       {"/opt/gs/lib/", "/opt/gs/lib/mark.gif"},
        {"/opt/back\\", "/opt/back\\/mark.gif"},     {"lib", "lib/mark.gif"},
        {"", "\\mark.gif"},
    };
    for (const Join &j : joins) EXPECT_EQ(tessary::join_path(j.folder, "mark.gif"), j.joined) << j.folder;
}

TEST_F(PathTest, NamesWithABackslashNameThatFileOnly) {
    // x/back/slash.pdf is another file, which a path to x/back\slash.pdf must never reach.
    std::string dir = native("x");
    ASSERT_TRUE(tessary::make_dirs(dir + "/back"));
    testutil::writefile(dir + "/back/slash.pdf", "other\n");
    testutil::writefile(dir + "/back\\slash.pdf", "named\n");
    std::string n;
    ASSERT_EQ(tessary::native_path((dir + "/back\\slash.pdf").c_str(), n), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(testutil::readfile(n), "named\n");
    // The Windows form of such a native path is the path itself, which maps back unchanged.
    std::string w = tessary::windows_path(dir + "/back\\slash.pdf");
    EXPECT_EQ(w, dir + "/back\\slash.pdf");
    ASSERT_EQ(tessary::native_path(w.c_str(), n), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(testutil::readfile(n), "named\n");
    // A Windows path still separates at a backslash.
    std::string z = tessary::windows_path(dir + "/back/slash.pdf");
    ASSERT_EQ(z.rfind("Z:\\", 0), 0u) << z;
    ASSERT_EQ(tessary::native_path(z.c_str(), n), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(testutil::readfile(n), "other\n");
}

TEST_F(PathTest, RefusesOtherDrivesAndNetworkPaths) {
    struct Case {
        const char *windows;
        DWORD error;
    } cases[] = {{"", ERROR_PATH_NOT_FOUND},
                 {"D:\\x", ERROR_PATH_NOT_FOUND},
                 {"\\\\server\\share\\x", ERROR_BAD_NETPATH},
                 {"//server/share", ERROR_BAD_NETPATH}};
    for (const auto &c : cases) {
        std::string native = "unchanged";
        EXPECT_EQ(tessary::native_path(c.windows, native), c.error) << c.windows;
    }
    std::string native;
    EXPECT_EQ(tessary::native_path(nullptr, native), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(PathTest, DriveCMatchesExistingNamesWithoutRegardToCase) {
    ASSERT_TRUE(tessary::make_dirs(native("drive_c/Program Files/Tessary")));
    std::string p;
    ASSERT_EQ(tessary::native_path("C:\\WINDOWS\\TEMP\\new.ps", p), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(p, native("drive_c/Windows/Temp/new.ps"));
    ASSERT_EQ(tessary::native_path("c:\\program files\\TESSARY", p), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(p, native("drive_c/Program Files/Tessary"));
    // Z: is the native file system and keeps its case.
    ASSERT_EQ(tessary::native_path("Z:\\TMP", p), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(p, "/TMP");
}

TEST_F(PathTest, WindowsPathOfNativePath) {
    EXPECT_EQ(tessary::windows_path(native("drive_c/Windows/temp.ps")), "C:\\Windows\\temp.ps");
    EXPECT_EQ(tessary::windows_path(native("drive_c")), "C:\\");
    EXPECT_EQ(tessary::windows_path("/home/me/a.pdf"), "Z:\\home\\me\\a.pdf");
    // A sibling folder whose name only begins like drive_c is not on drive C.
    EXPECT_EQ(tessary::windows_path(native("drive_cx/a")).substr(0, 3), "Z:\\");
}

TEST_F(PathTest, WindowsAndTempFoldersExist) {
    char buf[MAX_PATH];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "C:\\Windows");
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 16u);
    EXPECT_STREQ(buf, "C:\\Windows\\Temp\\");
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\Temp"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(isdir(native("drive_c/Windows/Temp")));
    // Too small a buffer: the size needed with the NUL, nothing copied.
    char small[4] = "abc";
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), 11u);
    EXPECT_STREQ(small, "abc");
}

TEST(MachineRoot, DefaultsToTheUsersDataFolder) {
    testutil::TempDir home;
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("TESSARY_MACHINE");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.path().c_str(), 1);
    std::string root;
    EXPECT_EQ(tessary::machine_root(root), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(root, home.path() + "/.local/share/tessary/machine");
    EXPECT_TRUE(isdir(root + "/drive_c/Windows/Temp"));

    setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
    EXPECT_EQ(tessary::machine_root(root), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(root, home.path() + "/data/tessary/machine");

    setenv("TESSARY_MACHINE", (home.path() + "/m").c_str(), 1);
    EXPECT_EQ(tessary::machine_root(root), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(root, home.path() + "/m");

    // A root that cannot be made is an error, not a crash.
    testutil::writefile(home.path() + "/file", "x");
    setenv("TESSARY_MACHINE", (home.path() + "/file").c_str(), 1);
    EXPECT_EQ(tessary::machine_root(root), (DWORD)ERROR_PATH_NOT_FOUND);
    char buf[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 0u);

    unsetenv("TESSARY_MACHINE");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", saved_home.c_str(), 1);
}

} // namespace
