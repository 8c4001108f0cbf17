// COM automation: initialisation, creation by ProgID, IDispatch with VARIANT arguments, and
// BSTR strings, for driving the office programs' automation servers.
//
// Classes are found as on Windows: HKEY_CLASSES_ROOT\<ProgID>\CLSID names the class, and
// HKEY_CLASSES_ROOT\CLSID\{...}\LocalServer32 its server program. The servers known here are
// "Word.Application" and "Excel.Application", served in-process over LibreOffice (com/office.h);
// the installation registers them only where LibreOffice is installed, so elsewhere creation
// fails with REGDB_E_CLASSNOTREG, as on a machine without the office programs.
//
// Ownership follows COM: CoCreateInstance and a VT_DISPATCH result hand out one reference that
// the caller releases; VariantClear frees what a VARIANT owns (its BSTR, its reference).
// Arguments in DISPPARAMS are in reverse order: rgvarg[0] is the last argument.
//
// OLECHAR is wchar_t, so L"..." literals are OLE strings; a BSTR holds Unicode code points and
// converts to and from UTF-8 with tessary::bstr_from_utf8 and tessary::utf8_from_bstr.
#pragma once

#include "win/windef.h"

#include <string>

typedef unsigned long ULONG; // a repeated identical typedef is allowed
typedef LONG HRESULT; // 32 bits, as on Windows
typedef LONG SCODE;
typedef short SHORT;
typedef SHORT VARIANT_BOOL;
typedef unsigned short VARTYPE;
typedef LONG DISPID;
typedef DWORD LCID;
typedef wchar_t OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
typedef OLECHAR *BSTR;

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_SERVER_EXEC_FAILURE ((HRESULT)0x80080005L)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID CLSID, IID;
typedef CLSID *LPCLSID;
typedef const GUID &REFGUID;
typedef const CLSID &REFCLSID;
typedef const IID &REFIID;

inline bool operator==(const GUID &a, const GUID &b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_BYREF = 0x4000,
};

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

struct IUnknown;
struct IDispatch;
struct ITypeInfo;

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONG lVal;
        SHORT iVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        double dblVal;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SHORT *piVal;
        LONG *plVal;
        VARIANT_BOOL *pboolVal;
        SCODE *pscode;
        BSTR *pbstrVal;
        IUnknown **ppunkVal;
        IDispatch **ppdispVal;
        struct tagVARIANT *pvarVal;
    };
} VARIANT, VARIANTARG, *LPVARIANT;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

typedef struct tagDISPPARAMS {
    VARIANTARG *rgvarg;
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void *pvReserved;
    HRESULT (*pfnDeferredFillIn)(struct tagEXCEPINFO *);
    SCODE scode;
} EXCEPINFO;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default; // objects end through Release
};
typedef IUnknown *LPUNKNOWN;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT *pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                                  DISPID *rgDispId) = 0;
    // A failing call that the server reports as an exception returns DISP_E_EXCEPTION with
    // pExcepInfo (when given) filled: source, description and scode; the caller frees its
    // strings.
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo,
                           UINT *puArgErr) = 0;

  protected:
    ~IDispatch() = default;
};
typedef IDispatch *LPDISPATCH;

extern "C" {

// Per thread, counted: each successful initialisation (S_OK, or S_FALSE when already
// initialised) is matched by one uninitialisation. The servers here run in the caller's
// process and need no apartment, so creation does not depend on it: a program whose start-up
// leaves initialisation to its class library works the same.
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize(void);
HRESULT WINAPI OleInitialize(LPVOID pvReserved);
void WINAPI OleUninitialize(void);

// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// REGDB_E_CLASSNOTREG for a class that
// is not registered or not served here; CO_E_SERVER_EXEC_FAILURE when its registered server
// program is missing; CLASS_E_NOAGGREGATION with an outer object; E_NOINTERFACE for an
// interface other than IUnknown and IDispatch.
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                REFIID riid, LPVOID *ppv);

BSTR WINAPI SysAllocString(const OLECHAR *psz);
BSTR WINAPI SysAllocStringLen(const OLECHAR *strIn, UINT ui);
void WINAPI SysFreeString(BSTR bstrString);
UINT WINAPI SysStringLen(BSTR pbstr);

void WINAPI VariantInit(VARIANTARG *pvarg);
// Frees what the variant owns (a BSTR, a reference) and leaves it VT_EMPTY; by-reference
// variants own nothing.
HRESULT WINAPI VariantClear(VARIANTARG *pvarg);
HRESULT WINAPI VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);

} // extern "C"

namespace tessary {

// A new BSTR with the text's code points (invalid UTF-8 bytes become U+FFFD); caller frees it
// with SysFreeString.
BSTR bstr_from_utf8(const std::string &text);
// The UTF-8 text of a BSTR (null: empty).
std::string utf8_from_bstr(const OLECHAR *text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back; false for a malformed text.
std::string guid_text(const GUID &guid);
bool parse_guid(const std::string &text, GUID &guid);

} // namespace tessary
