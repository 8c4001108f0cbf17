#include "afx/dialog.h"

#include "afx/app.h"
#include "afx/backend.h"
#include "afx/core.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

using afx::core::find;
using afx::core::Window;

// CDataExchange

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (!h) {
        Window *d = find(m_pDlgWnd->m_hWnd);
        char line[160];
        snprintf(line, sizeof line, "data exchange: dialog %u has no control %d", d ? d->template_id : 0u, nIDC);
        afx::core::fatal(line);
    }
    last_ = h;
    return h;
}

void CDataExchange::Fail() {
    if (last_) ::SetFocus(last_);
    throw CUserException();
}

namespace {

CString control_text(HWND h) {
    CString s;
    CWnd::FromHandle(h)->GetWindowText(s);
    return s;
}

// Sets the text only when it differs, so that a refresh does not notify an edit change.
void set_if_changed(HWND h, const char *text) {
    if (control_text(h) != text) ::SetWindowTextA(h, text);
}

// Blanks, an optional sign, digits, blanks: the whole text. The value must fit.
bool parse_integer(const CString &text, long long lo, long long hi, long long &out) {
    const char *p = text.GetString();
    while (*p == ' ' || *p == '\t') ++p;
    const char *start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(start, &end, 10);
    if (errno == ERANGE || v < lo || v > hi) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    out = v;
    return true;
}

template <typename T> void exchange_integer(CDataExchange *pDX, int nIDC, T &value, long long lo, long long hi, const char *format) {
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        if (!parse_integer(control_text(h), lo, hi, v)) {
            AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = static_cast<T>(v);
    } else {
        char buf[32];
        snprintf(buf, sizeof buf, format, value);
        set_if_changed(h, buf);
    }
}

} // namespace

void DDX_Text(CDataExchange *pDX, int nIDC, CString &value) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = control_text(h);
    else
        set_if_changed(h, value);
}

void DDX_Text(CDataExchange *pDX, int nIDC, int &value) { exchange_integer(pDX, nIDC, value, INT_MIN, INT_MAX, "%d"); }
void DDX_Text(CDataExchange *pDX, int nIDC, long &value) { exchange_integer(pDX, nIDC, value, LONG_MIN, LONG_MAX, "%ld"); }
void DDX_Text(CDataExchange *pDX, int nIDC, UINT &value) { exchange_integer(pDX, nIDC, value, 0, UINT_MAX, "%u"); }

void DDX_Check(CDataExchange *pDX, int nIDC, int &value) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange *pDX, int nIDC, int &value) {
    HWND first = pDX->PrepareCtrl(nIDC);
    Window *d = find(pDX->m_pDlgWnd->m_hWnd);
    if (!d) return;
    auto &sib = d->children;
    size_t at = 0;
    while (at < sib.size() && sib[at] != first) ++at;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (size_t i = at; i < sib.size(); ++i) {
        Window *w = find(sib[i]);
        if (!w) continue;
        if (i > at && (w->style & WS_GROUP)) break;
        if (w->kind != afx::core::Kind::Radio) continue;
        if (pDX->m_bSaveAndValidate) {
            if (w->check == BST_CHECKED && value == -1) value = index;
        } else {
            ::SendMessageA(w->handle, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange *pDX, int nIDC, int &index) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_Control(CDataExchange *pDX, int nIDC, CWnd &rControl) {
    if (rControl.m_hWnd) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    rControl.SubclassWindow(h);
}

// CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

HWND CDialog::create_from_template(HWND owner) {
    const afx::DialogTemplate *tpl = afx::FindDialog(m_nIDTemplate);
    if (!tpl) {
        fprintf(stderr, "dialog template %u is missing\n", m_nIDTemplate);
        return nullptr;
    }
    HWND h = afx::core::create_dialog(*tpl, owner);
    Attach(h);
    SendMessage(WM_INITDIALOG, 0, 0);
    return find(h) ? h : nullptr;
}

INT_PTR CDialog::DoModal() {
    CWnd *owner = CWnd::GetSafeOwner(m_pParentWnd);
    HWND h = create_from_template(owner ? owner->m_hWnd : nullptr);
    if (!h) return -1;
    Window *w = find(h);
    w->modal = true;
    if (!w->ended) ::ShowWindow(h, SW_SHOW);
    afx::core::run_modal(h);
    w = find(h);
    INT_PTR result = w ? w->result : IDCANCEL;
    if (w) ::DestroyWindow(h);
    if (m_hWnd == h) m_hWnd = nullptr;
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd *pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    CWnd *owner = CWnd::GetSafeOwner(m_pParentWnd);
    HWND h = create_from_template(owner ? owner->m_hWnd : nullptr);
    if (!h) return FALSE;
    const afx::DialogTemplate *tpl = afx::FindDialog(m_nIDTemplate);
    if (tpl && (tpl->style & WS_VISIBLE)) ::ShowWindow(h, SW_SHOW);
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

void CDialog::GotoDlgCtrl(CWnd *pWndCtrl) {
    if (pWndCtrl) ::SetFocus(pWndCtrl->m_hWnd);
}
