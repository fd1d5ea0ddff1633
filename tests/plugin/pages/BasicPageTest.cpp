// The page frame that every admin page shares: reports to the request's error
// log, no-cache headers, the common pages and the request-URL helpers, run
// against the platform's test request.
#include "pages/BasicPage.h"
#include "pages/ObjectAdminPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"
#include "NarrowText.h"

namespace basic_page_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResManager;
using QorLib301::SWCharString;
using reportserver::ErrorLogEntry;
using reportserver::WebRequest;

using testsupport::Narrow;

// Wraps FAILED so the property tests can accept any failure code without pinning one.
bool IsFailure(HRESULT hr) { return FAILED(hr); }

// Loads a message resource with language 0, so tests compare log text with what the code itself
// loads rather than with a copy.
SWCharString Message(UINT id) { return SResManager::LoadStringW(id, 0); }

// The directory the test request's page lives in.
constexpr const char16_t* kPathInfo = u"\\admin\\reports\\page.htm";
// The path info with its page name cut off. Templates receive this where they link stylesheets and
// images.
constexpr const char16_t* kDir = u"\\admin\\reports\\";

// Each test gets a request with path info and script name set, and an assertion log recording from
// empty that is reset at teardown.
class BasicPageTest : public ::testing::Test {
protected:
    BasicPageTest()
    {
        request.SetPathInfo(kPathInfo);
        request.SetScriptName(u"/admin/plugin.dll");
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
    }
    ~BasicPageTest() override { QorLib301::SAssertLog::Reset(); }

    // The request's error-log facet, the one page code reports through.
    CComPtr<ErrorLog> Log() { return request.Facet<ErrorLog>(); }

    WebRequest request;
};

// ---------------------------------------------------------------------------
// Error reports

struct LocationCase {
    const char* file;
    int line;
    // The location the log must show: the file, then the line in parentheses.
    const char16_t* location;
};

TEST_F(BasicPageTest, ReportErrorSendsLocationFunctionAndMessageToTheLog)
{
    // An empty file gives just "(0)", and a negative line keeps its minus sign.
    const LocationCase cases[] = {
        {".\\AnalysisAdminPage", 1813, u".\\AnalysisAdminPage(1813)"},
        {".\\BasicPage", 159, u".\\BasicPage(159)"},
        {"", 0, u"(0)"},
        {".\\A", -7, u".\\A(-7)"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's body and log entries, so the size check sees only this call's
        // entry.
        request.ClearResponse();
        EXPECT_EQ(CBasicPage::ReportError(Log(), c.file, c.line, "CAnalysisAdminPage::HandleRequest",
                                          u"it <failed> & stopped"),
                  S_OK);
        const auto entries = request.ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u) << c.file;
        EXPECT_EQ(entries[0].kind, ErrorLogEntry::Kind::Error);
        EXPECT_EQ(entries[0].location, c.location);
        EXPECT_EQ(entries[0].function, u"CAnalysisAdminPage::HandleRequest");
        EXPECT_EQ(entries[0].text, u"it <failed> & stopped");  // the log takes the message as it is
        // Reporting writes only to the log, never to the response body.
        EXPECT_TRUE(request.Text().empty());
    }
}

TEST_F(BasicPageTest, ReportErrorPassesTheLogsResultAndNeedsALog)
{
    // A null log is refused with E_POINTER. A failure from the log's own ReportError is returned
    // unchanged.
    EXPECT_EQ(CBasicPage::ReportError(nullptr, ".\\X", 1, "F", u"m"), E_POINTER);
    request.faults().FailCall("ErrorLog::ReportError", E_ACCESSDENIED);
    EXPECT_EQ(CBasicPage::ReportError(Log(), ".\\X", 1, "F", u"m"), E_ACCESSDENIED);
}

TEST_F(BasicPageTest, ReportCOMErrorReportsTheCodesTextAndGivesTheLogsResult)
{
    SWCharString message(u"before");
    // With no log the call returns E_POINTER, leaves message as it was and raises an assertion.
    EXPECT_EQ(CBasicPage::ReportCOMError(nullptr, E_OUTOFMEMORY, ".\\X", 3, "F", message), E_POINTER);
    EXPECT_EQ(message.str(), u"before");
    EXPECT_FALSE(QorLib301::SAssertLog::Records().empty());

    // On success, message is overwritten with the code's text, and that same text goes to the log.
    EXPECT_EQ(CBasicPage::ReportCOMError(Log(), E_OUTOFMEMORY, ".\\Pages", 42, "C::M", message), S_OK);
    EXPECT_EQ(message.str(), QorLib301::GetCOMError(E_OUTOFMEMORY).str());
    EXPECT_FALSE(message.isEmpty());
    const auto entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].location, u".\\Pages(42)");
    EXPECT_EQ(entries[0].function, u"C::M");
    EXPECT_EQ(entries[0].text, message.str());

    request.faults().FailCall("ErrorLog::ReportError", E_UNEXPECTED);
    // A log failure comes back as the result even though the text was already produced.
    EXPECT_EQ(CBasicPage::ReportCOMError(Log(), E_OUTOFMEMORY, ".\\Pages", 43, "C::M", message), E_UNEXPECTED);
}

TEST_F(BasicPageTest, LogErrorLogsAtLevelTwo)
{
    // LogError also needs a log and refuses null with E_POINTER.
    EXPECT_EQ(CBasicPage::LogError(nullptr, u"x"), E_POINTER);
    EXPECT_EQ(CBasicPage::LogError(Log(), u"disk full"), S_OK);
    const auto entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    // Unlike ReportError, this writes a plain message entry at level 2, not an error entry.
    EXPECT_EQ(entries[0].kind, ErrorLogEntry::Kind::Message);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].text, u"disk full");
}

// ---------------------------------------------------------------------------
// No-cache headers

DATE Now() { return QorLib301::sicSDateTimeToDATE(QorLib301::SDateTime::GetCurrentDateTime()); }
// One millisecond as a fraction of a day, the unit of DATE. It gives slack for clock rounding.
constexpr double kMillisecond = 1.0 / 86400000.0;

TEST_F(BasicPageTest, SetPageTimeoutSetsNoCacheHeadersAndAnExpiryOneDayBack)
{
    for (const bool setDate : {true, false}) {
        request.ClearResponse();
        // The header times must fall between clock readings taken on either side of the call.
        const DATE before = Now();
        ASSERT_TRUE(CBasicPage::SetPageTimeout(request.Object(), Log(), setDate));
        const DATE after = Now();

        // Exactly these two lines, in this order, and no MIME type set.
        EXPECT_EQ(request.HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
        EXPECT_FALSE(request.MimeType().has_value());
        const auto date = request.DataDate();
        // The date header is set only when setDate is true.
        EXPECT_EQ(date.has_value(), setDate);
        if (date) {
            EXPECT_GE(*date, before - kMillisecond);
            EXPECT_LE(*date, after + kMillisecond);
        }
        const auto expiry = request.DataExpiry();
        ASSERT_TRUE(expiry.has_value());
        // The expiry is one day (1.0 in DATE) before the call's time, so the page is already stale
        // when it arrives.
        EXPECT_GE(*expiry, before - 1.0 - kMillisecond);
        EXPECT_LE(*expiry, after - 1.0 + kMillisecond);
        EXPECT_TRUE(request.ErrorLogEntries().empty());
        EXPECT_TRUE(request.Text().empty());
    }
}

TEST_F(BasicPageTest, FailedDateOrExpiryIsAssertedAndTheHeaderLinesStillFollow)
{
    // Both time calls fail. Each raises one assertion, but SetPageTimeout still returns true and
    // both no-cache lines are written.
    request.faults().FailCall("HttpHeader::SetDataDate", E_FAIL);
    request.faults().FailCall("HttpHeader::SetDataExpiry", E_FAIL);
    EXPECT_TRUE(CBasicPage::SetPageTimeout(request.Object(), Log(), true));
    EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 2u);
    EXPECT_EQ(request.HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
}

TEST_F(BasicPageTest, SetPageTimeoutWithoutHeaderFacetReports42254AndTheGeneralErrorWritesNothing)
{
    request.faults().DisableInterface(IID_HttpHeader);
    // Without the header facet the call returns false and logs one error. Its location is the
    // source file with some positive line number, which is checked only for shape.
    EXPECT_FALSE(CBasicPage::SetPageTimeout(request.Object(), Log(), true));
    const auto entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string location = Narrow(entries[0].location);
    const std::string prefix = ".\\BasicPage(";
    ASSERT_GT(location.size(), prefix.size() + 1) << location;
    EXPECT_EQ(location.substr(0, prefix.size()), prefix);
    EXPECT_EQ(location.back(), ')');
    // The text between "(" and ")" must be all digits.
    const std::string digits = location.substr(prefix.size(), location.size() - prefix.size() - 1);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << location;
    EXPECT_GT(std::stoi(digits), 0);
    EXPECT_EQ(entries[0].function, u"CBasicPage::SetPageTimeout");
    EXPECT_EQ(entries[0].text, Message(kMsgServiceUnavailable).str());
    EXPECT_FALSE(entries[0].text.empty());

    // The handler's answer to it: the general error page, which needs the same
    // facet and so ends with the query's failure, writing nothing.
    EXPECT_EQ(CBasicPage::DisplayHTMLGeneralError(request.Object()), E_NOINTERFACE);
    // Neither a body nor headers are written when the general error page cannot get its facet.
    EXPECT_TRUE(request.Text().empty());
    EXPECT_TRUE(request.HeaderLines().empty());

    // Without a log nothing is reported.
    request.ClearResponse();
    // With a null log the failure is returned silently.
    EXPECT_FALSE(CBasicPage::SetPageTimeout(request.Object(), nullptr, true));
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

TEST_F(BasicPageTest, GeneralErrorPageAfterFailedTimeoutWhenOnlyTheHandlersRequestLacksHeaders)
{
    // The handler's own request object cannot give headers, but the page goes
    // to a request that can (as when a writer holds another facet of it).
    WebRequest headerless;
    // Only this second request lacks headers. The fixture's request keeps them.
    headerless.faults().DisableInterface(IID_HttpHeader);
    EXPECT_FALSE(CBasicPage::SetPageTimeout(headerless.Object(), Log(), true));
    // A failed timeout on one request does not stop the general error page on another.
    EXPECT_EQ(CBasicPage::DisplayHTMLGeneralError(request.Object()), S_OK);
    // The general error template receives the directory twice.
    const std::u16string expected = SWCharString(CBasicPage::LoadHTMLTemplate(11235) << kDir << kDir).str();
    EXPECT_EQ(request.Text(), expected);
    EXPECT_NE(request.Text().find(u"href=\"\\admin\\reports\\css/default.css\""), std::u16string::npos);
}

// ---------------------------------------------------------------------------
// Common pages

struct WriterCase {
    const char* name;
    // Calls one page writer with the request and the caller's text.
    std::function<HRESULT(IUnknown*, const SWCharString&)> write;
    // Resource id of the template the writer fills.
    UINT templateId;
    // The filled template, given the directory and the encoded text.
    std::function<SWCharString(const SWCharString&, const SWCharString&)> expected;
};

// Loads a template and feeds it the values with << in order. The expected pages are built the same
// way the writers build theirs.
SWCharString Fill(UINT id, std::initializer_list<SWCharString> values)
{
    QorLib301::SResString page = CBasicPage::LoadHTMLTemplate(id);
    for (const auto& v : values) page << v;
    return page;
}

// Message, result and notice take directory, text, directory. Error and failure take the text
// first. The general error takes the directory twice. The last two cases take the directory once
// and ignore the text.
std::vector<WriterCase> WriterCases()
{
    return {
        {"Message", [](IUnknown* o, const SWCharString& t) { return CBasicPage::DisplayHTMLMessage(o, t); }, 11245,
         [](const SWCharString& d, const SWCharString& e) { return Fill(11245, {d, e, d}); }},
        {"Result", [](IUnknown* o, const SWCharString& t) { return CBasicPage::DisplayHTMLResult(o, t); }, 11244,
         [](const SWCharString& d, const SWCharString& e) { return Fill(11244, {d, e, d}); }},
        {"NoticeText", [](IUnknown* o, const SWCharString& t) { return CBasicPage::DisplayHTMLNoticeText(o, t); },
         11232, [](const SWCharString& d, const SWCharString& e) { return Fill(11232, {d, e, d}); }},
        {"Error", [](IUnknown* o, const SWCharString& t) { return CBasicPage::DisplayHTMLError(o, t); }, 11233,
         [](const SWCharString& d, const SWCharString& e) { return Fill(11233, {e, d, d}); }},
        {"Failure",
         [](IUnknown* o, const SWCharString& t) { return CBasicPage::DisplayHTMLFailure(o, CComBSTR(t.c_str())); },
         11234, [](const SWCharString& d, const SWCharString& e) { return Fill(11234, {e, d, d}); }},
        {"GeneralError", [](IUnknown* o, const SWCharString&) { return CBasicPage::DisplayHTMLGeneralError(o); },
         11235, [](const SWCharString& d, const SWCharString&) { return Fill(11235, {d, d}); }},
        {"Message11648", [](IUnknown* o, const SWCharString&) { return CBasicPage::DisplayHTMLMessage11648(o); },
         11648, [](const SWCharString& d, const SWCharString&) { return Fill(11648, {d}); }},
        {"TemplateMessage",
         [](IUnknown* o, const SWCharString&) { return CBasicPage::DisplayHTMLTemplateMessage(o, 11648); }, 11648,
         [](const SWCharString& d, const SWCharString&) { return Fill(11648, {d}); }},
    };
}

TEST_F(BasicPageTest, WritersFillTheirTemplateInOrderWithTheTextEncoded)
{
    // Hostile text: markup, an ampersand and placeholder look-alikes that must
    // come out as the caller gave them, encoded once and never read again.
    const SWCharString hostile(u"<script>alert('%1')</script> & %10 %2");
    // Encoded once with the same HTML encoder the page text must match.
    const SWCharString encoded = QorLib301::SWebEncode::HTMLEncode(hostile);
    for (const auto& c : WriterCases()) {
        request.ClearResponse();
        EXPECT_EQ(c.write(request.Object(), hostile), S_OK) << c.name;
        const std::u16string text = request.Text();
        EXPECT_EQ(text, c.expected(kDir, encoded).str()) << c.name;
        // The template must not be empty, or the equality above could hold trivially.
        EXPECT_FALSE(QorLib301::SResManager::LoadHTML(c.templateId, 0).isEmpty()) << c.name;
        EXPECT_EQ(text.find(u"<script>"), std::u16string::npos) << c.name;
        // The text is looked for only in writers whose page changes with it. The others ignore the
        // text.
        if (c.expected(kDir, encoded).str() != c.expected(kDir, SWCharString()).str()) {
            EXPECT_NE(text.find(encoded.str()), std::u16string::npos) << c.name;  // its %1 and %10 not filled
        }
        // Each writer also sets both no-cache headers and the date.
        EXPECT_EQ(request.HeaderLines().size(), 2u) << c.name;
        EXPECT_TRUE(request.DataDate().has_value()) << c.name;
    }
}

TEST_F(BasicPageTest, EncodedTextAndDirectoriesLandWhereTheTemplatesWantThem)
{
    // The error page puts the encoded text after a <br> in a table cell. Stylesheet and image
    // paths are the directory joined to a relative path with a forward slash.
    ASSERT_EQ(CBasicPage::DisplayHTMLError(request.Object(), u"a<b"), S_OK);
    const std::u16string error = request.Text();
    EXPECT_NE(error.find(u"<br>a&lt;b</td>"), std::u16string::npos);
    EXPECT_NE(error.find(u"href=\"\\admin\\reports\\css/default.css\""), std::u16string::npos);
    EXPECT_NE(error.find(u"src=\"\\admin\\reports\\images/error.gif\""), std::u16string::npos);

    request.ClearResponse();
    // The message page uses a different image and puts the text straight into the cell.
    ASSERT_EQ(CBasicPage::DisplayHTMLMessage(request.Object(), u"a<b"), S_OK);
    const std::u16string message = request.Text();
    EXPECT_NE(message.find(u">a&lt;b</td>"), std::u16string::npos);
    EXPECT_NE(message.find(u"src=\"\\admin\\reports\\images/info.gif\""), std::u16string::npos);
}

TEST_F(BasicPageTest, DirectoryFromTheRequestIsEncodedWhereItLandsInAnAttribute)
{
    // The path information comes from the URL; a quote in it must not end the href.
    request.SetPathInfo(u"\\admin\\x\"><script>alert(1)</script>\\page.htm");
    // The quote, "<" and ">" in the directory must come out as entities.
    const std::u16string encodedDir = u"\\admin\\x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\\";
    for (const auto& c : WriterCases()) {
        request.ClearResponse();
        EXPECT_EQ(c.write(request.Object(), u"text"), S_OK) << c.name;
        const std::u16string text = request.Text();
        EXPECT_EQ(text.find(u"<script>"), std::u16string::npos) << c.name;
        // No raw quote followed by ">" may survive, so the href cannot be closed early.
        EXPECT_EQ(text.find(u"x\">"), std::u16string::npos) << c.name;
        // The encoded directory follows an opening quote, so it sits inside an attribute value.
        EXPECT_NE(text.find(u"\"" + encodedDir), std::u16string::npos) << c.name;
    }
}

TEST_F(BasicPageTest, NoticeWithExtraUses13030AndInsertsTheExtraUnchanged)
{
    const SWCharString extra(u"<a href=\"retry.htm\">Retry</a>");
    // With an extra, the notice uses template 13030 and inserts the extra unencoded after the
    // encoded text.
    ASSERT_EQ(CBasicPage::DisplayHTMLNotice(request.Object(), u"Saved <3", extra), S_OK);
    EXPECT_EQ(request.Text(), Fill(13030, {kDir, QorLib301::SWebEncode::HTMLEncode(u"Saved <3"), extra}).str());
    EXPECT_NE(request.Text().find(extra.str()), std::u16string::npos);
    EXPECT_NE(request.Text().find(u"Saved &lt;3"), std::u16string::npos);

    request.ClearResponse();
    // With an empty extra it falls back to the plain notice template, which takes the directory
    // again in third place.
    ASSERT_EQ(CBasicPage::DisplayHTMLNotice(request.Object(), u"Saved", SWCharString()), S_OK);
    EXPECT_EQ(request.Text(), Fill(11232, {kDir, u"Saved", kDir}).str());
}

TEST_F(BasicPageTest, WritersWithoutPathInfoFallBackToTheMessageAndEndWithEFail)
{
    // GetPathInfo fails for every writer below, including the fallback each one makes.
    request.faults().FailCall("ClientData::GetPathInfo", E_ACCESSDENIED, -1);
    for (const auto& c : WriterCases()) {
        request.ClearResponse();
        // Every writer returns E_FAIL and writes no body.
        EXPECT_EQ(c.write(request.Object(), u"text"), E_FAIL) << c.name;
        EXPECT_TRUE(request.Text().empty()) << c.name;
        // The message writer is the fallback, so it fails once. Each other writer fails, calls the
        // message writer and fails again, which doubles the headers and the log entries.
        const bool isMessage = std::string(c.name) == "Message";
        // Headers once for the writer, once more for the message it falls back to.
        EXPECT_EQ(request.HeaderLines().size(), isMessage ? 2u : 4u) << c.name;
        const auto entries = request.ErrorLogEntries();
        ASSERT_EQ(entries.size(), isMessage ? 1u : 2u) << c.name;
        for (const auto& e : entries) {
            EXPECT_EQ(e.function, u"GetInfoFromURL()");
            EXPECT_EQ(e.text, (Message(kMsgRequestVariable) + u"PATH_INFO").str());
        }
    }
}

TEST_F(BasicPageTest, WritersRefuseWithoutOutputOrHeadersAndPassWriteTextsResult)
{
    // A null request is refused with E_POINTER.
    EXPECT_EQ(CBasicPage::DisplayHTMLError(nullptr, u"x"), E_POINTER);
    EXPECT_EQ(CBasicPage::DisplayHTMLMessage(nullptr, u"x"), E_POINTER);

    // With no headers the result writer stops with E_NOINTERFACE before writing anything.
    request.faults().DisableInterface(IID_HttpHeader);
    EXPECT_EQ(CBasicPage::DisplayHTMLResult(request.Object(), u"x"), E_NOINTERFACE);
    EXPECT_TRUE(request.Text().empty());
    // Restored so the next check isolates the WriteText failure.
    request.faults().EnableInterface(IID_HttpHeader);

    request.faults().FailCall("PageOutput::WriteText", E_ACCESSDENIED);
    // The WriteText failure is returned as it is, and nothing reaches the body.
    EXPECT_EQ(CBasicPage::DisplayHTMLResult(request.Object(), u"x"), E_ACCESSDENIED);
    EXPECT_TRUE(request.Text().empty());
}

TEST_F(BasicPageTest, WritersWorkFromAnyFacetOfTheRequest)
{
    // Given the PageOutput facet instead of the main object, the writer produces the same page, so
    // it queries what it needs from whichever interface it receives.
    CComPtr<PageOutput> output = request.Facet<PageOutput>();
    ASSERT_TRUE(output);
    EXPECT_EQ(CBasicPage::DisplayHTMLResult(output, u"done"), S_OK);
    EXPECT_EQ(request.Text(), Fill(11244, {kDir, u"done", kDir}).str());
}

// ---------------------------------------------------------------------------
// Request URL

TEST_F(BasicPageTest, GetInfoFromURLReadsPathScriptAndServer)
{
    // server starts as "old" to show it is overwritten, and with an empty value when no field was
    // posted.
    SWCharString script, path, server(u"old"), failed;
    ASSERT_TRUE(CBasicPage::GetInfoFromURL(request.Object(), script, path, server, failed));
    EXPECT_EQ(path.str(), kPathInfo);
    EXPECT_EQ(script.str(), u"/admin/plugin.dll");
    EXPECT_TRUE(server.isEmpty());  // no "server" field
    EXPECT_TRUE(failed.isEmpty());

    // A posted "server" field is read as it is, and nothing is logged.
    request.SetPostValue(u"server", u"zelmont:6400");
    ASSERT_TRUE(CBasicPage::GetInfoFromURL(request.Object(), script, path, server, failed));
    EXPECT_EQ(server.str(), u"zelmont:6400");
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

TEST_F(BasicPageTest, GetInfoFromURLStopsAtTheFirstUnreadableVariable)
{
    struct Case {
        // Call made to fail.
        const char* fault;
        // The variable name expected in failed and in the log text.
        const char16_t* variable;
        // Whether path info was read before the failure.
        bool pathRead;
    };
    // Path info is read first, then the script name. When path info fails, the script name is
    // never asked for.
    for (const Case& c : {Case{"ClientData::GetPathInfo", u"PATH_INFO", false},
                          Case{"ClientData::GetScriptName", u"SCRIPT_NAME", true}}) {
        request.ClearResponse();
        // Clears the previous case's fault so only this case's call fails.
        request.faults().ClearFailures();
        request.faults().StartRecording();
        request.faults().FailCall(c.fault, E_FAIL);
        // Seeded values show which outputs were written: only path, and only when it was read
        // before the failure.
        SWCharString script(u"s0"), path(u"p0"), server(u"v0"), failed;
        EXPECT_FALSE(CBasicPage::GetInfoFromURL(request.Object(), script, path, server, failed));
        EXPECT_EQ(failed.str(), c.variable);
        EXPECT_EQ(path.str(), c.pathRead ? std::u16string(kPathInfo) : u"p0");
        EXPECT_EQ(script.str(), u"s0");
        EXPECT_EQ(server.str(), u"v0");
        const auto calls = request.faults().Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClientData::GetScriptName"), c.pathRead ? 1 : 0);
        const auto entries = request.ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].function, u"GetInfoFromURL()");
        // The log text is the request-variable message followed by the variable's name.
        EXPECT_EQ(entries[0].text, (Message(kMsgRequestVariable) + c.variable).str());
    }
}

TEST_F(BasicPageTest, GetInfoFromURLWithoutClientDataReports42254AndWithoutLogIsSilent)
{
    SWCharString script, path, server, failed;
    request.faults().DisableInterface(IID_ClientData);
    EXPECT_FALSE(CBasicPage::GetInfoFromURL(request.Object(), script, path, server, failed));
    auto entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    // A missing ClientData facet is reported as "GetInfoFromURL" without parentheses, with the
    // service-unavailable text.
    EXPECT_EQ(entries[0].function, u"GetInfoFromURL");
    EXPECT_EQ(entries[0].text, Message(kMsgServiceUnavailable).str());

    request.ClearResponse();
    // Without an error-log facet, GetInfoFromURL still fails but reports nothing.
    request.faults().DisableInterface(IID_ErrorLog);
    EXPECT_FALSE(CBasicPage::GetInfoFromURL(request.Object(), script, path, server, failed));
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

TEST_F(BasicPageTest, DirectoryHelpersGiveThePathInfosDirectory)
{
    SWCharString dir(u"unchanged"), failed;
    // GetRequestDirectory takes the request, and GetScriptDirectory is given the HttpHeader facet.
    // Both return the path info's directory, not the script's.
    ASSERT_TRUE(GetRequestDirectory(request.Object(), dir, failed));
    EXPECT_EQ(dir.str(), kDir);
    dir = u"unchanged";
    ASSERT_TRUE(CBasicPage::GetScriptDirectory(request.Facet<HttpHeader>(), dir, failed));
    EXPECT_EQ(dir.str(), kDir);

    request.faults().FailCall("ClientData::GetPathInfo", E_FAIL);
    dir = u"unchanged";
    EXPECT_FALSE(GetRequestDirectory(request.Object(), dir, failed));
    // On failure dir keeps its old value.
    EXPECT_EQ(dir.str(), u"unchanged");

    request.faults().DisableInterface(IID_PageRequest);
    // GetScriptDirectory needs the PageRequest facet. Without it, it fails and leaves dir as it
    // was.
    EXPECT_FALSE(CBasicPage::GetScriptDirectory(request.Facet<HttpHeader>(), dir, failed));
    EXPECT_EQ(dir.str(), u"unchanged");
}

// ---------------------------------------------------------------------------
// A handler in the shape every admin page has: timeout headers, the facets it
// needs, a required posted field, one page, reports of what went wrong.

constexpr const char16_t* kRequiredField = u"<id>";

// A handler built like an admin page. It sets the timeout headers, queries ClientData, reads one
// required posted field and shows it, and reports each failure along the way.
class FieldPage : public CObjectAdminPage {
public:
    // No object is needed. The destructor sets *destroyed, so tests can see that the last release
    // deletes the page.
    explicit FieldPage(bool* destroyed) : CObjectAdminPage(nullptr), destroyed_(destroyed) {}
    ~FieldPage() override { *destroyed_ = true; }

    // Returns 1 whenever it has answered the request, whether with the result or an error page. It
    // returns 0 only when the result page could not be written.
    int HandleRequest(IUnknown* request, ErrorLog* errorLog) override
    {
        CComPtr<ErrorLog> log(errorLog);
        // Falls back to the request's own log facet when none is passed. Run passes null, so the
        // tests go down this path.
        if (!log) request->QueryInterface(IID_ErrorLog, reinterpret_cast<void**>(&log));
        // A failed timeout ends the handler at once with the general error page, before any field
        // is read.
        if (!SetPageTimeout(request, log, true)) {
            DisplayHTMLGeneralError(request);
            return 1;
        }
        CComPtr<ClientData> client;
        if (FAILED(request->QueryInterface(IID_ClientData, reinterpret_cast<void**>(&client)))) {
            const SWCharString message = QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0);
            ReportError(log, ".\\FieldPage", 1813, "CFieldPage::HandleRequest", message);
            // The same message is logged and shown on the error page.
            DisplayHTMLError(request, message);
            return 1;
        }
        CComBSTR value;
        // A missing field gives the message page naming the field, which the writer HTML-encodes.
        if (FAILED(client->GetPostValue(CComBSTR(kRequiredField), &value))) {
            DisplayHTMLMessage(request, kRequiredField);
            return 1;
        }
        // Only the result page's own failure is reported, and with a different line from the
        // ClientData failure.
        if (FAILED(DisplayHTMLResult(request, SWCharString(static_cast<const OLECHAR*>(value.m_str))))) {
            ReportError(log, ".\\FieldPage", 1820, "CFieldPage::HandleRequest",
                        QorLib301::SResManager::LoadStringW(kMsgPageNotSent, 0));
            return 0;
        }
        return 1;
    }

private:
    bool* destroyed_;
};

class FieldPageTest : public BasicPageTest {
protected:
    // Creates a page and runs it once with no log. It then checks that a single release deletes
    // the page, so the page starts with one reference.
    int Run()
    {
        bool destroyed = false;
        CBasicPage* page = new FieldPage(&destroyed);
        const int result = page->HandleRequest(request.Object(), nullptr);
        EXPECT_EQ(page->release(), 0);
        EXPECT_TRUE(destroyed);
        return result;
    }
};

TEST_F(FieldPageTest, MissingRequiredFieldShowsTheMessagePageWithTheFieldsName)
{
    EXPECT_EQ(Run(), 1);
    // The field name "<id>" appears encoded as "&lt;id&gt;".
    EXPECT_EQ(request.Text(), Fill(11245, {kDir, u"&lt;id&gt;", kDir}).str());
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

TEST_F(FieldPageTest, PresentFieldGivesTheResultPage)
{
    request.SetPostValue(kRequiredField, u"42 & more");
    EXPECT_EQ(Run(), 1);
    // The posted value is HTML-encoded on the result page.
    EXPECT_EQ(request.Text(), Fill(11244, {kDir, u"42 &amp; more", kDir}).str());
}

TEST_F(FieldPageTest, MissingRequestInterfaceIsReportedWith42254AndTheErrorPageWritten)
{
    request.faults().DisableInterface(IID_ClientData);
    EXPECT_EQ(Run(), 1);
    const auto entries = request.ErrorLogEntries();
    // The handler's own report, then one report each from the error page and the message page it
    // falls back to.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].location, u".\\FieldPage(1813)");
    EXPECT_EQ(entries[0].function, u"CFieldPage::HandleRequest");
    EXPECT_EQ(entries[0].text, Message(kMsgServiceUnavailable).str());
    // The error page needs the request's path, which ClientData gives: the
    // error page and the message page it falls back to report that too, and
    // nothing reaches the body.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].function, u"GetInfoFromURL");
        EXPECT_EQ(entries[i].text, Message(kMsgServiceUnavailable).str());
    }
    EXPECT_TRUE(request.Text().empty());
}

TEST_F(FieldPageTest, RefusedPageIsReportedWith47369)
{
    request.SetPostValue(kRequiredField, u"42");
    request.faults().FailCall("PageOutput::WriteText", E_ACCESSDENIED);
    // The handler returns 0, and the report carries the page-not-sent message at the second
    // location.
    EXPECT_EQ(Run(), 0);
    const auto entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].location, u".\\FieldPage(1820)");
    EXPECT_EQ(entries[0].text, Message(kMsgPageNotSent).str());
    EXPECT_FALSE(entries[0].text.empty());
    EXPECT_TRUE(request.Text().empty());
}

TEST_F(FieldPageTest, FailedTimeoutEndsTheHandlerAtOnce)
{
    // Records calls, so a count of zero proves that GetPostValue was never reached.
    request.faults().StartRecording();
    request.faults().DisableInterface(IID_HttpHeader);
    EXPECT_EQ(Run(), 1);
    const auto entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].function, u"CBasicPage::SetPageTimeout");
    const auto calls = request.faults().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClientData::GetPostValue"), 0);
}

// ---------------------------------------------------------------------------
// Page objects over a platform object: the reference they hold, the user's
// session and property access.

ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The platform holds user 7 ("Ada") and one object with a name, a parent id, a prog id and a
// nested SI_PATH bag. info is that object as user 7 sees it.
class ObjectPageTest : public ::testing::Test {
protected:
    ObjectPageTest()
    {
        reportserver::UserData user;
        user.id = 7;
        user.name = u"Ada";
        platform.AddUser(user);
        reportserver::ObjectData data;
        data.properties->Set(reportserver::kSI_NAME, CComVariant(u"Sales"));
        data.properties->Set(reportserver::kSI_PARENTID, CComVariant(LONG{23}));
        data.properties->Set(reportserver::kSI_PROGID, CComVariant(u"Zelmont.Analysis"));
        // SI_PATH is a nested bag, not a plain value, so GetPropertyBag can reach it.
        reportserver::BagData& path = data.properties->Nested(u"SI_PATH");
        path.Set(u"SI_NUM_FOLDERS", CComVariant(LONG{1}));
        path.Set(u"SI_FOLDER_NAME1", CComVariant(u"Reports"));
        reportId = platform.AddObject(std::move(data));
        info = platform.GetInfoObject(7, reportId);
    }

    reportserver::Platform platform;
    LONG reportId = 0;
    CComPtr<ISInfoObject> info;
};

class ProbePage : public CObjectAdminPage {
public:
    // Passes the object to the base, which is expected to hold its own reference to it.
    explicit ProbePage(ISInfoObject* object) : CObjectAdminPage(object) {}
    int HandleRequest(IUnknown*, ErrorLog*) override { return 0; }
    // Exposes the held pointer so a test can compare it with the object passed in.
    ISInfoObject* InfoObject() const { return m_pInfoObj; }
};

TEST_F(ObjectPageTest, PageHoldsItsOwnReferenceToTheObjectForItsLife)
{
    ASSERT_TRUE(info);
    const ULONG before = RefCount(info);
    CBasicPage* page = new ProbePage(info);
    // A new page starts with one reference.
    EXPECT_EQ(page->getRefCount(), 1);
    // Constructing the page adds exactly one reference to the object.
    EXPECT_EQ(RefCount(info), before + 1);
    EXPECT_EQ(static_cast<ProbePage*>(page)->InfoObject(), info.p);
    // The object stays referenced until the page's last release, and is released exactly once
    // then.
    page->addRef();
    EXPECT_EQ(page->release(), 1);
    EXPECT_EQ(RefCount(info), before + 1);
    EXPECT_EQ(page->release(), 0);
    EXPECT_EQ(RefCount(info), before);

    // A page over a null object can be created and deleted without error.
    CBasicPage* empty = new ProbePage(nullptr);  // valid without an object
    EXPECT_EQ(empty->release(), 0);
}

TEST_F(ObjectPageTest, GetZelmontSessionGivesTheUsersSession)
{
    ProbePage page(info);
    CComPtr<ISZelmontSession> session;
    // The session reached through the object belongs to user 7, whose name is Ada.
    ASSERT_EQ(page.GetZelmontSession(&session), S_OK);
    ASSERT_TRUE(session);
    CComBSTR name;
    ASSERT_EQ(session->get_UserName(&name), S_OK);
    EXPECT_EQ(std::u16string(name.m_str), u"Ada");
}

TEST_F(ObjectPageTest, GetZelmontSessionGivesTheFirstFailure)
{
    ProbePage page(info);
    // The session is reached in three steps in this order. A failure at any step is returned as it
    // is, and session stays null.
    for (const char* step : {"ISInfoObject::get_ParentInfoObjects", "ISInfoObjects::get_Depotix",
                             "IDepotix::get_Session"}) {
        // Clears the previous step's fault, so only one step fails per pass.
        platform.faults().ClearFailures();
        platform.faults().FailCall(step, E_ACCESSDENIED);
        CComPtr<ISZelmontSession> session;
        EXPECT_EQ(page.GetZelmontSession(&session), E_ACCESSDENIED) << step;
        EXPECT_FALSE(session) << step;
    }
}

TEST_F(ObjectPageTest, PropertyValuesAndNestedBags)
{
    CComPtr<ISProperties> bag;
    ASSERT_EQ(info->get_Properties(&bag), S_OK);
    CComVariant value;
    ASSERT_EQ(GetPropValue(bag, SWCharString(u"SI_NAME"), &value), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"Sales");

    // A failed lookup leaves the variant untouched: it is still VT_I4 holding 5.
    CComVariant missing(LONG{5});
    EXPECT_TRUE(IsFailure(GetPropValue(bag, SWCharString(u"SI_NOPE"), &missing)));
    EXPECT_EQ(missing.vt, VT_I4);

    CComPtr<ISProperties> path;
    // A nested bag is looked up by name on the object, then read with GetPropValue like any other
    // bag.
    ASSERT_EQ(GetPropertyBag(info, CComVariant(u"SI_PATH"), &path), S_OK);
    ASSERT_TRUE(path);
    CComVariant folder;
    ASSERT_EQ(GetPropValue(path, CComVariant(u"SI_FOLDER_NAME1"), &folder), S_OK);
    EXPECT_EQ(std::u16string(folder.bstrVal), u"Reports");

    CComPtr<ISProperties> none;
    // A plain value is not a bag, and an unknown name fails as well.
    EXPECT_TRUE(IsFailure(GetPropertyBag(info, CComVariant(u"SI_NAME"), &none)));  // not a bag
    EXPECT_TRUE(IsFailure(GetPropertyBag(info, CComVariant(u"SI_NOPE"), &none)));
    platform.faults().FailCall("ISInfoObject::get_PropertyBag", E_OUTOFMEMORY);
    // A failure of get_PropertyBag is returned unchanged, and none stays null.
    EXPECT_EQ(GetPropertyBag(info, CComVariant(u"SI_PATH"), &none), E_OUTOFMEMORY);
    EXPECT_FALSE(none);
}

}  // namespace basic_page_test
