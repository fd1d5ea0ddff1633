// The report admin page's dispatcher: which page each posted "cmd" reaches.
#include "admin/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdminPageFixture.h"

namespace {

using admin_fixture::PagePtr;
using testsupport::Narrow;

class CommandDispatcherTest : public AdminPageFixture {};

TEST_F(CommandDispatcherTest, TheTwentySevenWordsInTheirOrderAndTheHandlerEachReaches)
{
    struct Route {
        std::u16string word;
        std::string handler;
    };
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
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(Narrow(expected[i].word));
        EXPECT_EQ(std::u16string(commands[i].word), expected[i].word);
        EXPECT_EQ(std::string(commands[i].handler), expected[i].handler);
        const admin::AdminCommand* found = admin::FindAdminCommand(ATL::CComBSTR(expected[i].word.c_str()));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, &commands[i]);
    }
}

TEST_F(CommandDispatcherTest, AWordMatchesOnlyExactlyElseTheAnswerIsEmptyAndDone)
{
    const std::u16string words[] = {u"",      u"Prop",  u" prop", u"prop ", u"PATH2", u"tabf\t",
                                    u"prop2", u"props", u"pro",   u"open",  u"artp",  u"rpttp"};
    for (const std::u16string& word : words) {
        SCOPED_TRACE(Narrow(word));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", word);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
        EXPECT_TRUE(request->Output().empty());
        EXPECT_TRUE(request->HeaderLines().empty());
        EXPECT_TRUE(request->ErrorLogEntries().empty());
    }
    // A word with a NUL after it is another word.
    EXPECT_EQ(admin::FindAdminCommand(ATL::CComBSTR(std::u16string_view(u"prop\0x", 6))), nullptr);
    EXPECT_EQ(admin::FindAdminCommand(nullptr), nullptr);
}

// The pages of later work answer E_NOTIMPL: the request fails, with no page.
TEST_F(CommandDispatcherTest, PagesNotServedYetFailTheRequestWithoutAPage)
{
    const char16_t* const unserved[] = {u"odbologon", u"savedview",  u"savedview_tab", u"refreshsaved", u"odbologon_tab",
                                        u"cubeprop_tab", u"cubeprop", u"updatecube",    u"newp",         u"newl",
                                        u"new_obj",      u"newbot",   u"newc",          u"corpcat",      u"perscat",
                                        u"tmpinstprop"};
    for (const char16_t* word : unserved) {
        SCOPED_TRACE(Narrow(word));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", word);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), E_NOTIMPL);
        EXPECT_TRUE(request->Output().empty());

        // Through the plug-in object, the request fails.
        auto plugin = NewPlugin(report);
        auto desktop = PageRequest();
        desktop->SetPostValue(u"cmd", word);
        EXPECT_TRUE(FAILED(plugin->DispatchDesktopPage(desktop->Object(), -10005, 0)));
        EXPECT_TRUE(desktop->Output().empty());
    }
}

TEST_F(CommandDispatcherTest, AMissingFacetIsReportedOnceToTheRequestsErrorLog)
{
    for (const IID* missing : {&IID_PageOutput, &IID_ClientData}) {
        for (const bool ownLog : {false, true}) {
            SCOPED_TRACE(testing::Message() << (missing == &IID_PageOutput ? "PageOutput" : "ClientData")
                                            << (ownLog ? ", log given" : ", no log given"));
            auto request = PageRequest();
            request->SetPostValue(u"cmd", u"prop");
            ATL::CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
            request->faults().DisableInterface(*missing);
            PagePtr page = NewPage();
            EXPECT_EQ(page->HandleRequest(request->Object(), ownLog ? log.p : nullptr), 0);
            EXPECT_TRUE(request->Output().empty());
            const auto entries = request->ErrorLogEntries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].kind, reportserver::ErrorLogEntry::Kind::Error);
            EXPECT_EQ(entries[0].text, admin_fixture::InHouse(42254));
            EXPECT_FALSE(entries[0].text.empty());
            EXPECT_EQ(entries[0].function, u"CAnalysisAdminPage::HandleRequest");
            EXPECT_EQ(entries[0].location.rfind(u".\\AnalysisAdminPage(", 0), 0u);
        }
    }

    // Without an error log either, nothing is reported and nothing written.
    auto request = PageRequest();
    request->faults().DisableInterface(IID_ErrorLog);
    request->faults().DisableInterface(IID_PageOutput);
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 0);
    EXPECT_TRUE(request->Output().empty());
}

}  // namespace
