#include "pathdialog.h"

#include "afx/app.h"
#include "win/file.h"
#include "win/path.h"

#include <unistd.h>

namespace {

void show_folder_message(int r, const char *path) {
    CString text;
    if (r == 1)
        text.Format("The folder:\n\n%s\n\nis invalid. Please reenter.", path);
    else
        text.Format("The folder:\n\n%s\n\ncan not be created. Please double check.", path);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

bool folder_exists(const char *path) {
    DWORD attr = GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

int ConfirmFolder(const char *path) {
    int r = CheckOrCreateFolder(path, FOLDER_CHECK);
    if (r != 0) {
        show_folder_message(r, path);
        return r;
    }
    if (folder_exists(path)) return 0;
    CString question;
    question.Format("The folder:\n\n%s\n\ndoes not exist. Do you want the folder to be created?",
                    path);
    if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDNO) return -1;
    r = CheckOrCreateFolder(path, FOLDER_CREATE);
    if (r != 0) show_folder_message(r, path);
    return r;
}

BEGIN_MESSAGE_MAP(CPathDialogSub, CWnd)
    ON_COMMAND(IDOK, &CPathDialogSub::OnBrowseOK)
    ON_EN_CHANGE(IDC_BROWSE_EDIT, &CPathDialogSub::OnEditChange)
END_MESSAGE_MAP()

void CPathDialogSub::OnEditChange() {
    ::GetWindowTextA(::GetDlgItem(m_hWnd, IDC_BROWSE_EDIT), m_picker->m_path, MAX_PATH);
    ::SendMessageA(m_hWnd, BFFM_ENABLEOK, 0, m_picker->m_path[0] != 0);
}

void CPathDialogSub::OnBrowseOK() {
    HWND edit = ::GetDlgItem(m_hWnd, IDC_BROWSE_EDIT);
    ::GetWindowTextA(edit, m_picker->m_path, MAX_PATH);
    if (ConfirmFolder(m_picker->m_path) == 0) {
        m_picker->m_confirmed = 1;
        ::EndDialog(m_hWnd, IDOK);
    } else {
        ::SetFocus(edit);
    }
}

CPathDialog::CPathDialog(LPCSTR caption, LPCSTR title, LPCSTR initialFolder, CWnd *pParent)
    : m_caption(caption), m_initialFolder(initialFolder), m_hasCaption(caption != nullptr),
      m_hasInitialFolder(initialFolder != nullptr && *initialFolder), m_title(title) {
    m_owner = CWnd::GetSafeOwner(pParent);
    m_browse.hwndOwner = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    m_browse.pidlRoot = nullptr;
    m_browse.lpszTitle = m_title;
    m_browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    m_browse.lpfn = &CPathDialog::CALLBACK_OnBrowseEvent;
    m_sub.m_picker = this;
}

INT_PTR CPathDialog::DoModal() {
    char displayName[MAX_PATH] = {};
    m_browse.lParam = (LPARAM)this;
    m_browse.pszDisplayName = displayName;
    LPMALLOC shellMalloc = nullptr;
    if (SHGetMalloc(&shellMalloc) != S_OK || !shellMalloc) return -1;
    m_confirmed = 0;
    LPITEMIDLIST list = SHBrowseForFolderA(&m_browse);
    if (list) shellMalloc->Free(list);
    shellMalloc->Release();
    if (m_sub.m_hWnd) m_sub.UnsubclassWindow();
    m_browseWindow = nullptr;
    return m_confirmed ? 1 : -1;
}

int CPathDialog::CALLBACK_OnBrowseEvent(HWND hwnd, UINT event, LPARAM data, LPARAM self) {
    return reinterpret_cast<CPathDialog *>(self)->OnBrowseEvent(hwnd, event, data);
}

int CPathDialog::OnBrowseEvent(HWND hwnd, UINT event, LPARAM data) {
    if (event == BFFM_INITIALIZED) {
        m_browseWindow = hwnd;
        if (m_hasCaption) ::SetWindowTextA(hwnd, m_caption);
        m_sub.SubclassWindow(hwnd);
        ::ShowWindow(::GetDlgItem(hwnd, IDC_BROWSE_STATUS), SW_HIDE);
        RECT tree{};
        ::GetWindowRect(::GetDlgItem(hwnd, IDC_BROWSE_TREE), &tree);
        POINT topLeft{tree.left, tree.top - 27}, bottomRight{tree.right, tree.top - 4};
        ::ScreenToClient(hwnd, &topLeft);
        ::ScreenToClient(hwnd, &bottomRight);
        HWND edit = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                      topLeft.x, topLeft.y, bottomRight.x - topLeft.x,
                                      bottomRight.y - topLeft.y, hwnd,
                                      (HMENU)(intptr_t)IDC_BROWSE_EDIT, nullptr, nullptr);
        ::ShowWindow(edit, SW_SHOW);
        ::SendMessageA(edit, WM_SETFONT, ::SendMessageA(hwnd, WM_GETFONT, 0, 0), TRUE);
        if (m_hasInitialFolder) {
            ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, (LPARAM)m_initialFolder.GetString());
        } else {
            char cwd[4096] = {};
            std::string current = getcwd(cwd, sizeof cwd) ? tessary::windows_path(cwd) : "";
            if (current.size() >= MAX_PATH) current.clear();
            ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, (LPARAM)current.c_str());
        }
    } else if (event == BFFM_SELCHANGED) {
        char path[MAX_PATH] = {};
        if (!SHGetPathFromIDListA((LPCITEMIDLIST)data, path) || path[1] != ':') {
            path[0] = 0;
            ::SendMessageA(hwnd, BFFM_ENABLEOK, 0, FALSE);
        } else {
            ::SendMessageA(hwnd, BFFM_ENABLEOK, 0, TRUE);
        }
        ::SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, (LPARAM)path);
        ::SetWindowTextA(::GetDlgItem(hwnd, IDC_BROWSE_EDIT), path);
    }
    return 0;
}
