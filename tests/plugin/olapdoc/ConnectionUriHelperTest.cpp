// The logon rules of a report's OLAP connection: the connection wrapper, the
// authentication type of a report (read, derived, stored and committed), the
// session logon rewrite and the clearing of credentials.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "olapclient/connection.h"
#include "BstrText.h"
#include "olapdoc/ConnectionUriHelper.h"
#include "reportserver/platform.h"
#include "win/codepage.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace {

constexpr LONG kAdmin = 1;
constexpr LONG kReader = 2;

using testsupport::Text;

// Catches what a call throws as a `long`.
template <class F>
std::optional<long> ThrownLong(F&& f)
{
    try {
        f();
    } catch (long hr) {
        return hr;
    }
    return std::nullopt;
}

class ConnectionUriHelperTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Faults() is reached through a free function rather than through the fixture, so it is
        // reset here and again in TearDown; a failing call or a recording set by one test would
        // otherwise reach the next.
        olapclient::Faults().Reset();
        platform.AddUser(reportserver::UserData{kAdmin, u"admin", 1033, u"UTC", {}, true});
        platform.AddUser(reportserver::UserData{kReader, u"reader", 1033, u"UTC", {}, false});
        folder = platform.AddObject(0, u"VantorZelmont.Folder", u"Reports");
        report = platform.AddObject(folder, u"VantorZelmont.Analysis", u"Sales");
        // Only the view right is granted to kReader. The last row of the authentication table
        // relies on this: the put on the info object succeeds, but the commit does not reach the
        // repository.
        platform.Grant(kReader, report, reportserver::kRightView);
    }
    void TearDown() override { olapclient::Faults().Reset(); }

    // Writes straight into the repository copy of the report rather than through an info object.
    // This sets up the state before a call without adding any call of the helper to the recording.
    void SetStored(std::u16string_view name, const CComVariant& value)
    {
        auto object = *platform.Find(report);
        object.properties->Set(name, value);
        platform.Store(object);
    }

    // The repository's value of the report's authentication type, or VT_EMPTY.
    CComVariant Committed() const
    {
        // Reads the repository copy directly. The table can then tell a value that was only put on
        // the info object from one that was committed.
        auto object = platform.Find(report);
        const auto* property = object->properties->Find(u"SI_AUTHENTICATION_TYPE");
        return property ? property->value : CComVariant();
    }

    static std::u16string Uri(ConnectionUriHelper& helper)
    {
        // Attach takes ownership of the BSTR that GetUri returns, so it is freed when uri leaves
        // scope and nothing is copied.
        CComBSTR uri;
        uri.Attach(helper.GetUri());
        return Text(uri);
    }

    reportserver::Platform platform;
    LONG folder = 0, report = 0;
};

// ------------------------------------------------------------------ the wrapper

TEST_F(ConnectionUriHelperTest, CreateHandsTheUriOverAndSwallowsItsRefusal)
{
    ConnectionUriHelper helper;
    // A default-constructed helper holds no object and tests false.
    EXPECT_FALSE(helper);
    EXPECT_EQ(nullptr, helper.GetUri());  // no object: null, nothing thrown

    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"odbo://SERVER=olap1;USER=alice")));
    ASSERT_TRUE(helper);
    EXPECT_EQ(u"odbo://SERVER=olap1;USER=alice", Uri(helper));

    helper.SetUri(nullptr);                              // a null URI does nothing
    helper.SetUri(CComBSTR(u"odbo://SERVER=\"open"));  // an unusable one is swallowed
    EXPECT_EQ(u"odbo://SERVER=olap1;USER=alice", Uri(helper));

    ConnectionUriHelper refused;
    // Create still returns S_OK here: the object is created, and only its refusal of the URI is
    // swallowed, which leaves it holding an empty URI.
    EXPECT_EQ(S_OK, refused.Create(CComBSTR(u"not a uri")));  // SetUri's failure is not reported
    EXPECT_EQ(u"", Uri(refused));

    // A failing GetUri on a held object gives null, the same as having no object, and throws
    // nothing.
    olapclient::Faults().FailCall("IConnectionUriHelper::GetUri", E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, helper.GetUri());
}

// A second Create whose creation fails returns that HRESULT and leaves the earlier object in
// place. The sap URI read afterwards shows this.
TEST_F(ConnectionUriHelperTest, CreateReportsAFailedCreationAndKeepsTheHeldObject)
{
    ConnectionUriHelper helper;
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"sap://SERVER=bw1")));
    olapclient::Faults().DisableInterface(IID_IConnectionUriHelper);
    EXPECT_EQ(E_NOINTERFACE, helper.Create(CComBSTR(u"odbo://SERVER=x")));
    // The interface is enabled again before Uri, so that the object's own GetUri can answer.
    olapclient::Faults().EnableInterface(IID_IConnectionUriHelper);
    EXPECT_EQ(u"sap://SERVER=bw1", Uri(helper));
}

TEST_F(ConnectionUriHelperTest, IsProviderComparesExactly)
{
    // IsProvider matches only the whole provider name and is case-sensitive, so "ODBO" and "odb"
    // do not match "odbo". A null argument and an empty one are treated alike.
    ConnectionUriHelper helper;
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"odbo://SERVER=x")));
    EXPECT_TRUE(helper.IsProvider(u"odbo"));
    EXPECT_FALSE(helper.IsProvider(u"ODBO"));
    EXPECT_FALSE(helper.IsProvider(u"odb"));
    EXPECT_FALSE(helper.IsProvider(u""));
    EXPECT_FALSE(helper.IsProvider(nullptr));

    // A provider name the object cannot give counts as empty.
    olapclient::Faults().FailCall("IConnectionUriHelper::GetProviderName", E_FAIL, -1);
    EXPECT_FALSE(helper.IsProvider(u"odbo"));
    EXPECT_TRUE(helper.IsProvider(u""));
    EXPECT_TRUE(helper.IsProvider(nullptr));

    ConnectionUriHelper empty;
    // Without an object the provider name counts as empty, so null matches and "sap" does not.
    EXPECT_TRUE(empty.IsProvider(nullptr));
    EXPECT_FALSE(empty.IsProvider(u"sap"));
}

// ------------------------------------------------------------------ authentication type

struct TypeCase {
    const char* what;
    std::optional<CComVariant> stored;         // "SI_AUTHENTICATION_TYPE" before the call
    std::optional<CComVariant> logonRequired;  // "OLAPLogonRequired"
    const char16_t* uri;
    LONG expected;
    bool written;  // put on the info object
    LONG user = kAdmin;
    // A default member initializer may read an earlier member, so committed follows written unless
    // a row sets it. Only the kReader row does.
    bool committed = written;  // reached the repository
};

TEST_F(ConnectionUriHelperTest, ResolveAuthenticationTypeReadsDerivesStoresAndCommits)
{
    // The rows show the order of precedence. A stored type wins and nothing is written; text that
    // does not convert gives 0. OLAPLogonRequired comes next: true gives 2 without a write, false
    // gives 1 with one. Otherwise the URI decides. A USER item with '=' gives 1, even with an
    // empty value. odbo without one gives 3, including bare "USER". Any other provider gives 2,
    // and an unparsable URI gives 0. Every URI-derived result is written.
    const TypeCase cases[] = {
        {"stored I4 wins over everything", CComVariant(1), CComVariant(true), u"sap://SERVER=x", 1, false},
        {"stored text converts", CComVariant(u"3"), std::nullopt, u"sap://USER=a", 3, false},
        {"stored text that does not convert", CComVariant(u"three"), std::nullopt, u"sap://USER=a", 0, false},
        {"stored empty converts to 0", CComVariant(), std::nullopt, u"sap://USER=a", 0, false},
        {"logon required", std::nullopt, CComVariant(true), u"odbo://USER=a", 2, false},
        {"logon not required", std::nullopt, CComVariant(false), u"odbo://USER=a", 1, true},
        {"user with a value", std::nullopt, std::nullopt, u"sap://SERVER=x;USER=alice", 1, true},
        {"user with an empty value", std::nullopt, std::nullopt, u"odbo://SERVER=x;USER=", 1, true},
        {"odbo without user", std::nullopt, std::nullopt, u"odbo://SERVER=x;PWD=p", 3, true},
        {"odbo with a user without value", std::nullopt, std::nullopt, u"odbo://SERVER=x;USER", 3, true},
        {"sap without user", std::nullopt, std::nullopt, u"sap://SERVER=x", 2, true},
        {"ODBO in capitals is not odbo", std::nullopt, std::nullopt, u"ODBO://SERVER=x", 2, true},
        {"a value holding the user item's markup", std::nullopt, std::nullopt,
         u"odbo://SERVER=\"<Item paramName='USER' value='x'/>\"", 3, true},
        {"parameter XML that does not parse", std::nullopt, std::nullopt, u"unusable", 0, true},
        {"a user without the edit right: stored, not committed", std::nullopt, std::nullopt, u"sap://USER=a", 1, true,
         kReader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto object = *platform.Find(report);
        // Both properties are removed from the repository before each row. Each row therefore
        // starts from the same state, whatever the previous row derived and committed.
        object.properties->properties.erase(
            std::remove_if(object.properties->properties.begin(), object.properties->properties.end(),
                           [](const auto& p) {
                               return p.name == u"SI_AUTHENTICATION_TYPE" || p.name == u"OLAPLogonRequired";
                           }),
            object.properties->properties.end());
        platform.Store(object);
        if (c.stored) SetStored(u"SI_AUTHENTICATION_TYPE", *c.stored);
        if (c.logonRequired) SetStored(u"OLAPLogonRequired", *c.logonRequired);
        // before is captured after the row's setup. A row that commits nothing is then compared
        // with exactly this value.
        const CComVariant before = Committed();

        ConnectionUriHelper helper;
        ASSERT_EQ(S_OK, helper.Create(CComBSTR(c.uri)));
        CComPtr<ISInfoObject> info = platform.GetInfoObject(c.user, report);
        ASSERT_TRUE(info);
        // Recording starts after Create and GetInfoObject, so only calls made by
        // ResolveAuthenticationType are counted.
        platform.faults().StartRecording();

        EXPECT_EQ(c.expected, helper.ResolveAuthenticationType(info));

        const auto calls = platform.faults().Calls();
        const bool put = std::find(calls.begin(), calls.end(), "ISInfoObject::put_Property") != calls.end();
        const bool commit = std::find(calls.begin(), calls.end(), "IDepotix::Commit") != calls.end();
        EXPECT_EQ(c.written, put);
        EXPECT_EQ(c.written, commit);  // a successful put is always followed by a commit
        CComVariant onObject;
        info->get_Property(CComBSTR(u"SI_AUTHENTICATION_TYPE"), &onObject);
        // The info object carries the result as VT_I4 whenever it was written, even in the kReader
        // row. There the commit was called but did not reach the repository.
        if (c.written) {
            EXPECT_EQ(VT_I4, onObject.vt);
            EXPECT_EQ(c.expected, onObject.lVal);
        }
        const CComVariant after = Committed();
        if (c.committed) {
            EXPECT_EQ(VT_I4, after.vt);
            EXPECT_EQ(c.expected, after.lVal);
        } else {
            EXPECT_TRUE(after == before);
        }
    }
}

TEST_F(ConnectionUriHelperTest, ADerivedTypeIsReadBackNextTime)
{
    ConnectionUriHelper helper;
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"odbo://SERVER=x")));
    // The first call derives 3 (odbo, no USER) and commits it. The second call finds it stored: no
    // call of the connection class is recorded, so neither the URI nor its parameters are read
    // again.
    EXPECT_EQ(3, helper.ResolveAuthenticationType(platform.GetInfoObject(kAdmin, report)));
    olapclient::Faults().StartRecording();
    EXPECT_EQ(3, helper.ResolveAuthenticationType(platform.GetInfoObject(kAdmin, report)));
    EXPECT_TRUE(olapclient::Faults().Calls().empty());  // the connection is not parsed again
}

TEST_F(ConnectionUriHelperTest, ResolveAuthenticationTypeWithoutObjectOrInfo)
{
    // Without a held object, all three calls throw E_POINTER as a long, even when the info is
    // null. With an object, a null info gives 0 without throwing.
    ConnectionUriHelper empty;
    EXPECT_EQ(std::optional<long>(E_POINTER),
              ThrownLong([&] { empty.ResolveAuthenticationType(platform.GetInfoObject(kAdmin, report)); }));
    EXPECT_EQ(std::optional<long>(E_POINTER), ThrownLong([&] { empty.ResolveAuthenticationType(nullptr); }));
    EXPECT_EQ(std::optional<long>(E_POINTER), ThrownLong([&] { empty.GetDefaultAuthenticationType(); }));

    ConnectionUriHelper helper;
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"sap://SERVER=x")));
    EXPECT_EQ(0, helper.ResolveAuthenticationType(nullptr));
}

// Failures up to loading the XML leave as thrown HRESULTs; a failed put stores and commits nothing.
TEST_F(ConnectionUriHelperTest, FailuresOfTheDerivationAreThrownAndStoreNothing)
{
    // One failing call per row. connection chooses which fault registry it is set on, and thrown
    // is the long expected out of ResolveAuthenticationType.
    struct Case {
        const char* call;
        bool connection;  // a call of the connection class, else of the report server
        HRESULT hr;
        std::optional<long> thrown;
    };
    // Failures up to reading the parents and the Depotix leave as the same HRESULT. A failed put
    // or commit still returns the derived 1 (sap with USER). In every row the repository ends with
    // no authentication type.
    const Case cases[] = {
        {"IConnectionUriHelper::GetParameters", true, E_OUTOFMEMORY, E_OUTOFMEMORY},
        {"IConnectionParameters::GetParametersXml", true, E_FAIL, E_FAIL},
        {"ISInfoObject::get_ParentInfoObjects", false, E_UNEXPECTED, E_UNEXPECTED},
        {"ISInfoObjects::get_Depotix", false, E_NOINTERFACE, E_NOINTERFACE},
        {"ISInfoObject::put_Property", false, E_ACCESSDENIED, std::nullopt},
        {"IDepotix::Commit", false, E_ACCESSDENIED, std::nullopt},  // the commit's result is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ConnectionUriHelper helper;
        ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"sap://SERVER=x;USER=a")));
        CComPtr<ISInfoObject> info = platform.GetInfoObject(kAdmin, report);
        if (c.connection)
            olapclient::Faults().FailCall(c.call, c.hr);
        else
            platform.faults().FailCall(c.call, c.hr);
        std::optional<LONG> result;
        EXPECT_EQ(c.thrown, ThrownLong([&] { result = helper.ResolveAuthenticationType(info); }));
        if (!c.thrown) {
            EXPECT_EQ(std::optional<LONG>(1), result);
        }
        EXPECT_EQ(VT_EMPTY, Committed().vt);
        // The connection registry is reset completely, but only the platform's failures are
        // cleared, which leaves its users and objects in place.
        olapclient::Faults().Reset();
        platform.faults().ClearFailures();
    }
}

// ------------------------------------------------------------------ session logon

TEST_F(ConnectionUriHelperTest, SessionLogonRewritesOnlySapConnections)
{
    struct Case {
        const char* what;
        const char16_t* uri;
        const char16_t* rebuilt;
    };
    // For the lowercase sap provider, USESAPLOGON, USER, PWD and PASSWD lose their value but keep
    // their place, and other items are kept. An existing SESSIONID takes the token, which is
    // quoted because it holds ';' and '='. No SESSIONID is added when there is none. Any other
    // provider, "Sap" included, is left as it was, yet still reports kSessionLogonBuilt.
    const Case cases[] = {
        {"sap: switch off, credentials blank, session in",
         u"sap://SERVER=bw1;USESAPLOGON=1;USER=alice;PWD=secret;PASSWD=old;LANG=DE;SESSIONID=stale",
         u"sap://SERVER=bw1;USESAPLOGON;USER;PWD;PASSWD;LANG=DE;SESSIONID=\"tok;en=1\""},
        {"sap without SESSIONID: credentials still blank",
         u"sap://SERVER=bw1;USER=alice;PWD=secret", u"sap://SERVER=bw1;USER;PWD"},
        {"sap without any of the items", u"sap://SERVER=bw1", u"sap://SERVER=bw1"},
        {"odbo: nothing changes", u"odbo://SERVER=x;USER=alice;PWD=secret;SESSIONID=old",
         u"odbo://SERVER=x;USER=alice;PWD=secret;SESSIONID=old"},
        {"Sap is not sap", u"Sap://USER=alice;SESSIONID=old", u"Sap://USER=alice;SESSIONID=old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionUriHelper helper;
        ASSERT_EQ(S_OK, helper.Create(CComBSTR(c.uri)));
        CComBSTR out;
        EXPECT_EQ(kSessionLogonBuilt, helper.BuildSessionLogonUri(CComBSTR(u"tok;en=1"), &out));
        EXPECT_EQ(std::u16string(c.rebuilt), Text(out));
        // The rebuilt URI is both handed out and left on the held object.
        EXPECT_EQ(std::u16string(c.rebuilt), Uri(helper));
    }
}

TEST_F(ConnectionUriHelperTest, SessionLogonFailuresLeaveTheOutputAlone)
{
    struct Case {
        const char* what;
        const char* failingCall;  // of the connection class; null: no object held
        LONG expected;
    };
    // No object, no parameters or a refused session id give kSessionLogonFailed. A failing Open
    // gives kSessionLogonRefused, so callers can tell the two apart.
    const Case cases[] = {
        {"no object", nullptr, kSessionLogonFailed},
        {"the object refuses to rebuild", "IConnectionUriHelper::Open", kSessionLogonRefused},
        {"no parameters", "IConnectionUriHelper::GetParameters", kSessionLogonFailed},
        {"the session id is refused", "IConnectionParameter::PutValue", kSessionLogonFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionUriHelper helper;
        if (c.failingCall) {
            ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"sap://SERVER=bw1;USER=alice;SESSIONID")));
            olapclient::Faults().FailCall(c.failingCall, E_FAIL);
        }
        CComBSTR out(u"untouched");
        EXPECT_EQ(c.expected, helper.BuildSessionLogonUri(CComBSTR(u"token"), &out));
        // out keeps its earlier content on every failure: it is neither freed nor replaced.
        EXPECT_EQ(u"untouched", out.View());
        olapclient::Faults().Reset();
    }
}

TEST_F(ConnectionUriHelperTest, ClearCredentialItemsResetsUserPwdAndPasswdInOrder)
{
    ConnectionUriHelper helper;
    // USER, PASSWD and PWD sit apart, with LANG between them. The result shows that each item
    // keeps its position and loses only its value, and that LANG is untouched.
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"odbo://USER=a;PASSWD=c;LANG=EN;PWD=b")));
    CComPtr<IConnectionParameters> parameters;
    ASSERT_EQ(S_OK, helper->GetParameters(&parameters));
    olapclient::Faults().StartRecording();
    ClearCredentialItems(parameters);
    EXPECT_EQ(u"odbo://USER;PASSWD;LANG=EN;PWD", Uri(helper));
    // The recording starts before ClearCredentialItems, so the final GetUri comes from
    // Uri(helper). The clearing itself is one lookup and one reset per name, six calls in all.
    const std::vector<std::string> calls = olapclient::Faults().Calls();
    EXPECT_EQ((std::vector<std::string>{"IConnectionParameters::GetParameter", "IConnectionParameter::ResetValue",
                                        "IConnectionParameters::GetParameter", "IConnectionParameter::ResetValue",
                                        "IConnectionParameters::GetParameter", "IConnectionParameter::ResetValue",
                                        "IConnectionUriHelper::GetUri"}),
              calls);

    // Missing items are skipped, a failing reset is not reported, a null collection is fine.
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"odbo://PWD=b;SERVER=x")));
    // The CComPtr is emptied before its address is taken again, because ATL's operator& expects a
    // null pointer.
    parameters.Release();
    ASSERT_EQ(S_OK, helper->GetParameters(&parameters));
    ClearCredentialItems(parameters);
    EXPECT_EQ(u"odbo://PWD;SERVER=x", Uri(helper));
    ASSERT_EQ(S_OK, helper.Create(CComBSTR(u"odbo://USER=a")));
    parameters.Release();
    ASSERT_EQ(S_OK, helper->GetParameters(&parameters));
    // With ResetValue failing, USER keeps its value and nothing is thrown or returned.
    olapclient::Faults().FailCall("ResetValue", E_FAIL);
    ClearCredentialItems(parameters);
    EXPECT_EQ(u"odbo://USER=a", Uri(helper));
    // A null collection returns without any call.
    ClearCredentialItems(nullptr);
}

}  // namespace
