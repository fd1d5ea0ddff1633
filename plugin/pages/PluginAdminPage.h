// The admin page of one platform object: holds the info object it administers.
#pragma once

#include "pages/BasicPage.h"

class CPluginAdminPage : public CBasicPage {
public:
    // Keeps a reference of its own to the object (none when null).
    explicit CPluginAdminPage(ISInfoObject* infoObject);
    ~CPluginAdminPage() override;
    CPluginAdminPage(const CPluginAdminPage&) = delete;
    CPluginAdminPage& operator=(const CPluginAdminPage&) = delete;

protected:
    ISInfoObject* m_pInfoObj = nullptr;
};
