// The category page of an object, over the stand-in repository and request:
// the rows of each tree, the edge cases of its request, every category shown
// once when a browser pages through the index windows both ways, and what the
// page does when a facet, a query or the output fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pages/BasicPage.h"
#include "pages/ObjectAdminPage.h"
#include "pages/Paging.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "reportserver/categories.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"
#include "win/registry.h"
#include "ExtremeNumberTexts.h"
#include "NarrowText.h"
#include "PageText.h"

namespace category_list_test {

using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SWCharString;
using reportserver::WebRequest;
using testsupport::Calls;
using testsupport::HtmlDecode;
using testsupport::InputValue;
using testsupport::Narrow;
using testsupport::ScriptDecode;
using testsupport::ScriptVariable;

// Ids of the administrator who fetches the object, the folder, and the report whose category page
// every case shows unless a case adds its own report.
constexpr LONG kAdmin = 1;
constexpr LONG kFolder = 800;
constexpr LONG kReport = 900;
// Icon bytes registered for both category kinds; the rows case expects the corporate kind's icon
// to end up in the web session once a page has been built.
const std::vector<BYTE> kCategoryGif = {'G', 'I', 'F', '8', '9', 'a', 'C'};

// A concrete page over CObjectAdminPage, so the cases can build it on an info object and call its
// category handlers directly. HandleRequest does nothing and returns 0.
class CategoryPage : public CObjectAdminPage {
public:
    using CObjectAdminPage::CObjectAdminPage;
    int HandleRequest(IUnknown*, ErrorLog*) override { return 0; }
};

// One row of the page.
struct Row {
    // The HTML-decoded src attribute of the image in the row's first cell.
    std::u16string icon;
    // Taken from the first argument of the openCategory call in the title cell.
    std::optional<LONG> id;  // none in the embedded form
    std::u16string title;
    std::u16string description;
    std::u16string path;
};

// A page link of the index or of the window: its values as the browser's script gets them.
struct Link {
    std::u16string number;  // the text of an index link
    // Each argument is HTML-decoded and then script-decoded, so it equals the string that the
    // page's script would post.
    std::vector<std::u16string> args;
};

// Everything Parse reads out of one handled request: the handler's result, the written text, the
// rows, the paging links and the error log.
struct Page {
    // Stays -1 only if Parse never ran.
    int result = -1;
    std::u16string text;
    std::vector<Row> rows;
    bool paged = false;
    std::vector<Link> index;
    std::optional<std::u16string> current;  // the number of the page shown, in the index
    // The gotoIndex links that move to the previous or next index window; each is absent when the
    // page has no such link.
    std::optional<Link> previous, next;
    std::vector<reportserver::ErrorLogEntry> log;

    // A row without an id (the embedded form) counts as -1, so comparisons of id lists still see
    // that row.
    std::vector<LONG> Ids() const
    {
        std::vector<LONG> ids;
        for (const Row& r : rows) ids.push_back(r.id.value_or(-1));
        return ids;
    }
};

// The cells of every list row.
std::vector<Row> ParseRows(const std::u16string& text)
{
    // Each row is cut from its opening tag to the next </tr>. Four cells are assumed: icon, title,
    // description and path. A row with fewer cells makes at() throw, which fails the case.
    std::vector<Row> rows;
    const std::u16string open = u"<tr class=\"clsListRow\">";
    // The search starts one character past the last match, so each row tag is found once.
    for (std::size_t at = text.find(open); at != std::u16string::npos; at = text.find(open, at + 1)) {
        const std::size_t end = text.find(u"</tr>", at);
        const std::u16string row = text.substr(at, end - at);
        std::vector<std::u16string> cells;
        // The +4 skips the length of "<td>"; the cell's content runs up to its own </td>.
        for (std::size_t c = row.find(u"<td>"); c != std::u16string::npos; c = row.find(u"<td>", c + 1))
            cells.push_back(row.substr(c + 4, row.find(u"</td>", c) - c - 4));
        Row r;
        // The +5 skips the five characters of src=" so the substring starts at the URL.
        const std::size_t src = cells.at(0).find(u"src=\"") + 5;
        r.icon = HtmlDecode(cells.at(0).substr(src, cells.at(0).find(u'"', src) - src));
        // A title cell with an openCategory call holds a link: its first argument is the id and
        // the anchor text is the title. Without a call, the whole cell is the title.
        const auto call = Calls(cells.at(1), u"javascript:openCategory");
        if (!call.empty()) {
            r.id = std::stol(Narrow(call.at(0).at(0)));
            const std::size_t title = cells.at(1).find(u"\">") + 2;
            r.title = HtmlDecode(cells.at(1).substr(title, cells.at(1).find(u"</a>") - title));
        } else {
            r.title = HtmlDecode(cells.at(1));
        }
        r.description = HtmlDecode(cells.at(2));
        r.path = HtmlDecode(cells.at(3));
        rows.push_back(std::move(r));
    }
    return rows;
}

// HTML decoding comes first because the arguments sit inside an attribute; script decoding then
// undoes the string-literal escaping.
std::vector<std::u16string> DecodedArgs(const std::vector<std::u16string>& args)
{
    std::vector<std::u16string> out;
    for (const std::u16string& a : args) out.push_back(ScriptDecode(HtmlDecode(a)));
    return out;
}

// Builds a Page from what the handler wrote into the request and what it logged, so a failing
// handler still gives a Page with its result and log.
Page Parse(int result, const WebRequest& request)
{
    Page page;
    page.result = result;
    page.text = request.Text();
    page.log = request.ErrorLogEntries();
    page.rows = ParseRows(page.text);
    // A page counts as paged exactly when it carries the paging form, whether or not its index
    // could be built.
    page.paged = page.text.find(u"<form name=\"paging\"") != std::u16string::npos;
    const std::u16string link = u"javascript:gotoPage(";
    // Each gotoPage call is one index link. Its number is the anchor text, which is a page number
    // or, for a negative group, a name label.
    for (std::size_t at = page.text.find(link); at != std::u16string::npos; at = page.text.find(link, at + 1)) {
        const std::size_t number = page.text.find(u"\">", at) + 2;
        Link l;
        l.number = page.text.substr(number, page.text.find(u"</a>", number) - number);
        // Only the slice from this link's start to its text is searched, so the arguments belong
        // to this link and not to a later one.
        l.args = DecodedArgs(Calls(page.text.substr(at, number - at), u"javascript:gotoPage").at(0));
        page.index.push_back(std::move(l));
    }
    const std::u16string current = u"<span class=\"clsPageIndexCurrent\">";
    if (const std::size_t at = page.text.find(current); at != std::u16string::npos) {
        const std::size_t start = at + current.size();
        page.current = page.text.substr(start, page.text.find(u"</span>", start) - start);
    }
    // A call whose first argument is "prev" becomes the previous link and any other becomes the
    // next one. A later call in the same direction replaces an earlier one.
    for (const auto& call : Calls(page.text, u"javascript:gotoIndex")) {
        Link l;
        l.args = DecodedArgs(call);
        (l.args.at(0) == u"prev" ? page.previous : page.next) = l;
    }
    return page;
}

using Fields = std::map<std::u16string, std::u16string>;

// What the page's form posts when its script runs gotoPage or gotoIndex.
Fields FormOf(const Page& page)
{
    // Every one of the nine hidden inputs is read; an input missing from the page becomes an empty
    // string, so the map always has all nine names.
    Fields fields;
    for (const char16_t* name : {u"pageName", u"pageId", u"pageSortField", u"indexName", u"indexId",
                                 u"indexSortField", u"prevOrNext", u"indexPage", u"totalObjs"})
        fields[name] = InputValue(page.text, name).value_or(u"");
    return fields;
}

// Like the page's gotoPage: the index fields stay as the form holds them, and the three link
// arguments give the page name, id and sort field.
Fields GotoPage(const Page& page, const Link& link)
{
    Fields fields = FormOf(page);
    fields[u"pageName"] = link.args.at(0);
    fields[u"pageId"] = link.args.at(1);
    fields[u"pageSortField"] = link.args.at(2);
    return fields;
}

// Like the page's gotoIndex: the page fields are cleared and the four link arguments fill
// prevOrNext and the index fields. indexPage moves the script's indexGroup one step, and "prev"
// never goes below 0. For example, group 2 with next posts 3, and group 0 with prev posts 0.
// value() throws if the page has no indexGroup variable.
Fields GotoIndex(const Page& page, const Link& link)
{
    Fields fields = FormOf(page);
    const LONG group = std::stol(Narrow(ScriptVariable(page.text, u"indexGroup").value()));
    fields[u"pageName"] = fields[u"pageId"] = fields[u"pageSortField"] = u"";
    fields[u"prevOrNext"] = link.args.at(0);
    fields[u"indexName"] = link.args.at(1);
    fields[u"indexId"] = link.args.at(2);
    fields[u"indexSortField"] = link.args.at(3);
    const LONG nextGroup = link.args.at(0) == u"next" ? group + 1 : std::max<LONG>(group - 1, 0);
    fields[u"indexPage"] = testsupport::Widen(std::to_string(nextGroup));
    return fields;
}

class CategoryListTest : public ::testing::Test {
protected:
    // The registry and the assertion log are cleared first, so each case starts with no leftover
    // settings or assertions. Only then are the administrator, the kinds, the folder and the
    // report added.
    CategoryListTest()
    {
        win::registry::Clear();
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        SetPerPage(0);
        platform.AddFixedObjects();
        platform.AddKind(reportserver::kCorporateCategoryProgId, reportserver::kCorporateCategoryKind, kCategoryGif);
        platform.AddKind(reportserver::kPersonalCategoryProgId, reportserver::kPersonalCategoryKind, kCategoryGif);
        platform.AddKind(u"VantorZelmont.Analysis", u"Analysis");
        Add(kFolder, 0, u"VantorZelmont.Folder", u"Reports", u"");
        Add(kReport, kFolder, u"VantorZelmont.Analysis", u"Sales", u"");
    }
    // Clears the same global state again, so nothing leaks into the next case.
    ~CategoryListTest() override
    {
        win::registry::Clear();
        QorLib301::SAssertLog::Reset();
    }

    // The administrator's objects per page (0: the default of 100).
    void SetPerPage(int n)
    {
        // With n at 0 the settings map stays empty, so no per-page value is stored and the default
        // applies.
        std::map<std::u16string, std::u16string> settings;
        if (n) settings[u"PXN_ADMIN_OBJSPERPAGE"] = testsupport::Widen(std::to_string(n));
        SetSettings(settings);
    }
    // The administrator's web-server settings.
    void SetSettings(const std::map<std::u16string, std::u16string>& settings)
    {
        // Each call gives AddUser a new administrator record that holds only the given settings.
        // The cases call it again to change settings between requests.
        reportserver::UserData user;
        user.id = kAdmin;
        user.name = u"administrator";
        user.administrator = true;
        for (const auto& [name, value] : settings) user.settings[name] = value;
        platform.AddUser(user);
    }

    // The kind defaults to the prog id when none is given. The returned id is the one the platform
    // reports for the added object.
    LONG Add(LONG id, LONG parent, const char16_t* progId, std::u16string title, std::u16string description,
             const char16_t* kind = nullptr)
    {
        reportserver::ObjectData o;
        o.properties->Set(reportserver::kSI_ID, CComVariant(id));
        o.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        o.properties->Set(reportserver::kSI_PROGID, CComVariant(progId));
        o.properties->Set(reportserver::kSI_KIND, CComVariant(kind ? kind : progId));
        o.properties->Set(reportserver::kSI_NAME, CComVariant(title.c_str()));
        o.properties->Set(reportserver::kSI_DESCRIPTION, CComVariant(description.c_str()));
        return platform.AddObject(std::move(o));
    }
    // A category of the tree below parent; the report belongs to it unless told otherwise.
    LONG AddCategory(LONG id, LONG parent, std::u16string title, bool personal = false, bool member = true,
                     std::u16string description = u"", LONG object = kReport)
    {
        // A personal category gets the personal prog id and kind, any other the corporate ones.
        // With member set, the category is linked to the object (the report by default), and a
        // refused membership fails the case.
        Add(id, parent, personal ? reportserver::kPersonalCategoryProgId : reportserver::kCorporateCategoryProgId,
            std::move(title), std::move(description),
            personal ? reportserver::kPersonalCategoryKind : reportserver::kCorporateCategoryKind);
        if (member) {
            EXPECT_TRUE(platform.AddMembership(id, object));
        }
        return id;
    }

    // Each call makes a new request on the same session, so values the page stores in the session
    // (such as kind icons) carry over to later calls. An empty id posts no id field at all.
    Page Get(const Fields& fields = {}, bool personal = false, std::map<std::u16string, std::u16string> cookies = {},
             std::u16string id = u"900")
    {
        WebRequest request(session);
        Prepare(request, fields, cookies, id);
        return Run(request, personal);
    }
    void Prepare(WebRequest& request, const Fields& fields, const std::map<std::u16string, std::u16string>& cookies,
                 const std::u16string& id)
    {
        // The page's command, frame and icon URLs are built from these two values, as the rows
        // case shows.
        request.SetScriptName(u"/zelmont/web.dll");
        request.SetPathInfo(u"\\admin\\page.htm");
        if (!id.empty()) request.SetPostValue(u"id", id);
        for (const auto& [name, value] : fields) request.SetPostValue(name, value);
        for (const auto& [name, value] : cookies) request.SetCookie(name, value);
    }
    // The page of the report; arrange runs once the page has its object.
    Page Run(WebRequest& request, bool personal = false, const std::function<void()>& arrange = {})
    {
        // The info object is fetched and the page built before arrange runs, so faults set in
        // arrange hit only the handler's own calls. The personal flag picks which handler runs.
        CComPtr<ISInfoObject> info = platform.GetInfoObject(kAdmin, kReport);
        CategoryPage page(info);
        if (arrange) arrange();
        const int result = personal ? page.HandleGetPersonalCategories(request.Object(), nullptr)
                                    : page.HandleGetCorporateCategories(request.Object(), nullptr);
        return Parse(result, request);
    }

    // The categories the report belongs to in the corporate tree, in (name, id) order.
    std::vector<LONG> Expected(const std::vector<std::pair<std::u16string, LONG>>& categories, bool descending)
    {
        // Sorting by (name, id) matches the listing's ORDER BY SI_NAME, SI_ID. Descending reverses
        // both keys. For example, four categories named "Cat 10" with ids 4997 to 5000 come out
        // 4997, 4998, 4999, 5000 ascending and the reverse descending.
        auto sorted = categories;
        std::sort(sorted.begin(), sorted.end());
        if (descending) std::reverse(sorted.begin(), sorted.end());
        std::vector<LONG> ids;
        for (const auto& c : sorted) ids.push_back(c.second);
        return ids;
    }

    // The repository the page reads, with its fault recorder; every case's objects, users and
    // memberships live here.
    reportserver::Platform platform;
    // The web session shared by every request in a case.
    reportserver::WebSession session;
};

// ---------------------------------------------------------------------------
// Rows

TEST_F(CategoryListTest, RowsShowTheCategoriesOfOneTreeWithIconDescriptionAndPath)
{
    // 400 and 410 are ancestors the report does not belong to, so they show up only in 411's path.
    // 421 is in the tree but has no membership, so it must not be listed.
    AddCategory(400, 45, u"Regions", false, false);
    AddCategory(410, 400, u"Europe <West>", false, false);
    AddCategory(411, 410, u"R&D 'Europe'", false, true, u"Research \"and\" development");
    AddCategory(420, 45, u"Top", false, true);
    AddCategory(421, 45, u"Not ours", false, false);
    AddCategory(500, 47, u"Mine", true, true, u"My own");
    AddCategory(510, 500, u"Later", true, true);

    // A result of 1 means the page was written.
    const Page corporate = Get();
    EXPECT_EQ(corporate.result, 1);
    EXPECT_FALSE(corporate.paged);
    // Only 411 and 420 are listed, in name order: "R&D 'Europe'" sorts before "Top".
    ASSERT_EQ(corporate.rows.size(), 2u) << Narrow(corporate.text);
    EXPECT_EQ(corporate.rows[0].id, 411);
    EXPECT_EQ(corporate.rows[0].title, u"R&D 'Europe'");
    EXPECT_EQ(corporate.rows[0].description, u"Research \"and\" development");
    // The path joins the names of the ancestors below the tree's top, each shown decoded.
    EXPECT_EQ(corporate.rows[0].path, u"Regions/Europe <West>");
    EXPECT_EQ(corporate.rows[0].icon, u"/zelmont/web.dll\\admin\\admin.zpg?server=&service=ZRDAdmin&page=report&cmd="
                                      u"getgif&obtype=VantorZelmont.Category");
    EXPECT_EQ(corporate.rows[1].id, 420);
    EXPECT_EQ(corporate.rows[1].path, u"");  // at the top of its tree
    EXPECT_EQ(ScriptVariable(corporate.text, u"rowCount"), u"2");
    EXPECT_EQ(ScriptVariable(corporate.text, u"commandUrl"),
              u"/zelmont/web.dll\\admin\\page.htm?action=-10005&cmd=corpcat&id=900");
    EXPECT_EQ(ScriptVariable(corporate.text, u"categoryFrameUrl"),
              u"/zelmont/web.dll\\admin\\admin.zpg?server=&service=ZRDAdmin&page=report&cmd=acfrm&id=900&accorp=true");
    EXPECT_EQ(ScriptVariable(corporate.text, u"scriptDir"), u"\\admin\\");
    // The kind's icon went into the web session for the next rows and pages.
    EXPECT_TRUE(session.Value(reportserver::kCorporateCategoryProgId));

    // The listing asks for the object's parents in Category-Document below the tree's top.
    platform.faults().StartRecording();
    // The id posted with a leading zero still parses, and the query uses 900.
    Get({}, false, {}, u"0900");
    const auto queries = platform.faults().CallTexts("IDepotix::Query");
    ASSERT_FALSE(queries.empty());
    // TOP 100 is the default objects per page, since the constructor sets no per-page value.
    EXPECT_EQ(queries[0], u"SELECT TOP 100 SI_ID, SI_PARENTID, SI_NAME, SI_DESCRIPTION, SI_PATH  FROM CI_INFOOBJECTS "
                          u"WHERE PARENTS( \"SI_NAME='Category-Document'\", \"SI_ID=900\" ) AND SI_ANCESTOR=45  ORDER "
                          u"BY SI_NAME, SI_ID");
    platform.faults().Reset();

    // "Later" sorts before "Mine", so 510 comes first, and its path is its parent's name.
    const Page personal = Get({}, true);
    EXPECT_EQ(personal.result, 1);
    EXPECT_EQ(personal.Ids(), (std::vector<LONG>{510, 500}));
    EXPECT_EQ(personal.rows[0].path, u"Mine");
    EXPECT_EQ(ScriptVariable(personal.text, u"commandUrl"),
              u"/zelmont/web.dll\\admin\\page.htm?action=-10005&cmd=perscat&id=900");
    // The personal page's category frame URL carries accorp=false, where the corporate one carries
    // accorp=true.
    EXPECT_NE(ScriptVariable(personal.text, u"categoryFrameUrl")->find(u"&accorp=false"), std::u16string::npos);
}

TEST_F(CategoryListTest, OnlyTheTextPersonalSelectsThePersonalTree)
{
    AddCategory(420, 45, u"Corporate");
    AddCategory(500, 47, u"Personal", true);
    // Mixed case, an empty text and a trailing blank all fall back to the corporate tree.
    for (const char16_t* tree : {u"corporate", u"Personal", u"", u"personal "}) {
        WebRequest request(session);
        Prepare(request, {}, {}, u"900");
        CComPtr<ISInfoObject> info = platform.GetInfoObject(kAdmin, kReport);
        CategoryPage page(info);
        // GetCategories is called directly with the tree text instead of through either handler.
        const Page shown = Parse(page.GetCategories(request.Object(), nullptr, SWCharString(tree)), request);
        EXPECT_EQ(shown.Ids(), std::vector<LONG>{420}) << Narrow(tree);
    }
}

// ---------------------------------------------------------------------------
// Edge cases of the request

TEST_F(CategoryListTest, EdgeCasesOfTheRequest)
{
    // Two categories per page, so three categories are enough to make the page paged.
    SetPerPage(2);
    struct Case {
        const char* name;
        int categories;  // corporate categories of the case's own report, named "C0", "C1", ...
        Fields fields;
        std::map<std::u16string, std::u16string> cookies;
        // When false, no id is posted at all, whatever id holds.
        bool postId;
        const char16_t* id;  // the posted id, when not the case's report
        std::function<void(const Page&)> check;
    };
    // A missing or invalid id still writes a page (result 1). That page has no rows and a message
    // cell that holds the field's name.
    auto message = [](const Page& page, const char16_t* text) {
        EXPECT_EQ(page.result, 1);
        EXPECT_NE(page.text.find(std::u16string(u"<td class=\"clsMessageText\">") + text + u"</td>"),
                  std::u16string::npos)
            << Narrow(page.text);
        EXPECT_TRUE(page.rows.empty());
    };
    const Case cases[] = {
        {"id absent", 1, {}, {}, false, nullptr, [&](const Page& p) {
             message(p, u"id");
             // An absent id writes the message but logs nothing; a malformed id logs one entry
             // (next case).
             EXPECT_TRUE(p.log.empty());
         }},
        {"id 12abc", 1, {}, {}, true, u"12abc", [&](const Page& p) {
             message(p, u"id");
             ASSERT_EQ(p.log.size(), 1u);
             EXPECT_EQ(p.log[0].text, u"The field id does not hold a valid number.");
             // rfind at position 0 tests that the location starts with this prefix.
             EXPECT_EQ(p.log[0].location.rfind(u".\\ObjectAdminPage(", 0), 0u);
             EXPECT_EQ(p.log[0].function, u"CObjectAdminPage::GetCategories");
         }},
        {"no category", 0, {}, {}, true, nullptr, [](const Page& p) {
             EXPECT_EQ(p.result, 1);
             EXPECT_FALSE(p.paged);
             EXPECT_TRUE(p.rows.empty());
             EXPECT_EQ(ScriptVariable(p.text, u"rowCount"), u"0");
         }},
        {"exactly n", 2, {}, {}, true, nullptr, [](const Page& p) {
             EXPECT_FALSE(p.paged);
             EXPECT_EQ(p.rows.size(), 2u);
         }},
        {"n + 1", 3, {}, {}, true, nullptr, [](const Page& p) {
             EXPECT_TRUE(p.paged);
             ASSERT_EQ(p.rows.size(), 2u);
             EXPECT_EQ(p.rows[0].title, u"C0");
             ASSERT_EQ(p.index.size(), 1u);  // two pages: the one shown and a link
             EXPECT_EQ(p.current, u"1");
             EXPECT_EQ(p.index[0].number, u"2");
             EXPECT_EQ(p.index[0].args[0], u"C2");
             EXPECT_FALSE(p.previous);
             EXPECT_FALSE(p.next);
             EXPECT_EQ(InputValue(p.text, u"totalObjs"), u"3");
         }},
        {"desc cookie", 3, {}, {{u"sortingOrder", u"desc"}}, true, nullptr, [](const Page& p) {
             EXPECT_NE(p.text.find(u"setSortOrder('ASC')"), std::u16string::npos);  // the descending header
             ASSERT_EQ(p.rows.size(), 2u);
             EXPECT_EQ(p.rows[0].title, u"C2");
             EXPECT_EQ(p.rows[1].title, u"C1");
         }},
        {"EMBED 1", 1, {}, {{u"EMBED", u"1"}}, true, nullptr, [](const Page& p) {
             ASSERT_EQ(p.rows.size(), 1u);
             EXPECT_FALSE(p.rows[0].id);
             EXPECT_EQ(p.rows[0].title, u"C0");
             EXPECT_EQ(p.text.find(u"javascript:openCategory("), std::u16string::npos);
         }},
        {"EMBED other", 1, {}, {{u"EMBED", u"yes"}}, true, nullptr, [](const Page& p) {
             ASSERT_EQ(p.rows.size(), 1u);
             EXPECT_TRUE(p.rows[0].id);
         }},
        {"indexPage 2", 5, {{u"indexPage", u"2"}}, {}, true, nullptr, [](const Page& p) {
             ASSERT_EQ(p.index.size(), 2u);
             EXPECT_EQ(p.current, u"31");
             EXPECT_EQ(p.index[0].number, u"32");
             EXPECT_EQ(p.index[1].number, u"33");
             EXPECT_EQ(ScriptVariable(p.text, u"indexGroup"), u"2");
         }},
        {"indexPage not a number", 5, {{u"indexPage", u"x"}}, {}, true, nullptr, [](const Page& p) {
             EXPECT_EQ(p.current, u"1");
         }},
        {"totalObjs 500", 3, {{u"totalObjs", u"500"}}, {}, true, nullptr, [](const Page& p) {
             EXPECT_EQ(InputValue(p.text, u"totalObjs"), u"500");
             EXPECT_NE(p.text.find(u">500 categories<"), std::u16string::npos);
         }},
        {"markup in prevOrNext", 3, {{u"prevOrNext", u"<b>\"next\"</b>"}}, {}, true, nullptr, [](const Page& p) {
             EXPECT_EQ(InputValue(p.text, u"prevOrNext"), u"<b>\"next\"</b>");
             EXPECT_NE(p.text.find(u"value=\"&lt;b&gt;&quot;next&quot;&lt;/b&gt;\""), std::u16string::npos);
             EXPECT_EQ(p.text.find(u"<b>"), std::u16string::npos);
         }},
    };
    // Each case gets its own report and its own fresh categories, so memberships from earlier
    // cases never show up.
    LONG nextId = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG report = nextId++;
        Add(report, kFolder, u"VantorZelmont.Analysis", u"Case", u"");
        for (int i = 0; i < c.categories; ++i)
            AddCategory(nextId++, 45, u"C" + testsupport::Widen(std::to_string(i)), false, true, u"", report);
        // Resetting before recording means only this request's repository calls are counted.
        platform.faults().Reset();
        platform.faults().StartRecording();
        const std::u16string id = c.id ? c.id : testsupport::Widen(std::to_string(report));
        const Page page = Get(c.fields, false, c.cookies, c.postId ? id : u"");
        c.check(page);
        // Without a posted total, a paged page counts the categories with one more query.
        if (page.paged) {
            const auto calls = platform.faults().Calls();
            const auto queries = std::count(calls.begin(), calls.end(), "IDepotix::Query");
            // The three queries are the listing, the index and the count, in the order the
            // paged-page failures below show; a posted total saves the count.
            EXPECT_EQ(queries, c.fields.count(u"totalObjs") ? 2 : 3);
        }
    }
}

// Every posted paging field, and the two settings that the paging reckons
// with, tried with numbers at and beyond the limits of a long: a number that
// does not fit a long is one that does not parse, and nothing overflows on the
// way to the page.
TEST_F(CategoryListTest, ExtremeNumbersInEveryPagingField)
{
    // Five categories named "Category 0" to "Category 4", with ids 420 to 424.
    for (int i = 0; i < 5; ++i) AddCategory(420 + i, 45, u"Category " + testsupport::Widen(std::to_string(i)));
    auto written = [](const Page& p) {
        EXPECT_EQ(p.result, 1);
        // Exactly one html document: an error never causes a second page to be written after the
        // first.
        EXPECT_EQ(testsupport::Count(p.text, u"<html>"), 1u) << Narrow(p.text);
    };
    auto decimal = [](std::int64_t n) { return testsupport::Widen(std::to_string(n)); };

    struct Field {
        const char16_t* name;
        // A null check means only that the posted text is echoed back unchanged in the field's
        // hidden input.
        std::function<void(const testsupport::NumberText&, const Page&)> check;
    };
    const Field fields[] = {
        {u"indexPage", [&](const testsupport::NumberText& n, const Page& p) {
             EXPECT_TRUE(p.paged);
             // A text that does not fit a long gives group 0.
             const std::int64_t group = n.value.value_or(0);
             EXPECT_EQ(ScriptVariable(p.text, u"indexGroup"), decimal(group));
             // With five categories at two per page there are three pages, so there is the current
             // page plus two links. For a group g, the numbers are kIndexWindowPages * g + 1 and
             // kIndexWindowPages * g + 3.
             if (group >= 0) {
                 // Numbered from 15 times the group on, in 64 bits.
                 EXPECT_EQ(p.current, decimal(kIndexWindowPages * group + 1));
                 ASSERT_EQ(p.index.size(), 2u);
                 EXPECT_EQ(p.index[1].number, decimal(kIndexWindowPages * group + 3));
             } else {
                 // A negative group labels the pages with their names.
                 EXPECT_EQ(p.current, u"Catego");
             }
         }},
        {u"totalObjs", [&](const testsupport::NumberText& n, const Page& p) {
             // A total that does not parse is replaced by the counted five.
             EXPECT_EQ(InputValue(p.text, u"totalObjs"), n.value ? decimal(*n.value) : u"5");
         }},
        {u"pageName", {}}, {u"pageId", {}}, {u"pageSortField", {}}, {u"indexName", {}}, {u"indexId", {}},
        {u"indexSortField", {}}, {u"prevOrNext", {}},
    };
    // Set after the constructor's default, so every request in this case shows two rows per page.
    SetPerPage(2);
    for (const Field& field : fields) {
        for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
            SCOPED_TRACE(Narrow(field.name) + "=" + Narrow(n.text));
            const Page page = Get({{field.name, n.text}});
            written(page);
            EXPECT_LE(page.rows.size(), 2u);
            if (field.check) field.check(n, page);
            else EXPECT_EQ(InputValue(page.text, field.name), n.text);
        }
    }

    // The object's id: one that does not fit a long is no number.
    for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
        SCOPED_TRACE("id=" + Narrow(n.text));
        const Page page = Get({}, false, {}, n.text);
        written(page);
        EXPECT_TRUE(page.rows.empty());
        const bool message = page.text.find(u"<td class=\"clsMessageText\">id</td>") != std::u16string::npos;
        // The id message appears exactly when the text is not a long; a long with no such object
        // just gives no rows.
        EXPECT_EQ(message, !n.value.has_value());
    }

    // Objects per page and the length of an index label: a setting that does
    // not fit a long yields the default, any long is taken as it is.
    for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
        SCOPED_TRACE("PXN_ADMIN_OBJSPERPAGE=" + Narrow(n.text));
        SetSettings({{u"PXN_ADMIN_OBJSPERPAGE", n.text}});
        const Page page = Get();
        written(page);
        // An unparseable setting falls back to 100. For example, a setting of 3 shows three rows
        // and pages, 100 shows all five without paging, and 0 or any negative value shows all five
        // rows but still writes the paging form.
        const std::int64_t perPage = n.value.value_or(100);
        EXPECT_EQ(page.rows.size(), perPage >= 1 ? std::min<std::int64_t>(perPage, 5) : 5);
        EXPECT_EQ(page.paged, perPage < 5);
        if (page.paged) {
            EXPECT_EQ(InputValue(page.text, u"totalObjs"), u"5");
        }
    }
    // The first k characters of a name as an index label shows them.
    auto label = [](std::u16string name, std::int64_t k) {
        name = name.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(k, 10)));
        const std::size_t blank = name.find(u' ');
        return blank == std::u16string::npos ? name : name.replace(blank, 1, u"&nbsp;");
    };
    for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
        SCOPED_TRACE("PXN_ADMIN_MAXCHARSINDEX=" + Narrow(n.text));
        SetSettings({{u"PXN_ADMIN_OBJSPERPAGE", u"2"}, {u"PXN_ADMIN_MAXCHARSINDEX", n.text}});
        // Group -1 makes the index label pages with name prefixes instead of numbers.
        const Page page = Get({{u"indexPage", u"-1"}});
        written(page);
        // An unparseable setting means the default length of 6. A value of 0 or below labels the
        // current page with 3 characters and the link with the full 10.
        const std::int64_t chars = n.value.value_or(6);
        // Page 1 is the current one; page 2 starts with "Category 2" after
        // "Category 1", which differ in their tenth character.
        EXPECT_EQ(page.current, label(u"Category 0", chars > 0 ? chars : 3));
        ASSERT_EQ(page.index.size(), 2u);
        EXPECT_EQ(page.index[0].number, label(u"Category 2", chars > 0 ? chars : 10));
    }
}

// ---------------------------------------------------------------------------
// Paging through every window

// The report belongs to 70 corporate categories, four of each name, their ids
// falling as their names rise: equal names stand at the boundaries of pages
// (2 categories) and of index windows (30). It does not belong to others of
// the same names.
class CategoryPagingTest : public CategoryListTest {
protected:
    // Ids run from 5000 down to 4931, and names "Cat 10" to "Cat 27", each name taken four times
    // except the last, which is taken twice. Of the two extra "Cat 12" categories, 6000 has no
    // membership and 6001 is in the personal tree; neither may appear in the corporate listing.
    CategoryPagingTest()
    {
        SetPerPage(2);
        for (int i = 0; i < 70; ++i) {
            const LONG id = 5000 - i;
            std::u16string name = u"Cat " + testsupport::Widen(std::to_string(10 + i / 4));
            AddCategory(id, 45, name, false, true);
            categories.emplace_back(name, id);
        }
        AddCategory(6000, 45, u"Cat 12", false, false);
        AddCategory(6001, 47, u"Cat 12", true, true);
    }

    // The rows of every page of every window, following the index links and
    // the window links in one direction from the first page shown; each
    // window's pages in the order of their numbers, the windows in the order
    // visited.
    std::vector<LONG> Traverse(const Page& start, bool forward, const std::map<std::u16string, std::u16string>& cookies,
                               int& windows)
    {
        // Each window's pages are gathered in a map keyed by page number, so its rows are joined
        // in page order whatever the order of the links. The landing page's own number comes from
        // its current marker, or 0 if it has none.
        std::vector<std::vector<LONG>> visited;
        Page landing = start;
        windows = 0;
        for (;;) {
            EXPECT_EQ(landing.result, 1);
            EXPECT_TRUE(landing.paged);
            ++windows;
            std::map<int, std::vector<LONG>> pages;
            pages[std::stoi(Narrow(landing.current.value_or(u"0")))] = landing.Ids();
            for (const Link& link : landing.index) {
                // Each index link is followed with the same cookies, so the sort order holds on
                // every page.
                const Page page = Get(GotoPage(landing, link), false, cookies);
                EXPECT_EQ(page.current, link.number);  // the page picked is the current one
                EXPECT_EQ(page.rows.size(), 2u);
                pages[std::stoi(Narrow(link.number))] = page.Ids();
            }
            std::vector<LONG> rows;
            for (const auto& [number, ids] : pages) rows.insert(rows.end(), ids.begin(), ids.end());
            visited.push_back(rows);
            const std::optional<Link>& onward = forward ? landing.next : landing.previous;
            // The walk stops when there is no link onward, or after more than ten windows, so a
            // cycle of links cannot loop forever.
            if (!onward || windows > 10) break;
            landing = Get(GotoIndex(landing, *onward), false, cookies);
        }
        // Windows visited backwards are put back in forward order, so both directions can be
        // compared with the same expected list.
        if (!forward) std::reverse(visited.begin(), visited.end());
        std::vector<LONG> all;
        for (const auto& rows : visited) all.insert(all.end(), rows.begin(), rows.end());
        return all;
    }

    std::vector<std::pair<std::u16string, LONG>> categories;
};

TEST_F(CategoryPagingTest, EveryCategoryIsShownOnceGoingForwardAndBack)
{
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        std::map<std::u16string, std::u16string> cookies;
        if (descending) cookies[u"sortingOrder"] = u"DESC";
        // 70 categories at two per page make 35 pages; 30 categories per window gives windows of
        // 15, 15 and 5 pages.
        const std::vector<LONG> expected = Expected(categories, descending);

        const Page first = Get({}, false, cookies);
        ASSERT_EQ(first.Ids(), (std::vector<LONG>{expected[0], expected[1]}));
        EXPECT_EQ(first.current, u"1");
        // The first window's 15 pages are page 1, which is current, plus 14 links.
        EXPECT_EQ(first.index.size(), 14u);
        EXPECT_FALSE(first.previous);
        ASSERT_TRUE(first.next);
        EXPECT_EQ(InputValue(first.text, u"totalObjs"), u"70");

        int windows = 0;
        EXPECT_EQ(Traverse(first, true, cookies, windows), expected);
        EXPECT_EQ(windows, 3);

        // The last window, reached through the next links, and from there back.
        Page last = first;
        while (last.next) last = Get(GotoIndex(last, *last.next), false, cookies);
        EXPECT_EQ(last.index.size(), 4u);  // 10 categories: 5 pages
        EXPECT_EQ(last.current, u"31");
        EXPECT_EQ(Traverse(last, false, cookies, windows), expected);
        EXPECT_EQ(windows, 3);
    }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(CategoryListTest, AMissingFacetIsReportedAndWritesNoPage)
{
    // Each of the four request interfaces is withheld in turn. The handler then returns 0, writes
    // nothing, and logs one entry with the service-unavailable text.
    AddCategory(420, 45, u"Top");
    for (const IID* facet : {&IID_PageOutput, &IID_ClientData, &IID_ClientDataEx, &IID_CookieData}) {
        WebRequest request(session);
        Prepare(request, {}, {}, u"900");
        request.faults().DisableInterface(*facet);
        const Page page = Run(request);
        EXPECT_EQ(page.result, 0);
        EXPECT_TRUE(page.text.empty());
        ASSERT_EQ(page.log.size(), 1u);
        EXPECT_EQ(page.log[0].function, u"CObjectAdminPage::GetCategories");
        EXPECT_EQ(page.log[0].text, QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0).str());
    }
}

TEST_F(CategoryListTest, FailuresEndInOnePage)
{
    AddCategory(420, 45, u"Top");
    struct Case {
        const char* name;
        std::function<void(WebRequest&)> arrange;
        int result;
        // For each case, the first entry in the log must come from the named function; a case with
        // no name does not check the log.
        const char16_t* page;     // a text of the page written; null: none
        const char* logged;       // the function of the first report; null: none
    };
    const std::u16string noService = QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0).str();
    const Case cases[] = {
        {"no headers", [](WebRequest& r) { r.faults().DisableInterface(IID_HttpHeader); }, 0, nullptr,
         "CBasicPage::SetPageTimeout"},
        {"no repository", [&](WebRequest&) { platform.faults().FailCall("ISInfoObjects::get_Depotix", E_FAIL); }, 1,
         u"unexpected error", "CObjectAdminPage::GetCategories"},
        {"no session", [&](WebRequest&) { platform.faults().FailCall("IDepotix::get_Session", E_FAIL); }, 1,
         u"An error occurred", "CObjectAdminPage::GetCategories"},
        {"listing query", [&](WebRequest&) { platform.faults().FailCall("IDepotix::Query", E_OUTOFMEMORY); }, 1,
         u"An error occurred", "CObjectAdminPage::GetCategories"},
        {"a category", [&](WebRequest&) { platform.faults().FailCall("ISInfoObjects::get_Item", E_FAIL); }, 1,
         u"could not be found or opened:<br>900", nullptr},
        {"its path", [&](WebRequest&) { platform.faults().FailCall("ISInfoObject::get_PropertyBag", E_FAIL); }, 1,
         u"An error occurred", "CBasicPage::BuildCategoryPathName"},
        {"refused page", [](WebRequest& r) { r.faults().FailCall("PageOutput::WriteText", E_ACCESSDENIED); }, 0,
         nullptr, "CObjectAdminPage::GetCategories"},
        {"refused error page", [&](WebRequest& r) {
             platform.faults().FailCall("IDepotix::Query", E_OUTOFMEMORY);
             r.faults().FailCall("PageOutput::WriteText", E_ACCESSDENIED);
         }, 0, nullptr, "CObjectAdminPage::GetCategories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are reset per case, so one case's failing call does not carry over to the next.
        platform.faults().Reset();
        WebRequest request(session);
        Prepare(request, {}, {}, u"900");
        // The arrange step runs inside Run after the info object is fetched, so the fault reaches
        // only the handler.
        const Page page = Run(request, false, [&] { c.arrange(request); });
        EXPECT_EQ(page.result, c.result);
        if (c.page) {
            EXPECT_NE(page.text.find(c.page), std::u16string::npos) << Narrow(page.text);
            // Failures still produce a single html document and no rows.
            EXPECT_EQ(testsupport::Count(page.text, u"<html>"), 1u);
            EXPECT_TRUE(page.rows.empty());
        } else {
            EXPECT_TRUE(page.text.empty());
        }
        if (c.logged) {
            ASSERT_FALSE(page.log.empty());
            EXPECT_EQ(Narrow(page.log[0].function), c.logged);
        }
    }
    // No session: 42261 reported, the page says 42254.
    platform.faults().Reset();
    // Repeats the failing session through Get to check the log text and the page text separately:
    // they differ.
    platform.faults().FailCall("IDepotix::get_Session", E_FAIL);
    const Page page = Get();
    ASSERT_EQ(page.log.size(), 1u);
    EXPECT_EQ(page.log[0].text, QorLib301::SResManager::LoadStringW(42261, 0).str());
    EXPECT_NE(page.text.find(noService), std::u16string::npos);
}

TEST_F(CategoryListTest, ThePagedPageWithoutItsIndexWindowOrCount)
{
    // One category per page with two categories gives two pages, so the listing, the index and the
    // count each query the repository.
    SetPerPage(1);
    AddCategory(420, 45, u"One");
    AddCategory(421, 45, u"Two");
    // The index query fails: the error page.
    Page page;
    {
        WebRequest request(session);
        Prepare(request, {}, {}, u"900");
        // The first query (the listing) succeeds and the second (the index) fails. The whole page
        // then turns into the error page with one log entry.
        page = Run(request, false, [&] { platform.faults().FailCallAfter("IDepotix::Query", 1, E_OUTOFMEMORY); });
    }
    EXPECT_EQ(page.result, 1);
    EXPECT_NE(page.text.find(u"An error occurred"), std::u16string::npos);
    EXPECT_TRUE(page.rows.empty());
    ASSERT_EQ(page.log.size(), 1u);
    EXPECT_EQ(page.log[0].function, u"CObjectAdminPage::GetCategories");

    // The page index cannot be read: the page without index and window links.
    platform.faults().Reset();
    {
        WebRequest request(session);
        Prepare(request, {}, {}, u"900");
        // With properties unreadable the index cannot be built. The page still lists the first row
        // and keeps the paging form, but has no links and no current marker.
        page = Run(request, false, [&] { platform.faults().FailCall("ISInfoObject::get_Property", E_FAIL); });
    }
    EXPECT_EQ(page.result, 1);
    EXPECT_TRUE(page.paged);
    EXPECT_EQ(page.Ids(), std::vector<LONG>{420});
    EXPECT_TRUE(page.index.empty());
    EXPECT_FALSE(page.current);
    EXPECT_EQ(InputValue(page.text, u"totalObjs"), u"2");

    // The count fails: the listing's total stands.
    platform.faults().Reset();
    {
        WebRequest request(session);
        Prepare(request, {}, {}, u"900");
        // The first two queries succeed and the count fails. The page keeps its index and the
        // total of 2, and logs one entry from GetAggregateCount.
        page = Run(request, false, [&] { platform.faults().FailCallAfter("IDepotix::Query", 2, E_OUTOFMEMORY); });
    }
    EXPECT_EQ(page.result, 1);
    EXPECT_EQ(page.index.size(), 1u);
    EXPECT_EQ(InputValue(page.text, u"totalObjs"), u"2");
    ASSERT_EQ(page.log.size(), 1u);
    EXPECT_EQ(page.log[0].function, u"CBasicPage::GetAggregateCount");
}

TEST_F(CategoryListTest, AFailingIconStillGivesOnePage)
{
    // A kind that the plug-in manager does not know: its icon cannot be fetched.
    Add(430, 45, u"VantorZelmont.Unknown", u"Odd", u"", reportserver::kCorporateCategoryKind);
    platform.AddMembership(430, kReport);
    AddCategory(420, 45, u"Top");
    const Page page = Get();
    EXPECT_EQ(page.result, 1);
    EXPECT_EQ(testsupport::Count(page.text, u"<html>"), 1u);
    ASSERT_EQ(page.rows.size(), 2u);
    // The category with the failing icon is still listed, in its name order.
    EXPECT_EQ(page.rows[0].title, u"Odd");
    EXPECT_EQ(page.rows[1].title, u"Top");
    // Only the known kind's icon is stored in the session; the failed one is not.
    EXPECT_FALSE(session.Value(u"VantorZelmont.Unknown"));
    EXPECT_TRUE(session.Value(reportserver::kCorporateCategoryProgId));
    // The failed icon fetch is logged once, and the page is still written.
    ASSERT_EQ(page.log.size(), 1u);
    EXPECT_EQ(page.log[0].function, u"CObjectAdminPage::GetCategories");
}

}  // namespace category_list_test
