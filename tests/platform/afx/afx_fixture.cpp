#include "afx_fixture.h"

namespace afxtest {

// The test dialog in both languages: the Korean one differs in its texts only.
static const afx::Resources english(
    LANG_ENGLISH,
    {{IDD_TEST,
      "Test",
      "MS Shell Dlg",
      8,
      200,
      120,
      WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
      IDR_TESTMENU,
      {
          {IDC_LABEL, afx::Ctl::Static, "Text :", 7, 7, 40, 8},
          {IDC_TEXT, afx::Ctl::Edit, "", 50, 5, 100, 12, ES_AUTOHSCROLL},
          {IDC_NUMBER, afx::Ctl::Edit, "", 50, 20, 40, 12},
          {IDC_CHECK, afx::Ctl::AutoCheckBox, "Check", 7, 36, 60, 10},
          {IDC_RADIO_A, afx::Ctl::AutoRadioButton, "A", 7, 50, 40, 10, WS_GROUP},
          {IDC_RADIO_B, afx::Ctl::AutoRadioButton, "B", 50, 50, 40, 10},
          {IDC_COMBO, afx::Ctl::ComboBox, "", 100, 50, 80, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_GROUP},
          {IDC_PROGRESS, afx::Ctl::Progress, "", 7, 66, 186, 10},
          {IDC_START, afx::Ctl::PushButton, "Start", 7, 100, 50, 14},
          {IDC_PASSWORD, afx::Ctl::Edit, "", 100, 20, 60, 12, ES_PASSWORD},
          {IDC_READONLY, afx::Ctl::Edit, "", 100, 80, 60, 12, ES_READONLY},
          {IDOK, afx::Ctl::DefPushButton, "OK", 90, 100, 50, 14},
          {IDCANCEL, afx::Ctl::PushButton, "Cancel", 145, 100, 50, 14},
          {1099, afx::Ctl::PushButton, "Hidden", 145, 85, 50, 14, 0, true},
      }}},
    {{IDR_TESTMENU, {afx::Popup("&File", {{"&Start", IDM_START}, afx::Separator(), {"E&xit", IDCANCEL}})}}},
    {{101, "About Test..."}, {102, "English only"}});

static const afx::Resources korean(LANG_KOREAN, {}, {}, {{101, "테스트 정보..."}});

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_BN_CLICKED(IDC_START, &CTestDlg::OnStart)
    ON_EN_CHANGE(IDC_TEXT, &CTestDlg::OnTextChange)
    ON_CBN_SELCHANGE(IDC_COMBO, &CTestDlg::OnCombo)
    ON_COMMAND(IDM_START, &CTestDlg::OnMenuStart)
    ON_WM_TIMER()
    ON_WM_SYSCOMMAND()
    ON_MESSAGE(WM_WININICHANGE, &CTestDlg::OnSettingChange)
END_MESSAGE_MAP()

} // namespace afxtest
