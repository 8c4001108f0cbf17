// CBrantilApp: Ravlin's application object. InitInstance parses the command line, reads the
// saved choices of the profile (HKEY_CURRENT_USER\Software\Corvane\<program>\Settings), runs
// the main dialog with them and returns FALSE, so the program ends when the dialog closes.
// The exit status is 0, or 1 when the command line was refused or a step asked for failed.
#pragma once

#include "afx/app.h"

class CMyCommandLineInfo;
class CBrantilDlg;

class CBrantilApp : public CWinApp {
  public:
    BOOL InitInstance() override;
    int ExitInstance() override;

    // Checks what the command line asks before anything runs, and turns the watermark's text
    // and face name from the terminal's encoding into the ANSI code page, as Windows hands an
    // ANSI program its command line. 0 when the run may go on; otherwise the message (shown,
    // or printed for the usage text) has been given and the result is the exit status.
    int CheckCommandLine(CMyCommandLineInfo &cmd);

    // Fills the main dialog from the command line and the profile, as InitInstance does.
    void Configure(CBrantilDlg &dlg, const CMyCommandLineInfo &cmd);

  private:
    int m_status = 0;
};
