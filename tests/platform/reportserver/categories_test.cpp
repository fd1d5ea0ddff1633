// Categories in the repository: the category interfaces by kind, documents
// added through get_Documents and written by a commit into every view of the
// relation, memberships that wait for their object, the batch size of query
// results, collections that take in objects of other collections, and the
// category lines of repository files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reportserver/categories.h"
#include "reportserver/platform.h"
#include "reportserver/repositoryfile.h"
#include "server_texts.h"

using namespace reportserver;

namespace {

using rs_test::kAdmin;
// The second user, who is no administrator. Tests give Ann rights only through Grant.
constexpr LONG kAnn = 2;

using rs_test::Decimal;

// Corporate: 45 > Regions (400) > Europe (410); personal: 47 > Mine (500).
// Report (900) in Regions; Folder (800) holds it.
class CategoryTest : public ::testing::Test {
protected:
    // Fixed objects are added first so that the tops 45 and 47 exist before any category is placed
    // under them.
    CategoryTest()
    {
        platform.AddUser(UserData{kAdmin, u"admin", 1033, u"UTC", {}, true});
        platform.AddUser(UserData{kAnn, u"ann", 1033, u"UTC", {}, false});
        platform.AddFixedObjects();
        AddCategory(400, kCorporateCategoriesId, u"Regions", false);
        AddCategory(410, 400, u"Europe", false);
        AddCategory(500, kPersonalCategoriesId, u"Mine", true);
        Add(800, 0, u"VantorZelmont.Folder", u"Folder");
        Add(900, 800, u"VantorZelmont.Analysis", u"Report");
        // The membership of 900 in Regions is accepted at once, because both objects are stored.
        EXPECT_TRUE(platform.AddMembership(400, 900));
        admin = platform.OpenDepotix(kAdmin);
    }

    // The caller chooses the id. Kind defaults to the progId, and the id that AddObject returns is
    // passed back.
    LONG Add(LONG id, LONG parent, const char16_t* progId, const char16_t* title, const char16_t* kind = nullptr)
    {
        ObjectData o;
        o.properties->Set(kSI_ID, CComVariant(id));
        o.properties->Set(kSI_PARENTID, CComVariant(parent));
        o.properties->Set(kSI_PROGID, CComVariant(progId));
        o.properties->Set(kSI_KIND, CComVariant(kind ? kind : progId));
        o.properties->Set(kSI_NAME, CComVariant(title));
        return platform.AddObject(std::move(o));
    }
    void AddCategory(LONG id, LONG parent, const char16_t* title, bool personal)
    {
        // The tree decides both the progId and the kind, so a category's interface can depend on
        // them.
        Add(id, parent, personal ? kPersonalCategoryProgId : kCorporateCategoryProgId, title,
            personal ? kPersonalCategoryKind : kCorporateCategoryKind);
    }

    CComPtr<ISInfoObjects> Query(IDepotix* depotix, const std::u16string& text)
    {
        CComPtr<ISInfoObjects> result;
        // On failure the query text is printed narrowed character by character, which is exact
        // only for ASCII text.
        EXPECT_EQ(depotix->Query(CComBSTR(text.c_str()), &result), S_OK) << std::string(text.begin(), text.end());
        return result;
    }
    CComPtr<ISInfoObject> Item(ISInfoObjects* collection, LONG n)
    {
        CComPtr<ISInfoObject> object;
        EXPECT_EQ(collection->get_Item(CComVariant(n), &object), S_OK);
        return object;
    }
    std::vector<LONG> Ids(ISInfoObjects* collection)
    {
        std::vector<LONG> ids;
        LONG count = 0;
        collection->get_Count(&count);
        // Items are numbered from 1 up to the count.
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            Item(collection, i)->get_ID(&id);
            ids.push_back(id);
        }
        return ids;
    }
    std::vector<LONG> Ids(ISObjectRelativeIDs* list)
    {
        std::vector<LONG> ids;
        LONG count = 0;
        EXPECT_EQ(list->get_Count(&count), S_OK);
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            EXPECT_EQ(list->get_Item(CComVariant(i), &id), S_OK);
            ids.push_back(id);
        }
        return ids;
    }
    // The categories of the object, as a PARENTS query of the user gives them.
    std::vector<LONG> CategoriesOf(LONG object, IDepotix* depotix = nullptr)
    {
        // Ids come back in the query's order, which the tests expect to be ascending.
        return Ids(Query(depotix ? depotix : admin.p,
                         u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID=" +
                             Decimal(object) + u"\")"));
    }
    // The documents of the category, as a CHILDREN query gives them.
    std::vector<LONG> DocumentsOf(LONG category)
    {
        return Ids(Query(admin, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE CHILDREN(\"SI_NAME='Category-Document'\", "
                                u"\"SI_ID=" + Decimal(category) + u"\")"));
    }
    // The ids listed in a bag of the stored object.
    std::vector<LONG> Listed(LONG object, const char16_t* bag)
    {
        // The stored object's bag is read directly, without a query. Before returning, the code
        // checks that the bag's SI_TOTAL equals the number of values listed.
        std::vector<LONG> ids;
        const auto data = platform.Find(object);
        const PropertyData* p = data->properties->Find(bag);
        // An object without the bag, or whose property has no nested bag, gives an empty list.
        if (!p || !p->bag) return ids;
        for (const CComVariant& v : p->bag->ListValues()) ids.push_back(v.lVal);
        const PropertyData* total = p->bag->Find(kSI_TOTAL);
        EXPECT_TRUE(total && total->value.lVal == static_cast<LONG>(ids.size()));
        return ids;
    }
    // The document list of a category object of the user's repository, by the interface of its kind.
    CComPtr<ISObjectRelativeIDs> Documents(ISInfoObject* category)
    {
        // The corporate interface is tried first, then the personal one. If the object answers
        // neither, the result is null.
        CComPtr<ISObjectRelativeIDs> documents;
        CComPtr<CategoryObject> corporate;
        CComPtr<PersonalCategoryObject> personal;
        if (SUCCEEDED(category->QueryInterface(IID_CategoryObject, reinterpret_cast<void**>(&corporate)))) {
            EXPECT_EQ(corporate->get_Documents(&documents), S_OK);
        } else if (SUCCEEDED(
                       category->QueryInterface(IID_PersonalCategoryObject, reinterpret_cast<void**>(&personal)))) {
            EXPECT_EQ(personal->get_Documents(&documents), S_OK);
        }
        return documents;
    }

    Platform platform;
    CComPtr<IDepotix> admin;
};

TEST_F(CategoryTest, ACategoryAnswersTheInterfaceOfItsTreeOnly)
{
    struct Case {
        LONG id;
        bool corporate;
        bool personal;
    };
    // Only 400 and 410 (corporate) and 500 (personal) answer a category interface. The report, the
    // folder and the top 45 itself answer neither.
    const Case cases[] = {{400, true, false}, {410, true, false}, {500, false, true},
                          {900, false, false}, {800, false, false}, {kCorporateCategoriesId, false, false}};
    for (const Case& c : cases) {
        CComPtr<ISInfoObject> object = platform.GetInfoObject(kAdmin, c.id);
        ASSERT_TRUE(object) << c.id;
        CComPtr<IUnknown> facet;
        EXPECT_EQ(SUCCEEDED(object->QueryInterface(IID_CategoryObject, reinterpret_cast<void**>(&facet))),
                  c.corporate)
            << c.id;
        // ATL's CComPtr expects to be empty before its address is taken again, so the first result
        // is released here.
        facet.Release();
        EXPECT_EQ(SUCCEEDED(object->QueryInterface(IID_PersonalCategoryObject, reinterpret_cast<void**>(&facet))),
                  c.personal)
            << c.id;
        // Because facet holds only the result of the personal query, the identity check runs only
        // for 500.
        if (!facet) continue;
        // The same object: its IUnknown is the info object's.
        CComPtr<IUnknown> a, b;
        object->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(&a));
        facet->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(&b));
        // COM identity requires the IUnknown reached from either interface to be the same pointer.
        EXPECT_EQ(a.p, b.p);
    }
}

TEST_F(CategoryTest, ACommittedAddMakesAMemberInEveryViewOfTheRelation)
{
    Add(901, 800, u"VantorZelmont.Analysis", u"Second");
    // The collection holds 410 and 500, in that order, as items 1 and 2.
    CComPtr<ISInfoObjects> categories = Query(admin, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID IN (410, 500)");
    CComPtr<ISObjectRelativeIDs> europe = Documents(Item(categories, 1));
    CComPtr<ISObjectRelativeIDs> mine = Documents(Item(categories, 2));
    ASSERT_TRUE(europe && mine);
    EXPECT_EQ(Ids(europe), std::vector<LONG>{});
    EXPECT_EQ(europe->Add(901), S_OK);
    EXPECT_EQ(europe->Add(900), S_OK);
    // A second Add of the same id gives SI_E_DUPLICATE_VALUE, and id 0 gives E_INVALIDARG.
    EXPECT_EQ(europe->Add(900), SI_E_DUPLICATE_VALUE);
    EXPECT_EQ(europe->Add(0), E_INVALIDARG);
    EXPECT_EQ(mine->Add(900), S_OK);
    // The list shows the additions at once, ascending; the repository only after the commit.
    EXPECT_EQ(Ids(europe), (std::vector<LONG>{900, 901}));
    // Before the commit, the repository still lists only the membership made in the constructor.
    EXPECT_EQ(CategoriesOf(900), std::vector<LONG>{400});
    // Another list of the same working copy sees them too.
    EXPECT_EQ(Ids(Documents(Item(categories, 1))), (std::vector<LONG>{900, 901}));

    // One commit writes the memberships of both categories.
    ASSERT_EQ(admin->Commit(categories), S_OK);
    EXPECT_EQ(CategoriesOf(900), (std::vector<LONG>{400, 410, 500}));
    EXPECT_EQ(CategoriesOf(901), std::vector<LONG>{410});
    EXPECT_EQ(DocumentsOf(410), (std::vector<LONG>{900, 901}));
    // The commit also fills the document's own bags, split into corporate (400, 410) and personal
    // (500).
    EXPECT_EQ(Listed(900, kSI_CORPORATE_CATEGORIES), (std::vector<LONG>{400, 410}));
    EXPECT_EQ(Listed(900, kSI_PERSONAL_CATEGORIES), std::vector<LONG>{500});
    // A category read anew from the repository lists the committed documents.
    CComPtr<ISInfoObjects> fresh = Query(admin, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 410");
    EXPECT_EQ(Ids(Documents(Item(fresh, 1))), (std::vector<LONG>{900, 901}));
    // A second commit of the same collection adds nothing twice.
    ASSERT_EQ(admin->Commit(categories), S_OK);
    EXPECT_EQ(Listed(900, kSI_CORPORATE_CATEGORIES), (std::vector<LONG>{400, 410}));
}

TEST_F(CategoryTest, ACommitThatCannotWriteAMembershipWritesNothing)
{
    // Ann may view both categories but may edit only 410.
    platform.Grant(kAnn, 400, kRightView);
    platform.Grant(kAnn, 410, kRightView);
    platform.Grant(kAnn, 410, kRightEdit);
    CComPtr<IDepotix> ann = platform.OpenDepotix(kAnn);

    // Ann may change Europe but not Regions: the whole commit is refused.
    CComPtr<ISInfoObjects> both = Query(ann, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID IN (400, 410)");
    ASSERT_EQ(Ids(both), (std::vector<LONG>{400, 410}));
    // 902 is stored through the platform, so it exists for both additions.
    Add(902, 800, u"VantorZelmont.Analysis", u"Third");
    EXPECT_EQ(Documents(Item(both, 1))->Add(902), S_OK);
    EXPECT_EQ(Documents(Item(both, 2))->Add(902), S_OK);
    // Because Regions cannot be edited, the change to Europe is not written either.
    EXPECT_EQ(ann->Commit(both), E_ACCESSDENIED);
    EXPECT_EQ(CategoriesOf(902), std::vector<LONG>{});

    // A document that is not stored fails the commit; nothing is written.
    CComPtr<ISInfoObjects> europe = Query(ann, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 410");
    EXPECT_EQ(Documents(Item(europe, 1))->Add(902), S_OK);
    // 4242 is not stored, so the commit fails with SI_E_NOT_FOUND, and 902's addition in the same
    // commit is dropped as well.
    EXPECT_EQ(Documents(Item(europe, 1))->Add(4242), S_OK);
    EXPECT_EQ(ann->Commit(europe), SI_E_NOT_FOUND);
    EXPECT_EQ(CategoriesOf(902), std::vector<LONG>{});
}

TEST_F(CategoryTest, AMembershipWaitsForItsObject)
{
    // A membership for an id that is not yet stored is accepted and kept until the object arrives.
    // Repeating it still answers true.
    EXPECT_TRUE(platform.AddMembership(410, 1000));
    EXPECT_TRUE(platform.AddMembership(410, 1000));  // once
    EXPECT_TRUE(platform.AddMembership(500, 1000));
    // A folder, a missing object and a top are each refused as the category.
    EXPECT_FALSE(platform.AddMembership(800, 900));  // no category
    EXPECT_FALSE(platform.AddMembership(999, 900));  // no object at all
    EXPECT_FALSE(platform.AddMembership(kCorporateCategoriesId, 900));
    EXPECT_EQ(CategoriesOf(900), std::vector<LONG>{400});

    // Storing 1000 applies both waiting memberships, the corporate one and the personal one.
    Add(1000, 800, u"VantorZelmont.Analysis", u"Stored later");
    EXPECT_EQ(CategoriesOf(1000), (std::vector<LONG>{410, 500}));
    EXPECT_EQ(Listed(1000, kSI_CORPORATE_CATEGORIES), std::vector<LONG>{410});

    // A new object committed under a waited-for id gets its memberships too.
    EXPECT_TRUE(platform.AddMembership(410, 1001));
    CComPtr<ISInfoObjects> added;
    ASSERT_EQ(admin->NewInfoObjects(&added), S_OK);
    CComPtr<ISPluginManager> manager;
    ASSERT_EQ(admin->get_PluginManager(&manager), S_OK);
    // The kind is registered before GetPluginInfo so that the plugin information for it can be
    // found.
    platform.AddKind(u"VantorZelmont.Analysis", u"Analysis");
    CComPtr<ISPluginInfo> description;
    ASSERT_EQ(manager->GetPluginInfo(CComVariant(u"VantorZelmont.Analysis"), &description), S_OK);
    CComPtr<ISInfoObject> fresh;
    ASSERT_EQ(added->AddNewObject(description, &fresh), S_OK);
    LONG id = 0;
    fresh->get_ID(&id);
    // The new object must receive 1001, the next id after 1000, for the waiting membership to
    // apply to it.
    ASSERT_EQ(id, 1001);
    ASSERT_EQ(admin->Commit(added), S_OK);
    EXPECT_EQ(CategoriesOf(1001), std::vector<LONG>{410});
}

// Memberships given together (AddMemberships) or one by one (AddMembership)
// write the same bags: each membership once, in the order given, a new entry
// under the first number that the list lacks.
class MembershipsTest : public CategoryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MembershipsTest, WriteEachMembershipOnceInOrder)
{
    const bool together = GetParam();
    AddCategory(420, 400, u"Nordics", false);
    AddCategory(430, 400, u"Alps", false);
    // 902's corporate bag lists 400 as entry 1 and, after a gap, 420 as entry 3 (its total says 1).
    Add(902, 800, u"VantorZelmont.Analysis", u"Gaps");
    // A copy of the stored object is edited and written back with Store, leaving entry "2" free
    // between entries "1" and "3".
    ObjectData gaps = *platform.Find(902);
    BagData& bag = gaps.properties->Nested(kSI_CORPORATE_CATEGORIES);
    bag.Set(u"1", CComVariant(400L));
    bag.Set(kSI_TOTAL, CComVariant(1L));
    bag.Set(u"3", CComVariant(420L));
    platform.Store(gaps);

    // 900 is in 400 already; 800 is no category; 1500 is not stored yet.
    const std::vector<std::pair<LONG, LONG>> memberships = {
        {430, 900},  {410, 900},  {400, 900}, {430, 900}, {500, 900}, {800, 900},
        {420, 1500}, {500, 1500}, {420, 1500}, {410, 902}, {420, 902}, {430, 902}};
    // kept starts true. In the one-by-one branch the call comes before && kept, so every
    // membership is still attempted after one has failed.
    bool kept = true;
    if (together) {
        kept = platform.AddMemberships(memberships);
    } else {
        for (const auto& [category, document] : memberships) kept = platform.AddMembership(category, document) && kept;
    }
    EXPECT_FALSE(kept);  // 800; the others are kept
    // 400 stays first. Then 430 and 410 follow in the order given, and the repeats of 430 and 400
    // are skipped.
    EXPECT_EQ(Listed(900, kSI_CORPORATE_CATEGORIES), (std::vector<LONG>{400, 430, 410}));
    EXPECT_EQ(Listed(900, kSI_PERSONAL_CATEGORIES), std::vector<LONG>{500});
    // A query lists the same categories in ascending order, with the personal category included.
    EXPECT_EQ(CategoriesOf(900), (std::vector<LONG>{400, 410, 430, 500}));

    // The list runs on over the entry after the gap, which lists 420 already.
    const auto stored = platform.Find(902);
    std::vector<std::pair<std::u16string, LONG>> entries;
    for (const PropertyData& p : stored->properties->Find(kSI_CORPORATE_CATEGORIES)->bag->properties)
        entries.emplace_back(p.name, p.value.lVal);
    // 410 fills the free number "2". 420 is found already at "3" and skipped. 430 takes "4", and
    // the total becomes 4. Entries stay in the order they were stored, with new ones appended at
    // the end.
    EXPECT_EQ(entries, (std::vector<std::pair<std::u16string, LONG>>{
                           {u"1", 400}, {kSI_TOTAL, 4}, {u"3", 420}, {u"2", 410}, {u"4", 430}}));

    // Storing 1500 applies the waiting memberships, and the repeated 420 appears once.
    Add(1500, 800, u"VantorZelmont.Analysis", u"Stored later");
    EXPECT_EQ(Listed(1500, kSI_CORPORATE_CATEGORIES), std::vector<LONG>{420});
    EXPECT_EQ(Listed(1500, kSI_PERSONAL_CATEGORIES), std::vector<LONG>{500});
}

// The suite runs once with the memberships given one by one (false) and once given together
// (true).
INSTANTIATE_TEST_SUITE_P(TogetherOrOneByOne, MembershipsTest, ::testing::Bool());

TEST_F(CategoryTest, TheBatchSizeCapsEveryResultButItsCount)
{
    // 600 to 604 join 900 under 800, so six objects match.
    for (LONG i = 0; i < 5; ++i) Add(600 + i, 800, u"VantorZelmont.Folder", u"Sub");
    const std::u16string all = u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 800";
    auto countOf = [&](const std::u16string& text) {
        CComPtr<ISInfoObjects> result = Query(admin, text);
        LONG count = 0, total = 0;
        result->get_Count(&count);
        result->get_ResultCount(&total);
        return std::pair<LONG, LONG>(count, total);
    };
    EXPECT_EQ(countOf(all), (std::pair<LONG, LONG>(6, 6)));
    platform.SetBatchSize(2);
    // With a batch size of 2, get_Count gives 2 while get_ResultCount still gives all 6 matches.
    EXPECT_EQ(countOf(all), (std::pair<LONG, LONG>(2, 6)));
    // The batch holds the lowest ids, 600 and 601, not 900.
    EXPECT_EQ(Ids(Query(admin, all)), (std::vector<LONG>{600, 601}));  // ascending ids
    // TOP 1 is below the batch size and gives one object, but the result count stays 6.
    EXPECT_EQ(countOf(u"SELECT TOP 1 SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID = 800"),
              (std::pair<LONG, LONG>(1, 6)));
    // An aggregate count is one object whatever the batch.
    CComPtr<ISInfoObjects> counted = Query(admin, u"SELECT COUNT(SI_ID) FROM CI_INFOOBJECTS WHERE SI_PARENTID = 800");
    CComPtr<PropertyBag> bag;
    CComPtr<Property> aggregate, value;
    ASSERT_EQ(Item(counted, 1)->get_Properties(&bag), S_OK);
    ASSERT_EQ(bag->get_Item(CComVariant(u"SI_AGGREGATE_COUNT"), &aggregate), S_OK);
    CComPtr<PropertyBag> nested;
    ASSERT_EQ(aggregate->get_Properties(&nested), S_OK);
    ASSERT_EQ(nested->get_Item(CComVariant(u"SI_ID"), &value), S_OK);
    CComVariant v;
    value->get_Value(&v);
    EXPECT_EQ(v.lVal, 6);
    // std::nullopt removes the cap again.
    platform.SetBatchSize(std::nullopt);
    EXPECT_EQ(countOf(all), (std::pair<LONG, LONG>(6, 6)));
}

TEST_F(CategoryTest, ACollectionTakesInTheObjectsOfAnotherAndCommitsThem)
{
    CComPtr<ISInfoObjects> first = Query(admin, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 400");
    CComPtr<ISInfoObjects> second = Query(admin, u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 410");
    CComPtr<ISInfoObject> europe = Item(second, 1);
    ASSERT_EQ(europe->put_Title(CComBSTR(u"Europa")), S_OK);
    // An object taken from another collection of the same repository is accepted. Adding it again
    // gives S_FALSE, and a null object gives E_POINTER.
    EXPECT_EQ(first->Add(europe), S_OK);
    EXPECT_EQ(first->Add(europe), S_FALSE);
    EXPECT_EQ(first->Add(nullptr), E_POINTER);
    Platform other;
    other.AddUser(UserData{kAdmin, u"admin", 1033, u"UTC", {}, true});
    const LONG foreign = other.AddObject(0, u"VantorZelmont.Folder", u"Elsewhere");
    // An object from a different Platform is refused with E_INVALIDARG.
    EXPECT_EQ(first->Add(other.GetInfoObject(kAdmin, foreign)), E_INVALIDARG);
    EXPECT_EQ(Ids(first), (std::vector<LONG>{400, 410}));
    LONG total = 0;
    first->get_ResultCount(&total);
    // The result count follows the addition and becomes 2.
    EXPECT_EQ(total, 2);

    ASSERT_EQ(admin->Commit(first), S_OK);
    // Committing the first collection writes the title that was changed in the second collection's
    // object.
    EXPECT_EQ(platform.Find(410)->Text(kSI_NAME), u"Europa");
}

// ---------------------------------------------------------------------------
// Repository files

constexpr const char* kStart = "user 1 administrator admin\nuser 2 ann\nfixed\n";

TEST(CategoryFile, CategoriesTakeTheTreeOfTheirTopAndMembershipsApply)
{
    Platform platform;
    // Line order does not matter to the loader: a member line may come before its category, and a
    // category before its parent.
    const auto result = LoadRepositoryText(platform,
                                           std::string(kStart) +
                                               "member 411 1000\n"  // a host's object, before its category
                                               "category 411 410 \"R&D 'Europe'\"\n"
                                               "category 410 400 Europe owner=ann description=\"Old world\"\n"
                                               "category 400 45 Regions\n"
                                               "category 500 47 Mine owner=ann\n"
                                               "category 510 500 Later\n"
                                               "object 100 0 VantorZelmont.Folder Top\n"
                                               "object 110 100 VantorZelmont.Analysis Report\n"
                                               "member 400 110\nmember 510 110\nmember 500 1000\n",
                                           "test.txt", ".");
    ASSERT_TRUE(result.ok) << result.error;
    // The file holds seven objects, and the fixed line adds five more. Object 1000 is not part of
    // the file.
    EXPECT_EQ(result.objects, 7u + 5u);
    struct Expected {
        LONG id;
        const char16_t* progId;
        const char16_t* kind;
    };
    // A category takes the progId and kind of the top it leads to, however deep it is: 411 reaches
    // 45 through 410 and 400, and 510 reaches 47 through 500.
    for (const Expected& e : {Expected{400, kCorporateCategoryProgId, kCorporateCategoryKind},
                              Expected{411, kCorporateCategoryProgId, kCorporateCategoryKind},
                              Expected{500, kPersonalCategoryProgId, kPersonalCategoryKind},
                              Expected{510, kPersonalCategoryProgId, kPersonalCategoryKind}}) {
        const auto data = platform.Find(e.id);
        ASSERT_TRUE(data) << e.id;
        EXPECT_EQ(data->Text(kSI_PROGID), e.progId) << e.id;
        EXPECT_EQ(data->Text(kSI_KIND), e.kind) << e.id;
    }
    // The quoted title keeps its &, its inner single quotes and its space.
    EXPECT_EQ(platform.Find(411)->Text(kSI_NAME), u"R&D 'Europe'");
    EXPECT_EQ(platform.Find(410)->Text(kSI_DESCRIPTION), u"Old world");
    // owner=ann is stored as Ann's user id in text form.
    EXPECT_EQ(platform.Find(410)->Text(kSI_OWNERID), u"2");

    // The lambda reads a bag like Listed does, but without checking SI_TOTAL, and it tolerates a
    // missing object.
    auto listed = [&](LONG id, const char16_t* bag) {
        std::vector<LONG> ids;
        const auto data = platform.Find(id);
        if (const PropertyData* p = data ? data->properties->Find(bag) : nullptr)
            for (const CComVariant& v : p->bag->ListValues()) ids.push_back(v.lVal);
        return ids;
    };
    EXPECT_EQ(listed(110, kSI_CORPORATE_CATEGORIES), std::vector<LONG>{400});
    EXPECT_EQ(listed(110, kSI_PERSONAL_CATEGORIES), std::vector<LONG>{510});
    // The host's report gets its memberships when it is stored.
    ObjectData report;
    report.properties->Set(kSI_ID, CComVariant(LONG{1000}));
    report.properties->Set(kSI_PARENTID, CComVariant(LONG{100}));
    platform.AddObject(std::move(report));
    // The memberships read from the file wait until 1000 is stored and are applied then.
    EXPECT_EQ(listed(1000, kSI_CORPORATE_CATEGORIES), std::vector<LONG>{411});
    EXPECT_EQ(listed(1000, kSI_PERSONAL_CATEGORIES), std::vector<LONG>{500});
}

TEST(CategoryFile, BadCategoryAndMemberLinesAreNamed)
{
    struct Case {
        const char* text;
        std::size_t line;
        const char* message;
    };
    const Case cases[] = {
        {"category 400 45", 4, "too few fields"},
        {"category 400 x Regions", 4, "the parent \"x\" is no whole number above 0"},
        {"category 400 400 Regions", 4, "category 400 is its own parent"},
        {"category 18 45 Regions", 4, "the object id 18 is a fixed object"},
        {"category 400 45 A\ncategory 400 45 B", 5, "the object id 400 is taken"},
        {"category 400 45 A kind=Other", 4, "unexpected \"kind=Other\""},
        {"category 400 45 A owner=nobody", 4, "there is no user \"nobody\""},
        {"category 400 777 A", 4, "the parent 777 is no object of the file"},
        {"object 100 0 VantorZelmont.Folder F\ncategory 400 100 A", 5,
         "category 400: the parent 100 is no category, and leads to neither top"},
        {"category 400 23 A", 4, "the parent 23 is no category"},
        {"category 400 410 A\ncategory 410 400 B", 4, "object 400 stands below itself"},
        {"category 400 410 A\ncategory 410 420 B\ncategory 420 410 C", 4, "object 400 stands below itself"},
        {"category 400 410 A\ncategory 410 420 B\ncategory 420 100 C\nobject 100 0 P F", 4,
         "category 400: the parent 410 is no category, and leads to neither top"},
        {"category 400 45 A\ncategory 410 400 B\ncategory 420 410 C\ncategory 430 100 D\nobject 100 0 P F", 7,
         "category 430: the parent 100 is no category"},
        {"member 400", 4, "too few fields"},
        {"member 400 1000", 4, "there is no category 400 in the file"},
        {"object 100 0 P F\nmember 100 1000", 5, "there is no category 100 in the file"},
        {"member 45 1000", 4, "there is no category 45 in the file"},
        {"category 400 45 A\nmember 400 999", 5, "there is no object 999 in the file"},
        {"category 1500 45 A\nmember 1500 1200", 5, "an object that a host adds has an id from 1501 on"},
        {"category 400 45 A\nmember 400 1000\nmember 400 1000", 6,
         "object 1000 is given twice as a member of category 400"},
    };
    for (const Case& c : cases) {
        Platform platform;
        // A trailing newline is appended so that the last case line ends like the others.
        const auto result = LoadRepositoryText(platform, std::string(kStart) + c.text + "\n", "test.txt", ".");
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text << ": " << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << c.text << ": " << result.error;
        // Not even the fixed objects from kStart remain, so a file with any bad line stores
        // nothing.
        EXPECT_EQ(platform.ObjectCount(), 0u) << c.text;
    }
}

TEST(CategoryFile, TheConsoleSampleHoldsBothTreesThreeLevelsDeep)
{
    Platform platform;
    // highestObjectId must stay below 1000 so that the report stored next can take id 1000 without
    // a clash.
    const auto result = LoadRepository(platform, ANALYSIS_SOURCE_DIR "/samples/repository/console.txt");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_LT(result.highestObjectId, 1000);
    ObjectData report;
    report.properties->Set(kSI_ID, CComVariant(LONG{1000}));
    report.properties->Set(kSI_PARENTID, CComVariant(result.reportsFolder));
    report.properties->Set(kSI_NAME, CComVariant(u"sales-overview"));
    platform.AddObject(std::move(report));

    CComPtr<IDepotix> depotix = platform.OpenDepotix(1);
    // The lambda lists the titles of 1000's categories in one tree, ordered by name, with an empty
    // string for a missing title.
    auto names = [&](LONG top) {
        CComPtr<ISInfoObjects> result;
        const std::u16string text =
            u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID=1000\") AND "
            u"SI_ANCESTOR=" + Decimal(top) + u" ORDER BY SI_NAME";
        EXPECT_EQ(depotix->Query(CComBSTR(text.c_str()), &result), S_OK);
        std::vector<std::u16string> out;
        LONG count = 0;
        result->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> object;
            result->get_Item(CComVariant(i), &object);
            CComBSTR title;
            object->get_Title(&title);
            out.emplace_back(title.m_str ? title.m_str : u"");
        }
        return out;
    };
    // Three corporate categories must be found, among them the title "R&D 'Europe'".
    const auto corporate = names(kCorporateCategoriesId);
    EXPECT_EQ(corporate.size(), 3u);
    EXPECT_NE(std::find(corporate.begin(), corporate.end(), u"R&D 'Europe'"), corporate.end());
    EXPECT_EQ(names(kPersonalCategoriesId).size(), 1u);

    // Each tree goes three levels deep below its top.
    for (const LONG top : {kCorporateCategoriesId, kPersonalCategoriesId}) {
        CComPtr<ISInfoObjects> deep;
        // A path leaves out the top, so two folders in the path place an object at the third level
        // below its top.
        const std::u16string text = u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ANCESTOR=" + Decimal(top) +
                                    u" AND SI_PATH.SI_NUM_FOLDERS = 2";
        ASSERT_EQ(depotix->Query(CComBSTR(text.c_str()), &deep), S_OK);
        LONG count = 0;
        deep->get_Count(&count);
        EXPECT_GE(count, 1) << top;
    }
    // An object package stands among the folders.
    CComPtr<ISInfoObjects> packages;
    // The query finds object packages by progId among the repository's objects.
    ASSERT_EQ(depotix->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PROGID='VantorZelmont.ObjectPackage'"),
                             &packages),
              S_OK);
    LONG count = 0;
    packages->get_Count(&count);
    EXPECT_GE(count, 1);
}

}  // namespace
