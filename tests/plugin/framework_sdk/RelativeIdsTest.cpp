// The category relative-ID collection over the in-memory report server: loading,
// the write-through to the main bag, the pending-add and pending-delete bags,
// enumeration, snapshots, error reports, the thread scope and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "atl/atl.h"
#include "framework_sdk/com/common/objrelativesimpl.h"
#include "jtc/JTCThread.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "qorlib/STrace.h"
#include "reportserver/platform.h"
#include "vyxolib/ReportBrackwellError.h"

// This test program's module: it counts the living objects.
CComModule _Module;

namespace relative_ids_test {

using reportserver::BagData;
using reportserver::ObjectData;
using reportserver::Platform;
using reportserver::UserData;

// The only user SetUp adds; MakeObject opens every working copy for it.
constexpr LONG kUser = 1;
// Passed to LoadRelatives; the thread-scope test expects this value as the thread locale inside
// each scoped method.
constexpr LCID kLocale = 1031;
// Result of get_Item and Delete for an index that matches no element; the report made then carries
// it too.
const HRESULT kNotFound = static_cast<HRESULT>(0x80042A37u);
// Result of Delete when the element is found but its key cannot be removed, as for a text element
// or in a clone.
const HRESULT kDeleteNotFound = static_cast<HRESULT>(0x80042A3Au);

using Values = std::vector<CComVariant>;

// The texts of a bag's numbered entries, as the platform stores them.
std::vector<std::u16string> Texts(const Values& values)
{
    std::vector<std::u16string> out;
    // Because entries are compared as text, an integer 5 and a text "5" give the same result here.
    for (const auto& v : values) out.push_back(sdk::VariantTraceText(v));
    return out;
}
std::vector<std::u16string> T(std::initializer_list<const char16_t*> texts)
{
    // T({}) is an empty list, which Bag also returns for a missing property, so HasBag is used
    // wherever missing must be told from empty.
    return std::vector<std::u16string>(texts.begin(), texts.end());
}

class RelativeIdsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Recording is cleared and restarted before each test, so every check on reports or
        // asserts sees only what this test's calls produced.
        Vyxolibhelper301::ClearBrackwellReports();
        Vyxolibhelper301::StartRecordingBrackwellReports();
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        // The collection's object is opened for kUser, so that user must exist on the platform
        // before MakeObject runs.
        UserData user;
        user.id = kUser;
        user.name = u"admin";
        user.administrator = true;
        platform.AddUser(user);
        // Module locks are compared against this base rather than zero, because objects created
        // outside this test may already hold locks.
        baseLocks = _Module.GetLockCount();
    }
    void TearDown() override
    {
        // The trace tests set a trace level and a sink that writes into a local vector, so the
        // logger is reset before that vector is gone.
        QorLib301::SLogger::Reset();
        QorLib301::SAssertLog::Reset();
        Vyxolibhelper301::ClearBrackwellReports();
        Vyxolibhelper301::StopRecordingBrackwellReports();
    }

    // Stores an object whose main bag lists the values (none: no main bag) and opens its working copy.
    void MakeObject(const Values* main, bool isNew = false, const Values* pendingAdd = nullptr)
    {
        ObjectData object;
        object.properties->Set(u"SI_NAME", CComVariant(u"report"));
        // Only a new object records its loaded IDs as pending adds during LoadRelatives, as the
        // NewObject test checks.
        if (isNew) object.properties->Set(u"SI_NEWOBJECT", CComVariant(true));
        // Without a main list the property is left out entirely, which is the missing-bag case the
        // first loading test covers.
        if (main) object.properties->Nested(u"SI_CORPORATE_CATEGORIES", kMainBagFlags).SetList(*main);
        // Lets a test preset the pending-add bag, to show that loading does not add the same ID to
        // it twice.
        if (pendingAdd) object.properties->Nested(u"SI_ADM_ADD_SI_CATEGORIES").SetList(*pendingAdd);
        const LONG id = platform.AddObject(object);
        info = platform.GetInfoObject(kUser, id);
        ASSERT_TRUE(info);
        // The looping tests call MakeObject more than once, and ATL's CComPtr address-of operator
        // asserts that the pointer is empty.
        bag.Release();
        ASSERT_EQ(info->get_PropertyBag(&bag), S_OK);
    }

    // A loaded collection over the working copy's corporate categories.
    CComPtr<ISObjectRelativeIDs> Load()
    {
        // ATL's CreateInstance returns the object with a reference count of zero.
        CComObject<CComCategoryRelativeIDs>* object = nullptr;
        EXPECT_EQ(CComCategoryRelativeIDs::CreateInstance(&object), S_OK);
        // Takes the first reference, so a failing QueryInterface or Release inside LoadRelatives
        // cannot destroy the object.
        CComPtr<IUnknown> hold(object->GetUnknown());
        // A raw, non-owning pointer, used by tests to read members such as m_nCurrent and
        // m_KeyMap; it stays valid only while some interface reference lives.
        collection = object;
        // The three names are the main bag, the pending-add bag and the pending-delete bag; a
        // missing main bag still loads with S_OK.
        EXPECT_EQ(object->LoadRelatives(bag, CComBSTR(u"SI_CORPORATE_CATEGORIES"),
                                        CComBSTR(u"SI_ADM_ADD_SI_CATEGORIES"),
                                        CComBSTR(u"SI_ADM_DEL_SI_CATEGORIES"), kLocale),
                  S_OK);
        CComPtr<ISObjectRelativeIDs> ids;
        // The returned pointer keeps the object alive after hold is released at the end of this
        // function.
        EXPECT_EQ(hold->QueryInterface(IID_ISObjectRelativeIDs, reinterpret_cast<void**>(&ids)), S_OK);
        return ids;
    }

    // Whether the working copy has the bag property, and the texts of its entries (none when it is missing).
    bool HasBag(const char16_t* name)
    {
        CComPtr<Property> property;
        // Only the result code is used, so any failure of get_Item counts as a missing property.
        return SUCCEEDED(bag->get_Item(CComVariant(name), &property));
    }
    std::vector<std::u16string> Bag(const char16_t* name)
    {
        CComPtr<Property> property;
        // A missing property yields no texts, which tests compare with T({}).
        if (FAILED(bag->get_Item(CComVariant(name), &property))) return {};
        CComPtr<IUnknown> nested;
        EXPECT_EQ(property->GetNestedBag(&nested), S_OK);
        CComPtr<BagCollection> list;
        // The nested bag is read through BagCollection, whose items are numbered from 1.
        EXPECT_EQ(nested->QueryInterface(BagCollection::kIID, reinterpret_cast<void**>(&list)), S_OK);
        LONG count = 0;
        EXPECT_EQ(list->get_Count(&count), S_OK);
        Values values;
        for (LONG i = 1; i <= count; ++i) {
            CComVariant v;
            EXPECT_EQ(list->get_Item(CComVariant(i), &v), S_OK);
            values.push_back(v);
        }
        return Texts(values);
    }
    LONG Flags(const char16_t* name)
    {
        CComPtr<Property> property;
        // -1 marks a missing property, so it cannot equal a flags value a test expects.
        if (FAILED(bag->get_Item(CComVariant(name), &property))) return -1;
        LONG flags = 0;
        // The result code is ignored, so a failing call leaves 0.
        property->get_Flags(&flags);
        return flags;
    }

    // All IDs through get_Item, in order.
    static std::vector<LONG> Ids(ISObjectRelativeIDs* ids)
    {
        LONG count = 0;
        EXPECT_EQ(ids->get_Count(&count), S_OK);
        std::vector<LONG> out;
        // Positions are 1-based in get_Item; reading by position does not move the enumeration
        // position, as the snapshot test's clone shows.
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            EXPECT_EQ(ids->get_Item(CComVariant(i), &id), S_OK);
            out.push_back(id);
        }
        return out;
    }

    Platform platform;
    CComPtr<ISInfoObject> info;
    CComPtr<PropertyBag> bag;
    // Set by each Load, so after a second MakeObject and Load it points at the newest collection.
    CComCategoryRelativeIDs* collection = nullptr;
    LONG baseLocks = 0;
};

// --- Loading --------------------------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, MissingMainBagLoadsEmptyAndTheFirstAddCreatesTheBags)
{
    // With no main bag, the collection loads empty, and Clear has nothing to move, so no bag is
    // created.
    MakeObject(nullptr);
    auto ids = Load();
    LONG count = -1;
    EXPECT_EQ(ids->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids->Clear(), S_OK);
    EXPECT_FALSE(HasBag(u"SI_CORPORATE_CATEGORIES"));

    // The first Add creates both the main bag and the pending-add bag, each with its own flags,
    // because 7 was not loaded.
    EXPECT_EQ(ids->Add(7), S_OK);
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"7"}));
    EXPECT_EQ(Flags(u"SI_CORPORATE_CATEGORIES"), 0x0A000000);
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), T({u"7"}));
    EXPECT_EQ(Flags(u"SI_ADM_ADD_SI_CATEGORIES"), 0x08000000);
    EXPECT_FALSE(HasBag(u"SI_ADM_DEL_SI_CATEGORIES"));
    EXPECT_EQ(Ids(ids), (std::vector<LONG>{7}));
}

TEST_F(RelativeIdsTest, NewObjectRecordsItsLoadedIdsAsPendingAdds)
{
    struct Case {
        const char* name;
        bool isNew;
        // A preset holding 5 shows that the load adds only 9, with no second 5.
        bool preset;  // the pending-add bag already holds 5: the duplicate answer is ignored
        std::vector<std::u16string> pendingAdd;
    };
    const Case cases[] = {
        {"new object", true, false, T({u"5", u"9"})},
        {"new object, 5 already pending", true, true, T({u"5", u"9"})},
        {"stored object", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Values main{CComVariant(5), CComVariant(9)};
        const Values preset{CComVariant(5)};
        // Each case builds a fresh object and collection, so the cases do not share bags.
        MakeObject(&main, c.isNew, c.preset ? &preset : nullptr);
        auto ids = Load();
        EXPECT_EQ(Ids(ids), (std::vector<LONG>{5, 9}));
        EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), c.pendingAdd);
    }
}

// --- get_Item: index resolution --------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, ItemResolvesPositionsKeysAndTexts)
{
    // Mixed integers and texts: a text element keeps its text as its key, whereas integer elements
    // get "#" keys.
    const Values main{CComVariant(5), CComVariant(9), CComVariant(12), CComVariant(u"17"), CComVariant(u"Ab")};
    MakeObject(&main);
    auto ids = Load();

    VARIANT omitted;
    VariantInit(&omitted);
    // A VT_ERROR variant stands for an omitted optional argument, which resolves to the first
    // element like an empty one.
    omitted.vt = VT_ERROR;
    LONG two = 2;
    VARIANT byRef;
    VariantInit(&byRef);
    // A by-reference integer must be read through plVal, so index 2 is resolved to the second
    // element, ID 9.
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &two;
    struct Case {
        const char* name;
        CComVariant index;
        LONG id;
    };
    const Case cases[] = {
        {"empty", CComVariant(), 5},
        {"omitted", CComVariant(omitted), 5},
        {"first", CComVariant(1), 5},
        {"third", CComVariant(3), 12},
        {"ID key", CComVariant(u"#9"), 9},
        {"a double converts", CComVariant(2.0), 9},
        {"by reference", CComVariant(byRef), 9},
        {"a text element is read as its number", CComVariant(u"17"), 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LONG id = -1;
        EXPECT_EQ(ids->get_Item(c.index, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    // Every case succeeded, so none of them produced an error report.
    EXPECT_TRUE(Vyxolibhelper301::BrackwellReports().empty());

    // A text element that is no number is found (case-insensitively) but cannot be read as an ID.
    LONG id = -1;
    // The lookup finds "Ab" by text ignoring case, but converting "Ab" to an ID fails; this fails
    // with no report, unlike an unknown index.
    EXPECT_EQ(ids->get_Item(CComVariant(u"aB"), &id), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(Vyxolibhelper301::BrackwellReports().empty());
}

TEST_F(RelativeIdsTest, ItemOfAnUnknownIndexIsReportedWithTheIndexAsText)
{
    const Values main{CComVariant(5), CComVariant(9), CComVariant(12)};
    MakeObject(&main);
    auto ids = Load();
    struct Case {
        CComVariant index;
        std::u16string argument;
    };
    const Case cases[] = {
        {CComVariant(0), u"0"}, {CComVariant(4), u"4"}, {CComVariant(-1), u"-1"},
        {CComVariant(u"#77"), u"#77"}, {CComVariant(u"nokey"), u"nokey"}, {CComVariant(u"2"), u"2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.argument.begin(), c.argument.end()));
        Vyxolibhelper301::ClearBrackwellReports();
        LONG id = -1;
        EXPECT_EQ(ids->get_Item(c.index, &id), kNotFound);
        // The out value is left as the caller set it when the index is unknown.
        EXPECT_EQ(id, -1);
        const auto reports = Vyxolibhelper301::BrackwellReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].source, kSdkErrorSource);
        EXPECT_EQ(reports[0].iid, IID_ISObjectRelativeIDs);
        EXPECT_EQ(reports[0].resourceId, 42208u);
        EXPECT_EQ(reports[0].hr, kNotFound);
        // The report's only argument is the index as written, including the "#" or sign.
        EXPECT_EQ(reports[0].args, std::vector<std::u16string>{c.argument});
    }
}

// --- Add and Delete with the pending bags ----------------------------------------------------------------------

TEST_F(RelativeIdsTest, AddAndDeleteCancelEachOthersPendingChange)
{
    const Values main{CComVariant(5), CComVariant(9)};
    MakeObject(&main);
    auto ids = Load();

    // 7 was not loaded, so the add is recorded as pending.
    EXPECT_EQ(ids->Add(7), S_OK);
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), T({u"7"}));
    // Deleting an ID that is only a pending add cancels the add instead of recording a pending
    // delete.
    EXPECT_EQ(ids->Delete(CComVariant(u"#7")), S_OK);
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), T({}));
    EXPECT_FALSE(HasBag(u"SI_ADM_DEL_SI_CATEGORIES"));

    // 5 was loaded, so deleting it records a pending delete, in a bag with the same flags as the
    // pending-add bag.
    EXPECT_EQ(ids->Delete(CComVariant(u"#5")), S_OK);
    EXPECT_EQ(Bag(u"SI_ADM_DEL_SI_CATEGORIES"), T({u"5"}));
    EXPECT_EQ(Flags(u"SI_ADM_DEL_SI_CATEGORIES"), 0x08000000);
    // Re-adding a pending delete cancels it and records no pending add.
    EXPECT_EQ(ids->Add(5), S_OK);
    EXPECT_EQ(Bag(u"SI_ADM_DEL_SI_CATEGORIES"), T({}));
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), T({}));

    // The re-added 5 goes to the end of the main bag and of the memory, after 9.
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"9", u"5"}));
    EXPECT_EQ(Ids(ids), (std::vector<LONG>{9, 5}));
}

TEST_F(RelativeIdsTest, DeleteByPositionOrKeyMovesTheLaterKeysDown)
{
    const Values main{CComVariant(5), CComVariant(9), CComVariant(12), CComVariant(20)};
    MakeObject(&main);
    auto ids = Load();

    // A number index is a position, so 2 deletes the second element, ID 9.
    EXPECT_EQ(ids->Delete(CComVariant(2)), S_OK);  // the second element, ID 9
    EXPECT_EQ(Ids(ids), (std::vector<LONG>{5, 12, 20}));
    LONG id = 0;
    // After the shift, key "#20" still resolves, so the key map tracks the new positions.
    EXPECT_EQ(ids->get_Item(CComVariant(u"#20"), &id), S_OK);
    EXPECT_EQ(id, 20);
    EXPECT_EQ(ids->Delete(CComVariant(u"#12")), S_OK);
    EXPECT_EQ(Ids(ids), (std::vector<LONG>{5, 20}));
    EXPECT_EQ(ids->get_Item(CComVariant(u"#20"), &id), S_OK);
    EXPECT_EQ(id, 20);
    // The deleted ID's key is gone from the map.
    EXPECT_EQ(ids->get_Item(CComVariant(u"#9"), &id), kNotFound);
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"5", u"20"}));
    // Both deleted IDs were loaded, so each is recorded as a pending delete in the order deleted.
    EXPECT_EQ(Bag(u"SI_ADM_DEL_SI_CATEGORIES"), T({u"9", u"12"}));
}

TEST_F(RelativeIdsTest, FailedBagWritesLeaveTheCollectionAsItWas)
{
    struct Case {
        const char* fault;
        bool add;  // else Delete("#9")
    };
    const Case cases[] = {
        {"BagCollection::Remove", false},  // the main bag refuses to remove
        {"BagCollection::Add", true},      // the main bag refuses the new ID
        {"PropertyBag::get_Item", true},   // the main bag took the ID, the pending bags cannot be opened
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const Values main{CComVariant(5), CComVariant(9), CComVariant(12)};
        MakeObject(&main);
        auto ids = Load();
        platform.faults().FailCall(c.fault, E_ACCESSDENIED, -1);
        const HRESULT hr = c.add ? ids->Add(30) : ids->Delete(CComVariant(u"#9"));
        // Faults are cleared before checking, because Bag and HasBag read through the same
        // PropertyBag::get_Item that the last case fails.
        platform.faults().ClearFailures();
        EXPECT_EQ(hr, E_ACCESSDENIED);
        if (std::string(c.fault) == "PropertyBag::get_Item") {
            // A bag write already made is not undone, but the memory is not changed.
            EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"5", u"9", u"12", u"30"}));
        } else {
            EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"5", u"9", u"12"}));
        }
        // In every case the memory and the positions are as before the failed call.
        EXPECT_EQ(Ids(ids), (std::vector<LONG>{5, 9, 12}));
        LONG id = 0;
        // The key map is intact as well: key "#12" still finds position 3.
        EXPECT_EQ(ids->get_Item(CComVariant(u"#12"), &id), S_OK);
        EXPECT_EQ(id, 12);
    }
}

TEST_F(RelativeIdsTest, DeleteOfAnIdWithoutKeyIsReported)
{
    const Values main{CComVariant(5), CComVariant(u"17")};
    MakeObject(&main);
    auto ids = Load();
    // Element 2 reads as ID 17, but its key is its text, not "#17".
    EXPECT_EQ(ids->Delete(CComVariant(2)), kDeleteNotFound);
    const auto reports = Vyxolibhelper301::BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].resourceId, 42211u);
    EXPECT_EQ(reports[0].hr, kDeleteNotFound);
    // Unlike the unknown-index report, this one carries no argument.
    EXPECT_TRUE(reports[0].args.empty());
    // The failed delete left the main bag as it was.
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"5", u"17"}));

    Vyxolibhelper301::ClearBrackwellReports();
    // Position 3 is past the two elements, so this gives the same report as an unknown get_Item
    // index.
    EXPECT_EQ(ids->Delete(CComVariant(3)), kNotFound);
    ASSERT_EQ(Vyxolibhelper301::BrackwellReports().size(), 1u);
    EXPECT_EQ(Vyxolibhelper301::BrackwellReports()[0].resourceId, 42208u);
}

TEST_F(RelativeIdsTest, ClearMovesEveryIdThatWasNoPendingAddToThePendingDeletes)
{
    const Values main{CComVariant(1), CComVariant(3)};
    MakeObject(&main);
    auto ids = Load();
    // 2 was not loaded, so it becomes a pending add.
    ASSERT_EQ(ids->Add(2), S_OK);
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), T({u"2"}));
    // Moves the position to 2, to show below that Clear keeps it.
    ASSERT_EQ(ids->Skip(2), S_OK);

    // Clear treats each element like Delete: loaded 1 and 3 become pending deletes, and the
    // pending add 2 is only cancelled.
    EXPECT_EQ(ids->Clear(), S_OK);
    LONG count = -1;
    EXPECT_EQ(ids->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({}));
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), T({}));
    EXPECT_EQ(Bag(u"SI_ADM_DEL_SI_CATEGORIES"), T({u"1", u"3"}));
    // Clear leaves the enumeration position at 2 though no elements remain.
    EXPECT_EQ(collection->m_nCurrent, 2u);
    EXPECT_TRUE(collection->m_KeyMap.isEmpty());
}

// --- Enumeration -----------------------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, NextCopiesWhatIsLeft)
{
    const Values main{CComVariant(5), CComVariant(9), CComVariant(12)};
    MakeObject(&main);
    auto ids = Load();
    // Position 1, so Next starts at the second ID.
    ASSERT_EQ(ids->Skip(1), S_OK);

    LONG out[4] = {0, 0, 0, 0};
    LONG fetched = -1;
    // Fewer than the three asked for remain, so Next copies two and answers S_FALSE.
    EXPECT_EQ(ids->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 12);
    // At the end, Next copies nothing and answers S_FALSE.
    EXPECT_EQ(ids->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);

    ASSERT_EQ(ids->Reset(), S_OK);
    // A null fetched count is accepted when exactly one ID is asked for.
    EXPECT_EQ(ids->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0], 5);
    // Asking for zero with a count pointer copies nothing and succeeds.
    EXPECT_EQ(ids->Next(0, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 0);
    EXPECT_TRUE(Vyxolibhelper301::BrackwellReports().empty());
}

TEST_F(RelativeIdsTest, NextWithoutRoomForTheCountIsReported)
{
    const Values main{CComVariant(5)};
    MakeObject(&main);
    auto ids = Load();
    LONG out[2] = {0, 0};
    // Without a count pointer, any celt other than 1 fails with E_POINTER and a report; a null ID
    // array instead gives an assert and no report, as tested below.
    for (LONG celt : {0, 2, -1}) {
        SCOPED_TRACE(celt);
        Vyxolibhelper301::ClearBrackwellReports();
        EXPECT_EQ(ids->Next(celt, out, nullptr), E_POINTER);
        const auto reports = Vyxolibhelper301::BrackwellReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].resourceId, 42505u);
        EXPECT_EQ(reports[0].hr, E_POINTER);
        EXPECT_EQ(reports[0].iid, IID_ISObjectRelativeIDs);
    }
    // The failed calls left the position at the start.
    EXPECT_EQ(collection->m_nCurrent, 0u);
}

TEST_F(RelativeIdsTest, NextStopsAtATextThatIsNoNumber)
{
    const Values main{CComVariant(5), CComVariant(u"x"), CComVariant(9)};
    MakeObject(&main);
    auto ids = Load();
    LONG out[3] = {0, 0, 0};
    LONG fetched = -1;
    // "x" cannot be read as an ID, so Next stops there with a type mismatch after copying only 5.
    EXPECT_EQ(ids->Next(3, out, &fetched), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(out[0], 5);
    // The position stays on the text that failed, so the next Next would meet it again.
    EXPECT_EQ(collection->m_nCurrent, 1u);
}

TEST_F(RelativeIdsTest, SkipStopsAtTheEndAndAPositionBeyondADeleteFetchesNothing)
{
    const Values main{CComVariant(5), CComVariant(9), CComVariant(12)};
    MakeObject(&main);
    auto ids = Load();
    ASSERT_EQ(ids->Skip(1), S_OK);
    // Skipping exactly to the end succeeds and leaves position 3.
    EXPECT_EQ(ids->Skip(2), S_OK);
    EXPECT_EQ(collection->m_nCurrent, 3u);
    ASSERT_EQ(ids->Reset(), S_OK);
    ASSERT_EQ(ids->Skip(1), S_OK);
    // Only two remain after position 1, so Skip answers S_FALSE and stops at the end, position 3.
    EXPECT_EQ(ids->Skip(3), S_FALSE);
    EXPECT_EQ(collection->m_nCurrent, 3u);

    // Delete does not move the position back, so it stays at 3 with two elements left.
    ASSERT_EQ(ids->Delete(CComVariant(1)), S_OK);  // the position stays beyond the two left
    EXPECT_EQ(collection->m_nCurrent, 3u);
    LONG out = 0;
    LONG fetched = -1;
    EXPECT_EQ(ids->Next(1, &out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(ids->Skip(1), S_FALSE);
}

TEST_F(RelativeIdsTest, EnumeratorAndCloneAreSnapshots)
{
    const Values main{CComVariant(5), CComVariant(9)};
    MakeObject(&main);
    auto ids = Load();
    // The position at the time of cloning is kept by the clone but not by the enumerator.
    ASSERT_EQ(ids->Skip(1), S_OK);

    CComPtr<IUnknown> unknown;
    ASSERT_EQ(ids->_NewEnum(&unknown), S_OK);
    CComPtr<IEnumVARIANT> enumerator;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)), S_OK);
    CComPtr<ISObjectRelativeIDs> clone;
    ASSERT_EQ(ids->Clone(&clone), S_OK);

    // Changes made after _NewEnum and Clone must not reach either of them.
    ASSERT_EQ(ids->Add(7), S_OK);
    ASSERT_EQ(ids->Delete(CComVariant(u"#5")), S_OK);

    CComVariant items[4];
    ULONG fetched = 0;
    // The enumerator starts from the first ID despite the skip and still sees 5 and 9 as VT_I4.
    EXPECT_EQ(enumerator->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(items[0].vt, VT_I4);
    EXPECT_EQ(items[0].lVal, 5);
    EXPECT_EQ(items[1].lVal, 9);

    // Reading by position does not move the clone's position.
    EXPECT_EQ(Ids(clone), (std::vector<LONG>{5, 9}));
    LONG next = 0;
    // Position 1 was kept, so the clone's next ID is 9.
    EXPECT_EQ(clone->Next(1, &next, nullptr), S_OK);  // the clone kept the position
    EXPECT_EQ(next, 9);
    LONG id = 0;
    // The clone has its own key map with the keys of the copied IDs.
    EXPECT_EQ(clone->get_Item(CComVariant(u"#9"), &id), S_OK);
    EXPECT_EQ(id, 9);
}

TEST_F(RelativeIdsTest, CloneHasNoBags)
{
    const Values main{CComVariant(5), CComVariant(9)};
    MakeObject(&main);
    auto ids = Load();
    CComPtr<ISObjectRelativeIDs> clone;
    ASSERT_EQ(ids->Clone(&clone), S_OK);

    // The clone has no bags to write to, so Add fails with E_NOINTERFACE.
    EXPECT_EQ(clone->Add(3), E_NOINTERFACE);
    // Clear succeeds but leaves the clone's IDs, as it has no bags to move them through.
    EXPECT_EQ(clone->Clear(), S_OK);
    EXPECT_EQ(Ids(clone), (std::vector<LONG>{5, 9}));
    // Deleting from a clone fails with the delete-not-found report and leaves its IDs.
    EXPECT_EQ(clone->Delete(CComVariant(u"#9")), kDeleteNotFound);
    const auto reports = Vyxolibhelper301::BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].resourceId, 42211u);
    EXPECT_EQ(Ids(clone), (std::vector<LONG>{5, 9}));
    // Nothing done through the clone reached the original working copy's bags.
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), T({u"5", u"9"}));
}

// --- Null pointers ---------------------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, NullOutPointersAreAssertedAndGiveEPointerWithoutAReport)
{
    const Values main{CComVariant(5)};
    MakeObject(&main);
    auto ids = Load();
    struct Case {
        const char* condition;
        // Each case passes a null out pointer to one method.
        HRESULT (*call)(ISObjectRelativeIDs*);
    };
    const Case cases[] = {
        {"pNElements!=NULL", [](ISObjectRelativeIDs* p) { return p->get_Count(nullptr); }},
        {"pElement!=NULL", [](ISObjectRelativeIDs* p) { return p->get_Item(CComVariant(1), nullptr); }},
        {"pVal!=NULL", [](ISObjectRelativeIDs* p) { return p->_NewEnum(nullptr); }},
        {"ppIEnElements!=NULL", [](ISObjectRelativeIDs* p) { return p->Clone(nullptr); }},
        {"ppElements!=NULL", [](ISObjectRelativeIDs* p) { LONG n = 0; return p->Next(1, nullptr, &n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        QorLib301::SAssertLog::ClearRecords();
        // Each null pointer gives E_POINTER and one assert with exactly the condition text shown.
        EXPECT_EQ(c.call(ids), E_POINTER);
        const auto asserts = QorLib301::SAssertLog::Records();
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].condition, c.condition);
    }
    // Null pointers produce asserts only, never an error report.
    EXPECT_TRUE(Vyxolibhelper301::BrackwellReports().empty());
}

// --- COM identity ----------------------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, AnswersItsInterfacesAndDelegatesIMarshalToTheFreeThreadedMarshaler)
{
    MakeObject(nullptr);
    auto ids = Load();
    IUnknown* self = nullptr;
    ASSERT_EQ(ids->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    // IUnknown and ISObjectRelativeIDs share one address.
    EXPECT_EQ(static_cast<void*>(self), static_cast<void*>(static_cast<ISObjectRelativeIDs*>(ids)));
    self->Release();

    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(ids->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // IDispatch is answered by the same interface pointer, with one type info.
    EXPECT_EQ(static_cast<void*>(dispatch.p), static_cast<void*>(static_cast<ISObjectRelativeIDs*>(ids)));
    UINT typeInfos = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfos), S_OK);
    EXPECT_EQ(typeInfos, 1u);

    CComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(ids->QueryInterface(ISupportErrorInfo::kIID, reinterpret_cast<void**>(&errorInfo)), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ISObjectRelativeIDs), S_OK);
    // Error info is promised only for ISObjectRelativeIDs, not for IDispatch or ISObjectRelatives.
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(ISObjectRelatives::kIID), S_FALSE);

    CComPtr<IMarshal> marshal;
    ASSERT_EQ(ids->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // IMarshal comes from a separate object, the free-threaded marshaler the collection holds.
    EXPECT_NE(static_cast<void*>(marshal.p), static_cast<void*>(static_cast<ISObjectRelativeIDs*>(ids)));
    ASSERT_TRUE(collection->m_pFreeThreadedMarshaler);
    // The marshaler belongs to the collection: its QueryInterface leads back to the collection.
    CComPtr<ISObjectRelativeIDs> back;
    ASSERT_EQ(marshal->QueryInterface(IID_ISObjectRelativeIDs, reinterpret_cast<void**>(&back)), S_OK);
    // QueryInterface on the marshaler returns the same pointer as ids.
    EXPECT_EQ(back.p, ids.p);
    CLSID unmarshaler{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_ISObjectRelativeIDs, ids, MSHCTX_INPROC, nullptr, 0, &unmarshaler), S_OK);
    // For in-process marshaling, the marshaler names CLSID_InProcFreeMarshaler as its unmarshal
    // class.
    EXPECT_EQ(unmarshaler, CLSID_InProcFreeMarshaler);

    // Starting from a non-null value shows that a failed QueryInterface clears the out pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(ids->QueryInterface(ISObjectRelatives::kIID, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The collection is not its own IEnumVARIANT; that comes only from _NewEnum.
    EXPECT_EQ(ids->QueryInterface(IID_IEnumVARIANT, &none), E_NOINTERFACE);
}

TEST_F(RelativeIdsTest, TheModuleStaysLockedWhileCollectionsAndEnumeratorsLive)
{
    const Values main{CComVariant(5)};
    MakeObject(&main);
    {
        auto ids = Load();
        // One lock for the loaded collection.
        EXPECT_EQ(_Module.GetLockCount(), baseLocks + 1);
        CComPtr<ISObjectRelativeIDs> clone;
        ASSERT_EQ(ids->Clone(&clone), S_OK);
        CComPtr<IUnknown> enumerator;
        ASSERT_EQ(ids->_NewEnum(&enumerator), S_OK);
        // The clone and the enumerator each add one lock.
        EXPECT_EQ(_Module.GetLockCount(), baseLocks + 3);
        ids.Release();
        // Releasing the collection drops only its own lock while the clone and the enumerator
        // live.
        EXPECT_EQ(_Module.GetLockCount(), baseLocks + 2);
    }
    // All three are released at the end of the block, so the count is back at the base.
    EXPECT_EQ(_Module.GetLockCount(), baseLocks);
}

// --- The thread scope ------------------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, EveryMethodButResetAndSkipRunsInTheThreadScopeOfTheObjectsLocale)
{
    const Values main{CComVariant(5), CComVariant(9)};
    MakeObject(&main);
    auto ids = Load();

    // What the exit trace of each method sees of the calling thread.
    struct Seen {
        std::u16string method;
        bool adopted;
        LCID locale;
    };
    std::vector<Seen> seen;
    // Level 3 is needed for the entry and exit records to be produced.
    QorLib301::SLogger::SetTraceLevel(3);
    QorLib301::SLogger::SetSink([&](const QorLib301::STraceRecord& record) {
        // Only exit records count; they start with "OUT:".
        if (record.text.rfind(u"OUT:", 0) != 0) return;
        const auto open = record.text.find(u'[');
        // The method name is the text inside the first pair of brackets.
        const auto close = record.text.find(u']');
        // Adoption and locale are read inside the sink, so they show the thread at the moment of
        // the exit trace.
        seen.push_back({record.text.substr(open + 1, close - open - 1), Etc1001204::JTCThread::isAdopted(),
                        QorLib301::SResManager::GetThreadLocale()});
    });

    struct Case {
        const char16_t* method;
        bool inScope;
        HRESULT (*call)(ISObjectRelativeIDs*);
    };
    // Cases run in order on one collection: Add 40 comes before Delete "#40", and Clear comes
    // last.
    const Case cases[] = {
        {u"IEnumTypesImpl::Reset", false, [](ISObjectRelativeIDs* p) { return p->Reset(); }},
        {u"IEnumTypesImpl::Skip", false, [](ISObjectRelativeIDs* p) { return p->Skip(1); }},
        {u"IEnumTypesImpl::get_Count", true, [](ISObjectRelativeIDs* p) { LONG n; return p->get_Count(&n); }},
        {u"IEnumTypesImpl::get_Item", true,
         [](ISObjectRelativeIDs* p) { LONG n; return p->get_Item(CComVariant(1), &n); }},
        {u"IEnumTypesImpl::Next", true, [](ISObjectRelativeIDs* p) { LONG n; return p->Next(1, &n, nullptr); }},
        {u"IEnumTypesImpl::_NewEnum", true,
         [](ISObjectRelativeIDs* p) { CComPtr<IUnknown> e; return p->_NewEnum(&e); }},
        {u"IEnumTypesImpl::Clone", true,
         [](ISObjectRelativeIDs* p) { CComPtr<ISObjectRelativeIDs> c; return p->Clone(&c); }},
        {u"IObjectRelatives::Add", true, [](ISObjectRelativeIDs* p) { return p->Add(40); }},
        {u"IObjectRelatives::Delete", true, [](ISObjectRelativeIDs* p) { return p->Delete(CComVariant(u"#40")); }},
        {u"IObjectRelatives::Clear", true, [](ISObjectRelativeIDs* p) { return p->Clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method, c.method + std::char_traits<char16_t>::length(c.method)));
        seen.clear();
        EXPECT_TRUE(SUCCEEDED(c.call(ids)));
        ASSERT_FALSE(seen.empty());
        // Inner calls may trace exits too; the method's own exit is the last one.
        EXPECT_EQ(seen.back().method, c.method);  // the method's own exit comes last
        EXPECT_EQ(seen.back().adopted, c.inScope);
        // Outside the scope the thread keeps the default locale, inside it gets kLocale from
        // LoadRelatives.
        EXPECT_EQ(seen.back().locale, c.inScope ? kLocale : QorLib301::SResManager::kDefaultLocale);
        // After each call returns, the thread is no longer adopted and no scope is open.
        EXPECT_FALSE(Etc1001204::JTCThread::isAdopted());
        EXPECT_EQ(QorLib301::SResManager::ThreadScopeDepth(), 0u);
    }
}

TEST_F(RelativeIdsTest, TracesEntryAndExitWithArgumentsAndResult)
{
    const Values main{CComVariant(5), CComVariant(9)};
    MakeObject(&main);
    auto ids = Load();
    QorLib301::SLogger::SetTraceLevel(3);
    QorLib301::SLogger::ClearRecords();
    LONG id = 0;
    ASSERT_EQ(ids->get_Item(CComVariant(u"#9"), &id), S_OK);
    const auto records = QorLib301::SLogger::Records();
    ASSERT_GE(records.size(), 2u);
    // Trace records show the collection's address, in the text SPtrToString gives.
    const std::u16string address = QorLib301::SPtrToString(static_cast<const void*>(collection)).str();
    EXPECT_EQ(records.front().level, 3);
    // Entry record: direction, method name in brackets, then the address in brackets.
    EXPECT_EQ(records.front().text.rfind(u"IN:\t[IEnumTypesImpl::get_Item]\t[" + address + u"]\t", 0), 0u);
    // On entry the index is shown and the output is still "-".
    EXPECT_NE(records.front().text.find(u"]\t[#9]\t[-]"), std::u16string::npos);
    EXPECT_EQ(records.back().text.rfind(u"OUT:\t[IEnumTypesImpl::get_Item]\t[", 0), 0u);
    // On exit, the index is followed by the resolved ID 9 and then a bracketed 0.
    EXPECT_NE(records.back().text.find(u"[#9]\t[9] [0]"), std::u16string::npos);
}

// --- Concurrent use --------------------------------------------------------------------------------------------

TEST_F(RelativeIdsTest, AddAndDeleteFromManyThreadsKeepBagAndMemoryInStep)
{
    MakeObject(nullptr);
    auto ids = Load();
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // t * 1000 + i with i below 25 gives each thread its own IDs, so no two threads
                // touch the same ID.
                const LONG id = t * 1000 + i;
                if (FAILED(ids->Add(id))) ++failures;
                // Every other ID goes again, by its key.
                if (i % 2 == 1 && FAILED(ids->Delete(CComVariant((u"#" + sdk::DecimalText(id)).c_str())))) ++failures;
                LONG count = 0;
                // Counting from many threads while others write must not fail.
                if (FAILED(ids->get_Count(&count))) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);

    const auto memory = Ids(ids);
    // 8 threads × 13 kept IDs = 104.
    EXPECT_EQ(memory.size(), static_cast<size_t>(kThreads * ((kPerThread + 1) / 2)));
    std::vector<std::u16string> expected;
    for (LONG id : memory) expected.push_back(sdk::DecimalText(id));
    // Main bag entry i+1 and memory element i hold the same ID, so concurrent writes kept both
    // orders in step.
    EXPECT_EQ(Bag(u"SI_CORPORATE_CATEGORIES"), expected);  // element i is entry i+1
    // None of the IDs were loaded, so every kept ID is still a pending add and every deleted one
    // cancelled its own add.
    EXPECT_EQ(Bag(u"SI_ADM_ADD_SI_CATEGORIES"), expected);  // deletes cancelled their adds
    // Each delete cancelled a pending add, so no pending delete was ever recorded.
    EXPECT_FALSE(HasBag(u"SI_ADM_DEL_SI_CATEGORIES"));
    for (LONG i = 0; i < static_cast<LONG>(memory.size()); ++i)
        EXPECT_EQ(collection->FindIdPosition(memory[static_cast<size_t>(i)]), i);
}

}  // namespace relative_ids_test
