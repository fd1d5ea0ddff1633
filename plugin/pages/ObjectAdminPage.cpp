#include "pages/ObjectAdminPage.h"

using ATL::CComPtr;

CObjectAdminPage::CObjectAdminPage(ISInfoObject* infoObject) : CPluginAdminPage(infoObject) {}

HRESULT CObjectAdminPage::GetZelmontSession(ISZelmontSession** session)
{
    if (!session) return E_POINTER;
    if (!m_pInfoObj) return E_POINTER;
    CComPtr<ISInfoObjects> parents;
    HRESULT hr = m_pInfoObj->get_ParentInfoObjects(&parents);
    if (FAILED(hr)) return hr;
    if (!parents) return E_POINTER;
    CComPtr<IDepotix> depotix;
    hr = parents->get_Depotix(&depotix);
    if (FAILED(hr)) return hr;
    if (!depotix) return E_POINTER;
    return depotix->get_Session(session);
}
