// The admin page of an analysis report: one page object per request, on the
// report's info object. The desktop dispatcher hands it the report's admin
// routes and runs its saved-view deletion before it lists the saved views.
#pragma once

#include "pages/ObjectAdminPage.h"

class CAnalysisAdminPage : public CObjectAdminPage {
public:
    explicit CAnalysisAdminPage(ISInfoObject* infoObject);

    // The report's admin pages by the posted "cmd". Not served yet: a negative result.
    int HandleRequest(IUnknown* request, ErrorLog* errorLog) override;
    // The report's tab frameset. Not served yet: a negative result.
    int HandleGetTabFrame(IUnknown* request, ErrorLog* errorLog);
    // The new-report wizard's frameset. Not served yet: a negative result.
    int HandleGetNewObjectFrmset(IUnknown* request, ErrorLog* errorLog);

    // Deletes the saved views that the request names: "delete" (how many) and
    // "delete_entry0" … "delete_entryN-1" (their ids). 1 when the last id that
    // could be read was deleted, else 0; writes no page.
    int HandleDeleteSavedViews(IUnknown* request, ErrorLog* errorLog);
    // Deletes the report's child whose SI_ID reads as exactly this text; false
    // when the report has no such child (nothing changes then).
    bool DeleteSavedView(BSTR id);
};
