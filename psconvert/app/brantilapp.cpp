#include "brantilapp.h"

#include "brantildlg.h"
#include "cmdline.h"
#include "decimal.h"
#include "resource.h"
#include "stdinguard.h"
#include "workfiles.h"

#include "afx/backend.h"
#include "gdi/winnls.h"
#include "ghostscript/gsession.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

CString LoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

void Tell(UINT id, ...) {
    CString format = LoadText(id), text;
    va_list args;
    va_start(args, id);
    text.FormatV(format, args);
    va_end(args);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// The watermark's text or face name in the ANSI code page; false when it was refused.
bool ToAnsi(std::string &text, UINT notInCodePage, UINT notLocaleText) {
    std::string acp;
    switch (tessary::locale_text_to_acp(text, acp)) {
    case tessary::AcpConversion::Done:
        text = acp;
        return true;
    case tessary::AcpConversion::NotInCodePage:
        Tell(notInCodePage, GetACP(), text.c_str());
        return false;
    case tessary::AcpConversion::NotLocaleText:
        Tell(notLocaleText, tessary::locale_encoding().c_str());
        return false;
    }
    return false;
}

} // namespace

BOOL CBrantilApp::InitInstance() {
    AfxOleInit();
    AfxEnableControlContainer();
    CMyCommandLineInfo cmd;
    ParseCommandLine(cmd);
    SetRegistryKey("Corvane");
    RavlinResources();
    m_status = CheckCommandLine(cmd);
    if (m_status != 0 || cmd.m_help) return FALSE;
    // A conversion starts from the command line: Ghostscript's process loads meanwhile.
    if (!cmd.m_strFileName.IsEmpty() || cmd.m_sourceGiven) tessary::GsSession::start_ahead();
    RemoveWhatKilledRunsLeft();
    {
        CBrantilDlg dlg;
        Configure(dlg, cmd);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_status = dlg.Failed() ? 1 : 0;
        m_pMainWnd = nullptr;
    }
    tessary::GsSession::discard_ahead();
    ForgetWorkFolders();
    return FALSE;
}

int CBrantilApp::ExitInstance() {
    CWinApp::ExitInstance();
    return m_status;
}

int CBrantilApp::CheckCommandLine(CMyCommandLineInfo &cmd) {
    if (cmd.m_help) {
        if (afx::headless())
            printf("%s\n", LoadText(IDS_USAGE).GetString());
        else
            AfxMessageBox(LoadText(IDS_USAGE), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    // "/source in.ps out.pdf": the PostScript would become the output as well.
    if (cmd.m_sourceGiven && !cmd.m_sourcePath.IsEmpty() && cmd.m_sourcePath == cmd.m_strFileName) {
        Tell(IDS_OUTPUT_IS_SOURCE, cmd.m_sourcePath.GetString());
        return 1;
    }
    if (!cmd.m_unknown.empty()) {
        Tell(IDS_UNKNOWN_ARGUMENT, cmd.m_unknown.c_str(), LoadText(IDS_USAGE).GetString());
        return 1;
    }
    if (cmd.m_watermarkGiven) {
        WatermarkSettings &w = cmd.m_watermark;
        if (cmd.m_badNumberPosition) {
            Tell(IDS_WM_NOT_NUMBER, cmd.m_badNumberPosition, cmd.m_badNumber.c_str());
            return 1;
        }
        if (w.size <= 0) {
            Tell(IDS_WM_SIZE, (int)w.size);
            return 1;
        }
        if (!ToAnsi(w.text, IDS_WM_TEXT_CODEPAGE, IDS_WM_TEXT_ENCODING) ||
            !ToAnsi(w.faceName, IDS_WM_FACE_CODEPAGE, IDS_WM_FACE_ENCODING))
            return 1;
    }
    // Without /source the PostScript comes from the standard input; a terminal there means
    // that the user forgot to name it, and the program would wait in silence.
    if (!cmd.m_sourceGiven && !cmd.m_strFileName.IsEmpty() && !StandardInputWasClosed() &&
        isatty(0)) {
        Tell(IDS_NO_SOURCE);
        return 1;
    }
    return 0;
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
