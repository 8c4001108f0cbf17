#include "com/oleauto.h"

#include "com/office.h"
#include "process/process.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

thread_local int init_count = 0;

HRESULT initialize() { return init_count++ == 0 ? S_OK : S_FALSE; }
void uninitialize() {
    if (init_count > 0) --init_count;
}

bool read_default(const std::string &key, std::string &out) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              type == REG_SZ;
    if (ok) {
        std::string data(size, '\0');
        ok = RegQueryValueExA(h, nullptr, nullptr, &type, (LPBYTE)data.data(), &size) ==
             ERROR_SUCCESS;
        data.resize(size);
        size_t nul = data.find('\0');
        if (nul != std::string::npos) data.resize(nul);
        out = data;
    }
    RegCloseKey(h);
    return ok;
}

// The BSTR block: a 4-byte byte count, the characters, a NUL. The pointer handed out points at
// the characters.
BSTR alloc_bstr(UINT len) {
    size_t bytes = sizeof(uint32_t) + ((size_t)len + 1) * sizeof(OLECHAR);
    // Aligned for both the count and the characters.
    void *block = ::operator new(bytes, std::nothrow); // the characters follow at offset 4
    if (!block) return nullptr;
    auto *count = (uint32_t *)block;
    *count = (uint32_t)(len * sizeof(OLECHAR));
    BSTR text = (BSTR)(count + 1);
    text[len] = 0;
    return text;
}

} // namespace

namespace tessary {

BSTR bstr_from_utf8(const std::string &s) {
    std::wstring w;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp;
        size_t extra;
        if (c < 0x80) cp = c, extra = 0;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
        else cp = 0, extra = 4; // not a lead byte
        bool good = extra < 4 && i + extra < s.size();
        for (size_t k = 1; good && k <= extra; ++k) {
            unsigned char d = (unsigned char)s[i + k];
            good = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!good) {
            w += (wchar_t)0xFFFD;
            ++i;
            continue;
        }
        w += (wchar_t)cp;
        i += extra + 1;
    }
    return SysAllocStringLen(w.data(), (UINT)w.size());
}

std::string utf8_from_bstr(const OLECHAR *text) {
    std::string out;
    if (!text) return out;
    for (const OLECHAR *p = text; *p; ++p) {
        uint32_t cp = (uint32_t)*p;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string guid_text(const GUID &g) {
    char buf[40];
    snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
             g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool parse_guid(const std::string &text, GUID &g) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
    static const int dash[] = {9, 14, 19, 24};
    for (int i = 1; i < 37; ++i) {
        bool is_dash = i == dash[0] || i == dash[1] || i == dash[2] || i == dash[3];
        if (is_dash ? text[i] != '-' : !isxdigit((unsigned char)text[i])) return false;
    }
    auto hex = [&](int from, int n) { return (uint32_t)strtoul(text.substr(from, n).c_str(), nullptr, 16); };
    g.Data1 = hex(1, 8);
    g.Data2 = (WORD)hex(10, 4);
    g.Data3 = (WORD)hex(15, 4);
    g.Data4[0] = (BYTE)hex(20, 2);
    g.Data4[1] = (BYTE)hex(22, 2);
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = (BYTE)hex(25 + 2 * i, 2);
    return true;
}

} // namespace tessary

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID) { return initialize(); }
void WINAPI CoUninitialize(void) { uninitialize(); }
HRESULT WINAPI OleInitialize(LPVOID) { return initialize(); }
void WINAPI OleUninitialize(void) { uninitialize(); }

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    std::string progid = tessary::utf8_from_bstr(lpszProgID), text;
    if (progid.empty() || !read_default(progid + "\\CLSID", text) ||
        !tessary::parse_guid(text, *lpclsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid,
                                LPVOID *ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    tessary::office::ServerKind kind;
    if (!tessary::office::server_kind(rclsid, kind)) return REGDB_E_CLASSNOTREG;
    std::string server;
    if (!read_default("CLSID\\" + tessary::guid_text(rclsid) + "\\LocalServer32", server) ||
        server.empty())
        return REGDB_E_CLASSNOTREG;
    DWORD err;
    std::string soffice = tessary::find_program(server, err);
    if (soffice.empty()) return CO_E_SERVER_EXEC_FAILURE;
    IDispatch *app = tessary::office::create_application(kind, soffice);
    if (!app) return CO_E_SERVER_EXEC_FAILURE; // no private work folder could be made
    HRESULT hr = app->QueryInterface(riid, ppv);
    app->Release();
    return hr;
}

BSTR WINAPI SysAllocStringLen(const OLECHAR *strIn, UINT ui) {
    BSTR b = alloc_bstr(ui);
    if (b && strIn) wmemcpy(b, strIn, ui);
    else if (b) wmemset(b, 0, ui);
    return b;
}

BSTR WINAPI SysAllocString(const OLECHAR *psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, (UINT)wcslen(psz));
}

void WINAPI SysFreeString(BSTR bstrString) {
    if (bstrString) ::operator delete((uint32_t *)bstrString - 1);
}

UINT WINAPI SysStringLen(BSTR pbstr) {
    return pbstr ? ((uint32_t *)pbstr)[-1] / sizeof(OLECHAR) : 0;
}

void WINAPI VariantInit(VARIANTARG *pvarg) {
    if (pvarg) memset(pvarg, 0, sizeof *pvarg);
}

HRESULT WINAPI VariantClear(VARIANTARG *pvarg) {
    if (!pvarg) return E_INVALIDARG;
    switch (pvarg->vt) {
    case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
    case VT_DISPATCH:
        if (pvarg->pdispVal) pvarg->pdispVal->Release();
        break;
    case VT_UNKNOWN:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
    default:
        break;
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    VARIANT copy = *pvargSrc;
    if (copy.vt == VT_BSTR && copy.bstrVal) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (copy.vt == VT_DISPATCH && copy.pdispVal) {
        copy.pdispVal->AddRef();
    } else if (copy.vt == VT_UNKNOWN && copy.punkVal) {
        copy.punkVal->AddRef();
    }
    VariantClear(pvargDest);
    *pvargDest = copy;
    return S_OK;
}

} // extern "C"
