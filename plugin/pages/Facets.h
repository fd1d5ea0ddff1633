// Asking a request object (or a platform object) for one of its interfaces, and
// a platform session for its user.
#pragma once

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "reportserver/objectmodel.h"

namespace pages {

// The interface I of the object into facet: the QueryInterface result, E_POINTER
// for no object, E_NOINTERFACE when it succeeded without a pointer.
template <class I>
HRESULT QueryFacet(IUnknown* object, ATL::CComPtr<I>& facet)
{
    facet.Release();
    if (!object) return E_POINTER;
    HRESULT hr = object->QueryInterface(I::kIID, reinterpret_cast<void**>(&facet));
    if (SUCCEEDED(hr) && !facet) hr = E_NOINTERFACE;
    if (FAILED(hr)) facet.Release();
    return hr;
}

// The interface I of the object, or null.
template <class I>
ATL::CComPtr<I> QueryFacet(IUnknown* object)
{
    ATL::CComPtr<I> facet;
    QueryFacet(object, facet);
    return facet;
}

// The user's information object of a platform session: get_UserInfo's failure,
// E_POINTER for no session, E_NOINTERFACE when it gives none.
inline HRESULT GetUserInfo(ISZelmontSession* session, ATL::CComPtr<ISZelmontUserInfo>& user)
{
    user.Release();
    if (!session) return E_POINTER;
    ATL::CComPtr<ISUserInfo> info;
    const HRESULT hr = session->get_UserInfo(&info);
    if (FAILED(hr)) return hr;
    return QueryFacet(info, user);
}

// The user's session of a platform object: its parent collection, that
// collection's repository, the repository's session. The first failure (E_POINTER
// for a step that gives nothing).
inline HRESULT GetObjectSession(ISInfoObject* object, ATL::CComPtr<ISZelmontSession>& session)
{
    session.Release();
    if (!object) return E_POINTER;
    ATL::CComPtr<ISInfoObjects> parents;
    HRESULT hr = object->get_ParentInfoObjects(&parents);
    if (SUCCEEDED(hr) && !parents) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    ATL::CComPtr<IDepotix> repository;
    hr = parents->get_Depotix(&repository);
    if (SUCCEEDED(hr) && !repository) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    return repository->get_Session(&session);
}

}  // namespace pages
