#include "afx/controls.h"

#include "afx/core.h"

#include <map>
#include <memory>
#include <vector>

// CButton

int CButton::GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
void CButton::SetCheck(int nCheck) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
void CButton::Click() { ::SendMessageA(m_hWnd, BM_CLICK, 0, 0); }

// CComboBox

int CComboBox::AddString(LPCSTR lpszString) {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::InsertString(int nIndex, LPCSTR lpszString) {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::DeleteString(UINT nIndex) {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_DELETESTRING, nIndex, 0));
}

void CComboBox::ResetContent() { ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }

int CComboBox::GetCount() const {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0));
}

int CComboBox::GetCurSel() const {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int nSelect) {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}

int CComboBox::GetLBText(int nIndex, LPSTR lpszText) const {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText)));
}

void CComboBox::GetLBText(int nIndex, CString &rString) const {
    int n = GetLBTextLen(nIndex);
    if (n == CB_ERR) {
        rString.Empty();
        return;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
    GetLBText(nIndex, buf.data());
    rString = buf.data();
}

int CComboBox::GetLBTextLen(int nIndex) const {
    if (!::IsWindow(m_hWnd)) return CB_ERR;
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0));
}

// CProgressCtrl

void CProgressCtrl::SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
void CProgressCtrl::SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }

void CProgressCtrl::GetRange(int &nLower, int &nUpper) const {
    PBRANGE r{0, 0};
    ::SendMessageA(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
    nLower = r.iLow;
    nUpper = r.iHigh;
}

int CProgressCtrl::GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)); }
int CProgressCtrl::SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0)); }
int CProgressCtrl::OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos), 0)); }
int CProgressCtrl::SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0)); }
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT, 0, 0)); }

// CMenu

namespace {

std::map<uintptr_t, std::unique_ptr<CMenu>> &temporary_menus() {
    static std::map<uintptr_t, std::unique_ptr<CMenu>> m;
    return m;
}

} // namespace

CMenu::~CMenu() {
    if (owned_) DestroyMenu();
}

CMenu *CMenu::FromHandle(HMENU hMenu) {
    if (!afx::core::find_menu(hMenu)) return nullptr;
    auto &slot = temporary_menus()[reinterpret_cast<uintptr_t>(hMenu)];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = hMenu;
    }
    return slot.get();
}

BOOL CMenu::CreateMenu() {
    if (m_hMenu) return FALSE;
    m_hMenu = afx::core::create_menu();
    owned_ = true;
    return TRUE;
}

BOOL CMenu::CreatePopupMenu() { return CreateMenu(); }

BOOL CMenu::LoadMenu(UINT nIDResource) {
    if (m_hMenu) return FALSE;
    m_hMenu = afx::core::load_menu(nIDResource);
    owned_ = m_hMenu != nullptr;
    return m_hMenu ? TRUE : FALSE;
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    temporary_menus().erase(reinterpret_cast<uintptr_t>(m_hMenu));
    afx::core::destroy_menu(m_hMenu);
    m_hMenu = nullptr;
    owned_ = false;
    return TRUE;
}

BOOL CMenu::Attach(HMENU hMenu) {
    if (m_hMenu || !afx::core::find_menu(hMenu)) return FALSE;
    m_hMenu = hMenu;
    owned_ = true;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    owned_ = false;
    return h;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    afx::core::Menu *m = afx::core::find_menu(m_hMenu);
    if (!m) return FALSE;
    afx::core::MenuNode node;
    if (nFlags & MF_SEPARATOR) {
        node.separator = true;
    } else if (nFlags & MF_POPUP) {
        node.popup = reinterpret_cast<HMENU>(nIDNewItem);
        node.text = lpszNewItem ? lpszNewItem : "";
    } else {
        node.id = static_cast<UINT>(nIDNewItem);
        node.text = lpszNewItem ? lpszNewItem : "";
    }
    node.enabled = !(nFlags & (MF_GRAYED | MF_DISABLED));
    m->items.push_back(node);
    afx::core::menu_changed(m_hMenu);
    return TRUE;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    afx::core::MenuNode *n = nullptr;
    if (nEnable & MF_BYPOSITION) {
        afx::core::Menu *m = afx::core::find_menu(m_hMenu);
        if (m && nIDEnableItem < m->items.size()) n = &m->items[nIDEnableItem];
    } else {
        n = afx::core::find_menu_item(m_hMenu, nIDEnableItem);
    }
    if (!n) return static_cast<UINT>(-1);
    UINT old = n->enabled ? MF_ENABLED : MF_GRAYED;
    n->enabled = !(nEnable & (MF_GRAYED | MF_DISABLED));
    afx::core::menu_changed(m_hMenu);
    return old;
}

int CMenu::GetMenuItemCount() const {
    afx::core::Menu *m = afx::core::find_menu(m_hMenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    afx::core::Menu *m = afx::core::find_menu(m_hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
    const auto &n = m->items[static_cast<size_t>(nPos)];
    return n.popup ? static_cast<UINT>(-1) : n.id;
}

int CMenu::GetMenuString(UINT nIDItem, CString &rString, UINT nFlags) const {
    rString.Empty();
    const afx::core::MenuNode *n = nullptr;
    if (nFlags & MF_BYPOSITION) {
        afx::core::Menu *m = afx::core::find_menu(m_hMenu);
        if (m && nIDItem < m->items.size()) n = &m->items[nIDItem];
    } else {
        n = afx::core::find_menu_item(m_hMenu, nIDItem);
    }
    if (!n) return 0;
    rString = n->text.c_str();
    return rString.GetLength();
}

CMenu *CMenu::GetSubMenu(int nPos) const {
    afx::core::Menu *m = afx::core::find_menu(m_hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
    return FromHandle(m->items[static_cast<size_t>(nPos)].popup);
}
