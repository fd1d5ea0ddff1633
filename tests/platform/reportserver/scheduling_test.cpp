// Scheduling info of instances: what the scheduling info, its calendar days,
// event dependencies and destination answer; destination plug-ins and the
// options a destination hands them; the session's locale; and the repository
// file's lines that describe all of it.
#include "reportserver/scheduling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reportserver/platform.h"
#include "reportserver/repositoryfile.h"
#include "server_texts.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using reportserver::CalendarDayData;
using reportserver::DestinationData;
using reportserver::Platform;
using reportserver::SchedulingData;

namespace {

using rs_test::kAdmin;
// Id of the scheduled instance that AddInstance stores and that Scheduling reads by default. The
// destination test calls AddInstance twice with this id, and its later reads get the second
// object's destination.
constexpr LONG kInstance = 601;

// Returns an empty pointer when the object is null or QueryInterface fails. Tests can then write
// EXPECT_FALSE for "interface not offered" instead of checking an HRESULT. The IID comes from the
// interface's own kIID member.
template <class I>
CComPtr<I> As(IUnknown* object)
{
    CComPtr<I> out;
    // The HRESULT is dropped on purpose: callers judge the outcome only by whether out was set.
    if (object) object->QueryInterface(I::kIID, reinterpret_cast<void**>(&out));
    return out;
}

using rs_test::Text;

// Each test gets a fresh Platform holding one administrator user and the platform's fixed objects.
// Every lookup in the fixture is made as that user (kAdmin).
class SchedulingTest : public ::testing::Test {
protected:
    SchedulingTest()
    {
        reportserver::UserData admin;
        admin.id = kAdmin;
        admin.name = u"administrator";
        admin.administrator = true;
        // The session test expects this locale back from Logon(kAdmin), so both must change
        // together.
        admin.locale = 1036;
        platform.AddUser(admin);
        platform.AddFixedObjects();
    }

    // Stores the data as a new info object with id kInstance and a fixed name. The scheduling data
    // goes in through a shared pointer, and that object's scheduling info answers from it.
    void AddInstance(SchedulingData data)
    {
        reportserver::ObjectData object;
        object.properties->Set(reportserver::kSI_ID, CComVariant(kInstance));
        object.properties->Set(reportserver::kSI_NAME, CComVariant(u"Monthly sales"));
        object.scheduling = std::make_shared<SchedulingData>(std::move(data));
        platform.AddObject(std::move(object));
    }
    // The destination kind is set as both name and PROGID. The default parent and the
    // SystemObjects table make the object a destination plug-in.
    // OnlySystemObjectsBelow29ArePlugins changes one of the two to show the result is then not a
    // plug-in. Returns the id that AddObject assigns.
    LONG AddPlugin(const char16_t* kind, LONG parent = reportserver::kDestinationsId,
                   reportserver::query::Table table = reportserver::query::Table::SystemObjects)
    {
        reportserver::ObjectData object;
        object.table = table;
        object.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        object.properties->Set(reportserver::kSI_NAME, CComVariant(kind));
        object.properties->Set(reportserver::kSI_PROGID, CComVariant(kind));
        return platform.AddObject(std::move(object));
    }
    // Uses EXPECT_EQ because ASSERT_* cannot be used in a function that returns a value. On
    // failure the result is empty, and callers ASSERT_TRUE it before use.
    CComPtr<ISSchedulingInfo> Scheduling(LONG id = kInstance)
    {
        CComPtr<IUnknown> unknown;
        EXPECT_EQ(platform.GetInfoObject(kAdmin, id)->get_SchedulingInfo(&unknown), S_OK);
        return As<ISSchedulingInfo>(unknown);
    }
    // Empty when the object does not offer ISDestinationPlugin, as for objects outside the
    // destinations parent or table.
    CComPtr<ISDestinationPlugin> Plugin(LONG id) { return As<ISDestinationPlugin>(platform.GetInfoObject(kAdmin, id)); }

    Platform platform;
};

TEST_F(SchedulingTest, TheSchedulingInfoAnswersWhatItHolds)
{
    SchedulingData data;
    // Status is kept as a plain number. The repository file test shows the word "failed" loading
    // as this same 3.
    data.status = 3;
    data.errorMessage = u"It failed";
    data.properties.emplace_back(u"SI_MACHINE_USED", CComVariant(u"srv01"));
    data.type = vzScheduleTypeHourly;
    data.intervalHours = 30;
    // An hour count above 24 and a negative minute count are stored and returned unchanged, so the
    // scheduling info does no range check on intervals.
    data.intervalMinutes = -15;
    data.intervalDays = 2;
    data.intervalMonths = 3;
    data.intervalNthDay = 4;
    data.calendarTemplate = 625;
    data.serverGroupChoice = vzGroupSpecified;
    data.serverGroup = 621;
    AddInstance(data);
    CComPtr<ISSchedulingInfo> info = Scheduling();
    ASSERT_TRUE(info);

    LONG n = 0;
    SHORT s = 0;
    CComBSTR text;
    EXPECT_EQ(info->get_Status(&n), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(info->get_ErrorMessage(&text), S_OK);
    EXPECT_EQ(Text(text), u"It failed");
    CComVariant machine;
    // Property names match regardless of case: the lowercase si_machine_used finds
    // SI_MACHINE_USED.
    EXPECT_EQ(info->get_Property(CComBSTR(u"si_machine_used"), &machine), S_OK);
    EXPECT_EQ(Text(machine.bstrVal), u"srv01");
    CComVariant none;
    // An unknown name is an error, SI_E_PROPERTY_NOT_FOUND, not an empty VARIANT with S_OK.
    EXPECT_EQ(info->get_Property(CComBSTR(u"SI_OTHER"), &none), SI_E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(info->get_Type(&n), S_OK);
    EXPECT_EQ(n, vzScheduleTypeHourly);
    // The interval getters' HRESULTs are not checked here; only the values they write matter.
    info->get_IntervalHours(&s);
    EXPECT_EQ(s, 30);
    info->get_IntervalMinutes(&s);
    EXPECT_EQ(s, -15);
    info->get_IntervalDays(&s);
    EXPECT_EQ(s, 2);
    info->get_IntervalMonths(&s);
    EXPECT_EQ(s, 3);
    info->get_IntervalNthDay(&s);
    EXPECT_EQ(s, 4);
    info->get_CalendarTemplate(&n);
    EXPECT_EQ(n, 625);
    info->get_ServerGroupChoice(&n);
    EXPECT_EQ(n, vzGroupSpecified);
    info->get_ServerGroup(&n);
    EXPECT_EQ(n, 621);

    // The calendar days are there, and empty, when the schedule uses none.
    CComPtr<ISCalendarDays> days;
    ASSERT_EQ(info->get_CalendarDays(&days), S_OK);
    days->get_Count(&n);
    EXPECT_EQ(n, 0);
    CComPtr<ISCalendarDay> day;
    // Items are numbered from 1, so on an empty list even index 1 is DISP_E_BADINDEX.
    EXPECT_EQ(days->get_Item(CComVariant(1), &day), DISP_E_BADINDEX);

    // An object without scheduling info has none.
    const LONG plain = platform.AddObject(0, u"VantorZelmont.Folder", u"Folder");
    CComPtr<IUnknown> unknown;
    // The failure leaves the out pointer null, which EXPECT_FALSE then checks.
    EXPECT_EQ(platform.GetInfoObject(kAdmin, plain)->get_SchedulingInfo(&unknown), SI_E_NOT_FOUND);
    EXPECT_FALSE(unknown);
}

TEST_F(SchedulingTest, CalendarDaysAndEventsInOrder)
{
    SchedulingData data;
    // Field order is start day, month, year, end day, month, year, day of week, week number, the
    // same order the getters read back at 172. The second, default day shows that an all-default
    // day still counts.
    data.calendarDays = {CalendarDayData{5, 3, 2024, 9, 3, 2025, 2, 6}, CalendarDayData{}};
    // Ids are deliberately out of numeric order, to show dependencies keep insertion order rather
    // than being sorted.
    data.events = {630, 632, 631};
    AddInstance(data);
    CComPtr<ISSchedulingInfo> info = Scheduling();

    CComPtr<ISCalendarDays> days;
    info->get_CalendarDays(&days);
    LONG count = 0;
    days->get_Count(&count);
    EXPECT_EQ(count, 2);
    CComPtr<ISCalendarDay> day;
    ASSERT_EQ(days->get_Item(CComVariant(1), &day), S_OK);
    LONG v[8] = {};
    day->get_StartDay(&v[0]);
    day->get_StartMonth(&v[1]);
    day->get_StartYear(&v[2]);
    day->get_EndDay(&v[3]);
    day->get_EndMonth(&v[4]);
    day->get_EndYear(&v[5]);
    day->get_DayOfWeek(&v[6]);
    day->get_WeekNumber(&v[7]);
    EXPECT_EQ(std::vector<LONG>(v, v + 8), (std::vector<LONG>{5, 3, 2024, 9, 3, 2025, 2, 6}));
    // With two days, 0, count + 1 (3) and a negative index all fall outside the 1-based range.
    for (const LONG bad : {0, 3, -1}) {
        CComPtr<ISCalendarDay> outside;
        EXPECT_EQ(days->get_Item(CComVariant(bad), &outside), DISP_E_BADINDEX) << bad;
    }
    CComPtr<ISCalendarDay> byText;
    // The index must be numeric: a string "1" is rejected rather than converted, even though it
    // names a valid position.
    EXPECT_EQ(days->get_Item(CComVariant(u"1"), &byText), DISP_E_BADINDEX);

    CComPtr<ISEventDependencies> events;
    ASSERT_EQ(info->get_Dependencies(&events), S_OK);
    events->get_Count(&count);
    EXPECT_EQ(count, 3);
    std::vector<LONG> ids;
    LONG id = 0, fetched = 0;
    while (events->Next(1, &id, &fetched) == S_OK) ids.push_back(id);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(ids, (std::vector<LONG>{630, 632, 631}));
    LONG two[2] = {};
    // Reset rewinds the enumerator, so the batch reads below start again at the first id.
    EXPECT_EQ(events->Reset(), S_OK);
    // With three ids, the first Next(2) fills 630 and 632 and returns S_OK. The second finds only
    // 631, returns S_FALSE with fetched 1, and writes it to two[0].
    EXPECT_EQ(events->Next(2, two, &fetched), S_OK);
    EXPECT_EQ(events->Next(2, two, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(two[0], 631);
}

// A destination hands its options to the plug-in of its kind, which shows them
// through the options interface of that kind only.
TEST_F(SchedulingTest, ADestinationsOptionsReachThePluginOfItsKind)
{
    // All three kinds are registered, so the wrong-kind copy and the second kind's copy have
    // plug-ins to target.
    const LONG ftp = AddPlugin(kFtpDestinationKind);
    const LONG smtp = AddPlugin(kSmtpDestinationKind);
    const LONG inbox = AddPlugin(kManagedDestinationKind);
    SchedulingData data;
    // A destination is named by its kind, and CopyToPlugin compares this name with the plug-in's
    // kind.
    data.destination.name = kFtpDestinationKind;
    data.destination.options.serverName = u"ftp.example.com";
    data.destination.options.files = {u"/out/a.pdf", u"/out/b.pdf"};
    AddInstance(data);
    CComPtr<ISDestination> destination;
    ASSERT_EQ(Scheduling()->get_Destination(&destination), S_OK);
    CComBSTR name;
    destination->get_Name(&name);
    EXPECT_EQ(Text(name), kFtpDestinationKind);
    VARIANT_BOOL empty = VARIANT_TRUE;
    destination->get_Empty(&empty);
    // Not empty here; the file test shows a bare "empty" word on the destination line setting it
    // true.
    EXPECT_EQ(empty, VARIANT_FALSE);

    CComPtr<ISDestinationPlugin> plugin = Plugin(ftp);
    ASSERT_TRUE(plugin);
    // Before the copy the plug-in shows empty options.
    CComPtr<IUnknown> options;
    // Even before any copy, the plug-in hands out an options object that already answers its
    // kind's interface, with empty values.
    ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
    CComBSTR server;
    As<ISFtpOptions>(options)->get_ServerName(&server);
    EXPECT_EQ(Text(server), u"");

    EXPECT_EQ(destination->CopyToPlugin(Plugin(smtp)), E_INVALIDARG);
    EXPECT_EQ(destination->CopyToPlugin(nullptr), E_POINTER);
    EXPECT_EQ(destination->CopyToPlugin(plugin), S_OK);
    // The CComPtr must be released before it is passed as an out parameter again, since ATL's
    // operator& expects an empty pointer.
    options.Release();
    ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
    // After the copy, the options answer only the FTP options interface; every other kind's
    // interface is refused.
    EXPECT_FALSE(As<ISSmtpOptions>(options));
    EXPECT_FALSE(As<ISDiskOptions>(options));
    EXPECT_FALSE(As<ISManagedOptions>(options));
    CComPtr<ISFtpOptions> ftpOptions = As<ISFtpOptions>(options);
    ASSERT_TRUE(ftpOptions);
    server.Empty();
    ftpOptions->get_ServerName(&server);
    EXPECT_EQ(Text(server), u"ftp.example.com");
    CComPtr<ISDestinationFiles> files;
    ASSERT_EQ(ftpOptions->get_DestinationFiles(&files), S_OK);
    BSTR paths[3] = {};
    LONG fetched = 0;
    // Asking for 3 paths when 2 exist returns S_FALSE with fetched 2, and the unused slot stays
    // null. The caller owns every returned BSTR, so all three are freed below.
    EXPECT_EQ(files->FetchNext(3, paths, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2);
    EXPECT_EQ(Text(paths[0]), u"/out/a.pdf");
    EXPECT_EQ(Text(paths[1]), u"/out/b.pdf");
    EXPECT_EQ(paths[2], nullptr);
    for (BSTR p : paths) SysFreeString(p);

    // Another kind's plug-in answers its own interface: the inbox's recipients.
    SchedulingData managed;
    managed.destination.name = kManagedDestinationKind;
    managed.destination.options.recipients = {640, 642};
    managed.destination.options.flag = 1;
    AddInstance(managed);
    destination.Release();
    Scheduling()->get_Destination(&destination);
    CComPtr<ISDestinationPlugin> inboxPlugin = Plugin(inbox);
    ASSERT_EQ(destination->CopyToPlugin(inboxPlugin), S_OK);
    options.Release();
    inboxPlugin->get_ScheduleOptions(&options);
    CComPtr<ISManagedOptions> inboxOptions = As<ISManagedOptions>(options);
    ASSERT_TRUE(inboxOptions);
    LONG flag = 0;
    inboxOptions->get_Flag(&flag);
    EXPECT_EQ(flag, 1);
    CComPtr<ISRecipientIds> recipients;
    inboxOptions->get_Recipients(&recipients);
    LONG count = 0, id = 0;
    recipients->get_Count(&count);
    EXPECT_EQ(count, 2);
    // Recipient items are numbered from 1: item 2 is the second id, 642, and item 3 is past the
    // end.
    EXPECT_EQ(recipients->get_Item(CComVariant(2), &id), S_OK);
    EXPECT_EQ(id, 642);
    EXPECT_EQ(recipients->get_Item(CComVariant(3), &id), DISP_E_BADINDEX);
}

TEST_F(SchedulingTest, AddressListsCountAndFetchInOrder)
{
    const LONG smtp = AddPlugin(kSmtpDestinationKind);
    SchedulingData data;
    data.destination.name = kSmtpDestinationKind;
    // firstAddresses become the first address list. No secondAddresses are set, so the second list
    // exists but is empty.
    data.destination.options.firstAddresses = {u"a@x", u"b@x"};
    data.destination.options.subject = u"Sales";
    AddInstance(data);
    CComPtr<ISDestination> destination;
    Scheduling()->get_Destination(&destination);
    CComPtr<ISDestinationPlugin> plugin = Plugin(smtp);
    ASSERT_EQ(destination->CopyToPlugin(plugin), S_OK);
    CComPtr<IUnknown> options;
    plugin->get_ScheduleOptions(&options);
    CComPtr<ISSmtpOptions> mail = As<ISSmtpOptions>(options);
    ASSERT_TRUE(mail);
    CComPtr<ISAddressList> first, second;
    mail->get_FirstAddressList(&first);
    mail->get_SecondAddressList(&second);
    // Starts at -1 so the check proves that get_Count actually wrote 0.
    LONG count = -1;
    second->get_Count(&count);
    EXPECT_EQ(count, 0);
    first->get_Count(&count);
    EXPECT_EQ(count, 2);
    std::vector<std::u16string> addresses;
    BSTR address = nullptr;
    LONG fetched = 0;
    // Fetches one address at a time until the result is no longer S_OK. Each BSTR belongs to the
    // caller and is freed right after it is copied.
    while (first->FetchNext(1, &address, &fetched) == S_OK) {
        addresses.push_back(Text(address));
        SysFreeString(address);
    }
    EXPECT_EQ(addresses, (std::vector<std::u16string>{u"a@x", u"b@x"}));
    CComBSTR subject;
    mail->get_Subject(&subject);
    EXPECT_EQ(Text(subject), u"Sales");
}

// Only a system object below 29 is a destination plug-in; its interface is a
// part of the info object (the same object for QueryInterface, one count).
TEST_F(SchedulingTest, OnlySystemObjectsBelow29ArePlugins)
{
    const LONG plugin = AddPlugin(kFtpDestinationKind);
    // Right kind and table but parent 0: not a plug-in.
    const LONG elsewhere = AddPlugin(kFtpDestinationKind, 0);
    // Right kind and parent, but stored in the InfoObjects table: not a plug-in either.
    const LONG infoTable = AddPlugin(kFtpDestinationKind, reportserver::kDestinationsId,
                                     reportserver::query::Table::InfoObjects);
    EXPECT_FALSE(Plugin(elsewhere));
    EXPECT_FALSE(Plugin(infoTable));

    CComPtr<ISInfoObject> object = platform.GetInfoObject(kAdmin, plugin);
    CComPtr<ISDestinationPlugin> part = As<ISDestinationPlugin>(object);
    ASSERT_TRUE(part);
    CComPtr<IUnknown> fromObject = As<IUnknown>(object);
    CComPtr<IUnknown> fromPart = As<IUnknown>(part);
    // COM identity: both interfaces give the same IUnknown pointer, so the plug-in interface
    // belongs to the one info object rather than to a separate object.
    EXPECT_EQ(fromObject.p, fromPart.p);
    EXPECT_TRUE(As<ISInfoObject>(part));
    // The part keeps the object alive.
    object.Release();
    fromObject.Release();
    fromPart.Release();
    CComPtr<IUnknown> options;
    EXPECT_EQ(part->get_ScheduleOptions(&options), S_OK);

    // Disabling the interface through the fault injector makes QueryInterface refuse it, even for
    // an object that offered it before.
    platform.faults().DisableInterface(ISDestinationPlugin::kIID);
    EXPECT_FALSE(Plugin(plugin));
}

TEST_F(SchedulingTest, CallsAreRecordedAndFailuresInjected)
{
    AddInstance(SchedulingData{});
    // Recording starts before Scheduling(), so the get_SchedulingInfo call made inside it is
    // recorded too.
    platform.faults().StartRecording();
    // The injected failure hits one call only: the first get_Status returns E_ACCESSDENIED and the
    // second returns S_OK. Both calls are recorded, so the count is 2.
    platform.faults().FailCall("ISSchedulingInfo::get_Status", E_ACCESSDENIED);
    CComPtr<ISSchedulingInfo> info = Scheduling();
    LONG status = 0;
    EXPECT_EQ(info->get_Status(&status), E_ACCESSDENIED);
    EXPECT_EQ(info->get_Status(&status), S_OK);
    const auto calls = platform.faults().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ISSchedulingInfo::get_Status"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ISInfoObject::get_SchedulingInfo"), 1);
}

TEST_F(SchedulingTest, TheSessionGivesItsUsersLocale)
{
    // Logon as the fixture's admin, whose locale was set when the fixture was built.
    CComPtr<ISZelmontSession> session = platform.Logon(kAdmin);
    LCID locale = 0;
    EXPECT_EQ(session->get_Locale(&locale), S_OK);
    EXPECT_EQ(locale, 1036u);
    EXPECT_EQ(session->get_Locale(nullptr), E_POINTER);
    // The fault is named ISSession::get_Locale even though the pointer is typed ISZelmontSession.
    platform.faults().FailCall("ISSession::get_Locale", E_FAIL);
    EXPECT_EQ(session->get_Locale(&locale), E_FAIL);
}

// ---------------------------------------------------------------------------
// Repository files

constexpr const char* kObjects = "user 1 administrator admin\nobject 601 0 P Instance\n";

// Loads the text under a fixed file name and base directory. The tests check only ok and the error
// text.
reportserver::RepositoryFileResult Load(Platform& platform, const std::string& text)
{
    return reportserver::LoadRepositoryText(platform, text, "test.txt", ".");
}

TEST(SchedulingFileTest, ScheduleCalendarAndDestinationLinesMakeTheSchedulingInfo)
{
    Platform platform;
    // The destination and first calendar-day lines come before their schedule line, yet the load
    // succeeds. The check that a schedule exists is therefore made over the whole file, not in
    // line order. Quoted values keep their spaces ("b x@y"), the to list splits on semicolons, and
    // a bare calendar-day gives all-zero fields.
    const auto result = Load(platform, std::string(kObjects) + R"(
destination 601 VantorZelmont.Smtp to="a@x;b x@y" cc=c@x subject="Sales & more" empty
calendar-day 601 start=2024-03-05 end=0-4-0 weekday=7 week=6
schedule 601 failed type=hourly hours=30 minutes=-15 days=2 months=3 nthday=4 template=625 group=preferred groupid=621 events=630,632,631 machine=srv01 error="It \"failed\""
calendar-day 601
)");
    ASSERT_TRUE(result.ok) << result.error;
    const auto object = platform.Find(601);
    ASSERT_TRUE(object && object->scheduling);
    const SchedulingData& s = *object->scheduling;
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(s.type, vzScheduleTypeHourly);
    EXPECT_EQ(s.intervalHours, 30);
    EXPECT_EQ(s.intervalMinutes, -15);
    EXPECT_EQ(s.intervalDays, 2);
    EXPECT_EQ(s.intervalMonths, 3);
    EXPECT_EQ(s.intervalNthDay, 4);
    EXPECT_EQ(s.calendarTemplate, 625);
    // The word "preferred" maps to vzGroupPreferred, and groupid gives the group id.
    EXPECT_EQ(s.serverGroupChoice, vzGroupPreferred);
    EXPECT_EQ(s.serverGroup, 621);
    EXPECT_EQ(s.events, (std::vector<LONG>{630, 632, 631}));
    // Backslash-escaped quotes inside a quoted value load as literal quote characters.
    EXPECT_EQ(s.errorMessage, u"It \"failed\"");
    ASSERT_EQ(s.properties.size(), 1u);
    // The machine= field is stored as the SI_MACHINE_USED property; it is the only extra property.
    EXPECT_EQ(s.properties[0].first, u"SI_MACHINE_USED");
    ASSERT_EQ(s.calendarDays.size(), 2u);
    const CalendarDayData& d = s.calendarDays[0];
    EXPECT_EQ(std::vector<LONG>({d.startDay, d.startMonth, d.startYear, d.endDay, d.endMonth, d.endYear, d.dayOfWeek,
                                 d.weekNumber}),
              (std::vector<LONG>{5, 3, 2024, 0, 4, 0, 7, 6}));
    EXPECT_EQ(s.calendarDays[1].dayOfWeek, 0);
    EXPECT_EQ(s.destination.name, u"VantorZelmont.Smtp");
    EXPECT_TRUE(s.destination.empty);
    EXPECT_EQ(s.destination.options.firstAddresses, (std::vector<std::u16string>{u"a@x", u"b x@y"}));
    EXPECT_EQ(s.destination.options.secondAddresses, (std::vector<std::u16string>{u"c@x"}));
    EXPECT_EQ(s.destination.options.subject, u"Sales & more");

    // Statuses and types as numbers; no destination line: the default destination.
    Platform other;
    // Status and type may also be given as numbers. 12 and -1 are stored as written, with no check
    // against the named values.
    ASSERT_TRUE(Load(other, std::string(kObjects) + "schedule 601 12 type=-1\n").ok);
    EXPECT_EQ(other.Find(601)->scheduling->status, 12);
    EXPECT_EQ(other.Find(601)->scheduling->type, -1);
    // With no destination line, the destination keeps its default, an empty name.
    EXPECT_EQ(other.Find(601)->scheduling->destination.name, u"");
}

TEST(SchedulingFileTest, EveryBadSchedulingLineIsNamed)
{
    struct BadLine {
        const char* text;
        const char* message;
    };
    const BadLine cases[] = {
        {"schedule 601", "too few fields"},
        {"schedule 602 running", "there is no object 602 in the file"},
        {"schedule 601 resting", "the status \"resting\" is none of running, success, failed, paused, pending"},
        {"schedule 601 running type=yearly", "the type \"yearly\" is none of once"},
        {"schedule 601 running hours=40000", "hours=40000 is no 16-bit whole number"},
        {"schedule 601 running template=0", "the template id \"0\" is no whole number above 0"},
        {"schedule 601 running group=best", "the server-group choice \"best\""},
        {"schedule 601 running events=630,,631", "events: \"\" is no whole number above 0"},
        {"schedule 601 running\nschedule 601 pending", "object 601 has a schedule already"},
        {"calendar-day 601 weekday=1", "object 601 has no schedule line"},
        {"schedule 601 running\ncalendar-day 601 start=2024-13-01", "is no YEAR-MONTH-DAY"},
        {"schedule 601 running\ncalendar-day 601 start=2024-03", "is no YEAR-MONTH-DAY"},
        {"schedule 601 running\ncalendar-day 601 weekday=8", "weekday=8 is none of 0 (every day) to 7"},
        {"schedule 601 running\ncalendar-day 601 week=7", "week=7 is none of 0 to 6"},
        {"destination 601 VantorZelmont.Ftp", "object 601 has no schedule line"},
        {"schedule 601 running\ndestination 601", "too few fields"},
        {"schedule 601 running\ndestination 601 VantorZelmont.Smtp to=a@x;", "to: an entry is empty"},
        {"schedule 601 running\ndestination 601 VantorZelmont.Managed recipients=x", "recipients: \"x\""},
        {"schedule 601 running\ndestination 601 VantorZelmont.Managed flag=x", "flag=x is no whole number"},
        {"schedule 601 running\ndestination 601 A\ndestination 601 B", "object 601 has a destination already"},
    };
    for (const BadLine& c : cases) {
        Platform platform;
        // Each case gets its own Platform, so one bad line cannot affect the next case.
        const auto result = Load(platform, std::string(kObjects) + c.text + "\n");
        EXPECT_FALSE(result.ok) << c.text;
        // Messages are matched as substrings, so each entry names only the telling part of the
        // error.
        EXPECT_NE(result.error.find(c.message), std::string::npos) << c.text << ": " << result.error;
        // A failed load keeps nothing: even the user and object lines before the bad line are not
        // added.
        EXPECT_EQ(platform.ObjectCount(), 0u) << c.text;
    }
}

// The console sample's instances 601-608 of report 600, as the admin pages show them.
TEST(SchedulingFileTest, TheConsoleSampleHasItsInstances)
{
    Platform platform;
    const auto result = reportserver::LoadRepository(platform, ANALYSIS_SOURCE_DIR "/samples/repository/console.txt");
    ASSERT_TRUE(result.ok) << result.error;
    // Expected status per instance, indexed by id - 601.
    const LONG statuses[] = {1, 3, 9, 9, 9, 9, 0, 8};
    for (LONG id = 601; id <= 608; ++id) {
        const auto object = platform.Find(id);
        ASSERT_TRUE(object && object->scheduling) << id;
        EXPECT_EQ(object->ParentId(), 600) << id;
        EXPECT_EQ(object->Text(reportserver::kSI_NAME), u"Monthly sales") << id;
        EXPECT_EQ(object->scheduling->status, statuses[id - 601]) << id;
    }
    const SchedulingData& recurring = *platform.Find(603)->scheduling;
    EXPECT_EQ(recurring.intervalHours, 30);
    EXPECT_EQ(recurring.intervalMinutes, 15);
    EXPECT_EQ(recurring.serverGroupChoice, vzGroupSpecified);
    EXPECT_EQ(recurring.events.size(), 3u);
    // at(0) throws if the instance has no file, so the failure is reported rather than reading
    // past the end.
    EXPECT_EQ(platform.Find(601)->files.at(0).name, u"repository://Output/a_601/monthly-sales.pdf");
    // The four destination plug-ins below 29.
    for (const char16_t* kind :
         {kFtpDestinationKind, kSmtpDestinationKind, kDiskDestinationKind, kManagedDestinationKind}) {
        CComPtr<ISInfoObjects> found;
        // Looks for each plug-in kind under parent 29 in the system-objects table; each kind must
        // match exactly one object.
        const std::u16string query =
            u"SELECT SI_ID FROM CI_SYSTEMOBJECTS WHERE SI_PARENTID = 29 AND SI_NAME = '" + std::u16string(kind) + u"'";
        ASSERT_EQ(platform.OpenDepotix(1)->Query(CComBSTR(query.c_str()), &found), S_OK);
        LONG count = 0;
        found->get_Count(&count);
        EXPECT_EQ(count, 1);
    }
}

}  // namespace
