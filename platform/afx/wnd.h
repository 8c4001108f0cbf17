// CObject, CCmdTarget and CWnd with message maps.
//
// A message map routes a message (or a command with its notification code and control id)
// to a member handler; a class's map is searched before its base's, and a message nobody
// handles goes to the window's own default processing (DefWindowProc: what the control or
// dialog does by itself). Handlers may be protected: the entries are made inside the class.
//
//     class CMyDlg : public CDialog {
//         ...
//       protected:
//         afx_msg void OnTimer(UINT_PTR id);
//         afx_msg void OnStart();
//         DECLARE_MESSAGE_MAP()
//     };
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_TIMER()
//         ON_BN_CLICKED(1014, &CMyDlg::OnStart)
//     END_MESSAGE_MAP()
#pragma once

#include "afx/cstring.h"
#include "afx/winuser.h"
#include "ui/messagebox.h"

#define afx_msg
#define PASCAL

class CWnd;
class CDC;
class CMenu;
class CFont;
class CRgn;
class CDataExchange;
class CCmdTarget;

typedef LRESULT (*AFX_PMSG)(CCmdTarget *target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_...
    UINT nCode;    // notification code of WM_COMMAND (BN_CLICKED, EN_CHANGE ...), else 0
    UINT nID;      // control or command id of WM_COMMAND, else 0
    UINT nLastID;
    AFX_PMSG pfn;  // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP *(PASCAL *pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY *lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
  protected:                                                                                       \
    static const AFX_MSGMAP *PASCAL GetThisMessageMap();                                           \
    const AFX_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }              \
    const AFX_MSGMAP *PASCAL theClass::GetThisMessageMap() {                                       \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

// The handler's address is taken as written (&CMyDlg::OnStart) and called on this object.
#define AFX_CALL(memberFxn, ...) (static_cast<ThisClass *>(t)->*(memberFxn))(__VA_ARGS__)

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(id), [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {        \
         AFX_CALL(memberFxn);                                                                      \
         return 0;                                                                                 \
     }},
#define ON_CONTROL(code, id, memberFxn)                                                            \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id),                                            \
     [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                                                \
         AFX_CALL(memberFxn);                                                                      \
         return 0;                                                                                 \
     }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_MESSAGE(message, memberFxn)                                                             \
    {(UINT)(message), 0, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT {                 \
         return AFX_CALL(memberFxn, w, l);                                                         \
     }},
#define ON_WM_PAINT()                                                                              \
    {WM_PAINT, 0, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                            \
         static_cast<ThisClass *>(t)->OnPaint();                                                   \
         return 0;                                                                                 \
     }},
#define ON_WM_TIMER()                                                                              \
    {WM_TIMER, 0, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM) -> LRESULT {                          \
         static_cast<ThisClass *>(t)->OnTimer((UINT_PTR)w);                                        \
         return 0;                                                                                 \
     }},
#define ON_WM_SYSCOMMAND()                                                                         \
    {WM_SYSCOMMAND, 0, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT {                   \
         static_cast<ThisClass *>(t)->OnSysCommand((UINT)w, l);                                    \
         return 0;                                                                                 \
     }},
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                    \
         return (LRESULT) static_cast<ThisClass *>(t)->OnQueryDragIcon();                          \
     }},
#define ON_WM_CLOSE()                                                                              \
    {WM_CLOSE, 0, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                            \
         static_cast<ThisClass *>(t)->OnClose();                                                   \
         return 0;                                                                                 \
     }},
#define ON_WM_DESTROY()                                                                            \
    {WM_DESTROY, 0, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                          \
         static_cast<ThisClass *>(t)->OnDestroy();                                                 \
         return 0;                                                                                 \
     }},
#define ON_WM_SIZE()                                                                               \
    {WM_SIZE, 0, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT {                         \
         static_cast<ThisClass *>(t)->OnSize((UINT)w, (int)LOWORD(l), (int)HIWORD(l));            \
         return 0;                                                                                 \
     }},
#define ON_WM_ERASEBKGND()                                                                         \
    {WM_ERASEBKGND, 0, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM) -> LRESULT {                     \
         return static_cast<ThisClass *>(t)->OnEraseBkgnd(CDC::FromHandle((HDC)w));               \
     }},

#define ID_HELP 0xE146

class CObject {
  public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
  public:
    virtual const AFX_MSGMAP *GetMessageMap() const;
    // Runs the first entry of the map chain for this message (and, for WM_COMMAND, this code
    // and id); TRUE when one was found.
    BOOL DispatchMessageMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam,
                            LRESULT *result);
    // Whether the map chain has an entry for the message.
    bool HandlesMessage(UINT message) const;

  protected:
    static const AFX_MSGMAP *PASCAL GetThisMessageMap();
};

class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // The object attached to the window, or a temporary one that lives as long as the window.
    static CWnd *FromHandle(HWND hWnd);
    static CWnd *FromHandlePermanent(HWND hWnd);
    // The parent when it is a window, else the application's main window (may be null).
    static CWnd *GetSafeOwner(CWnd *pParent = nullptr, HWND *pWndTop = nullptr);

    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Routes the window's messages through this object's message map first.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd *pParent);
    HWND UnsubclassWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled.
    LRESULT Default();
    virtual BOOL PreTranslateMessage(MSG *pMsg);
    virtual void DoDataExchange(CDataExchange *pDX);
    // Exchanges data between the controls and the members (DoDataExchange): TRUE from the
    // controls (with validation), FALSE to them. FALSE when a validation failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual BOOL DestroyWindow();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetWindowText(LPCSTR lpszString);
    int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString &rString) const;
    int GetWindowTextLength() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    CWnd *GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int nID, LPCSTR lpszString);
    int GetDlgItemText(int nID, CString &rString) const;
    CWnd *GetParent() const;
    CWnd *SetFocus();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn *prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_ERASE);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    // A null caption is "Error", as in the class library (AfxMessageBox takes the program's name).
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);
    CMenu *GetSystemMenu(BOOL bRevert) const;
    CMenu *GetMenu() const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    void SetFont(CFont *pFont, BOOL bRedraw = TRUE);
    CFont *GetFont() const;
    void CenterWindow(CWnd *pAlternateOwner = nullptr);

    // Default handlers that the message-map macros call; each does the default processing.
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC *pDC);

  protected:
    static const AFX_MSGMAP *PASCAL GetThisMessageMap();
    const AFX_MSGMAP *GetMessageMap() const override;

  private:
    struct Current {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    Current current_{0, 0, 0};
};
