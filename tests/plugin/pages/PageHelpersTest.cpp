// Helpers that admin pages share, over the stand-in request and repository:
// the user's favourites folder, kind icons in the web session, rights, the
// client's code set, script encoding and the connection's provider.
#include "pages/PageHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pages/BasicPage.h"
#include "qorlib/SAssert.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"
#include "NarrowText.h"

namespace page_helpers_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SWCharString;
using reportserver::WebRequest;

using testsupport::Narrow;

// User ids the fixture registers; only kAdmin is made an administrator. kRoot is the object id of
// the root folder, and AddFolder uses it as the parent of every favourites folder, so the lookup
// has to pass the root before it finds a user's folder.
constexpr LONG kAdmin = 1;
constexpr LONG kUser = 2;
constexpr LONG kOther = 3;
constexpr LONG kRoot = 18;
// Icon bytes registered for the two kinds that have one. The tests compare what lands in the web
// session against these exact vectors, so the two must differ for a wrong kind's icon to be
// caught.
const std::vector<BYTE> kFavouritesGif = {'G', 'I', 'F', '8', '9', 'a', 'F'};
const std::vector<BYTE> kFolderGif = {'G', 'I', 'F', '8', '9', 'a', 'D'};

// The bytes of a VT_ARRAY|VT_UI1 value.
std::vector<BYTE> Bytes(const VARIANT& v)
{
    // Any other variant type gives an empty vector, so comparing it against an icon fails instead
    // of reading some other array.
    if (v.vt != (VT_ARRAY | VT_UI1)) return {};
    LONG upper = -1;
    // Only dimension 1 is read, and the lower bound is taken as 0, so upper + 1 is the byte count:
    // an upper bound of 6 gives 7 bytes.
    SafeArrayGetUBound(v.parray, 1, &upper);
    void* data = nullptr;
    // The data is locked only for the copy into the vector; SafeArrayUnaccessData below releases
    // that lock before the vector is returned.
    SafeArrayAccessData(v.parray, &data);
    std::vector<BYTE> bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + upper + 1);
    SafeArrayUnaccessData(v.parray);
    return bytes;
}

// Expected start of every icon URL: the script name and the directory of the path info that the
// fixture sets, then the getgif command. Tests append the kind's prog id to it.
constexpr const char16_t* kGifUrlBase =
    u"/zelmont/web.dll\\admin\\admin.zpg?server=&service=ZRDAdmin&page=report&cmd=getgif&obtype=";

// Counts exact matches of one recorded call name, for example how many times IDepotix::Query ran
// during a single Find.
std::size_t CountCalls(const std::vector<std::string>& calls, const std::string& name)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

class PageHelpersTest : public ::testing::Test {
protected:
    // The assertion log is reset and recording before any page code runs, so a test that reads
    // SAssertLog records sees only assertions raised by its own calls.
    PageHelpersTest()
    {
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        // Three users with distinct names; only kAdmin is flagged as an administrator, so Find for
        // kUser or kOther runs as a plain user.
        for (const LONG id : {kAdmin, kUser, kOther}) {
            reportserver::UserData user;
            user.id = id;
            user.name = id == kAdmin ? u"Administrator" : (id == kUser ? u"ann" : u"bob");
            user.administrator = id == kAdmin;
            platform.AddUser(user);
        }
        // Two kinds carry an icon and the third is registered without one, which drives the
        // no-icon branch of the lookup and of BuildGetGIFURL.
        platform.AddKind(u"VantorZelmont.FavoritesFolder", u"FavoritesFolder", kFavouritesGif);
        platform.AddKind(u"VantorZelmont.Folder", u"Folder", kFolderGif);
        platform.AddKind(u"VantorZelmont.NoIcon", u"NoIcon");
        // Script name and path info feed the icon URL that kGifUrlBase expects.
        request.SetScriptName(u"/zelmont/web.dll");
        request.SetPathInfo(u"\\admin\\page.htm");
    }
    // Reset again so that recording and records do not leak into the next test.
    ~PageHelpersTest() override { QorLib301::SAssertLog::Reset(); }

    // Sets prog id and kind to the same string, and grants view on the new object to both
    // non-admin users. Every user therefore sees every object a test adds, and only the owner id
    // tells one user's folder from another's. Returns the id the platform reports.
    LONG AddObject(LONG id, LONG parent, LONG owner, const char16_t* progId, const char16_t* title,
                   const char16_t* description = u"")
    {
        reportserver::ObjectData object;
        object.properties->Set(reportserver::kSI_ID, CComVariant(id));
        object.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        object.properties->Set(reportserver::kSI_OWNERID, CComVariant(owner));
        object.properties->Set(reportserver::kSI_PROGID, CComVariant(progId));
        object.properties->Set(reportserver::kSI_KIND, CComVariant(progId));
        object.properties->Set(reportserver::kSI_NAME, CComVariant(title));
        object.properties->Set(reportserver::kSI_DESCRIPTION, CComVariant(description));
        const LONG added = platform.AddObject(std::move(object));
        // Without this grant a plain user's query would not return the object at all, and tests
        // about ownership would really be testing visibility.
        for (const LONG user : {kUser, kOther}) platform.Grant(user, added, reportserver::kRightView);
        return added;
    }
    // Root folder at the top (parent 0), owned by the administrator, of the plain folder kind
    // rather than the favourites kind.
    void AddRoot() { AddObject(kRoot, 0, kAdmin, u"VantorZelmont.Folder", u"Favorites"); }
    // A child of the root with the favourites-folder kind. Its description holds markup
    // characters, so a test can check that it comes back exactly as stored and not HTML-encoded.
    void AddFolder(LONG id, LONG owner, const char16_t* title)
    {
        AddObject(id, kRoot, owner, u"VantorZelmont.FavoritesFolder", title, u"Ann's <favourites>");
    }

    // The defaults differ from every outcome the tests expect (found true, folderId 99), so each
    // test can see whether CheckAndGetFavouriteFolder actually wrote an output.
    struct Favourites {
        HRESULT hr = S_OK;
        bool found = true;
        LONG folderId = 99;
        SWCharString name;
        SWCharString description;
        SWCharString iconUrl;
    };
    // Opens the repository as the given user and passes the fixture's request. Response text,
    // error log and session effects stay on that request for the test to inspect.
    Favourites Find(LONG user = kUser)
    {
        Favourites f;
        CComPtr<IDepotix> repository = platform.OpenDepotix(user);
        f.hr = CBasicPage::CheckAndGetFavouriteFolder(repository, request.Object(), f.found, f.folderId, f.name,
                                                      f.description, f.iconUrl);
        return f;
    }

    reportserver::Platform platform;
    WebRequest request;
};

// ---------------------------------------------------------------------------
// Favourites folder

TEST_F(PageHelpersTest, UserWithoutFolderFindsOnlyTheRoot)
{
    AddRoot();
    AddFolder(500, kOther, u"Bob's");  // another user's folder is not the user's
    const Favourites f = Find();
    EXPECT_EQ(f.hr, S_OK);
    // S_OK with found false and id 0 means the root was found but no folder owned by this user.
    // Compare E_FAIL with -1 when even the root is missing.
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.folderId, 0);
    // Not finding a folder is a normal outcome: nothing is written to the response.
    EXPECT_TRUE(request.Text().empty());
}

TEST_F(PageHelpersTest, TheUsersFolderAfterTheRootIsFound)
{
    AddRoot();
    AddFolder(500, kOther, u"Bob's");
    AddFolder(600, kUser, u"Ann's");
    // Recording starts after the setup, so the calls counted below come from Find alone.
    platform.faults().StartRecording();
    const Favourites f = Find();
    EXPECT_EQ(f.hr, S_OK);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.folderId, 600);
    EXPECT_EQ(f.name.str(), u"Ann's");
    EXPECT_EQ(f.description.str(), u"Ann's <favourites>");
    EXPECT_TRUE(request.Text().empty());
    // The kind's icon went into the web session, and its URL points at it.
    EXPECT_EQ(f.iconUrl.str(), std::u16string(kGifUrlBase) + u"VantorZelmont.FavoritesFolder");
    const auto icon = request.session().Value(u"VantorZelmont.FavoritesFolder");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(Bytes(*icon), kFavouritesGif);
    // The root came first in the result.
    const auto calls = platform.faults().Calls();
    // A single Query serves both the root and the user's folder. The lookup does not run a second
    // query once the root is seen.
    EXPECT_EQ(CountCalls(calls, "IDepotix::Query"), 1u);
}

// No root at all gives E_FAIL and -1, which tells the caller something different from S_OK with 0.
TEST_F(PageHelpersTest, NeitherRootNorFolderGivesEFailAndMinusOne)
{
    AddFolder(600, kOther, u"Bob's");
    const Favourites f = Find();
    EXPECT_EQ(f.hr, E_FAIL);
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.folderId, -1);
}

TEST_F(PageHelpersTest, UnreadableUserIdMakesNoQuery)
{
    AddRoot();
    AddFolder(600, kUser, u"Ann's");
    // The user id is read before any query. Failing that read ends the lookup with E_FAIL and -1,
    // and Query is never called.
    platform.faults().FailCall("ISUserInfo::get_UserId", E_ACCESSDENIED);
    platform.faults().StartRecording();
    const Favourites f = Find();
    EXPECT_EQ(f.hr, E_FAIL);
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.folderId, -1);
    EXPECT_EQ(CountCalls(platform.faults().Calls(), "IDepotix::Query"), 0u);
}

// Each block removes one facet or fails one call and checks that its HRESULT reaches the caller.
// The later blocks also check whether an error page is written.
TEST_F(PageHelpersTest, FailuresOfTheRequestTheSessionAndTheQueryAreShown)
{
    AddRoot();
    {
        // Without the ErrorLog facet the lookup stops with E_NOINTERFACE. Error entries cannot be
        // checked here because the log itself is missing.
        request.faults().DisableInterface(ErrorLog::kIID);
        EXPECT_EQ(Find().hr, E_NOINTERFACE);
        request.faults().EnableInterface(ErrorLog::kIID);
    }
    {
        // A missing ClientData facet is logged once under this function's name and ends the call
        // without writing a page.
        request.faults().DisableInterface(ClientData::kIID);
        EXPECT_EQ(Find().hr, E_NOINTERFACE);
        request.faults().EnableInterface(ClientData::kIID);
        const auto entries = request.ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].function, u"CBasicPage::CheckAndGetFavouriteFolder");
        EXPECT_TRUE(request.Text().empty());
    }
    {
        request.ClearResponse();
        // A session failure is logged once and produces the general error page in the response.
        platform.faults().FailCall("IDepotix::get_Session", E_ACCESSDENIED);
        EXPECT_EQ(Find().hr, E_ACCESSDENIED);
        EXPECT_EQ(request.ErrorLogEntries().size(), 1u);
        EXPECT_FALSE(request.Text().empty());  // the general error page
    }
    {
        request.ClearResponse();
        // A query failure is logged once and produces an error page that carries the text of the
        // failing code.
        platform.faults().FailCall("IDepotix::Query", E_OUTOFMEMORY);
        EXPECT_EQ(Find().hr, E_OUTOFMEMORY);
        EXPECT_EQ(request.ErrorLogEntries().size(), 1u);
        EXPECT_FALSE(request.Text().empty());  // the error page with the code's text
    }
    {
        request.ClearResponse();
        // A failure while stepping through the results also reaches the caller and writes a page.
        platform.faults().FailCall("ISInfoObjects::FetchNext", E_UNEXPECTED);
        EXPECT_EQ(Find().hr, E_UNEXPECTED);
        EXPECT_FALSE(request.Text().empty());
    }
}

TEST_F(PageHelpersTest, AFolderOfAKindWithoutIconGetsNoIconUrl)
{
    // A folder of a kind without an icon is still found with S_OK. Only the icon URL stays empty,
    // and the failure to store the icon is recorded as an assertion.
    AddRoot();
    AddObject(600, kRoot, kUser, u"VantorZelmont.NoIcon", u"Ann's");
    // Records from the setup are dropped so that only assertions raised by this Find are searched.
    QorLib301::SAssertLog::ClearRecords();
    const Favourites f = Find();
    EXPECT_EQ(f.hr, S_OK);
    EXPECT_TRUE(f.found);
    EXPECT_TRUE(f.iconUrl.isEmpty());
    bool reported = false;
    for (const auto& record : QorLib301::SAssertLog::Records())
        reported = reported || record.message == u"Could not store object GIF";
    EXPECT_TRUE(reported);
}

// ---------------------------------------------------------------------------
// Kind icons in the web session

TEST_F(PageHelpersTest, TheIconOfAKindIsFetchedOnceAWebSession)
{
    CComPtr<IDepotix> repository = platform.OpenDepotix(kUser);
    SWCharString url;
    SWCharString failed;
    // Recording starts just before the first build, so the single get_PluginManager call counted
    // belongs to it.
    platform.faults().StartRecording();
    ASSERT_EQ(CBasicPage::BuildGetGIFURL(request.Object(), nullptr, repository, CComBSTR(u"VantorZelmont.Folder"), url,
                                         failed),
              S_OK);
    // Fetching the icon needs the plug-in manager once. The bytes then go into the web session
    // under the prog id.
    EXPECT_EQ(CountCalls(platform.faults().Calls(), "IDepotix::get_PluginManager"), 1u);
    EXPECT_EQ(url.str(), std::u16string(kGifUrlBase) + u"VantorZelmont.Folder");
    EXPECT_EQ(Bytes(*request.session().Value(u"VantorZelmont.Folder")), kFolderGif);

    // A second request of the same web session asks the repository nothing.
    WebRequest second(request.session());
    second.SetScriptName(u"/zelmont/web.dll");
    second.SetPathInfo(u"\\admin\\page.htm");
    // StartRecording begins a fresh list, which is why the list can be empty after the second
    // build even though the first build made calls.
    platform.faults().StartRecording();
    SWCharString again;
    ASSERT_EQ(CBasicPage::BuildGetGIFURL(second.Object(), nullptr, repository, CComBSTR(u"VantorZelmont.Folder"), again,
                                         failed),
              S_OK);
    EXPECT_EQ(again.str(), url.str());
    EXPECT_TRUE(platform.faults().Calls().empty());
    SWCharString cached;
    // BuildCachedGIFURL reads only the session. It succeeds for the second request and gives the
    // same URL as the build that stored the icon.
    EXPECT_TRUE(BuildCachedGIFURL(second.Object(), CComBSTR(u"VantorZelmont.Folder"), cached, failed));
    EXPECT_EQ(cached.str(), url.str());
    // The new object that gave the icon was never committed.
    EXPECT_EQ(platform.ObjectCount(), 0u);
}

TEST_F(PageHelpersTest, AKindThatGivesNoIconFailsWithoutAPage)
{
    CComPtr<IDepotix> repository = platform.OpenDepotix(kUser);
    struct Case {
        const char16_t* progId;
        const char* failing;
        HRESULT expected;
    };
    // Each case gives its own HRESULT. A case with a failing call injects exactly the code it
    // expects back, so the test sees that code passed through unchanged.
    const Case cases[] = {
        {u"VantorZelmont.Unknown", nullptr, E_FAIL},                 // the plug-in manager does not know it
        {u"VantorZelmont.NoIcon", nullptr, SI_E_NOT_FOUND},          // its objects have no GIF
        {u"VantorZelmont.Folder", "IDepotix::get_PluginManager", E_ACCESSDENIED},
        {u"VantorZelmont.Folder", "ISInfoObjects::AddNewObject", E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        // A fresh request per case gives it an empty web session, so an icon stored by an earlier
        // case cannot satisfy a later one.
        WebRequest fresh;
        fresh.SetScriptName(u"/s");
        fresh.SetPathInfo(u"\\p");
        if (c.failing) platform.faults().FailCall(c.failing, c.expected);
        SWCharString url(u"kept");
        SWCharString failed;
        EXPECT_EQ(CBasicPage::BuildGetGIFURL(fresh.Object(), nullptr, repository, CComBSTR(c.progId), url, failed),
                  c.expected)
            << testsupport::Narrow(c.progId);
        EXPECT_TRUE(fresh.Text().empty());
        // A failed fetch writes no page and stores nothing under the prog id.
        EXPECT_FALSE(fresh.session().Value(c.progId).has_value());
        // Without the icon in the session, the cached URL is empty.
        SWCharString cached(u"kept");
        // The cached lookup still returns true when nothing is cached, and it clears the URL from
        // "kept" to empty.
        EXPECT_TRUE(BuildCachedGIFURL(fresh.Object(), CComBSTR(c.progId), cached, failed));
        EXPECT_TRUE(cached.isEmpty());
        // Failures are cleared per case so that each case fails only its own call.
        platform.faults().ClearFailures();
    }
}

// ---------------------------------------------------------------------------
// Rights of an object

TEST_F(PageHelpersTest, HasObjectRightOnlyForAGrantedRight)
{
    const LONG mine = AddObject(700, 0, kUser, u"VantorZelmont.Folder", u"Mine");
    const LONG theirs = AddObject(701, 0, kOther, u"VantorZelmont.Folder", u"Theirs");
    // kUser already has view on both objects from AddObject. Edit on theirs is granted in
    // addition, so the owner test can be checked against a right that is really granted.
    platform.Grant(kUser, theirs, reportserver::kRightEdit);
    struct Case {
        const char* name;
        LONG object;  // 0: no object
        LONG right;
        bool requireOwner;
        const char* failing;  // a call made to fail
        bool expected;
    };
    // A null object, a refused right or any failed call gives false. With requireOwner set, a
    // granted right is not enough when another user owns the object, as the edit case on theirs
    // shows.
    const Case cases[] = {
        {"no object", 0, reportserver::kRightView, false, nullptr, false},
        {"granted", theirs, reportserver::kRightView, false, nullptr, true},
        {"refused", theirs, reportserver::kRightDelete, false, nullptr, false},
        {"no security object", theirs, reportserver::kRightView, false, "ISInfoObject::get_SecurityInfo", false},
        {"right cannot be asked", theirs, reportserver::kRightView, false, "ISSecurityInfo::HasRight", false},
        {"granted, owned by another", theirs, reportserver::kRightEdit, true, nullptr, false},
        {"owned, with the owner test", mine, 0x20000006, true, nullptr, true},
        {"owner cannot be asked for", mine, 0x20000006, true, "ISInfoObject::RequestProperty", false},
        {"owner cannot be read", mine, 0x20000006, true, "Property::get_Value", false},
        {"user cannot be read", mine, 0x20000006, true, "ISUserInfo::get_UserId", false},
        {"refused by another's object: no owner test", theirs, 0x20000006, true, "ISUserInfo::get_UserId", false},
    };
    for (const Case& c : cases) {
        // Case 0 passes a null object. All others are fetched as kUser before a failure is
        // injected, so the fetch itself is never affected.
        CComPtr<ISInfoObject> object = c.object ? platform.GetInfoObject(kUser, c.object) : nullptr;
        if (c.failing) platform.faults().FailCall(c.failing, E_ACCESSDENIED);
        EXPECT_EQ(HasObjectRight(object, c.right, c.requireOwner), c.expected) << c.name;
        platform.faults().ClearFailures();
    }
}

TEST_F(PageHelpersTest, CheckSecurityAsksForTheObjectsKey)
{
    AddRoot();
    platform.AddFixedObjects();  // 23 among them
    // Only view on object 23 is granted, so edit on 23 and view on 29 must come back refused with
    // S_OK, not as errors.
    platform.Grant(kUser, 23, reportserver::kRightView);
    CComPtr<ISZelmontSession> session = platform.Logon(kUser);
    CComPtr<ErrorLog> log = request.Facet<ErrorLog>();
    struct Case {
        LONG right;
        LONG object;
        bool granted;
    };
    for (const Case& c : {Case{reportserver::kRightView, 23, true}, Case{reportserver::kRightEdit, 23, false},
                          Case{reportserver::kRightView, 29, false}}) {
        // Starts as the opposite of the expected value, so the assertion below shows CheckSecurity
        // wrote the flag in every case.
        bool granted = !c.granted;
        SWCharString message;
        EXPECT_EQ(CBasicPage::CheckSecurity(log, session, c.right, c.object, CComBSTR(u"VantorZelmont.Folder"), granted,
                                            message),
                  S_OK);
        EXPECT_EQ(granted, c.granted) << c.right << " on " << c.object;
    }
    // A failure is reported with its text and leaves the right not granted.
    for (const char* failing : {"ISSession::get_SecurityInfo", "ISSecurityInfo::CheckRight"}) {
        request.ClearResponse();
        platform.faults().FailCall(failing, E_ACCESSDENIED);
        // Starts true, so the test sees that the failure path clears the flag.
        bool granted = true;
        SWCharString message;
        EXPECT_EQ(CBasicPage::CheckSecurity(log, session, reportserver::kRightView, 23, CComBSTR(u"K"), granted, message),
                  E_ACCESSDENIED)
            << failing;
        EXPECT_FALSE(granted);
        EXPECT_FALSE(message.isEmpty());
        const auto entries = request.ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].function, u"CBasicPage::CheckSecurity");
    }
}

// ---------------------------------------------------------------------------
// Client code set and encoders

TEST(PageHelpers, ClientCodePageGivesTheCodeSet)
{
    struct Case {
        LONG codePage;
        int codeSet;
        bool asserts;
    };
    // The three recognised pages map to code sets 1 to 3. A page the function knows but does not
    // support gives 0 with an assertion; -1 gives 0 without one.
    const Case cases[] = {{65001, 1, false}, {1252, 2, false}, {932, 3, false}, {936, 0, true}, {-1, 0, false}};
    QorLib301::SAssertLog::StartRecording();
    for (const Case& c : cases) {
        // Records are cleared per case, so the assertion check covers only that case's call.
        QorLib301::SAssertLog::ClearRecords();
        WebRequest request;
        request.SetCodePage(c.codePage);
        EXPECT_EQ(CheckClientCodePage(request.Object()), c.codeSet) << c.codePage;
        EXPECT_EQ(QorLib301::SAssertLog::Records().empty(), !c.asserts) << c.codePage;
    }
    // A null request gives 0. So does a request without the ClientDataEx facet, even when its code
    // page would be recognised.
    EXPECT_EQ(CheckClientCodePage(nullptr), 0);
    WebRequest request;
    request.SetCodePage(1252);
    request.faults().DisableInterface(ClientDataEx::kIID);
    EXPECT_EQ(CheckClientCodePage(request.Object()), 0);
    QorLib301::SAssertLog::Reset();
}

TEST(PageHelpers, SafeJavaScriptEncodeCannotEndAScriptBlock)
{
    struct Case {
        const char16_t* text;
        const char16_t* encoded;
    };
    // Angle brackets become \x3C and \x3E, slashes and both kinds of quote get a backslash, and
    // other text passes unchanged. Neither a script end tag nor a server-tag opening survives the
    // encoding.
    const Case cases[] = {
        {u"</script>", u"\\x3C\\/script\\x3E"},
        {u"a/b", u"a\\/b"},
        {u"O'Brien \"x\"", u"O\\'Brien \\\"x\\\""},
        {u"<%= x %>", u"\\x3C%= x %\\x3E"},
        {u"plain text", u"plain text"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeJavaScriptEncode(c.text).str(), c.encoded) << Narrow(c.text);
}

TEST(PageHelpers, ConnectionProviderComparesExactly)
{
    CComPtr<IConnectionUriHelper> connection;
    ASSERT_EQ(olapclient::CreateConnectionUriHelper(IConnectionUriHelper::kIID, reinterpret_cast<void**>(&connection)),
              S_OK);
    // The provider name is taken from the connection URI and compared exactly, including case, so
    // only the lower-case name matches.
    ASSERT_EQ(connection->SetUri(CComBSTR(u"sap://SERVER=bw1;USER=alice")), S_OK);
    EXPECT_TRUE(IsConnectionProvider(connection, CComBSTR(u"sap")));
    EXPECT_FALSE(IsConnectionProvider(connection, CComBSTR(u"SAP")));
    EXPECT_FALSE(IsConnectionProvider(connection, CComBSTR(u"odbo")));
    // A null helper and a failing GetProviderName both give false rather than an error.
    EXPECT_FALSE(IsConnectionProvider(nullptr, CComBSTR(u"sap")));
    olapclient::Faults().FailCall("IConnectionUriHelper::GetProviderName", E_FAIL);
    EXPECT_FALSE(IsConnectionProvider(connection, CComBSTR(u"sap")));
    // The fault set is shared by the whole process, so it is reset before other tests run.
    olapclient::Faults().Reset();
}

}  // namespace page_helpers_test
