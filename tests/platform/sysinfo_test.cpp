#include "machine_fixture.h"

#include "ui/messagebox.h"
#include "win/memory.h"
#include "win/sysinfo.h"
#include "win/text.h"
#include "win/winerror.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

TEST(SysInfo, TickCountFollowsSleep) {
    DWORD a = GetTickCount();
    Sleep(30);
    DWORD b = GetTickCount();
    EXPECT_GE(b - a, 30u);
    EXPECT_LT(b - a, 2000u);
}

TEST(SysInfo, VersionIsNtFamily) {
    DWORD v = GetVersion();
    EXPECT_EQ(v & 0xFF, 5u);
    EXPECT_EQ((v >> 8) & 0xFF, 1u);
    EXPECT_EQ(v >> 16, 2600u);
    EXPECT_FALSE(tessary::is_win9x_version(v));
    struct Case {
        DWORD version;
        bool win9x;
    } cases[] = {{0xC0000A04, true},  {0xC0000004, true},  {0x80000003, false},
                 {0x0A280105, false}, {0x00000004, false}, {0x80000105, true}};
    for (const auto &c : cases)
        EXPECT_EQ(tessary::is_win9x_version(c.version), c.win9x) << std::hex << c.version;
    tessary::set_reported_version(0xC0000A04);
    EXPECT_EQ(GetVersion(), 0xC0000A04u);
    tessary::set_reported_version(0);
    EXPECT_EQ(GetVersion(), v);
}

TEST(SysInfo, LocalTimeMatchesTheClock) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    EXPECT_EQ(st.wYear, tm.tm_year + 1900);
    EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
    EXPECT_GE(st.wDayOfWeek, 0);
    EXPECT_LE(st.wDayOfWeek, 6);
    EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(Memory, MoveableBlocks) {
    HGLOBAL h = GlobalAlloc(GHND, 64);
    ASSERT_NE(h, nullptr);
    auto *p = (unsigned char *)GlobalLock(h);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0) << "zero-filled";
    EXPECT_FALSE(GlobalUnlock(h)); // the last lock
    EXPECT_EQ(GetLastError(), (DWORD)NO_ERROR);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // A moveable block of size 0 has no memory to lock.
    h = GlobalAlloc(GHND, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(Text, CompareFormatAndCommandLine) {
    EXPECT_EQ(lstrcmpiA("Tessary Vexa", "TESSARY VEXA"), 0);
    EXPECT_LT(lstrcmpiA("a", "B"), 0);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    char buf[2048];
    EXPECT_EQ(wsprintfA(buf, "%s\\%s", "C:\\Windows", "temp.ps"), 18);
    EXPECT_STREQ(buf, "C:\\Windows\\temp.ps");
    std::string longer(1500, 'x');
    EXPECT_EQ(wsprintfA(buf, "%s", longer.c_str()), 1023); // Windows' limit of 1024 bytes
    EXPECT_EQ(strlen(buf), 1023u);

    char a0[] = "Pressgate", a1[] = "-i", a2[] = "Tessary Vexa";
    char *argv[] = {a0, a1, a2};
    EXPECT_EQ(tessary::command_line_text(3, argv), "-i Tessary Vexa");
    EXPECT_EQ(tessary::command_line_text(1, argv), "");
}

TEST(MessageBox, HeadlessFormWritesAndAnswersTheDefault) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                 {MB_YESNO | MB_ICONQUESTION, IDYES},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                 {MB_RETRYCANCEL, IDRETRY}};
    for (const auto &c : cases)
        EXPECT_EQ(tessary::default_message_box_answer(c.type), c.answer) << std::hex << c.type;

    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Printer Port does not exist!", "KDX", MB_OK), IDOK);
    tessary::queue_message_box_answer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Again?", nullptr, MB_YESNO), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KDX: Printer Port does not exist!\nError: Again?\n");
}

} // namespace
