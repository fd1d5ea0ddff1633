// The admin page of a repository object: the object-level pages that admin
// pages share, and the user's platform session of the page.
#pragma once

#include "pages/PluginAdminPage.h"

class CObjectAdminPage : public CPluginAdminPage {
public:
    explicit CObjectAdminPage(ISInfoObject* infoObject);

    // The user's platform session through the object's parent collection and
    // its repository; the caller owns the reference. The first failure code.
    HRESULT GetZelmontSession(ISZelmontSession** session);
};
