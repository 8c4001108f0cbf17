// The common part of the automation objects: reference counting, QueryInterface, names to
// dispatch ids, and Invoke's handling of argument order, named arguments, by-reference
// variants and exceptions, so that each object only implements its members.
#pragma once

#include "com/oleauto.h"

#include <atomic>
#include <string>
#include <vector>

namespace tessary::com {

struct Member {
    const char *name;
    DISPID id;
};

// The arguments of one call in the order the caller means them (DISPPARAMS holds them last
// first), each seen through any by-reference indirection. A missing argument is one past the
// end, VT_EMPTY, or VT_ERROR with DISP_E_PARAMNOTFOUND.
class Args {
  public:
    explicit Args(std::vector<VARIANT> values) : values_(std::move(values)) {}
    size_t size() const { return values_.size(); }
    bool missing(size_t i) const;
    // False when the argument is missing or not of the kind.
    bool text(size_t i, std::string &out) const;
    bool boolean(size_t i, bool &out) const;

  private:
    std::vector<VARIANT> values_; // views: they own nothing
};

// Sets the wCode of the exception that the member call running on this thread reports.
void set_exception_code(WORD code);

class DispatchObject : public IDispatch {
  public:
    DispatchObject(const char *source, std::vector<Member> members)
        : source_(source), members_(std::move(members)) {}
    virtual ~DispatchObject() = default;

    HRESULT QueryInterface(REFIID riid, void **ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT *pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                          DISPID *rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo,
                   UINT *puArgErr) override;

  protected:
    // One member call. result is VT_EMPTY on entry; a failure that the server reports as an
    // exception returns DISP_E_EXCEPTION with its description in error, and with the code
    // that set_exception_code gave during the call as the exception's wCode (0 when none). A
    // C++ exception that escapes the call is reported the same way ("internal error: ...",
    // code 0), so that a fault of the server never ends its caller.
    virtual HRESULT call(DISPID id, WORD flags, const Args &args, VARIANT &result,
                         std::string &error) = 0;

  private:
    std::atomic<ULONG> refs_{1};
    const char *source_;
    std::vector<Member> members_;
};

} // namespace tessary::com
