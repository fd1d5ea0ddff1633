// The user's information object of a platform session, and the session of a
// platform object.
#pragma once

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "reportserver/objectmodel.h"
#include "server/RequestHelpers.h"

namespace pages {

// The user's information object of a platform session: get_UserInfo's failure,
// E_POINTER for no session, E_NOINTERFACE when it gives none.
inline HRESULT GetUserInfo(ISZelmontSession* session, ATL::CComPtr<ISZelmontUserInfo>& user)
{
    user.Release();
    if (!session) return E_POINTER;
    ATL::CComPtr<ISUserInfo> info;
    const HRESULT hr = session->get_UserInfo(&info);
    if (FAILED(hr)) return hr;
    return server::QueryFacet(info, user);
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
