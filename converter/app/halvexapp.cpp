#include "halvexapp.h"

#include "halvexdlg.h"

#include "core/conversion.h"
#include "core/runs.h"

BEGIN_MESSAGE_MAP(CHalvexApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CHalvexApp::CHalvexApp() : CWinApp(nullptr) {}

// The one application object.
CHalvexApp theApp;

BOOL CHalvexApp::InitInstance() {
    // What a conversion that was killed left on the machine is put back first.
    halvex::RecoverInterruptedRuns();
    AfxEnableControlContainer();
    CHalvexDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // FALSE: the program ends without the framework's message loop.
    return FALSE;
}

int CHalvexApp::ExitInstance() {
    CWinApp::ExitInstance();
    return halvex::LastConversionFailed() ? 1 : 0;
}
