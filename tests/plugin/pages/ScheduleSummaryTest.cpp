// The schedule summary of a pending instance: the recurrence text of each
// schedule type, calendar templates and events as links or text, the server
// group, the events it waits for, and each failure with its error text.
#include "InstancePagesFixture.h"

#include "pages/AdminUrls.h"

#include <cstring>

namespace schedule_summary_test {

using namespace instancetest;

constexpr LONG kCalendar = 625;
constexpr LONG kGroup = 621;
// The angle brackets let the expected texts check that the page escapes the name as HTML, for
// example as "Reporting &lt;cluster&gt;".
constexpr const char16_t* kGroupName = u"Reporting <cluster>";

// Registers the system objects that the scheduling data refers to, so that the page finds their
// names. The ids 622, 626 and 632 are never registered, and the tests use them as objects that no
// longer exist.
class ScheduleSummaryTest : public InstancePagesTest {
protected:
    ScheduleSummaryTest()
    {
        // The names contain '<' and '&' so that each expected text also shows the HTML escaping.
        AddSystemObject(kCalendar, u"VantorZelmont.Calendar", u"Business <days>");
        AddSystemObject(kGroup, u"VantorZelmont.ServerGroup", kGroupName);
        AddSystemObject(630, u"VantorZelmont.Event", u"Warehouse loaded");
        AddSystemObject(631, u"VantorZelmont.Event", u"Month & year closed");
    }

    // Holds the page's boolean result and both out strings from one call.
    struct Summary {
        bool ok = false;
        std::u16string text;
        std::u16string errorText;
    };
    // Adds kInstance with the given scheduling data and calls GetRecurrInfoFromInst on it. The
    // error text starts as "before", so a test can tell whether the page overwrote it.
    Summary Run(const SchedulingData& scheduling, bool withNextRun = true)
    {
        std::vector<std::pair<std::u16string, CComVariant>> properties;
        // The next run time is stored as a VT_DATE property. Without it, the page prints an empty
        // next-run part, as the calendar case at the end of the first test expects.
        if (withNextRun) properties.emplace_back(u"SI_NEXTRUNTIME", CComVariant(45418.65625, VT_DATE));
        AddInstance(kInstance, scheduling, properties);
        SWCharString text;
        SWCharString errorText(u"before");
        Summary s;
        s.ok = Page()->GetRecurrInfoFromInst(Cookies(), Repository(), Object(kInstance), Log(), text, errorText);
        s.text = text.str();
        s.errorText = errorText.str();
        return s;
    }
    // The summary of a schedule on the first available server with no events.
    static std::u16string Expected(const std::u16string& recurrence, const std::u16string& nextRun = u"2024-05-06 15:45:00")
    {
        // The four parts are the recurrence, the next run, the server-group text for choice 0 (the
        // text that TheServerGroupByItsChoice gets for the first available server) and an empty
        // event text.
        return Fill(11631, {recurrence, nextRun, Template(11759), u""});
    }
    // Only the type is set; every other field keeps the default from SchedulingData.
    static SchedulingData Type(LONG type)
    {
        SchedulingData data;
        data.type = type;
        return data;
    }
};

struct TypeCase {
    const char* name;
    SchedulingData scheduling;
    std::u16string recurrence;
};

TEST_F(ScheduleSummaryTest, EachScheduleTypeHasItsRecurrenceText)
{
    auto hourly = [](SHORT hours, SHORT minutes) {
        SchedulingData d = Type(vzScheduleTypeHourly);
        d.intervalHours = hours;
        d.intervalMinutes = minutes;
        return d;
    };
    // Sets one SHORT field, chosen by a pointer to member, on a schedule of the given type.
    auto with = [](LONG type, SHORT SchedulingData::*field, SHORT value) {
        SchedulingData d = Type(type);
        d.*field = value;
        return d;
    };
    // Hourly intervals are split into days, hours and minutes: 30 h 15 min fills {1, 6, 15}, and
    // 48 h 1 min fills {2, 0, 1}. A daily interval of 1 has a text of its own, while 3 days uses
    // the same fill as the hourly rows. Unknown types 10 and -1 give an empty recurrence but still
    // succeed.
    const TypeCase cases[] = {
        {"once", Type(0), String(48029)},
        {"every 30 h 15 min", hourly(30, 15), FillString(48030, {u"1", u"6", u"15"})},
        {"every 5 h", hourly(5, 0), FillString(48030, {u"0", u"5", u"0"})},
        {"every 48 h 1 min", hourly(48, 1), FillString(48030, {u"2", u"0", u"1"})},
        {"daily", with(2, &SchedulingData::intervalDays, 1), String(47350)},
        {"every 3 days", with(2, &SchedulingData::intervalDays, 3), FillString(48030, {u"3", u"0", u"0"})},
        {"type 3", Type(3), String(47351)},
        {"every 2 months", with(4, &SchedulingData::intervalMonths, 2), FillString(48034, {u"2"})},
        {"day 15", with(5, &SchedulingData::intervalNthDay, 15), FillString(48031, {u"15"})},
        {"first Monday", Type(6), String(48032)},
        {"last day", Type(7), String(48033)},
        {"type 10", Type(10), u""},
        {"type -1", Type(-1), u""},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Summary s = Run(c.scheduling);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.text, Expected(c.recurrence));
        // On success the page leaves the error text untouched.
        EXPECT_EQ(s.errorText, u"before");
    }
    // No case in the table writes to the error log.
    EXPECT_TRUE(request.ErrorLogEntries().empty());

    // A calendar: its tables; no next run time: an empty one.
    SchedulingData calendar = Type(vzScheduleTypeCalendar);
    // One calendar entry whose seventh value is 2 becomes a single Monday table row.
    calendar.calendarDays.push_back({0, 0, 0, 0, 0, 0, 2, 0});
    const Summary s = Run(calendar, false);
    EXPECT_EQ(s.text, Expected(Fill(11632, {u"<tr><td class='list'>Monday</td></tr>"}), u""));
}

// Calendar template names and event names are links unless the cookie EMBED is exactly "1".
TEST_F(ScheduleSummaryTest, CalendarTemplatesAndEventsAreLinksUnlessEmbedded)
{
    // Type 9 with a calendar template shows the template's name in place of a recurrence text.
    SchedulingData data = Type(9);
    data.calendarTemplate = kCalendar;
    data.events = {630};
    // The link target is built by BuildInfoObjectURL and is then HTML-escaped inside the anchor.
    const std::u16string url = BuildInfoObjectURL(-10005, SWCharString(u"id=625&sysobj")).str();
    const std::u16string link = Fill(11637, {Html(url), u"Business &lt;days&gt;"});
    const std::u16string eventLink = u"<a href=javascript:window.top.goEvent(630);>Warehouse loaded</a>";
    struct Cookie {
        std::optional<std::u16string> embed;
        bool links;
    };
    // Cookies persist between iterations, so the case without a cookie must come first. Only the
    // exact value "1" turns the links into plain text; "1 " with a trailing space, "0" and an
    // empty value still give links.
    for (const Cookie& c : {Cookie{std::nullopt, true}, Cookie{u"0", true}, Cookie{u"1 ", true}, Cookie{u"", true},
                            Cookie{u"1", false}}) {
        SCOPED_TRACE(Narrow(c.embed.value_or(u"(none)")));
        if (c.embed) request.SetCookie(u"EMBED", *c.embed);
        const Summary s = Run(data);
        EXPECT_TRUE(s.ok);
        // Embedded, the template name goes into a different fill, still escaped.
        const std::u16string recurrence = c.links ? link : Fill(12032, {u"Business &lt;days&gt;"});
        const std::u16string events = Fill(11762, {c.links ? eventLink : u"Warehouse loaded"});
        EXPECT_EQ(s.text, Fill(11631, {recurrence, u"2024-05-06 15:45:00", Template(11759), events}));
    }

    // A template that no longer exists.
    data.calendarTemplate = 626;
    data.events.clear();
    // Id 626 is not registered, so the page uses the fixed missing-template text; clearing the
    // events keeps the event part empty, as Expected assumes.
    EXPECT_EQ(Run(data).text, Expected(String(60318)));
}

TEST_F(ScheduleSummaryTest, TheServerGroupByItsChoice)
{
    // Calls the server-group handler alone and returns its text. The handler is expected to
    // succeed even when the group is missing.
    auto group = [&](LONG choice, LONG id) {
        SchedulingData data;
        data.serverGroupChoice = choice;
        data.serverGroup = id;
        AddInstance(kInstance, data);
        SWCharString text;
        SWCharString errorText;
        EXPECT_TRUE(Page()->HandleInstanceGetServerGroupInfo(Log(), Repository(), Object(kInstance), text, errorText));
        return text.str();
    };
    // Recording starts here so that later assertions can inspect the queries that were run.
    platform.faults().StartRecording();
    EXPECT_EQ(group(0, kGroup), Template(11759));
    // For choice 0 the handler builds its text without querying the repository.
    EXPECT_TRUE(platform.faults().CallTexts("IDepotix::Query").empty());  // the first available: no look-up

    // A named group shows its id and its escaped name. Choices 1 and 2 wrap that text in different
    // templates.
    const std::u16string named = Fill(11798, {u"621", u"Reporting &lt;cluster&gt;"});
    EXPECT_EQ(group(1, kGroup), Fill(11760, {named}));
    EXPECT_EQ(group(2, kGroup), Fill(11761, {named}));
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query").back(),
              u"SELECT SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID = 621");
    EXPECT_TRUE(request.ErrorLogEntries().empty());

    // A group that no longer exists: logged with the instance's title, shown as missing.
    EXPECT_EQ(group(2, 622), Fill(11761, {String(49865)}));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 2);
    EXPECT_EQ(messages[0].text, String(49864) + kTitle);
}

TEST_F(ScheduleSummaryTest, EventsAreJoinedAndMissingOnesNoted)
{
    // The text starts as "<prefix>" to show that the handler appends to it rather than replacing
    // it.
    auto events = [&](std::vector<LONG> ids) {
        SchedulingData data;
        data.events = std::move(ids);
        AddInstance(kInstance, data);
        SWCharString text(u"<prefix>");
        SWCharString errorText;
        EXPECT_TRUE(Page()->HandleInstanceGetEventInfo(Log(), Repository(), Object(kInstance), true, text, errorText));
        return text.str();
    };
    EXPECT_EQ(events({}), u"<prefix>");

    platform.faults().StartRecording();
    // One query fetches all ids at once, with TOP set to their count and the ids in the given
    // order.
    const std::u16string text = events({630, 632, 631});
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              std::vector<std::u16string>{u"SELECT TOP 3 SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (630,632,631)"});
    // The found events become links joined by " , ", in the order the ids were given, and the
    // missing 632 is replaced by one trailing note. A single message names the instance's title.
    EXPECT_EQ(text, u"<prefix>" + Fill(11762, {u"<a href=javascript:window.top.goEvent(630);>Warehouse loaded</a> , "
                                               u"<a href=javascript:window.top.goEvent(631);>Month &amp; year closed</a>"
                                               u" , " +
                                               String(49867)}));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, String(49866) + kTitle);

    // Every event missing: the note alone.
    request.ClearResponse();
    // When every event is missing, only the note remains after the prefix.
    EXPECT_EQ(events({632}), u"<prefix>" + Fill(11762, {String(49867)}));
}

// One row of the failure table: the call made to fail, which handler runs, and what the report and
// the error text should show.
struct FailureCase {
    const char* call;
    int part;                 // 0 the whole summary, 1 the server group, 2 the events
    const char* function;     // the report's function
    bool errorTextIsMessage;  // else the error text stays as it was
};

// Each failure is reported once, with the source and the function, and ends
// the summary; where the table says so the error text is the failure's text.
TEST_F(ScheduleSummaryTest, EachFailureIsReportedAndEndsTheSummary)
{
    // A failed query leaves the error text as "before" in the summary and server-group handlers,
    // but sets it in the event handler. A failing get_Item is reported by GetRecurrPropCalendar,
    // not by its caller.
    const FailureCase cases[] = {
        {"ISInfoObject::get_SchedulingInfo", 0, "CObjectAdminPage::GetRecurrInfoFromInst", true},
        {"ISSchedulingInfo::get_CalendarDays", 0, "CObjectAdminPage::GetRecurrInfoFromInst", true},
        {"IDepotix::Query", 0, "CObjectAdminPage::GetRecurrInfoFromInst", false},
        {"ISCalendarDays::get_Item", 0, "CObjectAdminPage::GetRecurrPropCalendar", false},
        {"ISInfoObject::get_SchedulingInfo", 1, "CObjectAdminPage::HandleInstanceGetServerGroupInfo", true},
        {"IDepotix::Query", 1, "CObjectAdminPage::HandleInstanceGetServerGroupInfo", false},
        {"ISInfoObject::get_SchedulingInfo", 2, "CObjectAdminPage::HandleInstanceGetEventInfo", true},
        {"ISSchedulingInfo::get_Dependencies", 2, "CObjectAdminPage::HandleInstanceGetEventInfo", true},
        {"IDepotix::Query", 2, "CObjectAdminPage::HandleInstanceGetEventInfo", true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " in part " << c.part);
        SchedulingData data;
        // The query of the whole summary is the calendar template's; its calendar text reads an entry.
        data.type = std::string(c.call) == "ISCalendarDays::get_Item" ? vzScheduleTypeCalendar : 9;
        // One calendar entry, so that the calendar path reaches get_Item.
        data.calendarDays.push_back({});
        // Every part is filled in, so that each failing call is actually reached by its handler.
        data.calendarTemplate = kCalendar;
        data.serverGroupChoice = vzGroupSpecified;
        data.serverGroup = kGroup;
        data.events = {630};
        AddInstance(kInstance, data);
        // Clears earlier output so that Errors() counts only this case's report.
        request.ClearResponse();
        platform.faults().FailCall(c.call, E_ACCESSDENIED);
        SWCharString text(u"text");
        SWCharString errorText(u"before");
        PagePtr page = Page();
        bool ok = true;
        if (c.part == 0)
            ok = page->GetRecurrInfoFromInst(Cookies(), Repository(), Object(kInstance), Log(), text, errorText);
        else if (c.part == 1)
            ok = page->HandleInstanceGetServerGroupInfo(Log(), Repository(), Object(kInstance), text, errorText);
        else
            ok = page->HandleInstanceGetEventInfo(Log(), Repository(), Object(kInstance), true, text, errorText);
        // Faults are cleared before the assertions, so that the next case starts without this one.
        platform.faults().ClearFailures();
        EXPECT_FALSE(ok);
        EXPECT_EQ(errorText.str(), c.errorTextIsMessage ? ComError(E_ACCESSDENIED) : u"before");
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        // The function name is widened char by char to compare with the report's UTF-16 text.
        EXPECT_EQ(errors[0].function, std::u16string(c.function, c.function + std::strlen(c.function)));
        // An rfind at position 0 is a starts-with test on the reported source location.
        EXPECT_EQ(errors[0].location.rfind(u".\\ObjectAdminPage(", 0), 0u);
        EXPECT_EQ(errors[0].text, ComError(E_ACCESSDENIED));
    }
}

// A getter that fails is asserted and reads as 0: the type as once, the choice
// as the first available server.
TEST_F(ScheduleSummaryTest, FailingGettersAreAssertedAndReadAsZero)
{
    // Without the faults this would be a monthly schedule on a named group. With both getters
    // failing, each reads as 0, and the summary equals the once schedule on the first available
    // server.
    SchedulingData data = Type(vzScheduleTypeMonthly);
    data.intervalMonths = 2;
    data.serverGroupChoice = vzGroupSpecified;
    data.serverGroup = kGroup;
    platform.faults().FailCall("ISSchedulingInfo::get_Type", E_FAIL);
    platform.faults().FailCall("ISSchedulingInfo::get_ServerGroupChoice", E_FAIL);
    const Summary s = Run(data);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.text, Expected(String(48029)));
    // One assertion record for each failing getter.
    EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 2u);
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

}  // namespace schedule_summary_test
