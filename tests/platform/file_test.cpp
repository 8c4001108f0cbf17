#include "machine_fixture.h"

#include "win/file.h"
#include "win/winerror.h"

#include <sys/stat.h>

using machinetest::MachineTest;

namespace {

class FileTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        testutil::writefile(native("drive_c/Windows/Temp/held.pdf"), "%PDF-1.4\n");
    }
    const char *held = "C:\\Windows\\Temp\\held.pdf";
};

HANDLE open_file(const char *path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FileTest, ShareModesBetweenTwoOpens) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second_opens;
    } cases[] = {
        {R, 0, R, SR | SW | SD, false},      // exclusive first open
        {R, SR, R, SR, true},                // readers sharing reads
        {R, SR, W, SR | SW, false},          // the first denies writing
        {R, SR | SW, W, SR | SW, true},      //
        {W, SR | SW, R, SR, false},          // the second denies the first's writing
        {RW, SR | SW, RW, SR | SW, true},    //
        {R, SR, 0, 0, true},                 // no data access: never in conflict
        {0, 0, RW, 0, true},                 //
        {DELETE, SR, R, SR, false},          // the second denies the first's delete access
        {DELETE, SR | SD, R, SR | SD, true}, //
    };
    for (const auto &c : cases) {
        HANDLE a = open_file(held, c.access1, c.share1);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = open_file(held, c.access2, c.share2);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_opens)
            << std::hex << c.access1 << " " << c.share1 << " / " << c.access2 << " " << c.share2;
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
        else
            CloseHandle(b);
        CloseHandle(a);
    }
}

TEST_F(FileTest, ExclusiveOpenInAnotherProcessRefusesOpenMoveAndDelete) {
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(to_child[1]); // so that the child sees the parent go away
        HANDLE h = open_file(held, GENERIC_READ, 0);
        char c = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
        if (write(to_parent[1], &c, 1) != 1) _exit(2);
        if (read(to_child[0], &c, 1) != 1) _exit(2); // hold it until told to let go
        CloseHandle(h);
        if (write(to_parent[1], &c, 1) != 1) _exit(2);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(open_file(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileA(held, "C:\\Windows\\Temp\\moved.pdf"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA(held));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_EQ(open_file(held, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testutil::readfile(native("drive_c/Windows/Temp/held.pdf")), "%PDF-1.4\n")
        << "a refused CREATE_ALWAYS must not truncate";

    ASSERT_EQ(write(to_child[1], "g", 1), 1);
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    int st;
    waitpid(pid, &st, 0);

    HANDLE h = open_file(held, GENERIC_READ, 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(MoveFileA(held, "C:\\Windows\\Temp\\moved.pdf"));
    EXPECT_TRUE(DeleteFileA("C:\\Windows\\Temp\\moved.pdf"));
    EXPECT_FALSE(testutil::fileexists(native("drive_c/Windows/Temp/moved.pdf")));
}

TEST_F(FileTest, HoldsEndWithAKilledProcess) {
    {
        machinetest::KilledChild child([&] {
            // Retry: the parent's probe below may hold the file for a moment.
            while (open_file(held, GENERIC_READ, 0) == INVALID_HANDLE_VALUE) usleep(1000);
            pause();
        });
        for (int i = 0; i < 400; ++i) { // until the child holds it
            HANDLE h = open_file(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
            if (h == INVALID_HANDLE_VALUE) break;
            CloseHandle(h);
            usleep(5000);
        }
        EXPECT_FALSE(DeleteFileA(held));
        child.kill_after(0);
    }
    EXPECT_TRUE(DeleteFileA(held));
    // Lock files of files nobody holds are cleaned away.
    EXPECT_EQ(testutil::run({"sh", "-c", "ls " + native("locks/files") + " | wc -l"}).out, "0\n");
}

TEST_F(FileTest, DeleteAndMoveWithDeleteSharing) {
    HANDLE h = open_file(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MoveFileA(held, "C:\\Windows\\Temp\\moved.pdf"));
    EXPECT_TRUE(DeleteFileA("C:\\Windows\\Temp\\moved.pdf"));
    char buf[16];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)); // the open file stays readable
    EXPECT_EQ(std::string(buf, n), "%PDF-1.4\n");
    CloseHandle(h);
}

TEST_F(FileTest, CreationDispositions) {
    const char *p = "C:\\Windows\\Temp\\new.txt";
    HANDLE h = open_file(p, GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    h = open_file(p, GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    CloseHandle(h);
    EXPECT_EQ(open_file(p, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

    h = open_file(p, GENERIC_READ, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[32];
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)); // at the end: success, 0 bytes
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr)); // opened for reading only
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    CloseHandle(h);

    h = open_file(p, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    CloseHandle(h);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, ErrorsOfNamesAndFolders) {
    struct Case {
        const char *path;
        DWORD error;
    } cases[] = {{"C:\\Windows\\Temp\\missing.pdf", ERROR_FILE_NOT_FOUND},
                 {"C:\\NoSuchFolder\\a.pdf", ERROR_PATH_NOT_FOUND},
                 {"C:\\Windows\\Temp", ERROR_ACCESS_DENIED},
                 {"Q:\\a.pdf", ERROR_PATH_NOT_FOUND}};
    for (const auto &c : cases) {
        EXPECT_EQ(open_file(c.path, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\Temp\\missing.pdf"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\Temp"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    testutil::writefile(native("drive_c/Windows/Temp/other.pdf"), "x");
    EXPECT_FALSE(MoveFileA(held, "C:\\Windows\\Temp\\other.pdf"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(testutil::readfile(native("drive_c/Windows/Temp/other.pdf")), "x");
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\Temp\\missing.pdf"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(CreateDirectoryA("C:\\Out", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\Out", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
}

TEST_F(FileTest, MoveAcrossFileSystems) {
    // /dev/shm is a separate file system on Linux; skip where it is missing.
    struct stat a, b;
    if (stat("/dev/shm", &b) != 0 || stat(native("").c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    std::string target = "/dev/shm/tessary-move-" + std::to_string(getpid());
    EXPECT_TRUE(MoveFileA(held, target.c_str()));
    EXPECT_EQ(testutil::readfile(target), "%PDF-1.4\n");
    EXPECT_FALSE(testutil::fileexists(native("drive_c/Windows/Temp/held.pdf")));
    unlink(target.c_str());
}

} // namespace
