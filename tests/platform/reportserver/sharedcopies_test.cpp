// Query results and info objects share the stored object's properties (and one
// derived SI_PATH bag per parent folder) until they are written: a write
// through one must reach nothing else, and a later change of the stored object
// must not reach a result handed out before it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reportserver/categories.h"
#include "reportserver/platform.h"
#include "server_texts.h"

using namespace reportserver;

namespace {

using rs_test::kAdmin;

using rs_test::Decimal;
using rs_test::Text;

// Each test gets its own Platform holding one administrator user and a depotix opened as that
// user. platform is declared before depotix, so it is built before the constructor body opens the
// depotix from it.
struct Shared : ::testing::Test {
    Shared()
    {
        // The administrator is added to the platform before OpenDepotix is asked for a depotix
        // under kAdmin.
        UserData admin;
        admin.id = kAdmin;
        admin.name = u"administrator";
        admin.administrator = true;
        platform.AddUser(admin);
        depotix = platform.OpenDepotix(kAdmin);
    }

    // The objects under the parent, in id order.
    std::vector<CComPtr<ISInfoObject>> Children(LONG parent)
    {
        // For parent 7 the condition becomes "SI_PARENTID = 7"; Select adds the columns and the
        // ORDER BY SI_ID that gives the id order.
        return Select(u"SI_PARENTID = " + Decimal(parent));
    }
    std::vector<CComPtr<ISInfoObject>> Select(const std::u16string& condition)
    {
        // The condition is spliced into a fixed SELECT of SI_ID, SI_NAME and SI_PATH sorted by
        // SI_ID. A failed query is recorded by the EXPECT and leaves found null, so the early
        // return below gives an empty vector and the callers' size checks fail.
        CComPtr<ISInfoObjects> found;
        EXPECT_EQ(depotix->Query(CComBSTR((u"SELECT SI_ID, SI_NAME, SI_PATH FROM CI_INFOOBJECTS WHERE " + condition +
                                           u" ORDER BY SI_ID")
                                              .c_str()),
                                 &found),
                  S_OK);
        std::vector<CComPtr<ISInfoObject>> out;
        LONG count = 0;
        if (!found || FAILED(found->get_Count(&count))) return out;
        // Collection items are fetched by a 1-based index, from 1 through count inclusive.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> object;
            EXPECT_EQ(found->get_Item(CComVariant(i), &object), S_OK);
            out.push_back(object);
        }
        return out;
    }
    CComPtr<ISInfoObject> One(LONG id)
    {
        // EXPECT, not ASSERT, so a missing object yields null and the caller's ASSERT_TRUE stops
        // the test; when more than one is found, only the first is returned.
        auto found = Select(u"SI_ID = " + Decimal(id));
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : found[0];
    }

    // A collection of the object alone, to change and commit.
    CComPtr<ISInfoObjects> Collection(LONG id)
    {
        // Only SI_ID is selected. The collection holds just the object with that id, and it is
        // what Commit receives after its object is changed.
        CComPtr<ISInfoObjects> found;
        EXPECT_EQ(depotix->Query(CComBSTR((u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = " + Decimal(id)).c_str()),
                                 &found),
                  S_OK);
        return found;
    }
    static CComPtr<ISInfoObject> FirstOf(ISInfoObjects* found)
    {
        // A null collection yields a null object without any call, so a failed Collection query
        // ends at the caller's ASSERT_TRUE.
        CComPtr<ISInfoObject> object;
        if (found) {
            EXPECT_EQ(found->get_Item(CComVariant(1), &object), S_OK);
        }
        return object;
    }

    static std::u16string Read(ISInfoObject* object, const char16_t* name)
    {
        CComVariant value;
        if (FAILED(object->get_Property(CComBSTR(name), &value))) return u"<none>";
        CComVariant text;
        if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return u"<not text>";
        return Text(text);
    }
    // The value at a dotted path of the object's bags ("SI_PATH.SI_NUM_FOLDERS"), as text.
    static std::u16string Value(ISInfoObject* object, std::u16string path)
    {
        // For "SI_PATH.SI_NUM_FOLDERS" the loop finds the dot at 7, looks up "SI_PATH" in the
        // object's bag, moves into its nested bag and cuts the path to "SI_NUM_FOLDERS". With no
        // dot left, that item's value is read and converted to text.
        CComPtr<PropertyBag> bag;
        EXPECT_EQ(object->get_PropertyBag(&bag), S_OK);
        for (std::size_t dot; (dot = path.find(u'.')) != std::u16string::npos; path = path.substr(dot + 1)) {
            CComPtr<::Property> property;
            if (FAILED(bag->get_Item(CComVariant(path.substr(0, dot).c_str()), &property))) return u"<none>";
            CComPtr<PropertyBag> nested;
            if (FAILED(property->get_Properties(&nested))) return u"<none>";
            bag = nested;
        }
        CComPtr<::Property> property;
        CComVariant value;
        if (FAILED(bag->get_Item(CComVariant(path.c_str()), &property)) || FAILED(property->get_Value(&value)))
            return u"<none>";
        CComVariant text;
        if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return u"<not text>";
        return Text(text);
    }
    static void SetValue(ISInfoObject* object, std::u16string path, const CComVariant& value)
    {
        // Walks the dotted path as Value does, but through ASSERTs, so a missing segment fails the
        // test and returns before any value is written.
        CComPtr<PropertyBag> bag;
        ASSERT_EQ(object->get_PropertyBag(&bag), S_OK);
        for (std::size_t dot; (dot = path.find(u'.')) != std::u16string::npos; path = path.substr(dot + 1)) {
            CComPtr<::Property> property;
            ASSERT_EQ(bag->get_Item(CComVariant(path.substr(0, dot).c_str()), &property), S_OK);
            CComPtr<PropertyBag> nested;
            ASSERT_EQ(property->get_Properties(&nested), S_OK);
            bag = nested;
        }
        CComPtr<::Property> property;
        ASSERT_EQ(bag->get_Item(CComVariant(path.c_str()), &property), S_OK);
        ASSERT_EQ(property->put_Value(value), S_OK);
    }
    // The SI_PATH of the object as "name:id/name:id" from the parent up, with the count first.
    static std::u16string Path(ISInfoObject* object)
    {
        // Reads SI_FOLDER_NAME1 to SI_FOLDER_NAME9 with their ids and stops at the first missing
        // name. An object in Deep under Left under Top gives "3 Deep:<id> Left:<id> Top:<id>".
        // Levels above nine are never read.
        const std::u16string count = Value(object, u"SI_PATH.SI_NUM_FOLDERS");
        std::u16string out = count;
        for (int k = 1; k <= 9; ++k) {
            const std::u16string n = Decimal(k);
            const std::u16string name = Value(object, u"SI_PATH.SI_FOLDER_NAME" + n);
            if (name == u"<none>") break;
            out += u" " + name + u":" + Value(object, u"SI_PATH.SI_FOLDER_ID" + n);
        }
        return out;
    }

    // Holds the users and stored objects. Tests add objects through it and read stored state
    // straight from it, beside what the depotix hands out.
    Platform platform;
    CComPtr<IDepotix> depotix;
};

TEST_F(Shared, AWriteThroughOneCopyReachesNoOtherCopyNorTheStoredObject)
{
    const LONG folder = platform.AddObject(0, u"VantorZelmont.Folder", u"Folder");
    const LONG first = platform.AddObject(folder, u"VantorZelmont.Analysis", u"First");
    const LONG second = platform.AddObject(folder, u"VantorZelmont.Analysis", u"Second");
    {
        // A copy of First's stored record gains SI_EXTRA.KEY = "kept" and is stored back, so the
        // nested-bag case has a stored value to overwrite.
        ObjectData stored = *platform.Find(first);
        stored.properties->Nested(u"SI_EXTRA").Set(u"KEY", CComVariant(u"kept"));
        platform.Store(stored);
    }

    // One way of writing through an info object: the property path it changes, as Value reads it,
    // with the value expected before and after the write.
    struct Case {
        const char* name;
        std::function<void(ISInfoObject*)> write;
        const char16_t* path;  // what the write changed, as Value reads it
        const char16_t* before;
        const char16_t* after;
    };
    const Case cases[] = {
        {"put_Property", [](ISInfoObject* o) { EXPECT_EQ(o->put_Property(CComBSTR(u"si_name"), CComVariant(u"W")), S_OK); },
         u"SI_NAME", u"First", u"W"},
        {"put_Title", [](ISInfoObject* o) { EXPECT_EQ(o->put_Title(CComBSTR(u"W")), S_OK); }, u"SI_NAME", u"First", u"W"},
        {"new property",
         [](ISInfoObject* o) { EXPECT_EQ(o->put_Property(CComBSTR(u"SI_NEW"), CComVariant(u"W")), S_OK); }, u"SI_NEW",
         u"<none>", u"W"},
        {"nested bag", [](ISInfoObject* o) { SetValue(o, u"SI_EXTRA.KEY", CComVariant(u"W")); }, u"SI_EXTRA.KEY",
         u"kept", u"W"},
        {"derived path", [](ISInfoObject* o) { SetValue(o, u"SI_PATH.SI_FOLDER_NAME1", CComVariant(u"W")); },
         u"SI_PATH.SI_FOLDER_NAME1", u"Folder", u"W"},
    };
    // Every case runs a fresh set of queries. Since no write reaches the store, First is still
    // named "First" with SI_EXTRA.KEY "kept" at the start of each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken from a query made before the write; if it shared unwritten state with results, the
        // check after the write would see the change.
        auto earlier = Children(folder);  // not read before the write
        auto results = Children(folder);
        ASSERT_EQ(results.size(), 2u);
        ASSERT_EQ(earlier.size(), 2u);
        // single comes through GetInfoObject rather than a query, a third way a copy of First is
        // handed out.
        CComPtr<ISInfoObject> single = platform.GetInfoObject(kAdmin, first);
        // results[0] is First, the lower id under folder.
        c.write(results[0]);
        auto later = Children(folder);
        ASSERT_EQ(later.size(), 2u);

        EXPECT_EQ(Value(results[0], c.path), c.after);
        // Only the written result shows the new value. The copies from the earlier query, the
        // later query and GetInfoObject all still show the value from before.
        for (ISInfoObject* other : {earlier[0].p, later[0].p, single.p}) EXPECT_EQ(Value(other, c.path), c.before);
        // The other object of the same query, whose derived path the written one shared.
        EXPECT_EQ(Value(results[1], u"SI_PATH.SI_FOLDER_NAME1"), u"Folder");
        EXPECT_EQ(Read(results[1], u"SI_NAME"), u"Second");
        // The stored objects keep their names. SI_PATH is never stored: it exists only in
        // handed-out results.
        EXPECT_EQ(platform.Find(first)->Text(kSI_NAME), u"First");
        EXPECT_EQ(platform.Find(second)->Text(kSI_NAME), u"Second");
        EXPECT_EQ(platform.Find(first)->properties->Find(u"SI_PATH"), nullptr);
    }
}

TEST_F(Shared, ALaterCommitOrMembershipDoesNotReachResultsHandedOutBefore)
{
    const LONG folder = platform.AddObject(0, u"VantorZelmont.Folder", u"Folder");
    const LONG view = platform.AddObject(folder, u"VantorZelmont.Analysis", u"View");
    platform.AddFixedObjects();
    const LONG category = platform.AddObject(kCorporateCategoriesId, u"VantorZelmont.Category", u"Sales", kCorporateCategoryKind);

    auto untouched = One(view);  // read only after the changes
    // read is read at once, before the changes, while untouched is read only after them, so both a
    // read and an unread earlier result are checked.
    auto read = One(view);
    ASSERT_TRUE(untouched && read);
    EXPECT_EQ(Read(read, u"SI_NAME"), u"View");

    // The platform files the object in a category (a write in place); then
    // another collection renames it and commits.
    ASSERT_TRUE(platform.AddMembership(category, view));
    // A second collection of the view takes the rename and the new SI_DESCRIPTION. Commit writes
    // them to the store, which the check after it confirms.
    CComPtr<ISInfoObjects> writer = Collection(view);
    CComPtr<ISInfoObject> written = FirstOf(writer);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->put_Title(CComBSTR(u"Renamed")), S_OK);
    ASSERT_EQ(written->put_Property(CComBSTR(u"SI_DESCRIPTION"), CComVariant(u"New")), S_OK);
    ASSERT_EQ(depotix->Commit(writer), S_OK);
    ASSERT_EQ(platform.Find(view)->Text(kSI_NAME), u"Renamed");

    // Both results handed out before the changes still show the old name, no description and no
    // corporate-categories total, whether or not they were read before.
    for (ISInfoObject* before : {untouched.p, read.p}) {
        EXPECT_EQ(Read(before, u"SI_NAME"), u"View");
        EXPECT_EQ(Read(before, u"SI_DESCRIPTION"), u"<none>");
        EXPECT_EQ(Value(before, std::u16string(kSI_CORPORATE_CATEGORIES) + u".SI_TOTAL"), u"<none>");
        EXPECT_EQ(Value(before, u"SI_NAME"), u"View");
    }
    // A query after the changes sees all of them: the new name, the description, and SI_TOTAL 1
    // under kSI_CORPORATE_CATEGORIES for the one membership.
    auto after = One(view);
    EXPECT_EQ(Read(after, u"SI_NAME"), u"Renamed");
    EXPECT_EQ(Read(after, u"SI_DESCRIPTION"), u"New");
    EXPECT_EQ(Value(after, std::u16string(kSI_CORPORATE_CATEGORIES) + u".SI_TOTAL"), u"1");
}

TEST_F(Shared, ResultsInDifferentFoldersGetTheirOwnPathsBeforeAndAfterAMove)
{
    // Top > Left > Deep, Top > Right; two objects in each of Left, Deep and Right.
    const LONG top = platform.AddObject(0, u"VantorZelmont.Folder", u"Top");
    const LONG left = platform.AddObject(top, u"VantorZelmont.Folder", u"Left");
    const LONG deep = platform.AddObject(left, u"VantorZelmont.Folder", u"Deep");
    const LONG right = platform.AddObject(top, u"VantorZelmont.Folder", u"Right");
    // Expected paths give the folder count, then the folders from the parent upward; objects in
    // Deep see three folders.
    const std::u16string inLeft = u"2 Left:" + Decimal(left) + u" Top:" + Decimal(top);
    const std::u16string inDeep = u"3 Deep:" + Decimal(deep) + u" Left:" + Decimal(left) + u" Top:" + Decimal(top);
    const std::u16string inRight = u"2 Right:" + Decimal(right) + u" Top:" + Decimal(top);
    std::vector<std::pair<LONG, std::u16string>> expected;
    // Objects are created folder by folder, a then b, so their ids rise in the order of expected,
    // matching the query's ORDER BY SI_ID.
    for (const auto& [parent, path] : {std::pair{left, inLeft}, {deep, inDeep}, {right, inRight}})
        for (const char16_t* name : {u"a", u"b"})
            expected.emplace_back(platform.AddObject(parent, u"VantorZelmont.Analysis", name), path);

    // One query returns objects from three different parent folders, and each must get the path of
    // its own parent.
    const auto results = Select(u"SI_KIND = 'VantorZelmont.Analysis'");
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Read(results[i], u"SI_ID"), Decimal(expected[i].first));
        EXPECT_EQ(Read(results[i], u"si_path"), u"");  // a bag: found, with an empty value
        EXPECT_EQ(Path(results[i]), expected[i].second);
    }
    // A query condition on the path sees the same folders.
    EXPECT_EQ(Select(u"SI_PATH.SI_NUM_FOLDERS = 3 AND SI_KIND = 'VantorZelmont.Analysis'").size(), 2u);

    // Deep moves under Right: the objects in it get the new path, the results before keep theirs.
    CComPtr<ISInfoObjects> mover = Collection(deep);
    CComPtr<ISInfoObject> moved = FirstOf(mover);
    ASSERT_TRUE(moved);
    // Moving Deep under Right and committing changes its stored parent; the objects in Deep keep
    // Deep as their parent.
    ASSERT_EQ(moved->put_ParentID(right), S_OK);
    ASSERT_EQ(depotix->Commit(mover), S_OK);

    // Left's objects were created before Deep's, so in id order now[0] and now[1] are in Left, and
    // now[2] and now[3] are in Deep.
    const auto now = Select(u"SI_PARENTID = " + Decimal(deep) + u" OR SI_PARENTID = " + Decimal(left));
    ASSERT_EQ(now.size(), 4u);
    const std::u16string movedPath = u"3 Deep:" + Decimal(deep) + u" Right:" + Decimal(right) + u" Top:" + Decimal(top);
    EXPECT_EQ(Path(now[0]), inLeft);
    EXPECT_EQ(Path(now[1]), inLeft);
    EXPECT_EQ(Path(now[2]), movedPath);
    EXPECT_EQ(Path(now[3]), movedPath);
    // results[2], the first object in Deep from the query before the move, keeps the path it was
    // handed.
    EXPECT_EQ(Path(results[2]), inDeep);
}

TEST_F(Shared, AnObjectInItsOwnParentsChainStopsItsPathThereWhileItsSiblingDoesNot)
{
    // Loop's parent is Ring and Ring's parent is Loop; Sibling is Ring's child too.
    ObjectData ring;
    // Ids and parents are set directly: Sibling 5000 and Loop 5002 both have Ring 5001 as parent,
    // and Ring's parent is Loop 5002.
    ring.properties->Set(kSI_NAME, CComVariant(u"Ring"));
    ring.properties->Set(kSI_ID, CComVariant(5001L));
    ring.properties->Set(kSI_PARENTID, CComVariant(5002L));
    platform.AddObject(std::move(ring));
    ObjectData sibling;
    sibling.properties->Set(kSI_NAME, CComVariant(u"Sibling"));
    sibling.properties->Set(kSI_ID, CComVariant(5000L));
    sibling.properties->Set(kSI_PARENTID, CComVariant(5001L));
    platform.AddObject(std::move(sibling));
    ObjectData loop;
    loop.properties->Set(kSI_NAME, CComVariant(u"Loop"));
    loop.properties->Set(kSI_ID, CComVariant(5002L));
    loop.properties->Set(kSI_PARENTID, CComVariant(5001L));
    platform.AddObject(std::move(loop));

    // Sibling comes first: its walk from Ring passes Loop; Loop's own walk stops at itself.
    const auto results = Children(5001);
    // By id, Sibling 5000 precedes Loop 5002. Sibling's walk goes to Ring 5001 and then to Loop
    // 5002, whose parent 5001 is already on the walk, giving "2 Ring:5001 Loop:5002". Loop reaches
    // Ring, whose parent is Loop itself, giving "1 Ring:5001".
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(Path(results[0]), u"2 Ring:5001 Loop:5002");
    EXPECT_EQ(Path(results[1]), u"1 Ring:5001");
    // The same path comes from GetInfoObject, outside any query.
    EXPECT_EQ(Path(platform.GetInfoObject(kAdmin, 5002)), u"1 Ring:5001");
}

}  // namespace

namespace {

// One result handed to several threads at once: the first thread to ask for its
// property bag gives it properties of its own while the others read or ask too.
TEST_F(Shared, ThreadsSharingOneResultTakeItsBagWhileOthersRead)
{
    // Each of twenty rounds adds a new report and takes one fresh result of it, so the first
    // request for its property bag happens anew among the threads.
    for (int round = 0; round < 20; ++round) {
        const LONG report = platform.AddObject(0, u"VantorZelmont.Analysis", u"Report");
        CComPtr<ISInfoObject> result = One(report);
        ASSERT_TRUE(result);
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        // Eight threads each make five calls. Even-numbered threads ask for the property bag and
        // odd ones read SI_NAME. good counts the calls that succeeded, and all 40 must succeed.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    if (t % 2 == 0) {
                        CComPtr<PropertyBag> bag;
                        if (result->get_PropertyBag(&bag) == S_OK && bag) ++good;
                    } else if (Read(result, u"SI_NAME") == u"Report") {
                        ++good;
                    }
                }
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(good.load(), 8 * 5);
        // After all threads have finished, the bag the result ended up with still holds the stored
        // name.
        EXPECT_EQ(Value(result, u"SI_NAME"), u"Report");
    }
}

}  // namespace
