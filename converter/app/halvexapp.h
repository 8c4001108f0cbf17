// The document converter's application object: runs the main dialog modally and ends.
#pragma once

#include "afx/afxwin.h"

class CHalvexApp : public CWinApp {
  public:
    CHalvexApp();
    BOOL InitInstance() override;
    // The exit status: 1 when the last conversion the program ran failed, 0 otherwise, so that
    // a batch run (a script of clicks) can tell.
    int ExitInstance() override;
    DECLARE_MESSAGE_MAP()
};
