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

    // Appends {script}{pathinfo}?action=-10005 to url; false (url as it was,
    // error naming the request variable) when the request cannot give its URL
    // parts.
    static bool BuildBasicURL(IUnknown* request, QorLib301::SWCharString& url, QorLib301::SWCharString& error);

protected:
    ISInfoObject* m_pInfoObj = nullptr;
};
