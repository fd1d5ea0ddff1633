// The folder picker over the stand-in repository: the path, the up link and
// the listing of each kind of folder, the favourites row, filters, paging
// through 2,500 sub-folders both ways, the fields that travel in its links, and
// what it reports, writes and answers when a step fails.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pages/BasicPage.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"
#include "win/codepage.h"
#include "ExtremeNumberTexts.h"
#include "NarrowText.h"
#include "PageText.h"

namespace folder_picker_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using reportserver::WebRequest;
using testsupport::Calls;
using testsupport::HtmlDecode;
using testsupport::Narrow;
using testsupport::ScriptDecode;
using testsupport::Widen;

// Drives CBasicPage::DisplayHTMLDestination over a small folder tree built in the fixture and
// checks what the picker fills, writes and logs. Pick turns an Ask into a WebRequest and a
// repository, calls the page with a nine-placeholder resource string separated by \x01, and parses
// the result into a Picked: path rows from slot 2, listing rows from slot 4, the up link from slot
// 3 and the paging links from slot 7. Follow turns a paging link back into an Ask, as a browser
// would, so the tests can walk through the pages forward and back.
constexpr LONG kAdmin = 1;
constexpr LONG kAnn = 2;
constexpr LONG kBig = 400;
constexpr int kBigCount = 2500;
// The picker's base link; the folder id is appended to it, as the expected up links such as
// kPickerUrl + "110" show.
constexpr const char16_t* kPickerUrl = u"/zelmont/web.dll\\admin\\page.htm?action=-7&cmd=newl&id=";
constexpr const char16_t* kCancel = u"javascript:window.top.goReports()";
// The default flags of Ask; the tests change them to 1 for exclusion and to 8 or 24 for package
// handling.
constexpr LONG kWizardFlags = 16;

// One row of the path (10020) or of the listing (11048).
struct Row {
    // The number inside the script array's [n] subscript.
    LONG position = 0;
    LONG id = 0;
    std::u16string name;
    int package = 0;
    int last = 0;  // 0 in the path; the rights flag in the listing
    // The defaulted equality compares all five fields, so EXPECT_EQ on rows checks every value.
    bool operator==(const Row&) const = default;
};

// gtest calls this to print Row values in failure messages.
void PrintTo(const Row& r, std::ostream* out)
{
    *out << "{" << r.position << ", " << r.id << ", \"" << Narrow(r.name) << "\", " << r.package << ", " << r.last
         << "}";
}

// Finds each "array[" in the text, reads the number up to "]" as the position, then takes the
// first "new FolderInfo" call before the next ";\n" and reads its four arguments as id,
// script-decoded name, package and last. A missing argument throws from at(), and rows come out in
// text order.
std::vector<Row> ParseRows(const std::u16string& text, std::u16string_view array)
{
    std::vector<Row> rows;
    const std::u16string open = std::u16string(array) + u"[";
    // The search restarts at at + 1 so the same match isn't found again.
    for (std::size_t at = text.find(open); at != std::u16string::npos; at = text.find(open, at + 1)) {
        Row r;
        const std::size_t close = text.find(u']', at);
        r.position = std::stol(Narrow(text.substr(at + open.size(), close - at - open.size())));
        const auto args = Calls(text.substr(close, text.find(u";\n", close) - close), u"new FolderInfo").at(0);
        r.id = std::stol(Narrow(args.at(0)));
        r.name = ScriptDecode(args.at(1));
        r.package = std::stoi(Narrow(args.at(2)));
        r.last = std::stoi(Narrow(args.at(3)));
        rows.push_back(r);
    }
    return rows;
}

// A URL's query fields, decoded.
std::map<std::u16string, std::u16string> QueryFields(const std::u16string& url)
{
    // Each %XX becomes one byte, and any other character is cut to its low byte; the bytes are
    // then read as UTF-8. A % without two characters after it is kept as it is, and + is not
    // turned into a space.
    auto decode = [](std::u16string_view text) {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'%' && i + 2 < text.size()) {
                bytes += static_cast<char>(std::stoi(Narrow(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                bytes += static_cast<char>(text[i]);
            }
        }
        return win::FromUtf8(bytes);
    };
    std::map<std::u16string, std::u16string> fields;
    std::u16string_view query(url);
    // Everything up to and including the first "?" is dropped; without a "?", find gives npos,
    // npos + 1 wraps to 0, and the whole URL is read as the query.
    query.remove_prefix(query.find(u'?') + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find(u'&');
        const std::u16string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find(u'=');
        // A field without "=" maps to an empty value, which is how a bare canCopy is read; when a
        // name repeats, the last value wins.
        fields[std::u16string(pair.substr(0, eq))] = eq == std::u16string_view::npos ? u"" : decode(pair.substr(eq + 1));
        if (amp == std::u16string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return fields;
}

// What the picker filled and did.
struct Picked {
    HRESULT hr = E_UNEXPECTED;
    bool canAdd = false;
    std::vector<std::u16string> slots;  // the nine placeholders
    std::vector<Row> path, rows;
    // Empty when the page produced no such link.
    std::optional<std::u16string> previousUrl, nextUrl, upUrl;
    std::u16string written;
    std::vector<reportserver::ErrorLogEntry> log;
};

// How the picker is asked.
struct Ask {
    // Posted as it stands, so any text can be tried as the folder id.
    std::u16string id = u"0";
    LONG user = kAdmin;
    LONG flags = kWizardFlags;
    std::vector<long> excluded{};
    std::u16string filter{};
    std::optional<std::u16string> previousEnd{}, nextStart{};
    std::map<std::u16string, std::u16string> posted{};  // "canCopy", "next_start_id", ...
    // Runs after the repository is opened and before the picker is called, so the failures it sets
    // affect only the picker.
    std::function<void(WebRequest&, reportserver::Platform&)> arrange{};
};

class FolderPickerTest : public ::testing::Test {
protected:
    // The tree: Alpha 100 holds Sales 110, and Sales holds Europe 111, package 112 (with folder
    // 113 inside) and report 114. Beta, the marked-up name 300 and Big are also top-level folders,
    // and favourites folder 180 lies under 18, owned by kAdmin. Ann can view 100 only.
    FolderPickerTest()
    {
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        platform.AddUser(reportserver::UserData{kAdmin, u"administrator", 1033, u"UTC", {}, true});
        platform.AddUser(reportserver::UserData{kAnn, u"ann", 1033, u"UTC", {}, false});
        platform.AddFixedObjects();
        for (const char16_t* kind : {u"VantorZelmont.Folder", u"VantorZelmont.FavoritesFolder",
                                     u"VantorZelmont.ObjectPackage"})
            platform.AddKind(kind, kind, {'G', 'I', 'F'});
        Add(100, 0, u"VantorZelmont.Folder", u"Alpha");
        Add(110, 100, u"VantorZelmont.Folder", u"Sales");
        Add(111, 110, u"VantorZelmont.Folder", u"Europe");
        Add(112, 110, u"VantorZelmont.ObjectPackage", u"Quarter close");
        Add(113, 112, u"VantorZelmont.Folder", u"Inside");
        Add(114, 110, u"VantorZelmont.Analysis", u"A report");
        Add(200, 0, u"VantorZelmont.Folder", u"Beta");
        Add(300, 0, u"VantorZelmont.Folder", u"R&D <Labs> 100%");
        Add(180, 18, u"VantorZelmont.FavoritesFolder", u"Admin's \"favourites\"", kAdmin);
        Add(kBig, 0, u"VantorZelmont.Folder", u"Big");
        platform.Grant(kAnn, 100, reportserver::kRightView);
    }
    // The sub-folders of Big in (name, id) order; the names at the boundaries
    // of the pages (after 1000 and 2000) are equal.
    void FillBig()
    {
        // i = 1000 reuses the name F0999 and i = 2000 reuses F1999, so at each page boundary two
        // folders share a name and only their ids, 10000 + i, tell them apart. (name, id) order
        // therefore equals the order of i.
        for (int i = 0; i < kBigCount; ++i) {
            const int k = i == 1000 ? 999 : (i == 2000 ? 1999 : i);
            // Eight bytes hold the "F", four digits and the terminating null.
            char name[8];
            std::snprintf(name, sizeof name, "F%04d", k);
            Add(BigId(i), kBig, u"VantorZelmont.Folder", Widen(name));
        }
    }
    // Resetting the assertion log keeps records from reaching the next test.
    ~FolderPickerTest() override { QorLib301::SAssertLog::Reset(); }

    static LONG BigId(int i) { return 10000 + i; }

    void Add(LONG id, LONG parent, const char16_t* progId, std::u16string title, LONG owner = kAdmin)
    {
        // SI_KIND is set to the prog id as well, and the owner defaults to kAdmin.
        reportserver::ObjectData o;
        o.properties->Set(reportserver::kSI_ID, CComVariant(id));
        o.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        o.properties->Set(reportserver::kSI_PROGID, CComVariant(progId));
        o.properties->Set(reportserver::kSI_KIND, CComVariant(progId));
        o.properties->Set(reportserver::kSI_NAME, CComVariant(title.c_str()));
        o.properties->Set(reportserver::kSI_OWNERID, CComVariant(owner));
        platform.AddObject(std::move(o));
    }

    Picked Pick(const Ask& ask)
    {
        WebRequest request(session);
        request.SetScriptName(u"/zelmont/web.dll");
        request.SetPathInfo(u"\\admin\\page.htm");
        for (const auto& [name, value] : ask.posted) request.SetPostValue(name, value);
        CComPtr<IDepotix> repository = platform.OpenDepotix(ask.user);
        if (ask.arrange) ask.arrange(request, platform);
        QorLib301::SISet<long> excluded;
        for (const long id : ask.excluded) excluded.insert(id);
        // Nine numbered placeholders separated by \x01, so each value the picker fills can be
        // split out again below.
        SResString page(u"%1\x01%2\x01%3\x01%4\x01%5\x01%6\x01%7\x01%8\x01%9");
        Picked picked;
        picked.canAdd = ask.user != kAdmin;  // the opposite of what the picker should give
        CComBSTR id(ask.id.c_str());
        picked.hr = CBasicPage::DisplayHTMLDestination(
            request.Object(), request.Facet<ErrorLog>(), id, repository, kPickerUrl, u"\\admin\\", kCancel, ask.flags,
            excluded, ask.filter, ask.previousEnd.has_value(), ask.nextStart.has_value(),
            ask.previousEnd.value_or(u""), ask.nextStart.value_or(u""), page, &picked.canAdd);
        picked.written = request.Text();
        picked.log = request.ErrorLogEntries();
        const std::u16string filled = page.getString().str();
        // When no \x01 is left, end is npos and substr takes the rest of the text.
        for (std::size_t start = 0;;) {
            const std::size_t end = filled.find(u'\x01', start);
            picked.slots.push_back(filled.substr(start, end == std::u16string::npos ? end : end - start));
            if (end == std::u16string::npos) break;
            start = end + 1;
        }
        // Parsing only runs for a successful call that filled all nine slots; otherwise the raw
        // slots, the written text and the log are all there is.
        if (picked.hr != S_OK || picked.slots.size() != 9) return picked;
        picked.path = ParseRows(picked.slots[2], u"pathOption");
        picked.rows = ParseRows(picked.slots[4], u"folderOption");
        // Sorting by position restores the script array's order, whatever order the text had.
        std::sort(picked.rows.begin(), picked.rows.end(),
                  [](const Row& a, const Row& b) { return a.position < b.position; });
        // Takes the first href after from and HTML-decodes it, since the links are written
        // escaped.
        auto href = [](const std::u16string& text, std::size_t from) {
            const std::size_t start = text.find(u"href=\"", from) + 6;
            return HtmlDecode(text.substr(start, text.find(u'"', start) - start));
        };
        const std::u16string& paging = picked.slots[7];
        // An <a> in slot 7 is the next link if its tag holds alt="Next", and the previous link
        // otherwise; if there are several of a kind, the last one wins.
        for (std::size_t at = paging.find(u"<a "); at != std::u16string::npos; at = paging.find(u"<a ", at + 1)) {
            const std::size_t tagEnd = paging.find(u"</a>", at);
            const bool next = paging.substr(at, tagEnd - at).find(u"alt=\"Next\"") != std::u16string::npos;
            (next ? picked.nextUrl : picked.previousUrl) = href(paging, at);
        }
        // Slot 3 is empty at the top level; otherwise its first href is the up link.
        if (!picked.slots[3].empty()) picked.upUrl = href(picked.slots[3], 0);
        return picked;
    }

    // The next or previous page, as a browser follows the picker's link.
    Picked Follow(const std::u16string& url, Ask ask)
    {
        // at() throws if id or filter is missing, so every paging link must carry both. The whole
        // field map is posted as well, so next_start_id and flags such as canCopy come back just
        // as they were in the link.
        auto fields = QueryFields(url);
        ask.id = fields.at(u"id");
        ask.filter = fields.at(u"filter");
        ask.nextStart.reset();
        ask.previousEnd.reset();
        if (fields.count(u"next_start")) ask.nextStart = fields.at(u"next_start");
        if (fields.count(u"previous_end")) ask.previousEnd = fields.at(u"previous_end");
        ask.posted = fields;
        return Pick(ask);
    }

    reportserver::Platform platform;
    reportserver::WebSession session;
};

std::vector<LONG> Ids(const std::vector<Row>& rows)
{
    std::vector<LONG> ids;
    for (const Row& r : rows) ids.push_back(r.id);
    return ids;
}

// ---------------------------------------------------------------------------
// What each kind of folder shows

TEST_F(FolderPickerTest, TheTopLevel)
{
    // The ids "0", "abc" and "" all show the top level.
    for (const char16_t* id : {u"0", u"abc", u""}) {
        SCOPED_TRACE(Narrow(id));
        const Picked top = Pick({.id = id});
        ASSERT_EQ(top.hr, S_OK);
        // Slot 0 is the index of the last path row and slot 1 the number of path rows: 0 and 1
        // here, 3 and 4 for Europe.
        EXPECT_EQ(top.slots[0], u"0");
        EXPECT_EQ(top.slots[1], u"1");
        EXPECT_EQ(top.path, (std::vector<Row>{{0, 0, u"Folders", 0, 0}}));
        EXPECT_EQ(top.slots[3], u"");  // no up link
        // The favourites row first, then the folders at the top in name order.
        ASSERT_EQ(top.rows.size(), 7u);
        EXPECT_EQ(top.rows[0], (Row{0, 180, u"Admin's \"favourites\"", 0, 1}));
        // Favourites 180 come first, then the top-level objects by name; 18 and 23 are not added
        // by the fixture.
        EXPECT_EQ(Ids(top.rows), (std::vector<LONG>{180, 100, 200, kBig, 18, 300, 23}));
        for (std::size_t i = 0; i < top.rows.size(); ++i) EXPECT_EQ(top.rows[i].position, static_cast<LONG>(i));
        // Slot 5 is the number of listing rows.
        EXPECT_EQ(top.slots[5], u"7");
        EXPECT_EQ(top.slots[7], u"");  // one page: no links
        EXPECT_EQ(top.slots[8], kCancel);
        EXPECT_TRUE(top.canAdd);  // right 1 on object 23
        EXPECT_TRUE(top.written.empty());
    }
    // A user without right 1 on object 23, without a favourites folder and
    // without object 18 in sight (id 18 then shows the top level).
    const Picked ann = Pick({.id = u"18", .user = kAnn});
    ASSERT_EQ(ann.hr, S_OK);
    EXPECT_EQ(ann.slots[0], u"0");
    EXPECT_FALSE(ann.canAdd);
    EXPECT_EQ(Ids(ann.rows), std::vector<LONG>{100});
    EXPECT_EQ(ann.rows[0].position, 0);
}

TEST_F(FolderPickerTest, AFolderWithItsPathAndUpLink)
{
    const Picked europe = Pick({.id = u"111"});
    ASSERT_EQ(europe.hr, S_OK);
    EXPECT_EQ(europe.slots[0], u"3");
    EXPECT_EQ(europe.slots[1], u"4");
    EXPECT_EQ(europe.path, (std::vector<Row>{{0, 0, u"Folders", 0, 0},
                                             {1, 100, u"Alpha", 0, 0},
                                             {2, 110, u"Sales", 0, 0},
                                             {3, 111, u"Europe", 0, 0}}));
    // The up link goes to the parent, Sales 110.
    EXPECT_EQ(europe.upUrl, std::u16string(kPickerUrl) + u"110");
    // The image path is the "\\admin\\" prefix passed to the picker followed by
    // images/upfolder.gif.
    EXPECT_NE(europe.slots[3].find(u"\\admin\\images/upfolder.gif"), std::u16string::npos);
    EXPECT_TRUE(europe.rows.empty());
    EXPECT_EQ(europe.slots[5], u"0");
    EXPECT_TRUE(europe.canAdd);

    // Names that could end a script or a string come through as they are.
    const Picked labs = Pick({.id = u"300"});
    ASSERT_EQ(labs.hr, S_OK);
    EXPECT_EQ(labs.path.back().name, u"R&D <Labs> 100%");
    // Slot 2 holds the name escaped: the raw "<Labs>" is absent, and parsing decodes it back.
    EXPECT_EQ(labs.slots[2].find(u"<Labs>"), std::u16string::npos);
    // The up link of a top-level folder goes to 0.
    EXPECT_EQ(labs.upUrl, std::u16string(kPickerUrl) + u"0");
}

TEST_F(FolderPickerTest, ObjectPackages)
{
    // The wizard's flags: a package shows the folder it lies in, which lists no packages.
    const Picked wizard = Pick({.id = u"112"});
    ASSERT_EQ(wizard.hr, S_OK);
    EXPECT_EQ(wizard.path.back(), (Row{2, 110, u"Sales", 0, 0}));
    EXPECT_EQ(Ids(wizard.rows), std::vector<LONG>{111});
    EXPECT_EQ(QueryFields(wizard.upUrl.value()).at(u"id"), u"100");

    // Bit 8: the package itself, in brackets, without a listing or links.
    const Picked itself = Pick({.id = u"112", .flags = 8 | 16});
    ASSERT_EQ(itself.hr, S_OK);
    EXPECT_EQ(itself.path.back(), (Row{3, 112, u"[Quarter close]", 1, 0}));
    EXPECT_EQ(itself.slots[4], u"");
    EXPECT_EQ(itself.slots[5], u"0");
    EXPECT_EQ(itself.slots[7], u"");

    // Exactly 8: packages are listed beside the folders.
    const Picked listed = Pick({.id = u"110", .flags = 8});
    ASSERT_EQ(listed.hr, S_OK);
    ASSERT_EQ(listed.rows.size(), 2u);
    EXPECT_EQ(listed.rows[0], (Row{0, 111, u"Europe", 0, 1}));
    EXPECT_EQ(listed.rows[1], (Row{1, 112, u"[Quarter close]", 1, 1}));
}

TEST_F(FolderPickerTest, FiltersAndExcludedIds)
{
    struct Case {
        const char* name;
        Ask ask;
        std::vector<LONG> ids;
    };
    // Filters match anywhere in the name, in any case; % and _ in a filter are matched literally,
    // so "Bet_" finds nothing. Excluded ids are left out only with flags 1, and the default flags
    // ignore them.
    const Case cases[] = {
        {"contains, any case", {.filter = u"ETA"}, {200}},
        {"favourites name", {.filter = u"FAVOURITES"}, {180}},
        {"favourites name and a folder", {.filter = u"fav"}, {180, 18}},
        {"markup and quotes", {.filter = u"R&D <"}, {300}},
        {"a literal percent", {.filter = u"100%"}, {300}},
        {"a literal underscore", {.filter = u"Bet_"}, {}},
        {"a quote", {.filter = u"n's \""}, {180}},
        {"wildcards and quotes together", {.filter = u"D <Labs> 100%"}, {300}},
        {"excluded with bit 1", {.flags = 1, .excluded = {100, 200}}, {180, kBig, 18, 300, 23}},
        {"not excluded without it", {.excluded = {100, 200}}, {180, 100, 200, kBig, 18, 300, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.faults().StartRecording();
        const Picked picked = Pick(c.ask);
        ASSERT_EQ(picked.hr, S_OK);
        EXPECT_EQ(Ids(picked.rows), c.ids);
        // The first recorded query is the listing: it has the LIKE clause whenever a filter is
        // given, and the NOT IN list only when flags is 1.
        const std::u16string listing = platform.faults().CallTexts("IDepotix::Query").at(0);
        if (!c.ask.filter.empty()) {
            EXPECT_NE(listing.find(u" AND SI_NAME LIKE '%"), std::u16string::npos);
        }
        EXPECT_EQ(listing.find(u" AND SI_ID NOT IN (100,200) ") != std::u16string::npos, c.ask.flags == 1);
        // Slot 6 echoes the filter HTML-escaped, so it never holds a raw "<".
        EXPECT_EQ(HtmlDecode(picked.slots[6]), c.ask.filter);
        EXPECT_EQ(picked.slots[6].find(u'<'), std::u16string::npos);
    }
}

TEST_F(FolderPickerTest, AUserWithoutFavouritesAndAnEmptyFolder)
{
    // Ann in Europe: no rows, yet all nine slots are filled and nothing is written.
    const Picked empty = Pick({.id = u"111", .user = kAnn});
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.slots[5], u"0");
    EXPECT_EQ(empty.slots.size(), 9u);
    EXPECT_TRUE(empty.written.empty());
}

// ---------------------------------------------------------------------------
// Paging

TEST_F(FolderPickerTest, TwoThousandFiveHundredSubFoldersAPageAtATimeBothWays)
{
    FillBig();
    // canCopy is posted with an empty value, so it travels as a bare field.
    const Ask start{.id = u"400", .posted = {{u"canCopy", u""}}};
    const Picked first = Pick(start);
    ASSERT_EQ(first.hr, S_OK);
    ASSERT_EQ(first.rows.size(), 1000u);
    EXPECT_FALSE(first.previousUrl);
    ASSERT_TRUE(first.nextUrl);
    // Recording starts after the first page, so only the second page's queries are recorded.
    platform.faults().StartRecording();
    const Picked second = Follow(*first.nextUrl, start);
    ASSERT_EQ(second.rows.size(), 1000u);
    // Keyed by the last name and id of the page before.
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query").at(1),
              u"SELECT TOP 1000 SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where (SI_PROGID='VantorZelmont.Folder' "
              u"OR SI_PROGID='VantorZelmont.FavoritesFolder') AND SI_PARENTID = 400 AND (SI_NAME > 'F0999' OR "
              u"(SI_NAME = 'F0999' AND (SI_ID > '10999'))) ORDER BY SI_NAME ASC, SI_ID ASC");
    platform.faults().Reset();
    ASSERT_TRUE(second.previousUrl && second.nextUrl);
    const Picked third = Follow(*second.nextUrl, start);
    ASSERT_EQ(third.rows.size(), 500u);
    EXPECT_TRUE(third.previousUrl);
    EXPECT_FALSE(third.nextUrl);

    // Every sub-folder once, in (name, id) order, the equal names at the
    // boundaries included.
    std::vector<LONG> all;
    for (const Picked* page : {&first, &second, &third}) {
        // Slot 5 equals each page's row count: 1000, 1000 and then 500.
        EXPECT_EQ(page->slots[5], Widen(std::to_string(page->rows.size())));
        for (std::size_t i = 0; i < page->rows.size(); ++i) EXPECT_EQ(page->rows[i].position, static_cast<LONG>(i));
        for (const Row& r : page->rows) all.push_back(r.id);
    }
    std::vector<LONG> expected;
    for (int i = 0; i < kBigCount; ++i) expected.push_back(BigId(i));
    EXPECT_EQ(all, expected);

    // The links carry the filter, the bare field canCopy and the keys.
    const auto fields = QueryFields(*first.nextUrl);
    // The next link's key is the first page's last row: F0999 with id 10999.
    EXPECT_EQ(fields.at(u"next_start"), u"F0999");
    EXPECT_EQ(fields.at(u"next_start_id"), Widen(std::to_string(BigId(999))));
    EXPECT_TRUE(fields.count(u"canCopy"));
    EXPECT_FALSE(fields.count(u"canMove"));
    // canCopy sits bare before next_start, and the up link carries it right after id=0.
    EXPECT_NE(first.nextUrl->find(u"&canCopy&next_start="), std::u16string::npos);
    EXPECT_NE(first.upUrl->find(u"id=0&canCopy"), std::u16string::npos);

    // Back: the same pages again, each in ascending order.
    const Picked backToSecond = Follow(*third.previousUrl, start);
    EXPECT_EQ(Ids(backToSecond.rows), Ids(second.rows));
    for (std::size_t i = 0; i < backToSecond.rows.size(); ++i)
        EXPECT_EQ(backToSecond.rows[i].position, static_cast<LONG>(i));
    EXPECT_TRUE(backToSecond.previousUrl && backToSecond.nextUrl);
    const Picked backToFirst = Follow(*backToSecond.previousUrl, start);
    EXPECT_EQ(Ids(backToFirst.rows), Ids(first.rows));
    EXPECT_FALSE(backToFirst.previousUrl);
    EXPECT_TRUE(backToFirst.nextUrl);

    // A link without the key's id pages by the name alone, as links did before
    // the id: the equal name after the boundary is not shown.
    Ask byName = start;
    // A key of F0999 without next_start_id asks only for names after F0999, so 11000 is skipped
    // and the page starts at 11001.
    byName.nextStart = u"F0999";
    const Picked named = Pick(byName);
    ASSERT_FALSE(named.rows.empty());
    EXPECT_EQ(named.rows.front().id, BigId(1001));
}

TEST_F(FolderPickerTest, BackToTheFirstPageOfTheTopLevelTheFavouritesComeFirstAgain)
{
    // 1000 more top-level folders make 1006 besides the favourites: the first page holds 1000 of
    // them plus the favourites row, and the second page the other 6.
    for (int i = 0; i < 1000; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "Z%04d", i);
        Add(30000 + i, 0, u"VantorZelmont.Folder", Widen(name));
    }
    // canMove is posted as "no" but travels bare, without its value.
    const Ask start{.posted = {{u"canMove", u"no"}}};
    const Picked first = Pick(start);
    ASSERT_EQ(first.rows.size(), 1001u);  // the favourites and 1000 folders
    EXPECT_EQ(first.rows[0].id, 180);
    ASSERT_TRUE(first.nextUrl);
    EXPECT_NE(first.nextUrl->find(u"&canMove&next_start="), std::u16string::npos);
    const Picked second = Follow(*first.nextUrl, start);
    ASSERT_EQ(second.rows.size(), 6u);  // the rest, without the favourites
    EXPECT_NE(second.rows[0].id, 180);
    // Going back rebuilds the first page, with the favourites at position 0 again.
    const Picked back = Follow(*second.previousUrl, start);
    ASSERT_EQ(back.rows.size(), 1001u);
    EXPECT_EQ(back.rows[0], first.rows[0]);
    EXPECT_EQ(Ids(back.rows), Ids(first.rows));
    for (std::size_t i = 0; i < back.rows.size(); ++i) EXPECT_EQ(back.rows[i].position, static_cast<LONG>(i));
}

// The posted numbers of the picker tried at and beyond the limits of a long:
// the folder's id (a text that is no long shows the top level) and the ids of
// the paging keys (one that is no long pages by the name alone).
TEST_F(FolderPickerTest, ExtremeNumbersInThePostedFields)
{
    // A text with no value, or with the value 0, shows the top level; any other value names no
    // folder, so the call fails with E_FAIL and logs one entry.
    for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
        SCOPED_TRACE(Narrow(n.text));
        const Picked picked = Pick({.id = n.text});
        if (n.value.value_or(0) == 0) {
            ASSERT_EQ(picked.hr, S_OK);
            EXPECT_EQ(picked.slots[0], u"0");
            EXPECT_EQ(picked.path.size(), 1u);
        } else {
            // No folder has that id.
            EXPECT_EQ(picked.hr, E_FAIL);
            ASSERT_EQ(picked.log.size(), 1u);
            EXPECT_EQ(picked.log[0].location, u".\\BasicPage(1728)");
        }
    }
    // The paging key is the name "Beta" with each text as its id. With a value, the query compares
    // the name and the id against the key; without one, it compares the name only.
    for (const bool forward : {true, false}) {
        for (const testsupport::NumberText& n : testsupport::kExtremeNumberTexts) {
            SCOPED_TRACE(Narrow(n.text) + (forward ? " next" : " previous"));
            Ask ask;
            (forward ? ask.nextStart : ask.previousEnd) = u"Beta";
            ask.posted[forward ? u"next_start_id" : u"previous_end_id"] = n.text;
            platform.faults().StartRecording();
            const Picked picked = Pick(ask);
            const std::u16string listing = platform.faults().CallTexts("IDepotix::Query").at(0);
            platform.faults().Reset();
            ASSERT_EQ(picked.hr, S_OK);
            const std::u16string op = forward ? u">" : u"<";
            if (n.value) {
                EXPECT_NE(listing.find(u"(SI_NAME " + op + u" 'Beta' OR (SI_NAME = 'Beta' AND (SI_ID " + op + u" '" +
                                       Widen(std::to_string(*n.value)) + u"')))"),
                          std::u16string::npos)
                    << Narrow(listing);
            } else {
                EXPECT_NE(listing.find(u" AND SI_NAME " + op + u" 'Beta' "), std::u16string::npos) << Narrow(listing);
            }
            // Beta itself is shown only when its id lies beyond the key's.
            const bool betaShown = n.value && (forward ? 200 > *n.value : 200 < *n.value);
            const std::vector<LONG> ids = Ids(picked.rows);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), 200), betaShown ? 1 : 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(FolderPickerTest, FailuresAreReportedAtTheirLinesWithTheirPages)
{
    // Builds an arrange lambda that captures the call and the HRESULT by value; in these cases the
    // picker returns E_FAIL rather than the HRESULT set.
    auto failRepository = [](const char* call, HRESULT hr = E_OUTOFMEMORY) {
        return [=](WebRequest&, reportserver::Platform& p) { p.faults().FailCall(call, hr); };
    };
    // The lambda keeps a reference to the IID, so it must be given a named IID constant.
    auto disable = [](const IID& iid) {
        return [&iid](WebRequest& r, reportserver::Platform&) { r.faults().DisableInterface(iid); };
    };
    struct Case {
        const char* name;
        Ask ask;
        HRESULT hr;
        int line;               // 0: nothing reported
        const char16_t* page;   // a text of the page written; null: none
    };
    const std::u16string general = u"unexpected error";
    const Case cases[] = {
        {"no PageOutput", {.arrange = disable(IID_PageOutput)}, E_NOINTERFACE, 1650, nullptr},
        {"the favourites root query", {.id = u"18", .arrange = failRepository("IDepotix::Query")}, E_FAIL, 1672,
         u"An error occurred"},
        {"no ClientData", {.arrange = disable(IID_ClientData)}, E_NOINTERFACE, 1688, nullptr},
        {"the folder's query", {.id = u"111", .arrange = failRepository("IDepotix::Query")}, E_FAIL, 1728,
         u"An error occurred"},
        {"no such folder", {.id = u"99999"}, E_FAIL, 1728, u"Invalid index."},
        {"the folder object", {.id = u"111", .arrange = failRepository("ISInfoObjects::get_Item")}, E_FAIL, 1743,
         u"An error occurred"},
        {"the package's parent", {.id = u"112", .arrange = failRepository("ISInfoObject::get_ParentID")}, E_FAIL, 1785,
         u"An error occurred"},
        {"the path bag", {.id = u"111", .arrange = failRepository("ISInfoObject::get_PropertyBag")}, E_FAIL, 1831,
         u"unexpected error"},
        {"the listing query", {.arrange = failRepository("IDepotix::Query")}, E_FAIL, 2001, u"An error occurred"},
        {"a listed folder", {.arrange = failRepository("ISInfoObjects::get_Item")}, E_FAIL, 2103, u"An error occurred"},
        {"the favourites", {.arrange = failRepository("ISInfoObjects::FetchNext", E_UNEXPECTED)}, E_UNEXPECTED, 0,
         u"unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset clears the failures left by the previous case's arrange.
        platform.faults().Reset();
        const Picked picked = Pick(c.ask);
        EXPECT_EQ(picked.hr, c.hr);
        // The log's first entry must be at the expected location in BasicPage, under
        // DisplayHTMLDestination.
        if (c.line) {
            ASSERT_FALSE(picked.log.empty());
            EXPECT_EQ(picked.log[0].location, u".\\BasicPage(" + Widen(std::to_string(c.line)) + u")");
            EXPECT_EQ(picked.log[0].function, u"CBasicPage::DisplayHTMLDestination");
        } else {
            EXPECT_TRUE(picked.log.empty());
        }
        // An error page is written exactly once, as a single <html> shows; a missing interface
        // writes nothing, and the favourites failure writes a page without logging anything.
        if (c.page) {
            EXPECT_NE(picked.written.find(c.page), std::u16string::npos) << Narrow(picked.written);
            EXPECT_EQ(testsupport::Count(picked.written, u"<html>"), 1u);
        } else {
            EXPECT_TRUE(picked.written.empty());
        }
    }
}

}  // namespace folder_picker_test
