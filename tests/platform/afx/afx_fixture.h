// A fresh machine root, the headless back end and no script for every test, and a test
// dialog that records what reaches its handlers.
#pragma once

#include "machine_fixture.h"

#include "afx/afxwin.h"
#include "afx/testing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace afxtest {

enum {
    IDD_TEST = 500,
    IDR_TESTMENU = 600,
    IDC_TEXT = 1001,
    IDC_NUMBER = 1002,
    IDC_CHECK = 1003,
    IDC_RADIO_A = 1004,
    IDC_RADIO_B = 1005,
    IDC_COMBO = 1006,
    IDC_PROGRESS = 1007,
    IDC_START = 1008,
    IDC_PASSWORD = 1009,
    IDC_LABEL = 1010,
    IDC_READONLY = 1011,
    IDM_START = 32771,
    IDM_ABOUT = 16,
};

class AfxTest : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        afx::UseHeadless();
        afx::testing::ClearScript();
        int answer;
        while (tessary::take_message_box_answer(answer)) {
        }
    }
    void TearDown() override {
        afx::testing::ClearScript();
        MachineTest::TearDown();
    }
};

// The test dialog: every handler records one line.
class CTestDlg : public CDialog {
  public:
    CTestDlg() : CDialog(IDD_TEST) {}
    CString m_text = "first";
    int m_number = 5;
    int m_check = 0;
    int m_radio = 0;
    CString m_password;
    CButton m_start;
    std::vector<std::string> log;
    int timer_ticks_to_end = 0; // > 0: ends with 7 after that many ticks of timer 1
    bool end_in_init = false;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CComboBox *combo = static_cast<CComboBox *>(GetDlgItem(IDC_COMBO));
        for (const char *item : {"gamma", "alpha", "beta"}) combo->AddString(item);
        if (CMenu *sys = GetSystemMenu(FALSE)) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, IDM_ABOUT, "About...");
        }
        if (timer_ticks_to_end > 0) {
            SetTimer(1, 10);
            SetTimer(2, 25);
        }
        if (end_in_init) EndDialog(42);
        return TRUE;
    }

  protected:
    void DoDataExchange(CDataExchange *pDX) override {
        DDX_Control(pDX, IDC_START, m_start);
        DDX_Text(pDX, IDC_TEXT, m_text);
        DDX_Text(pDX, IDC_NUMBER, m_number);
        DDX_Check(pDX, IDC_CHECK, m_check);
        DDX_Radio(pDX, IDC_RADIO_A, m_radio);
        DDX_Text(pDX, IDC_PASSWORD, m_password);
    }
    afx_msg void OnStart() { log.push_back("start"); }
    afx_msg void OnTextChange() { log.push_back("change"); }
    afx_msg void OnMenuStart() { log.push_back("menu"); }
    afx_msg void OnCombo() { log.push_back("combo"); }
    afx_msg void OnTimer(UINT_PTR id) {
        log.push_back("timer " + std::to_string(id));
        if (id == 1 && --timer_ticks_to_end == 0) {
            KillTimer(1);
            KillTimer(2);
            EndDialog(7);
        }
    }
    afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
        log.push_back("syscommand " + std::to_string(id));
        CDialog::OnSysCommand(id, lParam);
    }
    afx_msg LRESULT OnSettingChange(WPARAM, LPARAM) {
        log.push_back("settings");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

} // namespace afxtest
