#include "halvexapp.h"

#include "halvexdlg.h"

BEGIN_MESSAGE_MAP(CHalvexApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CHalvexApp::CHalvexApp() : CWinApp(nullptr) {}

// The one application object.
CHalvexApp theApp;

BOOL CHalvexApp::InitInstance() {
    AfxEnableControlContainer();
    CHalvexDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // FALSE: the program ends without the framework's message loop.
    return FALSE;
}
