// The in-memory report server through its COM interfaces: properties and bags,
// queries, commits with rights, and the test hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "com/activation.h"
#include "reportserver/classes.h"
#include "reportserver/platform.h"
#include "win/codepage.h"
#include "win/paths.h"
#include "server_texts.h"

using namespace reportserver;
using ATL::CComQIPtr;

namespace {

// The fixture user: SetUp grants it view, edit, delete and add on each of the five objects it
// builds, so only tests that revoke a right see a refusal.
constexpr LONG kUser = 11;
// Holds nothing but the view right on report1, which is all its queries may return.
constexpr LONG kOutsider = 12;

using rs_test::Decimal;
using rs_test::Text;

// Each test gets a fresh Platform with two users and a small tree: Root holds two analyses and the
// folder Middle, and Middle holds Beta; later tests depend on the ids following this insertion
// order.
class ReportServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Locale 1031, the Europe/Berlin zone and the one desktopsettings pair are what the
        // session and user-info tests read back.
        platform.AddUser(UserData{kUser, u"alice", 1031, u"Europe/Berlin", {{u"desktopsettings", u"a=1"}}, false});
        platform.AddUser(UserData{kOutsider, u"bob", 1033, u"UTC", {}, false});
        // Parent 0 puts Root at the top; the tests that write SI_PARENTID = 1000 literally take
        // its id to be 1000.
        root = platform.AddObject(0, u"VantorZelmont.Folder", u"Root");
        // The mixed case of 'Zeta' and 'alpha' shows that ORDER BY SI_NAME does not sort by raw
        // code units, where 'Z' would come before 'a'; the queries return alpha first.
        report1 = platform.AddObject(root, u"VantorZelmont.Analysis", u"Zeta");
        report2 = platform.AddObject(root, u"VantorZelmont.Analysis", u"alpha");
        folder = platform.AddObject(root, u"VantorZelmont.Folder", u"Middle");
        other = platform.AddObject(folder, u"VantorZelmont.Analysis", u"Beta");
        // Every right on every fixture object, so a refusal in a later test comes only from an
        // explicit Revoke.
        for (LONG id : {root, report1, report2, folder, other})
            for (LONG right : {kRightView, kRightEdit, kRightDelete, kRightAdd}) platform.Grant(kUser, id, right);
        // With view on report1 alone, the outsider's unfiltered query returns just Zeta.
        platform.Grant(kOutsider, report1, kRightView);
        // Fixture queries and commits go through this repository, opened as kUser; if it comes
        // back null, ASSERT_TRUE ends SetUp and the test fails at once.
        depotix = platform.OpenDepotix(kUser);
        ASSERT_TRUE(depotix);
    }

    // Runs the text as the fixture user. A non-S_OK result is only recorded as a failure, so the
    // caller can still receive a null pointer.
    CComPtr<ISInfoObjects> Query(std::u16string_view text)
    {
        CComPtr<ISInfoObjects> result;
        CComBSTR q(text);
        EXPECT_EQ(depotix->Query(q, &result), S_OK);
        return result;
    }

    // Fetches items by index from 1 to Count, so the list keeps the collection's order; the ORDER
    // BY checks compare this list.
    std::vector<std::u16string> Titles(ISInfoObjects* result)
    {
        std::vector<std::u16string> out;
        LONG count = 0;
        EXPECT_EQ(result->get_Count(&count), S_OK);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> o;
            EXPECT_EQ(result->get_Item(CComVariant(i), &o), S_OK);
            CComBSTR title;
            o->get_Title(&title);
            out.push_back(Text(title));
        }
        return out;
    }

    // Declared before depotix, so the language destroys it after depotix has released its handle.
    Platform platform;
    // Filled in by SetUp from the ids AddObject returns; 0 only until then.
    LONG root = 0, report1 = 0, report2 = 0, folder = 0, other = 0;
    CComPtr<IDepotix> depotix;
};

// Reads the fixed identity properties, then shows that a new property lives only in the in-memory
// object until a commit.
TEST_F(ReportServer, PropertiesReadAndWriteThroughTheInfoObject)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    ASSERT_TRUE(o);
    LONG id = 0, parent = 0;
    EXPECT_EQ(o->get_ID(&id), S_OK);
    EXPECT_EQ(o->get_ParentID(&parent), S_OK);
    EXPECT_EQ(id, report1);
    EXPECT_EQ(parent, root);
    CComBSTR kind, progId, cuid;
    EXPECT_EQ(o->get_Kind(&kind), S_OK);
    EXPECT_EQ(o->get_ProgID(&progId), S_OK);
    EXPECT_EQ(o->get_CUID(&cuid), S_OK);
    EXPECT_EQ(Text(kind), u"VantorZelmont.Analysis");
    EXPECT_FALSE(Text(cuid).empty());

    CComBSTR name(u"SI_OBJECT_IS_CONTAINER");
    CComVariant value;
    // The name is not present before the put, so the same call first answers
    // SI_E_PROPERTY_NOT_FOUND and then, after the put, returns the stored VT_BOOL.
    EXPECT_EQ(o->get_Property(name, &value), SI_E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(o->put_Property(name, CComVariant(true)), S_OK);
    EXPECT_EQ(o->get_Property(name, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);

    // SI_TITLE names the title.
    EXPECT_EQ(o->put_Property(CComBSTR(u"SI_TITLE"), CComVariant(u"Renamed")), S_OK);
    CComBSTR title;
    EXPECT_EQ(o->get_Title(&title), S_OK);
    EXPECT_EQ(Text(title), u"Renamed");
    CComVariant titleValue;
    // The name is given in lower case and still found: property names match without regard to
    // case, here and in the bag lookup below.
    EXPECT_EQ(o->get_Property(CComBSTR(u"si_title"), &titleValue), S_OK);
    EXPECT_EQ(Text(titleValue.bstrVal), u"Renamed");

    // The same value through the bag and its Property.
    CComPtr<PropertyBag> bag;
    ASSERT_EQ(o->get_PropertyBag(&bag), S_OK);
    CComPtr<Property> p;
    ASSERT_EQ(bag->get_Item(CComVariant(u"si_object_is_container"), &p), S_OK);
    CComVariant viaBag;
    EXPECT_EQ(p->get_Value(&viaBag), S_OK);
    EXPECT_EQ(viaBag.boolVal, VARIANT_TRUE);
    CComPtr<Property> missing;
    // A failed lookup also leaves the out pointer null.
    EXPECT_EQ(bag->get_Item(CComVariant(u"SI_NOPE"), &missing), SI_E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);

    // Nothing reaches the store before a commit.
    EXPECT_EQ(platform.Find(report1)->properties->Find(u"SI_OBJECT_IS_CONTAINER"), nullptr);
}

// The property added with these flags carries a nested bag. Its BagCollection view acts as a
// 1-based list of unique values with a bound total.
TEST_F(ReportServer, NestedBagsServeAsNumberedLists)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    CComPtr<PropertyBag> bag;
    ASSERT_EQ(o->get_PropertyBag(&bag), S_OK);
    CComPtr<Property> categories;
    // A second Add under the same name fails with SI_E_PROPERTY_EXISTS; it does not replace the
    // first property.
    ASSERT_EQ(bag->Add(CComBSTR(u"SI_CORPORATE_CATEGORIES"), CComVariant(u""), 0x0A000000, &categories), S_OK);
    CComPtr<Property> again;
    EXPECT_EQ(bag->Add(CComBSTR(u"SI_CORPORATE_CATEGORIES"), CComVariant(u""), 0x0A000000, &again),
              SI_E_PROPERTY_EXISTS);
    LONG flags = 0;
    EXPECT_EQ(categories->get_Flags(&flags), S_OK);
    EXPECT_EQ(flags, 0x0A000000);

    CComPtr<IUnknown> nested;
    ASSERT_EQ(categories->GetNestedBag(&nested), S_OK);
    CComQIPtr<BagCollection> list(nested);
    ASSERT_TRUE(list);
    // Binding SI_TOTAL keeps that entry equal to the list's count. After two accepted Adds it
    // reads 2, and after the later commit of the single 7 the query finds it at 1.
    EXPECT_EQ(list->BindTotal(CComBSTR(u"SI_TOTAL"), CComBSTR(u"")), S_OK);
    EXPECT_EQ(list->Add(CComVariant(5)), S_OK);
    EXPECT_EQ(list->Add(CComVariant(9)), S_OK);
    // A value already in the list is refused, so the count stays 2.
    EXPECT_EQ(list->Add(CComVariant(9)), SI_E_DUPLICATE_VALUE);

    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    CComVariant second;
    // Indexes start at 1: index 2 holds the second value added, 9, and index 3 is past the end.
    EXPECT_EQ(list->get_Item(CComVariant(2), &second), S_OK);
    EXPECT_EQ(second.lVal, 9);
    CComVariant none;
    EXPECT_EQ(list->get_Item(CComVariant(3), &none), SI_E_PROPERTY_NOT_FOUND);

    // The total stands in the nested bag beside the entries.
    CComQIPtr<PropertyBag> nestedBag(nested);
    CComPtr<Property> total;
    ASSERT_EQ(nestedBag->get_Item(CComVariant(u"SI_TOTAL"), &total), S_OK);
    CComVariant totalValue;
    total->get_Value(&totalValue);
    EXPECT_EQ(totalValue.lVal, 2);

    // Remove by the id's text succeeds exactly when the id is listed.
    EXPECT_EQ(list->Remove(CComVariant(u"5")), S_OK);
    // Removing the same value a second time finds nothing, and only 9 is left.
    EXPECT_EQ(list->Remove(CComVariant(u"5")), SI_E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);

    // Flags are cleared through the list view of the owning bag.
    CComQIPtr<BagCollection> ownList(bag);
    ASSERT_TRUE(ownList);
    // Clearing 0x02000000 from 0x0A000000 leaves 0x08000000; only the named bits go and the rest
    // stay set.
    EXPECT_EQ(ownList->ClearPropertyFlags(CComVariant(u"SI_CORPORATE_CATEGORIES"), 0x02000000), S_OK);
    EXPECT_EQ(categories->get_Flags(&flags), S_OK);
    EXPECT_EQ(flags, 0x08000000);
    EXPECT_EQ(ownList->ClearPropertyFlags(CComVariant(u"SI_NONE"), 0x02000000), SI_E_PROPERTY_NOT_FOUND);

    // After this, the 7 added below is the only entry, so the committed total is 1.
    EXPECT_EQ(list->RemoveAll(), S_OK);
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);

    // The nested bag reaches the store with the commit, and a dotted name finds it.
    CComPtr<ISInfoObjects> parent;
    // Commit takes the collection that o belongs to, and its pending changes, the nested list
    // included, go to the store with it.
    ASSERT_EQ(o->get_ParentInfoObjects(&parent), S_OK);
    EXPECT_EQ(list->Add(CComVariant(7)), S_OK);
    EXPECT_EQ(depotix->Commit(parent), S_OK);
    auto stored = platform.Find(report1);
    ASSERT_TRUE(stored->properties->Find(u"SI_CORPORATE_CATEGORIES"));
    auto values = stored->properties->Find(u"SI_CORPORATE_CATEGORIES")->bag->ListValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].lVal, 7);
    // The dotted name reaches into the nested bag; only report1 has an SI_TOTAL of 1 there.
    EXPECT_EQ(Titles(Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_CORPORATE_CATEGORIES.SI_TOTAL = 1")),
              std::vector<std::u16string>{u"Zeta"});
}

// Covers filtering, name order, TOP with its full total, FetchNext, and the path from a result
// back to the user's session.
TEST_F(ReportServer, QuerySelectsByKindAndParentInOrder)
{
    // Recording has to start before the call; without it the hooks keep nothing, as
    // UntouchedHooksKeepNoCalls shows.
    platform.faults().StartRecording();
    auto result = Query(u"SELECT SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE SI_PROGID = 'VantorZelmont.Analysis' "
                        u"AND SI_PARENTID = " + std::u16string(u"1000") + u" ORDER BY SI_NAME");
    // The hooks keep the text with the call.
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              std::vector<std::u16string>{u"SELECT SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE SI_PROGID = "
                                          u"'VantorZelmont.Analysis' AND SI_PARENTID = 1000 ORDER BY SI_NAME"});
    // root got the first id the platform hands out.
    ASSERT_EQ(root, 1000);
    // Only the two analyses directly under root match. Beta sits under Middle, so the parent
    // filter excludes it.
    EXPECT_EQ(Titles(result), (std::vector<std::u16string>{u"alpha", u"Zeta"}));

    // Sorted descending, the three analyses run Zeta, Beta, alpha, and TOP 1 keeps Zeta.
    auto top = Query(u"SELECT TOP 1 SI_ID FROM CI_INFOOBJECTS WHERE SI_PROGID = 'VantorZelmont.Analysis' "
                     u"ORDER BY SI_NAME DESC");
    EXPECT_EQ(Titles(top), std::vector<std::u16string>{u"Zeta"});
    LONG total = 0;
    // ResultCount counts the matches before TOP cuts them: all three analyses, although Count is
    // 1.
    EXPECT_EQ(top->get_ResultCount(&total), S_OK);
    EXPECT_EQ(total, 3);

    // FetchNext walks the result and says when it ran out.
    CComPtr<ISInfoObject> first, second;
    LONG fetched = -1;
    // FetchNext moves through the items in turn. With one item, the second call returns S_FALSE, a
    // count of 0 and a null object.
    EXPECT_EQ(top->FetchNext(1, &first, &fetched), S_OK);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(top->FetchNext(1, &second, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(second, nullptr);

    // The collection leads back to a repository of the same user.
    CComPtr<IDepotix> back;
    // get_Depotix, get_Session and get_UserInfo lead back to the fixture user, whose locale 1031
    // was set in SetUp.
    ASSERT_EQ(top->get_Depotix(&back), S_OK);
    CComPtr<ISZelmontSession> session;
    ASSERT_EQ(back->get_Session(&session), S_OK);
    CComPtr<ISUserInfo> user;
    ASSERT_EQ(session->get_UserInfo(&user), S_OK);
    LCID locale = 0;
    EXPECT_EQ(user->get_Locale(&locale), S_OK);
    EXPECT_EQ(locale, 1031u);
}

TEST_F(ReportServer, QueryFollowsTheCategoryDocumentRelation)
{
    // Two corporate categories; report1 lists the first in its corporate bag, other both (one of them personal).
    const LONG sales = platform.AddObject(root, u"VantorZelmont.Category", u"Sales");
    const LONG finance = platform.AddObject(root, u"VantorZelmont.Category", u"Finance");
    for (LONG id : {sales, finance}) platform.Grant(kUser, id, kRightView);
    // Copies the stored object, fills the named nested bag with category ids as a list plus its
    // SI_TOTAL, and stores the copy, bypassing the COM objects and Commit.
    auto file = [&](LONG id, std::u16string_view bag, std::vector<CComVariant> categories) {
        ObjectData object = *platform.Find(id);
        BagData& list = object.properties->Nested(bag);
        list.SetList(categories);
        list.Set(u"SI_TOTAL", CComVariant(static_cast<LONG>(categories.size())));
        platform.Store(object);
    };
    file(report1, u"SI_CORPORATE_CATEGORIES", {CComVariant(sales)});
    file(other, u"SI_CORPORATE_CATEGORIES", {CComVariant(sales)});
    file(other, u"SI_PERSONAL_CATEGORIES", {CComVariant(finance)});

    // PARENTS with this relation returns the categories whose ids a document lists. For other,
    // Sales comes from the corporate bag and Finance from the personal one, so both appear.
    auto parentsOf = [&](LONG id) {
        return Titles(Query(u"SELECT SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='Category-Document'\", "
                            u"\"SI_ID=" + win::FromUtf8(std::to_string(id)) + u"\") ORDER BY SI_NAME"));
    };
    EXPECT_EQ(parentsOf(report1), std::vector<std::u16string>{u"Sales"});
    EXPECT_EQ(parentsOf(other), (std::vector<std::u16string>{u"Finance", u"Sales"}));
    EXPECT_TRUE(parentsOf(report2).empty());

    // CHILDREN runs the relation the other way: the documents that list Sales, report1 (Zeta) and
    // other (Beta), in name order.
    auto children = Titles(Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE CHILDREN(\"SI_NAME='Category-Document'\", "
                                 u"\"SI_ID=" + win::FromUtf8(std::to_string(sales)) + u"\") ORDER BY SI_NAME"));
    EXPECT_EQ(children, (std::vector<std::u16string>{u"Beta", u"Zeta"}));
    // Another relation name relates nothing.
    EXPECT_TRUE(Titles(Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='Folder-Hierarchy'\", "
                             u"\"SI_ID=" + win::FromUtf8(std::to_string(report1)) + u"\")"))
                    .empty());
}

// The query has no WHERE, yet only report1 comes back, because results are limited to what the
// querying user may view.
TEST_F(ReportServer, QueryShowsOnlyWhatTheUserMayView)
{
    CComPtr<IDepotix> outsider = platform.OpenDepotix(kOutsider);
    CComPtr<ISInfoObjects> result;
    ASSERT_EQ(outsider->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS"), &result), S_OK);
    EXPECT_EQ(Titles(result), std::vector<std::u16string>{u"Zeta"});
}

TEST_F(ReportServer, UnparsableQueryFailsWithoutResult)
{
    // Each text fails for its own reason: no column list, an unclosed quote, a statement other
    // than SELECT, and nothing at all.
    for (const char16_t* text : {u"SELECT FROM", u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_NAME = 'open",
                                 u"DELETE FROM CI_INFOOBJECTS", u""}) {
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(depotix->Query(CComBSTR(text), &result), SI_E_QUERY_SYNTAX);
        EXPECT_EQ(result, nullptr);
    }
}

TEST_F(ReportServer, CommitWritesChangesAdditionsAndDeletions)
{
    // ORDER BY SI_ID gives insertion order, so item 1 is Zeta and item 2 is alpha; the literal
    // 1000 relies on root getting that id here too.
    auto result = Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 1000 ORDER BY SI_ID");
    ASSERT_EQ(Titles(result), (std::vector<std::u16string>{u"Zeta", u"alpha", u"Middle"}));
    CComPtr<ISInfoObject> zeta;
    ASSERT_EQ(result->get_Item(CComVariant(1), &zeta), S_OK);
    EXPECT_EQ(zeta->put_Title(CComBSTR(u"Zeta 2")), S_OK);
    EXPECT_EQ(zeta->put_Description(CComBSTR(u"changed")), S_OK);
    // Delete only marks the item. The object leaves the store when this collection is committed,
    // and a refused commit keeps it, as CommitWithoutTheRightChangesNothing shows.
    EXPECT_EQ(result->Delete(CComVariant(2)), S_OK);  // alpha

    // Registers the prog id with the plugin manager; the second argument becomes the SI_KIND of
    // new objects, checked as 'Analysis' after the commit.
    platform.AddKind(u"VantorZelmont.Analysis", u"Analysis");
    CComPtr<ISPluginManager> manager;
    ASSERT_EQ(depotix->get_PluginManager(&manager), S_OK);
    CComPtr<ISPluginInfo> info;
    ASSERT_EQ(manager->GetPluginInfo(CComVariant(u"VantorZelmont.Analysis"), &info), S_OK);
    CComPtr<ISPluginInfo> unknown;
    // An unregistered prog id answers S_FALSE with a null info, not an error code.
    EXPECT_EQ(manager->GetPluginInfo(CComVariant(u"VantorZelmont.Nothing"), &unknown), S_FALSE);
    EXPECT_EQ(unknown, nullptr);

    CComPtr<ISInfoObjects> additions;
    // An empty collection for objects not yet in the store. AddNewObject gives the object an id at
    // once, which is read into freshId before any commit.
    ASSERT_EQ(depotix->NewInfoObjects(&additions), S_OK);
    CComPtr<ISInfoObject> fresh;
    ASSERT_EQ(additions->AddNewObject(info, &fresh), S_OK);
    EXPECT_EQ(fresh->put_Title(CComBSTR(u"New")), S_OK);
    EXPECT_EQ(fresh->put_ParentID(folder), S_OK);
    CComPtr<ISFiles> files;
    ASSERT_EQ(fresh->get_Files(&files), S_OK);
    // With flag 0 the third argument is the contents itself, stored as the string's UTF-16 code
    // units.
    EXPECT_EQ(files->Add(CComVariant(u"report.zqt"), 0, CComVariant(u"<x/>"), 0), S_OK);
    LONG freshId = 0;
    fresh->get_ID(&freshId);

    const size_t before = platform.ObjectCount();
    // The first commit writes the rename, the description and the deletion held by result; the
    // second adds the new object.
    EXPECT_EQ(depotix->Commit(result), S_OK);
    EXPECT_EQ(depotix->Commit(additions), S_OK);
    EXPECT_EQ(platform.ObjectCount(), before);  // one added, one deleted
    EXPECT_EQ(platform.Find(report1)->Text(kSI_NAME), u"Zeta 2");
    EXPECT_EQ(platform.Find(report1)->Text(kSI_DESCRIPTION), u"changed");
    EXPECT_FALSE(platform.Find(report2));
    auto added = platform.Find(freshId);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Text(kSI_KIND), u"Analysis");
    EXPECT_EQ(added->ParentId(), folder);
    ASSERT_EQ(added->files.size(), 1u);
    EXPECT_EQ(added->files[0].name, u"report.zqt");
    EXPECT_EQ(added->files[0].bytes.size(), 8u);  // four UTF-16 code units

    // The file reads back through a fresh query.
    auto again = Query(u"SELECT SI_FILES FROM CI_INFOOBJECTS WHERE SI_NAME = 'New'");
    CComPtr<ISInfoObject> o;
    ASSERT_EQ(again->get_Item(CComVariant(1), &o), S_OK);
    CComPtr<ISFiles> storedFiles;
    ASSERT_EQ(o->get_Files(&storedFiles), S_OK);
    CComVariant bytes;
    // File names match without regard to case. A numeric index past the single file is an invalid
    // argument.
    ASSERT_EQ(storedFiles->GetContents(CComVariant(u"REPORT.ZQT"), &bytes), S_OK);
    EXPECT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    CComVariant missing;
    EXPECT_EQ(storedFiles->GetContents(CComVariant(2), &missing), E_INVALIDARG);
}

TEST_F(ReportServer, DeleteTakesTheObjectItselfAndAddReadsALocalFile)
{
    // Deleting by the object: the collection finds it by its id; an object that
    // is not in the collection is a bad index.
    auto result = Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 1000 ORDER BY SI_ID");
    CComPtr<ISInfoObject> alpha;
    ASSERT_EQ(result->get_Item(CComVariant(2), &alpha), S_OK);
    CComPtr<ISInfoObject> beta = platform.GetInfoObject(kUser, other);
    // beta is a real object but not one of this result's items, so deleting it is a bad index.
    // alpha is found by its id and leaves the collection at once.
    EXPECT_EQ(result->Delete(CComVariant(static_cast<IDispatch*>(beta.p))), DISP_E_BADINDEX);
    EXPECT_EQ(result->Delete(CComVariant(static_cast<IDispatch*>(alpha.p))), S_OK);
    EXPECT_EQ(Titles(result), (std::vector<std::u16string>{u"Zeta", u"Middle"}));
    EXPECT_EQ(depotix->Commit(result), S_OK);
    EXPECT_FALSE(platform.Find(report2));

    // Flag 1 with empty contents: the bytes of the local file, under its own name.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("objectmodel-add-" + std::to_string(::getpid()));
    // The process id in the name keeps concurrent runs apart; this local folder hides the
    // fixture's folder id for the rest of the test.
    std::filesystem::create_directories(folder);
    {
        // The stream closes at the end of the block, so the bytes are on disk before Add reads the
        // file.
        std::ofstream out(folder / "Sales.zqt", std::ios::binary);
        out << "<OLAPApplication/>";
    }
    // Add receives the path in the form win::paths::FromNative produces from the native path.
    const std::u16string windowsPath = win::paths::FromNative((folder / "Sales.zqt").string());
    CComPtr<ISInfoObject> zeta = platform.GetInfoObject(kUser, report1);
    CComPtr<ISFiles> files;
    ASSERT_EQ(zeta->get_Files(&files), S_OK);
    // Flag 1 with an empty VARIANT makes Add read the named file and store it under its own name,
    // Sales.zqt; a path that does not exist fails with the Win32 not-found code.
    EXPECT_EQ(files->Add(CComVariant(windowsPath.c_str()), 1, CComVariant(), 0), S_OK);
    const std::u16string missing = win::paths::FromNative((folder / "none.zqt").string());
    EXPECT_EQ(files->Add(CComVariant(missing.c_str()), 1, CComVariant(), 0),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    CComVariant bytes;
    ASSERT_EQ(files->GetContents(CComVariant(u"Sales.zqt"), &bytes), S_OK);
    ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    // "<OLAPApplication/>" was written as 18 single-byte characters. The file's bytes are kept as
    // read, unlike the UTF-16 contents that flag 0 stores.
    EXPECT_EQ(bytes.parray->rgsabound[0].cElements, 18u);
    std::filesystem::remove_all(folder);
}

TEST_F(ReportServer, AddingAFileOfATakenNameReplacesItsBytes)
{
    CComPtr<ISInfoObject> zeta = platform.GetInfoObject(kUser, report1);
    CComPtr<ISFiles> files;
    ASSERT_EQ(zeta->get_Files(&files), S_OK);
    EXPECT_EQ(files->Add(CComVariant(u"Report.zqt"), 0, CComVariant(u"<a/>"), 0), S_OK);
    // The same name in other case refers to the existing entry, so its bytes are replaced and no
    // second file is added.
    EXPECT_EQ(files->Add(CComVariant(u"REPORT.ZQT"), 0, CComVariant(u"<longer/>"), 0), S_OK);
    LONG count = 0;
    EXPECT_EQ(files->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    CComBSTR name;
    LONG size = 0;
    EXPECT_EQ(files->GetFileInfo(1, &name, &size), S_OK);
    EXPECT_EQ(Text(name), u"Report.zqt");  // the first name stays
    EXPECT_EQ(size, 18);                   // nine UTF-16 code units
    // The folder of the object's files in the file repository: a file's URL is the folder and its name.
    CComBSTR path, cuid;
    EXPECT_EQ(files->get_Path(&path), S_OK);
    EXPECT_EQ(zeta->get_CUID(&cuid), S_OK);
    EXPECT_EQ(Text(path), u"repository://Input/" + Text(cuid) + u"/");
    // Contents given as a number are refused with flag 0, and the file list stays as it was.
    EXPECT_EQ(files->Add(CComVariant(u"other.zqt"), 0, CComVariant(7), 0), E_INVALIDARG);
    EXPECT_EQ(files->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(ReportServer, APlainPropertyHoldsNoNestedBag)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    CComPtr<PropertyBag> bag;
    ASSERT_EQ(o->get_PropertyBag(&bag), S_OK);
    CComPtr<Property> name;
    ASSERT_EQ(bag->get_Item(CComVariant(u"SI_NAME"), &name), S_OK);
    CComPtr<IUnknown> nested;
    // SI_NAME holds a plain value, so both ways of reaching a nested bag fail with E_FAIL and
    // leave the out pointer null.
    EXPECT_EQ(name->GetNestedBag(&nested), E_FAIL);
    EXPECT_EQ(nested, nullptr);
    CComPtr<PropertyBag> properties;
    EXPECT_EQ(name->get_Properties(&properties), E_FAIL);
    EXPECT_EQ(properties, nullptr);

    // A property removed from the bag answers "not found" through its old object.
    EXPECT_EQ(bag->Remove(CComVariant(u"si_name")), S_OK);
    CComVariant value;
    // The Property object is still usable, but its entry is gone, so both value and nested-bag
    // calls report not found.
    EXPECT_EQ(name->get_Value(&value), SI_E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(name->get_Properties(&properties), SI_E_PROPERTY_NOT_FOUND);
}

TEST_F(ReportServer, CommitWithoutTheRightChangesNothing)
{
    platform.Revoke(kUser, report2, kRightDelete);
    auto result = Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 1000 ORDER BY SI_ID");
    CComPtr<ISInfoObject> zeta;
    ASSERT_EQ(result->get_Item(CComVariant(1), &zeta), S_OK);
    EXPECT_EQ(zeta->put_Title(CComBSTR(u"Renamed")), S_OK);
    EXPECT_EQ(result->Delete(CComVariant(2)), S_OK);  // alpha: no delete right

    // A single missing right refuses the whole commit: the Zeta rename in the same collection is
    // not written either.
    EXPECT_EQ(depotix->Commit(result), E_ACCESSDENIED);
    EXPECT_EQ(platform.Find(report1)->Text(kSI_NAME), u"Zeta");
    EXPECT_TRUE(platform.Find(report2));

    // A new object under a parent without the add right is refused as well.
    platform.Revoke(kUser, folder, kRightAdd);
    platform.AddKind(u"VantorZelmont.Analysis", u"Analysis");
    CComPtr<ISPluginManager> manager;
    depotix->get_PluginManager(&manager);
    CComPtr<ISPluginInfo> info;
    manager->GetPluginInfo(CComVariant(u"VantorZelmont.Analysis"), &info);
    CComPtr<ISInfoObjects> additions;
    depotix->NewInfoObjects(&additions);
    CComPtr<ISInfoObject> fresh;
    // Creating the object still succeeds; the add right on its parent is checked only at commit.
    ASSERT_EQ(additions->AddNewObject(info, &fresh), S_OK);
    fresh->put_ParentID(folder);
    const size_t before = platform.ObjectCount();
    EXPECT_EQ(depotix->Commit(additions), E_ACCESSDENIED);
    EXPECT_EQ(platform.ObjectCount(), before);

    // Security objects answer the same rights.
    CComPtr<ISSecurityInfo> security;
    // HasRight answers for the object this security info came from, Zeta, where edit is still
    // granted.
    ASSERT_EQ(zeta->get_SecurityInfo(&security), S_OK);
    VARIANT_BOOL granted = VARIANT_FALSE;
    EXPECT_EQ(security->HasRight(kRightEdit, &granted), S_OK);
    EXPECT_EQ(granted, VARIANT_TRUE);
    CComPtr<ISZelmontSession> session;
    ASSERT_EQ(depotix->get_Session(&session), S_OK);
    CComPtr<ISSecurityInfo> sessionSecurity;
    ASSERT_EQ(session->get_SecurityInfo(&sessionSecurity), S_OK);
    LONG answer = -1;
    const CComBSTR key((u"#" + Decimal(report2)).c_str());
    // CheckRight writes 0 for a right not held (delete was revoked above) and 1 for one held
    // (edit), and returns S_OK in both cases.
    EXPECT_EQ(sessionSecurity->CheckRight(kRightDelete, key, CComBSTR(u"Analysis"), &answer), S_OK);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(sessionSecurity->CheckRight(kRightEdit, key, CComBSTR(u"Analysis"), &answer), S_OK);
    EXPECT_EQ(answer, 1);
    // The object is named by its key: "#" and the id in decimal, nothing else.
    for (const char16_t* bad : {u"", u"#", u"23", u"#x", u"# 23", u"#23 ", u"#-1", u"#99999999999"}) {
        // Reset before each call, so the check after it shows that a refused key leaves the answer
        // untouched.
        answer = -1;
        // Each key breaks the rule once: empty, '#' alone, no '#', a non-digit, a space before or
        // after, a sign, and a number beyond the LONG range.
        EXPECT_EQ(sessionSecurity->CheckRight(kRightEdit, CComBSTR(bad), CComBSTR(u"Analysis"), &answer), E_INVALIDARG);
        EXPECT_EQ(answer, -1);
    }
}

TEST_F(ReportServer, UserInformationAnswersSettingsAndTimeZone)
{
    CComPtr<ISZelmontSession> session = platform.Logon(kUser);
    ASSERT_TRUE(session);
    CComPtr<ISUserInfo> base;
    ASSERT_EQ(session->get_UserInfo(&base), S_OK);
    // A static_cast rather than QueryInterface: the object behind ISUserInfo is taken to be an
    // ISZelmontUserInfo.
    auto* user = static_cast<ISZelmontUserInfo*>(base.p);
    LONG id = 0;
    EXPECT_EQ(user->get_UserId(&id), S_OK);
    EXPECT_EQ(id, kUser);
    CComBSTR value, none;
    EXPECT_EQ(user->GetSettingValue(CComBSTR(u"desktopsettings"), &value), S_OK);
    EXPECT_EQ(Text(value), u"a=1");
    // An absent setting answers S_FALSE with an empty string rather than an error.
    EXPECT_EQ(user->GetSettingValue(CComBSTR(u"other"), &none), S_FALSE);
    EXPECT_EQ(Text(none), u"");
    // The session names the user's zone by the in-house string of its name.
    LONG zone = 0;
    EXPECT_EQ(session->get_TimeZone(&zone), S_OK);
    EXPECT_EQ(zone, 62002);
    // TimeZoneStringId returns the same number for the zone name directly.
    EXPECT_EQ(reportserver::TimeZoneStringId(u"Europe/Berlin"), 62002);
    EXPECT_EQ(reportserver::TimeZoneStringId(u"UTC"), 62000);
    // Built field by field; everything except the id and the zone keeps its default.
    reportserver::UserData nowhere;
    nowhere.id = 98;
    nowhere.timeZone = u"Mars/Olympus";
    platform.AddUser(nowhere);
    zone = 0;
    // The user logs on, but its unknown zone makes get_TimeZone fail with SI_E_NOT_FOUND and
    // leaves zone at 0.
    EXPECT_EQ(platform.Logon(98)->get_TimeZone(&zone), SI_E_NOT_FOUND);
    EXPECT_EQ(zone, 0);
    // Lookup matches the name exactly, case included, and an empty name finds nothing.
    EXPECT_FALSE(reportserver::TimeZoneStringId(u"europe/berlin"));
    EXPECT_FALSE(reportserver::TimeZoneStringId(u""));
    // No user 99 exists, so Logon returns a null session.
    EXPECT_FALSE(platform.Logon(99));
}

TEST_F(ReportServer, SwitchedOffInterfaceIsRefused)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    CComPtr<PropertyBag> bag;
    ASSERT_EQ(o->get_PropertyBag(&bag), S_OK);
    // While disabled, QueryInterface for that IID fails on the objects tried here and the out
    // pointer stays null; EnableInterface restores it.
    platform.faults().DisableInterface(BagCollection::kIID);
    CComPtr<BagCollection> list;
    EXPECT_EQ(bag->QueryInterface(&list), E_NOINTERFACE);
    EXPECT_EQ(list, nullptr);
    platform.faults().EnableInterface(BagCollection::kIID);
    EXPECT_EQ(bag->QueryInterface(&list), S_OK);

    // Left disabled at the end; the fixture's Platform belongs to this test alone.
    platform.faults().DisableInterface(ISVersionedInfoObject::kIID);
    CComPtr<ISVersionedInfoObject> versioned;
    EXPECT_EQ(o->QueryInterface(&versioned), E_NOINTERFACE);
}

TEST_F(ReportServer, InjectedFailureHitsOneCall)
{
    CComPtr<ISInfoObjects> result;
    // Without a count, the failure hits only the next call of that name: the first Query fails
    // with a null result and the second succeeds.
    platform.faults().FailCall("IDepotix::Query", E_OUTOFMEMORY);
    EXPECT_EQ(depotix->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS"), &result), E_OUTOFMEMORY);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(depotix->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS"), &result), S_OK);

    // A failed commit changes nothing.
    CComPtr<ISInfoObject> o;
    ASSERT_EQ(result->get_Item(CComVariant(1), &o), S_OK);
    o->put_Title(CComBSTR(u"Other"));
    // With -1 as the third argument, the failure stays on every later Commit until ClearFailures,
    // as the two refused commits show.
    platform.faults().FailCall("Commit", static_cast<HRESULT>(0x80042A00), -1);
    EXPECT_EQ(depotix->Commit(result), static_cast<HRESULT>(0x80042A00));
    EXPECT_EQ(depotix->Commit(result), static_cast<HRESULT>(0x80042A00));
    // Item 1 of the unordered query is root here, so the rename would land on root; the failed
    // commits left its name as 'Root'.
    EXPECT_EQ(platform.Find(root)->Text(kSI_NAME), u"Root");
    platform.faults().ClearFailures();
    EXPECT_EQ(depotix->Commit(result), S_OK);
    EXPECT_EQ(platform.Find(root)->Text(kSI_NAME), u"Other");
}

TEST_F(ReportServer, UntouchedHooksKeepNoCalls)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    // Many calls made without StartRecording; with recording off, the hooks store no call names at
    // all.
    for (int i = 0; i < 20000; ++i) {
        LONG id = 0;
        ASSERT_EQ(o->get_ID(&id), S_OK);
    }
    EXPECT_TRUE(platform.faults().Calls().empty());
}

TEST_F(ReportServer, CallsAreRecordedInOrder)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    // Only calls made after this point are kept, in call order, each named as interface and
    // method.
    platform.faults().StartRecording();
    LONG id = 0;
    CComBSTR title;
    CComPtr<ISInfoObjects> parent;
    CComPtr<IDepotix> repo;
    o->get_ID(&id);
    o->get_Title(&title);
    o->get_ParentInfoObjects(&parent);
    parent->get_Depotix(&repo);
    EXPECT_EQ(platform.faults().Calls(),
              (std::vector<std::string>{"ISInfoObject::get_ID", "ISInfoObject::get_Title",
                                        "ISInfoObject::get_ParentInfoObjects", "ISInfoObjects::get_Depotix"}));
}

TEST_F(ReportServer, DesktopActionsAndDefinitions)
{
    CComPtr<ISInfoObject> o = platform.GetInfoObject(kUser, report1);
    CComPtr<ISDesktopActions> actions;
    ASSERT_EQ(o->get_DesktopActions(&actions), S_OK);
    // Actions added through one pointer are counted through a second pointer from the same object,
    // and RemoveAll on that second pointer empties the first as well.
    EXPECT_EQ(actions->Add(-10000, CComBSTR(u"View"), 13, 0), S_OK);
    EXPECT_EQ(actions->Add(999, CComBSTR(u"Saved Views"), 4, 0), S_OK);
    CComPtr<ISDesktopActions> same;
    ASSERT_EQ(o->get_DesktopActions(&same), S_OK);
    LONG count = 0;
    EXPECT_EQ(same->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(same->RemoveAll(), S_OK);
    EXPECT_EQ(actions->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);

    auto definitions = platform.NewActionDefinitions({u"View", u"upload"});
    CComPtr<IDesktopActionDefinition> def;
    // Index 1 returns the second name, 'upload', so this collection counts from 0; InitializeFrom
    // copies that name into the action.
    ASSERT_EQ(definitions->get_Item(1, &def), S_OK);
    auto action = platform.NewDesktopAction();
    EXPECT_EQ(action->InitializeFrom(def), S_OK);
    EXPECT_EQ(action->SetParameter(CComBSTR(u"requiredAction"), CComBSTR(u"0")), S_OK);
    CComBSTR name, parameter, absent;
    EXPECT_EQ(action->get_Name(&name), S_OK);
    EXPECT_EQ(Text(name), u"upload");
    EXPECT_EQ(action->GetParameter(CComBSTR(u"requiredAction"), &parameter), S_OK);
    EXPECT_EQ(Text(parameter), u"0");
    // A parameter never set answers S_FALSE.
    EXPECT_EQ(action->GetParameter(CComBSTR(u"reportID"), &absent), S_FALSE);
    auto collection = platform.NewDesktopActionCollection();
    EXPECT_EQ(collection->Add(action), S_OK);
    EXPECT_EQ(collection->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST(DesktopActionClasses, CoCreateInstanceMakesThePlatformsObjectsWhileRegistered)
{
    Platform platform;
    platform.faults().StartRecording();
    {
        // The returned object ties the class factories to this platform while it lives; the block
        // ends it before the final loop.
        auto registration = RegisterClasses(platform);
        ASSERT_EQ(registration->Result(), S_OK);
        CComPtr<IDesktopActionCollection> collection;
        EXPECT_EQ(CoCreateInstance(CLSID_DesktopActionCollection, nullptr, CLSCTX_ALL, IDesktopActionCollection::kIID,
                                   reinterpret_cast<void**>(&collection)),
                  S_OK);
        CComPtr<IDesktopAction> action;
        EXPECT_EQ(CoCreateInstance(CLSID_DesktopAction, nullptr, CLSCTX_ALL, IDesktopAction::kIID,
                                   reinterpret_cast<void**>(&action)),
                  S_OK);
        ASSERT_TRUE(collection);
        ASSERT_TRUE(action);
        EXPECT_EQ(collection->Add(action), S_OK);
        // Factory creations are recorded as calls too, named as the class and CreateInstance.
        EXPECT_EQ(platform.faults().Calls(),
                  (std::vector<std::string>{"DesktopActionCollection::CreateInstance", "DesktopAction::CreateInstance",
                                            "IDesktopActionCollection::Add"}));

        // A failure injected into the factory comes back unchanged from CoCreateInstance, with a
        // null object.
        platform.faults().FailCall("DesktopAction::CreateInstance", E_OUTOFMEMORY);
        CComPtr<IDesktopAction> failed;
        EXPECT_EQ(CoCreateInstance(CLSID_DesktopAction, nullptr, CLSCTX_ALL, IDesktopAction::kIID,
                                   reinterpret_cast<void**>(&failed)),
                  E_OUTOFMEMORY);
        EXPECT_FALSE(failed);

        CComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_DesktopAction, CLSCTX_ALL, nullptr, IClassFactory::kIID,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        CComPtr<IUnknown> aggregated;
        // A non-null outer object asks for aggregation, which the factory refuses with a null
        // result.
        EXPECT_EQ(factory->CreateInstance(action, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(aggregated, nullptr);
    }
    for (const CLSID& clsid : {CLSID_DesktopActionCollection, CLSID_DesktopAction}) {
        CComPtr<IUnknown> object;
        // Installed, but served for no platform any more.
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  CLASS_E_CLASSNOTAVAILABLE);
    }
}

TEST(DesktopActionClasses, TheNewestRegistrationAnswersUntilItIsRevoked)
{
    Platform older, newer;
    older.faults().StartRecording();
    newer.faults().StartRecording();
    // Each call creates one DesktopAction through whichever registration currently answers; the
    // platform that served it shows the creation in its own recorded calls.
    auto create = [] {
        CComPtr<IDesktopAction> action;
        EXPECT_EQ(CoCreateInstance(CLSID_DesktopAction, nullptr, CLSCTX_INPROC_SERVER, IDesktopAction::kIID,
                                   reinterpret_cast<void**>(&action)),
                  S_OK);
    };
    const std::vector<std::string> created = {"DesktopAction::CreateInstance"};
    auto olderRegistration = RegisterClasses(older);
    {
        // Registered after older, so it serves creations while it lives, and older records none.
        auto newerRegistration = RegisterClasses(newer);
        create();
        EXPECT_EQ(newer.faults().Calls(), created);
        EXPECT_TRUE(older.faults().Calls().empty());
    }
    // With the newer registration destroyed at the end of its block, older serves again; newer
    // still keeps its one earlier creation.
    create();
    EXPECT_EQ(older.faults().Calls(), created);
    EXPECT_EQ(newer.faults().Calls(), created);
}

}  // namespace
