// The helper object: the desktop actions of a report against the publishing
// setting, the localized texts of its keys, and the two small value tests.
#include "server/AnalysisPluginHelper.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BstrText.h"
#include "server/EntryPoint.h"
#include "EventLogFixture.h"
#include "server/PublishSettings.h"
#include "atl/atl.h"
#include "qorlib/SResManager.h"
#include "reportserver/classes.h"
#include "reportserver/platform.h"

namespace analysis_plugin_helper_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

using testsupport::Text;

// Builds the event-log text the helper writes for a failure: kHelperErrorPrefix followed by the
// decimal digits of the given number, so 294 yields the prefix then u"294".
std::u16string LoggedLine(LONG line)
{
    std::u16string text = kHelperErrorPrefix;
    // The digits and a minus sign are all ASCII, so widening each char to char16_t gives the exact
    // UTF-16 text.
    for (char c : std::to_string(line)) text += static_cast<char16_t>(c);
    return text;
}

// One action as the collection holds it.
struct Action {
    // The action's name, copied from the definition it was made from.
    std::u16string name;
    // Holds the "requiredAction" parameter. It is nullopt when GetParameter did not return exactly
    // S_OK, so a missing parameter and S_FALSE compare the same.
    std::optional<std::u16string> requiredAction;
    // Holds the "reportID" parameter as text, with the same nullopt rule as requiredAction.
    std::optional<std::u16string> reportId;
    // The defaulted member-wise comparison lets EXPECT_EQ compare whole vectors of actions.
    bool operator==(const Action&) const = default;
};

// Lets gtest print an Action when a comparison fails. Each char16_t is narrowed to char, which
// reads correctly only for the ASCII test data, and an absent parameter prints as "-".
std::ostream& operator<<(std::ostream& out, const Action& a)
{
    auto s = [](const std::optional<std::u16string>& t) { return t ? std::string(t->begin(), t->end()) : "-"; };
    return out << std::string(a.name.begin(), a.name.end()) << " required=" << s(a.requiredAction)
               << " report=" << s(a.reportId);
}

// Missing means the publishing object has no kEnablePublishProperty at all, as opposed to one set
// to false.
enum class Publish { True, False, Missing };

class AnalysisPluginHelperTest : public EventLogFixture {
protected:
    // Builds a fresh platform, report and helper for every test, so the fault settings and objects
    // of one test never reach another.
    void SetUp() override
    {
        EventLogFixture::SetUp();
        // ATL needs exactly one module object per process, so one is created here only when none
        // exists yet.
        if (!ATL::_pAtlModule) m_module.emplace();
        reportserver::UserData admin;
        admin.id = 1;
        admin.name = u"admin";
        admin.administrator = true;
        // The user is created with id 1 because PublishingObject and Report both fetch their
        // objects as user 1.
        m_platform.AddUser(admin);
        m_reportId = m_platform.AddObject(0, u"VantorZelmont.Analysis", u"Sales", u"Analysis");
        // The classes must be registered before CreateInstance. The ASSERTs stop SetUp there, so a
        // test never runs with a null m_helper.
        m_classes = reportserver::RegisterClasses(m_platform);
        ASSERT_EQ(m_classes->Result(), S_OK);
        ASSERT_EQ(CAnalysisPluginHelper::CreateInstance(&m_helper), S_OK);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp. The helper is released while the class
        // registration still exists.
        m_helper.Release();
        m_classes.reset();
        EventLogFixture::TearDown();
    }

    // Each call adds a new object to the platform. A True or False case stores the boolean as a
    // VARIANT; Missing leaves the property bag without the key.
    CComPtr<ISInfoObject> PublishingObject(Publish publish)
    {
        reportserver::ObjectData data;
        if (publish != Publish::Missing)
            data.properties->Set(kEnablePublishProperty, CComVariant(publish == Publish::True));
        return m_platform.GetInfoObject(1, m_platform.AddObject(std::move(data)));
    }
    CComPtr<ISInfoObject> Report() { return m_platform.GetInfoObject(1, m_reportId); }
    // Gives the report id as UTF-16 decimal text, which is the form the actions carry in
    // "reportID".
    std::u16string ReportIdText() const
    {
        std::u16string t;
        for (char c : std::to_string(m_reportId)) t += static_cast<char16_t>(c);
        return t;
    }

    // Reads every item of the collection in index order into plain Action values. EXPECT is used
    // instead of ASSERT so that one bad call still reports the rest.
    static std::vector<Action> Read(IDesktopActionCollection* collection)
    {
        std::vector<Action> out;
        LONG count = 0;
        EXPECT_EQ(collection->get_Count(&count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IDesktopAction> action;
            EXPECT_EQ(collection->get_Item(i, &action), S_OK);
            Action a;
            CComBSTR name;
            action->get_Name(&name);
            a.name = Text(name);
            // Each pair binds a parameter key to the Action field it fills. A parameter is stored
            // only on S_OK.
            for (auto [key, field] : {std::pair{u"requiredAction", &a.requiredAction}, std::pair{u"reportID", &a.reportId}}) {
                CComBSTR value;
                if (action->GetParameter(CComBSTR(key), &value) == S_OK) *field = Text(value);
            }
            out.push_back(a);
        }
        return out;
    }

    // get_Actions over definitions with these names; the result and the actions made.
    std::pair<HRESULT, std::vector<Action>> Actions(const std::vector<std::u16string>& names, IUnknown* publishing,
                                                    ISInfoObject* report)
    {
        // The flags argument is always 0 here. On failure the out pointer must stay null; on
        // success it must be non-null before it is read.
        auto definitions = m_platform.NewActionDefinitions(names);
        CComPtr<IDesktopActionCollection> collection;
        const HRESULT hr = m_helper->get_Actions(definitions, publishing, 0, report, &collection);
        if (FAILED(hr)) {
            EXPECT_EQ(collection, nullptr);
            return {hr, {}};
        }
        EXPECT_NE(collection, nullptr);
        return {hr, collection ? Read(collection) : std::vector<Action>{}};
    }

    std::optional<ATL::CComModule> m_module;
    reportserver::Platform m_platform;
    std::unique_ptr<reportserver::ClassRegistration> m_classes;
    CComPtr<IDesktopPluginHelper> m_helper;
    LONG m_reportId = 0;
};

// The first three names give actions in every expected result. The last three appear only when
// publishing is not turned off.
const std::vector<std::u16string> kAllNames = {u"View",          u"SavedView",         u"Properties",
                                               u"NewOlapReport", u"NewOlapConnection", u"upload"};

TEST_F(AnalysisPluginHelperTest, ActionsFollowThePublishingSetting)
{
    const std::u16string id = ReportIdText();
    // The second argument becomes requiredAction. The expected values are View 0, SavedView 999,
    // Properties -10003, and 0 for the three publishing actions.
    auto withReport = [&](const char16_t* name, const char16_t* page) { return Action{name, page, id}; };
    const std::vector<Action> always = {withReport(u"View", u"0"), withReport(u"SavedView", u"999"),
                                        withReport(u"Properties", u"-10003")};
    std::vector<Action> all = always;
    for (const char16_t* n : {u"NewOlapReport", u"NewOlapConnection", u"upload"}) all.push_back(withReport(n, u"0"));

    struct Case {
        const char* name;
        Publish publish;
        const char* failing;  // a platform call made to fail, or null
        std::vector<Action> expected;
    };
    // Only a readable false hides the three publishing actions. A missing setting, or a failed
    // read of the value or of the property bag, falls back to showing all six.
    const std::vector<Case> cases = {
        {"publishing on", Publish::True, nullptr, all},
        {"publishing off", Publish::False, nullptr, always},
        {"setting missing", Publish::Missing, nullptr, all},
        {"setting unreadable", Publish::False, "Property::get_Value", all},
        {"property bag unreadable", Publish::False, "ISInfoObject::get_PropertyBag", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto publishing = PublishingObject(c.publish);
        // The failure is installed after the publishing object is built, so only the helper's own
        // reads meet it.
        if (c.failing) m_platform.faults().FailCall(c.failing, E_ACCESSDENIED, -1);
        EXPECT_EQ(Actions(kAllNames, publishing, Report()), std::make_pair(S_OK, c.expected));
        // Failures are cleared after each case so that the next case starts with a clean platform.
        m_platform.faults().ClearFailures();
    }
}

TEST_F(AnalysisPluginHelperTest, NamesMatchWithoutRegardToCaseAndOthersAreSkipped)
{
    // Matching ignores case but nothing else. "Delete", the empty name, "View " with a trailing
    // space and "Viewer" are skipped. Duplicates such as "view", "VIEW" and "View" each give their
    // own action, in definition order.
    auto [hr, actions] =
        Actions({u"view", u"Delete", u"VIEW", u"", u"View ", u"savedview", u"View", u"UPLOAD", u"Viewer"},
                PublishingObject(Publish::True), nullptr);
    EXPECT_EQ(hr, S_OK);
    // The action takes its name from its definition; without a report there is no "reportID".
    const std::vector<Action> expected = {{u"view", u"0", std::nullopt},      {u"VIEW", u"0", std::nullopt},
                                          {u"savedview", u"999", std::nullopt}, {u"View", u"0", std::nullopt},
                                          {u"UPLOAD", u"0", std::nullopt}};
    EXPECT_EQ(actions, expected);
    // A skipped name is not treated as an error, so nothing is logged.
    EXPECT_TRUE(LoggedTexts().empty());
}

TEST_F(AnalysisPluginHelperTest, AFailedDefinitionOrActionCostsOnlyThatAction)
{
    // Logging level 1 turns event-log writing on; level 2, used further down, turns it off.
    SetLogging(1);
    auto publishing = PublishingObject(Publish::True);
    const std::u16string id = ReportIdText();
    struct Case {
        const char* name;
        const char* failing;
        std::vector<std::u16string> logged;
    };
    // Each failure hits the first of the three definitions once.
    const std::vector<Case> cases = {
        {"definition unreadable", "IDesktopActionDefinitions::get_Item", {}},
        {"name unreadable", "IDesktopActionDefinition::get_Name", {}},
        {"action not created", "DesktopAction::CreateInstance", {LoggedLine(294)}},
        {"action not initialised", "IDesktopAction::InitializeFrom", {LoggedLine(294)}},
        {"report id unreadable", "ISInfoObject::get_ID", {LoggedLine(334)}},
        {"parameter not set", "IDesktopAction::SetParameter", {LoggedLine(334)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied per case so that each case's expected entries are compared alone.
        win::eventlog::Clear();
        auto report = Report();
        // A count of 1 makes only the first matching call fail.
        m_platform.faults().FailCall(c.failing, E_ACCESSDENIED, 1);
        auto [hr, actions] = Actions({u"View", u"SavedView", u"Properties"}, publishing, report);
        m_platform.faults().ClearFailures();
        EXPECT_EQ(hr, S_OK);
        const std::vector<Action> expected = {{u"SavedView", u"999", id}, {u"Properties", u"-10003", id}};
        EXPECT_EQ(actions, expected);
        EXPECT_EQ(LoggedTexts(), c.logged);
    }
}

TEST_F(AnalysisPluginHelperTest, FailuresOfTheCallItselfEndAsEFailWithLine190)
{
    SetLogging(1);
    auto publishing = PublishingObject(Publish::True);
    auto definitions = m_platform.NewActionDefinitions({u"View"});
    CComPtr<IDesktopActionCollection> collection;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    };
    // Null arguments, a failed collection creation and a failed definition count all end in
    // E_FAIL. Each leaves the shared out pointer null and logs exactly one entry numbered 190.
    const std::vector<Case> cases = {
        {"no definitions", [&] { return m_helper->get_Actions(nullptr, publishing, 0, nullptr, &collection); }},
        {"no publishing object", [&] { return m_helper->get_Actions(definitions, nullptr, 0, nullptr, &collection); }},
        {"no out pointer", [&] { return m_helper->get_Actions(definitions, publishing, 0, nullptr, nullptr); }},
        {"collection not created",
         [&] {
             // Each lambda installs its own fault just before the call. ClearFailures at the end
             // of the loop removes it again.
             m_platform.faults().FailCall("DesktopActionCollection::CreateInstance", E_OUTOFMEMORY);
             return m_helper->get_Actions(definitions, publishing, 0, nullptr, &collection);
         }},
        {"definitions not counted",
         [&] {
             m_platform.faults().FailCall("IDesktopActionDefinitions::get_Count", E_UNEXPECTED);
             return m_helper->get_Actions(definitions, publishing, 0, nullptr, &collection);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::eventlog::Clear();
        EXPECT_EQ(c.call(), E_FAIL);
        EXPECT_EQ(collection, nullptr);
        EXPECT_EQ(LoggedTexts(), std::vector<std::u16string>{LoggedLine(190)});
        m_platform.faults().ClearFailures();
    }

    // With logging off the result is the same and nothing is written.
    SetLogging(2);
    win::eventlog::Clear();
    // With logging off the result stays E_FAIL but the log stays empty.
    EXPECT_EQ(m_helper->get_Actions(nullptr, publishing, 0, nullptr, &collection), E_FAIL);
    EXPECT_TRUE(LoggedTexts().empty());
}

TEST_F(AnalysisPluginHelperTest, ActionHelpersRefuseNullArgumentsWithTheirOwnLines)
{
    SetLogging(1);
    auto definitions = m_platform.NewActionDefinitions({u"View"});
    CComPtr<IDesktopActionDefinition> definition;
    ASSERT_EQ(definitions->get_Item(0, &definition), S_OK);
    auto publishing = PublishingObject(Publish::True);
    auto action = m_platform.NewDesktopAction();

    CComPtr<IDesktopAction> made;
    // The static helpers reject a null definition or a null out pointer with E_FAIL. Creation
    // failures log 294 and parameter failures log 334, one entry per call.
    EXPECT_EQ(CAnalysisPluginHelper::CreateActionFrom(nullptr, &made), E_FAIL);
    EXPECT_EQ(CAnalysisPluginHelper::CreateActionFrom(definition, nullptr), E_FAIL);
    EXPECT_EQ(CAnalysisPluginHelper::SetActionParameters(nullptr, nullptr, publishing, 0), E_FAIL);
    EXPECT_EQ(CAnalysisPluginHelper::SetActionParameters(action, nullptr, nullptr, 0), E_FAIL);
    EXPECT_EQ(LoggedTexts(),
              (std::vector<std::u16string>{LoggedLine(294), LoggedLine(294), LoggedLine(334), LoggedLine(334)}));

    ASSERT_EQ(CAnalysisPluginHelper::CreateActionFrom(definition, &made), S_OK);
    ASSERT_NE(made, nullptr);
    // With no report, only "requiredAction" is set. It is the decimal text of the last argument,
    // so -7 becomes "-7". The parameter count of 1 confirms that "reportID" was not added.
    EXPECT_EQ(CAnalysisPluginHelper::SetActionParameters(made, nullptr, publishing, -7), S_OK);
    CComBSTR value;
    EXPECT_EQ(made->GetParameter(CComBSTR(u"requiredAction"), &value), S_OK);
    EXPECT_EQ(Text(value), u"-7");
    LONG parameters = 0;
    EXPECT_EQ(made->get_ParameterCount(&parameters), S_OK);
    EXPECT_EQ(parameters, 1);
}

TEST_F(AnalysisPluginHelperTest, LocalizedTextsComeFromTheKeysStrings)
{
    struct Case {
        const char16_t* key;
        const char16_t* text;
    };
    // Keys match regardless of case but must otherwise be exact. An unknown key, a key with
    // trailing space, or an empty key still returns S_OK, with a non-null empty string.
    const std::vector<Case> cases = {
        {u"IDS_ANALYSIS_PLUGIN", u"Quenvari"},
        {u"IDS_ACTION_VIEW", u"View"},
        {u"ids_action_view", u"View"},
        {u"IDS_ACTION_SAVED_VIEW", u"Saved Views"},
        {u"IDS_ACTION_UPLOAD", u"Quenvari Report"},
        {u"IDS_ACTION_NEW_OLAP_REPORT", u"Quenvari Report"},
        {u"IDS_ACTION_NEW_OLAP_CONNECTION", u"Quenvari Connection"},
        {u"Ids_Action_Properties", u"Properties"},
        {u"IDS_ACTION_DELETE", u""},
        {u"IDS_ACTION_VIEW ", u""},
        {u"", u""},
    };
    // Each call must leave the resource manager's thread scope depth as it found it, so any scope
    // it opens is closed on return.
    const std::size_t depth = QorLib301::SResManager::ThreadScopeDepth();
    // Every locale gives the same texts, including an empty tag and an unknown one.
    for (const char16_t* locale : {u"en-us", u"de-de", u"", u"no-such-tag"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
            BSTR text = nullptr;
            EXPECT_EQ(m_helper->GetLocalizedText(CComBSTR(locale), CComBSTR(c.key), &text), S_OK);
            EXPECT_NE(text, nullptr);
            EXPECT_EQ(Text(text), c.text);
            SysFreeString(text);
            EXPECT_EQ(QorLib301::SResManager::ThreadScopeDepth(), depth);
        }
    BSTR text = nullptr;
    // Null locale and key act like an unknown key and return an empty string.
    EXPECT_EQ(m_helper->GetLocalizedText(nullptr, nullptr, &text), S_OK);
    EXPECT_EQ(Text(text), u"");
    SysFreeString(text);

    // A known key maps to its string id, for example 1307. An unknown or null key gives -1.
    EXPECT_EQ(CAnalysisPluginHelper::KeyToStringId(u"IDS_ACTION_PROPERTIES"), 1307);
    EXPECT_EQ(CAnalysisPluginHelper::KeyToStringId(u"IDS_NONE"), -1);
    EXPECT_EQ(CAnalysisPluginHelper::KeyToStringId(nullptr), -1);
}

TEST_F(AnalysisPluginHelperTest, LocalizedTextWithoutOutPointerFailsWithLine228AndClosesNothingOpen)
{
    SetLogging(1);
    const std::size_t depth = QorLib301::SResManager::ThreadScopeDepth();
    // A null out pointer fails with E_FAIL and logs one entry numbered 228. The thread scope depth
    // still returns to where it was.
    EXPECT_EQ(m_helper->GetLocalizedText(CComBSTR(u"en-us"), CComBSTR(u"IDS_ACTION_VIEW"), nullptr), E_FAIL);
    EXPECT_EQ(QorLib301::SResManager::ThreadScopeDepth(), depth);
    EXPECT_EQ(LoggedTexts(), std::vector<std::u16string>{LoggedLine(228)});
}

TEST_F(AnalysisPluginHelperTest, NegateBoolAndIsZeroWriteOneOrZero)
{
    struct BoolCase {
        VARIANT_BOOL value;
        SHORT expected;
    };
    // NegateBool writes 1 only for VARIANT_FALSE. Any other value, including 1 and -2, gives 0.
    for (const BoolCase& c : {BoolCase{VARIANT_TRUE, 0}, BoolCase{VARIANT_FALSE, 1}, BoolCase{1, 0}, BoolCase{-2, 0}}) {
        // Starting from 42 shows that the result is overwritten on every call.
        SHORT result = 42;
        EXPECT_EQ(m_helper->NegateBool(c.value, &result), S_OK);
        EXPECT_EQ(result, c.expected) << c.value;
    }
    struct ZeroCase {
        LONG value;
        SHORT expected;
    };
    // IsZero writes 1 only for 0. The value 65536 gives 0, which shows the LONG is not cut to 16
    // bits before the test.
    for (const ZeroCase& c : {ZeroCase{0, 1}, ZeroCase{5, 0}, ZeroCase{-1, 0}, ZeroCase{65536, 0}}) {
        SHORT result = 42;
        EXPECT_EQ(m_helper->IsZero(c.value, &result), S_OK);
        EXPECT_EQ(result, c.expected) << c.value;
    }
    // A null out pointer gives E_POINTER.
    EXPECT_EQ(m_helper->NegateBool(VARIANT_TRUE, nullptr), E_POINTER);
    EXPECT_EQ(m_helper->IsZero(0, nullptr), E_POINTER);
}

TEST_F(AnalysisPluginHelperTest, AnswersItsInterfaceAndIDispatchAndLocksTheModule)
{
    // The helper answers IUnknown, IDispatch and its own interface, and E_NOINTERFACE for an
    // unrelated one.
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IDesktopPluginHelper}) {
        CComPtr<IUnknown> out;
        EXPECT_EQ(m_helper->QueryInterface(*iid, reinterpret_cast<void**>(&out)), S_OK);
    }
    CComPtr<IUnknown> out;
    EXPECT_EQ(m_helper->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&out)), E_NOINTERFACE);

    // Releasing the last reference lowers the module lock count by exactly one, so the live helper
    // held one lock.
    const LONG locks = ATL::_pAtlModule->GetLockCount();
    m_helper.Release();
    EXPECT_EQ(ATL::_pAtlModule->GetLockCount(), locks - 1);
}

TEST_F(AnalysisPluginHelperTest, ManyThreadsGetTheirActionsAtOnce)
{
    // The publishing setting is false, so each collection must hold the three actions that are
    // always shown.
    auto publishing = PublishingObject(Publish::False);
    auto definitions = m_platform.NewActionDefinitions(kAllNames);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Eight threads each make twenty calls through the one shared helper, definitions and
    // publishing object. All 160 iterations must see the full, correct results.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                CComPtr<IDesktopActionCollection> collection;
                LONG count = 0;
                BSTR text = nullptr;
                // The && chain stops at the first failure, so get_Count and the text check run
                // only on objects that were actually returned.
                if (m_helper->get_Actions(definitions, publishing, 0, nullptr, &collection) == S_OK &&
                    collection->get_Count(&count) == S_OK && count == 3 &&
                    m_helper->GetLocalizedText(CComBSTR(u"en-us"), CComBSTR(u"IDS_ACTION_VIEW"), &text) == S_OK &&
                    Text(text) == u"View")
                    ++good;
                // SysFreeString accepts null, so this runs even when GetLocalizedText was never
                // reached.
                SysFreeString(text);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 8 * 20);
}

}  // namespace analysis_plugin_helper_test
