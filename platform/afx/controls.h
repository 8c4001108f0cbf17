// The standard controls and menus. A control object does nothing by itself until it is
// bound to a control (DDX_Control, SubclassDlgItem or Attach); its calls are the control's
// messages.
#pragma once

#include "afx/wnd.h"

class CButton : public CWnd {
  public:
    int GetCheck() const;
    void SetCheck(int nCheck);
    void Click();
};

class CEdit : public CWnd {};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
  public:
    // Index of the new item (sorted in place with CBS_SORT), CB_ERR on failure.
    int AddString(LPCSTR lpszString);
    int InsertString(int nIndex, LPCSTR lpszString);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    // CB_ERR when nothing is selected.
    int GetCurSel() const;
    // CB_ERR (and no selection) for an index outside the list; -1 clears the selection.
    int SetCurSel(int nSelect);
    int GetLBText(int nIndex, LPSTR lpszText) const;
    void GetLBText(int nIndex, CString &rString) const;
    int GetLBTextLen(int nIndex) const;
};

class CProgressCtrl : public CWnd {
  public:
    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int &nLower, int &nUpper) const;
    int GetPos() const;
    int SetPos(int nPos);
    int OffsetPos(int nPos);
    int SetStep(int nStep);
    int StepIt();
};

class CMenu : public CObject {
  public:
    CMenu() = default;
    ~CMenu() override;
    CMenu(const CMenu &) = delete;
    CMenu &operator=(const CMenu &) = delete;

    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    static CMenu *FromHandle(HMENU hMenu);

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL LoadMenu(UINT nIDResource);
    BOOL DestroyMenu();
    BOOL Attach(HMENU hMenu);
    HMENU Detach();

    // MF_SEPARATOR, MF_STRING (with id and text) or MF_POPUP (the id is the popup's HMENU).
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    int GetMenuItemCount() const;
    // The command id at a position, 0 for a separator, -1 for a popup or a bad position.
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, CString &rString, UINT nFlags) const;
    CMenu *GetSubMenu(int nPos) const;

  private:
    bool owned_ = false;
};
