// CMailMessage: one message with file attachments handed to the user's simple-MAPI mail program,
// whose own compose window opens with the files attached. The mail library is loaded at run
// time (once a process, shared by all instances), so the program runs without a mail program.
// A message sends at most once: Send frees the copies that its records point to.
#pragma once

#include "afx/cstring.h"
#include "mapi/mapi.h"
#include "mapi/libloader.h"

#include <cstdint>

class CMailMessage {
  public:
    // Loads the mail library when it is not loaded; shows the framework's message and sets the
    // status when it cannot (1 no library, 2 no MAPISendMail).
    CMailMessage();
    ~CMailMessage();
    CMailMessage(const CMailMessage &) = delete;
    CMailMessage &operator=(const CMailMessage &) = delete;

    // Adds a file (a Windows path) and the name shown for it, or none. False (status 5) when
    // the list cannot grow.
    BOOL AddAttachment(LPCSTR path, LPCSTR displayName = nullptr);
    // Sends with MAPI_DIALOG added to the flags. True when the mail program took the message,
    // the user cancelled or the logon failed; otherwise shows the framework's message.
    BOOL Send(ULONG flags);

    MapiMessage m_message;
    MapiRecipDesc m_originator;
    int32_t m_status = 0; // 0 ready, 1 no library, 2 no MAPISendMail, 5 list not grown
    CString m_noteText;
    LPMAPISENDMAIL m_send = nullptr;

    static HMODULE s_module; // the mail library, null when not loaded

  private:
    void FreeFiles();
};

// The framework's mail messages (English only).
#define AFX_IDP_FAILED_MAPI_LOAD 61840
#define AFX_IDP_INVALID_MAPI_DLL 61841
#define AFX_IDP_FAILED_MAPI_SEND 61842
