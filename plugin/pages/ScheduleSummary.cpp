// The schedule summary of a pending instance: how it recurs, when it runs
// next, on which server group it runs and which events it waits for.
#include "pages/AdminUrls.h"
#include "pages/InstancePageParts.h"
#include "pages/ObjectAdminPage.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SWebEncode.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;
using namespace pages::instance;

namespace {

// These function names go to ReportFailure, so each reported COM failure names the method it came
// from.
constexpr const char* kRecurrence = "CObjectAdminPage::GetRecurrInfoFromInst";
constexpr const char* kServerGroup = "CObjectAdminPage::HandleInstanceGetServerGroupInfo";
constexpr const char* kEvents = "CObjectAdminPage::HandleInstanceGetEventInfo";

// Templates.
constexpr UINT kSummary = 11631;
constexpr UINT kCalendarLink = 11637;
constexpr UINT kCalendarText = 12032;
constexpr UINT kGroupFirstAvailable = 11759;
constexpr UINT kGroupPreferred = 11760;
constexpr UINT kGroupSpecified = 11761;
constexpr UINT kGroup = 11798;
constexpr UINT kEventList = 11762;

// Strings.
constexpr UINT kOnce = 48029;
constexpr UINT kEvery = 48030;  // %1 days, %2 hours, %3 minutes
constexpr UINT kDaily = 47350;
constexpr UINT kType3 = 47351;
constexpr UINT kMonthly = 48034;
constexpr UINT kNthDay = 48031;
constexpr UINT kFirstMonday = 48032;
constexpr UINT kLastDay = 48033;
constexpr UINT kNoCalendar = 60318;
constexpr UINT kGroupMissingLog = 49864;
constexpr UINT kGroupMissing = 49865;
constexpr UINT kEventsMissingLog = 49866;
constexpr UINT kEventsMissing = 49867;

// These schedule type values have no named vz constant, so the switch matches them as plain
// numbers: 3 selects the kType3 text and 9 the calendar template lookup.
constexpr LONG kScheduleTypeTemplate = 9;
constexpr LONG kScheduleTypeWeekly = 3;

// The caller passes its own line, so a failed title read asserts at the call site rather than
// here.
SWCharString Title(ISInfoObject* object, int line)
{
    CComBSTR title;
    if (FAILED(object->get_Title(&title)) && QorLib301::ShouldAssert(__FILE__))
        QorLib301::SAssert(__FILE__, line, "object->get_Title");
    return Text(title);
}

// Reports a failure; the message lands in errorText when it is given.
void ReportFailure(ErrorLog* errorLog, HRESULT hr, int line, const char* function, SWCharString* errorText)
{
    SWCharString message;
    CBasicPage::ReportCOMError(errorLog, hr, kSourceFile, line, function, message);
    // Query failures pass nullptr, so those messages reach only the error log and leave the
    // caller's errorText as it was.
    if (errorText) *errorText = message;
}

// Asserts only when asserting is enabled for this file, and execution goes on in both cases, so a
// failed getter leaves its out value at the default the caller set.
void Assert(HRESULT hr, int line, const char* what)
{
    if (FAILED(hr) && QorLib301::ShouldAssert(__FILE__)) QorLib301::SAssert(__FILE__, line, what);
}

}  // namespace

// The summary is the kSummary template filled in this order: recurrence, HTML-encoded next run
// time, server group text, event text. Any failure returns false and leaves summary untouched, but
// the group and event helpers may already have written errorText.
bool CObjectAdminPage::GetRecurrInfoFromInst(CookieData* cookies, IDepotix* repository, ISInfoObject* instance,
                                             ErrorLog* errorLog, SWCharString& summary, SWCharString& errorText)
{
    CComPtr<ISSchedulingInfo> scheduling;
    if (const HRESULT hr = GetSchedulingInfo(instance, scheduling); FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kRecurrence, &errorText);
        return false;
    }
    {
        // The calendar days are not used after this block; fetching them only checks that the
        // scheduling info yields them, and a success with a null pointer counts as E_POINTER.
        CComPtr<ISCalendarDays> days;
        HRESULT hr = scheduling->get_CalendarDays(&days);
        if (SUCCEEDED(hr) && !days) hr = E_POINTER;
        if (FAILED(hr)) {
            ReportFailure(errorLog, hr, __LINE__, kRecurrence, &errorText);
            return false;
        }
    }

    // Calendar names and events are links unless the console embeds the page.
    bool links = true;
    if (cookies) {
        CComBSTR embed;
        // Only a cookie value of exactly "1" turns links off; a missing cookie, a failed read or
        // any other value keeps them.
        if (SUCCEEDED(cookies->GetCookie(CComBSTR(u"EMBED"), &embed)) && Text(embed).compare(u"1") == 0) links = false;
    }

    // If get_Type fails, type stays 0, and a type that no case matches leaves recurrence empty in
    // the summary.
    LONG type = 0;
    Assert(scheduling->get_Type(&type), __LINE__, "scheduling->get_Type");
    SWCharString recurrence;
    switch (type) {
    case vzScheduleTypeOnce: recurrence = Message(kOnce); break;
    case vzScheduleTypeHourly: {
        SHORT hours = 0;
        SHORT minutes = 0;
        Assert(scheduling->get_IntervalHours(&hours), __LINE__, "scheduling->get_IntervalHours");
        Assert(scheduling->get_IntervalMinutes(&minutes), __LINE__, "scheduling->get_IntervalMinutes");
        // Intervals of 24 hours or more are split into days and remaining hours: 50 hours and 15
        // minutes give kEvery with 2, 2, 15. Below 24, days is 0 and the hours pass unchanged.
        const int days = hours >= 24 ? hours / 24 : 0;
        recurrence = SResString(kEvery) << days << (hours >= 24 ? hours % 24 : hours) << static_cast<int>(minutes);
        break;
    }
    case vzScheduleTypeDaily: {
        SHORT days = 0;
        Assert(scheduling->get_IntervalDays(&days), __LINE__, "scheduling->get_IntervalDays");
        // An interval of exactly one day uses the kDaily text; any other count goes through kEvery
        // with zero hours and minutes, so 3 days gives 3, 0, 0.
        if (days == 1)
            recurrence = SResString(kDaily).getString();
        else
            recurrence = SResString(kEvery) << static_cast<int>(days) << 0 << 0;
        break;
    }
    case kScheduleTypeWeekly: recurrence = Message(kType3); break;
    case vzScheduleTypeMonthly: {
        SHORT months = 0;
        Assert(scheduling->get_IntervalMonths(&months), __LINE__, "scheduling->get_IntervalMonths");
        recurrence = SResString(kMonthly) << static_cast<int>(months);
        break;
    }
    case vzScheduleTypeNthDay: {
        SHORT day = 0;
        Assert(scheduling->get_IntervalNthDay(&day), __LINE__, "scheduling->get_IntervalNthDay");
        recurrence = SResString(kNthDay) << static_cast<int>(day);
        break;
    }
    case vzScheduleType1stMonday: recurrence = Message(kFirstMonday); break;
    case vzScheduleTypeLastDay: recurrence = Message(kLastDay); break;
    case vzScheduleTypeCalendar:
        // GetRecurrPropCalendar fills recurrence itself. Its failure abandons the whole summary
        // and leaves errorText untouched here.
        if (!GetRecurrPropCalendar(errorLog, scheduling, recurrence)) return false;
        break;
    case kScheduleTypeTemplate: {
        LONG calendarId = 0;
        Assert(scheduling->get_CalendarTemplate(&calendarId), __LINE__, "scheduling->get_CalendarTemplate");
        // A failed query is only logged (errorText is not set) and fails the summary. An empty
        // result is not an error and shows kNoCalendar.
        SWCharString query(u"SELECT SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID = ");
        query << calendarId;
        CComPtr<ISInfoObjects> found;
        if (const HRESULT hr = RunQuery(repository, query, found); FAILED(hr)) {
            ReportFailure(errorLog, hr, __LINE__, kRecurrence, nullptr);
            return false;
        }
        LONG count = 0;
        Assert(found->get_Count(&count), __LINE__, "found->get_Count");
        if (count < 1) {
            recurrence = SResString(kNoCalendar).getString();
            break;
        }
        SWCharString name;
        // If the count is positive but FetchOne yields nothing, name stays empty and the link or
        // text is still built around it.
        if (CComPtr<ISInfoObject> calendar = FetchOne(found)) name = Title(calendar, __LINE__);
        if (links) {
            SWCharString parameters(u"id=");
            // A calendar id of 42 gives "id=42&sysobj", which becomes an action -10005 URL. Both
            // the URL and the name are HTML-encoded before they fill the template.
            parameters << calendarId << u"&sysobj";
            recurrence = LoadHTMLTemplate(kCalendarLink) << SWebEncode::HTMLEncode(BuildInfoObjectURL(-10005, parameters))
                                                         << SWebEncode::HTMLEncode(name);
        } else {
            recurrence = LoadHTMLTemplate(kCalendarText) << SWebEncode::HTMLEncode(name);
        }
        break;
    }
    default: break;
    }

    CComVariant nextRun;
    // When the read fails, the variant is cleared, so the date conversion below receives an empty
    // variant instead of whatever the failed call left.
    if (FAILED(instance->get_Property(CComBSTR(u"SI_NEXTRUNTIME"), &nextRun))) {
        Assert(E_FAIL, __LINE__, "instance->get_Property(SI_NEXTRUNTIME)");
        nextRun.Clear();
    }
    const SWCharString nextRunText = QorLib301::sicVariantDateToSString(nextRun);

    SWCharString groupText;
    // Each helper reports its own failures into errorText, and a false from either abandons the
    // summary.
    if (!HandleInstanceGetServerGroupInfo(errorLog, repository, instance, groupText, errorText)) return false;
    SWCharString eventText;
    if (!HandleInstanceGetEventInfo(errorLog, repository, instance, links, eventText, errorText)) return false;

    summary = LoadHTMLTemplate(kSummary) << recurrence << SWebEncode::HTMLEncode(nextRunText) << groupText << eventText;
    return true;
}

// If reading the choice fails, it defaults to first-available. Preferred and specified choices
// wrap the group text in their own template; every other value gets the plain first-available
// template.
bool CObjectAdminPage::HandleInstanceGetServerGroupInfo(ErrorLog* errorLog, IDepotix* repository,
                                                        ISInfoObject* instance, SWCharString& groupText,
                                                        SWCharString& errorText)
{
    CComPtr<ISSchedulingInfo> scheduling;
    if (const HRESULT hr = GetSchedulingInfo(instance, scheduling); FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kServerGroup, &errorText);
        return false;
    }
    LONG choice = vzGroupFirstAvailable;
    Assert(scheduling->get_ServerGroupChoice(&choice), __LINE__, "scheduling->get_ServerGroupChoice");

    SWCharString group;
    // The lookup runs for every choice other than first-available. For choices that are neither
    // preferred nor specified, the final selection ignores its result.
    if (choice != vzGroupFirstAvailable) {
        LONG groupId = 0;
        Assert(scheduling->get_ServerGroup(&groupId), __LINE__, "scheduling->get_ServerGroup");
        SWCharString query(u"SELECT SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID = ");
        query << groupId;
        CComPtr<ISInfoObjects> found;
        if (const HRESULT hr = RunQuery(repository, query, found); FAILED(hr)) {
            ReportFailure(errorLog, hr, __LINE__, kServerGroup, nullptr);
            return false;
        }
        // A missing group object is not a failure. The log gets kGroupMissingLog plus the instance
        // title, the page shows kGroupMissing in place of the group, and true is still returned.
        if (CComPtr<ISInfoObject> object = FetchOne(found)) {
            LONG id = 0;
            Assert(object->get_ID(&id), __LINE__, "object->get_ID");
            group = LoadHTMLTemplate(kGroup) << id << SWebEncode::HTMLEncode(Title(object, __LINE__));
        } else {
            LogError(errorLog, Message(kGroupMissingLog) + Title(instance, __LINE__));
            group += Message(kGroupMissing);
        }
    }

    if (choice == vzGroupPreferred)
        groupText = LoadHTMLTemplate(kGroupPreferred) << group;
    else if (choice == vzGroupSpecified)
        groupText = LoadHTMLTemplate(kGroupSpecified) << group;
    else
        groupText = LoadHTMLTemplate(kGroupFirstAvailable).getString();
    return true;
}

// Appends to eventText instead of replacing it, and leaves it unchanged when the instance has no
// event dependencies.
bool CObjectAdminPage::HandleInstanceGetEventInfo(ErrorLog* errorLog, IDepotix* repository, ISInfoObject* instance,
                                                  bool links, SWCharString& eventText, SWCharString& errorText)
{
    CComPtr<ISSchedulingInfo> scheduling;
    if (const HRESULT hr = GetSchedulingInfo(instance, scheduling); FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kEvents, &errorText);
        return false;
    }
    CComPtr<ISEventDependencies> dependencies;
    HRESULT hr = scheduling->get_Dependencies(&dependencies);
    if (SUCCEEDED(hr) && !dependencies) hr = E_POINTER;
    if (FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kEvents, &errorText);
        return false;
    }
    LONG expected = 0;
    Assert(dependencies->get_Count(&expected), __LINE__, "dependencies->get_Count");
    // With no dependencies there is nothing to look up, so no query runs.
    if (expected == 0) return true;

    SWCharString ids;
    LONG id = 0;
    LONG fetched = 0;
    // Ids are read one at a time until Next stops returning S_OK, then joined with commas: ids 5,
    // 8 and 13 give "5,8,13".
    while (dependencies->Next(1, &id, &fetched) == S_OK) {
        if (!ids.isEmpty()) ids += u",";
        ids << id;
    }
    // TOP caps the result at the dependency count, for example "SELECT TOP 3 SI_ID, SI_NAME FROM
    // CI_SYSTEMOBJECTS WHERE SI_ID IN (5,8,13)".
    SWCharString query(u"SELECT TOP ");
    query << expected << u" SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (" << ids << u")";
    CComPtr<ISInfoObjects> found;
    if (hr = RunQuery(repository, query, found); FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kEvents, &errorText);
        return false;
    }
    LONG count = 0;
    Assert(found->get_Count(&count), __LINE__, "found->get_Count");
    SWCharString missing;
    // Fewer objects than dependencies means some events were not found. This is logged with the
    // instance title and adds a kEventsMissing note after the found names, but it is not a
    // failure.
    if (count < expected) {
        LogError(errorLog, Message(kEventsMissingLog) + Title(instance, __LINE__));
        missing = Message(kEventsMissing);
    }

    SWCharString list;
    bool first = true;
    // The reset comes before fetching so FetchOne starts from the first found object.
    Assert(found->Reset(), __LINE__, "found->Reset");
    while (CComPtr<ISInfoObject> event = FetchOne(found)) {
        // Entries are separated by " , ". The first flag keeps the separator off the front and
        // later decides whether the missing note needs one.
        if (!first) list += u" , ";
        first = false;
        const SWCharString title = SWebEncode::HTMLEncode(Title(event, __LINE__));
        if (links) {
            LONG eventId = 0;
            Assert(event->get_ID(&eventId), __LINE__, "event->get_ID");
            // With links on, each title becomes an anchor that calls goEvent in the top window
            // with the event's id; otherwise only the encoded title is added.
            list << u"<a href=javascript:window.top.goEvent(" << eventId << u");>" << title << u"</a>";
        } else {
            list += title;
        }
    }
    if (!missing.isEmpty()) {
        if (!first) list += u" , ";
        list += missing;
    }
    eventText += (LoadHTMLTemplate(kEventList) << list).getString();
    return true;
}
