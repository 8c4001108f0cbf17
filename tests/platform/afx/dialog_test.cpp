#include "afx_fixture.h"

#include <algorithm>

using afxtest::AfxTest;
using afxtest::CTestDlg;
using namespace afxtest;

namespace {

// Runs the dialog modally under a script; returns DoModal's result and the standard error.
INT_PTR run(CTestDlg &dlg, const std::string &script, std::string *err = nullptr) {
    afx::testing::SetScript(script);
    ::testing::internal::CaptureStderr();
    INT_PTR r = dlg.DoModal();
    std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return r;
}

TEST_F(AfxTest, DataExchangeBothWays) {
    CTestDlg dlg;
    dlg.m_text = "hello";
    dlg.m_number = -12;
    dlg.m_check = 1;
    dlg.m_radio = 1;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    // To the controls (OnInitDialog's UpdateData(FALSE)).
    CString s;
    dlg.GetDlgItemText(IDC_TEXT, s);
    EXPECT_EQ(s, "hello");
    dlg.GetDlgItemText(IDC_NUMBER, s);
    EXPECT_EQ(s, "-12");
    EXPECT_EQ(static_cast<CButton *>(dlg.GetDlgItem(IDC_CHECK))->GetCheck(), 1);
    EXPECT_EQ(static_cast<CButton *>(dlg.GetDlgItem(IDC_RADIO_A))->GetCheck(), 0);
    EXPECT_EQ(static_cast<CButton *>(dlg.GetDlgItem(IDC_RADIO_B))->GetCheck(), 1);
    EXPECT_EQ(dlg.m_start.m_hWnd, ::GetDlgItem(dlg.m_hWnd, IDC_START));
    // The initial exchange set the edit's text once, so one change notification.
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "change"), 1);

    // A refresh with unchanged members touches no control: no further notification.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "change"), 1);

    // From the controls.
    dlg.SetDlgItemText(IDC_TEXT, "typed");
    dlg.SetDlgItemText(IDC_NUMBER, "  +31 ");
    ::SendMessageA(::GetDlgItem(dlg.m_hWnd, IDC_RADIO_A), BM_CLICK, 0, 0);
    ::SendMessageA(::GetDlgItem(dlg.m_hWnd, IDC_CHECK), BM_CLICK, 0, 0);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_text, "typed");
    EXPECT_EQ(dlg.m_number, 31);
    EXPECT_EQ(dlg.m_check, 0);
    EXPECT_EQ(dlg.m_radio, 0);
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_start.m_hWnd, nullptr);
}

TEST_F(AfxTest, IntegerTextIsValidated) {
    struct Case {
        const char *text;
        bool valid;
        int value;
    } cases[] = {
        {"42", true, 42},         {" -7\t", true, -7},   {"+0", true, 0},           {"", false, 0},
        {"4x", false, 0},         {"x4", false, 0},       {"1 2", false, 0},         {"-", false, 0},
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"99999999999999999999", false, 0},
    };
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        dlg.m_number = 99;
        dlg.SetDlgItemText(IDC_NUMBER, c.text);
        ::testing::internal::CaptureStderr();
        BOOL ok = dlg.UpdateData(TRUE);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok != FALSE, c.valid);
        EXPECT_EQ(dlg.m_number, c.valid ? c.value : 99);
        EXPECT_EQ(err.find("Please enter an integer.") != std::string::npos, !c.valid) << err;
        if (!c.valid) {
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg.m_hWnd, IDC_NUMBER));
        }
    }
    dlg.DestroyWindow();
}

TEST_F(AfxTest, ScriptDrivesTheModalDialog) {
    CTestDlg dlg;
    std::string err;
    INT_PTR r = run(dlg,
                    "# a user at work\n"
                    "set 1001 from the script\n"
                    "click 1003\n"
                    "click 1005\n"
                    "select 1006 1\n"
                    "click 1008\n"
                    "menu 32771\n"
                    "set 1009 secret\n"
                    "\n"
                    "click 1\n",
                    &err);
    EXPECT_EQ(r, IDOK) << err;
    EXPECT_EQ(dlg.m_text, "from the script");
    EXPECT_EQ(dlg.m_check, 1);
    EXPECT_EQ(dlg.m_radio, 1);
    EXPECT_EQ(dlg.m_password, "secret");
    std::vector<std::string> handlers;
    for (auto &l : dlg.log)
        if (l != "change") handlers.push_back(l);
    EXPECT_EQ(handlers, (std::vector<std::string>{"combo", "start", "menu"}));
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "change"), 2); // the initial text, then the typed one
    EXPECT_EQ(err, "");
}

TEST_F(AfxTest, RejectedIntegerKeepsTheDialogOpen) {
    CTestDlg dlg;
    std::string err;
    INT_PTR r = run(dlg, "set 1002 twelve\nclick 1\nanswer OK\nset 1002 12\nclick 1\n", &err);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dlg.m_number, 12);
    EXPECT_NE(err.find(": Please enter an integer.\n"), std::string::npos) << err;
}

TEST_F(AfxTest, TimersTickInOrderWhileTheModalLoopRuns) {
    CTestDlg dlg;
    dlg.timer_ticks_to_end = 5;
    INT_PTR r = run(dlg, "");
    EXPECT_EQ(r, 7);
    std::vector<std::string> ticks;
    for (auto &l : dlg.log)
        if (l.rfind("timer", 0) == 0) ticks.push_back(l);
    ASSERT_GE(ticks.size(), 6u);
    // Due at 10 and 25 ms: timer 1 first. A tick is due an interval after the last one, so a
    // loop held up by a busy machine may serve timer 2 before timer 1's second tick; timer 2
    // comes before timer 1's fifth, due at 50 ms at the earliest.
    EXPECT_EQ(ticks[0], "timer 1");
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), "timer 1"), 5);
    EXPECT_GE(std::count(ticks.begin(), ticks.end(), "timer 2"), 1);
}

TEST_F(AfxTest, HowDialogsEnd) {
    struct Case {
        const char *script;
        bool end_in_init;
        INT_PTR result;
        const char *note; // on standard error
    } cases[] = {
        {"click 1\n", false, IDOK, ""},
        {"click 2\n", false, IDCANCEL, ""},
        {"close\n", false, IDCANCEL, ""},
        {"sysmenu 61536\n", false, IDCANCEL, ""}, // SC_CLOSE
        {"menu 2\n", false, IDCANCEL, ""},        // the menu's exit item
        {"", false, IDCANCEL, "headless: no more user actions: dialog 500 \"Test\" is cancelled\n"},
        {"click 1\n", true, 42, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        CTestDlg dlg;
        dlg.end_in_init = c.end_in_init;
        std::string err;
        EXPECT_EQ(run(dlg, c.script, &err), c.result);
        EXPECT_EQ(err, c.note);
        EXPECT_EQ(dlg.m_hWnd, nullptr);
    }
}

TEST_F(AfxTest, MessageBoxAnswers) {
    struct Case {
        const char *script;
        UINT type;
        int answer;
        const char *err;
    } cases[] = {
        {"answer YES\n", MB_YESNO, IDYES, "Caption: Text\n"},
        {"answer no\n", MB_YESNO, IDNO, "Caption: Text\n"},
        {"answer 2\n", MB_OKCANCEL, IDCANCEL, "Caption: Text\n"},
        {"click 1\n", MB_YESNO | MB_DEFBUTTON2, IDNO,
         "Caption: Text\nheadless: no scripted answer: the box takes its default, No\n"},
        {"", MB_OKCANCEL, IDOK, "Caption: Text\nheadless: no scripted answer: the box takes its default, OK\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        afx::testing::SetScript(c.script);
        afx::headless();
        ::testing::internal::CaptureStderr();
        int answer = MessageBoxA(nullptr, "Text", "Caption", c.type);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(answer, c.answer);
    }
    // Without a script the box takes its default silently; an answer queued by the program
    // comes first.
    afx::testing::ClearScript();
    tessary::queue_message_box_answer(IDRETRY);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Text", nullptr, MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "Text", nullptr, MB_YESNO), IDYES);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Text\nError: Text\n");

    // A window's message box without a caption says "Error"; AfxMessageBox names the program.
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    ::testing::internal::CaptureStderr();
    dlg.MessageBox("Saved");
    dlg.MessageBox("Saved", "Tessary Lumora", MB_ICONSTOP);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Saved\nTessary Lumora: Saved\n");
    dlg.DestroyWindow();
}

TEST_F(AfxTest, MessageBoxDuringADialogTakesTheNextAnswerLine) {
    struct Dlg : CTestDlg {
        int answer = 0;
        void OnOK() override { answer = AfxMessageBox("Really?", MB_YESNO | MB_ICONQUESTION); if (answer == IDYES) CDialog::OnOK(); }
    } dlg;
    std::string err;
    EXPECT_EQ(run(dlg, "click 1\nanswer NO\nclick 1\nanswer YES\n", &err), IDOK);
    EXPECT_EQ(dlg.answer, IDYES);
    EXPECT_EQ(err, ": Really?\n: Really?\n"); // no application object: an empty caption
}

TEST_F(AfxTest, SystemMenuAndSettingsBroadcast) {
    CTestDlg dlg;
    std::string err;
    afx::testing::SetScript("sysmenu 16\nclick 2\n");
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    CMenu *sys = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(sys->GetMenuItemCount(), 5); // Move, separator, Close, separator, About
    EXPECT_EQ(sys->GetMenuItemID(4), 16u);
    CString text;
    sys->GetMenuString(16, text, MF_BYCOMMAND);
    EXPECT_EQ(text, "About...");
    EXPECT_EQ(dlg.GetMenu()->GetSubMenu(0)->GetMenuItemID(0), static_cast<UINT>(IDM_START));

    ::SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
    EXPECT_EQ(dlg.log.back(), "settings");
    ::SendMessageA(dlg.m_hWnd, WM_SYSCOMMAND, 16, 0);
    EXPECT_EQ(dlg.log.back(), "syscommand 16");
    dlg.DestroyWindow();
}

TEST_F(AfxTest, PeekAndPumpOneMessage) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg); // paint requests
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostMessageA(dlg.m_hWnd, WM_COMMAND, IDC_START, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    DispatchMessageA(&msg);
    EXPECT_EQ(dlg.log.back(), "start");
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    HWND gone = dlg.m_hWnd;
    dlg.DestroyWindow();
    // Messages for a window that is gone are not delivered.
    EXPECT_FALSE(PostMessageA(gone, WM_COMMAND, IDC_START, 0));
    EXPECT_FALSE(IsWindow(gone));
}

TEST_F(AfxTest, ControlsDefaultProcessing) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    CComboBox *combo = static_cast<CComboBox *>(dlg.GetDlgItem(IDC_COMBO));
    combo->ResetContent();
    // Sorted as added, so a later entry can land before earlier ones.
    for (const char *name : {"Print Quality", "CAD FILE", "eBook Quality(Medium)", "Press Ready", "eBook Quality(High)"})
        combo->AddString(name);
    std::vector<std::string> items;
    for (int i = 0; i < combo->GetCount(); ++i) {
        CString s;
        combo->GetLBText(i, s);
        items.push_back(s.GetString());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"CAD FILE", "eBook Quality(High)", "eBook Quality(Medium)", "Press Ready", "Print Quality"}));
    EXPECT_EQ(combo->GetCurSel(), CB_ERR);
    EXPECT_EQ(combo->SetCurSel(3), 3);
    EXPECT_EQ(combo->GetCurSel(), 3);
    EXPECT_EQ(combo->SetCurSel(7), CB_ERR);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR);

    CProgressCtrl *bar = static_cast<CProgressCtrl *>(dlg.GetDlgItem(IDC_PROGRESS));
    bar->SetRange(0, 300);
    EXPECT_EQ(bar->SetPos(150), 0);
    EXPECT_EQ(bar->SetPos(400), 150);
    EXPECT_EQ(bar->GetPos(), 300);
    int lo = -1, hi = -1;
    bar->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 300);

    CWnd *hidden = dlg.GetDlgItem(1099);
    EXPECT_FALSE(hidden->IsWindowVisible());
    dlg.GetDlgItem(IDC_START)->EnableWindow(FALSE);
    EXPECT_FALSE(dlg.GetDlgItem(IDC_START)->IsWindowEnabled());
    dlg.DestroyWindow();
}

// Faults of a script end the program with status 2 and a message naming the line.
TEST_F(AfxTest, ScriptFaultsStopTheProgram) {
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"click 4242\n", "script line 1 \\(click 4242\\): dialog 500 has no control 4242"},
        {"\nclick first\n", "script line 2 \\(click first\\): \"first\" is not a control id"},
        {"set 1008 text\n", "a button takes no text"},
        {"click 1001\n", "a edit box cannot be clicked"},
        {"click 1099\n", "the button is hidden"},
        {"set 1011 x\n", "the edit box is read-only"},
        {"select 1006 9\n", "the combo box has no entry 9"},
        {"menu 999\n", "the dialog's menu has no command 999"},
        {"answer maybe\n", "not an answer"},
        {"wait 1008 disabled 1\n", "nothing can change the control"},
        {"dance\n", "unknown action"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EXIT(
            {
                CTestDlg dlg;
                afx::testing::SetScript(c.script);
                dlg.DoModal();
                _exit(0);
            },
            ::testing::ExitedWithCode(2), c.message);
    }
}

// Disables its start button from a timer 20 ms after it opens.
class CDisablingDlg : public CTestDlg {
  public:
    BOOL OnInitDialog() override {
        CTestDlg::OnInitDialog();
        SetTimer(5, 20);
        return TRUE;
    }

  protected:
    afx_msg void OnTimer(UINT_PTR id) {
        KillTimer(id);
        GetDlgItem(IDC_START)->EnableWindow(FALSE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDisablingDlg, CTestDlg)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(AfxTest, WaitForAControlWhileTimersRun) {
    CDisablingDlg dlg;
    std::string err;
    EXPECT_EQ(run(dlg, "wait 1001 text=first\nwait 1008 disabled 10\nsleep 30\nwait 1003 unchecked\nclick 1\n", &err), IDOK);
    EXPECT_EQ(err, "");
    EXPECT_EXIT(
        {
            CDisablingDlg again;
            afx::testing::SetScript("wait 1003 checked 0\n");
            again.DoModal();
            _exit(0);
        },
        ::testing::ExitedWithCode(2), "timed out waiting for control 1003 to be checked");
}

} // namespace
