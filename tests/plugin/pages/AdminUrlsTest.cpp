// The admin URLs that pages write into links, forms and frames, built from the
// platform's test request.
#include "pages/AdminUrls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pages/BasicPage.h"
#include "pages/PluginAdminPage.h"
#include "qorlib/CNameValuePairs.h"
#include "qorlib/SAssert.h"
#include "reportserver/webrequest.h"
#include "NarrowText.h"

namespace admin_urls_test {

using QorLib301::SWCharString;
using reportserver::WebRequest;
using reportserver::WebSession;

using testsupport::Narrow;

// The fixture request's script name and path info. Every expected URL below is built from these
// two strings joined, so kPage and kBase must change with them.
constexpr const char16_t* kScript = u"/zelmont/web.dll";
constexpr const char16_t* kPathInfo = u"\\admin\\reports\\page.htm";
// {script}{pathinfo}
constexpr const char16_t* kPage = u"/zelmont/web.dll\\admin\\reports\\page.htm";
// {script}{dir}
constexpr const char16_t* kBase = u"/zelmont/web.dll\\admin\\reports\\";

// Gives a request the script name and path info that the builders read. The fixture calls it
// before each test body.
void SetUpRequest(WebRequest& request)
{
    request.SetScriptName(kScript);
    request.SetPathInfo(kPathInfo);
}

// Each test gets one configured request and an assertion log that starts empty, so a test can
// count the assertions its builders raised.
class AdminUrlsTest : public ::testing::Test {
protected:
    AdminUrlsTest()
    {
        SetUpRequest(request);
        // Reset comes before StartRecording so records from an earlier test are cleared. The
        // destructor resets again so recording does not carry into later tests.
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
    }
    ~AdminUrlsTest() override { QorLib301::SAssertLog::Reset(); }

    // The builders take the request as IUnknown and query from it the facets they need.
    IUnknown* Request() { return request.Object(); }

    WebRequest request;
};

// Concatenates the parts in order. It builds expected URLs from the path constants and a literal
// query.
std::u16string Join(std::initializer_list<std::u16string_view> parts)
{
    std::u16string out;
    for (auto p : parts) out += p;
    return out;
}

// ---------------------------------------------------------------------------
// Builders on the request

struct BuilderCase {
    const char* name;
    // Runs one builder against the request and returns its URL, so builders with different
    // signatures fit in one table.
    std::function<SWCharString(IUnknown*)> build;
    // The whole URL the builder must produce, compared exactly.
    std::u16string expected;
};

TEST_F(AdminUrlsTest, BuildersGiveTheExactUrlOfTheRequest)
{
    // The posted server needs encoding; script and path stay raw.
    request.SetPostValue(u"server", u"srv 1&x=<y>");
    // Wraps a builder that takes url by reference. url starts as "pre:", so an expected text
    // beginning with "pre:" shows the builder appends. Success and an empty failed name are both
    // required.
    auto appending = [](bool (*build)(IUnknown*, SWCharString&, SWCharString&)) {
        return [build](IUnknown* r) {
            SWCharString url(u"pre:");
            SWCharString failed;
            EXPECT_TRUE(build(r, url, failed));
            EXPECT_TRUE(failed.isEmpty());
            return url;
        };
    };
    // Wraps a builder that takes an object id. url starts as "replaced", and none of the expected
    // texts contain it, which shows these builders overwrite url.
    auto byId = [](bool (*build)(IUnknown*, const LONG&, SWCharString&, SWCharString&), LONG id) {
        return [build, id](IUnknown* r) {
            SWCharString url(u"replaced");
            SWCharString failed;
            EXPECT_TRUE(build(r, id, url, failed));
            return url;
        };
    };
    // The posted server is percent-encoded: "srv 1&x=<y>" becomes "srv%201%26x%3D%3Cy%3E". Script
    // and path go in raw. The admin action cases below extend this prefix.
    const std::u16string service = Join({kPage, u"?server=srv%201%26x%3D%3Cy%3E&service=ZRDAdmin&page="});
    const BuilderCase cases[] = {
        {"BuildAdminServiceURL", appending(&BuildAdminServiceURL), u"pre:" + service},
        {"BuildObjTypeActionURL",
         [](IUnknown* r) {
             // url starts empty here, so this case does not show whether the builder appends or
             // replaces.
             SWCharString url;
             SWCharString failed;
             EXPECT_TRUE(BuildObjTypeActionURL(r, u"VantorZelmont.Folder", url, failed));
             return url;
         },
         Join({kPage, u"?action=-7&obtype=VantorZelmont.Folder"})},
        {"BuildBasicURL", appending(&CPluginAdminPage::BuildBasicURL), Join({u"pre:", kPage, u"?action=-10005"})},
        {"BuildAnalysisCmdURL", [](IUnknown* r) { return BuildAnalysisCmdURL(r, u"props", nullptr); },
         Join({kPage, u"?action=-7&obtype=VantorZelmont.Analysis&cmd=props"})},
        {"BuildAnalysisCmdURL extra", [](IUnknown* r) { return BuildAnalysisCmdURL(r, u"props", u"id=42"); },
         Join({kPage, u"?action=-7&obtype=VantorZelmont.Analysis&cmd=props&id=42"})},
        {"BuildAdminActionURL", [](IUnknown* r) { return BuildAdminActionURL(r, u"list", nullptr); },
         service + u"Folders&cmd=list&action=-10005"},
        {"BuildAdminActionURL extra", [](IUnknown* r) { return BuildAdminActionURL(r, u"list", u"a=1&b=2"); },
         service + u"Folders&cmd=list&a=1&b=2&action=-10005"},
        {"BuildCommandURL", [](IUnknown* r) { return BuildCommandURL(r, u"rights", nullptr); },
         Join({kPage, u"?action=-10005&cmd=rights"})},
        {"BuildCommandURL extra", [](IUnknown* r) { return BuildCommandURL(r, u"corpcat", u"id=1234"); },
         Join({kPage, u"?action=-10005&cmd=corpcat&id=1234"})},
        {"BuildAdminURLBase",
         [](IUnknown* r) {
             // The expected base is the script name plus the path info's directory with its
             // trailing backslash. The page name "page.htm" is dropped.
             SWCharString base(u"replaced");
             SWCharString failed;
             EXPECT_TRUE(BuildAdminURLBase(r, base, failed));
             return base;
         },
         kBase},
        {"BuildRightsURL", byId(&CBasicPage::BuildRightsURL, 42),
         Join({kBase, u"admin.zpg?server=&service=ZRDAdmin&page=report&cmd=rights&id=42"})},
        {"BuildCorporateCategoryFrameURL", byId(&CBasicPage::BuildCorporateCategoryFrameURL, 7),
         Join({kBase, u"admin.zpg?server=&service=ZRDAdmin&page=report&cmd=acfrm&id=7&accorp=true"})},
        {"BuildPersonalCategoryFrameURL", byId(&CBasicPage::BuildPersonalCategoryFrameURL, -1),
         Join({kBase, u"admin.zpg?server=&service=ZRDAdmin&page=report&cmd=acfrm&id=-1&accorp=false"})},
    };
    // Every case runs against the same request, which has the posted server. The rights and
    // category URLs still expect "server=" with no value.
    for (const BuilderCase& c : cases) {
        EXPECT_EQ(c.build(Request()).str(), c.expected) << c.name;
    }
    // No builder may raise an assertion while the request is readable.
    EXPECT_TRUE(QorLib301::SAssertLog::Records().empty());
}

TEST_F(AdminUrlsTest, WithoutPostedServerTheServerValueIsEmpty)
{
    // With no "server" field posted, "server=" stays in the query with an empty value rather than
    // being left out.
    SWCharString url;
    SWCharString failed;
    ASSERT_TRUE(BuildAdminServiceURL(Request(), url, failed));
    EXPECT_EQ(url.str(), Join({kPage, u"?server=&service=ZRDAdmin&page="}));
}

TEST_F(AdminUrlsTest, UnreadableRequestLeavesAppendedUrlsAndGivesTheBareCommand)
{
    // The loop below expects every builder to meet this fault, so it stays in force across calls.
    request.faults().FailCall("ClientData::GetPathInfo", E_FAIL, -1);

    // Builders that need the URL parts fail and keep what url held.
    using Appending = bool (*)(IUnknown*, SWCharString&, SWCharString&);
    // Three appending builders. Each must return false, leave url exactly as it was and name
    // PATH_INFO as the variable that failed.
    for (const Appending build : {Appending(&BuildAdminServiceURL), Appending(&CPluginAdminPage::BuildBasicURL),
                                  Appending(&BuildAdminURLBase)}) {
        SWCharString url(u"kept");
        SWCharString failed;
        EXPECT_FALSE(build(Request(), url, failed));
        EXPECT_EQ(url.str(), u"kept");
        EXPECT_EQ(failed.str(), u"PATH_INFO");
    }
    SWCharString url(u"kept");
    SWCharString failed;
    // The id builder and the object-type builder also fail and keep url. failed is not reset
    // between these calls.
    EXPECT_FALSE(CBasicPage::BuildRightsURL(Request(), 42, url, failed));
    EXPECT_EQ(url.str(), u"kept");
    EXPECT_FALSE(BuildObjTypeActionURL(Request(), u"K", url, failed));
    EXPECT_EQ(url.str(), u"kept");

    // The others go on without them.
    EXPECT_EQ(BuildAnalysisCmdURL(Request(), u"props", u"id=1").str(), u"&cmd=props&id=1");
    // BuildAdminActionURL still returns its fixed tail, without the script, path and service
    // prefix it had when the request was readable.
    EXPECT_EQ(BuildAdminActionURL(Request(), u"list", nullptr).str(), u"Folders&cmd=list&action=-10005");
    // Drops the records left by the calls above, so the count below covers BuildCommandURL alone.
    QorLib301::SAssertLog::ClearRecords();
    EXPECT_EQ(BuildCommandURL(Request(), u"rights", nullptr).str(), u"&cmd=rights");
    EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 1u);  // only BuildCommandURL asserts
}

TEST(AdminUrls, InfoObjectUrlAddsTheExtraOnlyWhenGiven)
{
    // The extra is joined with "&" only when it is not empty. An empty string leaves the query at
    // the action alone.
    EXPECT_EQ(BuildInfoObjectURL(0, SWCharString()).str(), u"infoobject.zpg?action=0");
    EXPECT_EQ(BuildInfoObjectURL(-10005, u"id=3").str(), u"infoobject.zpg?action=-10005&id=3");
}

TEST(AdminUrls, BytewiseEncodingUsesTheClientsCodeSet)
{
    // Under Windows-1252, é is one byte (%E9) and the space with false is %20. Under UTF-8, é is
    // two bytes (%C3%A9) and the space with true becomes "+".
    EXPECT_EQ(URLEncodeBytewise(u"\u00e9 x", QorLib301::CNameValuePairs::kCodeSetWindows1252, false).str(), u"%E9%20x");
    EXPECT_EQ(URLEncodeBytewise(u"\u00e9 x", QorLib301::CNameValuePairs::kCodeSetUTF8, true).str(), u"%C3%A9+x");
}

// ---------------------------------------------------------------------------
// Custom admin pages

struct CustomCase {
    const char* name;
    // Session id text. Its contents decide which web server's page is built.
    std::u16string sessionId;
    // Value given to the server variable KMX_CUSTOMURL_PATH, placed in front of the page name.
    std::u16string customPath;
    std::u16string adminUrl;
    LONG id;
    std::u16string expected;
    // Whether the case must leave an assertion record.
    bool asserts = false;
};

TEST(AdminUrls, CustomAdminUrlFollowsTheWebServerOfTheSession)
{
    // The admin URL percent-encoded in full, including slashes, "?", "=" and "&", as it must
    // appear after parenturl=.
    const std::u16string encodedAdmin = u"%2Fbase%2Fadmin%2Fx%2F%3Fa%3D1%26b";
    // "jsessionid" in any case gives the Java frameset after the custom path. "asp.net_sessionid"
    // gives the .NET page and wins when both appear. For .NET, the admin URL is cut at its first
    // "/admin/", or kept whole when that is absent. Ids 0 and -1 add no "&id=". A session id with
    // neither marker is treated as .NET and asserts.
    const CustomCase cases[] = {
        {"Java", u"jsessionid=ABC", u"", u"/base/admin/x/?a=1&b", -1, u"AdminFrameset.jsp?parenturl=" + encodedAdmin},
        {"Java in any case, with id", u"x;JSESSIONID=1", u"custom/", u"/base/admin/x/?a=1&b", 7,
         u"custom/AdminFrameset.jsp?parenturl=" + encodedAdmin + u"&id=7"},
        {"Java, id 0", u"jsessionid", u"", u"/base/admin/x/?a=1&b", 0, u"AdminFrameset.jsp?parenturl=" + encodedAdmin},
        {".NET", u"ASP.NET_SessionId=xyz", u"p/", u"/base/admin/x/", -1,
         u"/base/p/Common/admin.aspx?parenturl=%2Fbase%2Fadmin%2Fx%2F"},
        {".NET before Java", u"asp.net_sessionid;jsessionid", u"p/", u"/a/admin/b/admin/", 3,
         u"/a/p/Common/admin.aspx?parenturl=%2Fa%2Fadmin%2Fb%2Fadmin%2F&id=3"},
        {".NET without /admin/", u"asp.net_sessionid", u"p/", u"/base/x/", -1,
         u"/base/x/p/Common/admin.aspx?parenturl=%2Fbase%2Fx%2F"},
        {"neither: as .NET", u"WS17", u"p/", u"/base/admin/x/", -1,
         u"/base/p/Common/admin.aspx?parenturl=%2Fbase%2Fadmin%2Fx%2F", true},
    };
    QorLib301::SAssertLog::StartRecording();
    for (const CustomCase& c : cases) {
        QorLib301::SAssertLog::ClearRecords();
        // Each case gets a fresh request whose session carries that case's session id.
        WebRequest request{WebSession(c.sessionId)};
        request.SetServerVariable(u"KMX_CUSTOMURL_PATH", c.customPath);
        SWCharString url;
        EXPECT_EQ(BuildAdminFramesetURL(request.Object(), u"VantorZelmont.Category", c.adminUrl, c.id, url), S_OK)
            << c.name;
        EXPECT_EQ(url.str(), c.expected) << c.name;
        // An assertion record must appear exactly when the case is flagged.
        EXPECT_EQ(QorLib301::SAssertLog::Records().empty(), !c.asserts) << c.name;
    }
    QorLib301::SAssertLog::Reset();
}

TEST(AdminUrls, CustomAdminUrlTakesTheCallersPages)
{
    WebRequest request{WebSession(u"jsessionid=1")};
    SWCharString url;
    // The Java and .NET page names are arguments here. The Java session picks j.jsp, and no custom
    // path precedes it because none is set.
    ASSERT_EQ(BuildCustomAdminURL(request.Object(), u"X.Kind", u"/a", 5, u"j.jsp", u"n.aspx", url), S_OK);
    EXPECT_EQ(url.str(), u"j.jsp?parenturl=%2Fa&id=5");
}

TEST(AdminUrls, PlatformKindGivesAnEmptyUrlWithoutReadingTheRequest)
{
    WebRequest request{WebSession(u"jsessionid=1")};
    // Records every call made on the request, so an empty list proves the builder never read it.
    request.faults().StartRecording();
    SWCharString url(u"old");
    EXPECT_EQ(BuildAdminFramesetURL(request.Object(), u"VantorZelmont.Folder", u"/base/admin/", 4, url), S_OK);
    // For a platform kind, url (which held "old") is emptied and S_OK is still returned.
    EXPECT_TRUE(url.isEmpty());
    EXPECT_TRUE(request.faults().Calls().empty());
}

TEST(AdminUrls, CustomAdminUrlPassesAFailedReadAndKeepsTheUrl)
{
    struct Failure {
        const char* what;
        // Puts one fault on a fresh request: either a missing facet or a failing call.
        std::function<void(WebRequest&)> inject;
        // The HRESULT the builder must pass back unchanged.
        HRESULT expected;
    };
    const Failure failures[] = {
        {"no SessionData", [](WebRequest& r) { r.faults().DisableInterface(SessionData::kIID); }, E_NOINTERFACE},
        {"GetSessionId fails", [](WebRequest& r) { r.faults().FailCall("SessionData::GetSessionId", E_ACCESSDENIED); },
         E_ACCESSDENIED},
        {"no ServerVariables", [](WebRequest& r) { r.faults().DisableInterface(ServerVariables::kIID); },
         E_NOINTERFACE},
        {"GetVariable fails", [](WebRequest& r) { r.faults().FailCall("ServerVariables::GetVariable", E_OUTOFMEMORY); },
         E_OUTOFMEMORY},
    };
    for (const Failure& f : failures) {
        WebRequest request{WebSession(u"jsessionid=1")};
        f.inject(request);
        SWCharString url(u"kept");
        // The failing HRESULT comes back as it is, and url keeps "kept" instead of a partial URL.
        EXPECT_EQ(BuildAdminFramesetURL(request.Object(), u"VantorZelmont.Category", u"/a", 1, url), f.expected)
            << f.what;
        EXPECT_EQ(url.str(), u"kept") << f.what;
    }
}

TEST(AdminUrls, OnlyThePlatformsOwnKindsAreNotCustom)
{
    // Kinds that count as the platform's own, including the security plugin kinds.
    const char16_t* platformKinds[] = {
        u"VantorZelmont.Report",     u"VantorZelmont.Folder",     u"VantorZelmont.Shortcut",
        u"VantorZelmont.Server",     u"VantorZelmont.ServerGroup", u"VantorZelmont.FavoritesFolder",
        u"VantorZelmont.User",       u"VantorZelmont.UserGroup",  u"VantorZelmont.Event",
        u"VantorZelmont.Calendar",   u"VantorZelmont.LicenseKey", u"VantorZelmont.Txt",
        u"VantorZelmont.Excel",      u"VantorZelmont.Word",       u"VantorZelmont.Pdf",
        u"VantorZelmont.Rtf",        u"VantorZelmont.Connection", u"VantorZelmont.Analysis",
        u"VantorZelmont.ObjectPackage", u"VantorZelmont.AdHoc",   u"VantorZelmont.KMX",
        u"VantorZelmont.Quivette",   u"VantorZelmont.Lumisk",     u"VantorZelmont.Program",
        u"VantorZelmont.Powerpoint", u"VantorZelmont.Hyperlink",  u"secZelmont",
        u"secLDAP",                  u"secWindowsNT",             u"secWinAD",
        u"VantorZelmont.QXDashboardPage", u"VantorZelmont.Workloom.AnalysisProcess",
    };
    // Each must be reported as not custom.
    for (const char16_t* kind : platformKinds) EXPECT_FALSE(IsCustomObjectKind(kind)) << Narrow(kind);

    // Matching is exact and case-sensitive. A different case, a leading or trailing space, a bare
    // prefix and the empty string all count as custom.
    const char16_t* customKinds[] = {
        u"VantorZelmont.Category", u"vantorzelmont.folder", u"VANTORZELMONT.REPORT", u"secldap",
        u"VantorZelmont.Folder ",  u" secWinAD",            u"VantorZelmont",        u"",
    };
    for (const char16_t* kind : customKinds) EXPECT_TRUE(IsCustomObjectKind(kind)) << Narrow(kind);
}

}  // namespace admin_urls_test
