#include "mapi/libloader.h"

#include "mapi/mapi.h"
#include "win/text.h"
#include "win/winerror.h"

#include <atomic>
#include <cstring>

namespace {

// The one module there is; its handle is the address of this object.
struct Module {
    std::atomic<int> loads{0};
} mapi_module;

HMODULE mapi_handle() { return reinterpret_cast<HMODULE>(&mapi_module); }

} // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || lstrcmpiA(lpLibFileName, "MAPI32.DLL") != 0 ||
        tessary::mail_command().empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++mapi_module.loads;
    return mapi_handle();
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule != mapi_handle() || mapi_module.loads <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpProcName || std::strcmp(lpProcName, "MAPISendMail") != 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(&MAPISendMail);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    if (hLibModule != mapi_handle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int n = mapi_module.loads.load();
    while (n > 0 && !mapi_module.loads.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
