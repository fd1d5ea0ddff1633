// The repository query language: every query text the plug-in builds parses and
// selects the expected objects of a small repository; malformed texts fail
// with an error and a position, never with an empty success.
#include <gtest/gtest.h>

#include <optional>

#include <map>
#include <string>
#include <vector>

#include "reportserver/query.h"

namespace q = reportserver::query;
using q::Table;
using q::Value;

namespace {

// Turns UTF-16 text into ASCII for gtest failure messages only. Each code unit at or above 0x80
// becomes '?', so a surrogate pair prints as two '?' and a Narrow'd text can no longer be told
// apart from one with real question marks.
std::string Narrow(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// One repository record. The table decides which FROM clause can see it, and fields holds every
// property under its upper-case name. Two records may share an id when they sit in different
// tables, as info folder 7 and system object 7 do.
struct FakeObject {
    Table table;
    std::map<std::u16string, Value> fields;
    // Only Related reads this list. An id listed twice would make the pair related twice.
    std::vector<int64_t> documents;  // a category's members (relation Category-Document)

    // Throws if SI_ID is absent or not an int64_t. Every record in the fixture sets it, so the
    // helpers that call Id never meet a record without one.
    int64_t Id() const { return std::get<int64_t>(fields.at(u"SI_ID")); }
};

// The extra fields are moved in first, and the four standard assignments after them overwrite any
// extra of the same name. A caller therefore cannot change SI_ID, SI_PARENTID, SI_NAME or
// SI_PROGID through extra.
FakeObject Info(int64_t id, int64_t parent, std::u16string name, std::u16string progid,
                std::map<std::u16string, Value> extra = {})
{
    FakeObject o{Table::InfoObjects, std::move(extra), {}};
    o.fields[u"SI_ID"] = id;
    o.fields[u"SI_PARENTID"] = parent;
    o.fields[u"SI_NAME"] = std::move(name);
    o.fields[u"SI_PROGID"] = std::move(progid);
    return o;
}

// Built through Info and then moved to the system table. Its records keep the system progid and
// never appear in CI_INFOOBJECTS results.
FakeObject System(int64_t id, int64_t parent, std::u16string name)
{
    FakeObject o = Info(id, parent, std::move(name), u"VantorZelmont.System");
    o.table = Table::SystemObjects;
    return o;
}

// The kind is chosen from the parent id alone. Parent 47 gives PersonalCategory and anything else
// gives Category, so 202, whose parent is category 200, still counts as a corporate Category.
FakeObject Category(int64_t id, int64_t parent, std::u16string name, std::vector<int64_t> docs)
{
    FakeObject o = Info(id, parent, std::move(name), u"VantorZelmont.Category",
                        {{u"SI_KIND", Value(std::u16string(parent == 47 ? u"PersonalCategory" : u"Category"))}});
    o.documents = std::move(docs);
    return o;
}

const char16_t* const kFolder = u"VantorZelmont.Folder";
const char16_t* const kFavorites = u"VantorZelmont.FavoritesFolder";
const char16_t* const kPackage = u"VantorZelmont.ObjectPackage";

// A small repository. Objects are deliberately not in id order.
class Repository : public ::testing::Test {
protected:
    // The objects are not in id order, so results that come out in id order prove the evaluator
    // sorts them. Some details are relied on by the tests. Info objects number 21 plus 5
    // categories, which gives the 26 that TablesSelectTheirOwnObjects expects. Object 13 has
    // parent 99, which does not exist. Objects 14 and 1000 share a name, so sorts by name must
    // break the tie.
    std::vector<FakeObject> store = {
        Info(5, 0, u"Reports", kFolder),
        Info(7, 5, u"Beta", kFolder),
        Info(6, 5, u"alpha", kFolder),
        Info(8, 5, u"50% Sales", kFolder),
        Info(9, 5, u"a_b", kFolder),
        Info(10, 5, u"[draft]", kFolder),
        Info(11, 5, u"Pack", kPackage),
        Info(12, 5, u"O'Brien", kFavorites),
        Info(13, 99, u"Other", kFolder),
        Info(18, 0, u"Favorites", kFolder),
        Info(101, 18, u"Alice's favourites", kFavorites, {{u"SI_OWNERID", Value(int64_t(7))}}),
        Info(102, 18, u"Bob's favourites", kFavorites, {{u"SI_OWNERID", Value(int64_t(8))}}),
        Info(14, 6, u"Sales Report", u"VantorZelmont.Analysis", {{u"SI_SIZE", Value(2.5)}}),
        Info(15, 14, u"View 1", u"VantorZelmont.Analysis"),
        Info(16, 14, u"View 2", u"VantorZelmont.Analysis"),
        Info(1000, 14, u"Sales Report", u"VantorZelmont.Analysis",
             {{u"SI_INSTANCE", Value(true)}, {u"SI_RECURRING", Value(false)}, {u"SI_SCHEDULE_STATUS", Value(int64_t(1))}}),
        Info(40, 0, u"Numbers", kFolder),
        Info(31, 40, u"10", kFolder),
        Info(32, 40, u"9", kFolder),
        Info(45, 0, u"Categories", u"VantorZelmont.Folder"),
        Info(47, 0, u"Personal Categories", u"VantorZelmont.Folder"),
        Category(201, 45, u"finance", {14}),
        Category(200, 45, u"Finance", {14}),
        Category(202, 200, u"Budget", {14, 15}),
        Category(203, 45, u"HR", {}),
        Category(204, 47, u"Mine", {14}),
        System(29, 0, u"Destinations"),
        System(501, 29, u"SMTP"),
        System(500, 29, u"Disk"),
        System(600, 0, u"Holidays"),
        System(700, 0, u"Group A"),
        System(801, 0, u"Event Y"),
        System(800, 0, u"Event X"),
        System(7, 0, u"Alice"),
        System(8, 0, u"Bob"),
        FakeObject{Table::AppObjects, {{u"SI_ID", Value(int64_t(900))}, {u"SI_NAME", Value(std::u16string(u"App"))}}, {}},
    };
    // The view handed to Evaluate. It holds pointers into store, so store must not grow while
    // these pointers are read. A test may narrow it to limit what a query sees.
    std::vector<const FakeObject*> objects;

    void SetUp() override
    {
        for (FakeObject& o : store) {
            // The dotted name is stored as one flat key. The nested-path test passes only if the
            // evaluator asks FieldOf for the whole upper-cased dotted name.
            if (o.Id() == 202) o.fields[u"SI_PATH.SI_NUM_FOLDERS"] = int64_t(2);  // Finance, Categories
            objects.push_back(&o);
        }
    }

    // Callback that tells Evaluate which table a record belongs to.
    static Table TableOf(const FakeObject& o) { return o.table; }
    // An absent field comes back as an empty Value rather than a default of its type. The
    // evaluator relies on that to treat the field as missing, which
    // MissingFieldsNeverSatisfyAComparison checks.
    static Value FieldOf(const FakeObject& o, std::u16string_view name)
    {
        auto it = o.fields.find(std::u16string(name));
        return it == o.fields.end() ? Value{} : it->second;
    }
    // Category-Document: a category is the parent of the documents it lists.
    std::vector<const FakeObject*> Related(const FakeObject& o, q::RelationDirection dir,
                                           const q::Condition& relation) const
    {
        std::vector<const FakeObject*> out;
        // The relation condition is tested against a record whose only field is SI_NAME, set to
        // Category-Document. A condition naming any other relation, or testing any other field,
        // yields no related objects.
        bool isCategoryDocument = q::Matches(relation, [](std::u16string_view f) {
            return f == u"SI_NAME" ? Value(std::u16string(u"Category-Document")) : Value{};
        });
        if (!isCategoryDocument) return out;
        for (const FakeObject& other : store) {
            // In the Parents direction the candidate is the category and o is the document; in the
            // Children direction the roles swap. For example, o = 14 with Parents returns 201, 200
            // and 204, which list 14 directly, and 202, which lists 14 and 15. The results come in
            // store order.
            const FakeObject& parent = dir == q::RelationDirection::Parents ? other : o;
            const FakeObject& child = dir == q::RelationDirection::Parents ? o : other;
            for (int64_t d : parent.documents)
                if (d == child.Id()) out.push_back(&other);
        }
        return out;
    }

    q::ObjectResult<FakeObject> Run(std::u16string_view text, q::EvaluateOptions options = {})
    {
        q::ParseResult parsed = q::Parse(text);
        // A text that fails to parse adds a failure that shows the message and its position. An
        // empty result is then returned, so the calling test's own expectations fail as well.
        EXPECT_TRUE(parsed.ok()) << Narrow(text) << "\n  error: " << Narrow(parsed.error) << " at "
                                 << parsed.position;
        if (!parsed.ok()) return {};
        // The relation callback captures this so that Related can scan store.
        return q::Evaluate<FakeObject>(
            *parsed.query, objects, TableOf, FieldOf,
            [this](const FakeObject& o, q::RelationDirection d, const q::Condition& r) { return Related(o, d, r); },
            options);
    }

    // Keeps the ids in the order of the result, so callers compare ordering as well as membership.
    std::vector<int64_t> Ids(std::u16string_view text, q::EvaluateOptions options = {})
    {
        std::vector<int64_t> ids;
        for (const FakeObject* o : Run(text, options).objects) ids.push_back(o->Id());
        return ids;
    }
};

// The source text of the category page (id 14, corporate or personal tree).
std::u16string CategorySource(int64_t ancestor)
{
    // The text has a leading and a trailing space so that it can be joined to a SELECT list and to
    // further AND terms. Any ancestor other than 45 gives the personal tree, 47.
    return u" FROM CI_INFOOBJECTS WHERE PARENTS( \"SI_NAME='Category-Document'\", \"SI_ID=14\" ) AND SI_ANCESTOR=" +
           std::u16string(ancestor == 45 ? u"45" : u"47") + u" ";
}

struct QueryCase {
    std::u16string text;
    // Expected ids in the order of the result; this is empty for COUNT queries, which return no
    // objects.
    std::vector<int64_t> ids;  // in result order
    std::size_t total;         // matches before TOP
    // Stays nullopt for every non-COUNT query, and the test checks that the result's count is
    // nullopt there too.
    std::optional<int64_t> count = std::nullopt;  // COUNT(...) queries
};

std::vector<QueryCase> PluginQueries()
{
    const std::u16string S = CategorySource(45);
    // Under the corporate tree, the categories that list document 14 are 200, 201 and 202.
    // Category 204 lists 14 but sits under 47, so it is excluded.
    const std::u16string listing = u"SELECT TOP 100 SI_ID, SI_PARENTID, SI_NAME, SI_DESCRIPTION, SI_PATH " + S;
    // In folder 5 this selects 6, 7, 8, 9, 10 and 12. It leaves out package 11.
    const std::u16string folders =
        u"SELECT TOP 1000 SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where (SI_PROGID='VantorZelmont.Folder' OR "
        u"SI_PROGID='VantorZelmont.FavoritesFolder') AND SI_PARENTID = 5";
    // Selects the direct children of 45, which are 200, 201 and 203. Category 202 is excluded
    // because its parent is 200.
    const std::u16string browse = u"SELECT SI_ID, SI_NAME, SI_KIND FROM CI_INFOOBJECTS WHERE (SI_PARENTID = 45)";
    // Names compare without regard to case. The ordered listing is therefore Budget 202, Finance
    // 200, finance 201, with the id breaking the Finance tie. The page after (Finance, 200) is
    // only 201, which equals 'Finance' ignoring case and has id 201 > '200'; the quoted id is
    // compared as a number. The total counts matches before TOP, so TOP 2 still reports 3. In the
    // last folder case, the names containing a that sort after 'a' are a_b, alpha, Beta and Pack.
    // Removing 7 leaves 9, 6, 11.
    return {
        // Report document and saved views of a report.
        {u"SELECT SI_Files FROM CI_INFOOBJECTS WHERE SI_ID = 6", {6}, 1},
        {u"select SI_ID, SI_NAME, SI_CREATION_TIME, SI_OWNER, SI_DESCRIPTION from CI_INFOOBJECTS where SI_PARENTID =14",
         {15, 16, 1000}, 3},
        {u"select SI_ID from CI_INFOOBJECTS where SI_PARENTID =14", {15, 16, 1000}, 3},
        // Favourites folder of user 7.
        {u"SELECT SI_ID, SI_NAME, SI_DESCRIPTION, SI_PROGID FROM CI_INFOOBJECTS WHERE (SI_PARENTID=18 AND "
         u"SI_OWNERID=7) OR SI_ID = 18",
         {18, 101}, 2},
        // Category page: listing, keyset pages, index and count.
        {listing + u" ORDER BY SI_NAME, SI_ID", {202, 200, 201}, 3},
        {u"SELECT TOP 2 SI_ID, SI_PARENTID, SI_NAME, SI_DESCRIPTION, SI_PATH " + S + u" ORDER BY SI_NAME, SI_ID",
         {202, 200}, 3},
        {listing + u" AND (SI_NAME > 'Finance' OR (SI_NAME = 'Finance' AND (SI_ID > '200'))) ORDER BY SI_NAME, SI_ID",
         {201}, 1},
        {listing + u" AND (SI_NAME < 'finance' OR (SI_NAME = 'finance' AND (SI_ID < '201'))) ORDER BY SI_NAME DESC, "
                   u"SI_ID DESC",
         {200, 202}, 2},
        {listing + u" AND (SI_NAME > 'Finance' OR (SI_NAME = 'Finance' AND (SI_ID >= '200'))) ORDER BY SI_NAME, SI_ID",
         {200, 201}, 2},
        {listing + u" AND (SI_NAME < 'Finance' OR (SI_NAME = 'Finance' AND (SI_ID <= '201'))) ORDER BY SI_NAME DESC, "
                   u"SI_ID DESC",
         {201, 200, 202}, 3},
        {listing + u" AND (SI_NAME > 'Budget' OR (SI_NAME = 'Budget' AND (SI_ID > '202' OR (SI_ID = '202' AND "
                   u"SI_PARENTID > '200')))) ORDER BY SI_NAME, SI_ID",
         {200, 201}, 2},
        {listing + u" AND (SI_NAME >= 'F') ORDER BY SI_NAME, SI_ID", {200, 201}, 2},
        {u"SELECT TOP 1500 SI_ID, SI_NAME " + S + u" ORDER BY SI_NAME DESC, SI_ID DESC", {201, 200, 202}, 3},
        {u"SELECT TOP 2147483647 SI_ID, SI_NAME " + S + u" ORDER BY SI_NAME, SI_ID", {202, 200, 201}, 3},
        {listing + u" AND (SI_NAME < 'O''Brien' OR (SI_NAME = 'O''Brien' AND (SI_ID < '1'))) ORDER BY SI_NAME DESC, "
                   u"SI_ID DESC",
         {201, 200, 202}, 3},
        {listing + u" AND (SI_NAME > 'O''Brien') ORDER BY SI_NAME, SI_ID", {}, 0},
        {listing + u" AND (SI_NAME > 'Budget' OR (SI_NAME = 'Budget' AND (SI_PARENTID > '200' OR (SI_PARENTID = "
                   u"'200' AND SI_ID >= '202')))) ORDER BY SI_NAME, SI_ID",
         {202, 200, 201}, 3},
        {u"SELECT COUNT(SI_ID) " + S, {}, 3, 3},
        {u"SELECT COUNT(SI_ID) " + CategorySource(47), {}, 1, 1},
        {u"SELECT TOP 100 SI_ID, SI_PARENTID, SI_NAME, SI_DESCRIPTION, SI_PATH " + CategorySource(47) +
             u" ORDER BY SI_NAME, SI_ID",
         {204}, 1},
        // Instance page, schedule summary, destinations.
        {u"SELECT SI_ID, SI_NAME, SI_RECURRING, SI_SCHEDULE_STATUS, SI_FILES, SI_SCHEDULEINFO, SI_STATUSINFO, "
         u"SI_STARTTIME, SI_ENDTIME, SI_MACHINE_USED, SI_NEXTRUNTIME, SI_OWNER,SI_PROCESSINFO FROM CI_INFOOBJECTS "
         u"WHERE SI_ID = 1000",
         {1000}, 1},
        {u"SELECT SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID = 600", {600}, 1},
        {u"SELECT SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID = 14", {}, 0},  // an info object
        {u"SELECT SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID = 700", {700}, 1},
        {u"SELECT TOP 2 SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (801,800)", {800, 801}, 2},
        {u"SELECT TOP 3 SI_ID, SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (800,801,802)", {800, 801}, 2},
        {u"SELECT SI_NAME, SI_PROGID, SI_DEST_GLOBALOPTIONS, SI_DEST_SCHEDULEOPTIONS FROM CI_SYSTEMOBJECTS WHERE "
         u"SI_PARENTID = 29 AND SI_NAME = 'SMTP'",
         {501}, 1},
        {u"SELECT SI_NAME, SI_PROGID, SI_DEST_GLOBALOPTIONS, SI_DEST_SCHEDULEOPTIONS FROM CI_SYSTEMOBJECTS WHERE "
         u"SI_PARENTID = 29 AND SI_NAME = 'smtp'",
         {501}, 1},
        {u"SELECT SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (8,7)", {7, 8}, 2},
        // Destination-folder picker.
        {u"Select SI_ID from CI_INFOOBJECTS where SI_ID = 18", {18}, 1},
        {u"Select SI_NAME, SI_PATH, SI_PROGID, SI_PARENTID from CI_INFOOBJECTS where SI_ID = 11", {11}, 1},
        {folders + u" ORDER BY SI_NAME", {8, 10, 9, 6, 7, 12}, 6},
        {u"SELECT TOP 2 SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where (SI_PROGID='VantorZelmont.Folder' OR "
         u"SI_PROGID='VantorZelmont.FavoritesFolder') AND SI_PARENTID = 5 ORDER BY SI_NAME",
         {8, 10}, 6},
        {u"SELECT TOP 1000 SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where (SI_PROGID='VantorZelmont.Folder' OR "
         u"SI_PROGID='VantorZelmont.FavoritesFolder' OR SI_PROGID='VantorZelmont.ObjectPackage') AND SI_PARENTID = 5 "
         u"ORDER BY SI_NAME",
         {8, 10, 9, 6, 7, 12, 11}, 7},
        {folders + u" AND SI_NAME > 'alpha' ORDER BY SI_NAME ASC", {7, 12}, 2},
        {folders + u" AND SI_NAME < 'Beta' ORDER BY SI_NAME DESC", {6, 9, 10, 8}, 4},
        {folders + u" AND SI_NAME > 'O''Brien' ORDER BY SI_NAME ASC", {}, 0},
        {folders + u" AND SI_NAME < 'O''Brien' AND SI_NAME > 'beta' ORDER BY SI_NAME ASC", {}, 0},
        {folders + u" AND SI_NAME LIKE '%50[%]%' ORDER BY SI_NAME", {8}, 1},
        {folders + u" AND SI_NAME LIKE '%a[_]%' ORDER BY SI_NAME", {9}, 1},
        {folders + u" AND SI_NAME LIKE '%[[]d%' ORDER BY SI_NAME", {10}, 1},
        {folders + u" AND SI_NAME LIKE '%o''b%' ORDER BY SI_NAME", {12}, 1},
        {folders + u" AND SI_ID NOT IN (6,7)  ORDER BY SI_NAME", {8, 10, 9, 12}, 4},
        {u"SELECT TOP 1000 SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where (SI_PROGID='VantorZelmont.Folder' OR "
         u"SI_PROGID='VantorZelmont.FavoritesFolder' OR SI_PROGID='VantorZelmont.ObjectPackage') AND SI_PARENTID = 5 "
         u"AND SI_NAME > 'a' AND SI_NAME LIKE '%a%' AND SI_ID NOT IN (7)  ORDER BY SI_NAME ASC",
         {9, 6, 11}, 3},
        // Category assignment of a new object: chosen categories, browsing, batches.
        {u"SELECT TOP 3 SI_ID, SI_NAME, SI_KIND, SI_PATH FROM CI_INFOOBJECTS WHERE SI_ID IN ( 203,200,202) ORDER BY "
         u"SI_NAME",
         {202, 200, 203}, 3},
        {browse + u" ORDER BY SI_NAME", {201, 200, 203}, 3},  // equal names keep the source's order
        {browse + u" AND (SI_NAME LIKE '%fin%')  ORDER BY SI_NAME", {201, 200}, 2},
        {browse + u" AND (SI_NAME > 'finance')  ORDER BY SI_NAME", {203}, 1},
        {browse + u" AND (SI_NAME < 'HR')  ORDER BY SI_NAME DESC", {201, 200}, 2},
        {u"select SI_DOCUMENTS, SI_KIND from CI_INFOOBJECTS where SI_ID IN (204,200,202)", {200, 202, 204}, 3},
        {u"select SI_DOCUMENTS, SI_KIND from CI_INFOOBJECTS where SI_ID IN (204,200,202) AND SI_ID > 202", {204}, 1},
        // Breadcrumb.
        {u"SELECT SI_PATH, SI_OBTYPE FROM CI_INFOOBJECTS WHERE SI_ID = 6", {6}, 1},
    };
}

TEST_F(Repository, EveryQueryOfThePlugInSelectsTheExpectedObjects)
{
    for (const QueryCase& c : PluginQueries()) {
        // Labels every failure inside the loop with the query text, since all cases share one
        // test.
        SCOPED_TRACE(Narrow(c.text));
        auto r = Run(c.text);
        std::vector<int64_t> ids;
        for (const FakeObject* o : r.objects) ids.push_back(o->Id());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(r.total, c.total);
        // For a COUNT case both values must agree, and for any other case the result's count must
        // be empty.
        EXPECT_EQ(r.count, c.count);
    }
}

// A COUNT query yields a number and no objects. When nothing matches, the count is 0 rather than
// empty.
TEST_F(Repository, AggregateCountGivesOneNumber)
{
    auto r = Run(u"SELECT COUNT(SI_ID) " + CategorySource(45));
    ASSERT_TRUE(r.count.has_value());
    EXPECT_EQ(*r.count, 3);
    EXPECT_TRUE(r.objects.empty());
    EXPECT_EQ(*Run(u"SELECT COUNT(SI_ID) " + CategorySource(47)).count, 1);
    EXPECT_EQ(*Run(u"SELECT COUNT(SI_ID) FROM CI_INFOOBJECTS WHERE SI_ID = 123456").count, 0);
    // COUNT(field) counts the matches that have the field.
    EXPECT_EQ(*Run(u"SELECT COUNT(SI_OWNERID) FROM CI_INFOOBJECTS WHERE SI_PARENTID = 18 OR SI_ID = 18").count, 2);
}

TEST_F(Repository, KeysetPagingWalksEveryObjectOnceInBothDirections)
{
    // Pages of two over the seven entries of folder 5, ordered by (SI_NAME, SI_ID),
    // forward with the strict condition after the last row, then backward.
    const std::u16string base =
        u"SELECT TOP 2 SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5";
    // Doubles each single quote so that names such as O'Brien can go inside a text literal.
    auto quoted = [](std::u16string s) {
        std::u16string out;
        for (char16_t c : s) {
            out += c;
            if (c == u'\'') out += u'\'';
        }
        return out;
    };
    auto nameOf = [](const FakeObject* o) { return std::get<std::u16string>(o->fields.at(u"SI_NAME")); };
    // The id is sent as quoted text. The comparison against the numeric SI_ID must still be
    // numeric, or id 10 would sort before id 9.
    auto idText = [](const FakeObject* o) {
        std::string s = std::to_string(o->Id());
        return std::u16string(s.begin(), s.end());
    };
    std::vector<int64_t> forward;
    std::u16string condition;
    const FakeObject* first = nullptr;
    // The ten-page bound ends the loop even if a condition failed to move past the last row. Seven
    // objects need only four pages of two.
    for (int page = 0; page < 10; ++page) {
        auto r = Run(base + condition + u" ORDER BY SI_NAME, SI_ID");
        if (r.objects.empty()) break;
        for (const FakeObject* o : r.objects) forward.push_back(o->Id());
        if (!first) first = r.objects.front();
        const FakeObject* last = r.objects.back();
        // A strict condition after the last row of (SI_NAME, SI_ID) on the page. Rows with the
        // same name are separated by id, so no row is repeated or skipped.
        condition = u" AND (SI_NAME > '" + quoted(nameOf(last)) + u"' OR (SI_NAME = '" + quoted(nameOf(last)) +
                    u"' AND (SI_ID > '" + idText(last) + u"')))";
    }
    // Ignoring case, the names sort as 50% Sales, [draft], a_b, alpha, Beta, O'Brien, Pack.
    EXPECT_EQ(forward, (std::vector<int64_t>{8, 10, 9, 6, 7, 12, 11}));

    // Backward from after the end: the reversed order gives the nearest first.
    std::vector<int64_t> backward;
    // 'zzz' sorts after every name in folder 5, so the first backward page starts from the end.
    condition = u" AND (SI_NAME < 'zzz')";
    for (int page = 0; page < 10; ++page) {
        auto r = Run(base + condition + u" ORDER BY SI_NAME DESC, SI_ID DESC");
        if (r.objects.empty()) break;
        // Each page comes nearest-first in descending order, and inserting each row at the front
        // reverses it. Page one, 11 then 12, builds [12, 11]. Page two, 7 then 6, builds [6, 7,
        // 12, 11], so the whole walk ends in ascending order.
        for (const FakeObject* o : r.objects) backward.insert(backward.begin(), o->Id());
        const FakeObject* last = r.objects.back();
        condition = u" AND (SI_NAME < '" + quoted(nameOf(last)) + u"' OR (SI_NAME = '" + quoted(nameOf(last)) +
                    u"' AND (SI_ID < '" + idText(last) + u"')))";
    }
    EXPECT_EQ(backward, forward);
}

TEST_F(Repository, NumbersCompareAsNumbersAndTextsAsTexts)
{
    struct Case {
        const char16_t* where;
        std::vector<int64_t> ids;
    };
    // The literal's kind and the field's kind together decide the comparison. A number against a
    // text that reads as a number compares numerically; quoted text against a number field
    // converts only when the text is a plain decimal. INT64_MIN is accepted as a literal.
    const Case cases[] = {
        {u"SI_PARENTID = 40 AND SI_NAME > '5'", {32}},          // text: "10" < "5" < "9"
        {u"SI_ID > '9' AND SI_ID < '12'", {10, 11}},             // quoted number against a number field
        {u"SI_ID > 9 AND SI_ID < 12", {10, 11}},
        {u"SI_NAME = 10", {31}},                                 // number against a text that reads as one
        {u"SI_NAME = 10.0", {31}},
        {u"SI_NAME < 9.5 AND SI_PARENTID = 40", {32}},
        {u"SI_ID = '1e1'", {}},                                  // not a number: no comparison
        {u"SI_ID = 'ten'", {}},
        {u"SI_ID = 14.0", {14}},
        {u"SI_ID < 14.5 AND SI_ID > 13.5", {14}},
        {u"SI_SIZE > 2", {14}},
        {u"SI_SIZE = 2.5", {14}},
        {u"SI_SIZE < 2.5", {}},
        {u"SI_PARENTID > -1 AND SI_ID < 7", {5, 6}},
        {u"SI_ID > -9223372036854775808 AND SI_ID <= 6", {5, 6}},
        {u"SI_INSTANCE = 1", {1000}},                            // booleans count as 1 and 0
        {u"SI_RECURRING = 0", {1000}},
    };
    for (const Case& c : cases) {
        std::u16string text = u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE " + std::u16string(c.where);
        // Each case is run as a complete query over the info table, with ids in default order.
        EXPECT_EQ(Ids(text), c.ids) << Narrow(c.where);
    }
    // Sorting by a text field sorts as text.
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 40 ORDER BY SI_NAME"),
              (std::vector<int64_t>{31, 32}));
}

TEST_F(Repository, MissingFieldsNeverSatisfyAComparison)
{
    struct Case {
        const char16_t* where;
        std::vector<int64_t> ids;
    };
    // SI_OWNERID exists on 101 (7) and 102 (8) only.
    const Case cases[] = {
        {u"SI_OWNERID = 7", {101}},
        {u"SI_OWNERID != 7", {102}},
        {u"SI_OWNERID <> 7", {102}},
        {u"NOT (SI_OWNERID = 7)", {102}},
        {u"NOT NOT (SI_OWNERID = 7)", {101}},
        {u"SI_OWNERID NOT IN (7)", {102}},
        {u"SI_OWNERID IN (7, 8)", {101, 102}},
        {u"SI_OWNERID NOT LIKE '7'", {102}},
        {u"SI_OWNERID = 7 OR SI_ID = 5", {5, 101}},
        {u"SI_ID IN (5, 101) AND NOT (SI_OWNERID = 8)", {101}},
        {u"SI_NOSUCHFIELD = 'x' OR SI_ID = 6", {6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE " + std::u16string(c.where)), c.ids) << Narrow(c.where);
}

TEST_F(Repository, LikeWildcardsSetsAndEscapes)
{
    struct Case {
        const char16_t* pattern;
        std::vector<int64_t> ids;
    };
    // Over the seven entries of folder 5 (ids ascending).
    const Case cases[] = {
        {u"%", {6, 7, 8, 9, 10, 11, 12}},
        {u"a%", {6, 9}},
        {u"A%", {6, 9}},                      // case-insensitive
        {u"%a", {6, 7}},
        {u"_eta", {7}},
        {u"a_b", {9}},                        // _ is any character here ...
        {u"a[_]b", {9}},                      // ... and literal here
        {u"%a_%", {6, 8, 9, 10, 11}},         // unescaped _ matches more
        {u"%a[_]%", {9}},
        {u"50%", {8}},
        {u"50[%]%", {8}},
        {u"%0[%] S%", {8}},
        {u"[[]draft]", {10}},                 // [[] is a literal [
        {u"[draft]", {}},                     // one character of the set d r a f t
        {u"[a-c]%", {6, 7, 9}},
        {u"[^a-c]%", {8, 10, 11, 12}},
        {u"O''Brien", {12}},
        {u"%%%%%%%%x", {}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        // The pattern is spliced in verbatim, so each case writes its own doubled quotes.
        std::u16string text =
            u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5 AND SI_NAME LIKE '" + std::u16string(c.pattern) + u"'";
        EXPECT_EQ(Ids(text), c.ids) << Narrow(c.pattern);
    }
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5 AND SI_NAME NOT LIKE '%a%'"),
              (std::vector<int64_t>{12}));
    // A number field is matched through its decimal text.
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID LIKE '10_'"), (std::vector<int64_t>{101, 102}));
}

TEST_F(Repository, LikeOnALongTextStaysLinear)
{
    // A 20000-character name with no b. Backtracking over eight % wildcards would take far too
    // long on it, so the test only finishes if matching stays linear.
    store.push_back(Info(5000, 77, std::u16string(20000, u'a'), kFolder));
    objects.push_back(&store.back());
    // Keeps only the new object's pointer, so the queries see just that one record.
    objects.erase(objects.begin(), objects.end() - 1);
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_NAME LIKE '%a%a%a%a%a%a%a%a%b'"),
              std::vector<int64_t>{});
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_NAME LIKE '%a%a%a%a%a%a%a%a%'"),
              std::vector<int64_t>{5000});
}

TEST_F(Repository, InAndNotInLists)
{
    struct Case {
        const char16_t* where;
        std::vector<int64_t> ids;
    };
    // IN follows the same rules as =: quoted numbers match number fields, text compares without
    // regard to case, and ids that do not exist are ignored. NOT before the field and NOT IN give
    // the same result.
    const Case cases[] = {
        {u"SI_ID IN (6)", {6}},
        {u"SI_ID IN (6, 7, 99999)", {6, 7}},
        {u"SI_ID IN ('6', '7')", {6, 7}},
        {u"SI_NAME IN ('alpha', 'BETA')", {6, 7}},
        {u"SI_PARENTID = 5 AND SI_ID NOT IN (6, 7, 8, 9, 10)", {11, 12}},
        {u"SI_PARENTID = 5 AND SI_NAME NOT IN ('ALPHA', 'pack')", {7, 8, 9, 10, 12}},
        {u"SI_PARENTID = 5 AND NOT SI_ID IN (6, 7, 8, 9, 10)", {11, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE " + std::u16string(c.where)), c.ids) << Narrow(c.where);
}

TEST_F(Repository, OrderByKeysDirectionsAndMissingValues)
{
    struct Case {
        const char16_t* text;
        std::vector<int64_t> ids;
    };
    // In the progid cases, descending order puts the package first, then the plain folders and
    // then the favourites folder. The SI_OWNERID cases show that a missing value sorts below every
    // present one. In the tie between 14 and 1000, the second key's DESC puts 1000 first. Without
    // ORDER BY, results come in SI_ID order.
    const Case cases[] = {
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5 ORDER BY SI_PROGID DESC, SI_NAME",
         {11, 8, 10, 9, 6, 7, 12}},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5 ORDER BY SI_PROGID, SI_NAME DESC",
         {12, 7, 6, 9, 10, 8, 11}},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5 ORDER BY SI_ID DESC", {12, 11, 10, 9, 8, 7, 6}},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5", {6, 7, 8, 9, 10, 11, 12}},  // by SI_ID
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID IN (5, 102, 101) ORDER BY SI_OWNERID", {5, 101, 102}},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID IN (5, 102, 101) ORDER BY SI_OWNERID DESC", {102, 101, 5}},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID IN (14, 1000) ORDER BY SI_NAME, SI_ID DESC", {1000, 14}},
        {u"SELECT TOP 3 SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5 ORDER BY SI_NAME DESC", {11, 12, 7}},
        {u"SELECT TOP 0 SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5", {}},
        {u"SELECT TOP 100 SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 40", {31, 32}},
    };
    for (const Case& c : cases) EXPECT_EQ(Ids(c.text), c.ids) << Narrow(c.text);
    // TOP limits the objects returned but not the total, which stays at all seven matches.
    EXPECT_EQ(Run(u"SELECT TOP 3 SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5").total, 7u);
}

TEST_F(Repository, TablesSelectTheirOwnObjects)
{
    // CI_APPOBJECTS sees only 900, whose only fields are SI_ID and SI_NAME.
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_APPOBJECTS"), (std::vector<int64_t>{900}));
    // Table names are matched without regard to case.
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM ci_systemobjects WHERE SI_PARENTID = 29"), (std::vector<int64_t>{500, 501}));
    EXPECT_EQ(Run(u"SELECT SI_ID FROM CI_INFOOBJECTS").total, 26u);
}

TEST_F(Repository, RepositoryBatchSizeCapsAResultButNotItsCount)
{
    q::EvaluateOptions batch;
    // maxObjects caps the objects returned, the way a repository batch would, while the total
    // still counts every match.
    batch.maxObjects = 2;
    auto r = Run(u"select SI_DOCUMENTS, SI_KIND from CI_INFOOBJECTS where SI_ID IN (204,200,202)", batch);
    ASSERT_EQ(r.objects.size(), 2u);
    EXPECT_EQ(r.objects[0]->Id(), 200);
    EXPECT_EQ(r.objects[1]->Id(), 202);
    EXPECT_EQ(r.total, 3u);
    // With TOP 1 below the cap of two, only one object comes back.
    EXPECT_EQ(Ids(u"SELECT TOP 1 SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 5", batch), (std::vector<int64_t>{6}));
}

TEST_F(Repository, RelationsAndAncestors)
{
    struct Case {
        const char16_t* where;
        std::vector<int64_t> ids;
    };
    // SI_ANCESTOR follows SI_PARENTID upwards, so 202 is found under 45 through 200, and 14
    // through 1000 are found under 5 through 6. The two negated ancestor tests select nothing
    // here. Matching SI_NAME='Sales Report' selects 14 and 1000, but only 14 is listed, so the
    // result equals that of SI_ID=14. Category 204 fails SI_KIND = 'Category' because it is
    // personal.
    const Case cases[] = {
        {u"PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID=14\")", {200, 201, 202, 204}},
        {u"PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID=15\")", {202}},
        {u"PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID IN (14, 15)\") AND SI_ANCESTOR = 200", {202}},
        {u"PARENTS(\"SI_NAME='Other'\", \"SI_ID=14\")", {}},
        {u"PARENTS(\"SI_NAME='Category-Document'\", \"SI_NAME='Sales Report'\")", {200, 201, 202, 204}},
        {u"CHILDREN(\"SI_NAME='Category-Document'\", \"SI_ID=202\")", {14, 15}},
        {u"NOT PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID=14\") AND SI_KIND = 'Category'", {203}},
        {u"SI_ANCESTOR = 45", {200, 201, 202, 203}},
        {u"SI_ANCESTOR IN (47, 40)", {31, 32, 204}},
        {u"SI_ANCESTOR = 5 AND SI_ANCESTOR = 6", {14, 15, 16, 1000}},
        {u"SI_ANCESTOR != 0 AND SI_PARENTID = 14", {}},
        {u"SI_ANCESTOR NOT IN (0, 99)", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE " + std::u16string(c.where)), c.ids) << Narrow(c.where);

    // Without a relation callback, no object is related.
    auto parsed = q::Parse(u"SELECT SI_ID " + CategorySource(45));
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(q::Evaluate<FakeObject>(*parsed.query, objects, TableOf, FieldOf).objects.empty());
}

TEST_F(Repository, AncestorWalkStopsOnACycle)
{
    // store[0] is folder 5. Its parent becomes info folder 7, whose own parent is 5, and because
    // objects points at the same record the change is seen. Id 7 is found on the way up, while 99
    // is never found, so the walk must stop once it revisits an id.
    store[0].fields[u"SI_PARENTID"] = int64_t(7);  // 5 -> 7 -> 5
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 6 AND SI_ANCESTOR = 7"), (std::vector<int64_t>{6}));
    EXPECT_EQ(Ids(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 6 AND SI_ANCESTOR = 99"), std::vector<int64_t>{});
}

TEST_F(Repository, NestedPropertyPathsReachTheSource)
{
    // The dotted name is written in lower case and still reaches the flat key that SetUp stored.
    EXPECT_EQ(Ids(u"SELECT SI_ID, SI_PATH.SI_NUM_FOLDERS FROM CI_INFOOBJECTS WHERE si_path.si_num_folders = 2"),
              (std::vector<int64_t>{202}));
}

TEST(QueryParse, BuildsTheQueryStructure)
{
    // Keywords are accepted in any case, and field names come out upper-cased. An ORDER BY key
    // without a direction is ascending. AND binds a compare and a parenthesised OR.
    auto r = q::Parse(u"select top 15 si_id, SI_Name from CI_SystemObjects where SI_ID > 3 and (SI_NAME = 'a' or "
                      u"SI_NAME LIKE 'b%') order by si_name desc, SI_ID asc, SI_KIND");
    ASSERT_TRUE(r.ok()) << Narrow(r.error);
    const q::Query& query = *r.query;
    EXPECT_EQ(query.table, Table::SystemObjects);
    EXPECT_EQ(query.top, 15);
    EXPECT_FALSE(query.count);
    EXPECT_EQ(query.fields, (std::vector<std::u16string>{u"SI_ID", u"SI_NAME"}));
    ASSERT_EQ(query.orderBy.size(), 3u);
    EXPECT_EQ(query.orderBy[0].field, u"SI_NAME");
    EXPECT_TRUE(query.orderBy[0].descending);
    EXPECT_FALSE(query.orderBy[1].descending);
    EXPECT_FALSE(query.orderBy[2].descending);
    ASSERT_TRUE(query.where.has_value());
    const q::Condition& w = *query.where;
    ASSERT_EQ(w.kind, q::Condition::Kind::And);
    ASSERT_EQ(w.children.size(), 2u);
    EXPECT_EQ(w.children[0].kind, q::Condition::Kind::Compare);
    EXPECT_EQ(w.children[0].op, q::CompareOp::Greater);
    // The unquoted 3 is kept as an int64_t, not as text or a double.
    EXPECT_EQ(w.children[0].literal, Value(int64_t(3)));
    EXPECT_EQ(w.children[1].kind, q::Condition::Kind::Or);
    EXPECT_EQ(w.children[1].children[1].kind, q::Condition::Kind::Like);
    EXPECT_EQ(w.children[1].children[1].literal, Value(std::u16string(u"b%")));

    auto c = q::Parse(u"SELECT COUNT(SI_ID)  FROM CI_INFOOBJECTS WHERE SI_NAME = 'O''Brien' ");
    ASSERT_TRUE(c.ok()) << Narrow(c.error);
    EXPECT_TRUE(c.query->count);
    EXPECT_EQ(c.query->countField, u"SI_ID");
    // The doubled quote is reduced to one in the literal, and without TOP the top stays empty.
    EXPECT_EQ(c.query->where->literal, Value(std::u16string(u"O'Brien")));
    EXPECT_FALSE(c.query->top.has_value());

    // Every comparison operator must parse with no spaces around it.
    for (const char16_t* op : {u"=", u"!=", u"<>", u"<", u"<=", u">", u">="})
        EXPECT_TRUE(q::Parse(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID" + std::u16string(op) + u"1").ok())
            << Narrow(op);
}

TEST(QueryParse, EveryPlugInQueryParses)
{
    // Parsing is checked on its own here, so a parse error and an evaluation error fail in
    // different tests.
    for (const QueryCase& c : PluginQueries()) EXPECT_TRUE(q::Parse(c.text).ok()) << Narrow(c.text);
}

std::u16string Repeat(std::u16string_view s, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(QueryParse, MalformedTextsFailWithAnError)
{
    const std::u16string where = u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE ";
    // These texts fail at the end, with stray tokens, with unbalanced quotes or brackets, with
    // literals out of range, with a literal on the left side or with a bad relation argument. TOP
    // 2147483648 fails although 2147483647 parses, and so does INT64_MIN minus one. The 320-digit
    // number overflows a double.
    const std::u16string cases[] = {
        u"",
        u"   ",
        u"SELECT",
        u"DELETE FROM CI_INFOOBJECTS",
        u"SELECT SI_ID",
        u"SELECT SI_ID WHERE SI_ID = 1",  // no FROM
        u"SELECT FROM CI_INFOOBJECTS",
        u"SELECT SI_ID, FROM CI_INFOOBJECTS",
        u"SELECT SI_ID FROM CI_NOSUCHOBJECTS",
        u"SELECT SI_ID FROM",
        u"SELECT SI_ID FROM CI_INFOOBJECTS;",
        u"SELECT SI_ID FROM CI_INFOOBJECTS garbage",
        where,
        where + u"SI_ID = 1 garbage",
        where + u"SI_ID = 1 5",
        where + u"SI_ID = 1 ; DROP",
        where + u"SI_NAME = 'abc",                 // unterminated text
        where + u"SI_NAME = 'O'Brien'",            // a quote that was not doubled
        where + u"SI_NAME = 'x' OR '1'='1'",
        where + u"SI_NAME = ''' OR SI_ID = 1",
        where + u"SI_ID = ",                       // an id that came out empty
        where + u"SI_ID = -",
        where + u"SI_ID == 1",
        where + u"SI_ID = 12abc",
        where + u"SI_ID = 1.",
        where + u"SI_ID = 1.2.3",
        where + u"SI_ID = 99999999999999999999",
        where + u"SI_ID = -9223372036854775809",
        where + u"SI_ID = 1" + Repeat(u"0", 320) + u".5",
        where + u"SI_ID = 1." + Repeat(u"0", 500),
        where + u"(SI_ID = 1",
        where + u"SI_ID = 1)",
        where + u"()",
        where + u"SI_ID = 1 AND",
        where + u"SI_ID = 1 OR OR SI_ID = 2",
        where + u"NOT",
        where + u"SI_ID IN ()",
        where + u"SI_ID IN (1,)",
        where + u"SI_ID IN (1",
        where + u"SI_ID IN 1",
        where + u"SI_ID NOT = 1",
        where + u"SI_NAME LIKE 5",
        where + u"SI_NAME LIKE '[abc'",
        where + u"SI_NAME LIKE '%[%'",
        where + u"'x' = SI_NAME",
        where + u"SI_ID = \"1\"",
        where + u"PARENTS(\"SI_NAME='x'\")",
        where + u"PARENTS(\"SI_NAME='x\", \"SI_ID=1\")",
        where + u"PARENTS(\"SI_NAME='x'\", \"SI_ID=\")",
        where + u"PARENTS(\"SI_NAME='x'\", \"SI_ID=1 garbage\")",
        where + u"PARENTS('SI_NAME=x', 'SI_ID=1')",
        where + u"SI_ID = 1" + std::u16string(1, u'\0'),
        where + u"SI_NAME = 'a' \u00A7",
        where + u"SELECT = 1",
        u"SELECT TOP SI_ID FROM CI_INFOOBJECTS",
        u"SELECT TOP -1 SI_ID FROM CI_INFOOBJECTS",
        u"SELECT TOP 1.5 SI_ID FROM CI_INFOOBJECTS",
        u"SELECT TOP 2147483648 SI_ID FROM CI_INFOOBJECTS",
        u"SELECT TOP 99999999999999999999999 SI_ID FROM CI_INFOOBJECTS",
        u"SELECT TOP 5 COUNT(SI_ID) FROM CI_INFOOBJECTS",
        u"SELECT COUNT(SI_ID FROM CI_INFOOBJECTS",
        u"SELECT COUNT() FROM CI_INFOOBJECTS",
        u"SELECT SI_ID FROM CI_INFOOBJECTS ORDER BY",
        u"SELECT SI_ID FROM CI_INFOOBJECTS ORDER SI_NAME",
        u"SELECT SI_ID FROM CI_INFOOBJECTS ORDER BY SI_NAME DESC DESC",
        u"SELECT SI_ID FROM CI_INFOOBJECTS ORDER BY SI_NAME, ",
        u"SELECT SI_ID FROM CI_INFOOBJECTS ORDER BY SI_NAME WHERE SI_ID = 1",
        u"SELECT SI_ID. FROM CI_INFOOBJECTS",
    };
    for (const std::u16string& text : cases) {
        q::ParseResult r = q::Parse(text);
        EXPECT_FALSE(r.ok()) << Narrow(text);
        EXPECT_FALSE(r.query.has_value());
        EXPECT_FALSE(r.error.empty()) << Narrow(text);
        // The position may equal the length for a text that ends too early, such as the empty
        // text, but never exceeds it.
        EXPECT_LE(r.position, text.size()) << Narrow(text);
    }
}

TEST(QueryParse, ErrorsPointAtTheFault)
{
    struct Case {
        std::u16string text;
        std::size_t position;
    };
    // Positions count UTF-16 units from the start of the whole text. A missing table points at 18,
    // the C of CI_NOSUCH. An unterminated text points at its opening quote at 49, trailing words
    // at their first letter at 49, and an oversized number at its first digit at 47. An error
    // inside a relation argument is mapped onto the outer text: # sits at 69.
    const Case cases[] = {
        {u"SELECT SI_ID FROM CI_NOSUCH", 18},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_NAME = 'abc", 49},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 1 garbage", 49},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 99999999999999999999", 47},
        {u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='x'\", \"SI_ID=#\")", 69},
    };
    for (const Case& c : cases) {
        q::ParseResult r = q::Parse(c.text);
        ASSERT_FALSE(r.ok()) << Narrow(c.text);
        EXPECT_EQ(r.position, c.position) << Narrow(c.text) << ": " << Narrow(r.error);
    }
}

TEST(QueryParse, NestingIsBoundedWithoutOverflowingTheStack)
{
    const std::u16string head = u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE ";
    auto nested = [&](int n) { return head + Repeat(u"(", n) + u"SI_ID = 1" + Repeat(u")", n); };
    // Exactly kMaxDepth parentheses parse, and one more fails. 10000 parentheses must also fail
    // with a message rather than exhaust the stack.
    EXPECT_TRUE(q::Parse(nested(q::kMaxDepth)).ok());
    EXPECT_FALSE(q::Parse(nested(q::kMaxDepth + 1)).ok());
    q::ParseResult deep = q::Parse(nested(10000));
    EXPECT_FALSE(deep.ok());
    EXPECT_FALSE(deep.error.empty());
    EXPECT_FALSE(q::Parse(head + Repeat(u"(", 10000)).ok());
    // 10000 NOTs fail while 100 parse. Repeated NOT is therefore limited, just as parentheses are.
    EXPECT_FALSE(q::Parse(head + Repeat(u"NOT ", 10000) + u"SI_ID = 1").ok());
    EXPECT_TRUE(q::Parse(head + Repeat(u"NOT ", 100) + u"SI_ID = 1").ok());
    // Long flat chains are no nesting.
    std::u16string chain = head + u"SI_ID = 0";
    // About 15000 terms joined by OR and AND stay one level deep and must parse.
    for (int i = 1; i < 5000; ++i) chain += u" OR SI_ID = 1 AND SI_ID = 2";
    EXPECT_TRUE(q::Parse(chain).ok());
    // Relation arguments count towards the depth too.
    std::u16string rel = u"SI_ID = 1";
    for (int i = 0; i < 12; ++i) {
        std::u16string quoted;
        // Inside a double-quoted argument, a double quote is written twice. Each wrapping doubles
        // the quotes of the level inside and adds four, so twelve levels hold 16380 quotes.
        for (char16_t ch : rel) {
            quoted += ch;
            if (ch == u'"') quoted += u'"';
        }
        rel = u"PARENTS(\"SI_NAME='R'\", \"" + quoted + u"\")";
    }
    EXPECT_TRUE(q::Parse(head + rel).ok());
    // Twelve relation levels alone fit, but with kMaxDepth − 5 parentheses around them the text
    // exceeds the limit. So each nested argument adds to the depth of the text that contains it.
    EXPECT_FALSE(q::Parse(head + Repeat(u"(", q::kMaxDepth - 5) + rel + Repeat(u")", q::kMaxDepth - 5)).ok());
}

TEST(QueryParse, PrefixesAndMutationsOfRealQueriesNeverCrash)
{
    // Every prefix and every one-character corruption either parses or names an error.
    const char16_t junk[] = {u'\'', u'"', u'(', u')', u',', u'%', u'[', u'-', u'.', u'9', u' ', u'\0', u'\xFFFF'};
    for (const QueryCase& c : PluginQueries()) {
        const std::u16string& text = c.text;
        for (std::size_t n = 0; n <= text.size(); ++n) {
            // Every prefix, the empty one included, must either parse or report a message.
            q::ParseResult r = q::Parse(std::u16string_view(text).substr(0, n));
            EXPECT_TRUE(r.ok() || !r.error.empty());
        }
        // Every third position of every plug-in query is replaced by each unit in junk, so each
        // corrupted text is parsed once per replacement.
        for (std::size_t i = 0; i < text.size(); i += 3) {
            for (char16_t j : junk) {
                std::u16string t = text;
                t[i] = j;
                q::ParseResult r = q::Parse(t);
                EXPECT_TRUE(r.ok() || !r.error.empty());
            }
        }
    }
}

TEST(QueryMatches, TestsOneRecord)
{
    auto parsed = q::Parse(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_NAME = 'Category-Document' AND SI_ID > 3");
    ASSERT_TRUE(parsed.ok());
    // A record is given only as a field callback. The text comparison ignores case, so
    // 'Category-Document' matches the lower-case name.
    auto record = [](std::u16string_view f) -> Value {
        if (f == u"SI_NAME") return std::u16string(u"category-document");
        if (f == u"SI_ID") return int64_t(4);
        return {};
    };
    EXPECT_TRUE(q::Matches(*parsed.query->where, record));
    // A record without fields leaves both comparisons unknown, so the AND fails.
    EXPECT_FALSE(q::Matches(*parsed.query->where, [](std::u16string_view) { return Value{}; }));
    auto ancestor = q::Parse(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ANCESTOR = 4 OR NOT (SI_ANCESTOR = 4)");
    ASSERT_TRUE(ancestor.ok());
    // Without a source to walk, SI_ANCESTOR is neither true nor false, so neither the test nor its
    // negation matches.
    EXPECT_FALSE(q::Matches(*ancestor.query->where, record));  // unknown without a source
}

}  // namespace
