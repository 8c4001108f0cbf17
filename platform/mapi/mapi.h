// Simple MAPI: the records and the one call (MAPISendMail) that programs use to hand a message
// with attachments to the user's mail program. The mail program is a command named by the
// setting below; MAPISendMail writes the message as an RFC 5322 file (the attachments as
// base64 MIME parts) and runs that command on it.
//
// Setting: the REG_SZ value "Command" of HKEY_CURRENT_USER\Software\Tessary\Mail (when absent,
// of HKEY_LOCAL_MACHINE\SOFTWARE\Tessary\Mail). Its words are split at blanks, a double-quoted
// word may hold blanks; the word "%1" is replaced by the native path of the message file, or
// the path is appended as the last word when no word is "%1". The command is run directly, never
// through a shell, so nothing in a message or a file name can change what runs. With
// MAPI_DIALOG the command is expected to be a composer that shows the message to the user
// (for example a small wrapper around xdg-email); without it, a program that sends it.
//
// The command's exit status is the answer: 0 sent (SUCCESS_SUCCESS), 1 the user cancelled
// (MAPI_USER_ABORT), anything else MAPI_E_FAILURE, as does a command that cannot be started.
// The message file is a private temporary file that is removed when the command has exited, so
// the command must have read it by then. A termination signal that ends the caller while the
// command runs ends the command too (SIGTERM) and removes the message file.
// Without a configured command the library "MAPI32.DLL" cannot be loaded (see libloader.h).
#pragma once

#include "win/windef.h"

typedef ULONG_PTR LHANDLE, *LPLHANDLE;
typedef unsigned long ULONG; // as the shell stand-in declares it; a repeated identical typedef is allowed
typedef ULONG FLAGS;

#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3

#define MAPI_LOGON_UI 0x00000001
#define MAPI_NEW_SESSION 0x00000002
#define MAPI_DIALOG 0x00000008

#define SUCCESS_SUCCESS 0
#define MAPI_USER_ABORT 1
#define MAPI_E_USER_ABORT MAPI_USER_ABORT
#define MAPI_E_FAILURE 2
#define MAPI_E_LOGON_FAILURE 3
#define MAPI_E_LOGIN_FAILURE MAPI_E_LOGON_FAILURE
#define MAPI_E_INSUFFICIENT_MEMORY 5
#define MAPI_E_ATTACHMENT_NOT_FOUND 11
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12
#define MAPI_E_BAD_RECIPTYPE 15

typedef struct {
    ULONG ulReserved;
    ULONG ulRecipClass; // MAPI_ORIG, MAPI_TO, MAPI_CC or MAPI_BCC
    LPSTR lpszName;
    LPSTR lpszAddress; // "SMTP:name@host" or "name@host"
    ULONG ulEIDSize;
    LPVOID lpEntryID;
} MapiRecipDesc, *lpMapiRecipDesc;

typedef struct {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;   // place in the note text that the attachment stands for
    LPSTR lpszPathName; // Windows path of the file
    LPSTR lpszFileName; // name shown to the receiver; null: the path's last component
    LPVOID lpFileType;
} MapiFileDesc, *lpMapiFileDesc;

typedef struct {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    FLAGS flFlags;
    lpMapiRecipDesc lpOriginator;
    ULONG nRecipCount;
    lpMapiRecipDesc lpRecips;
    ULONG nFileCount;
    lpMapiFileDesc lpFiles;
} MapiMessage, *lpMapiMessage;

typedef ULONG(WINAPI *LPMAPISENDMAIL)(LHANDLE lhSession, ULONG_PTR ulUIParam,
                                      lpMapiMessage lpMessage, FLAGS flFlags, ULONG ulReserved);

extern "C" {

// The entry point that GetProcAddress(LoadLibraryA("MAPI32.DLL"), "MAPISendMail") gives.
ULONG WINAPI MAPISendMail(LHANDLE lhSession, ULONG_PTR ulUIParam, lpMapiMessage lpMessage,
                          FLAGS flFlags, ULONG ulReserved);

} // extern "C"

#include <string>

namespace tessary {

// The configured mail command, or "" when none is set.
std::string mail_command();

// The RFC 5322 text of a message (CR LF line ends, attachments base64 in a multipart/mixed
// body). Returns SUCCESS_SUCCESS, or MAPI_E_ATTACHMENT_NOT_FOUND / MAPI_E_ATTACHMENT_OPEN_FAILURE
// when an attachment cannot be found or read.
ULONG compose_mail(const MapiMessage &message, std::string &text);

} // namespace tessary
