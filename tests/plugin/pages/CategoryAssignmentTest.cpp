// The categories of a new object over the stand-in repository: the page on
// which they are chosen (chosen rows, the path down to the category browsed,
// its sub-categories searched and paged), its failures, and the assignment of
// the object to the chosen categories batch after batch with one commit.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pages/BasicPage.h"
#include "pages/ObjectAdminPage.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "reportserver/categories.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"
#include "ExtremeNumberTexts.h"
#include "NarrowText.h"
#include "PageText.h"

namespace category_assignment_test {

using ATL::CComBSTR;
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
using testsupport::Widen;

// kAdmin and kAnn are the two users the fixture adds, the first with the final UserData flag set
// and the second without it; kReport is the new object inside kFolder whose categories every test
// chooses or assigns.
constexpr LONG kAdmin = 1;
constexpr LONG kAnn = 2;
constexpr LONG kFolder = 800;
constexpr LONG kReport = 900;
// The ProgID the fixture registers as a kind, and the value New posts as "obtype".
constexpr const char16_t* kAnalysis = u"VantorZelmont.Analysis";

// Makes CObjectAdminPage constructible so the tests can call GetNewObjectCategoryProperties and
// AddObjectToCategories on it directly.
class NewObjectPage : public CObjectAdminPage {
public:
    using CObjectAdminPage::CObjectAdminPage;
    // Returns 0 without reading its arguments.
    int HandleRequest(IUnknown*, ErrorLog*) override { return 0; }
};

// A category as the page's script gets it.
struct Category {
    // The index n of the script's "array[n] = ...", which the tests expect to run 0, 1, 2, ... in
    // the order the rows are shown.
    LONG position = 0;
    // Parsed from the first CategoryInfo argument; the five strings below follow it in argument
    // order.
    LONG id = 0;
    std::u16string title;
    std::u16string kind;
    std::u16string chosen;  // "true" or "false"
    // The titles above the category, below its top, joined by "/", e.g. "Regions/Europe" for 411;
    // empty in the browsed rows the tests check.
    std::u16string path;
    std::u16string flag;  // the rights flag, "1" for chosen rows
    // Defaulted equality over every field lets EXPECT_EQ compare whole rows and vectors of rows.
    bool operator==(const Category&) const = default;
};

// Found by gtest through argument-dependent lookup, so a failed comparison prints the fields as
// text rather than raw bytes.
void PrintTo(const Category& c, std::ostream* out)
{
    *out << "{" << c.position << ", " << c.id << ", \"" << Narrow(c.title) << "\", \"" << Narrow(c.kind) << "\", "
         << Narrow(c.chosen) << ", \"" << Narrow(c.path) << "\", " << Narrow(c.flag) << "}";
}

// The assignments "array[n] = new Ctor(...);" of the page's script, decoded, in the order of n.
std::vector<std::pair<LONG, std::vector<std::u16string>>> Assignments(const std::u16string& text,
                                                                       std::u16string_view array,
                                                                       std::u16string_view ctor)
{
    std::vector<std::pair<LONG, std::vector<std::u16string>>> out;
    // Starting the key with a newline matches only assignments at the start of a line, e.g.
    // "\nchosenCats[" for the chosen array.
    const std::u16string open = u"\n" + std::u16string(array) + u"[";
    // Each search resumes one character past the last hit, so every assignment of the array is
    // visited once.
    for (std::size_t at = text.find(open); at != std::u16string::npos; at = text.find(open, at + 1)) {
        const std::size_t close = text.find(u']', at);
        // The index is the text between the key and the first ']' after it; for "\nbrowseCats[3] =
        // new CategoryInfo(...);" n is 3. std::stol throws on a non-numeric index, which fails the
        // test.
        const LONG n = std::stol(Narrow(text.substr(at + open.size(), close - at - open.size())));
        // Only the statement from ']' up to its ";\n" is searched for the constructor call, and
        // its first call is taken; .at(0) throws when the statement holds none.
        auto args = Calls(text.substr(close, text.find(u";\n", close) - close), ctor).at(0);
        // Arguments go through ScriptDecode, so the tests compare plain titles such as "50%
        // O'Neil_x" rather than their escaped script form.
        for (auto& a : args) a = ScriptDecode(a);
        out.emplace_back(n, std::move(args));
    }
    // Ordered by index, not by place in the text, so position checks follow the array index.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Maps the six CategoryInfo arguments of each assignment onto id, title, kind, chosen, path and
// flag; .at throws when a call carries fewer than six.
std::vector<Category> Categories(const std::u16string& text, std::u16string_view array)
{
    std::vector<Category> out;
    for (const auto& [n, a] : Assignments(text, array, u"new CategoryInfo"))
        out.push_back({n, static_cast<LONG>(std::stol(Narrow(a.at(0)))), a.at(1), a.at(2), a.at(3), a.at(4), a.at(5)});
    return out;
}

// One entry of the script's pathSteps array: its index, the category id and its title.
struct Step {
    LONG number = 0;
    LONG id = 0;
    std::u16string name;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* out) { *out << "{" << s.number << ", " << s.id << ", \"" << Narrow(s.name) << "\"}"; }

// Everything one call of GetNewObjectCategoryProperties leaves behind: its return value, the text
// written, the three script arrays parsed from that text and the request's error log.
struct Page {
    // -1 until Get stores the real return value.
    int result = -1;
    std::u16string text;
    std::vector<Category> chosen, browsed;
    std::vector<Step> path;
    std::vector<reportserver::ErrorLogEntry> log;

    // The value of a script variable in the page, or nullopt when the page does not define it.
    std::optional<std::u16string> Var(std::u16string_view name) const { return ScriptVariable(text, name); }
    // The ids of the browsed rows in position order, the form most checks compare.
    std::vector<LONG> BrowsedIds() const
    {
        std::vector<LONG> ids;
        for (const Category& c : browsed) ids.push_back(c.id);
        return ids;
    }
    // The id the up link opens.
    std::optional<std::u16string> Up() const
    {
        // The first browseCategory link is taken as the up link; its argument runs to the next
        // ')', e.g. "-1" at a top and "45" just below the corporate top.
        const std::u16string open = u"<a href=\"javascript:browseCategory(";
        const std::size_t at = text.find(open);
        if (at == std::u16string::npos) return std::nullopt;
        return text.substr(at + open.size(), text.find(u')', at) - at - open.size());
    }
    bool HasLink(const char16_t* script) const
    {
        // Matches only a literal href="..." attribute with exactly this script, so a link shown
        // under another attribute does not count.
        return text.find(std::u16string(u"href=\"") + script + u"\"") != std::u16string::npos;
    }
};

using Fields = std::map<std::u16string, std::u16string>;

// Each test gets a fresh platform with two users, a folder holding the report, and a corporate and
// a personal category tree.
class CategoryAssignmentTest : public ::testing::Test {
protected:
    CategoryAssignmentTest()
    {
        // Reset before StartRecording, so the assertion records hold only what this test raises;
        // the destructor resets again so none reach the next test.
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        platform.AddUser(reportserver::UserData{kAdmin, u"administrator", 1033, u"UTC", {}, true});
        platform.AddUser(reportserver::UserData{kAnn, u"ann", 1033, u"UTC", {}, false});
        platform.AddFixedObjects();
        platform.AddKind(kAnalysis, u"Analysis");
        // The folder sits at parent 0 and the report inside it, so GetInfoObject(user, kReport)
        // has a parent collection to work from.
        Add(kFolder, 0, u"VantorZelmont.Folder", u"Reports", u"Folder");
        Add(kReport, kFolder, kAnalysis, u"New report", u"Analysis");
        // Corporate: 45 > Regions > Europe > R&D 'Europe' > Deep; Products; two
        // names with wildcards and quotes; Zeta. Personal: 47 > Mine > Drafts.
        AddCategory(400, 45, u"Regions");
        AddCategory(410, 400, u"Europe");
        AddCategory(411, 410, u"R&D 'Europe'");
        AddCategory(4111, 411, u"Deep");
        AddCategory(420, 45, u"Products");
        // These two titles differ only where one has '%' and '_', so a search for "%" or "_" tells
        // whether wildcards are escaped: each must find 430 alone.
        AddCategory(430, 45, u"50% O'Neil_x");
        AddCategory(431, 45, u"50X O'Neil");
        AddCategory(432, 45, u"Zeta");
        // The personal categories take the personal ProgID and kind, which the path test expects
        // to come back as "PersonalCategory".
        AddCategory(500, 47, u"Mine", true);
        AddCategory(510, 500, u"Drafts", true);
    }
    ~CategoryAssignmentTest() override { QorLib301::SAssertLog::Reset(); }

    // Builds the object's property set and hands it to the platform; owner defaults to kAdmin, and
    // a test passes kAnn to make her the owner.
    void Add(LONG id, LONG parent, const char16_t* progId, std::u16string title, const char16_t* kind,
             LONG owner = kAdmin)
    {
        reportserver::ObjectData o;
        o.properties->Set(reportserver::kSI_ID, CComVariant(id));
        o.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        o.properties->Set(reportserver::kSI_PROGID, CComVariant(progId));
        o.properties->Set(reportserver::kSI_KIND, CComVariant(kind));
        o.properties->Set(reportserver::kSI_NAME, CComVariant(title.c_str()));
        o.properties->Set(reportserver::kSI_OWNERID, CComVariant(owner));
        platform.AddObject(std::move(o));
    }
    void AddCategory(LONG id, LONG parent, std::u16string title, bool personal = false, LONG owner = kAdmin)
    {
        // The ProgID and the kind are chosen together from the same flag, so a category is never
        // half corporate and half personal.
        Add(id, parent, personal ? reportserver::kPersonalCategoryProgId : reportserver::kCorporateCategoryProgId,
            std::move(title), personal ? reportserver::kPersonalCategoryKind : reportserver::kCorporateCategoryKind,
            owner);
    }

    // The page for the fields (through ClientDataEx, "catid" and "obtype" through ClientData).
    Page Get(Fields fields, LONG user = kAdmin, const std::function<void(WebRequest&)>& arrange = {})
    {
        WebRequest request;
        // The path info sets the script directory; the page reports it as "\\admin\\" in
        // scriptDir.
        request.SetScriptName(u"/zelmont/web.dll");
        request.SetPathInfo(u"\\admin\\page.htm");
        // Each field is posted as a form value; an empty map posts nothing, not even obtype.
        for (const auto& [name, value] : fields) request.SetPostValue(name, value);
        // The report is fetched as the given user, so that user's rights decide the flags and
        // refusals the page shows.
        CComPtr<ISInfoObject> info = platform.GetInfoObject(user, kReport);
        NewObjectPage page(info);
        // The arrangement runs after the info object and the page are built, so a fault it sets
        // hits only the call under test, not their construction.
        if (arrange) arrange(request);
        Page out;
        // No error log is passed; the failures are read back from the request's own log.
        out.result = page.GetNewObjectCategoryProperties(request.Object(), nullptr);
        out.text = request.Text();
        out.log = request.ErrorLogEntries();
        // Both arrays are parsed from the written text, so they are empty whenever nothing was
        // written.
        out.chosen = Categories(out.text, u"chosenCats");
        out.browsed = Categories(out.text, u"browseCats");
        for (const auto& [n, a] : Assignments(out.text, u"pathSteps", u"new PathStep"))
            out.path.push_back({n, static_cast<LONG>(std::stol(Narrow(a.at(0)))), a.at(1)});
        // The script numbers the steps from the category browsed upward; after sorting by number
        // and reversing, 4111 gives Regions(3), Europe(2), R&D 'Europe'(1), Deep(0).
        std::reverse(out.path.begin(), out.path.end());  // from the top down
        return out;
    }
    // emplace leaves an obtype already in the fields untouched; the "no obtype" case passes {}
    // instead of calling New.
    static Fields New(Fields more = {})
    {
        more.emplace(u"obtype", kAnalysis);
        return more;
    }

    // The categories the report belongs to, by a query of the administrator.
    std::vector<LONG> CategoriesOfReport()
    {
        CComPtr<ISInfoObjects> result;
        CComPtr<IDepotix> depotix = platform.OpenDepotix(kAdmin);
        // Runs as kAdmin, so Ann's narrower rights never hide a category the report was actually
        // added to.
        EXPECT_EQ(depotix->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='Category-Document'"
                                          u"\", \"SI_ID=900\")"),
                                 &result),
                  S_OK);
        std::vector<LONG> ids;
        LONG count = 0;
        result->get_Count(&count);
        // The collection is indexed from 1 through its count, not from 0.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> o;
            result->get_Item(CComVariant(i), &o);
            LONG id = 0;
            o->get_ID(&id);
            ids.push_back(id);
        }
        return ids;
    }

    // The in-memory repository, users, rights, batch size and call recorder that the fixture and
    // every helper share.
    reportserver::Platform platform;
};

// ---------------------------------------------------------------------------
// The page

TEST_F(CategoryAssignmentTest, AFirstRequestBrowsesTheCorporateTop)
{
    // Recording starts just before the request, so CallTexts holds only this page's queries: the
    // chosen query first, the browse query second.
    platform.faults().StartRecording();
    const Page page = Get(New());
    // The chosen categories' query asks for the category browsed alone.
    const auto queries = platform.faults().CallTexts("IDepotix::Query");
    ASSERT_EQ(queries.size(), 2u);
    // With nothing chosen the chosen query still names the category browsed, 45, and its TOP count
    // equals the number of ids listed, here 1.
    EXPECT_EQ(queries[0], u"SELECT TOP 1 SI_ID, SI_NAME, SI_KIND, SI_PATH FROM CI_INFOOBJECTS WHERE SI_ID IN ( 45) "
                          u"ORDER BY SI_NAME");
    EXPECT_EQ(queries[1], u"SELECT SI_ID, SI_NAME, SI_KIND FROM CI_INFOOBJECTS WHERE (SI_PARENTID = 45) ORDER BY "
                          u"SI_NAME, SI_ID");
    EXPECT_EQ(page.result, 1);
    EXPECT_TRUE(page.chosen.empty());
    EXPECT_EQ(page.Var(u"chosenCount"), u"0");
    EXPECT_TRUE(page.path.empty());
    EXPECT_EQ(page.Var(u"depth"), u"0");
    // At a top the up link carries -1, and depth is 0 with no path steps.
    EXPECT_EQ(page.Up(), u"-1");
    EXPECT_EQ(page.Var(u"currentCategory"), u"45");
    EXPECT_EQ(page.Var(u"currentKind"), u"Category");
    EXPECT_EQ(page.Var(u"baseUrl"), u"infoobject.zpg?action=-7&obtype=VantorZelmont.Analysis&id=0&cmd=newc");
    EXPECT_EQ(page.Var(u"scriptDir"), u"\\admin\\");
    EXPECT_NE(page.text.find(u"(\"false\" == \"true\")"), std::u16string::npos);  // expmain and filset
    // The five children of 45 come in title order; "50% O'Neil_x" sorts before "50X O'Neil"
    // because '%' is below 'X'. The administrator gets flag "1" on every row.
    EXPECT_EQ(page.Var(u"browseCount"), u"5");
    EXPECT_EQ(page.browsed,
              (std::vector<Category>{{0, 430, u"50% O'Neil_x", u"Category", u"false", u"", u"1"},
                                            {1, 431, u"50X O'Neil", u"Category", u"false", u"", u"1"},
                                            {2, 420, u"Products", u"Category", u"false", u"", u"1"},
                                            {3, 400, u"Regions", u"Category", u"false", u"", u"1"},
                                            {4, 432, u"Zeta", u"Category", u"false", u"", u"1"}}));
    // All five fit in one batch, so neither paging link is written.
    EXPECT_FALSE(page.HasLink(u"javascript:getNextPage()"));
    EXPECT_FALSE(page.HasLink(u"javascript:getPrevPage()"));
    EXPECT_EQ(InputValue(page.text, u"searchtext"), u"");
    // A title with a quote cannot end the script string it stands in.
    EXPECT_NE(page.text.find(u"\"50% O\\'Neil_x\""), std::u16string::npos);
}

TEST_F(CategoryAssignmentTest, TheRightsFlagOfEachBrowsedCategory)
{
    // Ann: view on the corporate tree, edit on Products, owner of Zeta.
    platform.Grant(kAnn, 45, reportserver::kRightView);
    platform.Grant(kAnn, kReport, reportserver::kRightView);
    platform.Grant(kAnn, 420, reportserver::kRightView);
    platform.Grant(kAnn, 420, reportserver::kRightEdit);
    // Ann owns 433 without any grant on it; the expected flags show ownership is enough for "1",
    // just as the view and edit grant on 420 is, while view alone gives "0".
    Add(433, 45, reportserver::kCorporateCategoryProgId, u"Ann's", reportserver::kCorporateCategoryKind, kAnn);
    const Page page = Get(New(), kAnn);
    ASSERT_EQ(page.result, 1);
    std::map<LONG, std::u16string> flags;
    for (const auto& c : page.browsed) flags[c.id] = c.flag;
    EXPECT_EQ(flags, (std::map<LONG, std::u16string>{
                         {400, u"0"}, {420, u"1"}, {430, u"0"}, {431, u"0"}, {432, u"0"}, {433, u"1"}}));
}

TEST_F(CategoryAssignmentTest, ChosenCategories)
{
    struct Case {
        const char* name;
        Fields fields;
        // With "411*510" and catid 420, name order is Drafts, Products, R&D 'Europe', giving 510,
        // 420, 411.
        std::vector<LONG> chosen;  // in name order
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"the old ones, the picked one", {{u"oldselcats", u"411*510"}, {u"catid", u"420"}}, {510, 420, 411}},
        {"picked again", {{u"oldselcats", u"411*420"}, {u"catid", u"420"}}, {420, 411}},
        {"pieces that are no category or no number", {{u"oldselcats", u"411*999*x*420*"}}, {420, 411}},
        {"up to the end of the text", {{u"oldselcats", u"*411**420"}}, {420, 411}},
        {"the current one chosen", {{u"oldselcats", u"410"}, {u"curcat", u"410"}}, {410}},
        {"the current one not chosen", {{u"oldselcats", u"411"}, {u"curcat", u"410"}}, {411}},
    };
    // Every chosen row must carry position i, chosen "true" and flag "1", whatever the fields
    // were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = Get(New(c.fields));
        ASSERT_EQ(page.result, 1);
        std::vector<LONG> ids;
        for (std::size_t i = 0; i < page.chosen.size(); ++i) {
            EXPECT_EQ(page.chosen[i].position, static_cast<LONG>(i));
            EXPECT_EQ(page.chosen[i].chosen, u"true");
            EXPECT_EQ(page.chosen[i].flag, u"1");
            ids.push_back(page.chosen[i].id);
        }
        EXPECT_EQ(ids, c.chosen);
        EXPECT_EQ(page.Var(u"chosenCount"), Widen(std::to_string(c.chosen.size())));
    }
    // A chosen row's path stops below the top and excludes the category itself: "Mine" for Drafts,
    // "Regions/Europe" for R&D 'Europe'.
    const Page page = Get(New({{u"oldselcats", u"411*510"}}));
    ASSERT_EQ(page.chosen.size(), 2u);
    EXPECT_EQ(page.chosen[0], (Category{0, 510, u"Drafts", u"PersonalCategory", u"true", u"Mine", u"1"}));
    EXPECT_EQ(page.chosen[1], (Category{1, 411, u"R&D 'Europe'", u"Category", u"true", u"Regions/Europe", u"1"}));
}

TEST_F(CategoryAssignmentTest, ThePathDownToTheCategoryBrowsed)
{
    struct Case {
        const char* name;
        const char16_t* current;
        std::vector<Step> path;
        const char16_t* depth;
        const char16_t* up;
        const char16_t* kind;
    };
    // depth is the number of steps, up is the parent of the category browsed, and a top such as 47
    // has no steps and up -1.
    const Case cases[] = {
        {"three levels below the top", u"4111",
         {{3, 400, u"Regions"}, {2, 410, u"Europe"}, {1, 411, u"R&D 'Europe'"}, {0, 4111, u"Deep"}}, u"4", u"411",
         u"Category"},
        {"just below the top", u"400", {{0, 400, u"Regions"}}, u"1", u"45", u"Category"},
        {"personal", u"510", {{1, 500, u"Mine"}, {0, 510, u"Drafts"}}, u"2", u"500", u"PersonalCategory"},
        {"personal, below its top", u"500", {{0, 500, u"Mine"}}, u"1", u"47", u"PersonalCategory"},
        {"the personal top", u"47", {}, u"0", u"-1", u"PersonalCategory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = Get(New({{u"curcat", c.current}}));
        ASSERT_EQ(page.result, 1);
        EXPECT_EQ(page.path, c.path);
        EXPECT_EQ(page.Var(u"depth"), c.depth);
        EXPECT_EQ(page.Up(), c.up);
        EXPECT_EQ(page.Var(u"currentKind"), c.kind);
        EXPECT_EQ(page.Var(u"currentCategory"), c.current);
    }
    // Browsing a category lists its direct children only: 47 shows Mine, and 410 shows R&D
    // 'Europe' but not Deep.
    EXPECT_EQ(Get(New({{u"curcat", u"47"}})).BrowsedIds(), std::vector<LONG>{500});
    EXPECT_EQ(Get(New({{u"curcat", u"410"}})).BrowsedIds(), std::vector<LONG>{411});
}

TEST_F(CategoryAssignmentTest, SearchTextsWithQuotesAndWildcards)
{
    struct Case {
        const char16_t* text;
        std::vector<LONG> found;
    };
    // "_" and "%" find only 430, so they match literally; "'" and "o'neil" find both O'Neil
    // titles, so quotes pass through and case does not matter; "[" finds nothing; "eg" finds
    // Regions.
    const Case cases[] = {
        {u"0% O'N", {430}}, {u"_", {430}}, {u"'", {430, 431}}, {u"o'neil", {430, 431}}, {u"[", {}},
        {u"%", {430}},      {u"eg", {400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        const Page page = Get(New({{u"searchtext", c.text}}));
        ASSERT_EQ(page.result, 1);
        EXPECT_EQ(page.BrowsedIds(), c.found);
        // The box shows the text as it was posted, once more on the next round.
        EXPECT_EQ(InputValue(page.text, u"searchtext"), c.text);
    }
    // The query carries the text escaped for the quotes and the wildcards.
    platform.faults().StartRecording();
    Get(New({{u"searchtext", u"0% O'N_"}}));
    // The second query is the browse one. "0% O'N_" becomes '%0[%] O''N[_]%': the quote doubled,
    // '%' and '_' bracketed, and the text wrapped in '%' to match anywhere.
    EXPECT_NE(platform.faults().CallTexts("IDepotix::Query").at(1).find(u" AND (SI_NAME LIKE '%0[%] O''N[_]%') "),
              std::u16string::npos);
    // Markup posted as search text must not come back unescaped in the page.
    const Page markup = Get(New({{u"searchtext", u"\"><script>x</script>"}}));
    EXPECT_EQ(markup.text.find(u"<script>x"), std::u16string::npos);
}

TEST_F(CategoryAssignmentTest, PagingBackwardsAndForwards)
{
    // Before Products in name order, fetched the other way round and shown by position.
    const Page before = Get(New({{u"pagenav", u"2"}, {u"startat", u"Products"}}));
    ASSERT_EQ(before.result, 1);
    EXPECT_EQ(before.browsed.size(), 2u);
    EXPECT_EQ(before.BrowsedIds(), (std::vector<LONG>{430, 431}));
    // Fewer rows came back than a batch holds, so there is nothing further back and no previous
    // link.
    EXPECT_FALSE(before.HasLink(u"javascript:getPrevPage()"));  // all of them came
    EXPECT_TRUE(before.HasLink(u"javascript:getNextPage()"));

    // pagenav 1 moves forward from the key: Regions and Zeta, with a way back but none forward.
    const Page after = Get(New({{u"pagenav", u"1"}, {u"startat", u"Products"}}));
    EXPECT_EQ(after.BrowsedIds(), (std::vector<LONG>{400, 432}));
    EXPECT_TRUE(after.HasLink(u"javascript:getPrevPage()"));
    EXPECT_FALSE(after.HasLink(u"javascript:getNextPage()"));

    // A direction without a key is the first page.
    const Page first = Get(New({{u"pagenav", u"2"}}));
    EXPECT_EQ(first.BrowsedIds(), (std::vector<LONG>{430, 431, 420, 400, 432}));
    EXPECT_EQ(first.browsed.front().position, 0);
    // A direction that is no number still yields a page (result 1) and raises an assertion.
    EXPECT_EQ(Get(New({{u"pagenav", u"x"}})).result, 1);  // asserted, no direction
}

TEST_F(CategoryAssignmentTest, PagesOfABatchByNameAndIdThroughEqualNames)
{
    // With a batch of two, the four children of 420 take two pages.
    platform.SetBatchSize(2);
    // The equal names are added out of id order, so the order shown proves ties are broken by id,
    // not by insertion.
    for (LONG id : {4203, 4201, 4202}) AddCategory(id, 420, u"Same");
    AddCategory(4204, 420, u"Alpha");
    const Fields browse{{u"curcat", u"420"}};

    Page page = Get(New(browse));
    // The first page is Alpha (4204), then the lowest id among the equal names (4201).
    EXPECT_EQ(page.BrowsedIds(), (std::vector<LONG>{4204, 4201}));
    EXPECT_FALSE(page.HasLink(u"javascript:getPrevPage()"));
    ASSERT_TRUE(page.HasLink(u"javascript:getNextPage()"));
    // getNextPage posts the last row's title and id.
    Fields next = New(browse);
    next[u"pagenav"] = u"1";
    next[u"startat"] = page.browsed.back().title;
    next[u"startatid"] = Widen(std::to_string(page.browsed.back().id));
    // The key (Same, 4201) moves past 4201 alone, giving 4202 and 4203 with nothing after them.
    page = Get(next);
    EXPECT_EQ(page.BrowsedIds(), (std::vector<LONG>{4202, 4203}));
    EXPECT_TRUE(page.HasLink(u"javascript:getPrevPage()"));
    EXPECT_FALSE(page.HasLink(u"javascript:getNextPage()"));
    Fields previous = New(browse);
    previous[u"pagenav"] = u"2";
    previous[u"startat"] = page.browsed.front().title;
    previous[u"startatid"] = Widen(std::to_string(page.browsed.front().id));
    // Going back from (Same, 4202) restores the first page exactly.
    page = Get(previous);
    EXPECT_EQ(page.BrowsedIds(), (std::vector<LONG>{4204, 4201}));
    EXPECT_FALSE(page.HasLink(u"javascript:getPrevPage()"));

    // Without the id the key is the name alone, as before.
    next.erase(u"startatid");
    next[u"startat"] = u"Alpha";
    // A key of "Alpha" without an id takes every "Same" as later, so the first two by id come
    // back: 4201, 4202.
    EXPECT_EQ(Get(next).BrowsedIds(), (std::vector<LONG>{4201, 4202}));
}

// The page's posted numbers tried at and beyond the limits of a long: a text
// that is no long counts as no number, and each goes into a query only as the
// decimal text of the long it is.
TEST_F(CategoryAssignmentTest, ExtremeNumbersInThePostedFields)
{
    // The decimal text a parsed value is expected to take in a query.
    auto decimal = [](std::int32_t n) { return Widen(std::to_string(n)); };
    for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
        SCOPED_TRACE(Narrow(n.text));
        // The direction: only 2 goes back.
        Page page = Get(New({{u"pagenav", n.text}, {u"startat", u"Products"}}));
        ASSERT_EQ(page.result, 1);
        EXPECT_EQ(page.BrowsedIds(), (std::vector<LONG>{400, 432}));

        // The id of the paging key: Products itself follows when its id lies beyond the key's.
        platform.faults().StartRecording();
        // Products is the key's name, so whether Products itself follows depends only on the id
        // compared against the key's.
        page = Get(New({{u"pagenav", u"1"}, {u"startat", u"Products"}, {u"startatid", n.text}}));
        std::u16string browse = platform.faults().CallTexts("IDepotix::Query").at(1);
        platform.faults().Reset();
        ASSERT_EQ(page.result, 1);
        // A parsed id goes into the query as decimal text; when it is below 420, Products (id 420)
        // follows the key. For instance, 0 gives 420, 400, 432.
        if (n.value) {
            EXPECT_NE(browse.find(u"(SI_ID > '" + decimal(*n.value) + u"')"), std::u16string::npos) << Narrow(browse);
            EXPECT_EQ(page.BrowsedIds(), *n.value < 420 ? (std::vector<LONG>{420, 400, 432})
                                                        : (std::vector<LONG>{400, 432}));
        } else {
            EXPECT_NE(browse.find(u" AND (SI_NAME > 'Products') "), std::u16string::npos) << Narrow(browse);
            EXPECT_EQ(page.BrowsedIds(), (std::vector<LONG>{400, 432}));
        }

        // The category browsed: none has any of these ids.
        platform.faults().StartRecording();
        // A current category that is no long is queried as parent -1; either way no category
        // matches, and the first log entry names the same location as the "no current category"
        // failure.
        page = Get(New({{u"curcat", n.text}}));
        browse = platform.faults().CallTexts("IDepotix::Query").at(1);
        platform.faults().Reset();
        EXPECT_EQ(page.result, 1);
        EXPECT_NE(browse.find(u"(SI_PARENTID = " + decimal(n.value.value_or(-1)) + u")"), std::u16string::npos)
            << Narrow(browse);
        ASSERT_FALSE(page.log.empty());
        EXPECT_EQ(page.log[0].location, u".\\ObjectAdminPage(8868)");

        // The category picked and those chosen before.
        for (const char16_t* field : {u"catid", u"oldselcats"}) {
            platform.faults().StartRecording();
            page = Get(New({{field, n.text}}));
            const std::u16string chosen = platform.faults().CallTexts("IDepotix::Query").at(0);
            platform.faults().Reset();
            ASSERT_EQ(page.result, 1);
            EXPECT_TRUE(page.chosen.empty());
            // A parsed value is listed before 45 with TOP 2; text that is no number is dropped,
            // leaving TOP 1 and 45 alone. Either way no row is chosen.
            EXPECT_EQ(chosen, n.value ? u"SELECT TOP 2 SI_ID, SI_NAME, SI_KIND, SI_PATH FROM CI_INFOOBJECTS WHERE SI_ID "
                                        u"IN ( " + decimal(*n.value) + u",45) ORDER BY SI_NAME"
                                      : u"SELECT TOP 1 SI_ID, SI_NAME, SI_KIND, SI_PATH FROM CI_INFOOBJECTS WHERE SI_ID "
                                        u"IN ( 45) ORDER BY SI_NAME");
        }
    }
}

TEST_F(CategoryAssignmentTest, ThePageStateComesBackEncodedForTheScript)
{
    // filset carries a backslash, a quote and a closing script tag; the check below shows each
    // escaped: "\\" doubled, the quote as \", '<' and '>' as \x3C and \x3E, and '/' as \/.
    const Page page = Get(New({{u"expmain", u"true"}, {u"filset", u"\\\"</script>"}}));
    ASSERT_EQ(page.result, 1);
    EXPECT_NE(page.text.find(u"(\"true\" == \"true\")"), std::u16string::npos);
    // A raw "</script>" would end the script block early, so it must not appear.
    EXPECT_EQ(page.text.find(u"</script>\""), std::u16string::npos);
    EXPECT_NE(page.text.find(u"(\"\\\\\\\"\\x3C\\/script\\x3E\" == \"true\")"), std::u16string::npos)
        << Narrow(page.text);
}

// ---------------------------------------------------------------------------
// Failures of the page

TEST_F(CategoryAssignmentTest, FailuresOfThePage)
{
    const std::u16string noService = QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0).str();
    // Fails the named call after skip successful ones, e.g. skip 1 on IDepotix::Query lets the
    // chosen query pass and fails the browse query.
    auto failRepository = [this](const char* call, int skip = 0) {
        return [=, this](WebRequest&) { platform.faults().FailCallAfter(call, skip, E_OUTOFMEMORY); };
    };
    auto disable = [](const IID& iid) { return [&iid](WebRequest& r) { r.faults().DisableInterface(iid); }; };
    struct Case {
        const char* name;
        Fields fields;
        std::function<void(WebRequest&)> arrange;
        // The page's expected return value: 0 when an interface is missing or output is refused,
        // E_FAIL for a chosen object that cannot be taken, otherwise 1.
        int result;
        int line;              // of the first report; 0: none
        const char16_t* page;  // a text of the page written; null: none
    };
    // Missing interfaces write nothing; repository failures write an error page; a missing obtype
    // writes a message naming the field, with no log entry.
    const Case cases[] = {
        {"no ClientData", New(), disable(IID_ClientData), 0, 8431, nullptr},
        {"no PageOutput", New(), disable(IID_PageOutput), 0, 8435, nullptr},
        {"no ClientDataEx", New(), disable(IID_ClientDataEx), 0, 8439, nullptr},
        {"no parent collection", New(), failRepository("ISInfoObject::get_ParentInfoObjects"), 1, 8500,
         u"unexpected error"},
        {"no repository", New(), failRepository("ISInfoObjects::get_Depotix"), 1, 8508, u"unexpected error"},
        {"no headers", New(), disable(IID_HttpHeader), 0, 0, nullptr},
        {"the chosen query", New(), failRepository("IDepotix::Query"), 1, 8624, u"An error occurred"},
        {"a chosen object", New(), failRepository("ISInfoObjects::get_Item"), E_FAIL, 8642, u"An error occurred"},
        {"a chosen path", New({{u"oldselcats", u"411"}}), failRepository("ISInfoObject::get_PropertyBag"), 1, 8667,
         u"An error occurred"},
        {"the browse query", New(), failRepository("IDepotix::Query", 1), 1, 8758, u"An error occurred"},
        {"a browsed object", New(), failRepository("ISInfoObjects::FetchNext"), 1, 8820, u"An error occurred"},
        {"no current category", New({{u"curcat", u"99999"}}), {}, 1, 8868, u"An error occurred"},
        {"a current category that is no number", New({{u"curcat", u"x"}}), {}, 1, 8868, u"An error occurred"},
        {"its path", New({{u"curcat", u"410"}}), failRepository("ISInfoObject::get_PropertyBag"), 1, 8868,
         u"An error occurred"},
        {"no obtype", {}, {}, 1, 0, u"<td class=\"clsMessageText\">obtype</td>"},
        {"a refused page", New(), [](WebRequest& r) { r.faults().FailCall("PageOutput::WriteText", E_FAIL); }, 0,
         8994, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset first, so one case's fault never carries into the next.
        platform.faults().Reset();
        const Page page = Get(c.fields, kAdmin, c.arrange);
        EXPECT_EQ(page.result, c.result);
        if (c.line) {
            ASSERT_FALSE(page.log.empty());
            EXPECT_EQ(page.log[0].location, u".\\ObjectAdminPage(" + Widen(std::to_string(c.line)) + u")");
            EXPECT_EQ(page.log[0].function, c.line == 8994 ? u"CObjectAdminPage::GetNewObjectCategoryProperties"
                                                           : u"CObjectAdminPage::etNewObjectCategoryProperties");
        }
        if (c.page) {
            EXPECT_NE(page.text.find(c.page), std::u16string::npos) << Narrow(page.text);
            // Exactly one <html> shows the error page replaces the page rather than being appended
            // to one already begun.
            EXPECT_EQ(testsupport::Count(page.text, u"<html>"), 1u);
        } else {
            EXPECT_TRUE(page.text.empty());
        }
    }

    // No request at all.
    NewObjectPage page(platform.GetInfoObject(kAdmin, kReport));
    // Records are cleared just before the call, so the single assertion counted comes from the
    // null request alone.
    QorLib301::SAssertLog::ClearRecords();
    EXPECT_EQ(page.GetNewObjectCategoryProperties(nullptr, nullptr), E_POINTER);
    const auto asserted = QorLib301::SAssertLog::Records();
    ASSERT_EQ(asserted.size(), 1u);
    EXPECT_EQ(asserted[0].line, 8425);
}

// ---------------------------------------------------------------------------
// Assignment

class AssignmentTest : public CategoryAssignmentTest {
protected:
    // The arrangement runs after the page is built, so its faults hit only AddObjectToCategories.
    HRESULT Assign(const std::u16string& text, LONG user = kAdmin, const std::function<void()>& arrange = {})
    {
        NewObjectPage page(platform.GetInfoObject(user, kReport));
        if (arrange) arrange();
        return page.AddObjectToCategories(SWCharString(text));
    }
    // Counts recorded calls by exact name, so it depends on recording having been started.
    std::size_t CallsOf(const std::string& name)
    {
        const auto calls = platform.faults().Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
    }
};

TEST_F(AssignmentTest, TheIdsOfTheText)
{
    // Ids are separated by '*', and a trailing '*' adds nothing.
    EXPECT_EQ(Assign(u"411*420*"), S_OK);
    EXPECT_EQ(CategoriesOfReport(), (std::vector<LONG>{411, 420}));
    // A piece that is no number is skipped while the rest still count; the report keeps the
    // categories it already had.
    EXPECT_EQ(Assign(u"510*x*"), S_OK);
    EXPECT_EQ(CategoriesOfReport(), (std::vector<LONG>{411, 420, 510}));
    // Adding it again changes nothing.
    EXPECT_EQ(Assign(u"411"), S_OK);
    EXPECT_EQ(CategoriesOfReport(), (std::vector<LONG>{411, 420, 510}));

    // A text without any id gives S_FALSE and makes no repository call at all, not even a query.
    for (const char16_t* none : {u"", u"*", u"x*y", u"**"}) {
        platform.faults().Reset();
        platform.faults().StartRecording();
        NewObjectPage page(platform.GetInfoObject(kAdmin, kReport));
        platform.faults().StartRecording();
        EXPECT_EQ(page.AddObjectToCategories(SWCharString(none)), S_FALSE) << Narrow(none);
        EXPECT_TRUE(platform.faults().Calls().empty()) << Narrow(none);
    }
}

TEST_F(AssignmentTest, ManyBatchesOneCommitARefusedCategoryLeftOut)
{
    // Ann may add to every category but 420, which she only sees.
    for (LONG id : {45, 47}) {
        platform.Grant(kAnn, id, reportserver::kRightView);
        platform.Grant(kAnn, id, reportserver::kRightEdit);
    }
    platform.Grant(kAnn, 420, reportserver::kRightView);
    platform.SetBatchSize(2);
    platform.faults().StartRecording();
    // Seven ids with a batch of two: the rows come by id (400, 411 | 420, 432 | 500, 510 | 4111),
    // each query resuming after the last id of the one before, which makes four queries but only
    // one commit.
    EXPECT_EQ(Assign(u"432*420*411*400*510*4111*500", kAnn), S_OK);
    EXPECT_EQ(CallsOf("IDepotix::Query"), 4u);  // 7 categories, 2 a batch
    const std::u16string base =
        u"select SI_DOCUMENTS, SI_KIND from CI_INFOOBJECTS where SI_ID IN (432,420,411,400,510,4111,500)";
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              (std::vector<std::u16string>{base + u" ORDER BY SI_ID", base + u" AND SI_ID > 411 ORDER BY SI_ID",
                                           base + u" AND SI_ID > 432 ORDER BY SI_ID",
                                           base + u" AND SI_ID > 510 ORDER BY SI_ID"}));
    EXPECT_EQ(CallsOf("IDepotix::Commit"), 1u);
    // The batch size is cleared before the check, so CategoriesOfReport reads every category in
    // one batch.
    platform.SetBatchSize(std::nullopt);
    EXPECT_EQ(CategoriesOfReport(), (std::vector<LONG>{400, 411, 432, 500, 510, 4111}));
    // The refusal was asserted.
    const auto asserted = QorLib301::SAssertLog::Records();
    // The one category Ann may only see (420) is left out and asserted exactly once, while the six
    // others are still added.
    EXPECT_EQ(std::count_if(asserted.begin(), asserted.end(),
                            [](const auto& r) { return r.message == u"Category refused"; }),
              1);
}

TEST_F(AssignmentTest, AFailedCommitIsTheResult)
{
    auto fail = [this](const char* call, HRESULT hr) { return [=, this] { platform.faults().FailCall(call, hr); }; };
    // A failed commit is returned as the result, and nothing reaches the report.
    EXPECT_EQ(Assign(u"411", kAdmin, fail("IDepotix::Commit", E_ACCESSDENIED)), E_ACCESSDENIED);
    EXPECT_EQ(CategoriesOfReport(), std::vector<LONG>{});
    // A failing first query leaves nothing to commit: its failure is the result.
    platform.faults().Reset();
    EXPECT_EQ(Assign(u"411", kAdmin, fail("IDepotix::Query", E_OUTOFMEMORY)), E_OUTOFMEMORY);
    // An object that cannot be taken is passed over.
    platform.faults().Reset();
    // The failed get_Item is the first, for 411 as the lowest id; that object is passed over, 420
    // is still added, and the result is S_OK.
    EXPECT_EQ(Assign(u"411*420", kAdmin, fail("ISInfoObjects::get_Item", E_FAIL)), S_OK);
    EXPECT_EQ(CategoriesOfReport(), std::vector<LONG>{420});
}

}  // namespace category_assignment_test
