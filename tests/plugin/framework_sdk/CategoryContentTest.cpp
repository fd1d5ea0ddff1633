// The category content layers of a plug-in object over the in-memory report
// server: Initialize, the cached category collections, AfterCommit and
// CreateChildObject, with a small plug-in class that derives from them the
// way the plug-in object does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "atl/atl.h"
#include "framework_sdk/com/common/CategoryContent.h"
#include "jtc/JTCThread.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "qorlib/STrace.h"
#include "reportserver/platform.h"
#include "vyxolib/ReportBrackwellError.h"

// Each live CComObject holds a lock on this module, so tests compare the lock count with baseLocks
// to count how many plug-ins and collections are still alive.
extern CComModule _Module;  // defined with the relative-ID tests

using reportserver::ObjectData;
using reportserver::Platform;
using reportserver::UserData;

namespace {

// The user whose working copies every test fetches; SetUp registers it as an administrator.
constexpr LONG kUser = 1;
// The locale stored on each test object; tests expect it to reach m_ObjectLocale, the collections
// and the thread scope.
constexpr LCID kLocale = 1036;
// The class and library ids passed to the ICategoryContent template; with DECLARE_NO_REGISTRY they
// are never registered.
inline constexpr CLSID kClsidTestPlugin = MakeGuid("0B1D3F5A-7C9E-4A2B-8D6F-1E3A5C7B9D20");
inline constexpr GUID kLibidTestPlugin = MakeGuid("0B1D3F5A-7C9E-4A2B-8D6F-1E3A5C7B9D21");

// The producer interface of the plug-in's own type library.
struct ITestProducer : IDispatch {
    static constexpr IID kIID = MakeGuid("0B1D3F5A-7C9E-4A2B-8D6F-1E3A5C7B9D22");
    virtual HRESULT PublishToYQP(IUnknown* xmlDoc, BSTR url, BSTR filePath) = 0;

protected:
    // The protected non-virtual destructor lets objects go away only through COM reference
    // counting, never by delete through this interface.
    ~ITestProducer() = default;
};

// What CreateChildObject's call of the object's own get_ID saw of the calling thread.
struct ThreadState {
    // Whether JTCThread reported the calling thread as adopted at the time of the call.
    bool adopted = false;
    // The thread locale seen at the call; it stays 0 until get_ID has run.
    LCID locale = 0;
};

// Each listed method only satisfies a pure virtual of the SDK interfaces and answers E_NOTIMPL;
// override makes the build fail if a signature stops matching a base method.
#define NOT_HERE(signature) \
    HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }

// A plug-in object as the plug-in builds it: the SDK layers answer Initialize,
// AfterCommit, the category getters and CreateChildObject; of the rest only
// get_ID is forwarded (CreateChildObject reads it).
class CTestPlugin : public ICategoryContent<CTestPlugin, &kClsidTestPlugin, &kLibidTestPlugin, ITestProducer,
                                            &ITestProducer::kIID> {
public:
    // Tests create the object directly through CComObject::CreateInstance, so it needs no registry
    // entries.
    DECLARE_NO_REGISTRY()

    BEGIN_COM_MAP(CTestPlugin)
    COM_INTERFACE_ENTRY2_IID(IID_ISDesktopPlugin, ISDesktopPlugin, ISDesktopPluginEx)
    COM_INTERFACE_ENTRY(ISDesktopPluginEx)
    COM_INTERFACE_ENTRY(ISInfoObject)
    COM_INTERFACE_ENTRY(ISCategoryContent)
    END_COM_MAP()

    HRESULT STDMETHODCALLTYPE get_ID(LONG* id) override
    {
        // The thread state is recorded before any check, so tests see the scope even when the call
        // then fails.
        idCallThread.adopted = Etc1001204::JTCThread::isAdopted();
        idCallThread.locale = QorLib301::SResManager::GetThreadLocale();
        // Forwards to the info object kept by Initialize; before Initialize the answer is E_FAIL.
        if (!id) return E_POINTER;
        if (!m_pInfoObject) return E_FAIL;
        return m_pInfoObject->get_ID(id);
    }

    // Overwritten on every get_ID call; the thread-scope test resets it before calling
    // CreateChildObject.
    ThreadState idCallThread;

    // ISInfoObject
    NOT_HERE(get_PropertyBag(PropertyBag**))
    NOT_HERE(get_Property(BSTR, VARIANT*))
    NOT_HERE(put_Property(BSTR, VARIANT))
    NOT_HERE(get_ParentID(LONG*))
    NOT_HERE(get_Title(BSTR*))
    NOT_HERE(put_Title(BSTR))
    NOT_HERE(get_Description(BSTR*))
    NOT_HERE(put_Description(BSTR))
    NOT_HERE(get_Instance(VARIANT_BOOL*))
    NOT_HERE(get_Locale(LCID*))
    NOT_HERE(get_DesktopActions(ISDesktopActions**))
    NOT_HERE(get_ParentInfoObjects(ISInfoObjects**))
    NOT_HERE(get_Icon(LONG, VARIANT*))
    NOT_HERE(ResolveAction(LONG, LONG, VARIANT))
    NOT_HERE(get_Files(ISFiles**))
    NOT_HERE(RequestProperty(VARIANT))
    NOT_HERE(get_SchedulingInfo(IUnknown**))
    NOT_HERE(get_ProcessingInfo(IUnknown**))
    NOT_HERE(Reserved26(IUnknown**))
    NOT_HERE(GetPluginInterface(BSTR, IUnknown**))
    NOT_HERE(DispatchDesktopPage(IUnknown*, LONG, LONG))
    NOT_HERE(Reserved29(LONG, LONG))
    NOT_HERE(get_CUID(BSTR*))
    NOT_HERE(get_SecurityInfo(ISSecurityInfo**))
    NOT_HERE(Reserved32(IUnknown**))
    NOT_HERE(put_ParentID(LONG))
    NOT_HERE(Reserved34(IUnknown**))
    NOT_HERE(get_ProgID(BSTR*))
    NOT_HERE(Reserved36(IUnknown**))
    NOT_HERE(Reserved37(IUnknown**))
    NOT_HERE(Reserved38(LONG))
    NOT_HERE(Reserved39(IUnknown**))
    NOT_HERE(Reserved40())
    NOT_HERE(Reserved41())
    NOT_HERE(Reserved42(IUnknown**))
    NOT_HERE(get_Kind(BSTR*))
    NOT_HERE(Reserved44(IUnknown**))
    NOT_HERE(Reserved45(IUnknown**))
    NOT_HERE(Reserved46(LONG))
    NOT_HERE(UpdateVersion(LONG))
    NOT_HERE(SetPropertyValue(BSTR, VARIANT))
    // ISDesktopPlugin
    NOT_HERE(get_InfoObject(ISInfoObject**))
    NOT_HERE(OnNewObject(VARIANT_BOOL))
    NOT_HERE(Reserved6(LONG))
    NOT_HERE(FormatObjectMessage(PropertyBag*, BSTR*))
    NOT_HERE(GetResourceString(LONG, BSTR*))
    NOT_HERE(Reserved9(LONG, LONG))
    NOT_HERE(Reserved10())
    NOT_HERE(Reserved12())
    NOT_HERE(Reserved13())
    NOT_HERE(Reserved14(VARIANT_BOOL*))
    NOT_HERE(get_PluginFlag(VARIANT_BOOL*))
    NOT_HERE(put_PluginFlag(VARIANT_BOOL))
    // ISDesktopPluginInfo
    NOT_HERE(Reserved7(LONG))
    NOT_HERE(Reserved8(VARIANT_BOOL*))
    NOT_HERE(get_FileExtensions(ISEnumFileExtensions**))
    NOT_HERE(get_DisplayName(BSTR*))
    // The others
    NOT_HERE(InterfaceSupportsErrorInfo(REFIID))
    NOT_HERE(PublishToYQP(IUnknown*, BSTR, BSTR))
    NOT_HERE(get_Version(LONG*))
};

#undef NOT_HERE

// Reads a nested list property as text: it fetches the property by name, opens its nested bag,
// takes its BagCollection interface and turns each item into a string with VariantTraceText. An
// absent property gives an empty vector, the same as an emptied list.
std::vector<std::u16string> ListTexts(PropertyBag* bag, const char16_t* name)
{
    CComPtr<Property> property;
    if (FAILED(bag->get_Item(CComVariant(name), &property))) return {};
    CComPtr<IUnknown> nested;
    EXPECT_EQ(property->GetNestedBag(&nested), S_OK);
    CComPtr<BagCollection> list;
    EXPECT_EQ(nested->QueryInterface(BagCollection::kIID, reinterpret_cast<void**>(&list)), S_OK);
    LONG count = 0;
    list->get_Count(&count);
    std::vector<std::u16string> out;
    // Items are 1-based, so a count of 2 reads items 1 and 2.
    for (LONG i = 1; i <= count; ++i) {
        CComVariant v;
        list->get_Item(CComVariant(i), &v);
        out.push_back(sdk::VariantTraceText(v));
    }
    return out;
}

// Returns -1 for an absent property, so tests can tell it apart from a property whose flags are 0.
LONG FlagsOf(PropertyBag* bag, const char16_t* name)
{
    CComPtr<Property> property;
    if (FAILED(bag->get_Item(CComVariant(name), &property))) return -1;
    LONG flags = 0;
    property->get_Flags(&flags);
    return flags;
}

// AddRef followed by Release returns the current count without changing it: with 3 references,
// AddRef makes 4 and Release returns 3.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

class CategoryContentTest : public ::testing::Test {
protected:
    // Clears and starts recording Brackwell reports, asserts and the log, so each test sees only
    // its own records. It then registers the admin user and the kind that CreateChildObject asks
    // for, and creates the shared plug-in.
    void SetUp() override
    {
        Vyxolibhelper301::ClearBrackwellReports();
        Vyxolibhelper301::StartRecordingBrackwellReports();
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        QorLib301::SLogger::Reset();
        UserData user;
        user.id = kUser;
        user.name = u"admin";
        user.administrator = true;
        platform.AddUser(user);
        platform.AddKind(u"VantorZelmont.Analysis", u"Analysis");
        // The lock count is read before the plug-in exists, so the plug-in itself adds one lock to
        // baseLocks.
        baseLocks = _Module.GetLockCount();
        CComObject<CTestPlugin>* created = nullptr;
        ASSERT_EQ(CComObject<CTestPlugin>::CreateInstance(&created), S_OK);
        // CreateInstance returns the object with no references, so pluginHold takes the one
        // reference that keeps it alive; plugin is only a raw, non-owning view of it.
        plugin = created;
        pluginHold = created->GetUnknown();
    }
    void TearDown() override
    {
        // The raw pointer is dropped before the last reference goes, so no freed object stays
        // reachable through the fixture.
        plugin = nullptr;
        pluginHold.Release();
        QorLib301::SLogger::Reset();
        QorLib301::SAssertLog::Reset();
        Vyxolibhelper301::ClearBrackwellReports();
        Vyxolibhelper301::StopRecordingBrackwellReports();
    }

    // A stored report object and its working copy for the user.
    CComPtr<ISInfoObject> MakeInfoObject(bool withNewMarker = false, bool markerValue = false)
    {
        ObjectData object;
        object.locale = kLocale;
        object.properties->Set(u"SI_NAME", CComVariant(u"report"));
        if (withNewMarker) object.properties->Set(u"SI_NEWOBJECT", CComVariant(markerValue));
        objectId = platform.AddObject(object);
        return platform.GetInfoObject(kUser, objectId);
    }
    // The working copy's bag is the one the SDK writes pending and main category lists into, so
    // tests read their effects here.
    CComPtr<PropertyBag> BagOf(ISInfoObject* info)
    {
        CComPtr<PropertyBag> bag;
        EXPECT_EQ(info->get_PropertyBag(&bag), S_OK);
        return bag;
    }
    // Counts the recorded calls whose name matches exactly, used to prove that a collection was
    // built only once.
    size_t CallCount(const std::string& name)
    {
        const auto calls = platform.faults().Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
    }

    Platform platform;
    // A raw view of the object owned by pluginHold.
    CComObject<CTestPlugin>* plugin = nullptr;
    CComPtr<IUnknown> pluginHold;
    // The id of the object made by the last MakeInfoObject call, used as the expected parent of
    // child objects.
    LONG objectId = 0;
    LONG baseLocks = 0;
};

// --- Initialize ------------------------------------------------------------------------------------------------

TEST_F(CategoryContentTest, InitializeMarksOnlyANewObjectThatHasNoMarkerYet)
{
    // One Initialize scenario: the isNew argument, an optional preset marker, and the flags and
    // value SI_NEWOBJECT should have afterwards.
    struct Case {
        const char* name;
        VARIANT_BOOL isNew;
        bool preset;
        bool presetValue;
        LONG flags;          // of SI_NEWOBJECT afterwards, -1: absent
        VARIANT_BOOL value;  // of SI_NEWOBJECT afterwards
    };
    // VARIANT_TRUE is -1, so isNew of 1 counts as not new and adds no marker. A preset false
    // marker keeps its value and flags 0, showing Initialize marks a new object only when no
    // marker exists yet.
    const Case cases[] = {
        {"new object", VARIANT_TRUE, false, false, kNewObjectPropertyFlags, VARIANT_TRUE},
        {"flag 1 is no VARIANT_TRUE", 1, false, false, -1, 0},
        {"stored object", VARIANT_FALSE, false, false, -1, 0},
        {"marker false stays false", VARIANT_TRUE, true, false, 0, VARIANT_FALSE},
    };
    // Each case builds its own plug-in, because a second Initialize on one object warns and
    // replaces its state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComObject<CTestPlugin>* object = nullptr;
        ASSERT_EQ(CComObject<CTestPlugin>::CreateInstance(&object), S_OK);
        // Holds the case's object until the end of the iteration, when it is released.
        CComPtr<IUnknown> hold(object->GetUnknown());
        auto info = MakeInfoObject(c.preset, c.presetValue);
        // A successful Initialize keeps the info object, copies its locale and obtains a depotix.
        EXPECT_EQ(object->Initialize(info, c.isNew), S_OK);
        EXPECT_EQ(object->m_pInfoObject.p, info.p);
        EXPECT_EQ(object->m_ObjectLocale, kLocale);
        EXPECT_TRUE(object->m_pDepotix);
        auto bag = BagOf(info);
        EXPECT_EQ(FlagsOf(bag, u"SI_NEWOBJECT"), c.flags);
        // When a marker is expected, its type and value are checked as well.
        if (c.flags >= 0) {
            CComVariant value;
            ASSERT_EQ(info->get_Property(CComBSTR(u"SI_NEWOBJECT"), &value), S_OK);
            EXPECT_EQ(value.vt, VT_BOOL);
            EXPECT_EQ(value.boolVal, c.value);
        }
    }
}

TEST_F(CategoryContentTest, InitializeWithoutInfoObjectIsReported)
{
    // A null info object gives E_POINTER, exactly one report and no stored info object.
    EXPECT_EQ(plugin->Initialize(nullptr, VARIANT_TRUE), E_POINTER);
    const auto reports = Vyxolibhelper301::BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].source, GUID_NULL);
    // This report names an interface id, unlike the getters' null-pointer reports, which carry
    // GUID_NULL.
    EXPECT_EQ(reports[0].iid, MakeGuid("1E45F804-D354-11D2-902D-00A0C9DAC8C2"));
    EXPECT_EQ(reports[0].resourceId, 42505u);
    EXPECT_EQ(reports[0].hr, E_POINTER);
    EXPECT_TRUE(reports[0].args.empty());
    EXPECT_FALSE(plugin->m_pInfoObject);
}

TEST_F(CategoryContentTest, InitializeFailuresAndTheLocaleFallback)
{
    struct Case {
        const char* fault;
        HRESULT result;
        LCID locale;
        bool infoKept;
        bool depotix;
    };
    // A failing get_Locale is not an error: Initialize succeeds and the locale becomes 1024. Each
    // later failure is returned as is, with the info object already kept, the locale already read
    // and no depotix stored. isNew is VARIANT_TRUE so that the PropertyBag::Add step runs.
    const Case cases[] = {
        {"ISInfoObject::get_Locale", S_OK, 1024, true, true},
        {"PropertyBag::Add", E_ACCESSDENIED, kLocale, true, false},
        {"ISInfoObject::get_PropertyBag", E_ACCESSDENIED, kLocale, true, false},
        {"ISInfoObject::get_ParentInfoObjects", E_ACCESSDENIED, kLocale, true, false},
        {"ISInfoObjects::get_Depotix", E_ACCESSDENIED, kLocale, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        CComObject<CTestPlugin>* object = nullptr;
        ASSERT_EQ(CComObject<CTestPlugin>::CreateInstance(&object), S_OK);
        CComPtr<IUnknown> hold(object->GetUnknown());
        auto info = MakeInfoObject();
        // The fault is armed after MakeInfoObject and cleared before the checks, so it hits only
        // Initialize.
        platform.faults().FailCall(c.fault, E_ACCESSDENIED);
        EXPECT_EQ(object->Initialize(info, VARIANT_TRUE), c.result);
        platform.faults().ClearFailures();
        EXPECT_EQ(object->m_pInfoObject.p != nullptr, c.infoKept);
        EXPECT_EQ(object->m_ObjectLocale, c.locale);
        EXPECT_EQ(object->m_pDepotix.p != nullptr, c.depotix);
    }
}

TEST_F(CategoryContentTest, ASecondInitializeWarnsAndReleasesWhatItReplaces)
{
    auto first = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(first, VARIANT_FALSE), S_OK);
    CComPtr<IDepotix> firstDepotix = plugin->m_pDepotix;
    // Counts taken after the first Initialize; a drop of exactly one later shows the plug-in
    // released the references it held.
    const ULONG firstRefs = RefCount(first);
    const ULONG depotixRefs = RefCount(firstDepotix);
    auto second = MakeInfoObject();

    // The two warnings are expected at level 0.
    QorLib301::SLogger::SetTraceLevel(0);
    ASSERT_EQ(plugin->Initialize(second, VARIANT_FALSE), S_OK);
    EXPECT_EQ(plugin->m_pInfoObject.p, second.p);
    EXPECT_NE(plugin->m_pDepotix.p, firstDepotix.p);
    EXPECT_EQ(RefCount(first), firstRefs - 1);
    EXPECT_EQ(RefCount(firstDepotix), depotixRefs - 1);

    std::vector<std::u16string> warnings;
    for (const auto& record : QorLib301::SLogger::Records())
        if (record.level == 0) warnings.push_back(record.text);
    // Both warnings appear, in this order, and the replaced info object and depotix are still
    // released.
    EXPECT_EQ(warnings, (std::vector<std::u16string>{
                            u"this->m_pInfoObject.p should equal to NULL, check if you called Initialize twice or "
                            u"called base object Initialize() as well",
                            u"m_pDepotix.p should equal to NULL, check if you called Initialize twice"}));
}

// --- The category getters --------------------------------------------------------------------------------------

TEST_F(CategoryContentTest, GettersBeforeInitializeOrWithoutOutPointerFail)
{
    using Getter = HRESULT (CTestPlugin::*)(ISObjectRelativeIDs**);
    // Both getters share their checks. Before Initialize they give E_FAIL with an assert on
    // m_pInfoObject and no report. After it, a null out pointer gives E_POINTER, one assert and
    // one report.
    for (Getter getter : {static_cast<Getter>(&CTestPlugin::get_CorporateCategories),
                          static_cast<Getter>(&CTestPlugin::get_PersonalCategories)}) {
        // Records are cleared for each getter, so the counts below belong to that getter alone.
        QorLib301::SAssertLog::ClearRecords();
        Vyxolibhelper301::ClearBrackwellReports();
        CComPtr<ISObjectRelativeIDs> ids;
        EXPECT_EQ((plugin->*getter)(&ids), E_FAIL);
        EXPECT_FALSE(ids);
        auto asserts = QorLib301::SAssertLog::Records();
        ASSERT_FALSE(asserts.empty());
        EXPECT_EQ(asserts.back().condition, "m_pInfoObject");
        EXPECT_TRUE(Vyxolibhelper301::BrackwellReports().empty());
    }

    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    for (Getter getter : {static_cast<Getter>(&CTestPlugin::get_CorporateCategories),
                          static_cast<Getter>(&CTestPlugin::get_PersonalCategories)}) {
        QorLib301::SAssertLog::ClearRecords();
        Vyxolibhelper301::ClearBrackwellReports();
        EXPECT_EQ((plugin->*getter)(nullptr), E_POINTER);
        auto asserts = QorLib301::SAssertLog::Records();
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].condition, "Invalid pointer ppCategories");
        const auto reports = Vyxolibhelper301::BrackwellReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].source, GUID_NULL);
        EXPECT_EQ(reports[0].iid, GUID_NULL);
        EXPECT_EQ(reports[0].resourceId, 42505u);
        EXPECT_EQ(reports[0].hr, E_POINTER);
    }
    // Failed calls leave nothing cached for either kind.
    EXPECT_FALSE(plugin->m_pCorporateCategories);
    EXPECT_FALSE(plugin->m_pPersonalCategories);
}

TEST_F(CategoryContentTest, EachKindIsBuiltOnceAndHandedOutWithANewReference)
{
    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    platform.faults().StartRecording();

    CComPtr<ISObjectRelativeIDs> first;
    ASSERT_EQ(plugin->get_CorporateCategories(&first), S_OK);
    // The reference count after the first request; the second request must return the same object
    // with one more reference.
    const ULONG refs = RefCount(first);
    CComPtr<ISObjectRelativeIDs> again;
    ASSERT_EQ(plugin->get_CorporateCategories(&again), S_OK);
    EXPECT_EQ(again.p, first.p);
    EXPECT_EQ(RefCount(first), refs + 1);
    // Only one bag read for two corporate requests shows the collection is built once and then
    // cached.
    EXPECT_EQ(CallCount("ISInfoObject::get_PropertyBag"), 1u);

    CComPtr<ISObjectRelativeIDs> personal;
    ASSERT_EQ(plugin->get_PersonalCategories(&personal), S_OK);
    EXPECT_NE(personal.p, first.p);
    EXPECT_EQ(CallCount("ISInfoObject::get_PropertyBag"), 2u);
    EXPECT_EQ(_Module.GetLockCount(), baseLocks + 3);  // the plug-in and its two collections

    // The collections use the same pending bags, and the object's locale.
    ASSERT_EQ(first->Add(11), S_OK);
    // Each add goes into its kind's main bag and into the shared pending add bag, so 11 and 12
    // both appear in SI_ADM_ADD_SI_CATEGORIES, in call order.
    ASSERT_EQ(personal->Add(12), S_OK);
    auto bag = BagOf(info);
    EXPECT_EQ(ListTexts(bag, u"SI_CORPORATE_CATEGORIES"), (std::vector<std::u16string>{u"11"}));
    EXPECT_EQ(ListTexts(bag, u"SI_PERSONAL_CATEGORIES"), (std::vector<std::u16string>{u"12"}));
    EXPECT_EQ(ListTexts(bag, u"SI_ADM_ADD_SI_CATEGORIES"), (std::vector<std::u16string>{u"11", u"12"}));
    // The collection carries the object's locale, taken from Initialize.
    EXPECT_EQ(dynamic_cast<CComCategoryRelativeIDs*>(first.p)->m_ObjectLocale, kLocale);
}

TEST_F(CategoryContentTest, EightFirstRequestsAtOnceBuildOneCollection)
{
    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    platform.faults().StartRecording();
    constexpr int kThreads = 8;
    std::vector<CComPtr<ISObjectRelativeIDs>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A start barrier: each thread spins until all eight have started, so the first
            // requests overlap.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            EXPECT_EQ(plugin->get_CorporateCategories(&got[static_cast<size_t>(t)]), S_OK);
        });
    }
    for (auto& t : threads) t.join();
    // Every thread got the same collection, and one bag read plus two locks (plug-in and
    // collection) show that only one was ever built.
    for (const auto& p : got) EXPECT_EQ(p.p, got[0].p);
    EXPECT_EQ(CallCount("ISInfoObject::get_PropertyBag"), 1u);
    EXPECT_EQ(_Module.GetLockCount(), baseLocks + 2);
}

TEST_F(CategoryContentTest, AFailedBuildLeavesTheCacheEmptyAndFreesTheCollection)
{
    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    // Each fault hits a different step of loading the stored corporate list.
    for (const char* fault : {"ISInfoObject::get_PropertyBag", "PropertyBag::get_Item", "BagCollection::BindTotal"}) {
        SCOPED_TRACE(fault);
        // The main bag exists, so that loading opens it.
        ObjectData stored = *platform.Find(objectId);
        stored.properties->Nested(u"SI_CORPORATE_CATEGORIES", kMainBagFlags).SetList({CComVariant(3)});
        platform.Store(stored);
        CComObject<CTestPlugin>* object = nullptr;
        ASSERT_EQ(CComObject<CTestPlugin>::CreateInstance(&object), S_OK);
        CComPtr<IUnknown> hold(object->GetUnknown());
        ASSERT_EQ(object->Initialize(platform.GetInfoObject(kUser, objectId), VARIANT_FALSE), S_OK);
        const LONG locks = _Module.GetLockCount();

        platform.faults().FailCall(fault, E_ACCESSDENIED, -1);
        CComPtr<ISObjectRelativeIDs> ids;
        // The failure is returned, nothing is cached, and the lock count is back where it was, so
        // the half-built collection was freed.
        EXPECT_EQ(object->get_CorporateCategories(&ids), E_ACCESSDENIED);
        platform.faults().ClearFailures();
        EXPECT_FALSE(ids);
        ids.Release();
        EXPECT_FALSE(object->m_pCorporateCategories);
        EXPECT_EQ(_Module.GetLockCount(), locks);

        ASSERT_EQ(object->get_CorporateCategories(&ids), S_OK);  // the next request tries again
        LONG id = 0;
        // The retry loads the stored list, whose first item is 3.
        EXPECT_EQ(ids->get_Item(CComVariant(1), &id), S_OK);
        EXPECT_EQ(id, 3);
    }
}

// --- AfterCommit -----------------------------------------------------------------------------------------------

TEST_F(CategoryContentTest, AfterCommitEmptiesThePendingBagsAndClearsTheNewFlag)
{
    // AfterCommit is expected to give the same result for both values of its argument.
    for (VARIANT_BOOL committed : {VARIANT_TRUE, VARIANT_FALSE}) {
        SCOPED_TRACE(committed);
        CComObject<CTestPlugin>* object = nullptr;
        ASSERT_EQ(CComObject<CTestPlugin>::CreateInstance(&object), S_OK);
        CComPtr<IUnknown> hold(object->GetUnknown());
        MakeInfoObject();
        // Seeds the stored corporate list with 20 before the working copy is fetched.
        ObjectData stored = *platform.Find(objectId);
        stored.properties->Nested(u"SI_CORPORATE_CATEGORIES", kMainBagFlags).SetList({CComVariant(20)});
        platform.Store(stored);
        auto info = platform.GetInfoObject(kUser, objectId);
        ASSERT_EQ(object->Initialize(info, VARIANT_FALSE), S_OK);
        CComPtr<ISObjectRelativeIDs> corporate;
        ASSERT_EQ(object->get_CorporateCategories(&corporate), S_OK);
        // Trace of the pending bags: deleting 20 gives del {20}; adding 21 and 22 gives add {21,
        // 22}; deleting 21 and then 22 cancels their adds; adding 23 and 24 and then deleting 24
        // leaves {23}; adding 25 ends with add {23, 25} and del {20}.
        ASSERT_EQ(corporate->Delete(CComVariant(u"#20")), S_OK);
        ASSERT_EQ(corporate->Add(21), S_OK);
        ASSERT_EQ(corporate->Add(22), S_OK);
        ASSERT_EQ(corporate->Delete(CComVariant(u"#21")), S_OK);  // cancels its add
        // The bag is fetched halfway through, yet the reads below see every change, so it reflects
        // the object's current properties.
        auto bag = BagOf(info);
        ASSERT_EQ(corporate->Delete(CComVariant(u"#22")), S_OK);
        ASSERT_EQ(corporate->Add(23), S_OK);
        ASSERT_EQ(corporate->Add(24), S_OK);
        ASSERT_EQ(corporate->Delete(CComVariant(u"#24")), S_OK);
        ASSERT_EQ(corporate->Add(25), S_OK);
        EXPECT_EQ(ListTexts(bag, u"SI_ADM_ADD_SI_CATEGORIES"), (std::vector<std::u16string>{u"23", u"25"}));
        EXPECT_EQ(ListTexts(bag, u"SI_ADM_DEL_SI_CATEGORIES"), (std::vector<std::u16string>{u"20"}));

        // AfterCommit empties both pending bags. The main and add bags end with flags 0x08000000,
        // and the main list keeps 23 and 25.
        EXPECT_EQ(object->AfterCommit(committed), S_OK);
        EXPECT_EQ(ListTexts(bag, u"SI_ADM_ADD_SI_CATEGORIES"), std::vector<std::u16string>{});
        EXPECT_EQ(ListTexts(bag, u"SI_ADM_DEL_SI_CATEGORIES"), std::vector<std::u16string>{});
        EXPECT_EQ(FlagsOf(bag, u"SI_CORPORATE_CATEGORIES"), 0x08000000);
        EXPECT_EQ(FlagsOf(bag, u"SI_ADM_ADD_SI_CATEGORIES"), 0x08000000);
        EXPECT_EQ(ListTexts(bag, u"SI_CORPORATE_CATEGORIES"), (std::vector<std::u16string>{u"23", u"25"}));
        // The cached collection is kept and still lists the new categories.
        CComPtr<ISObjectRelativeIDs> again;
        // The cached collection survives AfterCommit and still counts two entries.
        ASSERT_EQ(object->get_CorporateCategories(&again), S_OK);
        EXPECT_EQ(again.p, corporate.p);
        LONG count = 0;
        EXPECT_EQ(again->get_Count(&count), S_OK);
        EXPECT_EQ(count, 2);
    }
}

TEST_F(CategoryContentTest, AfterCommitClearsTheFlagOfThePendingDeleteBagToo)
{
    ObjectData object;
    object.locale = kLocale;
    // A stored personal list and a pending delete bag that also carries the new-object flags.
    object.properties->Nested(u"SI_PERSONAL_CATEGORIES", kMainBagFlags).SetList({CComVariant(4)});
    object.properties->Nested(u"SI_ADM_DEL_SI_CATEGORIES", kPendingBagFlags | kNewObjectPropertyFlags)
        .SetList({CComVariant(8)});
    objectId = platform.AddObject(object);
    auto info = platform.GetInfoObject(kUser, objectId);
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    // AfterCommit empties the delete bag and strips kNewObjectPropertyFlags from it, leaving
    // kPendingBagFlags. The personal list keeps 4.
    EXPECT_EQ(plugin->AfterCommit(VARIANT_TRUE), S_OK);
    auto bag = BagOf(info);
    EXPECT_EQ(ListTexts(bag, u"SI_ADM_DEL_SI_CATEGORIES"), std::vector<std::u16string>{});
    EXPECT_EQ(FlagsOf(bag, u"SI_ADM_DEL_SI_CATEGORIES"), kPendingBagFlags);
    EXPECT_EQ(FlagsOf(bag, u"SI_PERSONAL_CATEGORIES"), 0x08000000);
    EXPECT_EQ(ListTexts(bag, u"SI_PERSONAL_CATEGORIES"), (std::vector<std::u16string>{u"4"}));
}

TEST_F(CategoryContentTest, AfterCommitWithoutPendingBagsChangesNothing)
{
    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    platform.faults().StartRecording();
    EXPECT_EQ(plugin->AfterCommit(VARIANT_TRUE), S_OK);
    // With no pending bags, AfterCommit adds nothing, clears no flags and empties nothing.
    for (const auto& call : platform.faults().Calls()) {
        EXPECT_NE(call, "PropertyBag::Add");
        EXPECT_NE(call, "BagCollection::ClearPropertyFlags");
        EXPECT_NE(call, "BagCollection::RemoveAll");
    }
}

TEST_F(CategoryContentTest, AfterCommitFailures)
{
    // AfterCommit before Initialize gives E_FAIL.
    EXPECT_EQ(plugin->AfterCommit(VARIANT_TRUE), E_FAIL);  // before Initialize

    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    platform.faults().StartRecording();
    // With BagCollection refused, AfterCommit returns E_NOINTERFACE from its first pass.
    platform.faults().DisableInterface(BagCollection::kIID);
    EXPECT_EQ(plugin->AfterCommit(VARIANT_TRUE), E_NOINTERFACE);
    platform.faults().EnableInterface(BagCollection::kIID);
    EXPECT_EQ(CallCount("ISInfoObject::get_PropertyBag"), 1u);  // the personal pass did not run

    // A failing bag read is returned as is.
    platform.faults().FailCall("ISInfoObject::get_PropertyBag", E_ACCESSDENIED);
    EXPECT_EQ(plugin->AfterCommit(VARIANT_TRUE), E_ACCESSDENIED);
}

// --- CreateChildObject -----------------------------------------------------------------------------------------

TEST_F(CategoryContentTest, CreateChildObjectMakesAnUncommittedChildOfThisObject)
{
    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    // The number of stored objects before the call; it must not change.
    const size_t stored = platform.ObjectCount();
    CComPtr<ISInfoObject> child;
    ASSERT_EQ(plugin->CreateChildObject(CComBSTR(u"VantorZelmont.Analysis"), &child), S_OK);
    ASSERT_TRUE(child);
    LONG parent = 0;
    EXPECT_EQ(child->get_ParentID(&parent), S_OK);
    // The child's parent is this plug-in's object, and its ProgID is the kind that was asked for.
    EXPECT_EQ(parent, objectId);
    CComBSTR progId;
    EXPECT_EQ(child->get_ProgID(&progId), S_OK);
    EXPECT_EQ(progId, u"VantorZelmont.Analysis");
    // The child is not stored, only created, and no assert fires.
    EXPECT_EQ(platform.ObjectCount(), stored);
    EXPECT_TRUE(QorLib301::SAssertLog::Records().empty());
}

TEST_F(CategoryContentTest, CreateChildObjectFailures)
{
    CComPtr<ISInfoObject> child;
    EXPECT_EQ(plugin->CreateChildObject(CComBSTR(u"VantorZelmont.Analysis"), &child), E_FAIL);  // no repository

    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    // A null out pointer gives E_POINTER, an assert naming ppObj, and one report with GUID_NULL.
    EXPECT_EQ(plugin->CreateChildObject(CComBSTR(u"VantorZelmont.Analysis"), nullptr), E_POINTER);
    ASSERT_FALSE(QorLib301::SAssertLog::Records().empty());
    EXPECT_EQ(QorLib301::SAssertLog::Records().back().condition, "Invalid pointer ppObj");
    const auto reports = Vyxolibhelper301::BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].iid, GUID_NULL);
    EXPECT_EQ(reports[0].resourceId, 42505u);

    // A failure in any step of building the child is returned as is, and no child is handed out.
    for (const char* fault : {"IDepotix::NewInfoObjects", "IDepotix::get_PluginManager",
                              "ISPluginManager::GetPluginInfo", "ISInfoObjects::AddNewObject"}) {
        SCOPED_TRACE(fault);
        platform.faults().FailCall(fault, E_ACCESSDENIED);
        EXPECT_EQ(plugin->CreateChildObject(CComBSTR(u"VantorZelmont.Analysis"), &child), E_ACCESSDENIED);
        platform.faults().ClearFailures();
        EXPECT_FALSE(child);
    }
    // An unknown kind gives no description, and so no object.
    EXPECT_TRUE(FAILED(plugin->CreateChildObject(CComBSTR(u"No.Such.Kind"), &child)));
    EXPECT_FALSE(child);
}

TEST_F(CategoryContentTest, CreateChildObjectWithoutOwnIdStillGivesTheObject)
{
    auto info = MakeInfoObject();
    ASSERT_EQ(plugin->Initialize(info, VARIANT_FALSE), S_OK);
    struct Case {
        const char* fault;
        const char* condition;
    };
    // If the plug-in's own get_ID or the child's put_ParentID fails, only an assert fires; the
    // child is still returned, with parent 0.
    const Case cases[] = {
        {"ISInfoObject::get_ID", "SUCCEEDED(this->get_ID(&id))"},
        {"ISInfoObject::put_ParentID", "SUCCEEDED(pNewObj->put_ParentID(id))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        QorLib301::SAssertLog::ClearRecords();
        platform.faults().FailCall(c.fault, E_ACCESSDENIED);
        CComPtr<ISInfoObject> child;
        EXPECT_EQ(plugin->CreateChildObject(CComBSTR(u"VantorZelmont.Analysis"), &child), S_OK);
        platform.faults().ClearFailures();
        ASSERT_TRUE(child);
        LONG parent = -1;
        EXPECT_EQ(child->get_ParentID(&parent), S_OK);
        EXPECT_EQ(parent, 0);
        const auto asserts = QorLib301::SAssertLog::Records();
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].condition, c.condition);
    }
}

// --- The thread scope ------------------------------------------------------------------------------------------

TEST_F(CategoryContentTest, GettersAndCreateChildObjectRunInTheThreadScopeInitializeAndAfterCommitDoNot)
{
    struct Seen {
        std::u16string method;
        bool adopted;
        LCID locale;
    };
    std::vector<Seen> seen;
    QorLib301::SLogger::SetTraceLevel(3);
    // Keeps only the "OUT:" trace lines, takes the method name between the first brackets, and
    // records the thread's adoption and locale at the moment the method exits.
    QorLib301::SLogger::SetSink([&](const QorLib301::STraceRecord& record) {
        if (record.text.rfind(u"OUT:", 0) != 0) return;
        const auto open = record.text.find(u'[');
        const auto close = record.text.find(u']');
        seen.push_back({record.text.substr(open + 1, close - open - 1), Etc1001204::JTCThread::isAdopted(),
                        QorLib301::SResManager::GetThreadLocale()});
    });
    auto info = MakeInfoObject();
    CComPtr<ISObjectRelativeIDs> corporate, personal;
    struct Case {
        const char16_t* method;
        bool inScope;
        std::function<HRESULT()> call;
    };
    // The getters should run adopted with the object's locale; Initialize and AfterCommit should
    // run with neither, at the default locale.
    const Case cases[] = {
        {u"ICategoryContent::Initialize", false, [&] { return plugin->Initialize(info, VARIANT_FALSE); }},
        {u"ICategoryContent::get_CorporateCategories", true, [&] { return plugin->get_CorporateCategories(&corporate); }},
        {u"ICategoryContent::get_PersonalCategories", true, [&] { return plugin->get_PersonalCategories(&personal); }},
        {u"ICategoryContent::AfterCommit", false, [&] { return plugin->AfterCommit(VARIANT_TRUE); }},
    };
    for (const auto& c : cases) {
        // Each char16_t is narrowed to char, which keeps these ASCII method names intact.
        SCOPED_TRACE(std::string(c.method, c.method + std::char_traits<char16_t>::length(c.method)));
        seen.clear();
        EXPECT_EQ(c.call(), S_OK);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().method, c.method);
        EXPECT_EQ(seen.back().adopted, c.inScope);
        EXPECT_EQ(seen.back().locale, c.inScope ? kLocale : QorLib301::SResManager::kDefaultLocale);
    }

    // Reset so that the check below sees only the get_ID call made by CreateChildObject.
    plugin->idCallThread = {};
    CComPtr<ISInfoObject> child;
    ASSERT_EQ(plugin->CreateChildObject(CComBSTR(u"VantorZelmont.Analysis"), &child), S_OK);
    // get_ID ran adopted with kLocale. After the call the thread is no longer adopted and the
    // scope depth is back to 0, so the scope was undone.
    EXPECT_TRUE(plugin->idCallThread.adopted);
    EXPECT_EQ(plugin->idCallThread.locale, kLocale);
    EXPECT_FALSE(Etc1001204::JTCThread::isAdopted());
    EXPECT_EQ(QorLib301::SResManager::ThreadScopeDepth(), 0u);
}

TEST_F(CategoryContentTest, InitializeAndTheGettersTraceTheirArgumentsAndResult)
{
    auto info = MakeInfoObject();
    QorLib301::SLogger::SetTraceLevel(3);
    // An isNew of 1 is expected to be traced as [false], since it is not VARIANT_TRUE.
    ASSERT_EQ(plugin->Initialize(info, 1), S_OK);
    CComPtr<ISObjectRelativeIDs> corporate;
    ASSERT_EQ(plugin->get_CorporateCategories(&corporate), S_OK);
    std::vector<std::u16string> lines;
    for (const auto& record : QorLib301::SLogger::Records())
        if (record.level == 3 && record.text.find(u"ICategoryContent::") != std::u16string::npos)
            lines.push_back(record.text);
    // Four lines are expected: entry and exit of Initialize, then entry and exit of the getter.
    ASSERT_EQ(lines.size(), 4u);
    const std::u16string infoText = QorLib301::SPtrToString(static_cast<const void*>(info.p)).str();
    // Initialize's entry line shows the info pointer, [false] and [-]; its exit line shows the
    // same arguments and the result [0].
    EXPECT_NE(lines[0].find(u"[" + infoText + u"]\t[false] [-]"), std::u16string::npos);
    EXPECT_NE(lines[1].find(u"[" + infoText + u"]\t[false] [0]"), std::u16string::npos);
    const std::u16string collectionText = QorLib301::SPtrToString(
        static_cast<const void*>(dynamic_cast<CComCategoryRelativeIDs*>(corporate.p))).str();
    // The getter's exit line shows the pointer of the collection it returned and the result [0].
    EXPECT_NE(lines[3].find(u"[" + collectionText + u"]\t[0]"), std::u16string::npos);
}

}  // namespace
