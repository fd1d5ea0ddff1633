// An info object that passes every call on to another one: a test derives
// from it and overrides the calls whose answers it wants to change (a parent
// collection of its own, files that record what they get, ...). It is
// reference counted (the count starts at 0: hold it in a CComPtr);
// QueryInterface answers IUnknown, IDispatch and ISInfoObject itself and asks
// the inner object for any other interface.
#pragma once

#include <atomic>
#include <utility>

#include "atl/atlcomcli.h"
#include "reportserver/objectmodel.h"

namespace testsupport {

// Each method not overridden by a test's subclass answers exactly as the inner object would,
// HRESULT and out-values included.
class ForwardingInfoObject : public ISInfoObject {
public:
    // The CComPtr keeps a reference to the inner object for the wrapper's whole life. The
    // constructor does not AddRef the wrapper itself.
    explicit ForwardingInfoObject(ATL::CComPtr<ISInfoObject> inner) : inner_(std::move(inner)) {}
    // Virtual, so the `delete this` in Release destroys a derived test class completely.
    virtual ~ForwardingInfoObject() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // The null check comes first, so the out-pointer is never written through null. Clearing
        // it next leaves null behind on any failure.
        if (!object) return E_POINTER;
        *object = nullptr;
        // For any other interface the pointer handed out is the inner object's own. Calls through
        // it, and its reference count, bypass this wrapper and its overrides.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_ISInfoObject)
            return inner_->QueryInterface(iid, object);
        *object = static_cast<ISInfoObject*>(this);
        // A returned interface carries a reference, which the caller releases.
        AddRef();
        return S_OK;
    }
    // Atomic, so AddRef and Release from different threads lose no counts.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The decremented count is kept in a local because refs_ no longer exists after `delete
        // this`.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

// params is the parenthesized parameter list and args the matching argument list. For example,
// INFO_OBJECT_FORWARD(get_ID, (LONG * id), (id)) becomes HRESULT get_ID(LONG * id) override {
// return inner_->get_ID(id); }.
#define INFO_OBJECT_FORWARD(method, params, args) \
    HRESULT method params override { return inner_->method args; }
    // Each entry is marked override, so a name or signature that differs from ISInfoObject's fails
    // to compile instead of silently declaring a new method.
    INFO_OBJECT_FORWARD(GetTypeInfoCount, (UINT * count), (count))
    INFO_OBJECT_FORWARD(GetTypeInfo, (UINT index, LCID locale, ITypeInfo** info), (index, locale, info))
    INFO_OBJECT_FORWARD(GetIDsOfNames, (REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids),
                          (iid, names, count, locale, ids))
    INFO_OBJECT_FORWARD(Invoke,
                          (DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argument),
                          (id, iid, locale, flags, params, result, exception, argument))
    INFO_OBJECT_FORWARD(get_PropertyBag, (PropertyBag * *bag), (bag))
    INFO_OBJECT_FORWARD(get_Property, (BSTR name, VARIANT* value), (name, value))
    INFO_OBJECT_FORWARD(put_Property, (BSTR name, VARIANT value), (name, value))
    INFO_OBJECT_FORWARD(get_ID, (LONG * id), (id))
    INFO_OBJECT_FORWARD(get_ParentID, (LONG * id), (id))
    INFO_OBJECT_FORWARD(get_Title, (BSTR * title), (title))
    INFO_OBJECT_FORWARD(put_Title, (BSTR title), (title))
    INFO_OBJECT_FORWARD(get_Description, (BSTR * description), (description))
    INFO_OBJECT_FORWARD(put_Description, (BSTR description), (description))
    INFO_OBJECT_FORWARD(get_Instance, (VARIANT_BOOL * instance), (instance))
    INFO_OBJECT_FORWARD(get_Locale, (LCID * locale), (locale))
    INFO_OBJECT_FORWARD(get_DesktopActions, (ISDesktopActions * *actions), (actions))
    INFO_OBJECT_FORWARD(get_ParentInfoObjects, (ISInfoObjects * *collection), (collection))
    INFO_OBJECT_FORWARD(get_Icon, (LONG type, VARIANT* picture), (type, picture))
    INFO_OBJECT_FORWARD(ResolveAction, (LONG value, LONG action, VARIANT argument), (value, action, argument))
    INFO_OBJECT_FORWARD(get_Files, (ISFiles * *files), (files))
    INFO_OBJECT_FORWARD(RequestProperty, (VARIANT name), (name))
    INFO_OBJECT_FORWARD(get_SchedulingInfo, (IUnknown * *info), (info))
    INFO_OBJECT_FORWARD(get_ProcessingInfo, (IUnknown * *info), (info))
    INFO_OBJECT_FORWARD(Reserved26, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(GetPluginInterface, (BSTR name, IUnknown** out), (name, out))
    INFO_OBJECT_FORWARD(DispatchDesktopPage, (IUnknown * request, LONG page, LONG extra), (request, page, extra))
    INFO_OBJECT_FORWARD(Reserved29, (LONG a, LONG b), (a, b))
    INFO_OBJECT_FORWARD(get_CUID, (BSTR * cuid), (cuid))
    INFO_OBJECT_FORWARD(get_SecurityInfo, (ISSecurityInfo * *security), (security))
    INFO_OBJECT_FORWARD(Reserved32, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(put_ParentID, (LONG id), (id))
    INFO_OBJECT_FORWARD(Reserved34, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(get_ProgID, (BSTR * progId), (progId))
    INFO_OBJECT_FORWARD(Reserved36, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(Reserved37, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(Reserved38, (LONG value), (value))
    INFO_OBJECT_FORWARD(Reserved39, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(Reserved40, (), ())
    INFO_OBJECT_FORWARD(Reserved41, (), ())
    INFO_OBJECT_FORWARD(Reserved42, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(get_Kind, (BSTR * kind), (kind))
    INFO_OBJECT_FORWARD(Reserved44, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(Reserved45, (IUnknown * *out), (out))
    INFO_OBJECT_FORWARD(Reserved46, (LONG value), (value))
    INFO_OBJECT_FORWARD(UpdateVersion, (LONG version), (version))
    INFO_OBJECT_FORWARD(SetPropertyValue, (BSTR name, VARIANT value), (name, value))
#undef INFO_OBJECT_FORWARD

protected:
    // Protected, so a derived override can still reach the inner object for the parts it leaves
    // unchanged.
    ATL::CComPtr<ISInfoObject> inner_;

private:
    // Starts at 0, so the first CComPtr that takes the object makes it 1, and its last Release
    // deletes it.
    std::atomic<ULONG> refs_{0};
};

}  // namespace testsupport
