#include "com/dispatch.h"

#include <exception>
#include <strings.h>

namespace tessary::com {

namespace {

// The variant an argument means, through by-reference indirections; false for a null
// reference or a kind that is not understood.
bool view(const VARIANT &in, VARIANT &out) {
    VariantInit(&out);
    if (!(in.vt & VT_BYREF)) {
        out = in;
        return true;
    }
    if (!in.pvarVal) return false;
    switch (in.vt & ~VT_BYREF) {
    case VT_VARIANT:
        if (in.pvarVal->vt & VT_BYREF) return view(*in.pvarVal, out);
        out = *in.pvarVal;
        return true;
    case VT_I2:
        out.vt = VT_I2, out.iVal = *in.piVal;
        return true;
    case VT_I4:
        out.vt = VT_I4, out.lVal = *in.plVal;
        return true;
    case VT_BOOL:
        out.vt = VT_BOOL, out.boolVal = *in.pboolVal;
        return true;
    case VT_ERROR:
        out.vt = VT_ERROR, out.scode = *in.pscode;
        return true;
    case VT_BSTR:
        out.vt = VT_BSTR, out.bstrVal = *in.pbstrVal;
        return true;
    case VT_DISPATCH:
        out.vt = VT_DISPATCH, out.pdispVal = *in.ppdispVal;
        return true;
    default:
        return false;
    }
}

} // namespace

bool Args::missing(size_t i) const {
    if (i >= values_.size()) return true;
    const VARIANT &v = values_[i];
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

bool Args::text(size_t i, std::string &out) const {
    if (missing(i) || values_[i].vt != VT_BSTR) return false;
    out = utf8_from_bstr(values_[i].bstrVal);
    return true;
}

bool Args::boolean(size_t i, bool &out) const {
    if (missing(i)) return false;
    const VARIANT &v = values_[i];
    switch (v.vt) {
    case VT_BOOL:
        out = v.boolVal != VARIANT_FALSE;
        return true;
    case VT_I2:
        out = v.iVal != 0;
        return true;
    case VT_I4:
        out = v.lVal != 0;
        return true;
    default:
        return false;
    }
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void **ppvObject) {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppvObject = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++refs_; }

ULONG DispatchObject::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT *pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID,
                                      DISPID *rgDispId) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
    std::string name = utf8_from_bstr(rgszNames[0]);
    for (const Member &m : members_) {
        if (strcasecmp(m.name, name.c_str()) == 0) {
            rgDispId[0] = m.id;
            // Argument names are not known: the caller passes arguments by position.
            return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

namespace {
thread_local WORD t_exception_code = 0;
}

void set_exception_code(WORD code) { t_exception_code = code; }

HRESULT DispatchObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                               DISPPARAMS *pDispParams, VARIANT *pVarResult,
                               EXCEPINFO *pExcepInfo, UINT *puArgErr) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    bool known = false;
    for (const Member &m : members_) known = known || m.id == dispIdMember;
    if (!known) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    DISPPARAMS &params = pDispParams ? *pDispParams : none;
    if (params.cArgs > 0 && !params.rgvarg) return E_INVALIDARG;
    // The only named argument understood is the value of a property put.
    if (params.cNamedArgs > 1 ||
        (params.cNamedArgs == 1 &&
         (!(wFlags & DISPATCH_PROPERTYPUT) || !params.rgdispidNamedArgs ||
          params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
        return DISP_E_NONAMEDARGS;
    std::vector<VARIANT> values(params.cArgs);
    for (UINT i = 0; i < params.cArgs; ++i) {
        UINT from = params.cArgs - 1 - i; // rgvarg holds the last argument first
        if (!view(params.rgvarg[from], values[i])) {
            if (puArgErr) *puArgErr = from;
            return DISP_E_TYPEMISMATCH;
        }
    }
    VARIANT result;
    VariantInit(&result);
    std::string error;
    t_exception_code = 0;
    HRESULT hr;
    try {
        hr = call(dispIdMember, wFlags, Args(std::move(values)), result, error);
    } catch (const std::exception &e) {
        // A fault of the server is the caller's failed call, never its end.
        VariantClear(&result);
        error = std::string("internal error: ") + e.what();
        t_exception_code = 0;
        hr = DISP_E_EXCEPTION;
    } catch (...) {
        VariantClear(&result);
        error = "internal error";
        t_exception_code = 0;
        hr = DISP_E_EXCEPTION;
    }
    if (hr == DISP_E_EXCEPTION && pExcepInfo) {
        *pExcepInfo = EXCEPINFO{};
        pExcepInfo->wCode = t_exception_code;
        pExcepInfo->bstrSource = bstr_from_utf8(source_);
        pExcepInfo->bstrDescription = bstr_from_utf8(error);
        pExcepInfo->scode = E_FAIL;
    }
    if (SUCCEEDED(hr) && pVarResult) {
        *pVarResult = result; // the caller's variant is overwritten, not cleared, as on Windows
    } else {
        VariantClear(&result);
    }
    return hr;
}

} // namespace tessary::com
