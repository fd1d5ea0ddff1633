// What the instance properties page and its schedule, destination and calendar
// parts share inside pages/: the source name of their reports, in-house texts
// and templates, and the platform calls they make alike.
#pragma once

#include "atl/atlcomcli.h"
#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "qorlib/SResManager.h"

namespace pages::instance {

// The source file that every report of these pages names.
inline constexpr const char* kSourceFile = ".\\ObjectAdminPage";

// The in-house string of that id.
inline QorLib301::SWCharString Message(UINT id) { return QorLib301::SResManager::LoadStringW(id, 0); }

// The text of a BSTR (a null BSTR is empty).
inline QorLib301::SWCharString Text(BSTR text) { return QorLib301::SWCharString(static_cast<const OLECHAR*>(text)); }

// The scheduling info of an object: get_SchedulingInfo, then its
// ISSchedulingInfo (E_POINTER when it gives no object).
inline HRESULT GetSchedulingInfo(ISInfoObject* object, ATL::CComPtr<ISSchedulingInfo>& info)
{
    info.Release();
    if (!object) return E_POINTER;
    ATL::CComPtr<IUnknown> unknown;
    HRESULT hr = object->get_SchedulingInfo(&unknown);
    if (SUCCEEDED(hr) && !unknown) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    return server::QueryFacet(unknown.p, info);
}

// The repository of an object's parent collection (E_POINTER for a step that gives nothing).
inline HRESULT GetObjectRepository(ISInfoObject* object, ATL::CComPtr<IDepotix>& repository)
{
    repository.Release();
    if (!object) return E_POINTER;
    ATL::CComPtr<ISInfoObjects> parents;
    HRESULT hr = object->get_ParentInfoObjects(&parents);
    if (SUCCEEDED(hr) && !parents) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    hr = parents->get_Depotix(&repository);
    if (SUCCEEDED(hr) && !repository) hr = E_POINTER;
    return hr;
}

// The objects of a query (E_POINTER when it succeeds without a collection).
inline HRESULT RunQuery(IDepotix* repository, const QorLib301::SWCharString& text,
                        ATL::CComPtr<ISInfoObjects>& result)
{
    result.Release();
    if (!repository) return E_POINTER;
    ATL::CComBSTR query(text.str());
    HRESULT hr = repository->Query(query, &result);
    if (SUCCEEDED(hr) && !result) hr = E_POINTER;
    return hr;
}

// The next object of a collection, or null (FetchNext with a count of 1 not S_OK).
inline ATL::CComPtr<ISInfoObject> FetchOne(ISInfoObjects* collection)
{
    ISInfoObject* object = nullptr;
    LONG fetched = 0;
    ATL::CComPtr<ISInfoObject> held;
    const HRESULT hr = collection->FetchNext(1, &object, &fetched);
    held.Attach(object);
    if (hr != S_OK) held.Release();
    return held;
}

}  // namespace pages::instance
