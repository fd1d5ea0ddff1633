// The desktop dispatcher: which page answers which id, the admin routes, the
// delete and rename actions and the hand-over of a page to the platform.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "DesktopFixture.h"

namespace desktop_dispatch_test {

using desktop_fixture::kReloadAndClose;
using desktop_fixture::kReportXml;
using desktop_fixture::kSavedViewXml;
using desktop_fixture::Text;

// The fixture's helpers read state back through platform, so each test can check the repository
// apart from what the plugin reports. Each test adds its own report with AddReport and binds a new
// plugin to that id with NewPlugin.
class DesktopDispatchTest : public DesktopFixture {
protected:
    // A request of a web session of its own that posts the object's id and the token.
    std::unique_ptr<reportserver::WebRequest> FreshRequest(LONG objectId)
    {
        // Each request gets a new WebSession, so a case in a loop never sees session values, such
        // as BrowserLanguage, stored by an earlier case; the first test instead checks the
        // fixture's shared session.
        auto request = std::make_unique<reportserver::WebRequest>(reportserver::WebSession());
        request->SetPostValue(u"id", ToText(objectId));
        request->SetPostValue(u"PXNLOGONTOKEN", desktop_fixture::kToken);
        return request;
    }

    // Goes false once the object is deleted; the delete cases check that in place of the reply
    // alone.
    bool Stored(LONG id) const { return platform.Find(id).has_value(); }
    // Find's result is dereferenced without a check, so callers assert Stored first, as the action
    // tests do with ASSERT_TRUE.
    std::u16string StoredText(LONG id, std::u16string_view name) const { return platform.Find(id)->Text(name); }
    // The title that the rename action commits (SI_TITLE), as the repository answers it now.
    std::u16string CommittedTitle(LONG id)
    {
        // Reads through GetInfoObject rather than platform.Find, so the title is what the
        // repository answers after a commit, not the stored record.
        ATL::CComPtr<ISInfoObject> info = platform.GetInfoObject(desktop_fixture::kUserId, id);
        // The three sentinel strings keep a missing object, a failed read and a non-text value
        // apart from every real title, including the empty title that one rename test expects.
        if (!info) return u"<no object>";
        ATL::CComVariant value;
        if (FAILED(info->get_Property(ATL::CComBSTR(u"SI_TITLE"), &value))) return u"<no title>";
        return value.vt == VT_BSTR ? Text(value.bstrVal) : u"<not text>";
    }
};

// Page -10003 answers S_OK with no output at all, but the language value is still stored, so the
// language step does not depend on the page writing anything.
TEST_F(DesktopDispatchTest, PageMinus10003WritesNothingAndSucceeds)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    auto request = NewRequest(id);
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -10003, 0), S_OK);
    EXPECT_TRUE(request->Output().empty());
    // The language step ran all the same.
    EXPECT_TRUE(session.Value(u"BrowserLanguage").has_value());
}

TEST_F(DesktopDispatchTest, LanguageIsSettledFirstForEveryPageIdEvenWhenThePageFails)
{
    // The list mixes the dispatcher's own ids with ids that fall outside its table (5, -4001,
    // -4004, -10001), so the language step is checked on both paths.
    const LONG pages[] = {0, -10000, -1, -4, -7, -10003, -10005, -10007, 997, 998, 999, 5, -4001, -4004, -10001};
    for (const LONG page : pages) {
        SCOPED_TRACE(page);
        const LONG id = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(id);
        // No "action", no "name", no "cmd": several of these pages fail.
        auto request = FreshRequest(id);
        // The HRESULT is not checked, because some of these pages fail without their posted values
        // and only the language step is under test.
        plugin->DispatchDesktopPage(request->Object(), page, 0);
        const auto language = request->session().Value(u"BrowserLanguage");
        ASSERT_TRUE(language.has_value());
        EXPECT_EQ(language->vt, VT_BSTR);
        // The language must be a non-empty BSTR; an empty string would not count as settled.
        EXPECT_GT(SysStringLen(language->bstrVal), 0u);
    }
}

// With "action" confirmdelete posted, only ids outside the table reach the desktop actions.
TEST_F(DesktopDispatchTest, OnlyIdsOutsideTheTableReachTheDesktopActions)
{
    // action: whether this id is expected to reach the desktop actions, which with confirmdelete
    // posted shows as the object gone and the reload-and-close reply.
    struct Case {
        LONG page;
        bool action;
    };
    // The first eleven ids are the dispatcher's own pages, the same ones as in the language test;
    // 5, -4001, 1000, 996, -10001 and -2 are not, including 996 and 1000 just outside 997 to 999
    // and -2 next to -1.
    const Case cases[] = {{0, false},     {-10000, false}, {-1, false},    {-4, false},   {-7, false},
                          {-10003, false}, {-10005, false}, {-10007, false}, {997, false}, {998, false},
                          {999, false},   {5, true},       {-4001, true},  {1000, true},  {996, true},
                          {-10001, true}, {-2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const LONG id = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        request->SetPostValue(u"action", u"confirmdelete");
        const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), c.page, 0);
        // A kept object means the page was handled by the table, a deleted one that the action
        // ran.
        EXPECT_EQ(Stored(id), !c.action);
        // Only action cases check the result, since the table's pages may fail without their own
        // posted values.
        if (c.action) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(request->Text(), kReloadAndClose);
        }
    }
}

TEST_F(DesktopDispatchTest, PageMinus10000IsTheViewerPage)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto viewPlugin = NewPlugin(id);
    auto viewRequest = FreshRequest(id);
    // Page 0 gives the reference answer that -10000 must match in result code, text, bytes and
    // MIME type.
    const HRESULT view = viewPlugin->DispatchDesktopPage(viewRequest->Object(), 0, 0);

    // A second plugin and request, so neither answer can reuse state left by the other.
    auto otherPlugin = NewPlugin(id);
    auto otherRequest = FreshRequest(id);
    const HRESULT other = otherPlugin->DispatchDesktopPage(otherRequest->Object(), -10000, 0);

    EXPECT_EQ(other, view);
    EXPECT_EQ(otherRequest->Text(), viewRequest->Text());
    EXPECT_EQ(otherRequest->Bytes(), viewRequest->Bytes());
    EXPECT_EQ(otherRequest->MimeType(), viewRequest->MimeType());
    // Neither reached the desktop actions (which would fail without a posted "action").
    EXPECT_TRUE(Stored(id));
}

// Each admin route reaches the report's admin page: its frameset, a command
// word, the rights tab, the wizard.
TEST_F(DesktopDispatchTest, AdminRoutesReachTheAdminPage)
{
    struct Case {
        LONG page;
        const char16_t* cmd;  // null: not posted
        bool fails;
        const char16_t* written;  // a part of the page written
    };
    // -10005 writes the breadcrumb frameset without cmd, the upload form with newp and nothing
    // with open; -10007 links to the rights tab; -7 writes the upload form with newp and the
    // submit frame without cmd.
    const Case cases[] = {{-10005, nullptr, false, u"name=\"ReportBreadCrumb\""},
                          {-10005, u"newp", false, u"name=\"fileupload\""},
                          {-10005, u"open", false, nullptr},
                          {-10007, nullptr, false, u"cmd=rights_tab"},
                          {-7, u"newp", false, u"name=\"fileupload\""},
                          {-7, nullptr, false, u"name=\"SubmitFrame\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << (c.cmd ? " with cmd" : " without cmd"));
        const LONG id = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        if (c.cmd) request->SetPostValue(u"cmd", c.cmd);
        // Every case here expects success; fails is compared with FAILED, so any failing code
        // would break the case.
        EXPECT_EQ(FAILED(plugin->DispatchDesktopPage(request->Object(), c.page, 0)), c.fails);
        if (c.written)
            EXPECT_NE(request->Text().find(c.written), std::u16string::npos);
        else
            EXPECT_TRUE(request->Text().empty());
        // No admin route deletes the object, even though no action is posted.
        EXPECT_TRUE(Stored(id));
    }
}

// The upload of a new report is taken over only when a command is posted and the extra value is not 0;
// here no file is posted, so taking it over is refused and reported to the request's error log.
TEST_F(DesktopDispatchTest, NewReportPageTakesTheUploadOnlyWithACommandAndAnExtraValue)
{
    struct Case {
        bool cmd;
        LONG extra;
        // uploadTried: whether the plugin tries to take over an upload; with no file posted that
        // attempt fails and logs an error.
        bool uploadTried;
    };
    // With cmd, extra 0 skips the upload while 1 and -3 both try it, so any non-zero value counts;
    // without cmd the extra value is ignored.
    const Case cases[] = {{true, 0, false}, {true, 1, true}, {true, -3, true}, {false, 0, false}, {false, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.cmd ? "cmd, extra " : "no cmd, extra ") << c.extra);
        const LONG id = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        if (c.cmd) request->SetPostValue(u"cmd", u"new_obj");
        // Without "cmd" the wizard's frameset is written; "new_obj" without an upload answers with its
        // own page; a refused upload fails the request.
        EXPECT_EQ(FAILED(plugin->DispatchDesktopPage(request->Object(), -7, c.extra)), c.uploadTried);
        // An error log entry appears exactly when the upload was tried, so the log and the failure
        // agree case by case.
        EXPECT_EQ(!request->ErrorLogEntries().empty(), c.uploadTried);
    }
}

TEST_F(DesktopDispatchTest, SavedViewHasNoAdminPagesOnlyANotice)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    // The saved view is made from a report, and the plugin is bound to the view's id, not the
    // report's.
    const LONG view = AddSavedView(report, u"Mine", kSavedViewXml);
    auto plugin = NewPlugin(view);
    auto request = FreshRequest(view);
    // S_OK: the admin page (which answers a failure) was never asked.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -10005, 0), S_OK);
    std::u16string page = request->Text();
    // Only one trailing line break is removed before the exact comparison.
    if (!page.empty() && page.back() == u'\n') page.pop_back();  // the template file's last line break
    EXPECT_EQ(page,
              u"<center><b>This object is a OLAP Saved View and does not support user administration.</b></center>");
}

TEST_F(DesktopDispatchTest, SavedViewFlagIsAnyNonZeroValue)
{
    struct Case {
        const char* name;
        ATL::CComVariant value;
        // value: the variant stored as SI_SAVED_VIEW; savedView: what IsSavedView must answer for
        // it.
        bool savedView;
    };
    // Boolean and long variants alike: true, 1 and -7 mark a saved view, false and 0 do not, so
    // the flag is read as non-zero rather than as a boolean true.
    const Case cases[] = {
        {"true", ATL::CComVariant(true), true},
        {"false", ATL::CComVariant(false), false},
        {"1", ATL::CComVariant(1L), true},
        {"-7", ATL::CComVariant(-7L), true},
        {"0", ATL::CComVariant(0L), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG id = AddReport(u"Sales", kReportXml);
        // The stored data is copied, changed and stored back before NewPlugin is called, so the
        // new plugin reads the changed flag.
        reportserver::ObjectData data = *platform.Find(id);
        data.properties->Set(u"SI_SAVED_VIEW", c.value);
        platform.Store(data);
        EXPECT_EQ(NewPlugin(id)->IsSavedView(), c.savedView);
    }
    // A report that never had the property is not a saved view.
    EXPECT_FALSE(NewPlugin(AddReport(u"Plain", kReportXml))->IsSavedView());
}

// ---------------------------------------------------------------------------
// The desktop actions.

TEST_F(DesktopDispatchTest, ActionsByPageIdOrActionWord)
{
    // Nothing: S_OK with no change and no output; Failed: E_FAIL with no change and no output.
    enum class Outcome { Deleted, Renamed, Nothing, Failed };
    struct Case {
        LONG page;
        const char16_t* action;  // null: not posted
        Outcome outcome;
    };
    // -4001 deletes with any posted word, even empty or putname; -4004 renames unless the word is
    // confirmdelete; other ids go by the word, matched case by case, so 5 with confirmdelete
    // deletes, 7 with putname renames and ConfirmDelete does nothing.
    const Case cases[] = {
        {-4001, u"anything", Outcome::Deleted},
        {-4001, u"", Outcome::Deleted},
        {5, u"confirmdelete", Outcome::Deleted},
        {-4004, u"confirmdelete", Outcome::Deleted},
        {-4004, u"anything", Outcome::Renamed},
        {7, u"putname", Outcome::Renamed},
        {-4001, u"putname", Outcome::Deleted},
        {5, u"anything", Outcome::Nothing},
        {5, u"ConfirmDelete", Outcome::Nothing},
        {-10001, u"", Outcome::Nothing},
        // No readable "action": the request fails before the id is looked at.
        {-4001, nullptr, Outcome::Failed},
        {-4004, nullptr, Outcome::Failed},
        {5, nullptr, Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " " << (c.action ? "posted" : "no action"));
        const LONG id = AddReport(u"Sales", kReportXml);
        // The title is read before dispatching, so the Nothing and Failed cases can show it
        // unchanged.
        const std::u16string before = CommittedTitle(id);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        if (c.action) request->SetPostValue(u"action", c.action);
        // A name is posted in every case, so no rename can fail for want of one.
        request->SetPostValue(u"name", u"Renamed");
        const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), c.page, 0);
        switch (c.outcome) {
        case Outcome::Deleted:
            EXPECT_EQ(hr, S_OK);
            EXPECT_FALSE(Stored(id));
            EXPECT_EQ(request->Text(), kReloadAndClose);
            break;
        case Outcome::Renamed:
            EXPECT_EQ(hr, S_OK);
            ASSERT_TRUE(Stored(id));
            EXPECT_EQ(CommittedTitle(id), u"Renamed");
            EXPECT_EQ(request->Text(), kReloadAndClose);
            break;
        case Outcome::Nothing:
        case Outcome::Failed:
            EXPECT_EQ(hr, c.outcome == Outcome::Nothing ? S_OK : E_FAIL);
            ASSERT_TRUE(Stored(id));
            EXPECT_EQ(CommittedTitle(id), before);
            // The stored SI_NAME stays apart from the committed title and must also be untouched.
            EXPECT_EQ(StoredText(id, reportserver::kSI_NAME), u"Sales");
            EXPECT_TRUE(request->Output().empty());
            break;
        }
    }
}

TEST_F(DesktopDispatchTest, RenameStoresTheNameAsPosted)
{
    // What the rename form's script sends: the name URL-encoded in the query.
    const std::u16string names[] = {u"A & B #1 + 50%", u"x&action=confirmdelete", u"<% bad %> </script>\"'",
                                    u"\u00e9t\u00e9 \u65e5\u672c"};
    for (const std::u16string& name : names) {
        const LONG id = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(id);
        // Nothing is posted here: id, token and action come only from the query string, with the
        // action given as the page number.
        auto request = std::make_unique<reportserver::WebRequest>(reportserver::WebSession());
        request->SetQueryString(u"action=-4004&id=" + ToText(id) + u"&PXNLOGONTOKEN=T");
        // The name is added to the query apart from the prefix, as the form's script sends it.
        request->AddQueryValue(u"name", name);
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -4004, 0), S_OK);
        // The name carrying action=confirmdelete still renames and never deletes.
        EXPECT_TRUE(Stored(id));
        EXPECT_EQ(CommittedTitle(id), name);
    }
}

TEST_F(DesktopDispatchTest, RenameRefusesANameWithANulOrAnotherControlCharacter)
{
    // Explicit lengths keep the NUL characters in the strings; besides NUL the list covers C0
    // controls including tab, line feed and escape, DEL and a C1 character.
    const std::u16string refused[] = {std::u16string(u"ab\0cd", 5), std::u16string(u"\0", 1), u"a\u0001b", u"tab\t",
                                      u"line\nbreak", u"\u001b[31m", u"del\u007f", u"c1\u0085"};
    for (const std::u16string& name : refused) {
        // The trace prints each code unit as a number, so unprintable characters stay readable in
        // a failure message.
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(name.begin(), name.end())));
        const LONG id = AddReport(u"Sales", kReportXml);
        const std::u16string before = CommittedTitle(id);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        request->SetPostValue(u"action", u"putname");
        request->SetPostValue(u"name", name);
        // Recording starts here, so only calls made during the dispatch are counted.
        platform.faults().StartRecording();
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -4004, 0), E_FAIL);
        EXPECT_EQ(CommittedTitle(id), before);
        EXPECT_EQ(StoredText(id, reportserver::kSI_NAME), u"Sales");
        EXPECT_TRUE(request->Output().empty());
        const auto calls = platform.faults().Calls();
        // A refused name is stopped before the repository is touched: no Commit is called at all.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "IDepotix::Commit"), 0);
    }
    // An empty name stays allowed.
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    auto request = FreshRequest(id);
    request->SetPostValue(u"action", u"putname");
    request->SetPostValue(u"name", u"");
    // An empty name is accepted and committed, which is why CommittedTitle's sentinels are never
    // empty.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -4004, 0), S_OK);
    EXPECT_EQ(CommittedTitle(id), u"");
}

TEST_F(DesktopDispatchTest, RenameWithoutANameChangesNothing)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    const std::u16string before = CommittedTitle(id);
    auto plugin = NewPlugin(id);
    auto request = FreshRequest(id);
    request->SetPostValue(u"action", u"putname");
    // Page 5 with putname but no name fails with E_FAIL and writes no reply.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 5, 0), E_FAIL);
    EXPECT_EQ(CommittedTitle(id), before);
    EXPECT_TRUE(request->Output().empty());
}

TEST_F(DesktopDispatchTest, FailedCommitWritesNoReplyAndKeepsTheObject)
{
    // -4001 deletes and -4004 renames; go is neither action word, so the page id alone picks the
    // action.
    for (const LONG page : {-4001, -4004}) {
        SCOPED_TRACE(page);
        const LONG id = AddReport(u"Sales", kReportXml);
        const std::u16string before = CommittedTitle(id);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        request->SetPostValue(u"action", u"go");
        request->SetPostValue(u"name", u"Renamed");
        // Commit fails with E_ACCESSDENIED; the test only needs some failure code, not that one
        // passed through.
        platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
        EXPECT_TRUE(FAILED(plugin->DispatchDesktopPage(request->Object(), page, 0)));
        EXPECT_TRUE(request->Output().empty());
        ASSERT_TRUE(Stored(id));
        EXPECT_EQ(StoredText(id, reportserver::kSI_NAME), u"Sales");
        EXPECT_EQ(CommittedTitle(id), before);
        // Failures are cleared at the end of each case, so one case's failing call cannot leak
        // into the next.
        platform.faults().ClearFailures();
    }
}

TEST_F(DesktopDispatchTest, ActionsWithoutClientDataFail)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    auto request = FreshRequest(id);
    request->SetPostValue(u"action", u"confirmdelete");
    // With IID_ClientData turned off on the request, HandleDesktopAction, called directly rather
    // than through the dispatcher, throws a long and the object stays stored.
    request->faults().DisableInterface(IID_ClientData);
    EXPECT_THROW(plugin->HandleDesktopAction(request->Object(), -4001, 0), long);
    EXPECT_TRUE(Stored(id));
}

// ---------------------------------------------------------------------------
// WriteDesktopPage.

TEST_F(DesktopDispatchTest, WriteDesktopPageAttachesWritesAndDetaches)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    auto request = FreshRequest(id);
    // The recorded calls show the writer made, attached to the request, written, then given
    // put_Request again, in that order.
    platform.faults().StartRecording();
    plugin->WriteDesktopPage(request->Object(), ATL::CComBSTR(u"<p>page</p>"));
    EXPECT_EQ(request->Text(), u"<p>page</p>");
    const std::vector<std::string> expected = {"ResponseWriter::CreateInstance", "ResponseWriter::put_Request",
                                               "ResponseWriter::Write", "ResponseWriter::put_Request"};
    EXPECT_EQ(platform.faults().Calls(), expected);
}

TEST_F(DesktopDispatchTest, FailedWriteIsReportedAfterTheWriterIsDetached)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    auto request = FreshRequest(id);
    platform.faults().StartRecording();
    platform.faults().FailCall("ResponseWriter::Write", E_ACCESSDENIED);
    // The failed Write throws only after the second put_Request, so the writer is detached even
    // when writing fails.
    EXPECT_ANY_THROW(plugin->WriteDesktopPage(request->Object(), ATL::CComBSTR(u"<p>page</p>")));
    const std::vector<std::string> expected = {"ResponseWriter::CreateInstance", "ResponseWriter::put_Request",
                                               "ResponseWriter::Write", "ResponseWriter::put_Request"};
    EXPECT_EQ(platform.faults().Calls(), expected);
    EXPECT_TRUE(request->Output().empty());

    // Through the dispatcher the request fails, here with the delete page.
    platform.faults().FailCall("ResponseWriter::Write", E_ACCESSDENIED);
    // Through the dispatcher the same failure becomes E_FAIL for page -1, still with nothing
    // written.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -1, 0), E_FAIL);
    EXPECT_TRUE(request->Output().empty());
}

TEST_F(DesktopDispatchTest, WriterThatCannotBeMadeOrAttachedWritesNothing)
{
    for (const char* call : {"ResponseWriter::CreateInstance", "ResponseWriter::put_Request"}) {
        SCOPED_TRACE(call);
        const LONG id = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(id);
        auto request = FreshRequest(id);
        // Failing either the writer's creation or its attachment throws before anything is
        // written.
        platform.faults().FailCall(call, E_OUTOFMEMORY);
        EXPECT_ANY_THROW(plugin->WriteDesktopPage(request->Object(), ATL::CComBSTR(u"<p>page</p>")));
        EXPECT_TRUE(request->Output().empty());
        platform.faults().ClearFailures();
    }
}

// ---------------------------------------------------------------------------
// Repository access.

TEST_F(DesktopDispatchTest, RepositoryAndSessionOfTheObject)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    ATL::CComPtr<IDepotix> depotix;
    // For a stored report both accessors return S_OK with a non-null pointer.
    EXPECT_EQ(plugin->GetRepository(&depotix), S_OK);
    EXPECT_TRUE(depotix);
    ATL::CComPtr<ISZelmontSession> zelmontSession;
    EXPECT_EQ(plugin->GetRepositorySession(&zelmontSession), S_OK);
    EXPECT_TRUE(zelmontSession);

    // Both accessors go through get_ParentInfoObjects, and each passes its error code back
    // unchanged as its own result.
    platform.faults().FailCall("ISInfoObject::get_ParentInfoObjects", E_ACCESSDENIED);
    ATL::CComPtr<IDepotix> none;
    EXPECT_EQ(plugin->GetRepository(&none), E_ACCESSDENIED);
    platform.faults().FailCall("ISInfoObject::get_ParentInfoObjects", E_ACCESSDENIED);
    ATL::CComPtr<ISZelmontSession> noSession;
    EXPECT_EQ(plugin->GetRepositorySession(&noSession), E_ACCESSDENIED);
}

}  // namespace desktop_dispatch_test
