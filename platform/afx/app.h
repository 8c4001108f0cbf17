// The application object, the command line and the framework's global calls.
//
// A program defines one static object of its CWinApp class and links tessary_afx_main,
// whose main() does what the framework's start-up does: it keeps the command line, names the
// program after its file, calls InitInstance, runs the message loop when InitInstance returns
// TRUE, and returns ExitInstance's result as the exit status.
#pragma once

#include "afx/dialog.h"

#include <string>
#include <vector>

class CCommandLineInfo : public CObject {
  public:
    CCommandLineInfo() = default;
    // Called once for every argument after the program's name; a switch ("-x" or "/x") comes
    // without its first character and with bFlag set. The base takes the first argument that
    // is not a switch as the file name.
    virtual void ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast);

    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 } m_nShellCommand = FileNew;
    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;
};

class CWinThread : public CCmdTarget {
  public:
    CWnd *m_pMainWnd = nullptr;
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: pumps until WM_QUIT; returns ExitInstance's result.
    virtual int Run();
    // Takes one message (waiting for it), pre-translates, translates and dispatches it;
    // FALSE on WM_QUIT.
    virtual BOOL PumpMessage();
    virtual BOOL PreTranslateMessage(MSG *pMsg);
};

class CWinApp : public CWinThread {
  public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    LPCSTR m_pszAppName = nullptr;     // the application name (default: the program file's base name)
    LPCSTR m_pszExeName = nullptr;     // the program file's base name
    LPCSTR m_pszRegistryKey = nullptr; // set by SetRegistryKey
    LPCSTR m_pszProfileName = nullptr; // the application name
    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

    // The profile then lives under HKEY_CURRENT_USER "Software\<key>\<profile name>".
    void SetRegistryKey(LPCSTR lpszRegistryKey);
    void SetRegistryKey(UINT nIDRegistryKey);
    // DWORD values of the section's key; nDefault when missing or not a DWORD.
    UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
    BOOL WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue);
    CString GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault = nullptr);
    BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);

    // Calls rCmdInfo.ParseParam for every argument of the command line, in order.
    void ParseCommandLine(CCommandLineInfo &rCmdInfo);

    // A handle standing for icon resource nIDResource (never null).
    HICON LoadIcon(UINT nIDResource) const;

    afx_msg void OnHelp();

    // Set by the start-up code before InitInstance.
    void SetArguments(int argc, char **argv);

    DECLARE_MESSAGE_MAP()

  private:
    std::string app_name_, exe_name_, registry_key_, profile_name_, command_line_;
    std::vector<std::string> args_;
};

CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
LPCSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// A message box owned by the main window, captioned with the application's name.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
BOOL AfxOleInit();
void AfxEnableControlContainer();
// The framework's start-up: runs the application object's InitInstance and, when it returns
// TRUE, its message loop.
int AfxWinMain(int argc, char **argv);
