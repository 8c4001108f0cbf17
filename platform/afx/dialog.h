// CDialog, its modal loop and the data exchange routines.
#pragma once

#include "afx/wnd.h"

typedef intptr_t INT_PTR;

// A validation failure inside DoDataExchange; UpdateData catches it.
class CUserException {};

class CDataExchange {
  public:
    CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate; // TRUE: from the controls to the members
    CWnd *m_pDlgWnd;
    // The control's window; a missing control is a fault of the program and ends it with a
    // message naming the dialog and the id.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }
    // Gives the focus to the last prepared control and throws CUserException.
    [[noreturn]] void Fail();

  private:
    HWND last_ = nullptr;
};

// Text of any control (edit, static, button, combo box).
void DDX_Text(CDataExchange *pDX, int nIDC, CString &value);
// Integer text. From the controls, a text that is not an integer (blanks around it allowed)
// shows "Please enter an integer." and fails the exchange, so the dialog stays open.
void DDX_Text(CDataExchange *pDX, int nIDC, int &value);
void DDX_Text(CDataExchange *pDX, int nIDC, long &value);
void DDX_Text(CDataExchange *pDX, int nIDC, UINT &value);
// Check box state: 0 unticked, 1 ticked.
void DDX_Check(CDataExchange *pDX, int nIDC, int &value);
// Radio group that starts at nIDC and runs to the next control with WS_GROUP: the index of
// the checked button, -1 when none is checked.
void DDX_Radio(CDataExchange *pDX, int nIDC, int &value);
// The current selection of a combo box, -1 for none.
void DDX_CBIndex(CDataExchange *pDX, int nIDC, int &index);
// Binds the control object to the control (once): its messages then reach its message map.
void DDX_Control(CDataExchange *pDX, int nIDC, CWnd &rControl);

class CDialog : public CWnd {
  public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = nullptr);

    // Creates the dialog from its template, sends WM_INITDIALOG (OnInitDialog), shows it and
    // runs the modal loop until EndDialog; returns EndDialog's result, -1 when the template
    // is missing.
    virtual INT_PTR DoModal();
    // Creates the dialog without a modal loop (shown when the template is visible).
    BOOL Create(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);
    void GotoDlgCtrl(CWnd *pWndCtrl);

    UINT m_nIDHelp = 0;
    UINT m_nIDTemplate = 0;
    CWnd *m_pParentWnd = nullptr;

  protected:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

  private:
    HWND create_from_template(HWND owner);
};
