// The document converter's application object: runs the main dialog modally and ends.
#pragma once

#include "afx/afxwin.h"

class CHalvexApp : public CWinApp {
  public:
    CHalvexApp();
    BOOL InitInstance() override;
    DECLARE_MESSAGE_MAP()
};
