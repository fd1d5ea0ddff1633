// What the admin pages rely on in the repository: deleting a folder, rights
// inherited along SI_PARENTID, moving an object, and two sessions committing the
// same object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reportserver/platform.h"
#include "server_texts.h"

using namespace reportserver;

namespace {

constexpr LONG kAlice = 21;
constexpr LONG kBob = 22;

using rs_test::Decimal;

CComPtr<ISInfoObject> First(ISInfoObjects* collection)
{
    CComPtr<ISInfoObject> object;
    EXPECT_EQ(collection->get_Item(CComVariant(1), &object), S_OK);
    return object;
}

// Root              Alice and Bob: every right, an entry of its own
//   Projects        no entry of its own
//     Plan          no entry of its own
//   Empty           no entry of its own
//   Archive         Alice's own entry: view only
//     Old           no entry of its own
struct Tree {
    Tree()
    {
        platform.AddUser(UserData{kAlice, u"alice", 1033, u"UTC", {}, false});
        platform.AddUser(UserData{kBob, u"bob", 1033, u"UTC", {}, false});
        root = platform.AddObject(0, u"VantorZelmont.Folder", u"Root");
        projects = platform.AddObject(root, u"VantorZelmont.Folder", u"Projects");
        plan = platform.AddObject(projects, u"VantorZelmont.Analysis", u"Plan");
        empty = platform.AddObject(root, u"VantorZelmont.Folder", u"Empty");
        archive = platform.AddObject(root, u"VantorZelmont.Folder", u"Archive");
        old = platform.AddObject(archive, u"VantorZelmont.Analysis", u"Old");
        for (LONG user : {kAlice, kBob})
            for (LONG right : {kRightView, kRightAdd, kRightDelete, kRightEdit}) platform.Grant(user, root, right);
        platform.Grant(kAlice, archive, kRightView);
        platform.AddKind(u"VantorZelmont.Analysis", u"Analysis");
        alice = platform.OpenDepotix(kAlice);
        bob = platform.OpenDepotix(kBob);
    }

    // The objects the condition selects, as a collection of the user's repository.
    static CComPtr<ISInfoObjects> Select(IDepotix* depotix, std::u16string_view condition)
    {
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(depotix->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE " + std::u16string(condition)),
                                 &result),
                  S_OK);
        return result;
    }
    static CComPtr<ISInfoObjects> Load(IDepotix* depotix, LONG id) { return Select(depotix, u"SI_ID = " + Decimal(id)); }

    bool Stored(LONG id) const { return platform.Find(id).has_value(); }
    std::u16string TitleOf(LONG id) const { return platform.Find(id)->Text(kSI_NAME); }
    LONG ParentOf(LONG id) const { return platform.Find(id)->ParentId(); }

    Platform platform;
    LONG root = 0, projects = 0, plan = 0, empty = 0, archive = 0, old = 0;
    CComPtr<IDepotix> alice, bob;
};

TEST(RepositoryRules, DeleteInheritMoveAndConcurrentCommits)
{
    struct Case {
        const char* name;
        // Changes a collection of Alice's repository, maybe acting through Bob's too, and commits it.
        std::function<HRESULT(Tree&)> commit;
        HRESULT expected;
        std::function<void(const Tree&)> check;
    };
    const Case cases[] = {
        {"an empty folder is deleted",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.empty);
             EXPECT_EQ(c->Delete(CComVariant(1)), S_OK);
             return r.alice->Commit(c);
         },
         S_OK, [](const Tree& r) { EXPECT_FALSE(r.Stored(r.empty)); }},
        {"a folder that holds an object is not deleted",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.projects);
             EXPECT_EQ(c->Delete(CComVariant(1)), S_OK);
             return r.alice->Commit(c);
         },
         SI_E_NOT_EMPTY,
         [](const Tree& r) {
             EXPECT_TRUE(r.Stored(r.projects));
             EXPECT_TRUE(r.Stored(r.plan));
         }},
        {"a folder is deleted together with what it holds",
         [](Tree& r) {
             auto c = r.Select(r.alice, u"SI_NAME IN ('Projects', 'Plan')");
             EXPECT_EQ(c->Delete(CComVariant(1)), S_OK);
             EXPECT_EQ(c->Delete(CComVariant(1)), S_OK);
             return r.alice->Commit(c);
         },
         S_OK,
         [](const Tree& r) {
             EXPECT_FALSE(r.Stored(r.projects));
             EXPECT_FALSE(r.Stored(r.plan));
         }},
        {"a folder is not deleted while a new object is committed into it",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.empty);
             CComPtr<ISPluginManager> manager;
             EXPECT_EQ(r.alice->get_PluginManager(&manager), S_OK);
             CComPtr<ISPluginInfo> kind;
             EXPECT_EQ(manager->GetPluginInfo(CComVariant(u"VantorZelmont.Analysis"), &kind), S_OK);
             CComPtr<ISInfoObject> fresh;
             EXPECT_EQ(c->AddNewObject(kind, &fresh), S_OK);
             EXPECT_EQ(fresh->put_ParentID(r.empty), S_OK);
             EXPECT_EQ(c->Delete(CComVariant(1)), S_OK);
             return r.alice->Commit(c);
         },
         SI_E_NOT_EMPTY, [](const Tree& r) { EXPECT_TRUE(r.Stored(r.empty)); }},
        {"an object without an entry of its own takes its folder's rights, two levels up",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.plan);
             EXPECT_EQ(First(c)->put_Title(CComBSTR(u"Plan 2")), S_OK);
             return r.alice->Commit(c);
         },
         S_OK, [](const Tree& r) { EXPECT_EQ(r.TitleOf(r.plan), u"Plan 2"); }},
        {"an entry of its own stops the folder's rights for the objects below it",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.old);
             EXPECT_EQ(First(c)->put_Title(CComBSTR(u"Old 2")), S_OK);
             return r.alice->Commit(c);
         },
         E_ACCESSDENIED, [](const Tree& r) { EXPECT_EQ(r.TitleOf(r.old), u"Old"); }},
        {"moving needs the add right on the new parent",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.plan);
             EXPECT_EQ(First(c)->put_ParentID(r.archive), S_OK);
             return r.alice->Commit(c);
         },
         E_ACCESSDENIED, [](const Tree& r) { EXPECT_EQ(r.ParentOf(r.plan), r.projects); }},
        {"moving into a folder with the add right",
         [](Tree& r) {
             auto c = r.Load(r.alice, r.plan);
             EXPECT_EQ(First(c)->put_ParentID(r.empty), S_OK);
             return r.alice->Commit(c);
         },
         S_OK, [](const Tree& r) { EXPECT_EQ(r.ParentOf(r.plan), r.empty); }},
        {"moving into a folder that another session deleted meanwhile",
         [](Tree& r) {
             auto mine = r.Load(r.alice, r.plan);
             EXPECT_EQ(First(mine)->put_ParentID(r.empty), S_OK);
             auto theirs = r.Load(r.bob, r.empty);
             EXPECT_EQ(theirs->Delete(CComVariant(1)), S_OK);
             EXPECT_EQ(r.bob->Commit(theirs), S_OK);
             return r.alice->Commit(mine);
         },
         SI_E_NOT_FOUND,
         [](const Tree& r) {
             EXPECT_FALSE(r.Stored(r.empty));
             EXPECT_EQ(r.ParentOf(r.plan), r.projects);
         }},
        {"a change of an object that another session deleted meanwhile is not stored again",
         [](Tree& r) {
             auto mine = r.Load(r.alice, r.plan);
             EXPECT_EQ(First(mine)->put_Title(CComBSTR(u"Mine")), S_OK);
             auto theirs = r.Load(r.bob, r.plan);
             EXPECT_EQ(theirs->Delete(CComVariant(1)), S_OK);
             EXPECT_EQ(r.bob->Commit(theirs), S_OK);
             return r.alice->Commit(mine);
         },
         SI_E_NOT_FOUND, [](const Tree& r) { EXPECT_FALSE(r.Stored(r.plan)); }},
        {"a file written to an object that another session deleted meanwhile is not stored again",
         [](Tree& r) {
             auto mine = r.Load(r.alice, r.plan);
             CComPtr<ISFiles> files;
             EXPECT_EQ(First(mine)->get_Files(&files), S_OK);
             EXPECT_EQ(files->Add(CComVariant(u"report.zqt"), 0, CComVariant(u"<a/>"), 0), S_OK);
             auto theirs = r.Load(r.bob, r.plan);
             EXPECT_EQ(theirs->Delete(CComVariant(1)), S_OK);
             EXPECT_EQ(r.bob->Commit(theirs), S_OK);
             return r.alice->Commit(mine);
         },
         SI_E_NOT_FOUND, [](const Tree& r) { EXPECT_FALSE(r.Stored(r.plan)); }},
        {"otherwise the later commit wins",
         [](Tree& r) {
             auto mine = r.Load(r.alice, r.plan);
             auto theirs = r.Load(r.bob, r.plan);
             EXPECT_EQ(First(mine)->put_Title(CComBSTR(u"Alice's")), S_OK);
             EXPECT_EQ(First(theirs)->put_Description(CComBSTR(u"Bob's")), S_OK);
             EXPECT_EQ(r.alice->Commit(mine), S_OK);
             return r.bob->Commit(theirs);
         },
         S_OK,
         [](const Tree& r) {
             // Bob's copy was loaded before Alice's commit: his whole object is stored.
             EXPECT_EQ(r.TitleOf(r.plan), u"Plan");
             EXPECT_EQ(r.platform.Find(r.plan)->Text(kSI_DESCRIPTION), u"Bob's");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        ASSERT_TRUE(tree.alice && tree.bob);
        EXPECT_EQ(c.commit(tree), c.expected);
        c.check(tree);
    }
}

TEST(RepositoryRules, RightsAndVisibilityFollowTheFolders)
{
    Tree t;
    // Asked of the platform, of the session's and of the object's security object.
    struct Expectation {
        LONG Tree::*object;
        LONG right;
        bool granted;
    };
    const Expectation expectations[] = {
        {&Tree::plan, kRightEdit, true},    {&Tree::projects, kRightDelete, true},
        {&Tree::archive, kRightView, true}, {&Tree::archive, kRightEdit, false},
        {&Tree::old, kRightView, true},     {&Tree::old, kRightDelete, false},
    };
    CComPtr<ISZelmontSession> session;
    ASSERT_EQ(t.alice->get_Session(&session), S_OK);
    CComPtr<ISSecurityInfo> sessionSecurity;
    ASSERT_EQ(session->get_SecurityInfo(&sessionSecurity), S_OK);
    for (const Expectation& e : expectations) {
        const LONG id = t.*e.object;
        SCOPED_TRACE(testing::Message() << "object " << id << ", right " << e.right);
        EXPECT_EQ(t.platform.HasRight(kAlice, id, e.right), e.granted);
        LONG answer = -1;
        EXPECT_EQ(sessionSecurity->CheckRight(e.right, CComBSTR((u"#" + Decimal(id)).c_str()), CComBSTR(u""), &answer),
                  S_OK);
        EXPECT_EQ(answer, e.granted ? 1 : 0);
        CComPtr<ISSecurityInfo> objectSecurity;
        ASSERT_EQ(t.platform.GetInfoObject(kAlice, id)->get_SecurityInfo(&objectSecurity), S_OK);
        VARIANT_BOOL granted = VARIANT_FALSE;
        EXPECT_EQ(objectSecurity->HasRight(e.right, &granted), S_OK);
        EXPECT_EQ(granted != VARIANT_FALSE, e.granted);
    }

    // A revoked right leaves an entry of the object's own: the folder's rights no longer reach it.
    t.platform.Revoke(kAlice, t.plan, kRightEdit);
    EXPECT_FALSE(t.platform.HasRight(kAlice, t.plan, kRightEdit));
    EXPECT_FALSE(t.platform.HasRight(kAlice, t.plan, kRightView));
    EXPECT_TRUE(t.platform.HasRight(kBob, t.plan, kRightEdit));

    // A query shows what the user may view through the folders.
    LONG count = 0;
    EXPECT_EQ(Tree::Select(t.alice, u"SI_PARENTID = " + Decimal(t.archive))->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);  // Old
    EXPECT_EQ(Tree::Select(t.alice, u"SI_PARENTID = " + Decimal(t.projects))->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);  // Plan, whose own entry holds no view right now

    // A parent chain that loops ends the walk: no right, and no hang.
    ObjectData looped = *t.platform.Find(t.projects);
    looped.properties->Set(kSI_PARENTID, CComVariant(t.plan));
    t.platform.Store(looped);
    EXPECT_FALSE(t.platform.HasRight(kBob, t.plan, kRightView));
}

// A query's result holds exactly the objects on which the user holds the view
// right, down long chains of folders: entries of the user's own at several
// depths, one without the view right, an object the user owns below it, and
// two objects that stand below each other.
TEST(RepositoryRules, AQueryShowsWhatTheUserMayViewDownLongChains)
{
    constexpr LONG kCarol = 23;
    Platform platform;
    platform.AddUser(UserData{kAlice, u"alice", 1033, u"UTC", {}, false});
    platform.AddUser(UserData{kBob, u"bob", 1033, u"UTC", {}, false});
    platform.AddUser(UserData{kCarol, u"carol", 1033, u"UTC", {}, true});
    std::vector<LONG> chain;
    for (int depth = 0; depth < 300; ++depth)
        chain.push_back(platform.AddObject(depth ? chain.back() : 0, u"VantorZelmont.Folder",
                                           u"F" + Decimal(depth)));
    // Alice: view from the top, an entry without it at depth 100, view again from depth 200.
    platform.Grant(kAlice, chain[0], kRightView);
    platform.Grant(kAlice, chain[100], kRightEdit);
    platform.Grant(kAlice, chain[200], kRightView);
    // Bob: view from depth 150 only, and the owner of an object at depth 50.
    platform.Grant(kBob, chain[150], kRightView);
    ObjectData owned = *platform.Find(chain[50]);
    owned.properties->Set(kSI_OWNERID, CComVariant(kBob));
    platform.Store(owned);
    // Two objects below each other, the second with Bob's view right, and one below them.
    const LONG first = platform.AddObject(0, u"VantorZelmont.Folder", u"Loop A");
    const LONG second = platform.AddObject(first, u"VantorZelmont.Folder", u"Loop B");
    const LONG below = platform.AddObject(second, u"VantorZelmont.Analysis", u"Below the loop");
    ObjectData looped = *platform.Find(first);
    looped.properties->Set(kSI_PARENTID, CComVariant(second));
    platform.Store(looped);
    platform.Grant(kBob, second, kRightView);

    for (const LONG user : {kAlice, kBob, kCarol}) {
        SCOPED_TRACE(user);
        std::vector<LONG> expected;
        for (const LONG id : platform.ObjectIds())
            if (platform.HasRight(user, id, kRightView)) expected.push_back(id);
        CComPtr<ISInfoObjects> result = Tree::Select(platform.OpenDepotix(user), u"SI_ID > 0");
        LONG count = 0;
        ASSERT_EQ(result->get_Count(&count), S_OK);
        std::vector<LONG> ids;
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            CComPtr<ISInfoObject> object;
            ASSERT_EQ(result->get_Item(CComVariant(i), &object), S_OK);
            ASSERT_EQ(object->get_ID(&id), S_OK);
            ids.push_back(id);
        }
        EXPECT_EQ(ids, expected);
    }
    // What the rules above give, counted.
    EXPECT_TRUE(platform.HasRight(kAlice, chain[99], kRightView));
    EXPECT_FALSE(platform.HasRight(kAlice, chain[199], kRightView));
    EXPECT_TRUE(platform.HasRight(kAlice, chain[299], kRightView));
    EXPECT_TRUE(platform.HasRight(kBob, chain[50], kRightView));
    EXPECT_FALSE(platform.HasRight(kBob, chain[51], kRightView));
    EXPECT_TRUE(platform.HasRight(kBob, chain[299], kRightView));
    EXPECT_TRUE(platform.HasRight(kBob, first, kRightView));
    EXPECT_TRUE(platform.HasRight(kBob, below, kRightView));
    EXPECT_FALSE(platform.HasRight(kAlice, first, kRightView));
}

}  // namespace
