#include "afx/shlobj.h"

#include "afx/backend.h"
#include "afx/core.h"
#include "afx/resource.h"
#include "win/path.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

struct _ITEMIDLIST {
    char path[1]; // the folder's Windows path, NUL-terminated, allocated to its length
};

void *IMalloc::Alloc(SIZE_T cb) { return malloc(cb ? cb : 1); }
void IMalloc::Free(void *pv) { free(pv); }
unsigned long IMalloc::AddRef() { return 2; }
unsigned long IMalloc::Release() { return 1; }

namespace afx::core {

_ITEMIDLIST *make_item_list(const std::string &path) {
    auto *list = static_cast<_ITEMIDLIST *>(malloc(path.size() + 1));
    if (!list) return nullptr;
    memcpy(list->path, path.c_str(), path.size() + 1);
    return list;
}

} // namespace afx::core

namespace {

using afx::core::Kind;
using afx::core::Window;

bool is_folder(const std::string &windows) {
    std::string native;
    if (tessary::native_path(windows.c_str(), native) != 0) return false;
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char *folder_name(const std::string &path) {
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos || slash + 1 == path.size()) return path.c_str();
    return path.c_str() + slash + 1;
}

} // namespace

extern "C" {

HRESULT WINAPI SHGetMalloc(LPMALLOC *ppMalloc) {
    static IMalloc shell_allocator;
    if (!ppMalloc) return E_FAIL;
    *ppMalloc = &shell_allocator;
    return S_OK;
}

BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath) {
    if (!pszPath) return FALSE;
    pszPath[0] = '\0';
    if (!pidl || !pidl->path[0]) return FALSE;
    size_t n = strnlen(pidl->path, MAX_PATH - 1);
    memcpy(pszPath, pidl->path, n);
    pszPath[n] = '\0';
    return TRUE;
}

LPITEMIDLIST WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi) {
    if (!lpbi) return nullptr;
    bool korean = afx::UserLanguage() == LANG_KOREAN;
    afx::DialogTemplate tpl{0xFB00,
                            korean ? "폴더 찾아보기" : "Browse For Folder",
                            korean ? "굴림" : "MS Shell Dlg",
                            9,
                            227,
                            250,
                            WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                            0,
                            {
                                {14146, afx::Ctl::Static, lpbi->lpszTitle ? lpbi->lpszTitle : "", 7, 7, 213, 16},
                                {14147, afx::Ctl::Static, "", 7, 25, 213, 10, 0, !(lpbi->ulFlags & BIF_STATUSTEXT)},
                                {IDOK, afx::Ctl::DefPushButton, korean ? "확인" : "OK", 116, 229, 50, 14},
                                {IDCANCEL, afx::Ctl::PushButton, korean ? "취소" : "Cancel", 170, 229, 50, 14},
                            }};
    HWND dlg = afx::core::create_dialog(tpl, lpbi->hwndOwner);
    Window *d = afx::core::find(dlg);
    RECT tree_rect = afx::core::dialog_units_to_pixels(*d, 7, 56, 213, 166);
    afx::core::create(Kind::FolderTree, dlg, 14145, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, tree_rect);

    BFFCALLBACK callback = lpbi->lpfn;
    LPARAM data = lpbi->lParam;
    d->class_proc = [callback, data](Window &w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result) -> bool {
        HWND h = w.handle;
        result = 0;
        switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(h, LOWORD(wParam));
                return true;
            }
            return false;
        case BFFM_SETSELECTIONA: {
            if (!wParam || !lParam) return true; // item lists as selections are not used here
            std::string path = reinterpret_cast<const char *>(lParam);
            Window *tree = afx::core::child_by_id(h, 14145);
            if (!tree || !is_folder(path)) return true;
            tree->folder = path;
            afx::core::changed(*tree);
            if (callback) {
                _ITEMIDLIST *list = afx::core::make_item_list(path);
                callback(h, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list), data);
                free(list);
            }
            result = TRUE;
            return true;
        }
        case BFFM_ENABLEOK:
            EnableWindow(GetDlgItem(h, IDOK), lParam ? TRUE : FALSE);
            return true;
        case BFFM_SETSTATUSTEXTA:
            SetWindowTextA(GetDlgItem(h, 14147), lParam ? reinterpret_cast<const char *>(lParam) : "");
            return true;
        }
        return false;
    };
    if (callback) callback(dlg, BFFM_INITIALIZED, 0, data);
    LPITEMIDLIST result = nullptr;
    if ((d = afx::core::find(dlg)) && !d->ended) {
        d->modal = true;
        ShowWindow(dlg, SW_SHOW);
        afx::core::run_modal(dlg);
    }
    if ((d = afx::core::find(dlg))) {
        Window *tree = afx::core::child_by_id(dlg, 14145);
        if (d->result == IDOK && tree && !tree->folder.empty()) {
            result = afx::core::make_item_list(tree->folder);
            if (lpbi->pszDisplayName) {
                const char *name = folder_name(tree->folder);
                size_t n = strnlen(name, MAX_PATH - 1);
                memcpy(lpbi->pszDisplayName, name, n);
                lpbi->pszDisplayName[n] = '\0';
            }
        }
        DestroyWindow(dlg);
    }
    return result;
}

} // extern "C"
