#include "halvexdlg.h"

#include "auxdialogs.h"
#include "afx/backend.h"
#include "core/conversion.h"
#include "core/ghostconv.h"
#include "core/messages.h"
#include "core/printer.h"
#include "core/printpaths.h"
#include "core/settings.h"
#include "shell/shellapi.h"

#ifndef MB_ICONSTOP
#define MB_ICONSTOP MB_ICONHAND
#endif

namespace {

// Handles every waiting window message: the dialog stays responsive while Ghostscript works.
void PumpWaitingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        if (!AfxGetApp()->PumpMessage()) break;
}

void BroadcastSettingsChanged() {
    SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
}

} // namespace

BEGIN_MESSAGE_MAP(CHalvexDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BROWSE_SOURCE, &CHalvexDlg::OnBrowseSource)
ON_BN_CLICKED(IDC_BROWSE_PDF, &CHalvexDlg::OnBrowsePdf)
ON_BN_CLICKED(IDC_START_JOB, &CHalvexDlg::OnStartJob)
ON_BN_CLICKED(IDC_VIEW_SOURCE, &CHalvexDlg::OnViewSource)
ON_BN_CLICKED(IDC_VIEW_PDF, &CHalvexDlg::OnViewPdf)
ON_COMMAND(IDM_ABOUTBOX, &CHalvexDlg::OnAbout)
ON_COMMAND(ID_HWP_VIEWER_PATH, &CHalvexDlg::OnHwpViewerPath)
ON_COMMAND(ID_MENU_CLOSE, &CHalvexDlg::OnMenuClose)
ON_COMMAND(ID_MENU_START_JOB, &CHalvexDlg::OnMenuStartJob)
ON_EN_CHANGE(IDC_MODIFY_PASSWORD, &CHalvexDlg::OnModifyPasswordChange)
END_MESSAGE_MAP()

CHalvexDlg::CHalvexDlg() : CDialog(IDD_HALVEX_DIALOG, nullptr) {
    m_strSourcePath = "";
    m_strPdfPath = "";
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CHalvexDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnClose);
    DDX_Control(pDX, IDC_BROWSE_SOURCE, m_btnBrowseSource);
    DDX_Control(pDX, IDC_BROWSE_PDF, m_btnBrowsePdf);
    DDX_Control(pDX, IDC_START_JOB, m_btnStart);
    DDX_Control(pDX, IDC_VIEW_PDF, m_btnViewPdf);
    DDX_Control(pDX, IDC_VIEW_SOURCE, m_btnViewSource);
    DDX_Control(pDX, IDC_PDF_PATH, m_editPdfPath);
    DDX_Control(pDX, IDC_SOURCE_PATH, m_editSourcePath);
    DDX_Text(pDX, IDC_SOURCE_PATH, m_strSourcePath);
    DDX_Text(pDX, IDC_PDF_PATH, m_strPdfPath);
    DDX_Control(pDX, IDC_BANNER, m_banner);
    DDX_Text(pDX, IDC_MODIFY_PASSWORD, m_strModifyPassword);
    DDX_Control(pDX, IDC_ALLOW_ANNOTATE, m_chkAnnotate);
    DDX_Control(pDX, IDC_ALLOW_COPY, m_chkCopy);
    DDX_Control(pDX, IDC_ALLOW_MODIFY, m_chkModify);
    DDX_Control(pDX, IDC_ALLOW_PRINT, m_chkPrint);
    DDX_Text(pDX, IDC_OPEN_PASSWORD, m_strOpenPassword);
    DDX_Control(pDX, IDC_OPEN_PASSWORD, m_editOpenPassword);
    DDX_Control(pDX, IDC_MODIFY_PASSWORD, m_editModifyPassword);
}

BOOL CHalvexDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CMenu *sys = GetSystemMenu(FALSE)) {
        CString about;
        if (const char *text = afx::FindString(IDS_ABOUTBOX)) about = text;
        if (!about.IsEmpty()) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    int messages = halvex::ReadConverterSettings();
    for (int i = 0; i < messages; ++i)
        MessageBox(halvex::kMsgBadInstallation, halvex::kErrorCaption, MB_ICONSTOP);
    if (!AfxOleInit() || !halvex::InitializeOle())
        MessageBox(halvex::kMsgOleFailed, halvex::kErrorCaption, MB_ICONSTOP);

    halvex::SetMessagePump(PumpWaitingMessages);
    // A display that could not be opened means no window, whatever DISPLAY says.
    halvex::SetWindowShown(!afx::headless());
    halvex::SetSettingsChangedNotifier(BroadcastSettingsChanged);
    return TRUE;
}

void CHalvexDlg::EnableControls(bool enable) {
    CWnd *controls[] = {&m_btnBrowseSource,    &m_btnBrowsePdf,  &m_btnStart,
                        &m_btnViewPdf,         &m_btnViewSource, &m_editPdfPath,
                        &m_editSourcePath,     &m_btnClose,      &m_editOpenPassword,
                        &m_editModifyPassword, &m_chkAnnotate,   &m_chkCopy,
                        &m_chkModify,          &m_chkPrint};
    for (CWnd *w : controls)
        w->EnableWindow(enable);
}

void CHalvexDlg::OnModifyPasswordChange() {
    UpdateData(TRUE);
    UpdateData(FALSE);
    BOOL on = !m_strModifyPassword.IsEmpty();
    m_chkAnnotate.EnableWindow(on);
    m_chkCopy.EnableWindow(on);
    m_chkModify.EnableWindow(on);
    m_chkPrint.EnableWindow(on);
    UpdateData(FALSE);
}

void CHalvexDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CHalvexDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);
        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        RECT rect;
        GetClientRect(&rect);
        int x = (rect.right - rect.left - cxIcon + 1) / 2;
        int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CHalvexDlg::OnQueryDragIcon() {
    return (HCURSOR)m_hIcon;
}

void CHalvexDlg::OnBrowseSource() {
    CFileDialog dlg(TRUE, "All Supported Files", nullptr, 6,
                    "All Supported Files |*.DOC;*.RTF;*.PPT;*.XLS;*.HWP||");
    if (dlg.DoModal() != IDOK) return;
    m_strSourcePath = dlg.GetPathName();
    UpdateData(FALSE);
}

void CHalvexDlg::OnBrowsePdf() {
    CFileDialog dlg(FALSE, "Select PDF File", nullptr, 6, "PDF Files (*.PDF)|*.PDF||");
    if (dlg.DoModal() != IDOK) return;
    m_strPdfPath = dlg.GetPathName();
    UpdateData(FALSE);
}

void CHalvexDlg::Reenable() {
    EnableControls(true);
    OnModifyPasswordChange();
    UpdateData(FALSE);
}

void CHalvexDlg::OnStartJob() {
    // A start chosen from the menu while a conversion runs (its messages are handled while
    // Ghostscript works) is ignored: the running conversion goes on undisturbed.
    if (halvex::ConversionRunning()) return;
    UpdateData(TRUE);
    EnableControls(false);
    halvex::ConversionRequest r;
    r.source = (const char *)m_strSourcePath;
    r.target = (const char *)m_strPdfPath;
    r.openPassword = (const char *)m_strOpenPassword;
    r.modifyPassword = (const char *)m_strModifyPassword;
    r.allowPrint = m_chkPrint.GetCheck() == 1;
    r.allowModify = m_chkModify.GetCheck() == 1;
    r.allowCopy = m_chkCopy.GetCheck() == 1;
    r.allowAnnotate = m_chkAnnotate.GetCheck() == 1;
    halvex::ConversionResult result = halvex::RunConversion(r);
    if (result.outcome == halvex::Outcome::Busy) return;
    ShowCheckedPaths(r);
    switch (result.outcome) {
    case halvex::Outcome::Busy:
        break;
    case halvex::Outcome::Invalid:
    case halvex::Outcome::NoDriver:
        Reenable();
        MessageBox(result.message.c_str(), halvex::kErrorCaption, MB_ICONSTOP);
        break;
    case halvex::Outcome::Failed:
    case halvex::Outcome::Done:
        // What the steps had to tell (an office program that is not installed ...) comes
        // first, in the class library's own box: its caption, the warning icon.
        for (const std::string &notice : result.notices)
            AfxMessageBox(notice.c_str(), MB_OK | MB_ICONEXCLAMATION);
        MessageBox(halvex::ResultText(result).c_str(), halvex::kCaption, MB_ICONINFORMATION);
        Reenable();
        break;
    }
}

void CHalvexDlg::ShowCheckedPaths(const halvex::ConversionRequest &r) {
    // The trimmed paths and the target with its ".pdf" stay in the fields and go to the edit
    // boxes now, before the re-enabling step reads the boxes back into the fields.
    m_strSourcePath = r.source.c_str();
    m_strPdfPath = r.target.c_str();
    UpdateData(FALSE);
}

void CHalvexDlg::OnMenuStartJob() {
    OnStartJob();
}

void CHalvexDlg::OpenWithShell(const CString &path) {
    if (path.IsEmpty()) return;
    ShellExecuteA(m_hWnd, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}

void CHalvexDlg::OnViewSource() {
    UpdateData(TRUE);
    OpenWithShell(m_strSourcePath);
}

void CHalvexDlg::OnViewPdf() {
    UpdateData(TRUE);
    OpenWithShell(m_strPdfPath);
}

void CHalvexDlg::OnAbout() {
    CAboutDlg about;
    about.DoModal();
}

void CHalvexDlg::OnHwpViewerPath() {
    CHvwDlg dlg;
    dlg.m_strViewerPath = halvex::HwpvwPath.c_str();
    if (dlg.DoModal() == IDOK) halvex::HwpvwPath = (const char *)dlg.m_strViewerPath;
    // Written in either case, as the dialog found it or as the user left it.
    halvex::WriteViewerPath(halvex::HwpvwPath);
}

void CHalvexDlg::OnCancel() {
    halvex::RequestGhostscriptStop(); // a conversion under way ends with the window
    CDialog::OnCancel();
}

void CHalvexDlg::OnMenuClose() {
    OnCancel();
}
