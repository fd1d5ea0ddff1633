// The calendar of a schedule as text: which table an entry lands in, the
// sentence of each kind of dated entry, names in the session's locale, and
// what a calendar that cannot be read does.
#include "InstancePagesFixture.h"

#include "qorlib/SDateTime.h"
#include "qorlib/SLocale.h"

namespace calendar_text_test {

using namespace instancetest;
using reportserver::CalendarDayData;

// A calendar day: start (day, month, year), end (day, month, year), weekday, week.
CalendarDayData Day(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, LONG dayOfWeek, LONG week)
{
    return CalendarDayData{sd, sm, sy, ed, em, ey, dayOfWeek, week};
}

std::u16string Row(const std::u16string& cell) { return u"<tr><td class='list'>" + cell + u"</td></tr>"; }

constexpr const char16_t* kAllDays = u"Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday";

class CalendarTextTest : public InstancePagesTest {
protected:
    CComPtr<ISSchedulingInfo> Scheduling(std::vector<CalendarDayData> days)
    {
        SchedulingData data;
        data.type = vzScheduleTypeCalendar;
        data.calendarDays = std::move(days);
        AddInstance(kInstance, std::move(data));
        CComPtr<IUnknown> unknown;
        EXPECT_EQ(Object(kInstance)->get_SchedulingInfo(&unknown), S_OK);
        CComPtr<ISSchedulingInfo> info;
        unknown->QueryInterface(ISSchedulingInfo::kIID, reinterpret_cast<void**>(&info));
        return info;
    }
    // GetRecurrPropCalendar's result and text (which starts as "untouched").
    std::pair<bool, std::u16string> Text(std::vector<CalendarDayData> days)
    {
        CComPtr<ISSchedulingInfo> info = Scheduling(std::move(days));
        SWCharString text(u"untouched");
        const bool ok = Page()->GetRecurrPropCalendar(Log(), info, text);
        return {ok, text.str()};
    }
};

TEST_F(CalendarTextTest, AnEmptyCalendarGivesAnEmptyText)
{
    EXPECT_EQ(Text({}), std::make_pair(true, std::u16string()));
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

// The three tables in their order, each entry by week, start month and start
// day; an entry with a start day but no start month is a week-of-month entry.
TEST_F(CalendarTextTest, EntriesLandInTheWeekdayWeekOfMonthAndDatedTablesInThatOrder)
{
    const auto [ok, text] = Text({
        Day(5, 3, 2024, 5, 3, 2024, 0, 0),  // dated, one day
        Day(0, 0, 0, 0, 0, 0, 2, 0),        // weekday: Monday
        Day(0, 0, 0, 0, 0, 0, 3, 2),        // week of month: Tuesday of week 2
        Day(0, 0, 0, 0, 0, 0, 0, 0),        // weekday: every day
        Day(15, 0, 0, 20, 0, 0, 0, 0),      // a start day without a month: week of month
        Day(5, 3, 2024, 9, 3, 2024, 0, 0),  // dated, a range
    });
    EXPECT_TRUE(ok);
    const std::u16string weekdays = Fill(11632, {Row(u"Monday") + Row(kAllDays)});
    const std::u16string weekOfMonth =
        Fill(11633, {Row(FillString(48036, {u"Tuesday", u"2"})) + Row(FillString(48036, {kAllDays, u"0"}))});
    const std::u16string dated =
        Fill(11633, {Row(FillString(61055, {u"March", u"5", u"2024", u"March", u"5", u"2024"})) +
                     Row(FillString(61005, {u"March", u"5", u"2024", u"March", u"9", u"2024"}))});
    EXPECT_EQ(text, weekdays + weekOfMonth + dated);
}

struct SentenceCase {
    const char* name;
    CalendarDayData day;
    UINT id;
    std::vector<std::u16string> values;  // in placeholder order
};

// The sentence of each kind of dated entry: which of start day, month and year
// are given chooses the row, week and weekday the kind.
TEST_F(CalendarTextTest, EachDatedEntryGetsTheSentenceOfItsDatesAndKind)
{
    const SentenceCase cases[] = {
        {"all, week and weekday", Day(1, 1, 2024, 30, 6, 2024, 2, 1), 61001,
         {u"January", u"1", u"2024", u"June", u"30", u"2024", u"1st", u"Monday"}},
        {"all, last week", Day(1, 1, 2024, 30, 6, 2024, 0, 6), 61002,
         {u"January", u"1", u"2024", u"June", u"30", u"2024"}},
        {"all, third week", Day(1, 1, 2024, 30, 6, 2024, 0, 3), 61003,
         {u"January", u"1", u"2024", u"June", u"30", u"2024", u"3rd"}},
        {"all, weekday", Day(1, 1, 2024, 30, 6, 2024, 6, 0), 61004,
         {u"January", u"1", u"2024", u"June", u"30", u"2024", u"Friday"}},
        {"all, one day", Day(5, 3, 2024, 5, 3, 2024, 0, 0), 61055,
         {u"March", u"5", u"2024", u"March", u"5", u"2024"}},
        {"all, a range of days", Day(5, 3, 2024, 9, 3, 2024, 0, 0), 61005,
         {u"March", u"5", u"2024", u"March", u"9", u"2024"}},
        {"all, the same day a year later", Day(5, 3, 2024, 5, 3, 2025, 0, 0), 61005,
         {u"March", u"5", u"2024", u"March", u"5", u"2025"}},
        {"day and month, week and weekday", Day(1, 4, 0, 30, 9, 0, 1, 5), 61006,
         {u"April", u"1", u"September", u"30", u"5th", u"Sunday"}},
        {"day and month, every day", Day(1, 4, 0, 1, 4, 0, 0, 0), 61010, {u"April", u"1", u"April", u"1"}},
        {"day and year, weekday", Day(3, 0, 2023, 9, 0, 2024, 7, 0), 61014,
         {u"3rd", u"9th", u"2023", u"2024", u"Saturday"}},
        {"day and year, one day of the month", Day(3, 0, 2023, 3, 0, 2024, 0, 0), 61065,
         {u"3rd", u"3rd", u"2023", u"2024"}},
        {"day, last week", Day(1, 0, 0, 7, 0, 0, 0, 6), 61017, {u"1st", u"7th"}},
        {"day, one day of the month", Day(21, 0, 0, 21, 0, 0, 0, 0), 61070, {u"21st", u"21st"}},
        {"day, a range", Day(21, 0, 0, 22, 0, 0, 0, 0), 61020, {u"21st", u"22nd"}},
        {"month and year, week", Day(0, 2, 2024, 0, 5, 2024, 0, 4), 61023,
         {u"February", u"May", u"2024", u"2024", u"4th"}},
        {"month, weekday", Day(0, 4, 0, 0, 9, 0, 6, 0), 61029, {u"April", u"September", u"Friday"}},
        {"year, every day", Day(0, 0, 2024, 0, 0, 2025, 0, 0), 61035, {u"2024", u"2025"}},
        {"nothing, week and weekday", Day(0, 0, 0, 0, 0, 0, 4, 2), 61036, {u"2nd", u"Wednesday"}},
        {"nothing, every day", Day(0, 0, 0, 0, 0, 0, 0, 0), 61040, {}},
    };
    PagePtr page = Page();
    for (const SentenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        QorLib301::SResString expected(c.id);
        for (const std::u16string& v : c.values) expected << SWCharString(v);
        ASSERT_FALSE(String(c.id).empty());
        const CalendarDayData& d = c.day;
        EXPECT_EQ(page->GetCalendarRunText(d.startDay, d.startMonth, d.startYear, d.endDay, d.endMonth, d.endYear,
                                           d.weekNumber, d.dayOfWeek)
                      .str(),
                  expected.getString().str());
    }
}

// Month and weekday names come in the locale of the user's session; without a
// session (or its locale) in the user's default locale, 1024.
TEST_F(CalendarTextTest, NamesComeInTheSessionsLocaleElseTheDefault)
{
    reportserver::UserData german;
    german.id = kAdmin;
    german.name = u"administrator";
    german.administrator = true;
    german.locale = 1031;
    platform.AddUser(german);
    const CalendarDayData d = Day(1, 3, 2024, 31, 3, 2024, 2, 1);
    auto sentence = [&](InstancePage& page) {
        return page.GetCalendarRunText(d.startDay, d.startMonth, d.startYear, d.endDay, d.endMonth, d.endYear,
                                       d.weekNumber, d.dayOfWeek)
            .str();
    };
    const std::u16string march1031 = QorLib301::SLocale::GetMonthString(3, 1031).str();
    const std::u16string monday1031 = QorLib301::SLocale::GetWeekdayString(2, 1031).str();
    ASSERT_NE(march1031, u"March");
    std::u16string text = sentence(*Page());
    EXPECT_TRUE(Contains(text, march1031)) << Narrow(text);
    EXPECT_TRUE(Contains(text, monday1031)) << Narrow(text);

    const std::u16string march1024 = QorLib301::SLocale::GetMonthString(3, 1024).str();
    platform.faults().FailCall("ISSession::get_Locale", E_FAIL);
    text = sentence(*Page());
    EXPECT_TRUE(Contains(text, march1024) && !Contains(text, march1031)) << Narrow(text);

    PagePtr withoutObject(new InstancePage(nullptr));
    text = sentence(*withoutObject);
    EXPECT_TRUE(Contains(text, march1024) && !Contains(text, march1031)) << Narrow(text);
}

TEST_F(CalendarTextTest, WeekOrdinalAndDayNames)
{
    for (LONG w = 1; w <= 5; ++w) EXPECT_EQ(CObjectAdminPage::GetWeekOfMonthText(w).str(), String(61100 + w));
    EXPECT_EQ(CObjectAdminPage::GetWeekOfMonthText(6).str(), String(61132));
    EXPECT_TRUE(QorLib301::SAssertLog::Records().empty());
    for (const LONG w : {0, 7, -1}) {
        QorLib301::SAssertLog::ClearRecords();
        EXPECT_EQ(CObjectAdminPage::GetWeekOfMonthText(w).str(), u"");
        EXPECT_EQ(AssertMessages(), std::vector<std::u16string>{u"Invalid week of month number"});
    }
    EXPECT_EQ(CObjectAdminPage::GetOrdinalText(22).str(), u"22nd");
    EXPECT_EQ(CObjectAdminPage::GetLongDayNames(0).str(), kAllDays);
    EXPECT_EQ(CObjectAdminPage::GetLongDayNames(1).str(), u"Sunday");
    EXPECT_EQ(CObjectAdminPage::GetLongDayNames(7).str(), u"Saturday");
    EXPECT_EQ(CObjectAdminPage::GetLongDayNames(8).str(), u"");
    EXPECT_EQ(CObjectAdminPage::GetLongDayNames(-1).str(), u"");
}

// A calendar that cannot be had, or an entry that cannot be fetched, is
// reported and leaves the text as it was; a getter that fails is only
// asserted and reads as 0.
TEST_F(CalendarTextTest, UnreadableCalendarsAreReportedGettersOnlyAsserted)
{
    CComPtr<ISSchedulingInfo> info = Scheduling({Day(0, 0, 0, 0, 0, 0, 2, 0)});
    for (const char* call : {"ISSchedulingInfo::get_CalendarDays", "ISCalendarDays::get_Item"}) {
        SCOPED_TRACE(call);
        request.ClearResponse();
        platform.faults().FailCall(call, E_ACCESSDENIED);
        SWCharString text(u"untouched");
        EXPECT_FALSE(Page()->GetRecurrPropCalendar(Log(), info, text));
        EXPECT_EQ(text.str(), u"untouched");
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].function, u"CObjectAdminPage::GetRecurrPropCalendar");
        EXPECT_EQ(errors[0].location.rfind(u".\\ObjectAdminPage(", 0), 0u);
    }

    // The count fails: no entries, no tables.
    request.ClearResponse();
    platform.faults().FailCall("ISCalendarDays::get_Count", E_FAIL);
    SWCharString text;
    EXPECT_TRUE(Page()->GetRecurrPropCalendar(Log(), info, text));
    EXPECT_EQ(text.str(), u"");
    EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 1u);

    // The weekday fails: the entry reads as every day.
    platform.faults().FailCall("ISCalendarDay::get_DayOfWeek", E_FAIL, -1);
    EXPECT_TRUE(Page()->GetRecurrPropCalendar(Log(), info, text));
    EXPECT_EQ(text.str(), Fill(11632, {Row(kAllDays)}));
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

}  // namespace calendar_text_test
