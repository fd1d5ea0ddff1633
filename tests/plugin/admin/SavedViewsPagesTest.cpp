// The saved-views tab: its tab strip with the Delete and Refresh buttons, the
// table of the report's saved views, and "delete_view".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSourceFixture.h"

namespace saved_views_pages_test {

using admin_fixture::Count;
using admin_fixture::Tab;
using admin_fixture::Tabs;
using ATL::CComVariant;
using datasource_fixture::Narrow;
using desktop_fixture::kSavedViewXml;

// The five heading cells, in the order the table writes them; the table tests look for this text
// as one piece, so any change of order, attribute or line break in the page's head fails them.
constexpr const char16_t* kHead = u"<td class=\"listHeading\" nowrap>Selected</td>\n"
                                  u"<td class=\"listHeading\" nowrap>Title</td>\n"
                                  u"<td class=\"listHeading\" nowrap>Description</td>\n"
                                  u"<td class=\"listHeading\" nowrap>Created On</td>\n"
                                  u"<td class=\"listHeading\" nowrap>Saved By</td>\n";

// Each test starts from the data source fixture with one connection report of its own, whose id
// SetUp keeps in report; the helpers below build requests and pages for that report.
class SavedViewsPagesTest : public DataSourceFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first so that the platform exists before the report is added to it.
        DataSourceFixture::SetUp();
        report = AddConnectionReport("URI=\"odbo://SERVER=olap1\"");
    }

    // A request for the tab frame with sf, logon and prompt posted as "1"; the id is already
    // posted by PageRequest, which the missing-field test relies on when it removes each of the
    // four in turn.
    std::unique_ptr<reportserver::WebRequest> TabRequest()
    {
        auto request = PageRequest(report);
        for (const char16_t* field : {u"sf", u"logon", u"prompt"}) request->SetPostValue(field, u"1");
        return request;
    }

    // The check-box names (the views' ids) of a table, in their order.
    static std::vector<std::u16string> Rows(const std::u16string& page)
    {
        std::vector<std::u16string> ids;
        constexpr std::u16string_view box = u"<input type=\"checkbox\" name=\"";
        // Each search starts one past the last match, and the loop ends when find gives npos; a
        // page without check boxes gives an empty list.
        for (auto at = page.find(box); at != std::u16string::npos; at = page.find(box, at + 1)) {
            const auto start = at + box.size();
            // The id runs from after the opening quote to the next quote: name="42" gives "42".
            ids.push_back(page.substr(start, page.find(u'"', start) - start));
        }
        return ids;
    }

    // Posts cmd (the table by default) and runs the page's whole dispatch, as a browser's post
    // would; the table tests also call it with "refreshsaved".
    std::u16string Table(const char16_t* command = u"savedview")
    {
        auto request = PageRequest(report);
        request->SetPostValue(u"cmd", command);
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; a failure is recorded and the text is still handed back.
        EXPECT_EQ(1, NewPage(report)->HandleRequest(request->Object(), nullptr));
        return request->Text();
    }

    // Zero until SetUp stores the report.
    LONG report = 0;
};

TEST_F(SavedViewsPagesTest, TheTabStripSelectsSavedViewsAndScriptsItsButtons)
{
    auto request = TabRequest();
    // The id holds a single quote, a double quote, a closing script tag and an ampersand, so each
    // way out of an attribute or a script string is tried.
    request->SetPostValue(u"id", u"7'\"</script>&x");
    ASSERT_EQ(1, NewPage(report)->HandleGetSavedViewsTab(request->Object(), nullptr));
    const std::u16string page = request->Text();
    // The id percent-encoded (' as %27, " as %22, < as %3C, / as %2F, > as %3E, & as %26); this
    // one form is expected both in the links and in the script.
    const std::u16string id = u"7%27%22%3C%2Fscript%3E%26x";
    auto link = [&](const char16_t* tab) {
        std::u16string base;
        // The expected href is HTML-encoded, so each ampersand of the action base becomes &amp;,
        // as do the separators appended after it.
        for (char16_t c : std::u16string_view(admin_fixture::kActionBase)) base += c == u'&' ? u"&amp;" : std::u16string(1, c);
        return base + u"tabf&amp;id=" + id + u"&amp;tab=" + tab + u"&amp;action=-10005";
    };
    // The six tabs in their order; only Saved Views, the selected one, has no link.
    const std::vector<Tab> expected = {{u"Properties", link(u"prop")},     {u"Data Source", link(u"cubeprop")},
                                       {u"Data Source Logon", link(u"odbologon")}, {u"Saved Views", u""},
                                       {u"Categories", link(u"corpcat")}, {u"Rights", link(u"rights")}};
    EXPECT_EQ(expected, Tabs(page));
    // The script's values: the directory and the id (URL-, then script-encoded).
    EXPECT_NE(std::u16string::npos, page.find(u"var url_start = '\\\\admin\\\\reports\\\\';"));
    EXPECT_NE(std::u16string::npos, page.find(u"var ID = '" + id + u"';"));
    EXPECT_NE(std::u16string::npos,
              page.find(u"alert('Please select the entries you want to delete before pressing the delete button');"));
    EXPECT_NE(std::u16string::npos,
              page.find(u"confirm('This action will permanently remove the selected entries from the table')"));
    EXPECT_NE(std::u16string::npos, page.find(u"encodeURIComponent(element.name)"));
    EXPECT_NE(std::u16string::npos, page.find(u"href=\"javascript:onDelete()\">Delete</a>"));
    EXPECT_NE(std::u16string::npos, page.find(u"href=\"javascript:onRefresh()\">Refresh</a>"));
    // Only the page's own script end: the posted "</script>" appears only encoded.
    EXPECT_EQ(1u, Count(page, u"</script>"));
}

TEST_F(SavedViewsPagesTest, AMissingFieldOfTheTabFrameGivesItsMessagePage)
{
    // Each of the four fields is removed alone, so each gets its own message page.
    for (const char16_t* field : {u"id", u"sf", u"logon", u"prompt"}) {
        SCOPED_TRACE(Narrow(field));
        auto request = TabRequest();
        request->RemovePostValue(field);
        // A message page still counts as a handled request, so the handler gives 1 and writes no
        // tabs.
        EXPECT_EQ(1, NewPage(report)->HandleGetSavedViewsTab(request->Object(), nullptr));
        EXPECT_TRUE(Tabs(request->Text()).empty());
        EXPECT_NE(std::u16string::npos, request->Text().find(field));
    }
    // A page the output refuses is reported.
    auto refused = TabRequest();
    // The output refuses the page: the handler gives 0 and writes one entry, naming itself, to the
    // log passed in.
    refused->faults().FailCall("PageOutput::WriteText", E_FAIL);
    EXPECT_EQ(0, NewPage(report)->HandleGetSavedViewsTab(refused->Object(), refused->Facet<ErrorLog>()));
    ASSERT_EQ(1u, refused->ErrorLogEntries().size());
    EXPECT_EQ(u"CAnalysisAdminPage::HandleGetSavedViewsTab", refused->ErrorLogEntries()[0].function);
}

TEST_F(SavedViewsPagesTest, TheTableListsTheReportsViewsAsText)
{
    // A title with a tag and an entity: "&amp;" must come out as "&amp;amp;", so the title is
    // encoded once more and never taken as markup.
    const LONG first = AddSavedView(report, u"North <b>&amp;", kSavedViewXml);
    const LONG second = AddSavedView(report, u"South", kSavedViewXml);
    // The second view gets a description and an owner holding markup; they are stored back so that
    // the page reads them from the platform.
    auto view = *platform.Find(second);
    view.properties->Set(u"SI_DESCRIPTION", CComVariant(u"Q1 & Q2 <i>"));
    view.properties->Set(u"SI_OWNER", CComVariant(u"eve<script>"));
    platform.Store(view);
    // A view of another report, which the table must leave out.
    const LONG other = AddConnectionReport("URI=\"odbo://SERVER=olap1\"", u"Other");
    AddSavedView(other, u"Elsewhere", kSavedViewXml);

    // Both commands give the same table, its rows in the order the views were added.
    for (const char16_t* command : {u"savedview", u"refreshsaved"}) {
        const std::u16string page = Table(command);
        EXPECT_EQ((std::vector<std::u16string>{ToText(first), ToText(second)}), Rows(page));
        EXPECT_NE(std::u16string::npos, page.find(kHead));
        EXPECT_NE(std::u16string::npos, page.find(u"<td class=\"list\">North &lt;b&gt;&amp;amp;</td>"));
        EXPECT_NE(std::u16string::npos, page.find(u"<td class=\"list\">Q1 &amp; Q2 &lt;i&gt;</td>"));
        EXPECT_NE(std::u16string::npos, page.find(u"<td class=\"list\">eve&lt;script&gt;</td>"));
        EXPECT_EQ(std::u16string::npos, page.find(u"Elsewhere"));
        // The owner's "<script>" appears only encoded, and the table page has no script of its
        // own.
        EXPECT_EQ(0u, Count(page, u"<script"));
        EXPECT_NE(std::u16string::npos, page.find(u"href=\"\\admin\\reports\\css/default.css\""));
        constexpr std::u16string_view end = u"</table>\n</form>\n</body>\n</html>\n";
        // The last occurrence of the end sits at the very end of the page, so nothing is written
        // after the closing html tag.
        EXPECT_EQ(page.size() - end.size(), page.rfind(end));
    }
}

TEST_F(SavedViewsPagesTest, AReportWithoutViewsGetsTheHeadAndTheEnd)
{
    const std::u16string page = Table();
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_NE(std::u16string::npos, page.find(kHead));
    EXPECT_NE(std::u16string::npos, page.find(u"</table>\n</form>\n</body>\n</html>"));
    // A repository that cannot be asked gives the same empty table.
    AddSavedView(report, u"North", kSavedViewXml);
    platform.faults().FailCall("IDepotix::Query", E_FAIL);
    EXPECT_TRUE(Rows(Table()).empty());
}

// "delete_view" deletes the checked views of this report and lists the others.
TEST_F(SavedViewsPagesTest, DeleteViewDeletesTheCheckedViewsAndListsTheRest)
{
    const LONG north = AddSavedView(report, u"North", kSavedViewXml);
    const LONG south = AddSavedView(report, u"South", kSavedViewXml);
    const LONG east = AddSavedView(report, u"East", kSavedViewXml);
    const LONG other = AddConnectionReport("URI=\"odbo://SERVER=olap1\"", u"Other");
    // A view of another report whose id is posted among those to delete; it must survive.
    const LONG foreign = AddSavedView(other, u"Foreign", kSavedViewXml);

    auto request = PageRequest(report);
    request->SetPostValue(u"cmd", u"delete_view");
    // "delete" gives the number of entries, posted as delete_entry0 to delete_entry2.
    request->SetPostValue(u"delete", u"3");
    request->SetPostValue(u"delete_entry0", ToText(north));
    request->SetPostValue(u"delete_entry1", ToText(foreign));
    request->SetPostValue(u"delete_entry2", ToText(east));
    EXPECT_EQ(1, NewPage(report)->HandleRequest(request->Object(), nullptr));
    // North and east are gone; the table written after the deletion lists only south.
    EXPECT_EQ(std::vector<std::u16string>{ToText(south)}, Rows(request->Text()));
    EXPECT_TRUE(platform.Find(foreign).has_value());

    // A user who may not delete: nothing goes, the table still shows.
    reportserver::UserData viewer;
    // A second user with only the view right on the report; its info object replaces the
    // fixture's, and a page is made over it.
    viewer.id = 7;
    viewer.name = u"viewer";
    platform.AddUser(viewer);
    platform.Grant(viewer.id, report, reportserver::kRightView);
    info = platform.GetInfoObject(viewer.id, report);
    datasource_fixture::PagePtr page(new CAnalysisAdminPage(info));
    auto refused = PageRequest(report);
    refused->SetPostValue(u"cmd", u"delete_view");
    refused->SetPostValue(u"delete", u"1");
    refused->SetPostValue(u"delete_entry0", ToText(south));
    // The request is still handled and returns the table, with south still listed and still
    // stored.
    EXPECT_EQ(1, page->HandleRequest(refused->Object(), nullptr));
    EXPECT_EQ(std::vector<std::u16string>{ToText(south)}, Rows(refused->Text()));
    EXPECT_TRUE(platform.Find(south).has_value());
}

}  // namespace saved_views_pages_test
