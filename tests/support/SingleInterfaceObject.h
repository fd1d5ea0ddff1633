// The IUnknown and IDispatch part of an object a test makes by hand for one
// interface I: QueryInterface answers IUnknown, IDispatch and I, the IDispatch
// calls are not implemented, and it is reference counted from 0 (hold it in a
// CComPtr, or AddRef it before handing it out through an out parameter).
#pragma once

#include <atomic>

#include "atl/atlcomcli.h"

namespace testsupport {

template <class I>
class SingleInterfaceObject : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != I::kIID) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

protected:
    virtual ~SingleInterfaceObject() = default;

private:
    std::atomic<ULONG> refs_{0};
};

}  // namespace testsupport
