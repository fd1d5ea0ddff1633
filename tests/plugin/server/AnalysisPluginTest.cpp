// The plug-in object over the in-memory report server: its interface map and
// the delegation of other interfaces, forwarding of ISInfoObject by position,
// the desktop actions, action resolution, the icon, the files, the messages
// and the page language of a desktop request.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "server/AnalysisPlugin.h"
#include "BstrText.h"
#include "server/EntryPoint.h"
#include "server/PageLanguage.h"
#include "EventLogFixture.h"
#include "atl/atl.h"
#include "com/comerror.h"
#include "qorlib/SAssert.h"
#include "reportserver/platform.h"
#include "reportserver/request.h"
#include "win/paths.h"

// Runs CAnalysisPlugin against an in-memory Platform. Each fixture seeds the administrator and the
// Sales report, PluginHold creates a plug-in object that holds its own reference, and Wrap passes
// a platform ISInfoObject to Initialize. Platform::faults() records the platform calls made after
// StartRecording and injects chosen HRESULTs, so a check can tell whether a call was forwarded,
// how often, and what came back; SAssertLog records the assertion reports raised on the way. The
// language checks write a language list to a temporary folder and install it on the class through
// SetSupportedLanguages. A replacement SysFreeString observes the password buffer as it is freed,
// and the event-log fixture checks the line each entry point logs.
extern CComModule _Module;  // defined with the relative-ID tests

namespace analysis_plugin_test {

using reportserver::ObjectData;
using reportserver::Platform;
using reportserver::UserData;

// Id of the administrator that AddUserAndReport adds; Info() and the entry-line fixture fetch the
// report as this user.
constexpr LONG kUser = 1;
// Failure code injected through faults().FailCall; it differs from E_FAIL, E_POINTER and the other
// codes checked here, so seeing it returned shows the platform's own failure was passed on
// unchanged.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x8004DEAD);
// Interface id queried on the VARIANT that get_Icon returns for types 0 and 1, to confirm that it
// holds a picture object.
constexpr IID kIID_IPictureDisp = MakeGuid("7BF80981-BF32-101A-8BBB-00AA00300CAB");

using testsupport::Text;

// A plug-in object with a reference of its own; Wrap hands it a platform object.
struct PluginHold {
    // CreateInstance gives an object with no references; taking its IUnknown into the CComPtr
    // gives it its one reference, so the object lives while `unknown` or another holder keeps it.
    PluginHold()
    {
        EXPECT_EQ(CComObject<CAnalysisPlugin>::CreateInstance(&object), S_OK);
        unknown = object->GetUnknown();
    }
    // Raw pointer for calling CAnalysisPlugin methods directly; it owns no reference and is valid
    // only while some holder keeps the object.
    CComObject<CAnalysisPlugin>* object = nullptr;
    CComPtr<IUnknown> unknown;
};

// The administrator ann and the report Sales with two files; the report's id.
LONG AddUserAndReport(Platform& platform)
{
    UserData user;
    user.id = kUser;
    user.name = u"ann";
    user.administrator = true;
    platform.AddUser(user);
    ObjectData report;
    report.properties->Set(reportserver::kSI_NAME, CComVariant(u"Sales"));
    report.properties->Set(reportserver::kSI_PROGID, CComVariant(u"VantorZelmont.Analysis"));
    // Two files in this order: sales.zqt with four bytes, then extra.bin with three; the files
    // checks expect a count of 2 and find sales.zqt, size 4, at index 1.
    report.files.push_back({u"sales.zqt", {'<', 'a', '/', '>'}});
    report.files.push_back({u"extra.bin", {1, 2, 3}});
    return platform.AddObject(report);
}

// SetUp resets the assertion recorder and starts it again before seeding the platform, so records
// left by earlier tests are never counted, and TearDown clears it once more.
class AnalysisPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        reportId = AddUserAndReport(platform);
    }
    void TearDown() override { QorLib301::SAssertLog::Reset(); }

    // Each call fetches a new object from the stored data. The report wrapped before MarkInstance
    // keeps answering as a report in the ResolveAction cases, so a fetched object reflects the
    // data as it was at fetch time.
    CComPtr<ISInfoObject> Info() { return platform.GetInfoObject(kUser, reportId); }

    // A plug-in object wrapping a working copy of the report (or nothing).
    void Wrap(PluginHold& plugin, ISInfoObject* info)
    {
        // ASSERT_EQ inside a void helper returns only from the helper, so a failed Initialize
        // marks the test as failed but the caller carries on.
        ASSERT_EQ(plugin.object->Initialize(info, VARIANT_FALSE), S_OK);
    }

    // Copies the stored report, sets SI_INSTANCE to true and stores it back; objects fetched
    // afterwards read as an instance, which empties get_DesktopActions and changes the
    // ResolveAction answers.
    void MarkInstance()
    {
        ObjectData stored = *platform.Find(reportId);
        stored.properties->Set(reportserver::kSI_INSTANCE, CComVariant(true));
        platform.Store(stored);
    }

    // Counts exact matches of a name such as ISInfoObject::get_Files among the platform's recorded
    // calls; a count of 0 shows the call was never forwarded.
    size_t CountCalls(const std::string& name)
    {
        const auto calls = platform.faults().Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
    }

    Platform platform;
    LONG reportId = 0;
};

// ---------------------------------------------------------------------------
// Interface map and delegation.

TEST_F(AnalysisPluginTest, InterfaceMapAnswersItsOwnInterfacesWithTheirPointers)
{
    PluginHold plugin;
    CAnalysisPlugin* p = plugin.object;
    struct Case {
        const char* name;
        IID iid;
        void* expected;
    };
    // Each expected pointer is the plug-in cast to that interface; IUnknown is the ISDesktopPlugin
    // base reached through ISDesktopPluginEx, and IDispatch is the one under ISInfoObject, so the
    // identity pointer and the dispatch face are each a single fixed base.
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, static_cast<ISDesktopPlugin*>(static_cast<ISDesktopPluginEx*>(p))},
        {"ISDesktopPlugin", IID_ISDesktopPlugin, static_cast<ISDesktopPlugin*>(static_cast<ISDesktopPluginEx*>(p))},
        {"ISDesktopPluginInfo", IID_ISDesktopPluginInfo, static_cast<ISDesktopPluginInfo*>(p)},
        {"ISDesktopPluginEx", IID_ISDesktopPluginEx, static_cast<ISDesktopPluginEx*>(p)},
        {"ISInfoObject", IID_ISInfoObject, static_cast<ISInfoObject*>(p)},
        {"IDispatch", IID_IDispatch, static_cast<IDispatch*>(static_cast<ISInfoObject*>(p))},
        {"ISupportErrorInfo", ISupportErrorInfo::kIID, static_cast<ISupportErrorInfo*>(p)},
        {"IYQPProducer", IID_IYQPProducer, static_cast<IYQPProducer*>(p)},
        {"ISFiles", IID_ISFiles, static_cast<ISFiles*>(p)},
        {"ISCategoryContent", IID_ISCategoryContent, static_cast<ISCategoryContent*>(p)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* answer = nullptr;
        ASSERT_EQ(plugin.unknown->QueryInterface(c.iid, &answer), S_OK);
        EXPECT_EQ(answer, c.expected);
        // QueryInterface added a reference to the raw answer; releasing it brings the count back
        // to the holder's single reference.
        static_cast<IUnknown*>(answer)->Release();
    }
}

TEST_F(AnalysisPluginTest, OtherInterfacesAreTheWrappedObjectsOwnOrNone)
{
    PluginHold unwrapped;
    // Preset to a non-null value, so the check below shows that a failed QueryInterface clears the
    // out pointer.
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(unwrapped.unknown->QueryInterface(ISVersionedInfoObject::kIID, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);

    CComPtr<ISInfoObject> info = Info();
    PluginHold plugin;
    Wrap(plugin, info);
    CComPtr<ISVersionedInfoObject> platformOwn;
    // The platform's own pointer, for comparison; the plug-in has to hand out this same pointer
    // rather than a wrapper of its own.
    ASSERT_EQ(info->QueryInterface(ISVersionedInfoObject::kIID, reinterpret_cast<void**>(&platformOwn)), S_OK);

    CComPtr<ISVersionedInfoObject> versioned;
    ASSERT_EQ(plugin.unknown->QueryInterface(ISVersionedInfoObject::kIID, reinterpret_cast<void**>(&versioned)), S_OK);
    EXPECT_EQ(versioned.p, platformOwn.p);
    // The platform object's answer leads no longer back to the plug-in.
    CComPtr<ISDesktopPlugin> back;
    EXPECT_EQ(versioned->QueryInterface(IID_ISDesktopPlugin, reinterpret_cast<void**>(&back)), E_NOINTERFACE);
    // What the platform object does not have either stays unanswered.
    CComPtr<IUnknown> none;
    EXPECT_EQ(plugin.unknown->QueryInterface(ISPluginInfo::kIID, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    // A switched-off platform interface is not answered through the plug-in.
    platform.faults().DisableInterface(ISVersionedInfoObject::kIID);
    CComPtr<IUnknown> refused;
    // The interface is disabled only after a successful query, so this refusal shows the plug-in
    // asks the platform again on each query instead of keeping the earlier answer.
    EXPECT_EQ(plugin.unknown->QueryInterface(ISVersionedInfoObject::kIID, reinterpret_cast<void**>(&refused)),
              E_NOINTERFACE);
}

// ---------------------------------------------------------------------------
// Forwarding by position.

template <class T>
void Free(T&)
{
}
// Overloads chosen by type, so WithOut releases whatever a successful call handed back; plain
// values such as LONG, LCID or VARIANT_BOOL fall to the empty template.
void Free(BSTR& text) { SysFreeString(text); }
void Free(VARIANT& value) { VariantClear(&value); }
// Restricted to IUnknown-derived pointers, so PropertyBag*, ISInfoObjects* and the others are
// released, while a pointer still null from value-initialisation is skipped.
template <class I>
void Free(I*& itf)
    requires std::is_base_of_v<IUnknown, I>
{
    if (itf) itf->Release();
}

// Calls a getter either with a null out pointer or with the address of a value-initialised T, then
// frees whatever was written, so each forwarding case can run both ways without leaking; only the
// HRESULT is returned.
template <class T, class Call>
HRESULT WithOut(bool nullOut, Call call)
{
    T value{};
    // When nullOut is set the local stays value-initialised, so Free meets only a zero, a null or
    // an empty VARIANT and releases nothing.
    const HRESULT hr = call(nullOut ? nullptr : &value);
    Free(value);
    return hr;
}

struct ForwardCase {
    const char* name;  // the platform method's name
    // False for setters and for methods with no out parameter; for those no null-pointer call is
    // made.
    bool hasOut;
    // Calls the case's method on the given interface; nullOut is ignored when hasOut is false.
    std::function<HRESULT(ISInfoObject*, bool nullOut)> call;
};

// Case for a getter whose only parameter is a T*; #method supplies the name that the fault
// injector records as ISInfoObject::<method>.
#define OUT_CASE(method, T) \
    {#method, true, [](ISInfoObject* o, bool n) { return WithOut<T>(n, [o](T* p) { return o->method(p); }); }}
// Case whose argument list is pasted after the method name, e.g. IN_CASE(Reserved29, (1, 2)) calls
// o->Reserved29(1, 2).
#define IN_CASE(method, args) {#method, false, [](ISInfoObject* o, bool) { return o->method args; }}

// Built once as a function-local static and shared by later uses; methods the plug-in answers
// itself, such as get_DesktopActions, get_Files, ResolveAction and SetPropertyValue, have no entry
// here.
const std::vector<ForwardCase>& ForwardCases()
{
    static const std::vector<ForwardCase> cases = {
        OUT_CASE(get_PropertyBag, PropertyBag*),
        {"get_Property", true,
         [](ISInfoObject* o, bool n) {
             // get_Property needs a name as well as an out pointer, so it is written out instead
             // of using OUT_CASE; SI_NAME is set on the report.
             return WithOut<VARIANT>(n, [o](VARIANT* p) { return o->get_Property(CComBSTR(u"SI_NAME"), p); });
         }},
        IN_CASE(put_Property, (CComBSTR(u"SI_X"), CComVariant(1))),
        OUT_CASE(get_ID, LONG),
        OUT_CASE(get_ParentID, LONG),
        OUT_CASE(get_Title, BSTR),
        IN_CASE(put_Title, (CComBSTR(u"New"))),
        OUT_CASE(get_Description, BSTR),
        IN_CASE(put_Description, (CComBSTR(u"Text"))),
        OUT_CASE(get_Instance, VARIANT_BOOL),
        OUT_CASE(get_Locale, LCID),
        OUT_CASE(get_ParentInfoObjects, ISInfoObjects*),
        IN_CASE(RequestProperty, (CComVariant(2))),
        OUT_CASE(get_SchedulingInfo, IUnknown*),
        OUT_CASE(get_ProcessingInfo, IUnknown*),
        OUT_CASE(Reserved26, IUnknown*),
        {"GetPluginInterface", true,
         [](ISInfoObject* o, bool n) {
             // Asks the wrapped object for ISDesktopPluginInfo by name; written out because the
             // method takes a name before its out pointer.
             return WithOut<IUnknown*>(
                 n, [o](IUnknown** p) { return o->GetPluginInterface(CComBSTR(u"ISDesktopPluginInfo"), p); });
         }},
        IN_CASE(Reserved29, (1, 2)),
        OUT_CASE(get_CUID, BSTR),
        OUT_CASE(get_SecurityInfo, ISSecurityInfo*),
        OUT_CASE(Reserved32, IUnknown*),
        IN_CASE(put_ParentID, (7)),
        OUT_CASE(Reserved34, IUnknown*),
        OUT_CASE(get_ProgID, BSTR),
        OUT_CASE(Reserved36, IUnknown*),
        OUT_CASE(Reserved37, IUnknown*),
        IN_CASE(Reserved38, (3)),
        OUT_CASE(Reserved39, IUnknown*),
        IN_CASE(Reserved40, ()),
        IN_CASE(Reserved41, ()),
        OUT_CASE(Reserved42, IUnknown*),
        OUT_CASE(get_Kind, BSTR),
        OUT_CASE(Reserved44, IUnknown*),
        OUT_CASE(Reserved45, IUnknown*),
        IN_CASE(Reserved46, (4)),
    };
    return cases;
}

#undef OUT_CASE
#undef IN_CASE

TEST_F(AnalysisPluginTest, ForwardedPositionsCheckTheOutPointerThenTheWrappedObjectThenPassTheResult)
{
    // Positions 7 to 46 less the seven answered here.
    ASSERT_EQ(ForwardCases().size(), 40u - 5u);

    PluginHold unwrapped;
    CComPtr<ISInfoObject> info = Info();
    PluginHold plugin;
    Wrap(plugin, info);
    CComPtr<ISInfoObject> bare;
    // `bare` is the ISInfoObject face of a plug-in with nothing wrapped and `wrapping` the face of
    // one over the report; every case calls through this interface, so the position each method
    // occupies in it is what gets exercised.
    ASSERT_EQ(unwrapped.unknown->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&bare)), S_OK);
    CComPtr<ISInfoObject> wrapping;
    ASSERT_EQ(plugin.unknown->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&wrapping)), S_OK);

    for (const ForwardCase& c : ForwardCases()) {
        SCOPED_TRACE(c.name);
        // The name under which the fault injector records the platform's method, used with both
        // CountCalls and FailCall.
        const std::string platformName = std::string("ISInfoObject::") + c.name;
        // Nothing wrapped: E_POINTER first for a null out pointer, else E_FAIL with the assertion report.
        QorLib301::SAssertLog::ClearRecords();
        if (c.hasOut) {
            EXPECT_EQ(c.call(bare, true), E_POINTER);
        }
        EXPECT_EQ(c.call(bare, false), E_FAIL);
        const auto records = QorLib301::SAssertLog::Records();
        // Exactly one record across both calls: for a getter the null-pointer call returns
        // E_POINTER before the check on the wrapped object is reached.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].condition, "m_pInfoObject");

        // Wrapped, null out pointer: refused before the platform is asked.
        platform.faults().StartRecording();
        if (c.hasOut) {
            EXPECT_EQ(c.call(wrapping, true), E_POINTER);
            EXPECT_EQ(CountCalls(platformName), 0u);
        }
        // Wrapped: the platform's own failure comes back unchanged, from the same position.
        platform.faults().FailCall(platformName, kInjected);
        EXPECT_EQ(c.call(wrapping, false), kInjected);
        // Exactly one platform call: the plug-in neither retries nor reaches a different platform
        // method for this position.
        EXPECT_EQ(CountCalls(platformName), 1u);
        // Cleared each round so that the failure set up for one method cannot affect the next
        // case.
        platform.faults().ClearFailures();
    }
}

TEST_F(AnalysisPluginTest, ForwardedValuesAreThePlatformObjectsAndSetPropertyValueGoesThroughPutProperty)
{
    CComPtr<ISInfoObject> info = Info();
    PluginHold plugin;
    Wrap(plugin, info);
    CComBSTR title;
    ASSERT_EQ(plugin.object->get_Title(&title), S_OK);
    EXPECT_EQ(Text(title), u"Sales");
    LONG id = 0;
    ASSERT_EQ(plugin.object->get_ID(&id), S_OK);
    EXPECT_EQ(id, reportId);

    platform.faults().StartRecording();
    ASSERT_EQ(plugin.object->SetPropertyValue(CComBSTR(u"SI_COLOUR"), CComVariant(u"red")), S_OK);
    // SetPropertyValue reaches the platform as put_Property, never as the platform's own
    // SetPropertyValue.
    EXPECT_EQ(CountCalls("ISInfoObject::put_Property"), 1u);
    EXPECT_EQ(CountCalls("ISInfoObject::SetPropertyValue"), 0u);
    CComVariant colour;
    // Read back through the original info pointer, showing that the plug-in wrote to that same
    // object.
    ASSERT_EQ(info->get_Property(CComBSTR(u"SI_COLOUR"), &colour), S_OK);
    EXPECT_EQ(Text(colour.bstrVal), u"red");

    platform.faults().FailCall("ISInfoObject::put_Property", kInjected);
    EXPECT_EQ(plugin.object->SetPropertyValue(CComBSTR(u"SI_COLOUR"), CComVariant(u"blue")), kInjected);

    // UpdateVersion does nothing.
    platform.faults().StartRecording();
    // UpdateVersion makes no platform call at all, not even on the wrapped object.
    EXPECT_EQ(plugin.object->UpdateVersion(5), S_OK);
    EXPECT_TRUE(platform.faults().Calls().empty());
}

// ---------------------------------------------------------------------------
// Desktop actions.

struct ActionRow {
    // One action as GetAction reports it; the defaulted == lets whole lists be compared element by
    // element, in order.
    LONG id;
    std::u16string name;
    LONG number;
    bool operator==(const ActionRow&) const = default;
};

// Reads the collection by zero-based index from 0 to Count-1; a failed GetAction still adds a row
// and leaves the failure to the EXPECT.
std::vector<ActionRow> Rows(ISDesktopActions* actions)
{
    std::vector<ActionRow> rows;
    LONG count = 0;
    EXPECT_EQ(actions->get_Count(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        ActionRow row{};
        CComBSTR name;
        EXPECT_EQ(actions->GetAction(i, &row.id, &name, &row.number), S_OK);
        row.name = Text(name);
        rows.push_back(row);
    }
    return rows;
}

// The three actions the plug-in adds to a report's collection, in the order they are added: id,
// name and number as GetAction reads them back.
const std::vector<ActionRow> kReportActions = {
    {-10000, u"View", 13}, {999, u"Saved Views", 4}, {-10003, u"Properties", 12}};

TEST_F(AnalysisPluginTest, DesktopActionsOfAReportAreThePlatformsEmptiedAndGivenThreeActionsOnce)
{
    CComPtr<ISInfoObject> info = Info();
    {
        CComPtr<ISDesktopActions> own;
        ASSERT_EQ(info->get_DesktopActions(&own), S_OK);
        // A stale action put into the platform's collection beforehand; its absence from the
        // plug-in's list shows the collection is emptied before the three actions are added.
        ASSERT_EQ(own->Add(1, CComBSTR(u"Stale"), 1, 0), S_OK);
    }
    PluginHold plugin;
    Wrap(plugin, info);

    CComPtr<ISDesktopActions> first;
    ASSERT_EQ(plugin.object->get_DesktopActions(&first), S_OK);
    EXPECT_EQ(Rows(first), kReportActions);

    platform.faults().StartRecording();
    CComPtr<ISDesktopActions> second;
    ASSERT_EQ(plugin.object->get_DesktopActions(&second), S_OK);
    // The same pointer, and neither get_DesktopActions nor Add is called again: the collection is
    // built on the first request and kept by the plug-in.
    EXPECT_EQ(second.p, first.p);
    EXPECT_EQ(Rows(second), kReportActions);
    EXPECT_EQ(CountCalls("ISInfoObject::get_DesktopActions"), 0u);
    EXPECT_EQ(CountCalls("ISDesktopActions::Add"), 0u);

    EXPECT_EQ(plugin.object->get_DesktopActions(nullptr), E_POINTER);
}

TEST_F(AnalysisPluginTest, DesktopActionsOfAnInstanceAreEmpty)
{
    MarkInstance();
    CComPtr<ISInfoObject> info = Info();
    {
        CComPtr<ISDesktopActions> own;
        ASSERT_EQ(info->get_DesktopActions(&own), S_OK);
        ASSERT_EQ(own->Add(1, CComBSTR(u"Stale"), 1, 0), S_OK);
    }
    PluginHold plugin;
    Wrap(plugin, info);
    CComPtr<ISDesktopActions> actions;
    ASSERT_EQ(plugin.object->get_DesktopActions(&actions), S_OK);
    // An instance gets the emptied collection with nothing added, so the stale action is gone here
    // too.
    EXPECT_TRUE(Rows(actions).empty());
}

TEST_F(AnalysisPluginTest, DesktopActionsAreBuiltOnceWhenEightThreadsAskAtOnce)
{
    // Five rounds, each with a new plug-in object, to give overlapping calls more than one chance
    // to build the collection twice.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        CComPtr<ISInfoObject> info = Info();
        PluginHold plugin;
        Wrap(plugin, info);
        platform.faults().StartRecording();
        std::vector<CComPtr<ISDesktopActions>> got(8);
        std::vector<HRESULT> results(8, E_FAIL);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        // Every thread spins on `go`, so all eight enter get_DesktopActions as close together as
        // possible.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                results[t] = plugin.object->get_DesktopActions(&got[t]);
            });
        go = true;
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(results[t], S_OK);
            EXPECT_EQ(got[t].p, got[0].p);
        }
        EXPECT_EQ(Rows(got[0]), kReportActions);
        // One fetch and one RemoveAll for eight overlapping callers: the collection is built once,
        // and all the other threads get that same cached collection.
        EXPECT_EQ(CountCalls("ISInfoObject::get_DesktopActions"), 1u);
        EXPECT_EQ(CountCalls("ISDesktopActions::RemoveAll"), 1u);
    }
}

TEST_F(AnalysisPluginTest, DesktopActionsFailuresComeBackAndAPartialCollectionStays)
{
    PluginHold unwrapped;
    CComPtr<ISDesktopActions> none;
    EXPECT_EQ(unwrapped.object->get_DesktopActions(&none), E_FAIL);

    CComPtr<ISInfoObject> info = Info();
    PluginHold fetchFails;
    Wrap(fetchFails, info);
    platform.faults().FailCall("ISInfoObject::get_DesktopActions", kInjected);
    EXPECT_EQ(fetchFails.object->get_DesktopActions(&none), kInjected);
    // On a failed fetch the out pointer is left null.
    EXPECT_EQ(none.p, nullptr);

    // The first add fails: its failure comes back and the emptied collection stays cached.
    PluginHold addFails;
    // A new object from Info(), so this plug-in builds its own collection.
    Wrap(addFails, Info());
    platform.faults().StartRecording();
    platform.faults().FailCall("ISDesktopActions::Add", kInjected);
    CComPtr<ISDesktopActions> partial;
    EXPECT_EQ(addFails.object->get_DesktopActions(&partial), kInjected);
    CComPtr<ISDesktopActions> kept;
    ASSERT_EQ(addFails.object->get_DesktopActions(&kept), S_OK);
    // The second call returns the kept, empty collection with S_OK and neither fetches nor adds
    // again, so the Add failure is reported only to the call that built it.
    EXPECT_TRUE(Rows(kept).empty());
    EXPECT_EQ(CountCalls("ISInfoObject::get_DesktopActions"), 1u);
    EXPECT_EQ(CountCalls("ISDesktopActions::Add"), 1u);
}

// ---------------------------------------------------------------------------
// ResolveAction and the icon.

TEST_F(AnalysisPluginTest, ResolveActionAnswersOrForwardsByCode)
{
    struct Case {
        LONG code;
        bool instance;
        HRESULT expected;
        bool forwarded;
        bool asserted;
    };
    // For example: code 0 gives E_UNEXPECTED on the report but S_OK with an assertion on an
    // instance; -1 to -5 and -10003 are forwarded and so return the injected value; -6 gives S_OK
    // unforwarded; -10000 and -10001 give E_UNEXPECTED; other codes such as -7 and 42 give S_OK
    // with an assertion report.
    const Case cases[] = {
        {0, false, E_UNEXPECTED, false, false},
        {0, true, S_OK, false, true},
        {-1, false, kInjected, true, false},
        {-2, false, kInjected, true, false},
        {-3, true, kInjected, true, false},
        {-4, false, kInjected, true, false},
        {-5, false, kInjected, true, false},
        {-6, false, S_OK, false, false},
        {-10000, false, E_UNEXPECTED, false, false},
        {-10001, true, E_UNEXPECTED, false, false},
        {-10003, false, kInjected, true, false},
        {-7, false, S_OK, false, true},
        {42, false, S_OK, false, true},
    };
    CComPtr<ISInfoObject> report = Info();
    PluginHold reportPlugin;
    Wrap(reportPlugin, report);
    MarkInstance();
    CComPtr<ISInfoObject> instance = Info();
    PluginHold instancePlugin;
    Wrap(instancePlugin, instance);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CAnalysisPlugin* plugin = c.instance ? instancePlugin.object : reportPlugin.object;
        platform.faults().StartRecording();
        // Set before each call, so a forwarded code returns kInjected, which tells forwarding
        // apart from the plug-in's own S_OK.
        platform.faults().FailCall("ISInfoObject::ResolveAction", kInjected, -1);
        QorLib301::SAssertLog::ClearRecords();
        // The first argument and the "arg" variant are the same for every case; only the code and
        // the instance flag change.
        EXPECT_EQ(plugin->ResolveAction(11, c.code, CComVariant(u"arg")), c.expected);
        EXPECT_EQ(CountCalls("ISInfoObject::ResolveAction"), c.forwarded ? 1u : 0u);
        const auto records = QorLib301::SAssertLog::Records();
        EXPECT_EQ(!records.empty(), c.asserted);
        if (!records.empty()) {
            // The plug-in's assertion for these codes carries the condition text FALSE.
            EXPECT_EQ(records[0].condition, "FALSE");
        }
        platform.faults().ClearFailures();
    }
}

TEST_F(AnalysisPluginTest, IconIsAPictureForTypesZeroAndOneAndTheGifBytesOtherwise)
{
    PluginHold plugin;
    // A null VARIANT pointer is refused with E_INVALIDARG even for type 0, which otherwise
    // succeeds.
    EXPECT_EQ(plugin.object->get_Icon(0, nullptr), E_INVALIDARG);
    for (LONG type : {0, 1}) {
        SCOPED_TRACE(type);
        QorLib301::SAssertLog::ClearRecords();
        // Starts out holding a BSTR, so get_Icon has to clear the caller's old value before
        // putting the picture in.
        CComVariant picture(u"old");
        ASSERT_EQ(plugin.object->get_Icon(type, &picture), S_OK);
        ASSERT_EQ(picture.vt, VT_DISPATCH);
        CComPtr<IUnknown> pictureDisp;
        EXPECT_EQ(picture.pdispVal->QueryInterface(kIID_IPictureDisp, reinterpret_cast<void**>(&pictureDisp)), S_OK);
        EXPECT_TRUE(QorLib301::SAssertLog::Records().empty());  // the 16x16 image was found
    }
    // Any other type, such as 2 or 7, gives the GIF file's bytes as a zero-based SAFEARRAY of
    // bytes.
    for (LONG type : {2, 7}) {
        SCOPED_TRACE(type);
        CComVariant gif;
        ASSERT_EQ(plugin.object->get_Icon(type, &gif), S_OK);
        ASSERT_EQ(gif.vt, VT_ARRAY | VT_UI1);
        LONG lower = -1, upper = -1;
        SafeArrayGetLBound(gif.parray, 1, &lower);
        SafeArrayGetUBound(gif.parray, 1, &upper);
        EXPECT_EQ(lower, 0);
        // An upper bound of at least 5 means six or more bytes, enough to hold the four signature
        // bytes read below.
        ASSERT_GE(upper, 5);
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(gif.parray, &data), S_OK);
        EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "GIF8");
        SafeArrayUnaccessData(gif.parray);
    }
}

// ---------------------------------------------------------------------------
// Files.

TEST_F(AnalysisPluginTest, FilesAreANewWrapperOverThePluginsOwnFilesWhichFailUntilFetched)
{
    CComPtr<ISInfoObject> info = Info();
    // Recording starts before Initialize, so the single get_Files counted later also shows that
    // Initialize fetched no files.
    platform.faults().StartRecording();
    PluginHold plugin;
    Wrap(plugin, info);
    CComPtr<ISFiles> own;
    // The plug-in's own ISFiles face, which is distinct from the wrappers that get_Files hands
    // out.
    ASSERT_EQ(plugin.unknown->QueryInterface(IID_ISFiles, reinterpret_cast<void**>(&own)), S_OK);
    // Decided: before get_Files has fetched the platform's files, every ISFiles method fails.
    LONG count = -1;
    EXPECT_EQ(own->get_Count(&count), E_FAIL);
    EXPECT_EQ(own->Reset(), E_FAIL);
    CComBSTR path;
    EXPECT_EQ(own->get_Path(&path), E_FAIL);

    CComPtr<ISFiles> first;
    ASSERT_EQ(plugin.object->get_Files(&first), S_OK);
    CComPtr<ISFiles> second;
    ASSERT_EQ(plugin.object->get_Files(&second), S_OK);
    // Every get_Files returns a new wrapper, neither the previous one nor the plug-in's own
    // ISFiles.
    EXPECT_NE(first.p, second.p);
    EXPECT_NE(first.p, own.p);
    ASSERT_EQ(first->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    // Once get_Files has fetched, the plug-in's own ISFiles answers as well, reading the same two
    // files.
    ASSERT_EQ(own->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    CComBSTR name;
    LONG size = 0;
    // Indices start at 1: index 1 is sales.zqt, the first file added, with its four bytes.
    ASSERT_EQ(second->GetFileInfo(1, &name, &size), S_OK);
    EXPECT_EQ(Text(name), u"sales.zqt");
    EXPECT_EQ(size, 4);
    // The platform's files are fetched once, and their failures come through the wrapper.
    EXPECT_EQ(CountCalls("ISInfoObject::get_Files"), 1u);
    platform.faults().FailCall("ISFiles::get_Count", kInjected);
    // The wrapper's get_Count reaches the platform's ISFiles on each call, so the injected failure
    // comes back through it.
    EXPECT_EQ(first->get_Count(&count), kInjected);

    // The wrapper keeps the plug-in object alive.
    first.Release();
    second.Release();
    CComPtr<ISFiles> survivor;
    ASSERT_EQ(plugin.object->get_Files(&survivor), S_OK);
    own.Release();
    plugin.unknown.Release();
    // Only `survivor` still refers to the plug-in here, and it still answers 2 from the files
    // fetched earlier.
    ASSERT_EQ(survivor->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
}

TEST_F(AnalysisPluginTest, FilesFailuresEndAsTheirHresultOrEFail)
{
    PluginHold unwrapped;
    CComPtr<ISFiles> files;
    EXPECT_EQ(unwrapped.object->get_Files(&files), E_FAIL);
    // Without a wrapped object even a null out pointer ends in E_FAIL, not E_POINTER.
    EXPECT_EQ(unwrapped.object->get_Files(nullptr), E_FAIL);

    PluginHold plugin;
    Wrap(plugin, Info());
    platform.faults().FailCall("ISInfoObject::get_Files", kInjected);
    EXPECT_EQ(plugin.object->get_Files(&files), kInjected);
    EXPECT_EQ(files.p, nullptr);
    // The next call succeeds without the failure being cleared, so the injected failure applied to
    // that one call and the failed fetch kept nothing that blocks a later one.
    ASSERT_EQ(plugin.object->get_Files(&files), S_OK);
}

// ---------------------------------------------------------------------------
// Desktop plug-in and plug-in info positions.

TEST_F(AnalysisPluginTest, DesktopPluginPositionsAnswerAsFixed)
{
    PluginHold plugin;
    CAnalysisPlugin* p = plugin.object;
    CComPtr<ISInfoObject> none;
    // With nothing wrapped, get_InfoObject succeeds and hands out null rather than failing.
    EXPECT_EQ(p->get_InfoObject(&none), S_OK);
    EXPECT_EQ(none.p, nullptr);
    QorLib301::SAssertLog::ClearRecords();
    EXPECT_EQ(p->get_InfoObject(nullptr), E_POINTER);
    ASSERT_EQ(QorLib301::SAssertLog::Records().size(), 1u);
    EXPECT_EQ(QorLib301::SAssertLog::Records()[0].condition, "ppIIOb != NULL");

    CComPtr<ISInfoObject> info = Info();
    Wrap(plugin, info);
    CComPtr<ISInfoObject> wrapped;
    ASSERT_EQ(p->get_InfoObject(&wrapped), S_OK);
    // The wrapped platform object itself is returned, not the plug-in's own ISInfoObject face.
    EXPECT_EQ(wrapped.p, info.p);

    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(p->get_PluginFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // Only VARIANT_TRUE turns the flag on: put 1 reads back as VARIANT_FALSE, and VARIANT_FALSE
    // turns the flag off again.
    EXPECT_EQ(p->put_PluginFlag(1), S_OK);
    ASSERT_EQ(p->get_PluginFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(p->put_PluginFlag(VARIANT_TRUE), S_OK);
    ASSERT_EQ(p->get_PluginFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(p->put_PluginFlag(VARIANT_FALSE), S_OK);
    ASSERT_EQ(p->get_PluginFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    flag = VARIANT_TRUE;
    EXPECT_EQ(p->Reserved14(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(p->Reserved6(1), S_OK);
    EXPECT_EQ(p->Reserved9(1, 2), S_OK);
    EXPECT_EQ(p->Reserved10(), S_OK);
    EXPECT_EQ(p->Reserved12(), S_OK);
    // Reserved13 is reached on the ISDesktopPlugin base; the double cast picks that base through
    // ISDesktopPluginEx.
    EXPECT_EQ(static_cast<ISDesktopPlugin*>(static_cast<ISDesktopPluginEx*>(p))->Reserved13(), S_OK);

    EXPECT_EQ(p->Reserved7(1), E_NOTIMPL);
    EXPECT_EQ(p->Reserved8(nullptr), E_POINTER);
    flag = VARIANT_TRUE;
    EXPECT_EQ(p->Reserved8(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(p->PublishToYQP(nullptr, nullptr, nullptr), E_NOTIMPL);

    // A null pointer gives E_POINTER; otherwise a fixed name comes back, the same with or without
    // a wrapped object's data.
    EXPECT_EQ(p->get_DisplayName(nullptr), E_POINTER);
    CComBSTR display;
    ASSERT_EQ(p->get_DisplayName(&display), S_OK);
    EXPECT_EQ(Text(display), u"Quenvari");
}

TEST_F(AnalysisPluginTest, FileExtensionsAreTheReportPatternInANewEnumerator)
{
    PluginHold plugin;
    CComPtr<ISEnumFileExtensions> first;
    ASSERT_EQ(plugin.object->get_FileExtensions(&first), S_OK);
    CComPtr<ISEnumFileExtensions> second;
    ASSERT_EQ(plugin.object->get_FileExtensions(&second), S_OK);
    // A new enumerator on every call, each holding the single report pattern.
    EXPECT_NE(first.p, second.p);
    LONG count = 0;
    ASSERT_EQ(first->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    CComBSTR pattern;
    // Items are indexed from 1.
    ASSERT_EQ(first->get_Item(CComVariant(1), &pattern), S_OK);
    EXPECT_EQ(Text(pattern), u"*.zqt");
    // A null out pointer ends under the catch convention.
    EXPECT_EQ(plugin.object->get_FileExtensions(nullptr), E_FAIL);
}

TEST_F(AnalysisPluginTest, OnNewObjectMarksAContainerOnlyWhenNotMarkedYet)
{
    struct Case {
        const char* name;
        VARIANT_BOOL isNew;
        std::optional<bool> before;
        std::optional<bool> after;
    };
    // A new object is marked a container only when SI_OBJECT_IS_CONTAINER is absent; an existing
    // false stays false, and an isNew of 1 counts as not new because only VARIANT_TRUE is taken as
    // new.
    const Case cases[] = {
        {"new, unmarked", VARIANT_TRUE, std::nullopt, true},
        {"new, marked false", VARIANT_TRUE, false, false},
        {"new, marked true", VARIANT_TRUE, true, true},
        {"not new", VARIANT_FALSE, std::nullopt, std::nullopt},
        {"1 is not new", 1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<ISInfoObject> info = Info();
        if (c.before) {
            ASSERT_EQ(info->put_Property(CComBSTR(u"SI_OBJECT_IS_CONTAINER"), CComVariant(*c.before)), S_OK);
        }
        PluginHold plugin;
        Wrap(plugin, info);
        EXPECT_EQ(plugin.object->OnNewObject(c.isNew), S_OK);
        CComVariant value;
        // A failed read shows that the property was never written.
        const HRESULT hr = info->get_Property(CComBSTR(u"SI_OBJECT_IS_CONTAINER"), &value);
        if (!c.after) {
            EXPECT_TRUE(FAILED(hr));
        } else {
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(value.vt, VT_BOOL);
            EXPECT_EQ(value.boolVal, *c.after ? VARIANT_TRUE : VARIANT_FALSE);
        }
    }
    PluginHold plugin;
    Wrap(plugin, Info());
    platform.faults().FailCall("ISInfoObject::put_Property", kInjected);
    // A failing put_Property ends as E_FAIL, not as the injected value, unlike the forwarded
    // positions.
    EXPECT_EQ(plugin.object->OnNewObject(VARIANT_TRUE), E_FAIL);
}

TEST_F(AnalysisPluginTest, ErrorInfoIsSupportedForThePluginsInterfaces)
{
    PluginHold plugin;
    // ISInfoObject, both desktop plug-in interfaces and the platform's error-info interface answer
    // S_OK.
    for (const IID& iid : {IID_ISInfoObject, IID_ISDesktopPlugin, IID_ISDesktopPluginEx,
                           kIID_PlatformErrorInfoInterface})
        EXPECT_EQ(plugin.object->InterfaceSupportsErrorInfo(iid), S_OK);
    // ISFiles gives S_FALSE; the same answer follows once an object is wrapped, so the check never
    // passes to the platform object.
    EXPECT_EQ(plugin.object->InterfaceSupportsErrorInfo(IID_ISFiles), S_FALSE);
    Wrap(plugin, Info());
    // The platform object has no ISupportErrorInfo.
    EXPECT_EQ(plugin.object->InterfaceSupportsErrorInfo(IID_ISFiles), S_FALSE);
}

TEST_F(AnalysisPluginTest, LastInterfaceIsKeptPerThread)
{
    PluginHold plugin;
    QorLib301::SWCharString name;
    QorLib301::SAssertLog::ClearRecords();
    // Before any SetLastInterface the lookup fails with E_NOINTERFACE and raises one assertion
    // report.
    EXPECT_EQ(plugin.object->GetLastInterface(name), E_NOINTERFACE);
    ASSERT_EQ(QorLib301::SAssertLog::Records().size(), 1u);
    EXPECT_EQ(QorLib301::SAssertLog::Records()[0].message, u"::GetLastInterface: Should always find the interface name");

    EXPECT_EQ(plugin.object->SetLastInterface(QorLib301::SWCharString(u"ISInfoObject")), S_OK);
    // A second set replaces the first, so only the latest name is kept.
    EXPECT_EQ(plugin.object->SetLastInterface(QorLib301::SWCharString(u"ISFiles")), S_OK);
    ASSERT_EQ(plugin.object->GetLastInterface(name), S_OK);
    EXPECT_EQ(name, u"ISFiles");
    // A new thread finds no name, although the same object was set on this thread.
    std::thread other([&] {
        QorLib301::SWCharString seen;
        EXPECT_EQ(plugin.object->GetLastInterface(seen), E_NOINTERFACE);
    });
    other.join();
}

// ---------------------------------------------------------------------------
// Messages.

TEST_F(AnalysisPluginTest, FormatObjectMessageFillsTheTemplateWithTheStoredTexts)
{
    PluginHold plugin;
    Wrap(plugin, Info());
    struct Case {
        const char* name;
        std::vector<CComVariant> substitutions;
        bool hasSubstitutions;
        std::u16string expected;
    };
    // The template for resource 48030 holds %1, %2 and %3, and each substitution is put in once:
    // "3" and 4 fill %1 and %2 and leave %3; a substituted "%2" stays as text; with no list the
    // template comes back untouched.
    const Case cases[] = {
        {"two texts", {CComVariant(u"3"), CComVariant(4)}, true, u"Every 3 day(s), 4 hour(s) and %3 minute(s)"},
        {"no substitutions", {}, false, u"Every %1 day(s), %2 hour(s) and %3 minute(s)"},
        {"a text with a placeholder", {CComVariant(u"%2"), CComVariant(u"x"), CComVariant(u"y")}, true,
         u"Every %2 day(s), x hour(s) and y minute(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case carries the resource id and, when there are substitutions, a
        // nested bag whose count is under SI_TOTAL.
        ObjectData holder;
        holder.properties->Set(u"SI_RESOURCEID", CComVariant(48030));
        if (c.hasSubstitutions) {
            reportserver::BagData& list = holder.properties->Nested(u"SI_SUBST_STRINGS");
            list.totalName = u"SI_TOTAL";
            list.SetList(c.substitutions);
        }
        const LONG id = platform.AddObject(holder);
        CComPtr<ISInfoObject> object = platform.GetInfoObject(kUser, id);
        CComPtr<PropertyBag> bag;
        ASSERT_EQ(object->get_PropertyBag(&bag), S_OK);
        CComBSTR message;
        ASSERT_EQ(plugin.object->FormatObjectMessage(bag, &message), S_OK);
        EXPECT_EQ(Text(message), c.expected);
    }

    CComPtr<PropertyBag> bag;
    ASSERT_EQ(Info()->get_PropertyBag(&bag), S_OK);
    CComBSTR message;
    // A null bag or a null out pointer gives E_FAIL.
    EXPECT_EQ(plugin.object->FormatObjectMessage(nullptr, &message), E_FAIL);
    EXPECT_EQ(plugin.object->FormatObjectMessage(bag, nullptr), E_FAIL);
    // No resource id in the bag: the bag's failure.
    EXPECT_EQ(plugin.object->FormatObjectMessage(bag, &message), SI_E_PROPERTY_NOT_FOUND);
}

TEST_F(AnalysisPluginTest, GetResourceStringGivesTheInHouseString)
{
    PluginHold plugin;
    // A null out pointer is refused with E_POINTER before any text is looked up.
    EXPECT_EQ(plugin.object->GetResourceString(48029, nullptr), E_POINTER);
    CComBSTR text;
    // Nothing wrapped: the locale read fails and locale 0 is used.
    ASSERT_EQ(plugin.object->GetResourceString(48029, &text), S_OK);
    EXPECT_EQ(Text(text), u"Once");
    Wrap(plugin, Info());
    CComBSTR again;
    ASSERT_EQ(plugin.object->GetResourceString(47350, &again), S_OK);
    EXPECT_EQ(Text(again), u"Daily");
}

// ---------------------------------------------------------------------------
// The page language of a desktop request.

// A request with a web session and the browser's Accept-Language header; it
// counts what it is asked.
class FakeRequest final : public SessionData, public ClientDataEx {
public:
    // The session store; GetValue fails for a missing name, which the plug-in takes to mean no
    // language is stored.
    std::map<std::u16string, CComVariant> values;
    std::u16string accept;
    // Returned by SetValue when it is a failure, to make storing the chosen language fail.
    HRESULT setResult = S_OK;
    // Raised on every QueryInterface, so a check can show that a request was never consulted.
    int queries = 0;
    int sets = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        ++queries;
        if (riid == IID_IUnknown || riid == IID_SessionData)
            *ppv = static_cast<SessionData*>(this);
        else if (riid == IID_ClientDataEx)
            *ppv = static_cast<ClientDataEx*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // Fixed counts: the object lives on the test's stack and no Release ever frees it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT SetValue(BSTR name, VARIANT value) override
    {
        ++sets;
        if (FAILED(setResult)) return setResult;
        values[Text(name)] = value;
        return S_OK;
    }
    HRESULT GetValue(BSTR name, VARIANT* value) override
    {
        const auto found = values.find(Text(name));
        if (found == values.end()) return E_FAIL;
        VariantInit(value);
        return VariantCopy(value, &found->second);
    }
    HRESULT RemoveValue(BSTR name) override
    {
        values.erase(Text(name));
        return S_OK;
    }
    HRESULT GetSessionId(BSTR* id) override
    {
        *id = SysAllocString(u"s1");
        return S_OK;
    }
    HRESULT GetPostValue(BSTR, BSTR* value) override
    {
        *value = nullptr;
        return E_FAIL;
    }
    // An empty header reads as a failure with a null BSTR, so the browser gives no language.
    HRESULT GetAcceptLanguage(BSTR* languages) override
    {
        *languages = accept.empty() ? nullptr : SysAllocString(accept.c_str());
        return accept.empty() ? E_FAIL : S_OK;
    }
    HRESULT GetPostData(SAFEARRAY** data) override
    {
        *data = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetCodePage(LONG* codePage) override
    {
        *codePage = -1;
        return S_OK;
    }

    std::u16string Stored() const
    {
        const auto found = values.find(u"BrowserLanguage");
        return found == values.end() || found->second.vt != VT_BSTR ? u"<none>" : Text(found->second.bstrVal);
    }
};

class RequestLanguageTest : public AnalysisPluginTest {
protected:
    void SetUp() override
    {
        AnalysisPluginTest::SetUp();
        // The process id plus a counter gives every fixture its own folder, even across parallel
        // runs.
        static int serial = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("plugin-language-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(m_folder);
        // Only de and en are listed as supported languages.
        std::ofstream(m_folder / "languageconfig.xml", std::ios::binary)
            << "<languages><language code=\"de\"/><language code=\"en\"/></languages>";
        const std::u16string directory = win::paths::FromNative(m_folder.string());
        m_languages = std::make_unique<SupportedLanguageHelper>(SysAllocString(directory.c_str()));
        // Installed on the class, not on an object, so TearDown removes it before the helper is
        // destroyed and no dangling pointer is left behind.
        CAnalysisPlugin::SetSupportedLanguages(m_languages.get());
    }
    void TearDown() override
    {
        CAnalysisPlugin::SetSupportedLanguages(nullptr);
        m_languages.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        AnalysisPluginTest::TearDown();
    }

    // A plug-in object for a report seen by a user of that locale.
    std::u16string Decide(LCID userLocale, FakeRequest& request, PluginHold& plugin)
    {
        UserData user;
        // A second user with the locale under test, so the plug-in's object belongs to that user
        // rather than to ann.
        user.id = 2;
        user.name = u"bea";
        user.locale = userLocale;
        user.administrator = true;
        platform.AddUser(user);
        EXPECT_EQ(plugin.object->Initialize(platform.GetInfoObject(2, reportId), VARIANT_FALSE), S_OK);
        // SetupRequestLanguage decides the language and stores it in the session; PageLanguage
        // then holds the same text.
        plugin.object->SetupRequestLanguage(static_cast<SessionData*>(&request));
        return Text(plugin.object->PageLanguage);
    }

    std::filesystem::path m_folder;
    std::unique_ptr<SupportedLanguageHelper> m_languages;
};

TEST_F(RequestLanguageTest, TheLanguageComesFromTheFirstSourceThatGivesOne)
{
    struct Case {
        const char* name;
        std::optional<std::u16string> sessionValue;
        LCID userLocale;
        std::u16string accept;
        std::u16string expected;
        bool written;
    };
    // Sources in order: a value already in the session, then the user's locale if listed, then the
    // first browser language cut to its primary tag, then en. E.g. locale 1036 with es-es,en;q=0.5
    // gives es, and pt-br gives pt though pt is not listed.
    const Case cases[] = {
        {"session value wins", u"fr", 1031, u"es-es", u"fr", false},
        {"supported user locale", std::nullopt, 1031, u"es-es", u"de", true},
        {"unsupported user locale: browser", std::nullopt, 1036, u"es-es,en;q=0.5", u"es", true},
        {"browser language is not checked", std::nullopt, 1040, u"pt-br", u"pt", true},
        {"nothing: en", std::nullopt, 1036, u"", u"en", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRequest request;
        if (c.sessionValue) request.values[u"BrowserLanguage"] = CComVariant(c.sessionValue->c_str());
        request.accept = c.accept;
        PluginHold plugin;
        EXPECT_EQ(Decide(c.userLocale, request, plugin), c.expected);
        // Only a newly decided language is written; a value found in the session is not written
        // back.
        EXPECT_EQ(request.sets, c.written ? 1 : 0);
        EXPECT_EQ(request.Stored(), c.expected);
    }
}

TEST_F(RequestLanguageTest, ASecondRequestDoesNotConsultAgain)
{
    FakeRequest first;
    first.accept = u"es";
    PluginHold plugin;
    ASSERT_EQ(Decide(1036, first, plugin), u"es");

    FakeRequest second;
    second.values[u"BrowserLanguage"] = CComVariant(u"de");
    plugin.object->SetupRequestLanguage(static_cast<SessionData*>(&second));
    // The plug-in keeps its first decision: the second request is never queried, and its stored de
    // is ignored.
    EXPECT_EQ(Text(plugin.object->PageLanguage), u"es");
    EXPECT_EQ(second.queries, 0);
    EXPECT_EQ(second.sets, 0);
}

TEST_F(RequestLanguageTest, NoPlatformSessionDecidesNothingAndAFailedWriteThrows)
{
    // Nothing wrapped: no platform session, nothing decided or written.
    FakeRequest request;
    request.accept = u"es";
    PluginHold unwrapped;
    unwrapped.object->SetupRequestLanguage(static_cast<SessionData*>(&request));
    EXPECT_EQ(Text(unwrapped.object->PageLanguage), u"");
    EXPECT_EQ(request.sets, 0);

    FakeRequest failing;
    failing.setResult = kInjected;
    PluginHold plugin;
    // Locale 1031 gives de, and the failing SetValue comes out of SetupRequestLanguage as a thrown
    // _com_error, not as a returned code.
    EXPECT_THROW(Decide(1031, failing, plugin), _com_error);
}

// What SysFreeString found in the one BSTR a test watches: its characters when it was freed.
struct FreedWatch {
    // The BSTR to look for; the replacement SysFreeString resets it once found.
    BSTR watched = nullptr;
    bool freed = false;
    std::u16string charactersAtFree;
};
// Global because the replacement SysFreeString has no other way to reach the test's state.
FreedWatch g_freedWatch;

}  // namespace analysis_plugin_test

// Every SysFreeString of this program passes here first (the program exports
// its symbols, so the libraries' calls come here too), then goes on to the
// platform's own.
extern "C" void SysFreeString(BSTR text)
{
    using Free = void (*)(BSTR);
    // Looked up once with RTLD_NEXT, the next definition after this one in lookup order, so every
    // call still ends in the platform's SysFreeString.
    static const Free next = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "SysFreeString"));
    auto& watch = analysis_plugin_test::g_freedWatch;
    // Only the watched pointer is recorded, and watched is reset so that a later block at the same
    // address is not taken for it.
    if (text && text == watch.watched) {
        watch.freed = true;
        // Copies SysStringLen characters rather than stopping at a terminator, so the zeroed
        // characters are kept and can be counted.
        watch.charactersAtFree.assign(text, SysStringLen(text));
        watch.watched = nullptr;
    }
    next(text);
}

namespace analysis_plugin_test {

TEST_F(AnalysisPluginTest, LogonPasswordIsWipedBeforeItIsFreed)
{
    // Let go explicitly: every character is zero when the block goes back.
    {
        PluginHold plugin;
        plugin.object->LogonPassword.Attach(SysAllocString(u"secret"));
        g_freedWatch = {};
        g_freedWatch.watched = plugin.object->LogonPassword;
        // Empty on the password wipes and frees the held text and leaves the member null.
        plugin.object->LogonPassword.Empty();
        EXPECT_EQ(static_cast<BSTR>(plugin.object->LogonPassword), nullptr);
        EXPECT_TRUE(g_freedWatch.freed);
        // Six zero characters for "secret": the length is unchanged but every character was wiped
        // before the free.
        EXPECT_EQ(g_freedWatch.charactersAtFree, std::u16string(6, u'\0'));
        plugin.object->LogonPassword.Empty();  // nothing held: nothing happens
    }
    // Replaced by another text: the one it held is wiped.
    {
        PluginHold plugin;
        plugin.object->LogonPassword.Attach(SysAllocString(u"first"));
        g_freedWatch = {};
        g_freedWatch.watched = plugin.object->LogonPassword;
        // Attaching a second text frees the first, and that first text is wiped as well.
        plugin.object->LogonPassword.Attach(SysAllocString(u"second"));
        EXPECT_TRUE(g_freedWatch.freed);
        EXPECT_EQ(g_freedWatch.charactersAtFree, std::u16string(5, u'\0'));
        EXPECT_EQ(Text(plugin.object->LogonPassword), u"second");
    }
    // Wiped with the object, beside the other texts, which are only freed.
    {
        g_freedWatch = {};
        PluginHold plugin;
        plugin.object->LogonUser = u"olap";
        plugin.object->PageLanguage = u"de";
        plugin.object->LogonPassword.Attach(SysAllocString(u"again"));
        // Reset again after construction and after the other assignments, so only the password
        // block is watched when the object goes out of scope.
        g_freedWatch = {};
        g_freedWatch.watched = plugin.object->LogonPassword;
    }
    // The password was wiped when the object was destroyed at the end of the block.
    EXPECT_TRUE(g_freedWatch.freed);
    EXPECT_EQ(g_freedWatch.charactersAtFree, std::u16string(5, u'\0'));
    g_freedWatch = {};
}

// ---------------------------------------------------------------------------
// The fixed source lines that the entry points under the catch convention log.

// A caller's object that throws out of Release: what VariantClear meets when
// get_Icon empties the caller's VARIANT.
class ThrowingRelease final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed count; the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    // Throws from Release, so the VariantClear inside get_Icon lets a C++ exception escape, which
    // the plug-in's catch convention turns into E_FAIL and one logged line.
    ULONG STDMETHODCALLTYPE Release() override { throw std::runtime_error("Release failed"); }
};

// Built on the event-log fixture rather than AnalysisPluginTest, with its own platform and report.
class PluginEntryLineTest : public EventLogFixture {
protected:
    void SetUp() override
    {
        EventLogFixture::SetUp();
        reportId = AddUserAndReport(platform);
    }

    static std::u16string Logged(LONG line)
    {
        std::u16string text = kPluginErrorPrefix;
        for (char c : std::to_string(line)) text += static_cast<char16_t>(c);
        return text;
    }

    Platform platform;
    LONG reportId = 0;
};

TEST_F(PluginEntryLineTest, EachEntryPointLogsItsOwnLineForAFailureThrownInside)
{
    // Outlives every case; the get_Icon lambda captures it by reference.
    ThrowingRelease throwing;
    struct Case {
        const char* name;
        LONG line;
        bool wrapped;
        const char* failingCall;  // a platform call made to fail, or null
        std::function<HRESULT(CAnalysisPlugin&)> call;
    };
    const std::vector<Case> cases = {
        {"get_DesktopActions without a wrapped object", kGetDesktopActionsLine, false, nullptr,
         [](CAnalysisPlugin& p) {
             CComPtr<ISDesktopActions> actions;
             return p.get_DesktopActions(&actions);
         }},
        {"get_Icon meets a throw from the caller's old value", kGetIconLine, false, nullptr,
         [&](CAnalysisPlugin& p) {
             VARIANT old;
             old.vt = VT_UNKNOWN;
             old.punkVal = &throwing;
             return p.get_Icon(0, &old);
         }},
        {"ResolveAction forwards without a wrapped object", kResolveActionLine, false, nullptr,
         [](CAnalysisPlugin& p) { return p.ResolveAction(0, -1, CComVariant()); }},
        {"get_Files without a wrapped object", kGetFilesLine, false, nullptr,
         [](CAnalysisPlugin& p) {
             CComPtr<ISFiles> files;
             return p.get_Files(&files);
         }},
        {"get_Files with a null out pointer", kGetFilesLine, true, nullptr,
         [](CAnalysisPlugin& p) { return p.get_Files(nullptr); }},
        {"get_FileExtensions with a null out pointer", kGetFileExtensionsLine, false, nullptr,
         [](CAnalysisPlugin& p) { return p.get_FileExtensions(nullptr); }},
        {"OnNewObject cannot mark the container", kOnNewObjectLine, true, "ISInfoObject::put_Property",
         [](CAnalysisPlugin& p) { return p.OnNewObject(VARIANT_TRUE); }},
        {"OnNewObject without a wrapped object", kOnNewObjectLine, false, nullptr,
         [](CAnalysisPlugin& p) { return p.OnNewObject(VARIANT_TRUE); }},
    };
    // Each case runs with SetLogging(1) for the logging pass and SetLogging(2) for the silent one;
    // only the first expects an entry.
    for (const bool logging : {true, false}) {
        SetLogging(logging ? 1 : 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (logging ? ", logging on" : ", logging off"));
            // Cleared for each case so every check sees only the entry of that one call.
            win::eventlog::Clear();
            PluginHold plugin;
            if (c.wrapped) {
                ASSERT_EQ(plugin.object->Initialize(platform.GetInfoObject(kUser, reportId), VARIANT_FALSE), S_OK);
            }
            if (c.failingCall) platform.faults().FailCall(c.failingCall, kInjected);
            // Whatever a case meets inside, the entry point returns E_FAIL under the catch
            // convention.
            EXPECT_EQ(c.call(*plugin.object), E_FAIL);
            platform.faults().ClearFailures();
            if (logging) {
                // Exactly one entry, carrying the fixed line of that entry point.
                EXPECT_EQ(LoggedTexts(), std::vector<std::u16string>{Logged(c.line)});
            } else {
                EXPECT_TRUE(LoggedTexts().empty());
            }
        }
    }
}

}  // namespace analysis_plugin_test
