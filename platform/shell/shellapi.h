// The shell's verbs: ShellExecuteA and ShellExecuteExA run the command that the stand-in
// registry associates with a file's extension for a verb ("open", "print", "printto").
//
// The command is looked up under HKEY_CLASSES_ROOT: the extension's default value names its
// class, whose "shell\<verb>\command" default value is the command; failing that, the
// extension's own "shell\<verb>\command". A null verb is the class's default verb (the
// default value of its "shell" key), else "open". With no command, "open" falls back to
// xdg-open; other verbs fail with SE_ERR_NOASSOC. "open" of an address ("scheme://..." with a
// scheme of two or more letters, such as http or https, or "mailto:...") goes to xdg-open as
// it is; where xdg-open is not installed it fails with SE_ERR_NOASSOC.
//
// The command is split into words by Windows' rules (process/cmdline.h) before anything is
// filled in, and the placeholders are filled inside each word: %1 and %L the file's full
// native path, %2 to %9 the words of the parameter text, %* all of them, %% a percent sign.
// A file name or parameter therefore never adds or splits a word of the command, and a file
// named "-x" reaches the program as "/folder/-x". A command without %1 or %L gets the file
// as one more word; parameters reach the program only through their placeholders. The file
// is a Windows path (win/path.h) relative to the working folder when one is given; it must
// exist.
#pragma once

#include "win/windef.h"

typedef unsigned long ULONG; // a repeated identical typedef is allowed

typedef struct _SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void *lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIconOrMonitor;
    HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_DOENVSUBST 0x00000200
#define SEE_MASK_FLAG_NO_UI 0x00000400

// ShellExecute's results at or below 32.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_NOASSOC 31

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

extern "C" {

// Returns a value above 32 on success, otherwise one of SE_ERR_*. The show mode is passed on
// and has no effect here.
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, int nShowCmd);

// TRUE on success, with hInstApp above 32 and, with SEE_MASK_NOCLOSEPROCESS, the process
// handle in hProcess (the caller closes it). FALSE with hInstApp one of SE_ERR_* and the
// Windows error in GetLastError (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_NO_ASSOCIATION, ERROR_ACCESS_DENIED); hProcess is then null. SEE_MASK_DOENVSUBST
// expands %NAME% in the registered command's words and in the working folder, before the
// placeholders are filled; the file name (and the parameters) are the caller's text and are
// never expanded, so a file named "%TEMP%.ppt" reaches the program as itself.
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA *pExecInfo);

} // extern "C"
