// The base of the OLAP client's objects: the reference count of
// com::RefCounted; QueryInterface for IUnknown, IDispatch, the primary interface
// (an IDispatch) and the others listed, each refused while the test hooks have
// switched it off; and IDispatch without type information.
#pragma once

#include <type_traits>
#include <utility>

#include "atl/atlcomcli.h"
#include "com/dispatch.h"
#include "com/unknown.h"
#include "olapclient/connection.h"

namespace olapclient::detail {

template <class Primary, class... Others>
class Object : public com::RefCounted<Primary, Others...> {
    static_assert(std::is_base_of_v<IDispatch, Primary>);

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (Faults().IsDisabled(riid)) return E_NOINTERFACE;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == Primary::kIID)
            *ppv = static_cast<Primary*>(this);
        else
            static_cast<void>((FindOther<Others>(riid, ppv) || ...));
        if (*ppv == nullptr) return E_NOINTERFACE;
        this->AddRef();
        return S_OK;
    }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

private:
    template <class Other>
    bool FindOther(REFIID riid, void** ppv)
    {
        if (riid != Other::kIID) return false;
        *ppv = static_cast<Other*>(this);
        return true;
    }
};

// A new object with one reference, owned by the pointer.
template <class T, class... Args>
ATL::CComPtr<T> Make(Args&&... args)
{
    ATL::CComPtr<T> made;
    made.Attach(new T(std::forward<Args>(args)...));
    return made;
}

}  // namespace olapclient::detail
