// The calendar of a schedule as text: a table of weekday entries, one of
// week-of-month entries and one of dated entries, each row a sentence made of
// the in-house library's strings.
#include "pages/InstancePageParts.h"
#include "pages/ObjectAdminPage.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SIArray.h"
#include "qorlib/SLocale.h"

using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SIArray;
using QorLib301::SResString;
using QorLib301::SWCharString;
using namespace pages::instance;

namespace {

// Passed as the function name in every report that GetRecurrPropCalendar's fail lambda makes.
constexpr const char* kFunction = "CObjectAdminPage::GetRecurrPropCalendar";

constexpr UINT kWeekdayTable = 11632;
constexpr UINT kDayTable = 11633;
constexpr UINT kWeekOfMonthRow = 48036;  // %1 day names, %2 week number
constexpr UINT kOrdinalBase = 61100;     // + the day number (weeks 1 to 5 too)
constexpr UINT kLastWeek = 61132;
// Week numbers 1 to 5 map to ordinal strings, and this value selects the last-week string instead.
// It decides both the kind 2 string id and what GetWeekOfMonthText returns.
constexpr LONG kLastWeekNumber = 6;
// The locale of a session that cannot be asked: the user's default.
constexpr LCID kDefaultLocale = 1024;

// A failing getter does not stop the page: its output keeps its initial 0, and an assertion is
// raised only when assertions are enabled for this file.
void Assert(HRESULT hr, int line, const char* what)
{
    if (FAILED(hr) && QorLib301::ShouldAssert(__FILE__)) QorLib301::SAssert(__FILE__, line, what);
}

// The cell text goes in as it is, so sentences and day names become one-cell rows of class 'list'.
SWCharString Row(const SWCharString& cell) { return SWCharString(u"<tr><td class='list'>") + cell + u"</td></tr>"; }

// The values of one calendar day; a getter that fails is asserted and leaves 0.
struct DayValues {
    LONG startDay = 0, startMonth = 0, startYear = 0;
    LONG endDay = 0, endMonth = 0, endYear = 0;
    LONG dayOfWeek = 0, week = 0;
};

// The string ids of the dated entries, by which of the start day, month and
// year are given: kind 1 (week and weekday), kind 2 in the last week, kind 2 in
// another week, kind 3 (weekday), kind 4 (neither), and kind 4 on a single day
// (0: none).
struct DatedIds {
    bool day, month, year;
    UINT kind1, kind2LastWeek, kind2, kind3, kind4, kind4SingleDay;
};
// All eight combinations of the day, month and year flags appear once, so the search in
// GetCalendarRunText always stops inside the table. A kind4SingleDay of 0 makes that entry fall
// back to kind4.
constexpr DatedIds kDatedIds[] = {
    {true, true, true, 61001, 61002, 61003, 61004, 61005, 61055},
    {true, true, false, 61006, 61007, 61008, 61009, 61010, 0},
    {true, false, true, 61011, 61012, 61013, 61014, 61015, 61065},
    {true, false, false, 61016, 61017, 61018, 61019, 61020, 61070},
    {false, true, true, 61021, 61022, 61023, 61024, 61025, 0},
    {false, true, false, 61026, 61027, 61028, 61029, 61030, 0},
    {false, false, true, 61031, 61032, 61033, 61034, 61035, 0},
    {false, false, false, 61036, 61037, 61038, 61039, 61040, 0},
};

}  // namespace

// Reads every calendar day, sorts the indices into three groups, then fetches each entry again to
// build up to three tables in a fixed order: weekday, week-of-month, dated. On failure the error
// is reported, false is returned and text keeps its old contents.
bool CObjectAdminPage::GetRecurrPropCalendar(ErrorLog* errorLog, ISSchedulingInfo* scheduling, SWCharString& text)
{
    // The error text ReportCOMError writes into message is dropped; only the report and the false
    // result remain.
    auto fail = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kSourceFile, line, kFunction, message);
        return false;
    };
    if (!scheduling) return fail(E_POINTER, __LINE__);
    CComPtr<ISCalendarDays> days;
    HRESULT hr = scheduling->get_CalendarDays(&days);
    // A success with no collection is treated as E_POINTER, so that days can be dereferenced
    // below.
    if (SUCCEEDED(hr) && !days) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);
    LONG count = 0;
    // If get_Count fails, count stays 0: no entries are read and text becomes empty, with true.
    Assert(days->get_Count(&count), __LINE__, "days->get_Count");

    // The entry at a 1-based index, with the values asked for.
    auto fetch = [&](LONG index, CComPtr<ISCalendarDay>& day) {
        // CComPtr's address-of expects an empty pointer, so any entry held from an earlier call is
        // released first.
        day.Release();
        HRESULT fetched = days->get_Item(CComVariant(index), &day);
        if (SUCCEEDED(fetched) && !day) fetched = E_POINTER;
        return fetched;
    };

    // Only the 1-based indices are kept; each pass below calls get_Item again, so every entry is
    // fetched twice.
    SIArray<int> weekdayEntries;
    SIArray<int> weekOfMonthEntries;
    SIArray<int> datedEntries;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISCalendarDay> day;
        if (hr = fetch(i, day); FAILED(hr)) return fail(hr, __LINE__);
        LONG week = 0, startMonth = 0, startDay = 0;
        Assert(day->get_WeekNumber(&week), __LINE__, "day->get_WeekNumber");
        Assert(day->get_StartMonth(&startMonth), __LINE__, "day->get_StartMonth");
        Assert(day->get_StartDay(&startDay), __LINE__, "day->get_StartDay");
        // A start month makes an entry dated; otherwise a week number or a start day makes it
        // week-of-month; otherwise it is a weekday entry. Example: week 2, month 0, day 0 goes to
        // the week-of-month table.
        if (startMonth != 0)
            datedEntries.add(static_cast<int>(i));
        else if (week != 0 || startDay != 0)
            weekOfMonthEntries.add(static_cast<int>(i));
        else
            weekdayEntries.add(static_cast<int>(i));
    }

    // Built apart from text so that a failure in a later pass leaves the caller's text untouched.
    SWCharString result;
    if (weekdayEntries.getSize() > 0) {
        SWCharString rows;
        for (std::size_t n = 0; n < weekdayEntries.getSize(); ++n) {
            CComPtr<ISCalendarDay> day;
            if (hr = fetch(weekdayEntries[n], day); FAILED(hr)) return fail(hr, __LINE__);
            LONG dayOfWeek = 0;
            Assert(day->get_DayOfWeek(&dayOfWeek), __LINE__, "day->get_DayOfWeek");
            // A day of week of 0 yields all seven names in one row (see GetLongDayNames).
            rows += Row(GetLongDayNames(dayOfWeek));
        }
        result += (LoadHTMLTemplate(kWeekdayTable) << rows).getString();
    }
    if (weekOfMonthEntries.getSize() > 0) {
        SWCharString rows;
        for (std::size_t n = 0; n < weekOfMonthEntries.getSize(); ++n) {
            CComPtr<ISCalendarDay> day;
            if (hr = fetch(weekOfMonthEntries[n], day); FAILED(hr)) return fail(hr, __LINE__);
            LONG dayOfWeek = 0, week = 0;
            Assert(day->get_DayOfWeek(&dayOfWeek), __LINE__, "day->get_DayOfWeek");
            Assert(day->get_WeekNumber(&week), __LINE__, "day->get_WeekNumber");
            // Example: day of week 2 and week 3 fill string 48036 with GetLongDayNames(2) as %1
            // and 3 as %2.
            rows += Row(SResString(kWeekOfMonthRow) << GetLongDayNames(dayOfWeek) << static_cast<int>(week));
        }
        // The week-of-month and dated tables share the same template.
        result += (LoadHTMLTemplate(kDayTable) << rows).getString();
    }
    if (datedEntries.getSize() > 0) {
        SWCharString rows;
        for (std::size_t n = 0; n < datedEntries.getSize(); ++n) {
            CComPtr<ISCalendarDay> day;
            if (hr = fetch(datedEntries[n], day); FAILED(hr)) return fail(hr, __LINE__);
            DayValues v;
            Assert(day->get_StartDay(&v.startDay), __LINE__, "day->get_StartDay");
            Assert(day->get_StartMonth(&v.startMonth), __LINE__, "day->get_StartMonth");
            Assert(day->get_StartYear(&v.startYear), __LINE__, "day->get_StartYear");
            Assert(day->get_EndDay(&v.endDay), __LINE__, "day->get_EndDay");
            Assert(day->get_EndMonth(&v.endMonth), __LINE__, "day->get_EndMonth");
            Assert(day->get_EndYear(&v.endYear), __LINE__, "day->get_EndYear");
            Assert(day->get_DayOfWeek(&v.dayOfWeek), __LINE__, "day->get_DayOfWeek");
            Assert(day->get_WeekNumber(&v.week), __LINE__, "day->get_WeekNumber");
            const SWCharString sentence = GetCalendarRunText(v.startDay, v.startMonth, v.startYear, v.endDay,
                                                             v.endMonth, v.endYear, v.week, v.dayOfWeek);
            // Empty sentences are skipped, but the table is still written even when every row was
            // skipped.
            if (!sentence.isEmpty()) rows += Row(sentence);
        }
        result += (LoadHTMLTemplate(kDayTable) << rows).getString();
    }
    text = result;
    return true;
}

SWCharString CObjectAdminPage::GetCalendarRunText(LONG startDay, LONG startMonth, LONG startYear, LONG endDay,
                                                  LONG endMonth, LONG endYear, LONG week, LONG dayOfWeek)
{
    // Any failure to get the session or its locale leaves kDefaultLocale.
    LCID locale = kDefaultLocale;
    CComPtr<ISZelmontSession> session;
    if (SUCCEEDED(GetZelmontSession(&session)) && session) {
        if (FAILED(session->get_Locale(&locale))) locale = kDefaultLocale;
    }

    // Example: week 2 with day of week 0 gives kind 2; week 0 with day of week 3 gives kind 3;
    // both 0 give kind 4.
    const int kind = week != 0 ? (dayOfWeek != 0 ? 1 : 2) : (dayOfWeek != 0 ? 3 : 4);
    const bool day = startDay != 0, month = startMonth != 0, year = startYear != 0;
    const DatedIds* ids = kDatedIds;
    while (ids->day != day || ids->month != month || ids->year != year) ++ids;

    UINT id = 0;
    switch (kind) {
    case 1: id = ids->kind1; break;
    // Week 6 takes the last-week id; AddWeekAndWeekdayText then appends no week text for it.
    case 2: id = week == kLastWeekNumber ? ids->kind2LastWeek : ids->kind2; break;
    case 3: id = ids->kind3; break;
    default: {
        // One day: the same start and end day, and month and year where the entry names them both.
        const bool singleDay =
            startDay == endDay && (!month || (startMonth == endMonth && startYear == endYear));
        // Example: start and end day both 5, no month given, in a row with a nonzero single-day
        // id: that id is used instead of kind4.
        id = ids->kind4SingleDay != 0 && singleDay ? ids->kind4SingleDay : ids->kind4;
        break;
    }
    }

    auto monthName = [&](LONG m) { return QorLib301::SLocale::GetMonthString(static_cast<int>(m), locale); };
    SResString sentence(id);
    // Values are inserted in placeholder order. With day, month and year: start month name, start
    // day, start year, end month name, end day, end year. Without the year those two are left out.
    if (day && month) {
        sentence << monthName(startMonth) << static_cast<int>(startDay);
        if (year) sentence << static_cast<int>(startYear);
        sentence << monthName(endMonth) << static_cast<int>(endDay);
        if (year) sentence << static_cast<int>(endYear);
    } else if (day) {
        // Without a month, days are inserted as ordinal strings rather than as numbers.
        sentence << GetOrdinalText(startDay) << GetOrdinalText(endDay);
        if (year) sentence << static_cast<int>(startYear) << static_cast<int>(endYear);
    } else if (month) {
        sentence << monthName(startMonth) << monthName(endMonth);
        if (year) sentence << static_cast<int>(startYear) << static_cast<int>(endYear);
    } else if (year) {
        sentence << static_cast<int>(startYear) << static_cast<int>(endYear);
    }
    // The week and weekday values come after all date values in the string's placeholders.
    AddWeekAndWeekdayText(sentence, kind, week, dayOfWeek, locale);
    return sentence.getString();
}

void CObjectAdminPage::AddWeekAndWeekdayText(SResString& text, int kind, LONG week, LONG dayOfWeek, LCID locale)
{
    // Kind 1 appends the week text and then the weekday, kind 3 only the weekday, kind 2 the week
    // unless it is the last week, and kind 4 nothing.
    switch (kind) {
    case 1:
        text << GetWeekOfMonthText(week) << QorLib301::SLocale::GetWeekdayString(static_cast<int>(dayOfWeek), locale);
        break;
    case 2:
        if (week != kLastWeekNumber) text << GetWeekOfMonthText(week);
        break;
    case 3: text << QorLib301::SLocale::GetWeekdayString(static_cast<int>(dayOfWeek), locale); break;
    default: break;
    }
}

SWCharString CObjectAdminPage::GetWeekOfMonthText(LONG week)
{
    // Example: week 3 loads string kOrdinalBase + 3, the same id GetOrdinalText(3) loads.
    if (week >= 1 && week <= 5) return SResString(kOrdinalBase + static_cast<UINT>(week)).getString();
    if (week == kLastWeekNumber) return SResString(kLastWeek).getString();
    // Any other week number asserts (when enabled) and gives an empty string.
    if (QorLib301::ShouldAssert(__FILE__))
        QorLib301::SAssert(__FILE__, __LINE__, "week >= 1 && week <= 6", u"Invalid week of month number");
    return {};
}

SWCharString CObjectAdminPage::GetOrdinalText(LONG number)
{
    // The number is added to kOrdinalBase as it is; example: 21 loads kOrdinalBase + 21.
    return SResString(kOrdinalBase + static_cast<UINT>(number)).getString();
}

SWCharString CObjectAdminPage::GetLongDayNames(LONG dayOfWeek)
{
    // 0 stands for every day: GetLongDay indices 1 to 6 and then 0, joined with ", ".
    if (dayOfWeek == 0) {
        SWCharString names;
        for (int day : {1, 2, 3, 4, 5, 6, 0}) {
            if (!names.isEmpty()) names += u", ";
            names += QorLib301::SDateTimeString::GetLongDay(day);
        }
        return names;
    }
    // Values 1 to 7 are shifted down by one to GetLongDay's index; anything else gives an empty
    // string.
    if (dayOfWeek >= 1 && dayOfWeek <= 7) return QorLib301::SDateTimeString::GetLongDay(static_cast<int>(dayOfWeek - 1));
    return {};
}
