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

    // --- the categories of the object (pages/CategoryList.cpp)

    // The page of the object's (posted "id") categories of one tree: "personal"
    // for the personal tree (below 47), any other text for the corporate tree
    // (below 45). One page of GetObjectsPerPage categories in name order (the
    // "sortingOrder" cookie DESC reverses it), keyset-paged on (SI_NAME, SI_ID),
    // with a page index over a window of 15 pages and the total. 1 when the page
    // was written; 0 when the request lacks a facet or the page was refused;
    // after an error or message page, 1 when it was written, else 0.
    int GetCategories(IUnknown* request, ErrorLog* errorLog, QorLib301::SWCharString tree);
    // The commands "corpcat" and "perscat".
    int HandleGetCorporateCategories(IUnknown* request, ErrorLog* errorLog);
    int HandleGetPersonalCategories(IUnknown* request, ErrorLog* errorLog);

    // --- the categories of a new object (pages/CategoryAssignment.cpp)

    // The command "newc": the page on which the new object's categories are
    // chosen: the chosen ones ("oldselcats" and the picked "catid"), the path
    // down to the category browsed ("curcat", 45 by default) and its
    // sub-categories, searchable ("searchtext") and paged by (name, id)
    // ("pagenav", "startat", "startatid"). 1 when the page was written, 0 when
    // the request lacks a facet or the page was refused; after an error or
    // message page 1 or 0 as that page was written; E_POINTER for no request.
    int GetNewObjectCategoryProperties(IUnknown* request, ErrorLog* errorLog);
    // Adds the page's object to the categories whose ids the text names
    // (separated by "*"), those where the user may add it (right 6, or
    // 0x20000006 as their owner), and commits them all at once: S_FALSE when the
    // text names no id, else the commit's result.
    HRESULT AddObjectToCategories(const QorLib301::SWCharString& categories);
};
