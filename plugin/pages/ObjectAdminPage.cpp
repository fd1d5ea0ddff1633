/*
 * Builds the object admin page on its base page and hands out the object's platform session,
 * detached so the caller owns it.
 */
#include "pages/ObjectAdminPage.h"

#include "pages/Facets.h"

using ATL::CComPtr;

CObjectAdminPage::CObjectAdminPage(ISInfoObject* infoObject) : CPluginAdminPage(infoObject) {}

HRESULT CObjectAdminPage::GetZelmontSession(ISZelmontSession** session)
{
    if (!session) return E_POINTER;
    CComPtr<ISZelmontSession> held;
    const HRESULT hr = pages::GetObjectSession(m_pInfoObj, held);
    *session = held.Detach();
    return hr;
}
