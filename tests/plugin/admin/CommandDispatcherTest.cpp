// The report admin page's dispatcher: which page each posted "cmd" reaches.
#include "admin/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdminPageFixture.h"

namespace command_dispatcher_test {

using admin_fixture::PagePtr;
using testsupport::Narrow;

// The dispatcher tests need nothing beyond the admin page fixture.
class CommandDispatcherTest : public AdminPageFixture {};

// AdminCommands is a fixed table whose order is checked entry by entry, so adding or moving a word
// means changing this list too. Some words share a handler: savedview and refreshsaved both reach
// HandleGetSavedViews, and the two category tabs reach one handler told apart by its kind.
TEST_F(CommandDispatcherTest, TheTwentySevenWordsInTheirOrderAndTheHandlerEachReaches)
{
    struct Route {
        std::u16string word;
        std::string handler;
    };
    // Twenty-seven words, in the table's order, each with the name of the handler it reaches.
    const std::vector<Route> expected = {
        {u"path2", "HandleGetBreadCrumb2"},
        {u"tabf", "HandleGetTabFrame"},
        {u"refresh", "HandleRefreshReport"},
        {u"rights_tab", "HandleGetRightsTab"},
        {u"prop", "HandleGetProperties"},
        {u"odbologon", "HandleGetODBOLogon"},
        {u"savedview", "HandleGetSavedViews"},
        {u"savedview_tab", "HandleGetSavedViewsTab"},
        {u"updateprop", "HandleUpdateReportInfo"},
        {u"prop_tab", "HandleGetPropTab"},
        {u"refreshsaved", "HandleGetSavedViews"},
        {u"thumbnail", "HandleGetThumbnail"},
        {u"odbologon_tab", "HandleGetODBOLogonTab"},
        {u"cubeprop_tab", "HandleGetCubePropsTab"},
        {u"cubeprop", "HandleGetCubeProps"},
        {u"updatecube", "HandleUpdateCube"},
        {u"delete_view", "HandleDeleteViewCommand"},
        {u"newp", "HandleGetNewObjectPath"},
        {u"newl", "HandleGetNewObjectLocation"},
        {u"new_obj", "HandleCreateNewObject"},
        {u"newbot", "HandleGetNewObjectBottomFrame"},
        {u"newc", "GetNewObjectCategoryProperties"},
        {u"corpcat_tab", "HandleGetCategoryTab(corporate)"},
        {u"corpcat", "HandleGetCorporateCategories"},
        {u"perscat_tab", "HandleGetCategoryTab(personal)"},
        {u"perscat", "HandleGetPersonalCategories"},
        {u"tmpinstprop", "HandleGetInstanceProperty"},
    };
    const auto commands = admin::AdminCommands();
    // The sizes are checked first, so indexing commands[i] below stays in range.
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Names the word in any failure message from this pass of the loop.
        SCOPED_TRACE(Narrow(expected[i].word));
        EXPECT_EQ(std::u16string(commands[i].word), expected[i].word);
        EXPECT_EQ(std::string(commands[i].handler), expected[i].handler);
        const admin::AdminCommand* found = admin::FindAdminCommand(ATL::CComBSTR(expected[i].word.c_str()));
        ASSERT_NE(found, nullptr);
        // The lookup must return the address of the table's own entry, not a copy, so the list and
        // the lookup always agree.
        EXPECT_EQ(found, &commands[i]);
    }
}

TEST_F(CommandDispatcherTest, AWordMatchesOnlyExactlyElseTheAnswerIsEmptyAndDone)
{
    // Near misses by case, by leading or trailing blanks or a tab, by extra or missing letters,
    // words not in the table, and the empty word. rpttp is a value that breadcrumb links carry in
    // cmd, yet it is no dispatcher word.
    const std::u16string words[] = {u"",      u"Prop",  u" prop", u"prop ", u"PATH2", u"tabf\t",
                                    u"prop2", u"props", u"pro",   u"open",  u"artp",  u"rpttp"};
    for (const std::u16string& word : words) {
        SCOPED_TRACE(Narrow(word));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", word);
        PagePtr page = NewPage();
        // An unknown word counts as done, with result 1, and leaves no output, no header lines and
        // no log entries.
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
        EXPECT_TRUE(request->Output().empty());
        EXPECT_TRUE(request->HeaderLines().empty());
        EXPECT_TRUE(request->ErrorLogEntries().empty());
    }
    // A word with a NUL after it is another word.
    EXPECT_EQ(admin::FindAdminCommand(ATL::CComBSTR(std::u16string_view(u"prop\0x", 6))), nullptr);
    // Above, the six-unit view keeps the NUL and the x inside the BSTR, and the lookup does not
    // stop at the NUL. A null BSTR is accepted and finds nothing.
    EXPECT_EQ(admin::FindAdminCommand(nullptr), nullptr);
}

// For either missing facet, with or without a log argument, the request fails with 0, writes
// nothing and records exactly one error. The entry appears in the request's own log even when no
// log is passed, so the page reaches the log through the request itself.
TEST_F(CommandDispatcherTest, AMissingFacetIsReportedOnceToTheRequestsErrorLog)
{
    // IIDs are compared by address, only to name the case in the trace.
    for (const IID* missing : {&IID_PageOutput, &IID_ClientData}) {
        for (const bool ownLog : {false, true}) {
            SCOPED_TRACE(testing::Message() << (missing == &IID_PageOutput ? "PageOutput" : "ClientData")
                                            << (ownLog ? ", log given" : ", no log given"));
            auto request = PageRequest();
            request->SetPostValue(u"cmd", u"prop");
            ATL::CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
            request->faults().DisableInterface(*missing);
            PagePtr page = NewPage();
            // Either the request's ErrorLog or null is passed; both must lead to the same single
            // entry.
            EXPECT_EQ(page->HandleRequest(request->Object(), ownLog ? log.p : nullptr), 0);
            EXPECT_TRUE(request->Output().empty());
            const auto entries = request->ErrorLogEntries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].kind, reportserver::ErrorLogEntry::Kind::Error);
            EXPECT_EQ(entries[0].text, admin_fixture::InHouse(42254));
            // Guards against both sides of the comparison above being empty, which would let it
            // pass unnoticed.
            EXPECT_FALSE(entries[0].text.empty());
            EXPECT_EQ(entries[0].function, u"CAnalysisAdminPage::HandleRequest");
            // rfind with position 0 can only match at the start, so this checks the location's
            // prefix whatever follows it.
            EXPECT_EQ(entries[0].location.rfind(u".\\AnalysisAdminPage(", 0), 0u);
        }
    }

    // Without an error log either, nothing is reported and nothing written.
    auto request = PageRequest();
    // With neither an error log to reach nor an output to write to, the handler still returns 0.
    request->faults().DisableInterface(IID_ErrorLog);
    request->faults().DisableInterface(IID_PageOutput);
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 0);
    EXPECT_TRUE(request->Output().empty());
}

TEST_F(CommandDispatcherTest, WithoutACommandTheAnswerIsTheFramesetOfThePostedReport)
{
    auto request = PageRequest();
    // No cmd is posted, so the posted id picks the report whose frameset is written.
    request->SetPostValue(u"id", u"4711");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
    EXPECT_NE(request->Text().find(u"name=\"ReportTaskPad\""), std::u16string::npos);
    // The frameset writes the id followed by \x26amp; in exactly two places.
    EXPECT_EQ(admin_fixture::Count(request->Text(), u"id=4711\\x26amp;"), 2u);
}

// Each word of the pages served here reaches its page (told apart by what it writes).
TEST_F(CommandDispatcherTest, EachServedWordWritesItsPage)
{
    // Each case pairs a word with a fragment only its page writes and with the result the
    // dispatcher returns. tabf and refresh expect the same fragment, as do corpcat_tab and
    // perscat_tab, so for those pairs this loop only checks that a page of that kind was served.
    struct Case {
        const char16_t* word;
        const char16_t* written;  // a part that only this page writes
        int result;
    } const cases[] = {
        {u"path2", u"class=\"headerTitle\">Sales overview<", 1},
        {u"tabf", u"cmd=prop_tab\\x26amp;", 1},
        {u"refresh", u"cmd=prop_tab\\x26amp;", 1},
        {u"rights_tab", u"checkuserrights()", 1},
        {u"prop", u"<form name=\"reportprop\"", 1},
        {u"updateprop", u"name=\"ReportTaskPad\"", 1},
        {u"prop_tab", u"<div class=\"clsTabs\">Properties</div>", 1},
        {u"corpcat_tab", u"<div class=\"clsTabs\">Categories</div>", 1},
        {u"perscat_tab", u"<div class=\"clsTabs\">Categories</div>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.word));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", c.word);
        // The same title and an empty description are posted for every word, so a page that reads
        // these fields finds them.
        request->SetPostValue(u"title", u"Sales overview");
        request->SetPostValue(u"desc", u"");
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), c.result);
        // On failure the whole page is printed.
        EXPECT_NE(request->Text().find(c.written), std::u16string::npos) << Narrow(request->Text());
        // None of these words may log an error.
        EXPECT_TRUE(request->ErrorLogEntries().empty());
    }

    // The category tabs are told apart by their kind: the selected sub-tab.
    for (const bool personal : {false, true}) {
        // The two category words differ only in the selected sub-tab.
        auto request = PageRequest();
        request->SetPostValue(u"cmd", personal ? u"perscat_tab" : u"corpcat_tab");
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
        EXPECT_EQ(admin_fixture::SelectedSubTab(request->Text()), personal ? u"Personal" : u"Corporate");
    }

    // "thumbnail" answers bytes.
    auto request = PageRequest();
    // thumbnail writes bytes, not text, so the size of the written bytes is checked.
    request->SetPostValue(u"cmd", u"thumbnail");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
    EXPECT_EQ(request->Bytes().size(), 2287u);
}

TEST_F(CommandDispatcherTest, BreadcrumbAndTabFrameAreDoneEvenWhenTheirPageFailed)
{
    for (const char16_t* word : {u"path2", u"tabf", u"prop"}) {
        SCOPED_TRACE(Narrow(word));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", word);
        // WriteText is made to fail, so the output refuses the page.
        request->faults().FailCall("PageOutput::WriteText", E_FAIL, -1);
        PagePtr page = NewPage();
        // The page's handler gives 0 after its refused page; only "prop" passes that on.
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), std::u16string_view(word) == u"prop" ? 0 : 1);
        // ASSERT first, so that entry [0] below exists; the refused write is logged once with a
        // fixed text.
        ASSERT_EQ(request->ErrorLogEntries().size(), 1u);
        EXPECT_EQ(request->ErrorLogEntries()[0].text, admin_fixture::InHouse(47369));
    }
}

TEST_F(CommandDispatcherTest, AHandlerThatThrowsLeavesNoReferenceHeld)
{
    auto inner = PageRequest();
    inner->SetPostValue(u"cmd", u"tabf");
    // A raw pointer: the test takes no reference of its own, so the counts read below are not
    // raised by it.
    IUnknown* object = inner->Object();
    const ULONG before = admin_fixture::References(object);
    {
        // The wrapper holds the inner request while it lives and throws when the handler reads the
        // "tab" field, which the tabf handler reads.
        admin_fixture::WrappedRequest request(object);
        request.ThrowOnField(u"tab");
        const ULONG wrapperBefore = request.Count();
        const ULONG innerBefore = admin_fixture::References(object);
        PagePtr page = NewPage();
        // The std::runtime_error leaves HandleRequest with its type unchanged.
        EXPECT_THROW(page->HandleRequest(&request, nullptr), std::runtime_error);
        // Every reference the dispatcher took on the wrapper and on the inner object was released
        // during unwinding.
        EXPECT_EQ(request.Count(), wrapperBefore);
        EXPECT_EQ(admin_fixture::References(object), innerBefore);
        // Nothing reached the output before the throw.
        EXPECT_TRUE(inner->Output().empty());
    }
    // Once the wrapper is gone, the inner object is back at its starting count.
    EXPECT_EQ(admin_fixture::References(object), before);
}

}  // namespace command_dispatcher_test
