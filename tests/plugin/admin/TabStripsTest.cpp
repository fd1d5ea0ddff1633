// The report's tab strips: Properties, Rights and Categories selected.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AdminPageFixture.h"
#include "pages/BasicPage.h"

namespace tab_strips_test {

using admin_fixture::Count;
using admin_fixture::PagePtr;
using admin_fixture::Tab;
using admin_fixture::Tabs;
using testsupport::Narrow;

// The strip tests share the admin page fixture's report and request helpers; Link gives the href
// expected for one tab.
class TabStripsTest : public AdminPageFixture {
protected:
    // The link of a tab as a strip writes it into its href (HTML-encoded).
    static std::u16string Link(const std::u16string& id, const char16_t* tab)
    {
        // The action base with its separators written as &amp;, then the id and the tab word: id 5
        // and "cubeprop" end in cmd=tabf&amp;id=5&amp;tab=cubeprop&amp;action=-10005.
        return std::u16string(u"/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=&amp;service=ZRDAdmin&amp;"
                              u"page=Folders&amp;cmd=tabf&amp;id=") +
               id + u"&amp;tab=" + tab + u"&amp;action=-10005";
    }
};

using Strip = std::function<int(CAnalysisAdminPage&, IUnknown*, ErrorLog*)>;

// One strip under test: a name for the trace, the call of its handler, and the six tabs it must
// write.
struct StripCase {
    const char* name;
    // Wraps the handler so that one loop can run every strip the same way.
    Strip run;
    std::vector<std::pair<const char16_t*, const char16_t*>> tabs;  // label, tab word (null: selected)
};

// The three strips list the same six tabs in the same order, each with a null word only for its
// own tab; the Categories strip is asked for with the kind "corporate".
std::vector<StripCase> StripCases()
{
    return {
        {"properties", [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.HandleGetPropTab(r, l); },
         {{u"Properties", nullptr},
          {u"Data Source", u"cubeprop"},
          {u"Data Source Logon", u"odbologon"},
          {u"Saved Views", u"savedview"},
          {u"Categories", u"corpcat"},
          {u"Rights", u"rights"}}},
        {"rights", [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.HandleGetRightsTab(r, l); },
         {{u"Properties", u"prop"},
          {u"Data Source", u"cubeprop"},
          {u"Data Source Logon", u"odbologon"},
          {u"Saved Views", u"savedview"},
          {u"Categories", u"corpcat"},
          {u"Rights", nullptr}}},
        {"categories",
         [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.HandleGetCategoryTab(r, l, u"corporate"); },
         {{u"Properties", u"prop"},
          {u"Data Source", u"cubeprop"},
          {u"Data Source Logon", u"odbologon"},
          {u"Saved Views", u"savedview"},
          {u"Categories", nullptr},
          {u"Rights", u"rights"}}},
    };
}

TEST_F(TabStripsTest, TabsStandInTheirOrderAndOnlyTheSelectedOneHasNoLink)
{
    for (const StripCase& c : StripCases()) {
        SCOPED_TRACE(c.name);
        // A new request and page for each strip, so that no output of one case reaches the next.
        auto request = PageRequest();
        PagePtr page = NewPage();
        EXPECT_EQ(c.run(*page, request->Object(), nullptr), 1);
        std::vector<Tab> expected;
        // A null word means the selected tab, expected with an empty link; each other tab links to
        // the report's tab frame.
        for (const auto& [label, word] : c.tabs) expected.push_back({label, word ? Link(ToText(report), word) : u""});
        EXPECT_EQ(Tabs(request->Text()), expected) << Narrow(request->Text());
        // Stylesheet and images from the request's directory; no-cache headers with the data date.
        EXPECT_NE(request->Text().find(u"href=\"\\admin\\reports\\css/default.css\""), std::u16string::npos);
        EXPECT_NE(request->Text().find(u"background=\"\\admin\\reports\\images/tabempty.gif\""), std::u16string::npos);
        // Two header lines, and a data date set on the request.
        EXPECT_EQ(request->HeaderLines().size(), 2u);
        EXPECT_TRUE(request->DataDate().has_value());
    }
}

TEST_F(TabStripsTest, TheRightsStripRelocatesTheWindowAndOffersTheRightsPagesButtons)
{
    auto request = PageRequest();
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetRightsTab(request->Object(), nullptr), 1);
    const std::u16string text = request->Text();
    // In the script the backslashes are doubled and each ampersand is written as \x26, keeping the
    // URL a valid JavaScript string; the command is artp and the tab is empty.
    EXPECT_NE(text.find(u"window.parent.parent.location = '/zelmont/web.dll\\\\admin\\\\reports\\\\infoobject.zpg?server="
                        u"\\x26service=ZRDAdmin\\x26page=Folders\\x26cmd=artp\\x26id=" + ToText(report) +
                        u"\\x26tab=\\x26action=-10005';"),
              std::u16string::npos)
        << Narrow(text);
    // The buttons in their order, each calling the work area's function, with its tip.
    const std::u16string buttons[] = {
        u"ReportWorkArea.checkuserrights();\" onmouseover=\"showTip(321)\" onmouseout=\"hideTip()\">Check User Rights...<",
        u"ReportWorkArea.addremove();\" onmouseover=\"showTip(36)\" onmouseout=\"hideTip()\">Add/Remove...<",
        u"ReportWorkArea.update();\" onmouseover=\"showTip(17)\" onmouseout=\"hideTip()\">Update<",
        u"ReportWorkArea.reset();\" onmouseover=\"showTip(18)\" onmouseout=\"hideTip()\">Reset<",
        u"ReportWorkArea.refresh();\" onmouseover=\"showTip(223)\" onmouseout=\"hideTip()\">Refresh<",
    };
    // Each search starts where the last button was found, so the buttons must appear in this
    // order.
    std::size_t at = 0;
    for (const std::u16string& button : buttons) {
        const auto found = text.find(button, at);
        ASSERT_NE(found, std::u16string::npos) << Narrow(button);
        at = found;
    }
    // The column labels are filled but shown nowhere.
    for (const char16_t* label : {u"Full Name", u"Explicit Rights", u"Net Rights"})
        EXPECT_EQ(text.find(label), std::u16string::npos);
}

TEST_F(TabStripsTest, OnlyTheKindPersonalSelectsThePersonalSubTab)
{
    struct Case {
        const char16_t* kind;
        const char16_t* selected;
    } const cases[] = {{u"personal", u"Personal"}, {u"corporate", u"Corporate"}, {u"Personal", u"Corporate"},
                       {u"personal ", u"Corporate"}, {u"", u"Corporate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.kind));
        auto request = PageRequest();
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleGetCategoryTab(request->Object(), nullptr, c.kind), 1);
        const std::u16string text = request->Text();
        EXPECT_EQ(admin_fixture::SelectedSubTab(text), c.selected);
        // Both sub-tabs link to the tab frame of their word, whatever the kind.
        EXPECT_NE(text.find(u"href=\"" + Link(ToText(report), u"corpcat") + u"\">Corporate</a>"), std::u16string::npos);
        EXPECT_NE(text.find(u"href=\"" + Link(ToText(report), u"perscat") + u"\">Personal</a>"), std::u16string::npos);
        // The width probe keeps its "100%".
        EXPECT_NE(text.find(u"<div id=\"widthDiv\"><table width=\"100%\""), std::u16string::npos);
        EXPECT_NE(text.find(u"href=\"javascript:assignCategories();\">Assign Categories...</a>"), std::u16string::npos);
    }
}

TEST_F(TabStripsTest, AHostileIdOrDirectoryStaysInsideItsAttribute)
{
    for (const StripCase& c : StripCases()) {
        SCOPED_TRACE(c.name);
        auto request = PageRequest();
        // An id that closes the attribute and opens a script.
        request->SetPostValue(u"id", u"1\"><script>alert(1)</script>");
        request->SetPathInfo(u"\\a\"b<c>'\\page.zpg");
        PagePtr page = NewPage();
        EXPECT_EQ(c.run(*page, request->Object(), nullptr), 1);
        const std::u16string text = request->Text();
        EXPECT_EQ(text.find(u"<script>alert"), std::u16string::npos);
        // The id is percent-encoded inside the link, so it cannot end the attribute.
        EXPECT_NE(text.find(u"id=1%22%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E&amp;tab="), std::u16string::npos);
        // The directory is HTML-encoded: " as &quot;, < as &lt;, > as &gt; and ' as &#39;.
        EXPECT_NE(text.find(u"href=\"\\a&quot;b&lt;c&gt;&#39;\\css/default.css\""), std::u16string::npos);
        // All six tabs still parse, so the hostile values broke no markup.
        EXPECT_EQ(Tabs(text).size(), 6u);
    }
}

TEST_F(TabStripsTest, AStripWithoutIdIsTheMessagePageOfId)
{
    for (const StripCase& c : StripCases()) {
        SCOPED_TRACE(c.name);
        auto request = PageRequest();
        request->RemovePostValue(u"id");
        PagePtr page = NewPage();
        EXPECT_EQ(c.run(*page, request->Object(), nullptr), 1);
        auto other = PageRequest();
        // The message page for "id", written alone on a fresh request, must equal the handler's
        // whole output, so the strip writes nothing before or after it.
        CBasicPage::DisplayHTMLMessage(other->Object(), u"id");
        EXPECT_EQ(request->Text(), other->Text());
    }
}

}  // namespace tab_strips_test
