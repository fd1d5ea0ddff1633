/*
 * Reads one boolean property of a platform object through its ISInfoObject facet and property bag,
 * keeping true as the answer until a value is read.
 */
#include "server/PublishSettings.h"

#include "atl/atlcomcli.h"
#include "reportserver/objectmodel.h"

HRESULT PublishSettings::GetEnablePublish(VARIANT_BOOL* enable, IUnknown* object) const noexcept
{
    if (!enable) return E_FAIL;
    *enable = VARIANT_TRUE;
    if (!object) return E_POINTER;
    try {
        ATL::CComPtr<ISInfoObject> info;
        HRESULT hr = object->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&info));
        if (FAILED(hr)) return hr;
        if (!info) return E_NOINTERFACE;
        ATL::CComPtr<PropertyBag> bag;
        hr = info->get_PropertyBag(&bag);
        if (FAILED(hr)) return hr;
        if (!bag) return E_POINTER;

        ATL::CComVariant name(kEnablePublishProperty);
        ATL::CComPtr<Property> item;
        hr = bag->get_Item(name, &item);
        if (FAILED(hr)) return hr;
        // A property that is absent without an error keeps enable true and succeeds.
        if (!item) return S_OK;

        ATL::CComVariant value(true);
        hr = item->get_Value(&value);
        if (FAILED(hr)) return hr;
        if (value.vt != VT_BOOL) {
            hr = value.ChangeType(VT_BOOL);
            if (FAILED(hr)) return hr;
        }
        *enable = value.boolVal;
        return S_OK;
    } catch (...) {
        // Only an allocation can throw here.
        return E_OUTOFMEMORY;
    }
}
