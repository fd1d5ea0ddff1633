// The admin page of a repository object: the object-level pages that admin
// pages share, and the user's platform session of the page.
#pragma once

#include "pages/PluginAdminPage.h"

class CObjectAdminPage : public CPluginAdminPage {
public:
    explicit CObjectAdminPage(ISInfoObject* infoObject);

    // --- an instance of the object: its properties page (pages/InstanceProperties.cpp),
    // schedule summary (pages/ScheduleSummary.cpp), destination summary
    // (pages/DestinationSummary.cpp) and calendar text (pages/CalendarText.cpp).
    // The free helpers are in pages/InstancePages.h.

    // The command "tmpinstprop": the properties of the instance whose id is
    // posted as "iid" (status, times, error message or file, recurrence,
    // machine, destination) and a link back ("sreturn", or the object's
    // instances tab). 1 when the page was written; 0 when it stopped after a
    // report without a page (a request facet or the instance's scheduling info
    // missing, the page refused); after a message, failure or error page, 1
    // when that page was written and 0 when it was not.
    int HandleGetInstanceProperty(IUnknown* request, ErrorLog* errorLog);

    // The schedule summary of an instance (template 11631): its recurrence,
    // next run time, server group and events. Calendar templates and events are
    // links unless the cookie "EMBED" is "1". False after a reported failure
    // (errorText holds the failure's text where there is one).
    bool GetRecurrInfoFromInst(CookieData* cookies, IDepotix* repository, ISInfoObject* instance, ErrorLog* errorLog,
                               QorLib301::SWCharString& summary, QorLib301::SWCharString& errorText);
    // The server group of the instance's schedule (templates 11759-11761); a
    // group that no longer exists is logged (49864 and the title) and shown (49865).
    bool HandleInstanceGetServerGroupInfo(ErrorLog* errorLog, IDepotix* repository, ISInfoObject* instance,
                                          QorLib301::SWCharString& groupText, QorLib301::SWCharString& errorText);
    // Appends the events the instance waits for (template 11762), joined by
    // " , "; missing ones are logged (49866 and the title) and noted (49867).
    // Nothing for an instance that waits for none.
    bool HandleInstanceGetEventInfo(ErrorLog* errorLog, IDepotix* repository, ISInfoObject* instance, bool links,
                                    QorLib301::SWCharString& eventText, QorLib301::SWCharString& errorText);

    // Appends the summary of where the instance's output goes (FTP, e-mail,
    // disk, inbox). statusId is the instance's status text id: a run that
    // succeeded shows its own file name. False after a reported failure
    // (errorText holds its text, or stays empty) and for a destination of an
    // unknown kind.
    bool BuildDestinationInformation(ErrorLog* errorLog, ISInfoObject* instance, LONG statusId,
                                     QorLib301::SWCharString& summary, QorLib301::SWCharString& errorText);
    // The destination plug-in of that name (a system object below 29); the
    // caller owns *plugin. notFound when there is none. False after a reported
    // failure.
    bool GetDestinationPlugin(ErrorLog* errorLog, ISInfoObject* instance, BSTR name, ISDestinationPlugin** plugin,
                              bool* notFound, QorLib301::SWCharString& errorText);
    // Appends the names of the recipients (at most the first 1000 ids, in one
    // query) to names; the count's failure, or GetSystemObjectNames' result.
    HRESULT BuildNameListFromIds(ISRecipientIds* recipients, IDepotix* repository, QorLib301::SWCharString& names,
                                 QorLib301::SWCharString& errorText);

    // The calendar of the schedule as up to three tables: the weekday entries
    // (11632), the week-of-month entries and the dated entries (11633). False,
    // text untouched, after a reported failure to read the calendar.
    bool GetRecurrPropCalendar(ErrorLog* errorLog, ISSchedulingInfo* scheduling, QorLib301::SWCharString& text);
    // The sentence of one dated entry, month and weekday names in the locale of
    // the user's session (1024 without one).
    QorLib301::SWCharString GetCalendarRunText(LONG startDay, LONG startMonth, LONG startYear, LONG endDay,
                                               LONG endMonth, LONG endYear, LONG week, LONG dayOfWeek);
    // Fills the week and weekday placeholders of a dated entry's sentence for
    // its kind (1 week and weekday, 2 week, 3 weekday, 4 neither).
    static void AddWeekAndWeekdayText(QorLib301::SResString& text, int kind, LONG week, LONG dayOfWeek, LCID locale);
    // "1st" .. "5th" for weeks 1 to 5, "last" for 6; empty (and asserted) otherwise.
    static QorLib301::SWCharString GetWeekOfMonthText(LONG week);
    // The ordinal of a day number (string 61100 + n).
    static QorLib301::SWCharString GetOrdinalText(LONG number);
    // The day's name (1 Sunday .. 7 Saturday); 0 every day's, Monday first.
    static QorLib301::SWCharString GetLongDayNames(LONG dayOfWeek);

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
