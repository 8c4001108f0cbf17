// The class-library stand-in for the two converter programs: include this one header.
//
// 1. Resources. Declare the dialogs, menus and strings of each language as data, once, at
//    namespace scope; the layer picks Korean or English from LC_ALL / LC_MESSAGES / LANG:
//
//        static const afx::Resources english(LANG_ENGLISH,
//            {{102, "Ravlin", "MS Shell Dlg", 8, 250, 120, WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 129,
//              {{1005, afx::Ctl::DefPushButton, "Close", 190, 95, 50, 14},
//               {1007, afx::Ctl::AutoCheckBox, "Close after Process", 10, 95, 90, 10},
//               {1003, afx::Ctl::Edit, "", 10, 60, 230, 30, ES_MULTILINE | ES_READONLY | WS_VSCROLL, true},
//               {-1, afx::Ctl::Static, "File Name :", 10, 10, 50, 8}}}},
//            {{129, {afx::Popup("&Settings", {{"&Quality Settings", 32771u}, afx::Separator(),
//                                              {"&Configuration", 32775u}})}}},
//            {{101, "About Tessary..."}});
//
//    A control is {id (-1 for none), kind, text, x, y, width, height in dialog units, extra
//    styles (WS_DISABLED, WS_GROUP, ES_READONLY, ES_PASSWORD, ES_MULTILINE, CBS_SORT,
//    PBS_VERTICAL ...), hidden}. A dialog is {id, title, font face, point size, width, height,
//    styles, menu id, controls}. 굴림 and the other Korean faces show as NanumGothic.
//
// 2. Message maps, as in the class library (see afx/wnd.h): DECLARE_MESSAGE_MAP() in the
//    class, BEGIN_MESSAGE_MAP(CMyDlg, CDialog) ... END_MESSAGE_MAP() in the source, with
//    ON_BN_CLICKED(id, &CMyDlg::OnX), ON_EN_CHANGE, ON_CBN_SELCHANGE, ON_COMMAND (menu items),
//    ON_MESSAGE(msg, &CMyDlg::OnMsg), ON_WM_TIMER(), ON_WM_PAINT(), ON_WM_SYSCOMMAND(),
//    ON_WM_QUERYDRAGICON(), ON_WM_CLOSE(), ON_WM_SIZE(), ON_WM_ERASEBKGND(), ON_WM_DESTROY().
//
// 3. The program: one static object of a CWinApp class whose InitInstance runs the main dialog
//    with DoModal, linked with tessary_afx_main (which supplies main()).
//
// 4. Back ends (afx/backend.h): a real window under X11 (FLTK) when a display opens, else
//    headless; TESSARY_UI=headless or TESSARY_UI=window chooses. Headless, message boxes are
//    written to standard error as "caption: text" and take their default answer; file and
//    folder dialogs are cancelled; a dialog with nothing left to do (no script line, no
//    timer) ends as cancelled. TESSARY_UI_SCRIPT names a script of user actions, one a line
//    (afx/script.h):
//
//        set 1027 secret          type into edit 1027
//        click 1014               press button 1014
//        answer OK                answer the next message box
//        file /home/me/a.doc      answer the next file dialog
//        folder C:\gs\lib         answer the next folder browser
//        menu 32771               choose a menu command
//        sysmenu 16               choose a system-menu command
//        wait 1005 enabled 60     wait up to 60 s for the control's state
//        close                    close the dialog
#pragma once

#include "afx/app.h"
#include "afx/controls.h"
#include "afx/dialog.h"
#include "afx/filedialog.h"
#include "afx/gdi.h"
#include "afx/resource.h"
#include "afx/shlobj.h"
#include "afx/winuser.h"
#include "afx/wnd.h"
#include "ui/messagebox.h"

// Text macros and types of code written for both character sets: here always bytes.
#ifndef _T
#define _T(x) x
#endif
#ifndef TEXT
#define TEXT(x) x
#endif
typedef char TCHAR;
typedef char *LPTSTR;
typedef const char *LPCTSTR;

// Diagnostics and run-time class macros of the class library: checks are off, the class
// information is not kept.
#define ASSERT(f) ((void)0)
#define VERIFY(f) ((void)(f))
#define TRACE(...) ((void)0)
#define DECLARE_DYNAMIC(class_name)
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)
#define DECLARE_DYNCREATE(class_name)
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)

// The Windows names without the A suffix, for code written against them.
inline int MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) { return MessageBoxA(hWnd, lpText, lpCaption, uType); }
inline LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return SendMessageA(hWnd, Msg, wParam, lParam); }
inline BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return PostMessageA(hWnd, Msg, wParam, lParam); }
inline BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}
inline BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) { return GetMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax); }
inline LRESULT DispatchMessage(const MSG *lpMsg) { return DispatchMessageA(lpMsg); }
inline BOOL SetWindowText(HWND hWnd, LPCSTR lpString) { return SetWindowTextA(hWnd, lpString); }
inline int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount) { return GetWindowTextA(hWnd, lpString, nMaxCount); }
inline LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFOA lpbi) { return SHBrowseForFolderA(lpbi); }
inline BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR pszPath) { return SHGetPathFromIDListA(pidl, pszPath); }
inline HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                           int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    return CreateWindowExA(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu, hInstance, lpParam);
}
typedef BROWSEINFOA BROWSEINFO;
typedef LPBROWSEINFOA LPBROWSEINFO;
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTA
#define BFFM_SETSELECTION BFFM_SETSELECTIONA
