// The shell's folder browser. SHBrowseForFolderA runs a modal browse window (a dialog of this
// layer, in a window or headless) with the controls a browse callback may use: the folder
// tree 14145, the status text 14147, OK (1) and Cancel (2). The callback gets
// BFFM_INITIALIZED once the window exists and BFFM_SELCHANGED whenever the selected folder
// changes; the window takes BFFM_SETSELECTIONA, BFFM_ENABLEOK and BFFM_SETSTATUSTEXTA.
// Headless, a script line "folder PATH" selects PATH and presses OK.
#pragma once

#include "afx/winuser.h"

typedef struct _ITEMIDLIST *LPITEMIDLIST;
typedef const struct _ITEMIDLIST *LPCITEMIDLIST;
typedef int(WINAPI *BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

typedef struct _browseinfoA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName; // at least MAX_PATH bytes: the chosen folder's name
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_STATUSTEXT 0x0004

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSTATUSTEXTA (WM_USER + 100)
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONA (WM_USER + 102)

// The shell allocator of item lists.
struct IMalloc {
    virtual void *Alloc(SIZE_T cb);
    virtual void Free(void *pv);
    virtual unsigned long AddRef();
    virtual unsigned long Release();
    virtual ~IMalloc() = default;
};
typedef IMalloc *LPMALLOC;
typedef LONG HRESULT; // 32 bits, as on Windows
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif

extern "C" {
HRESULT WINAPI SHGetMalloc(LPMALLOC *ppMalloc);
// The selected folder's item list (free it with the shell allocator), null when cancelled.
LPITEMIDLIST WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi);
// The item list's folder as a Windows path (MAX_PATH bytes); FALSE for an empty list.
BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);
}
