// The instance properties page: what it shows for each status, its return
// link, how it treats the posted id, and each way it stops: with a page of its
// own, an error page, or (result 0) no page at all.
#include "InstancePagesFixture.h"

#include "pages/AdminUrls.h"
#include "pages/InstancePages.h"
#include "DesktopFixture.h"
#include "ForwardingInfoObject.h"
#include "SingleInterfaceObject.h"

namespace instance_properties_test {

using namespace instancetest;

constexpr LONG kInstance = 701;
constexpr const char16_t* kDir = u"\\admin\\";
constexpr const char16_t* kFileUrl = u"repository://Output/a_701/monthly.pdf";
// 2024-03-05 09:30:00 and 09:31:12.
constexpr DATE kStart = 45356.395833333336;
constexpr DATE kEnd = 45356.39666666667;

// The content of the row labelled so (up to the row's end), or nothing.
std::optional<std::u16string> Cell(const std::u16string& page, const std::u16string& label)
{
    // The label is searched with its leading '>' and the following ":</td><td", so "Status" cannot
    // match inside a longer label such as "Job Status" or inside a cell's text.
    const std::size_t at = page.find(u">" + label + u":</td><td");
    if (at == std::u16string::npos) return std::nullopt;
    // The search starts at the 't' of the second "<td", skipping past ":</td><", so the '>' found
    // closes that opening tag whatever attributes it carries. For "Status" (6 characters) found at
    // 10, the search starts at 24.
    const std::size_t start = page.find(u'>', at + label.size() + 8) + 1;
    // If "</td></tr>" is missing, the length wraps to a huge value and substr takes the rest of
    // the page.
    return page.substr(start, page.find(u"</td></tr>", start) - start);
}

// The href of the page's back link.
std::u16string BackLink(const std::u16string& page)
{
    const std::u16string open = u"<a class=\"clsButton\" href=\"";
    const std::size_t start = page.find(open) + open.size();
    return page.substr(start, page.find(u'"', start) - start);
}

// A status-only variation on one fixed run: the message and machine carry markup so each test can
// see them HTML-encoded, and the schedule is daily every day with an empty FTP destination.
SchedulingData Status(LONG status)
{
    SchedulingData data;
    data.status = status;
    data.errorMessage = u"The cube <Sales> did not answer";
    data.properties.emplace_back(u"SI_MACHINE_USED", CComVariant(u"reportsrv<01>"));
    data.type = vzScheduleTypeDaily;
    data.intervalDays = 1;
    data.destination.name = kFtpDestinationKind;
    data.destination.empty = true;
    return data;
}

class InstancePropertiesTest : public InstancePagesTest {
protected:
    // result stays -1 unless the page handler ran and returned.
    struct Shown {
        int result = -1;
        std::u16string text;
    };
    // The page for the posted fields (a field without a value is not posted).
    Shown Show(std::optional<std::u16string> iid, std::optional<std::u16string> back = std::nullopt,
               ISInfoObject* pageObject = nullptr)
    {
        // The request is shared across calls, so the response and both posted fields are reset
        // here; a field set by an earlier call would otherwise leak into this one.
        request.ClearResponse();
        if (iid) request.SetPostValue(u"iid", *iid);
        else request.RemovePostValue(u"iid");
        if (back) request.SetPostValue(u"sreturn", *back);
        else request.RemovePostValue(u"sreturn");
        // A fresh page on the report object each call; a given pageObject then takes its place
        // before the handler runs.
        PagePtr page = Page();
        if (pageObject) page->SetObject(pageObject);
        Shown s;
        s.result = page->HandleGetInstanceProperty(request.Object(), Log());
        s.text = request.Text();
        return s;
    }
    void Add(SchedulingData data, std::vector<std::pair<std::u16string, CComVariant>> properties = {})
    {
        // Each instance gets fixed start and end times, 72 seconds apart, and one file at kFileUrl
        // holding the single byte 'x'.
        properties.emplace_back(u"SI_STARTTIME", CComVariant(kStart, VT_DATE));
        properties.emplace_back(u"SI_ENDTIME", CComVariant(kEnd, VT_DATE));
        AddInstance(kInstance, std::move(data), std::move(properties), {{kFileUrl, {'x'}}});
    }
};

// One whole page: every placeholder in its place, encoded for where it lands.
TEST_F(InstancePropertiesTest, ASucceededRunShowsItsFileMachineAndDestination)
{
    Add(Status(1));
    const Shown s = Show(u"701");
    EXPECT_EQ(s.result, 1);
    // With no sreturn posted, the back link is built from the report id 900 and the instances tab.
    const std::u16string back = Html(u"infoobject.zpg?action=-10005&id=900&tab=inst");
    // The template's placeholders are filled in order: the status text, both times formatted as
    // text, the file link, the encoded directory and back link, and the encoded machine. The
    // script values follow in their default state.
    EXPECT_EQ(s.text, Fill(11931, {String(47500), u"2024-03-05 09:30:00", u"2024-03-05 09:31:12",
                                   Fill(11644, {kFileUrl}), u"", Html(kDir), back,
                                   Fill(11743, {u"reportsrv&lt;01&gt;"}), String(49923), u"false", u"", u"", u"",
                                   u"false", u""}));
    // A successful page writes no error or message entries.
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

// text is the string id expected in the Status row; the four flags say which of the optional rows
// the page must show.
struct StatusCase {
    const char* name;
    LONG status;
    std::optional<CComVariant> recurring;
    UINT text;
    bool error, file, recurrence, machine;
};

TEST_F(InstancePropertiesTest, EachStatusShowsItsTextAndDetails)
{
    // For pending runs, SI_RECURRING picks the text: a true boolean or the number 1 gives the
    // recurring text. False, a missing value or a non-boolean string give the other. Status 5
    // ignores SI_RECURRING altogether.
    const StatusCase cases[] = {
        {"running", 0, std::nullopt, 47502, false, false, false, false},
        {"succeeded", 1, std::nullopt, 47500, false, true, false, true},
        {"failed", 3, std::nullopt, 47501, true, false, false, true},
        {"paused", 8, std::nullopt, 49860, false, false, false, false},
        {"pending, recurring", 9, CComVariant(true), 47208, false, false, true, false},
        {"pending, not recurring", 9, CComVariant(false), 47504, false, false, true, false},
        {"pending, recurring unknown", 9, std::nullopt, 47504, false, false, true, false},
        {"pending, recurring no boolean", 9, CComVariant(u"perhaps"), 47504, false, false, true, false},
        {"pending, recurring as a number", 9, CComVariant(1), 47208, false, false, true, false},
        {"status 5", 5, CComVariant(true), 47503, false, false, false, false},
    };
    // Every case re-adds instance 701 under the same id with its own status and properties.
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::u16string, CComVariant>> properties;
        // The property is posted only when the case has a value, so "recurring unknown" leaves
        // SI_RECURRING off the instance.
        if (c.recurring) properties.emplace_back(u"SI_RECURRING", *c.recurring);
        Add(Status(c.status), properties);
        const Shown s = Show(u"701");
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(Cell(s.text, u"Status"), String(c.text));
        // Only failed runs show the message row; succeeded and failed runs show the machine row;
        // only succeeded runs show the file.
        EXPECT_EQ(Cell(s.text, u"Error message"),
                  c.error ? std::optional<std::u16string>(u"The cube &lt;Sales&gt; did not answer") : std::nullopt);
        EXPECT_EQ(Cell(s.text, u"File name"), c.file ? std::optional<std::u16string>(kFileUrl) : std::nullopt);
        EXPECT_EQ(Cell(s.text, u"Recurrence"), c.recurrence ? std::optional(String(47350)) : std::nullopt);
        EXPECT_EQ(Cell(s.text, u"Machine used"),
                  c.machine ? std::optional<std::u16string>(u"reportsrv&lt;01&gt;") : std::nullopt);
        // None of these statuses changes the script variables from their defaults.
        EXPECT_TRUE(Contains(s.text, u"var instanceRetry = false;\nvar instanceRetryUrl = \"\";\n"
                                     u"var instanceRescheduleUrl = \"\";\nvar instanceOwner = \"\";\n"
                                     u"var instanceEditable = false;\nvar instanceExtra = \"\";"));
    }

    // A failed run without a message shows an empty one; without a machine, an empty machine.
    SchedulingData failed = Status(3);
    failed.errorMessage.clear();
    // Clearing the extra properties drops SI_MACHINE_USED.
    failed.properties.clear();
    Add(failed);
    const Shown s = Show(u"701");
    // The rows are still present with empty content, not left out (Cell gives "" rather than
    // nothing).
    EXPECT_EQ(Cell(s.text, u"Error message"), u"");
    EXPECT_EQ(Cell(s.text, u"Machine used"), u"");
}

TEST_F(InstancePropertiesTest, TheStatusTextIdOfAnInstance)
{
    struct Case {
        const char* name;
        // With no status, an object without scheduling info is added instead.
        std::optional<LONG> status;  // none: no scheduling info
        const char* failing;
        LONG expected;
    };
    const Case cases[] = {
        {"running", 0, nullptr, kStatusRunning},
        {"pending", 9, nullptr, kStatusPending},
        {"no scheduling info", std::nullopt, nullptr, kStatusUnknown},
        {"the scheduling info fails", 1, "ISInfoObject::get_SchedulingInfo", kStatusUnknown},
        {"the status fails", 1, "ISSchedulingInfo::get_Status", kStatusUnknown},
        {"a negative status", -1, nullptr, kStatusUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            AddInstance(kInstance, Status(*c.status));
        } else {
            // A copy of the report under the instance's id is an object with no scheduling info.
            reportserver::ObjectData plain = *platform.Find(kReport);
            plain.properties->Set(reportserver::kSI_ID, CComVariant(kInstance));
            platform.AddObject(plain);
        }
        if (c.failing) platform.faults().FailCall(c.failing, E_FAIL);
        // Starting from 0 shows that every failing path still writes kStatusUnknown rather than
        // leaving the output alone.
        LONG id = 0;
        GetScheduleStatusStringId(Object(kInstance), &id);
        EXPECT_EQ(id, c.expected);
    }
    LONG id = 0;
    // A null object also yields kStatusUnknown.
    GetScheduleStatusStringId(nullptr, &id);
    EXPECT_EQ(id, kStatusUnknown);
}

TEST_F(InstancePropertiesTest, TheReturnLinkLeadsBackWhereThePageWasOpened)
{
    Add(Status(0));
    struct Case {
        std::optional<std::u16string> back;
        std::u16string url;
    };
    // No sreturn gives the default id and tab. An empty one gives only the action, with no
    // trailing '&'. Any other text is appended after '&' verbatim, and the whole href is then
    // HTML-encoded.
    const Case cases[] = {
        {std::nullopt, u"infoobject.zpg?action=-10005&id=900&tab=inst"},
        {u"", u"infoobject.zpg?action=-10005"},
        {u"id=18&tab=hist&page=2", u"infoobject.zpg?action=-10005&id=18&tab=hist&page=2"},
        {u"\"><script>alert(1)</script>", u"infoobject.zpg?action=-10005&\"><script>alert(1)</script>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.back.value_or(u"(none)")));
        const Shown s = Show(u"701", c.back);
        EXPECT_EQ(BackLink(s.text), Html(c.url));
        // Markup posted in sreturn never reaches the page unencoded.
        EXPECT_FALSE(Contains(s.text, u"<script>alert"));
    }
}

TEST_F(InstancePropertiesTest, ThePostedIdMustNameAnInstance)
{
    Add(Status(0));
    // From here the platform records call texts, so the test can check which queries were issued.
    platform.faults().StartRecording();

    // Missing: reported, and a message page names the field.
    Shown s = Show(std::nullopt);
    EXPECT_EQ(s.result, 1);
    // A missing iid gives a message page naming the field. The encoded directory fills two of its
    // places.
    EXPECT_EQ(s.text, Fill(11245, {Html(kDir), u"iid", Html(kDir)}));
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // The one error entry is a string followed by the field name, reported by the handler itself.
    EXPECT_EQ(errors[0].text, String(47414) + u"iid");
    EXPECT_EQ(errors[0].function, u"CObjectAdminPage::HandleGetInstanceProperty");

    // No whole number: no query, the failure page with the posted text.
    for (const char16_t* text : {u"12x", u"", u" 701", u"701.0", u"99999999999", u"<b>"}) {
        SCOPED_TRACE(Narrow(text));
        s = Show(text);
        EXPECT_EQ(s.result, 1);
        // The rejected text goes into the failure page HTML-encoded.
        EXPECT_EQ(s.text, Fill(11234, {Html(text), Html(kDir), Html(kDir)}));
    }
    // None of the rejected texts led to a repository query.
    EXPECT_TRUE(platform.faults().CallTexts("IDepotix::Query").empty());

    // A number that names nothing.
    s = Show(u"999999");
    // A well-formed id that names nothing gives the same failure page as malformed text.
    EXPECT_EQ(s.text, Fill(11234, {u"999999", Html(kDir), Html(kDir)}));
    // The id is placed in the query as the parsed number, and exactly one query is issued for it.
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              std::vector<std::u16string>{
                  u"SELECT SI_ID, SI_NAME, SI_RECURRING, SI_SCHEDULE_STATUS, SI_FILES, SI_SCHEDULEINFO, SI_STATUSINFO, "
                  u"SI_STARTTIME, SI_ENDTIME, SI_MACHINE_USED, SI_NEXTRUNTIME, SI_OWNER,SI_PROCESSINFO FROM "
                  u"CI_INFOOBJECTS WHERE SI_ID = 999999"});
    // "+701" is the number 701.
    EXPECT_EQ(Cell(Show(u"+701").text, u"Status"), String(47502));
}

template <class I>
using TestObject = testsupport::SingleInterfaceObject<I>;

// A repository whose query for instance 702 finds 702 and then 701.
class WideningRepository final : public TestObject<IDepotix> {
public:
    explicit WideningRepository(CComPtr<IDepotix> inner) : inner_(std::move(inner)) {}
    HRESULT get_Session(ISZelmontSession** session) override { return inner_->get_Session(session); }
    // Only the first "WHERE SI_ID = 702" is rewritten, so the result holds 702 first and then 701;
    // all other calls go to the inner repository unchanged.
    HRESULT Query(BSTR query, ISInfoObjects** result) override
    {
        std::u16string text(query);
        const std::u16string key = u"WHERE SI_ID = 702";
        if (const std::size_t at = text.find(key); at != std::u16string::npos)
            text.replace(at, key.size(), u"WHERE SI_ID IN (702, 701) ORDER BY SI_ID DESC");
        return inner_->Query(CComBSTR(text.c_str()), result);
    }
    HRESULT Commit(ISInfoObjects* objects) override { return inner_->Commit(objects); }
    HRESULT NewInfoObjects(ISInfoObjects** objects) override { return inner_->NewInfoObjects(objects); }
    HRESULT get_PluginManager(ISPluginManager** manager) override { return inner_->get_PluginManager(manager); }

private:
    CComPtr<IDepotix> inner_;
};

// A parent collection that gives its repository and nothing else.
class RepositoryCollection final : public TestObject<ISInfoObjects> {
public:
    explicit RepositoryCollection(CComPtr<IDepotix> repository) : repository_(std::move(repository)) {}
    // Only the repository is given, and every other member fails with E_NOTIMPL. The page gets
    // nothing but its repository from this collection.
    HRESULT get_Depotix(IDepotix** depotix) override { return repository_.CopyTo(depotix); }
    HRESULT get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Item(VARIANT, ISInfoObject**) override { return E_NOTIMPL; }
    HRESULT FetchNext(LONG, ISInfoObject**, LONG*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT get_ResultCount(LONG*) override { return E_NOTIMPL; }
    HRESULT AddNewObject(ISPluginInfo*, ISInfoObject**) override { return E_NOTIMPL; }
    HRESULT Delete(VARIANT) override { return E_NOTIMPL; }
    HRESULT Add(ISInfoObject*) override { return E_NOTIMPL; }

private:
    CComPtr<IDepotix> repository_;
};

// The page's object, whose parent collection is the given one (none: it has none).
class PageObject final : public testsupport::ForwardingInfoObject {
public:
    PageObject(CComPtr<ISInfoObject> inner, CComPtr<ISInfoObjects> parent)
        : ForwardingInfoObject(std::move(inner)), parent_(std::move(parent))
    {
    }
    HRESULT get_ParentInfoObjects(ISInfoObjects** collection) override
    {
        // With no parent, the object reports E_NOINTERFACE, as if it had no parent collection.
        if (!parent_) return E_NOINTERFACE;
        return parent_.CopyTo(collection);
    }

private:
    CComPtr<ISInfoObjects> parent_;
};

TEST_F(InstancePropertiesTest, OfSeveralInstancesFoundTheFirstIsShown)
{
    Add(Status(0));          // 701: running
    AddInstance(702, Status(8));  // 702: paused
    // The page reaches the repository through its object's parent collection, so the widened query
    // comes from WideningRepository wrapping the fixture's repository.
    CComPtr<ISInfoObjects> parent(new RepositoryCollection(new WideningRepository(Repository())));
    const Shown s = Show(u"702", std::nullopt, new PageObject(Object(kReport), parent));
    EXPECT_EQ(s.result, 1);
    // The paused text shows that the page used the first row found (702), not 701.
    EXPECT_EQ(Cell(s.text, u"Status"), String(49860));
}

TEST_F(InstancePropertiesTest, WithoutItsOwnRepositoryThePageShowsTheGeneralError)
{
    Add(Status(0));
    // Without a parent collection the page has no repository to query.
    const Shown s = Show(u"701", std::nullopt, new PageObject(Object(kReport), nullptr));
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.text, Fill(11235, {Html(kDir), Html(kDir)}));
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // The general failure text is reported once by the handler, and the general error page is
    // written.
    EXPECT_EQ(errors[0].text, String(42254));
    EXPECT_EQ(errors[0].function, u"CObjectAdminPage::HandleGetInstanceProperty");
}

struct StopCase {
    const char* name;
    LONG status;
    std::function<void(reportserver::Platform&, reportserver::WebRequest&)> arrange;
    int result;
    std::u16string page;                       // what was written
    // Empty when the case must write no error entries.
    std::optional<std::u16string> reportText;  // the one error report's message
};

// Each way the page stops: the result, the page it writes instead (if any) and what it reports.
TEST_F(InstancePropertiesTest, EachFailureEndsWithItsPageOrNone)
{
    using reportserver::Platform;
    using reportserver::WebRequest;
    const std::u16string denied = ComError(E_ACCESSDENIED);
    const std::u16string dir = Html(kDir);
    // The error page shows the failure code's message HTML-encoded, with the directory in its two
    // other places.
    const std::u16string errorPage = Fill(11233, {Html(denied), dir, dir});
    // Each missing request interface stops with result 0 and nothing written. A failed count gives
    // the unknown-id page, and a failed fetch the general page, neither reported. Pending runs
    // also use CookieData and the calendar days; a refused error page is reported only by its
    // original failure.
    const StopCase cases[] = {
        {"no PageOutput", 0, [](Platform&, WebRequest& r) { r.faults().DisableInterface(IID_PageOutput); }, 0, u"",
         String(42254)},
        {"no ClientData", 0, [](Platform&, WebRequest& r) { r.faults().DisableInterface(IID_ClientData); }, 0, u"",
         String(42254)},
        {"no HttpHeader", 0, [](Platform&, WebRequest& r) { r.faults().DisableInterface(IID_HttpHeader); }, 0, u"",
         String(42254)},
        {"no path information", 0,
         [](Platform&, WebRequest& r) { r.faults().FailCall("ClientData::GetPathInfo", E_FAIL); }, 1,
         Fill(11245, {dir, u"PATH_INFO", dir}), String(47310) + u"PATH_INFO"},
        {"the query fails", 0,
         [](Platform& p, WebRequest&) { p.faults().FailCall("IDepotix::Query", E_ACCESSDENIED); }, 1, errorPage,
         denied},
        {"the count fails", 0, [](Platform& p, WebRequest&) { p.faults().FailCall("ISInfoObjects::get_Count", E_FAIL); },
         1, Fill(11234, {u"701", dir, dir}), std::nullopt},
        {"the first row is not fetched", 0,
         [](Platform& p, WebRequest&) { p.faults().FailCall("ISInfoObjects::FetchNext", E_FAIL); }, 1,
         Fill(11235, {dir, dir}), std::nullopt},
        {"a pending run without CookieData", 9,
         [](Platform&, WebRequest& r) { r.faults().DisableInterface(IID_CookieData); }, 0, u"", String(42254)},
        {"the recurrence fails", 9,
         [](Platform& p, WebRequest&) { p.faults().FailCall("ISSchedulingInfo::get_CalendarDays", E_ACCESSDENIED); },
         1, errorPage, denied},
        {"the destination fails", 0,
         [](Platform& p, WebRequest&) { p.faults().FailCall("ISSchedulingInfo::get_Destination", E_ACCESSDENIED); }, 1,
         errorPage, denied},
        {"the page is refused", 0,
         [](Platform&, WebRequest& r) { r.faults().FailCall("PageOutput::WriteText", E_FAIL); }, 0, u"",
         String(47369)},
        {"the error page is refused", 0,
         [](Platform& p, WebRequest& r) {
             p.faults().FailCall("IDepotix::Query", E_ACCESSDENIED);
             r.faults().FailCall("PageOutput::WriteText", E_FAIL);
         },
         0, u"", denied},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is set per case, so the cookie and calendar cases reach the pending-run code.
        Add(Status(c.status));
        c.arrange(platform, request);
        const Shown s = Show(u"701");
        // Faults are cleared right after the handler runs so that none carries into the next case.
        request.faults().Reset();
        platform.faults().Reset();
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.text, c.page);
        const auto errors = Errors();
        if (c.reportText) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, *c.reportText);
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

// A page that stops without writing (result 0) gives the platform S_OK and an
// empty response through the plug-in object.
class InstancePropertiesThroughPluginTest : public DesktopFixture {};

TEST_F(InstancePropertiesThroughPluginTest, AStopWithoutAPageIsAnEmptyResponse)
{
    // The instance is a copy of the report under id 700 with the report as parent, an owner and a
    // pending schedule.
    const LONG report = AddReport(u"Sales", "<OLAPApplication/>");
    reportserver::ObjectData instance = *platform.Find(report);
    instance.properties->Set(reportserver::kSI_ID, CComVariant(kInstance));
    instance.properties->Set(reportserver::kSI_PARENTID, CComVariant(report));
    instance.properties->Set(u"SI_OWNER", CComVariant(u"administrator"));
    instance.scheduling = std::make_shared<SchedulingData>(Status(9));
    platform.AddObject(instance);
    auto plugin = NewPlugin(report);
    auto request = NewRequest(report);
    request->SetPostValue(u"cmd", u"tmpinstprop");
    request->SetPostValue(u"iid", u"701");
    request->faults().DisableInterface(IID_CookieData);
    // Even when the page stops with result 0 and writes nothing, the plug-in still returns S_OK
    // with an empty response, and the stop is reported once.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -10005, 0), S_OK);
    EXPECT_TRUE(request->Output().empty());
    ASSERT_EQ(request->ErrorLogEntries().size(), 1u);

    // With its cookies the same request writes the page.
    request->faults().EnableInterface(IID_CookieData);
    // The response is cleared so the second check sees only the second dispatch's text.
    request->ClearResponse();
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -10005, 0), S_OK);
    // The recurrence text of a pending run shows that the page itself was written.
    EXPECT_TRUE(Contains(request->Text(), String(47350)));
}

}  // namespace instance_properties_test
