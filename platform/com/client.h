// The caller's side of automation: the argument variants a client passes to an office
// server's members, and one call with the arguments in their written order.
#pragma once

#include "com/oleauto.h"

#include <string>
#include <vector>

namespace tessary::com {

inline VARIANT ShortArg(SHORT v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}

// An optional argument left out.
inline VARIANT MissingArg() {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_ERROR;
    x.scode = (SCODE)DISP_E_PARAMNOTFOUND;
    return x;
}

// Owns a new BSTR: VariantClear frees it.
inline VARIANT TextArg(const std::string &s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = tessary::bstr_from_utf8(s);
    return x;
}

// A by-reference view of v, which stays its owner.
inline VARIANT RefArg(VARIANT *v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BYREF | VT_VARIANT;
    x.pvarVal = v;
    return x;
}

// Invokes a member with the arguments in their meaning's order (DISPPARAMS takes them last
// first); a property put passes its value as the named DISPID_PROPERTYPUT argument. The
// exception's description goes to *error and its wCode to *code when asked for; the rest of
// it is freed.
inline HRESULT InvokeInOrder(IDispatch *d, DISPID id, WORD flags, std::vector<VARIANT> args,
                             VARIANT *result = nullptr, std::string *error = nullptr,
                             WORD *code = nullptr) {
    if (!d) return E_POINTER;
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p{rev.empty() ? nullptr : rev.data(), nullptr, (UINT)rev.size(), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        p.rgdispidNamedArgs = &put;
        p.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, &info, &argErr);
    if (error) *error = tessary::utf8_from_bstr(info.bstrDescription);
    if (code) *code = info.wCode;
    if (info.bstrSource) SysFreeString(info.bstrSource);
    if (info.bstrDescription) SysFreeString(info.bstrDescription);
    if (info.bstrHelpFile) SysFreeString(info.bstrHelpFile);
    return hr;
}

} // namespace tessary::com
