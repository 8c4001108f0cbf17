// CBrantilApp: Ravlin's application object. InitInstance parses the command line, reads the
// saved choices of the profile (HKEY_CURRENT_USER\Software\Corvane\<program>\Settings), runs
// the main dialog with them and returns FALSE, so the program ends when the dialog closes.
// The exit status is 0, or 1 when a failure was told to the user during the run.
#pragma once

#include "afx/app.h"

class CMyCommandLineInfo;
class CBrantilDlg;

class CBrantilApp : public CWinApp {
  public:
    BOOL InitInstance() override;
    int ExitInstance() override;

    // Fills the main dialog from the command line and the profile, as InitInstance does.
    void Configure(CBrantilDlg &dlg, const CMyCommandLineInfo &cmd);

  private:
    int m_status = 0;
};
