// The base of the DOM's COM objects: one reference count (com::RefCounted) and IDispatch without type
// information, since the libraries call the DOM through its interfaces only.
#pragma once

#include "atl/atlcomcli.h"
#include "com/dispatch.h"
#include "com/unknown.h"

namespace msxml::detail {

using ATL::CComPtr;

template <class... Interfaces>
class Object : public com::RefCounted<Interfaces...> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// What QueryInterface answers: the interface found (null: none) with a reference of its own.
inline HRESULT Answer(IUnknown* found, void** ppv)
{
    *ppv = found;
    if (found == nullptr) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

}  // namespace msxml::detail
