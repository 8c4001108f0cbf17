#include "mailmessage.h"

#include "afx/app.h"

#include <cstdlib>
#include <cstring>

HMODULE CMailMessage::s_module = nullptr;

CMailMessage::CMailMessage() {
    std::memset(&m_message, 0, sizeof m_message);
    std::memset(&m_originator, 0, sizeof m_originator);
    m_message.lpOriginator = &m_originator;
    m_originator.ulRecipClass = MAPI_ORIG;
    if (!s_module) {
        s_module = LoadLibraryA("MAPI32.DLL");
        if (!s_module) {
            AfxMessageBox(AFX_IDP_FAILED_MAPI_LOAD, MB_OK);
            m_status = 1;
            return;
        }
    }
    m_send = reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(s_module, "MAPISendMail"));
    if (!m_send) {
        AfxMessageBox(AFX_IDP_INVALID_MAPI_DLL, MB_OK);
        m_status = 2;
    }
}

CMailMessage::~CMailMessage() {
    if (s_module) {
        FreeLibrary(s_module);
        s_module = nullptr;
    }
    FreeFiles();
    std::free(m_message.lpFiles);
    std::free(m_message.lpRecips);
}

BOOL CMailMessage::AddAttachment(LPCSTR path, LPCSTR displayName) {
    ULONG n = m_message.nFileCount;
    auto *files = static_cast<MapiFileDesc *>(
        std::realloc(m_message.lpFiles, sizeof(MapiFileDesc) * (n + 1)));
    if (!files) {
        m_status = 5;
        return FALSE;
    }
    m_message.lpFiles = files;
    std::memset(&files[n], 0, sizeof files[n]);
    files[n].lpszPathName = strdup(path ? path : "");
    if (displayName) files[n].lpszFileName = strdup(displayName);
    m_message.nFileCount = n + 1;
    return TRUE;
}

void CMailMessage::FreeFiles() {
    for (ULONG i = 0; i < m_message.nFileCount && m_message.lpFiles; ++i) {
        std::free(m_message.lpFiles[i].lpszPathName);
        std::free(m_message.lpFiles[i].lpszFileName);
        m_message.lpFiles[i].lpszPathName = nullptr;
        m_message.lpFiles[i].lpszFileName = nullptr;
    }
}

BOOL CMailMessage::Send(ULONG flags) {
    if (!m_send) return FALSE;
    // Every attachment stands for one blank added to the note.
    int n = m_noteText.GetLength();
    for (ULONG i = 0; i < m_message.nFileCount; ++i) {
        m_noteText += " ";
        m_message.lpFiles[i].nPosition = (ULONG)n + i;
    }
    m_message.lpszNoteText = const_cast<LPSTR>(m_noteText.GetString());

    // The owner stays disabled while the mail program's window is up.
    HWND top = nullptr;
    CWnd *owner = CWnd::GetSafeOwner(nullptr, &top);
    HWND ownerWnd = owner ? owner->GetSafeHwnd() : nullptr;
    if (ownerWnd) ::EnableWindow(ownerWnd, FALSE);
    ULONG result = m_send(0, (ULONG_PTR)ownerWnd, &m_message, flags | MAPI_DIALOG, 0);
    if (ownerWnd) {
        ::EnableWindow(ownerWnd, TRUE);
        ::SetFocus(ownerWnd);
    }
    if (top) ::EnableWindow(top, TRUE);

    FreeFiles();
    if (result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGIN_FAILURE)
        return TRUE;
    AfxMessageBox(AFX_IDP_FAILED_MAPI_SEND, MB_OK);
    return FALSE;
}
