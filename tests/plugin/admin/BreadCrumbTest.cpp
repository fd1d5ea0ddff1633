// The report's breadcrumb.
#include <gtest/gtest.h>

#include <string>

#include "AdminPageFixture.h"
#include "pages/BasicPage.h"

namespace bread_crumb_test {

using admin_fixture::InHouse;
using admin_fixture::PagePtr;
using testsupport::Narrow;

// The fixed opening of the header cell, up to the first folder crumb. Trail finds the trail by
// this exact text, so a page whose Home or Folders link differs in any character yields the "<no
// Home and Folders>" marker instead of a trail.
constexpr const char16_t* kHomeAndFolders =
    u"<td class=\"header\"><a class=\"header\" target=\"_parent\" href=\"javascript:window.top.goHome();\">Home</a> "
    u"<span class=\"clsPathSeparator\"> &gt; </span><a class=\"header\" href=\"javascript:window.top.goFolders();\">"
    u"Folders</a> <span class=\"clsPathSeparator\"> &gt; </span>";

// The helpers cut single cells out of the HTML that HandleGetBreadCrumb2 writes and build the
// crumbs the tests expect, so each test can compare one cell as a whole string.
class BreadCrumbTest : public AdminPageFixture {
protected:
    // Expected HTML of one folder link plus its separator. own adds cmd=rpttp to the link, which
    // the tests expect only on the last crumb, the folder that holds the report. For example,
    // Crumb(7, u"X") ends in id=7">X</a> followed by the separator. Callers pass names already
    // escaped, as the page must write them.
    static std::u16string Crumb(LONG id, const std::u16string& name, bool own = false)
    {
        return u"<a target=\"_parent\" class=\"header\" href=\"infoobject.zpg?action=-10005&amp;id=" + ToText(id) +
               (own ? u"&amp;cmd=rpttp" : u"") + u"\">" + name +
               u"</a> <span class=\"clsPathSeparator\"> &gt; </span>";
    }

    // The trail after Home and Folders, up to the end of its cell.
    static std::u16string Trail(const std::u16string& page)
    {
        const auto start = page.find(kHomeAndFolders);
        // A missing header gives a marker rather than an empty string, because an empty trail is
        // the right answer for a report at the top and must not also stand for a page without the
        // header.
        if (start == std::u16string::npos) return u"<no Home and Folders>";
        const auto from = start + std::u16string_view(kHomeAndFolders).size();
        // If no "</td>" follows, find gives npos and the count becomes huge, which substr clamps,
        // so the rest of the page is returned.
        return page.substr(from, page.find(u"</td>", from) - from);
    }

    static std::u16string Title(const std::u16string& page)
    {
        const std::u16string_view start = u"<td class=\"headerTitle\">";
        const auto at = page.find(start);
        // The marker cannot be mistaken for an empty title, as the trail's marker cannot be
        // mistaken for an empty trail.
        if (at == std::u16string::npos) return u"<no title>";
        const auto from = at + start.size();
        return page.substr(from, page.find(u"</td>", from) - from);
    }

    // Serves the breadcrumb of one object with no error log, checks the handler's result (1 unless
    // the caller expects otherwise), then hands back all the text written to the request.
    std::u16string Serve(LONG object, int expected = 1)
    {
        auto request = PageRequest(object);
        PagePtr page = NewPage(object);
        EXPECT_EQ(page->HandleGetBreadCrumb2(request->Object(), nullptr), expected);
        return request->Text();
    }
};

TEST_F(BreadCrumbTest, TheFoldersAboveTheReportsFolderTopDownThenItsFolder)
{
    const std::u16string page = Serve(report);
    // The report sits in Europe, under Sales, under Samples: the folders run from the top down,
    // and only the report's own folder carries the own flag.
    EXPECT_EQ(Trail(page), Crumb(samples, u"Samples") + Crumb(sales, u"Sales") + Crumb(europe, u"Europe", true));
    EXPECT_EQ(Title(page), u"Sales overview");
    // The stylesheet path is written with backslashes before "css/".
    EXPECT_NE(page.find(u"href=\"\\admin\\reports\\css/default.css\""), std::u16string::npos);

    // One level: the folder alone. At the top: Home and Folders only.
    const LONG shallow = AddReport(u"Top", admin_fixture::kReportXml, samples);
    // A report directly in Samples yields a single crumb, which is then also the own one.
    EXPECT_EQ(Trail(Serve(shallow)), Crumb(samples, u"Samples", true));
    // Parent 0 leaves only Home and Folders, so Trail gives an empty string, not its marker.
    const LONG top = AddReport(u"Loose", admin_fixture::kReportXml, 0);
    EXPECT_EQ(Trail(Serve(top)), u"");
    EXPECT_EQ(Title(Serve(top)), u"Loose");
}

TEST_F(BreadCrumbTest, NamesAndIdsFromThePathAreInertAndAnIdThatIsNoNumberIsLeftOut)
{
    // The folder carries a path of its own, written by hand.
    reportserver::ObjectData folder = *platform.Find(europe);
    // path is a reference into folder's properties, so the count changed further down reaches the
    // stored object only through the second Store of folder.
    reportserver::BagData& path = folder.properties->Nested(u"SI_PATH");
    // The entries are numbered from 1 to SI_NUM_FOLDERS. The expected trail shows entry 3 first
    // and entry 1 last, then the folder itself.
    path.Set(u"SI_NUM_FOLDERS", ATL::CComVariant(3L));
    path.Set(u"SI_FOLDER_NAME3", ATL::CComVariant(u"<b>\"Q&A\"</b> 'x'"));
    // An id given as the text "12" is read as the number 12. Entry 2's id holds more than digits,
    // so entry 2 is dropped together with its name.
    path.Set(u"SI_FOLDER_ID3", ATL::CComVariant(u"12"));
    path.Set(u"SI_FOLDER_NAME2", ATL::CComVariant(u"Bad"));
    path.Set(u"SI_FOLDER_ID2", ATL::CComVariant(u"5\" onclick=\"alert(1)"));
    path.Set(u"SI_FOLDER_NAME1", ATL::CComVariant(u"javascript:alert(1)"));
    path.Set(u"SI_FOLDER_ID1", ATL::CComVariant(7L));
    folder.properties->Set(reportserver::kSI_NAME, ATL::CComVariant(u"E&U <1>"));
    platform.Store(folder);

    // Every name is HTML-escaped: < > " & and ' become &lt; &gt; &quot; &amp; and &#39;. The text
    // javascript:alert(1) stays plain link text, since the link's href holds only the numeric id.
    EXPECT_EQ(Trail(Serve(report)), Crumb(12, u"&lt;b&gt;&quot;Q&amp;A&quot;&lt;/b&gt; &#39;x&#39;") +
                                        Crumb(7, u"javascript:alert(1)") +
                                        Crumb(europe, u"E&amp;U &lt;1&gt;", true));

    // A folder count beyond what the path holds reads no more than it holds.
    path.Set(u"SI_NUM_FOLDERS", ATL::CComVariant(2147483647L));
    // The count is the largest LONG value, while the bag still holds only three entries.
    platform.Store(folder);
    // Only "Bad" is checked here: entry 2 keeps its non-numeric id, so it must stay out whatever
    // the count, and Serve also requires the handler to return 1.
    EXPECT_EQ(Trail(Serve(report)).find(u"Bad"), std::u16string::npos);
}

TEST_F(BreadCrumbTest, AReportTitleThatCannotBeReadShowsTheProductName)
{
    reportserver::ObjectData stored = *platform.Find(report);
    // The report's own name, markup included, fills the title cell and is escaped the same way as
    // the folder names.
    stored.properties->Set(reportserver::kSI_NAME, ATL::CComVariant(u"<i>Mine</i>"));
    platform.Store(stored);
    EXPECT_EQ(Title(Serve(report)), u"&lt;i&gt;Mine&lt;/i&gt;");

    // With reading the report's title failing, the title cell shows the product name instead.
    platform.faults().FailCall("ISInfoObject::get_Title", E_FAIL);
    const std::u16string page = Serve(report);
    EXPECT_EQ(Title(page), u"Quenvari");
    // The folder's own title was read all the same.
    EXPECT_EQ(Trail(page), Crumb(samples, u"Samples") + Crumb(sales, u"Sales") + Crumb(europe, u"Europe", true));
}

TEST_F(BreadCrumbTest, FailuresOnTheWayToTheTrail)
{
    // A parent id that cannot be read: no trail.
    platform.faults().FailCall("ISInfoObject::get_ParentID", E_FAIL);
    // The header is still written and the handler still returns 1; only the folders are missing.
    EXPECT_EQ(Trail(Serve(report)), u"");

    // No repository: no page at all.
    {
        // Without the repository the handler returns 0, writes nothing at all (not even an error
        // page) and logs nothing.
        platform.faults().FailCall("ISInfoObjects::get_Depotix", E_FAIL);
        auto request = PageRequest();
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleGetBreadCrumb2(request->Object(), nullptr), 0);
        EXPECT_TRUE(request->Output().empty());
        EXPECT_TRUE(request->ErrorLogEntries().empty());
    }

    // A failing query: reported with its text, which the error page shows.
    {
        platform.faults().FailCall("IDepotix::Query", E_ACCESSDENIED);
        auto request = PageRequest();
        PagePtr page = NewPage();
        // Here an error log is passed, and the handler returns 1 after writing the error page.
        EXPECT_EQ(page->HandleGetBreadCrumb2(request->Object(), request->Facet<ErrorLog>()), 1);
        const auto entries = request->ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        // The log entry names the handler that failed.
        EXPECT_EQ(entries[0].function, u"CAnalysisAdminPage::HandleGetBreadCrumb2");
        auto other = PageRequest();
        // A second request renders the error page from the logged text; matching outputs show that
        // the page displays exactly the text that was logged.
        CBasicPage::DisplayHTMLError(other->Object(), entries[0].text);
        EXPECT_EQ(request->Text(), other->Text());
    }

    // A folder without a path bag: reported (42254), the general error page.
    {
        platform.faults().FailCall("Property::get_Properties", E_FAIL);
        auto request = PageRequest();
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleGetBreadCrumb2(request->Object(), request->Facet<ErrorLog>()), 1);
        const auto entries = request->ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        // The logged text is a fixed in-house message rather than anything taken from the failing
        // call.
        EXPECT_EQ(entries[0].text, InHouse(42254));
        auto other = PageRequest();
        // Unlike the query failure, this case shows the general error page, not the logged text.
        CBasicPage::DisplayHTMLGeneralError(other->Object());
        EXPECT_EQ(request->Text(), other->Text());
    }

    // Without "id": the message page.
    {
        auto request = PageRequest();
        // PageRequest posts an "id", so it is removed here to reach the page for a missing
        // parameter.
        request->RemovePostValue(u"id");
        PagePtr page = NewPage();
        // The handler still returns 1 after writing that page.
        EXPECT_EQ(page->HandleGetBreadCrumb2(request->Object(), nullptr), 1);
        auto other = PageRequest();
        CBasicPage::DisplayHTMLMessage(other->Object(), u"id");
        EXPECT_EQ(request->Text(), other->Text());
    }
}

}  // namespace bread_crumb_test
