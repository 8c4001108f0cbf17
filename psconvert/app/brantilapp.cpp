#include "brantilapp.h"

#include "brantildlg.h"
#include "cmdline.h"
#include "decimal.h"

BOOL CBrantilApp::InitInstance() {
    AfxOleInit();
    AfxEnableControlContainer();
    CMyCommandLineInfo cmd;
    ParseCommandLine(cmd);
    SetRegistryKey("Corvane");
    CBrantilDlg dlg;
    Configure(dlg, cmd);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_status = dlg.Failed() ? 1 : 0;
    m_pMainWnd = nullptr;
    return FALSE;
}

int CBrantilApp::ExitInstance() {
    CWinApp::ExitInstance();
    return m_status;
}

void CBrantilApp::Configure(CBrantilDlg &dlg, const CMyCommandLineInfo &cmd) {
    dlg.m_outputPath = cmd.m_strFileName;
    dlg.m_quality = (int32_t)GetProfileInt("Settings", "Quality", 1);
    dlg.m_paperChoice = 0;
    dlg.m_paperWidth = (int32_t)GetProfileInt("Settings", "PaperW", 0);
    dlg.m_paperHeight = (int32_t)GetProfileInt("Settings", "PaperH", 0);
    dlg.m_sourcePath = cmd.m_sourceGiven ? cmd.m_sourcePath : CString();
    if (cmd.m_qualityGiven) dlg.m_quality = DecimalValue(cmd.m_qualityText);
    dlg.m_securityOn = cmd.m_securityGiven ? 1 : 0;
    if (cmd.m_securityGiven) {
        dlg.m_userPassword = cmd.m_userPassword;
        dlg.m_ownerPassword = cmd.m_ownerPassword;
        dlg.m_permission = cmd.m_permission;
        dlg.m_fourthSecurity = cmd.m_fourthSecurity;
    }
    dlg.m_emailOn = cmd.m_email;
    dlg.m_showOn = cmd.m_show;
    dlg.m_watermarkOn = cmd.m_watermarkGiven;
    dlg.m_hft = cmd.m_hft;
    dlg.m_watermark = cmd.m_watermark;
}
