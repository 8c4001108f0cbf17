#include "afx/app.h"

#include "afx/backend.h"
#include "afx/core.h"
#include "afx/script.h"
#include "win/registry.h"
#include "win/text.h"

#include <cstring>

namespace {

CWinApp *the_app = nullptr;

std::string base_name(const char *path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos) p.erase(0, slash + 1);
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && dot > 0) p.erase(dot);
    return p;
}

} // namespace

// CCommandLineInfo

void CCommandLineInfo::ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) {
    if (bFlag) {
        if (lstrcmpiA(pszParam, "pt") == 0)
            m_nShellCommand = FilePrintTo;
        else if (lstrcmpiA(pszParam, "p") == 0)
            m_nShellCommand = FilePrint;
        else if (lstrcmpiA(pszParam, "dde") == 0)
            m_nShellCommand = FileDDE;
        else if (lstrcmpiA(pszParam, "embedding") == 0)
            m_bRunEmbedded = TRUE;
        else if (lstrcmpiA(pszParam, "automation") == 0)
            m_bRunAutomated = TRUE;
        else if (lstrcmpiA(pszParam, "regserver") == 0)
            m_nShellCommand = AppRegister;
        else if (lstrcmpiA(pszParam, "unregserver") == 0)
            m_nShellCommand = AppUnregister;
    } else {
        if (m_strFileName.IsEmpty())
            m_strFileName = pszParam;
        else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty())
            m_strPrinterName = pszParam;
        else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty())
            m_strDriverName = pszParam;
        else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty())
            m_strPortName = pszParam;
    }
    if (bLast) {
        if (m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
        m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
    }
}

// CWinThread

BOOL CWinThread::InitInstance() { return FALSE; }
int CWinThread::ExitInstance() { return 0; }
BOOL CWinThread::PreTranslateMessage(MSG *pMsg) {
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h))
        if (CWnd *w = CWnd::FromHandlePermanent(h))
            if (w->PreTranslateMessage(pMsg)) return TRUE;
    return FALSE;
}

BOOL CWinThread::PumpMessage() {
    MSG msg;
    if (!::GetMessageA(&msg, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return TRUE;
}

int CWinThread::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

// CWinApp

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName) {
    if (lpszAppName) {
        app_name_ = lpszAppName;
        m_pszAppName = app_name_.c_str();
    }
    the_app = this;
}

CWinApp::~CWinApp() {
    if (the_app == this) the_app = nullptr;
}

void CWinApp::SetArguments(int argc, char **argv) {
    args_.assign(argv, argv + argc);
    exe_name_ = base_name(argc > 0 ? argv[0] : "program");
    m_pszExeName = exe_name_.c_str();
    if (!m_pszAppName) {
        app_name_ = exe_name_;
        m_pszAppName = app_name_.c_str();
    }
    command_line_ = tessary::command_line_text(argc, argv);
    m_lpCmdLine = command_line_.data();
}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
    registry_key_ = lpszRegistryKey ? lpszRegistryKey : "";
    m_pszRegistryKey = registry_key_.c_str();
    profile_name_ = m_pszAppName ? m_pszAppName : "";
    m_pszProfileName = profile_name_.c_str();
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
    CString key;
    key.LoadString(nIDRegistryKey);
    SetRegistryKey(key);
}

namespace {

std::string section_key(const CWinApp &app, LPCSTR section) {
    std::string key = "Software\\";
    key += app.m_pszRegistryKey ? app.m_pszRegistryKey : "";
    key += "\\";
    key += app.m_pszProfileName ? app.m_pszProfileName : (app.m_pszAppName ? app.m_pszAppName : "");
    key += "\\";
    key += section ? section : "";
    return key;
}

} // namespace

UINT CWinApp::GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, section_key(*this, lpszSection).c_str(), 0, KEY_READ, &key) != 0) return static_cast<UINT>(nDefault);
    DWORD type = 0, value = 0, size = sizeof value;
    LSTATUS st = RegQueryValueExA(key, lpszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    if (st != 0 || type != REG_DWORD || size != sizeof value) return static_cast<UINT>(nDefault);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, section_key(*this, lpszSection).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != 0)
        return FALSE;
    DWORD value = static_cast<DWORD>(nValue);
    LSTATUS st = RegSetValueExA(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
    return st == 0;
}

CString CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
    HKEY key = nullptr;
    CString fallback(lpszDefault ? lpszDefault : "");
    if (RegOpenKeyExA(HKEY_CURRENT_USER, section_key(*this, lpszSection).c_str(), 0, KEY_READ, &key) != 0) return fallback;
    DWORD type = 0, size = 0;
    LSTATUS st = RegQueryValueExA(key, lpszEntry, nullptr, &type, nullptr, &size);
    std::string value(size, '\0');
    if (st == 0 && size) st = RegQueryValueExA(key, lpszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size);
    RegCloseKey(key);
    if (st != 0 || type != REG_SZ) return fallback;
    value.resize(strnlen(value.c_str(), size));
    return CString(value);
}

BOOL CWinApp::WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, section_key(*this, lpszSection).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | KEY_READ, nullptr, &key, nullptr) != 0)
        return FALSE;
    LSTATUS st;
    if (!lpszEntry)
        st = 0; // removing a whole section is not needed by the programs
    else if (!lpszValue)
        st = RegDeleteValueA(key, lpszEntry);
    else
        st = RegSetValueExA(key, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE *>(lpszValue), static_cast<DWORD>(strlen(lpszValue) + 1));
    RegCloseKey(key);
    return st == 0;
}

void CWinApp::ParseCommandLine(CCommandLineInfo &rCmdInfo) {
    for (size_t i = 1; i < args_.size(); ++i) {
        const char *arg = args_[i].c_str();
        BOOL flag = (arg[0] == '-' || arg[0] == '/') ? TRUE : FALSE;
        BOOL last = i + 1 == args_.size() ? TRUE : FALSE;
        rCmdInfo.ParseParam(flag ? arg + 1 : arg, flag, last);
    }
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1000000u + nIDResource)); }

namespace afx {

const Picture *icon_picture(const void *icon) {
    uintptr_t h = reinterpret_cast<uintptr_t>(icon);
    return h > 0x1000000u && h <= 0x100FFFFu ? FindPicture(static_cast<UINT>(h - 0x1000000u)) : nullptr;
}

} // namespace afx

void CWinApp::OnHelp() {}

// Globals

CWinApp *AfxGetApp() { return the_app; }

CWnd *AfxGetMainWnd() { return the_app ? the_app->m_pMainWnd : nullptr; }

LPCSTR AfxGetAppName() { return the_app && the_app->m_pszAppName ? the_app->m_pszAppName : ""; }

HINSTANCE AfxGetInstanceHandle() { return the_app ? the_app->m_hInstance : nullptr; }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    CWnd *main = AfxGetMainWnd();
    HWND owner = main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    return ::MessageBoxA(owner, lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType, nIDHelp);
}

BOOL AfxOleInit() { return TRUE; }
void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char **argv) {
    CWinApp *app = AfxGetApp();
    if (!app) {
        fprintf(stderr, "no application object\n");
        return 1;
    }
    app->SetArguments(argc, argv);
    afx::backend();
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
