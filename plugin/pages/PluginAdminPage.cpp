/*
 * Balances the constructor's AddRef with one Release in the destructor, and skips both when the
 * object is null.
 */
#include "pages/PluginAdminPage.h"

CPluginAdminPage::CPluginAdminPage(ISInfoObject* infoObject) : m_pInfoObj(infoObject)
{
    if (m_pInfoObj) m_pInfoObj->AddRef();
}

CPluginAdminPage::~CPluginAdminPage()
{
    if (m_pInfoObj) m_pInfoObj->Release();
}
