// The main dialog in this process, driven tick by tick: what one chunk of input shows, Stop in
// the middle of a conversion, and the conversion log.
#include "brantilapp.h"
#include "brantildlg.h"
#include "conversionlog.h"
#include "progressmath.h"
#include "ravlin_fixture.h"

#include "win/path.h"
#include "win/winerror.h"

#include <cstring>
#include <dirent.h>

namespace {

class DialogRunTest : public ravlintest::RavlinTest {
  protected:
    void SetUp() override {
        setenv("TESSARY_UI", "headless", 1);
        RavlinTest::SetUp();
    }
    // A valid job padded with comment lines to exactly size bytes.
    static std::string job_of_size(size_t size) {
        std::string ps = ravlintest::make_ps(5);
        std::string end = "%%EOF\n";
        ps.resize(ps.size() - end.size());
        while (ps.size() + end.size() < size) {
            size_t n = std::min<size_t>(size - ps.size() - end.size(), 80);
            ps += n >= 2 ? "%" + std::string(n - 2, 'x') + "\n" : std::string(n, '\n');
        }
        return ps + end;
    }
    // The same, with work for Ghostscript on every line of about 1000 bytes, so that one chunk
    // takes it longer than a tick's budget.
    static std::string slow_job_of_size(size_t size) {
        std::string ps = ravlintest::make_ps(1);
        std::string end = "%%EOF\n";
        ps.resize(ps.size() - end.size());
        const std::string work = "0 1 20000 { pop } for\n";
        while (ps.size() + end.size() < size) {
            size_t n = std::min<size_t>(size - ps.size() - end.size(), 1000);
            if (n > work.size() + 2)
                ps += work + "%" + std::string(n - work.size() - 2, 'x') + "\n";
            else
                ps += std::string(n, '\n');
        }
        return ps + end;
    }
};

TEST_F(DialogRunTest, OneTickThenStop) {
    std::string ps = file("in.ps"), out = file("out.pdf");
    testutil::writefile(ps, slow_job_of_size(1000000));
    ASSERT_EQ(testutil::readfile(ps).size(), 1000000u);
    CBrantilDlg dlg;
    dlg.m_sourcePath = tessary::windows_path(ps).c_str();
    dlg.m_outputPath = tessary::windows_path(out).c_str();
    ASSERT_TRUE(dlg.Create(IDD_RAVLIN_DIALOG));
    ASSERT_TRUE(dlg.GetDlgItem(IDC_CLOSE)->IsWindowEnabled());

    // A tick feeds chunks until its budget is spent: here one, as each takes Ghostscript
    // longer; what it shows is what was read.
    dlg.SendMessage(WM_TIMER, 0);
    CString processed;
    dlg.GetDlgItemText(IDC_PROCESSED, processed);
    ASSERT_GE(dlg.m_bytesRead, 65535);
    ASSERT_LT(dlg.m_bytesRead, 1000000) << "the whole job in one tick";
    EXPECT_EQ(dlg.m_bytesRead % 65535, 0);
    EXPECT_STREQ(processed, ProcessedText(dlg.m_bytesRead));
    EXPECT_EQ(dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETPOS),
              ProgressPosition(dlg.m_bytesRead, 1000000));
    if (dlg.m_bytesRead == 65535) {
        EXPECT_STREQ(processed, "63");
        EXPECT_EQ(dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETPOS), 19);
    }
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CLOSE)->IsWindowEnabled());

    dlg.SendMessage(WM_TIMER, 0);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED));
    EXPECT_FALSE(testutil::fileexists(out)) << "Stop leaves the partial PDF";
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CLOSE)->IsWindowEnabled());
    EXPECT_EQ(testutil::readfile(ps).size(), 1000000u);
    EXPECT_FALSE(dlg.Failed());

    // Idle again: a later tick does nothing, and Stop with nothing running deletes nothing.
    testutil::writefile(out, "a file of the user's");
    dlg.SendMessage(WM_TIMER, 0);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED));
    EXPECT_EQ(testutil::readfile(out), "a file of the user's");

    // A new conversion can start after Stop.
    ASSERT_EQ(dlg.m_input.OpenFile(dlg.m_sourcePath.str()), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(dlg.StartConversion(), 0);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED));
    dlg.DestroyWindow();
}

TEST_F(DialogRunTest, EscapeDuringAnEndlessJobEndsItAtOnce) {
    // Ghostscript never returns from the chunk; the Escape key, waiting in the queue, is
    // handled while the session waits for it and stops the conversion.
    std::string ps = file("endless.ps"), out = file("out.pdf");
    testutil::writefile(ps, "%!PS\n{ { {} loop } stopped pop } loop\n");
    testutil::writefile(out, "the earlier file");
    CBrantilApp app; // the window's messages are pumped through the application object
    CBrantilDlg dlg;
    dlg.m_sourcePath = tessary::windows_path(ps).c_str();
    dlg.m_outputPath = tessary::windows_path(out).c_str();
    dlg.m_closeAfterProcess = 0;
    ASSERT_TRUE(dlg.Create(IDD_RAVLIN_DIALOG));
    dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
    dlg.SendMessage(WM_TIMER, 0); // returns once Escape has stopped the conversion
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
    std::vector<std::string> left;
    if (DIR *d = opendir(dir_.path().c_str())) {
        while (dirent *e = readdir(d))
            if (strncmp(e->d_name, ".ravlin-", 8) == 0) left.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(dlg.Failed());
    if (::IsWindow(dlg.GetSafeHwnd())) dlg.DestroyWindow();
}

TEST(ConversionLog, LineEndsAndNul) {
    struct Case {
        std::string text;
        int len;
        const char *log;
        int result;
    } cases[] = {
        {"a\nb\n", 4, "a\r\nb\r\n", 4},
        {std::string("ab\0cd", 5), 5, "ab", 5}, // up to the first NUL
        {"abc", 2, "ab", 2},
        {"x", 0, "", 0},
    };
    for (const Case &c : cases) {
        g_conversionLog.Empty();
        g_logShown = 1;
        EXPECT_EQ(GsStdOut(nullptr, c.text.data(), c.len), c.result);
        EXPECT_STREQ(g_conversionLog, c.log);
        EXPECT_EQ(g_logShown, c.len ? 0 : 1);
    }
    g_conversionLog = "one\r\ntwo\r\nthree\r\n";
    EXPECT_STREQ(LogTail(2), "two\r\nthree");
    EXPECT_STREQ(LogTail(9), "one\r\ntwo\r\nthree");
    g_conversionLog.Empty();
}

} // namespace

#include "afx/testing.h"
#include "textprogressctrl.h"

namespace {

TEST_F(DialogRunTest, ProgressBarMessagesAndPaint) {
    CBrantilDlg dlg; // no output path: nothing starts
    ASSERT_TRUE(dlg.Create(IDD_RAVLIN_DIALOG));
    CWnd *bar = dlg.GetDlgItem(IDC_PROGRESS);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->SendMessage(PBM_SETRANGE32, 10, 20), 0);
    PBRANGE range{};
    EXPECT_EQ(bar->SendMessage(PBM_GETRANGE, TRUE, (LPARAM)&range), 10);
    EXPECT_EQ(bar->SendMessage(PBM_GETRANGE, FALSE, 0), 20);
    EXPECT_EQ(range.iLow, 10);
    EXPECT_EQ(range.iHigh, 20);
    EXPECT_EQ(bar->SendMessage(PBM_SETSTEP, 3), 1); // the previous step
    EXPECT_EQ(bar->SendMessage(PBM_SETPOS, 12), 0); // the previous position
    EXPECT_EQ(bar->SendMessage(PBM_STEPIT), 12);
    EXPECT_EQ(bar->SendMessage(PBM_DELTAPOS, 2), 15);
    EXPECT_EQ(bar->SendMessage(PBM_GETPOS), 17);
    EXPECT_EQ(bar->SendMessage(PBM_SETTEXTCOLOR, 0, RGB(1, 2, 3)), (LRESULT)CLR_DEFAULT);
    EXPECT_EQ(bar->SendMessage(PBM_SETTEXTCOLOR, 0, CLR_DEFAULT), (LRESULT)RGB(1, 2, 3));

    // A caption replaces the percentage and is read back cut to the buffer.
    bar->SendMessage(WM_SETTEXT, 0, (LPARAM) "Working");
    char buf[5] = {};
    EXPECT_EQ(bar->SendMessage(WM_GETTEXT, sizeof buf, (LPARAM)buf), 4);
    EXPECT_STREQ(buf, "Work");
    bar->SendMessage(WM_SETTEXT, 0, (LPARAM) "");

    // The conversion's range and half of it, painted into the control's own pixels.
    bar->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 300));
    bar->SendMessage(PBM_SETPOS, 150);
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    ASSERT_TRUE(afx::testing::WindowPixels(bar->GetSafeHwnd(), w, h, px));
    ASSERT_GT(w, 20);
    const COLORREF hi = ::GetSysColor(COLOR_HIGHLIGHT), win = ::GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(px[1 * w + 1], hi);
    EXPECT_EQ(px[1 * w + w / 2 - 2], hi);
    EXPECT_EQ(px[1 * w + w / 2 + 2], win);
    EXPECT_EQ(px[1 * w + w - 2], win);
    dlg.DestroyWindow();
}

} // namespace
