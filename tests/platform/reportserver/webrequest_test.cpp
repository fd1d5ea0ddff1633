// The page request and its facets, web sessions, and the page classes
// (ResponseWriter, SavedViewWriter, ExtendedErrorHelper) with their class
// registration.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "reportserver/pageclasses.h"
#include "reportserver/webrequest.h"
#include "win/paths.h"
#include "server_texts.h"

using namespace reportserver;

namespace {

using rs_test::Text;

// Reads one text through a facet: the HRESULT and the text (a number as decimal text).
struct Read {
    // Starts as E_UNEXPECTED rather than S_OK, so a Read whose call never ran cannot pass as a
    // success.
    HRESULT hr = E_UNEXPECTED;
    std::u16string text;
};

template <class I>
Read ReadText(WebRequest& request, HRESULT (I::*method)(BSTR*))
{
    // A facet the request refuses yields E_NOINTERFACE with empty text and no call. Otherwise the
    // result holds the method's HRESULT and the text it gave, with a null BSTR read as "".
    CComPtr<I> facet = request.Facet<I>();
    if (!facet) return {E_NOINTERFACE, {}};
    CComBSTR out;
    Read r;
    r.hr = ((*facet).*method)(&out);
    r.text = Text(out);
    return r;
}

template <class I>
Read ReadNamed(WebRequest& request, HRESULT (I::*method)(BSTR, BSTR*), std::u16string_view name)
{
    // Works as ReadText does, with the name handed to the method as a BSTR.
    CComPtr<I> facet = request.Facet<I>();
    if (!facet) return {E_NOINTERFACE, {}};
    CComBSTR in(name);
    CComBSTR out;
    Read r;
    r.hr = ((*facet).*method)(in, &out);
    r.text = Text(out);
    return r;
}

template <class I>
Read ReadNumber(WebRequest& request, HRESULT (I::*method)(LONG*))
{
    // The number is turned into decimal text, -1 giving "-1", even when the call failed. The test
    // compares text only for expected successes.
    CComPtr<I> facet = request.Facet<I>();
    if (!facet) return {E_NOINTERFACE, {}};
    LONG n = 0;
    Read r;
    r.hr = ((*facet).*method)(&n);
    const std::string s = std::to_string(n);
    r.text = std::u16string(s.begin(), s.end());
    return r;
}

// ---------------------------------------------------------------------------
// Reading facets: one table of request input, call and expected answer.

struct ReadCase {
    // name labels the case. arrange may be null, leaving the request as constructed. act makes the
    // call and returns what it read.
    const char* name;
    std::function<void(WebRequest&)> arrange;
    std::function<Read(WebRequest&)> act;
    HRESULT hr;
    std::u16string expected;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class FacetRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FacetRead, AnswersFromTheRequest)
{
    // Every case gets a new WebRequest, so no state crosses from one case to another.
    const ReadCase& c = GetParam();
    WebRequest request;
    if (c.arrange) c.arrange(request);
    const Read r = c.act(request);
    EXPECT_EQ(r.hr, c.hr);
    // On an expected failure only the HRESULT is checked, whatever text came back.
    if (SUCCEEDED(c.hr)) {
        EXPECT_EQ(r.text, c.expected);
    }
}

auto Post(std::u16string name, std::u16string value)
{
    // The name and value are captured by value, so the returned arrangement stays valid after the
    // helper's arguments are gone.
    return [=](WebRequest& r) { r.SetPostValue(name, value); };
}
auto Query(std::u16string query)
{
    return [=](WebRequest& r) { r.SetQueryString(query); };
}
auto PostValue(std::u16string name)
{
    // PostValue reads through the ClientData facet and PostValueEx through ClientDataEx; both
    // answer query-string values as well as posted ones.
    return [=](WebRequest& r) { return ReadNamed(r, &ClientData::GetPostValue, name); };
}
auto PostValueEx(std::u16string name)
{
    return [=](WebRequest& r) { return ReadNamed(r, &ClientDataEx::GetPostValue, name); };
}

// Each case shows one lookup rule. Names ignore case, and query names and values are
// percent-decoded with '+' as a space. A name without '=' has an empty value. Escapes that cannot
// decode stay as written, and the first of repeated query values wins. An unset server variable
// reads as empty.
const ReadCase kReadCases[] = {
    {"PostedField", Post(u"id", u"42"), PostValue(u"id"), S_OK, u"42"},
    {"PostedFieldIgnoresCase", Post(u"PXNLOGONTOKEN", u"T"), PostValue(u"pxnLogonToken"), S_OK, u"T"},
    {"PostedFieldThroughClientDataEx", Post(u"name", u"Q1"), PostValueEx(u"name"), S_OK, u"Q1"},
    {"EmptyPostedFieldIsThere", Post(u"saveviews", u""), PostValue(u"saveviews"), S_OK, u""},
    {"MissingPostValueFails", Post(u"id", u"42"), PostValue(u"action"), E_FAIL, {}},
    {"MissingPostValueFailsThroughClientDataEx", nullptr, PostValueEx(u"PXNLOGONTOKEN"), E_FAIL, {}},
    {"QueryValue", Query(u"action=0&id=42"), PostValue(u"id"), S_OK, u"42"},
    {"QueryValueIsDecoded", Query(u"name=a+b%C3%A9%E2%82%AC"), PostValue(u"name"), S_OK, u"a b\u00e9\u20ac"},
    {"QueryNameIsDecoded", Query(u"my%20name=1"), PostValue(u"my name"), S_OK, u"1"},
    {"QueryValueWithoutEquals", Query(u"saveviews&id=1"), PostValue(u"saveviews"), S_OK, u""},
    {"BrokenEscapeStaysAsItIs", Query(u"a=%zz%4&b=%"), PostValue(u"a"), S_OK, u"%zz%4"},
    {"FirstOfRepeatedQueryValues", Query(u"id=1&id=2"), PostValue(u"id"), S_OK, u"1"},
    {"PostedFieldBeforeQueryValue",
     [](WebRequest& r) {
         // Both sources carry id, with 1 in the query and 2 posted; GetPostValue answers 2.
         r.SetQueryString(u"id=1");
         r.SetPostValue(u"id", u"2");
     },
     PostValue(u"id"), S_OK, u"2"},
    {"AddedQueryValueIsEncoded", [](WebRequest& r) { r.AddQueryValue(u"n&m", u"a=b c\u00e9"); },
     [](WebRequest& r) { return ReadText(r, &ClientData::GetQueryString); }, S_OK, u"n%26m=a%3Db%20c%C3%A9"},
    {"AddedQueryValueReadsBack",
     [](WebRequest& r) {
         // Added values are kept raw: the second name and value read back as given, while
         // GetQueryString shows them percent-encoded.
         r.AddQueryValue(u"id", u"7");
         r.AddQueryValue(u"n&m", u"a=b c\u00e9");
     },
     PostValue(u"n&m"), S_OK, u"a=b c\u00e9"},
    {"RemovedPostValueFails",
     [](WebRequest& r) {
         // Removal ignores case: removing "ID" drops "id".
         r.SetPostValue(u"id", u"1");
         r.RemovePostValue(u"ID");
     },
     PostValue(u"id"), E_FAIL, {}},
    {"ProtocolDefault", nullptr, [](WebRequest& r) { return ReadText(r, &ClientData::GetProtocol); }, S_OK, u"http"},
    {"ProtocolFromHttpsVariable", [](WebRequest& r) { r.SetServerVariable(u"HTTPS", u"ON"); },
     [](WebRequest& r) { return ReadText(r, &ClientData::GetProtocol); }, S_OK, u"https"},
    {"ServerNameDefault", nullptr, [](WebRequest& r) { return ReadText(r, &ClientData::GetServerName); }, S_OK,
     u"localhost"},
    {"ServerName", [](WebRequest& r) { r.SetServerName(u"reports.example"); },
     [](WebRequest& r) { return ReadText(r, &ClientData::GetServerName); }, S_OK, u"reports.example"},
    {"ServerPortDefault", nullptr, [](WebRequest& r) { return ReadNumber(r, &ClientData::GetServerPort); }, S_OK,
     u"80"},
    {"ServerPort", [](WebRequest& r) { r.SetServerPort(8080); },
     [](WebRequest& r) { return ReadNumber(r, &ClientData::GetServerPort); }, S_OK, u"8080"},
    {"ServerPortNotANumberFails", [](WebRequest& r) { r.SetServerVariable(u"SERVER_PORT", u"8o"); },
     [](WebRequest& r) { return ReadNumber(r, &ClientData::GetServerPort); }, E_FAIL, {}},
    {"ScriptName", [](WebRequest& r) { r.SetScriptName(u"/zelmont/infoobject.zpg"); },
     [](WebRequest& r) { return ReadText(r, &ClientData::GetScriptName); }, S_OK, u"/zelmont/infoobject.zpg"},
    {"QueryStringWithoutQuestionMark", Query(u"action=0&id=42"),
     [](WebRequest& r) { return ReadText(r, &ClientData::GetQueryString); }, S_OK, u"action=0&id=42"},
    {"PathInfo", [](WebRequest& r) { r.SetPathInfo(u"/admin/analysis/page.zpg"); },
     [](WebRequest& r) { return ReadText(r, &ClientData::GetPathInfo); }, S_OK, u"/admin/analysis/page.zpg"},
    {"PathInfoUnsetIsEmpty", nullptr, [](WebRequest& r) { return ReadText(r, &ClientData::GetPathInfo); }, S_OK,
     u""},
    {"AcceptLanguage", [](WebRequest& r) { r.SetServerVariable(u"HTTP_ACCEPT_LANGUAGE", u"de-de,en;q=0.5"); },
     [](WebRequest& r) { return ReadText(r, &ClientDataEx::GetAcceptLanguage); }, S_OK, u"de-de,en;q=0.5"},
    {"CodePageDefault", nullptr, [](WebRequest& r) { return ReadNumber(r, &ClientDataEx::GetCodePage); }, S_OK,
     u"-1"},
    {"CodePage", [](WebRequest& r) { r.SetCodePage(65001); },
     [](WebRequest& r) { return ReadNumber(r, &ClientDataEx::GetCodePage); }, S_OK, u"65001"},
    {"Cookie", [](WebRequest& r) { r.SetCookie(u"Lang", u"fr"); },
     [](WebRequest& r) { return ReadNamed(r, &CookieData::GetCookie, u"lang"); }, S_OK, u"fr"},
    {"MissingCookieFails", [](WebRequest& r) { r.SetCookie(u"Lang", u"fr"); },
     [](WebRequest& r) { return ReadNamed(r, &CookieData::GetCookie, u"theme"); }, E_FAIL, {}},
    {"ServerVariable", [](WebRequest& r) { r.SetServerVariable(u"REMOTE_USER", u"alice"); },
     [](WebRequest& r) { return ReadNamed(r, &ServerVariables::GetVariable, u"remote_user"); }, S_OK, u"alice"},
    {"ServerVariableOfASetter", [](WebRequest& r) { r.SetScriptName(u"/a.zpg"); },
     [](WebRequest& r) { return ReadNamed(r, &ServerVariables::GetVariable, u"SCRIPT_NAME"); }, S_OK, u"/a.zpg"},
    {"UnsetServerVariableIsEmpty", nullptr,
     [](WebRequest& r) { return ReadNamed(r, &ServerVariables::GetVariable, u"HTTP_REFERER"); }, S_OK, u""},
};

// The generator names each test after its case, so case names must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Request, FacetRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FacetRead, NullOutPointersAreRefused)
{
    WebRequest request;
    request.SetPostValue(u"id", u"1");
    CComBSTR name(u"id");
    // Each method that fills an out pointer refuses a null one with E_POINTER, on every facet
    // tried.
    EXPECT_EQ(request.Facet<ClientData>()->GetPostValue(name, nullptr), E_POINTER);
    EXPECT_EQ(request.Facet<ClientData>()->GetServerPort(nullptr), E_POINTER);
    EXPECT_EQ(request.Facet<ClientDataEx>()->GetPostData(nullptr), E_POINTER);
    EXPECT_EQ(request.Facet<SessionData>()->GetValue(name, nullptr), E_POINTER);
    EXPECT_EQ(request.Facet<CookieData>()->GetCookie(name, nullptr), E_POINTER);
}

TEST(FacetRead, PostDataIsTheRawBody)
{
    WebRequest request;
    const std::string body = "<?xml version=\"1.0\"?><View a=\"\xC3\xA9\"/>\0tail";
    request.SetBody(std::string_view(body.data(), body.size()));
    // GetPostData gives a new VT_UI1 array, indexed from 0, holding exactly the body's bytes; the
    // caller destroys it.
    SAFEARRAY* data = nullptr;
    ASSERT_EQ(request.Facet<ClientDataEx>()->GetPostData(&data), S_OK);
    ASSERT_NE(data, nullptr);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(data, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(data, 1, &lower);
    SafeArrayGetUBound(data, 1, &upper);
    EXPECT_EQ(lower, 0);
    // The upper bound is size - 1, so an n-byte body gives bounds 0 to n-1.
    ASSERT_EQ(upper, static_cast<LONG>(body.size()) - 1);
    void* p = nullptr;
    ASSERT_EQ(SafeArrayAccessData(data, &p), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(p), body.size()), body);
    SafeArrayUnaccessData(data);
    SafeArrayDestroy(data);

    WebRequest empty;
    // Without a body an array is still returned, but with no elements: its upper bound is -1.
    ASSERT_EQ(empty.Facet<ClientDataEx>()->GetPostData(&data), S_OK);
    ASSERT_NE(data, nullptr);
    SafeArrayGetUBound(data, 1, &upper);
    EXPECT_EQ(upper, -1);
    SafeArrayDestroy(data);
}

// ---------------------------------------------------------------------------
// Writing facets: what the page did is recorded.

SAFEARRAY* ByteArray(std::string_view bytes)
{
    // Creates a VT_UI1 vector from index 0 holding the bytes, skipping the copy when there are
    // none. The caller owns the array.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* p = nullptr;
    SafeArrayAccessData(array, &p);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return array;
}

TEST(PageOutput, RecordsTextAndBytesInOrder)
{
    WebRequest request;
    CComPtr<PageOutput> output = request.Facet<PageOutput>();
    ASSERT_TRUE(output);
    CComBSTR first(u"<html>"), second(u"</html>");
    SAFEARRAY* bytes = ByteArray("<?xml?>\xC3\xA9");
    EXPECT_EQ(output->WriteText(first), S_OK);
    EXPECT_EQ(output->WriteBytes(bytes), S_OK);
    EXPECT_EQ(output->WriteText(second), S_OK);
    EXPECT_EQ(output->WriteText(nullptr), S_OK);  // a null BSTR is empty text
    // The array is destroyed right after writing, yet Bytes() still returns its contents below, so
    // WriteBytes keeps its own copy.
    SafeArrayDestroy(bytes);

    // The null BSTR still counts as an empty text part, making four parts. Text() joins the text
    // parts and Bytes() the byte parts, each in write order.
    const std::vector<OutputPart> parts = request.Output();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[0].isText);
    EXPECT_FALSE(parts[1].isText);
    EXPECT_EQ(parts[2].text, u"</html>");
    EXPECT_EQ(request.Text(), u"<html></html>");
    const std::vector<BYTE> expected{'<', '?', 'x', 'm', 'l', '?', '>', 0xC3, 0xA9};
    EXPECT_EQ(request.Bytes(), expected);

    // ClearResponse drops every recorded part.
    request.ClearResponse();
    EXPECT_TRUE(request.Output().empty());
}

TEST(PageOutput, RefusesWhatIsNotAByteVectorAndRecordsNothing)
{
    WebRequest request;
    CComPtr<PageOutput> output = request.Facet<PageOutput>();
    // Only a vector of VT_UI1 is taken. A null array gives E_POINTER, and arrays of VT_I4 or
    // VT_BSTR give E_INVALIDARG.
    EXPECT_EQ(output->WriteBytes(nullptr), E_POINTER);
    SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 2);
    EXPECT_EQ(output->WriteBytes(numbers), E_INVALIDARG);
    SafeArrayDestroy(numbers);
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 1);
    EXPECT_EQ(output->WriteBytes(texts), E_INVALIDARG);
    SafeArrayDestroy(texts);
    // A refused write records no part.
    EXPECT_TRUE(request.Output().empty());
}

TEST(HttpHeader, RecordsMimeTypeDatesAndLines)
{
    WebRequest request;
    CComPtr<HttpHeader> header = request.Facet<HttpHeader>();
    ASSERT_TRUE(header);
    // Nothing is set until the page sets it, so the mime type and data date start empty.
    EXPECT_FALSE(request.MimeType());
    EXPECT_FALSE(request.DataDate());
    CComBSTR mime(u"text/xml; charset=utf-8");
    EXPECT_EQ(header->SetMimeType(mime), S_OK);
    EXPECT_EQ(header->SetDataDate(45000.5), S_OK);
    // Dates are kept exactly as given, and an expiry earlier than the data date is still taken.
    EXPECT_EQ(header->SetDataExpiry(44999.5), S_OK);
    CComBSTR pragma(u"Pragma: No-cache"), cache(u"Cache-Control: no-cache");
    EXPECT_EQ(header->AddHeader(pragma), S_OK);
    EXPECT_EQ(header->AddHeader(cache), S_OK);

    EXPECT_EQ(request.MimeType(), u"text/xml; charset=utf-8");
    EXPECT_EQ(request.DataDate(), 45000.5);
    EXPECT_EQ(request.DataExpiry(), 44999.5);
    // Header lines keep the order in which they were added.
    EXPECT_EQ(request.HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
}

TEST(HttpHeader, RefusesValuesThatWouldBreakTheHeaderBlockAndKeepsWhatWasSet)
{
    WebRequest request;
    CComPtr<HttpHeader> header = request.Facet<HttpHeader>();
    CComBSTR html(u"text/html");
    ASSERT_EQ(header->SetMimeType(html), S_OK);
    ASSERT_EQ(header->AddHeader(CComBSTR(u"Pragma: No-cache")), S_OK);

    // Mime types containing CR or LF, or left empty, are refused, so no extra header line can be
    // slipped in through them.
    for (const char16_t* bad : {u"text/html\r\nSet-Cookie: a=b", u"text/html\n", u""})
        EXPECT_EQ(header->SetMimeType(CComBSTR(bad)), E_INVALIDARG);
    // A header line needs a colon after a non-empty name and no CR or LF; a null line is refused
    // too.
    for (const char16_t* bad : {u"No colon here", u": empty name", u"X-A: 1\r\nX-B: 2", u"X-A: 1\n", u""})
        EXPECT_EQ(header->AddHeader(CComBSTR(bad)), E_INVALIDARG);
    EXPECT_EQ(header->AddHeader(nullptr), E_INVALIDARG);

    // Refused values leave the earlier mime type and header line as they were.
    EXPECT_EQ(request.MimeType(), u"text/html");
    EXPECT_EQ(request.HeaderLines(), std::vector<std::u16string>{u"Pragma: No-cache"});
}

TEST(ErrorLog, RecordsMessagesAndReports)
{
    WebRequest request;
    CComPtr<ErrorLog> log = request.Facet<ErrorLog>();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->LogMessage(2, CComBSTR(u"a message")), S_OK);
    EXPECT_EQ(log->ReportError(CComBSTR(u".\\BasicPage(159)"), CComBSTR(u"CBasicPage::SetPageTimeout"),
                               CComBSTR(u"failed")),
              S_OK);
    // Messages and error reports land in one list, in call order, each tagged with its kind.
    const std::vector<ErrorLogEntry> entries = request.ErrorLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, ErrorLogEntry::Kind::Message);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].text, u"a message");
    EXPECT_EQ(entries[1].kind, ErrorLogEntry::Kind::Error);
    EXPECT_EQ(entries[1].location, u".\\BasicPage(159)");
    EXPECT_EQ(entries[1].function, u"CBasicPage::SetPageTimeout");
    EXPECT_EQ(entries[1].text, u"failed");
}

// ---------------------------------------------------------------------------
// Web sessions.

Read SessionValue(WebRequest& request, std::u16string_view name)
{
    // Text is filled only for a BSTR value; a value of any other type reads as empty text
    // alongside the call's HRESULT.
    CComVariant value;
    Read r;
    r.hr = request.Facet<SessionData>()->GetValue(CComBSTR(name), &value);
    if (SUCCEEDED(r.hr) && value.vt == VT_BSTR) r.text = Text(value.bstrVal);
    return r;
}

TEST(WebSession, RequestsOfOneSessionShareItsValues)
{
    WebSession session;
    // first and second share session, so they see its values. stranger is built without one and
    // has a session of its own.
    WebRequest first(session);
    WebRequest second(session);
    WebRequest stranger;

    // A value never set gives E_FAIL, not empty text.
    EXPECT_EQ(SessionValue(first, u"PXNLOGONTOKEN").hr, E_FAIL);
    ASSERT_EQ(first.Facet<SessionData>()->SetValue(CComBSTR(u"PXNLOGONTOKEN"), CComVariant(u"token-1")), S_OK);

    EXPECT_EQ(SessionValue(second, u"PXNLOGONTOKEN").text, u"token-1");
    // Session value names ignore case.
    EXPECT_EQ(SessionValue(second, u"pxnlogontoken").text, u"token-1");
    EXPECT_EQ(SessionValue(stranger, u"PXNLOGONTOKEN").hr, E_FAIL);
    // session.Value gives the stored VARIANT, here the BSTR set through the facet.
    EXPECT_EQ(session.Value(u"PXNLOGONTOKEN")->vt, VT_BSTR);

    // A later request of the session sees a replaced value and a removal.
    ASSERT_EQ(second.Facet<SessionData>()->SetValue(CComBSTR(u"PXNLOGONTOKEN"), CComVariant(u"token-2")), S_OK);
    // A replacement made through one request is seen at once through the other, and by a request
    // made later.
    EXPECT_EQ(SessionValue(first, u"PXNLOGONTOKEN").text, u"token-2");
    WebRequest later(session);
    EXPECT_EQ(SessionValue(later, u"PXNLOGONTOKEN").text, u"token-2");
    ASSERT_EQ(later.Facet<SessionData>()->RemoveValue(CComBSTR(u"PXNLOGONTOKEN")), S_OK);
    // A removal made through one request is seen through the others, and the session then lists
    // nothing.
    EXPECT_EQ(SessionValue(first, u"PXNLOGONTOKEN").hr, E_FAIL);
    EXPECT_EQ(session.Values().size(), 0u);

    EXPECT_EQ(ReadText(first, &SessionData::GetSessionId).text, session.Id());
    EXPECT_EQ(ReadText(second, &SessionData::GetSessionId).text, session.Id());
    // The stranger's session id differs from the shared one.
    EXPECT_NE(ReadText(stranger, &SessionData::GetSessionId).text, session.Id());
}

TEST(WebSession, KeepsItsOwnCopyOfAValue)
{
    WebSession session(u"S-1");
    WebRequest request(session);
    CComVariant value(u"before");
    ASSERT_EQ(request.Facet<SessionData>()->SetValue(CComBSTR(u"k"), value), S_OK);
    // Reassigning the caller's VARIANT after SetValue leaves the stored value at "before".
    value = u"after";
    EXPECT_EQ(SessionValue(request, u"k").text, u"before");
    // An empty name is refused, and the session keeps its one value.
    EXPECT_EQ(request.Facet<SessionData>()->SetValue(CComBSTR(u""), value), E_INVALIDARG);
    EXPECT_EQ(session.Values().size(), 1u);
}

TEST(WebSession, ListsItsValuesUnderTheNamesLastSet)
{
    WebSession session;
    WebRequest request(session);
    session.SetValue(u"zeta", CComVariant(1L));
    ASSERT_EQ(request.Facet<SessionData>()->SetValue(CComBSTR(u"Alpha"), CComVariant(u"a")), S_OK);
    // Setting "ALPHA" over "Alpha" replaces both the value and the name it is listed under, and
    // "gone" is removed by "GONE". Two values remain, listed ALPHA then zeta.
    session.SetValue(u"ALPHA", CComVariant(u"b"));
    session.SetValue(u"gone", CComVariant(u"x"));
    session.RemoveValue(u"GONE");
    const auto values = session.Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, u"ALPHA");
    EXPECT_EQ(Text(values[0].second.bstrVal), u"b");
    EXPECT_EQ(values[1].first, u"zeta");
    EXPECT_EQ(values[1].second.lVal, 1);
}

TEST(WebSession, ValuesSetOnTheCppSideReachTheRequests)
{
    WebSession session;
    WebRequest request(session);
    // A value set straight on the WebSession is read through a request's SessionData facet,
    // ignoring the case of the name.
    session.SetValue(u"Lang", CComVariant(u"de"));
    EXPECT_EQ(SessionValue(request, u"lang").text, u"de");
}

// ---------------------------------------------------------------------------
// Fault hooks.

class DroppedFacet : public ::testing::TestWithParam<IID> {};

TEST_P(DroppedFacet, AnswersNoInterfaceWhileTheOthersStay)
{
    // Each IID in the instantiation is disabled in turn. IID_IDispatch is in the checked list but
    // never dropped, so it must always answer.
    const IID dropped = GetParam();
    WebRequest request;
    request.faults().DisableInterface(dropped);
    const IID all[] = {IID_PageOutput, IID_PageRequest, IID_ClientData,  IID_ClientDataEx,     IID_HttpHeader,
                       IID_ErrorLog,   IID_SessionData, IID_CookieData,  IID_ServerVariables, IID_IDispatch};
    for (const IID& iid : all) {
        CComPtr<IUnknown> facet;
        const HRESULT hr = request.Object()->QueryInterface(iid, reinterpret_cast<void**>(&facet));
        // The disabled IID answers E_NOINTERFACE and leaves the out pointer null, while every
        // other facet still answers S_OK.
        if (iid == dropped) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_FALSE(facet);
        } else {
            EXPECT_EQ(hr, S_OK);
        }
    }
    // Enabling the IID again makes it answer once more.
    request.faults().EnableInterface(dropped);
    CComPtr<IUnknown> back;
    EXPECT_EQ(request.Object()->QueryInterface(dropped, reinterpret_cast<void**>(&back)), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Request, DroppedFacet,
                         ::testing::Values(IID_PageOutput, IID_PageRequest, IID_ClientData, IID_ClientDataEx,
                                           IID_HttpHeader, IID_ErrorLog, IID_SessionData, IID_CookieData,
                                           IID_ServerVariables));

TEST(RequestFaults, AllFacetsAreOneObject)
{
    WebRequest request;
    CComPtr<IUnknown> identity;
    // Asking any facet for IUnknown gives Object(), so all the facets share one COM identity.
    ASSERT_EQ(request.Facet<ClientDataEx>()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity.p, request.Object());
    CComPtr<ErrorLog> log;
    // One facet leads to another through QueryInterface.
    EXPECT_EQ(request.Facet<PageOutput>()->QueryInterface(IID_ErrorLog, reinterpret_cast<void**>(&log)), S_OK);
    CComPtr<IUnknown> unknownFacet;
    // An IID that no facet implements is refused.
    EXPECT_EQ(request.Object()->QueryInterface(MakeGuid("00000000-1111-2222-3333-444444444444"),
                                               reinterpret_cast<void**>(&unknownFacet)),
              E_NOINTERFACE);
}

TEST(RequestFaults, AnInjectedFailureHitsOnlyTheNamedCallAndChangesNothing)
{
    WebRequest request;
    request.SetPostValue(u"id", u"42");
    // Recording starts before the first read, so Calls lists every facet call from here on.
    request.faults().StartRecording();
    // A qualified name fails only that facet's method, and with no count given it fails only once.
    request.faults().FailCall("ClientData::GetPostValue", E_ACCESSDENIED);

    EXPECT_EQ(ReadNamed(request, &ClientDataEx::GetPostValue, u"id").text, u"42");  // other facet, same method
    EXPECT_EQ(ReadNamed(request, &ClientData::GetPostValue, u"id").hr, E_ACCESSDENIED);
    EXPECT_EQ(ReadNamed(request, &ClientData::GetPostValue, u"id").text, u"42");  // once only

    request.faults().FailCall("WriteText", E_FAIL, -1);  // any facet's WriteText, every time
    CComPtr<PageOutput> output = request.Facet<PageOutput>();
    EXPECT_EQ(output->WriteText(CComBSTR(u"a")), E_FAIL);
    EXPECT_EQ(output->WriteText(CComBSTR(u"b")), E_FAIL);
    // The failed writes recorded no output.
    EXPECT_TRUE(request.Output().empty());
    // ClearFailures removes the every-time failure, so the next write succeeds.
    request.faults().ClearFailures();
    EXPECT_EQ(output->WriteText(CComBSTR(u"c")), S_OK);
    EXPECT_EQ(request.Text(), u"c");

    // Calls names each call by facet and method, failed calls included: both failing writes appear
    // as well as the last, successful one.
    const std::vector<std::string> calls = request.faults().Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"ClientDataEx::GetPostValue", "ClientData::GetPostValue",
                                               "ClientData::GetPostValue", "PageOutput::WriteText",
                                               "PageOutput::WriteText", "PageOutput::WriteText"}));
}

TEST(RequestFaults, UntouchedHooksKeepNoCalls)
{
    WebRequest request;
    request.SetPostValue(u"id", u"42");
    CComPtr<ClientData> data = request.Facet<ClientData>();
    // Without StartRecording, even 20000 calls leave Calls empty.
    for (int i = 0; i < 20000; ++i) {
        CComBSTR value;
        ASSERT_EQ(data->GetPostValue(CComBSTR(u"id"), &value), S_OK);
    }
    EXPECT_TRUE(request.faults().Calls().empty());
}

TEST(RequestFaults, AFailedSessionWriteLeavesTheSessionAsItWas)
{
    WebSession session;
    WebRequest request(session);
    // The injected failure stops SetValue before the session changes, so the session holds no
    // values.
    request.faults().FailCall("SessionData::SetValue", E_OUTOFMEMORY);
    EXPECT_EQ(request.Facet<SessionData>()->SetValue(CComBSTR(u"k"), CComVariant(u"v")), E_OUTOFMEMORY);
    EXPECT_EQ(session.Values().size(), 0u);
}

// ---------------------------------------------------------------------------
// ResponseWriter.

CComVariant AsDispatch(IUnknown* request)
{
    // The request is handed over as VT_DISPATCH. If the request gave no IDispatch, the VARIANT
    // holds a null pointer.
    CComPtr<IDispatch> dispatch;
    request->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    return CComVariant(static_cast<IDispatch*>(dispatch));
}

TEST(ResponseWriter, WritesThePageToTheAttachedRequest)
{
    Platform platform;
    WebRequest request;
    request.faults().StartRecording();
    CComPtr<IResponseWriter> writer = NewResponseWriter(platform);
    ASSERT_TRUE(writer);

    // Before a request is attached, Write gives E_UNEXPECTED.
    EXPECT_EQ(writer->Write(CComBSTR(u"too early")), E_UNEXPECTED);
    ASSERT_EQ(writer->put_Request(AsDispatch(request.Object())), S_OK);
    CComVariant attached;
    EXPECT_EQ(writer->get_Request(&attached), S_OK);
    EXPECT_EQ(attached.vt, VT_DISPATCH);
    EXPECT_EQ(writer->Write(CComBSTR(u"<SCRIPT>window.close()</SCRIPT>")), S_OK);
    // An empty VARIANT detaches the request, after which Write gives E_UNEXPECTED again.
    EXPECT_EQ(writer->put_Request(CComVariant()), S_OK);
    EXPECT_EQ(writer->Write(CComBSTR(u"after detach")), E_UNEXPECTED);

    EXPECT_EQ(request.Text(), u"<SCRIPT>window.close()</SCRIPT>");
    // Only the one successful write reached the request, as a single PageOutput::WriteText call;
    // the refused writes made no call on it.
    EXPECT_EQ(request.faults().Calls(), std::vector<std::string>{"PageOutput::WriteText"});
}

TEST(ResponseWriter, PassesTheRequestsFailuresThrough)
{
    Platform platform;
    WebRequest request;
    CComPtr<IResponseWriter> writer = NewResponseWriter(platform);
    ASSERT_EQ(writer->put_Request(CComVariant(request.Object())), S_OK);  // VT_UNKNOWN is taken too

    // A failure injected on the request comes back unchanged from Write.
    request.faults().FailCall("PageOutput::WriteText", E_ACCESSDENIED);
    EXPECT_EQ(writer->Write(CComBSTR(u"x")), E_ACCESSDENIED);
    // Disabling PageOutput after the request is attached makes Write answer E_NOINTERFACE.
    request.faults().DisableInterface(IID_PageOutput);
    EXPECT_EQ(writer->Write(CComBSTR(u"x")), E_NOINTERFACE);
    // Neither failed write left any output.
    EXPECT_TRUE(request.Output().empty());

    // A VARIANT of another type is refused and the attached request stays.
    request.faults().EnableInterface(IID_PageOutput);
    EXPECT_EQ(writer->put_Request(CComVariant(u"not a request")), E_INVALIDARG);
    EXPECT_EQ(writer->Write(CComBSTR(u"still attached")), S_OK);
    EXPECT_EQ(request.Text(), u"still attached");

    // A failure injected on the platform for ResponseWriter::Write comes back, and the request
    // gets no text.
    platform.faults().FailCall("ResponseWriter::Write", E_FAIL);
    EXPECT_EQ(writer->Write(CComBSTR(u"y")), E_FAIL);
    EXPECT_EQ(request.Text(), u"still attached");
    EXPECT_EQ(writer->put_Request(CComVariant()), S_OK);  // drops its reference on the request
}

// ---------------------------------------------------------------------------
// SavedViewWriter.

constexpr LONG kWriterUser = 21;
constexpr LONG kWriterReader = 22;

class SavedViewWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // alice may view and add in both the folder and the report, while bob may only view the
        // report.
        platform.AddUser(UserData{kWriterUser, u"alice", 1033, u"UTC", {}, false});
        platform.AddUser(UserData{kWriterReader, u"bob", 1033, u"UTC", {}, false});
        folder = platform.AddObject(0, u"VantorZelmont.Folder", u"Reports");
        report = platform.AddObject(folder, u"VantorZelmont.Analysis", u"Sales", u"Analysis");
        for (LONG id : {folder, report})
            for (LONG right : {kRightView, kRightAdd}) platform.Grant(kWriterUser, id, right);
        platform.Grant(kWriterReader, report, kRightView);

        // The file name carries the random seed and the test's name, so different runs and tests
        // do not share a temporary file.
        const std::string name = "savedview_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
        file = std::filesystem::temp_directory_path() / name;
        // The view file to store is one small XML element, written in binary so its bytes stay
        // exactly as given.
        std::ofstream(file, std::ios::binary) << "<OLAPApplication view=\"1\"/>";
        // The path is handed to the writer in the platform's own form.
        path = CComBSTR(win::paths::FromNative(file.string()));
    }
    void TearDown() override { std::filesystem::remove(file); }

    CComPtr<ISavedViewWriter> Writer(LONG user)
    {
        // Each writer gets the session of a depotix opened for the given user, and Store then acts
        // as that user.
        CComPtr<ISavedViewWriter> writer = NewSavedViewWriter(platform);
        CComPtr<ISZelmontSession> session;
        EXPECT_EQ(platform.OpenDepotix(user)->get_Session(&session), S_OK);
        EXPECT_EQ(writer->putref_Session(session), S_OK);
        return writer;
    }

    HRESULT Store(ISavedViewWriter* writer, std::u16string_view name, LONG reportId = 0)
    {
        // A reportId of 0 stands for the fixture's report, and the description is always "my
        // view".
        return writer->Store(path, CComBSTR(name), CComBSTR(u"my view"), reportId ? reportId : report);
    }

    // The report's children: title -> info object.
    std::vector<CComPtr<ISInfoObject>> Children()
    {
        // The children are queried as alice, and the query asks for no order.
        CComPtr<ISInfoObjects> result;
        const std::string q = "select SI_ID from CI_INFOOBJECTS where SI_PARENTID=" + std::to_string(report);
        EXPECT_EQ(platform.OpenDepotix(kWriterUser)->Query(CComBSTR(std::u16string(q.begin(), q.end())), &result), S_OK);
        std::vector<CComPtr<ISInfoObject>> out;
        LONG count = 0;
        result->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> o;
            result->get_Item(CComVariant(i), &o);
            out.push_back(o);
        }
        return out;
    }

    static std::u16string Title(ISInfoObject* o)
    {
        CComBSTR title;
        o->get_Title(&title);
        return Text(title);
    }

    Platform platform;
    LONG folder = 0, report = 0;
    std::filesystem::path file;
    CComBSTR path;
};

TEST_F(SavedViewWriterTest, StoresAViewAsAChildOfTheReport)
{
    CComPtr<ISavedViewWriter> writer = Writer(kWriterUser);
    // Stores the fixture's file as a view named Q1 under the report.
    ASSERT_EQ(Store(writer, u"Q1"), S_OK);

    const auto children = Children();
    ASSERT_EQ(children.size(), 1u);
    ISInfoObject* view = children[0];
    // The stored view takes the name as its title, the description as given, the ProgID
    // VantorZelmont.Analysis, SI_SAVED_VIEW true and alice as owner.
    EXPECT_EQ(Title(view), u"Q1");
    CComBSTR description, progId;
    view->get_Description(&description);
    view->get_ProgID(&progId);
    EXPECT_EQ(Text(description), u"my view");
    EXPECT_EQ(Text(progId), u"VantorZelmont.Analysis");
    CComVariant saved, owner;
    ASSERT_EQ(view->get_Property(CComBSTR(u"SI_SAVED_VIEW"), &saved), S_OK);
    EXPECT_EQ(saved.vt, VT_BOOL);
    EXPECT_EQ(saved.boolVal, VARIANT_TRUE);
    ASSERT_EQ(view->get_Property(CComBSTR(u"SI_OWNERID"), &owner), S_OK);
    EXPECT_EQ(owner.lVal, kWriterUser);

    CComPtr<ISFiles> files;
    ASSERT_EQ(view->get_Files(&files), S_OK);
    CComVariant contents;
    // The view's first file holds the stored file's bytes, read back as a VT_UI1 array of upper +
    // 1 bytes.
    ASSERT_EQ(files->GetContents(CComVariant(1), &contents), S_OK);
    ASSERT_EQ(contents.vt, VT_ARRAY | VT_UI1);
    void* p = nullptr;
    SafeArrayAccessData(contents.parray, &p);
    LONG upper = -1;
    SafeArrayGetUBound(contents.parray, 1, &upper);
    EXPECT_EQ(std::string(static_cast<const char*>(p), upper + 1), "<OLAPApplication view=\"1\"/>");
    SafeArrayUnaccessData(contents.parray);
}

TEST_F(SavedViewWriterTest, ATakenNameFailsWith80041E07AndStoresNothing)
{
    CComPtr<ISavedViewWriter> writer = Writer(kWriterUser);
    ASSERT_EQ(Store(writer, u"Q1"), S_OK);
    // The object count before the refused stores, used to show that they add nothing.
    const std::size_t before = platform.ObjectCount();

    // The same name under the same report is refused with this code, checked here by its number.
    EXPECT_EQ(Store(writer, u"Q1"), static_cast<HRESULT>(0x80041E07));
    EXPECT_EQ(Store(writer, u"q1"), SAVEDVIEW_E_NAMETAKEN);  // names ignore case
    EXPECT_EQ(platform.ObjectCount(), before);

    // The numbered names the plug-in tries next are free, and then taken in turn.
    EXPECT_EQ(Store(writer, u"Q1(1)"), S_OK);
    EXPECT_EQ(Store(writer, u"Q1(1)"), SAVEDVIEW_E_NAMETAKEN);
    EXPECT_EQ(Children().size(), 2u);

    // The name is taken under this report only.
    const LONG otherReport = platform.AddObject(folder, u"VantorZelmont.Analysis", u"Costs");
    platform.Grant(kWriterUser, otherReport, kRightAdd);
    // The same name is free under another report.
    EXPECT_EQ(Store(writer, u"Q1", otherReport), S_OK);
}

TEST_F(SavedViewWriterTest, RefusesBadStoresWithAClearErrorAndStoresNothing)
{
    const std::size_t before = platform.ObjectCount();
    // A writer with no session attached.
    CComPtr<ISavedViewWriter> detached = NewSavedViewWriter(platform);
    // Without a session, Store gives E_UNEXPECTED.
    EXPECT_EQ(Store(detached, u"Q1"), E_UNEXPECTED);

    CComPtr<ISavedViewWriter> writer = Writer(kWriterUser);
    // An empty name gives E_INVALIDARG, an unknown report id gives SI_E_NOT_FOUND, and bob, who
    // may view but not add, gets E_ACCESSDENIED.
    EXPECT_EQ(Store(writer, u""), E_INVALIDARG);
    EXPECT_EQ(Store(writer, u"Q1", 987654), SI_E_NOT_FOUND);
    EXPECT_EQ(Store(Writer(kWriterReader), u"Q1"), E_ACCESSDENIED);
    // A file that does not exist and a null path both give the Win32 file-not-found code.
    EXPECT_EQ(writer->Store(CComBSTR(u"Z:\\no\\such\\file.xml"), CComBSTR(u"Q1"), nullptr, report),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(writer->Store(nullptr, CComBSTR(u"Q1"), nullptr, report), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // A platform fault fails the next Store with the injected code.
    platform.faults().FailCall("SavedViewWriter::Store", E_OUTOFMEMORY);
    EXPECT_EQ(Store(writer, u"Q1"), E_OUTOFMEMORY);

    // A ResponseWriter is not a session, so putref_Session refuses it.
    CComPtr<IUnknown> notASession(static_cast<IUnknown*>(NewResponseWriter(platform).p));
    EXPECT_EQ(writer->putref_Session(notASession), E_INVALIDARG);
    EXPECT_EQ(Store(writer, u"Q1"), S_OK);  // the earlier session stays attached
    // Of all the stores tried here, only the one made after the refused putref_Session added an
    // object.
    EXPECT_EQ(platform.ObjectCount(), before + 1);
    // A null session detaches the current one, and Store gives E_UNEXPECTED again.
    EXPECT_EQ(writer->putref_Session(nullptr), S_OK);
    EXPECT_EQ(Store(writer, u"Q2"), E_UNEXPECTED);
}

// ---------------------------------------------------------------------------
// ExtendedErrorHelper.

struct ErrorText {
    // What IZelmontError reports for one code: its number, description and source.
    LONG number = 0;
    std::u16string description, source;
};

ErrorText Describe(Platform& platform, HRESULT hr)
{
    // A new helper is made for each call. GetError fills an IZelmontError, whose number,
    // description and source are read back.
    CComPtr<IExtendedErrorHelper> helper = NewExtendedErrorHelper(platform);
    CComPtr<IZelmontError> error;
    EXPECT_EQ(helper->GetError(hr, &error), S_OK);
    ErrorText out;
    CComBSTR description, source;
    error->get_Number(&out.number);
    error->get_Description(&description);
    error->get_Source(&source);
    out.description = Text(description);
    out.source = Text(source);
    return out;
}

TEST(ExtendedErrorHelper, DescribesAPlatformCode)
{
    Platform platform;
    // A platform code comes back with its own number and text, and with ReportServer as its
    // source.
    const ErrorText taken = Describe(platform, SAVEDVIEW_E_NAMETAKEN);
    EXPECT_EQ(taken.number, SAVEDVIEW_E_NAMETAKEN);
    EXPECT_EQ(taken.description, u"An object with this name already exists.");
    EXPECT_EQ(taken.source, u"ReportServer");
    // A code from outside the platform still gets some description.
    EXPECT_FALSE(Describe(platform, E_ACCESSDENIED).description.empty());
}

TEST(ExtendedErrorHelper, TakesOverTheThreadsErrorInformation)
{
    Platform platform;
    CComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(u"The repository is read-only."));
    create->SetSource(const_cast<LPOLESTR>(u"Depotix"));
    CComPtr<IErrorInfo> info;
    create->QueryInterface(IErrorInfo::kIID, reinterpret_cast<void**>(&info));
    // Error information is placed on the thread before GetError is called.
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);

    // With error information present, GetError takes its description and source and keeps the
    // number it was given.
    const ErrorText error = Describe(platform, E_FAIL);
    EXPECT_EQ(error.number, E_FAIL);
    EXPECT_EQ(error.description, u"The repository is read-only.");
    EXPECT_EQ(error.source, u"Depotix");

    CComPtr<IErrorInfo> left;
    // GetError takes the information off the thread, so none remains.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken over
    // With nothing left on the thread, a platform code again gets ReportServer as its source.
    EXPECT_EQ(Describe(platform, SAVEDVIEW_E_NAMETAKEN).source, u"ReportServer");
}

// ---------------------------------------------------------------------------
// Class registration.

TEST(PageClasses, CoCreateInstanceFindsTheThreeClassesWhileRegistered)
{
    Platform platform;
    {
        // The classes are served only while registration lives, and it is destroyed at the end of
        // this block.
        auto registration = RegisterPageClasses(platform);
        ASSERT_EQ(registration->Result(), S_OK);

        CComPtr<IResponseWriter> writer;
        EXPECT_EQ(CoCreateInstance(CLSID_ResponseWriter, nullptr, CLSCTX_ALL, IID_IResponseWriter,
                                   reinterpret_cast<void**>(&writer)),
                  S_OK);
        CComPtr<ISavedViewWriter> saver;
        EXPECT_EQ(CoCreateInstance(CLSID_SavedViewWriter, nullptr, CLSCTX_ALL, IID_ISavedViewWriter,
                                   reinterpret_cast<void**>(&saver)),
                  S_OK);
        CComPtr<IExtendedErrorHelper> helper;
        EXPECT_EQ(CoCreateInstance(CLSID_ExtendedErrorHelper, nullptr, CLSCTX_ALL, IID_IExtendedErrorHelper,
                                   reinterpret_cast<void**>(&helper)),
                  S_OK);

        // The desktop page's sequence: create, attach, write, detach.
        WebRequest request;
        ASSERT_TRUE(writer);
        ASSERT_EQ(writer->put_Request(AsDispatch(request.Object())), S_OK);
        EXPECT_EQ(writer->Write(CComBSTR(u"<P>page</P>")), S_OK);
        EXPECT_EQ(writer->put_Request(CComVariant()), S_OK);
        EXPECT_EQ(request.Text(), u"<P>page</P>");

        CComPtr<IUnknown> wrongInterface;
        // Asking a class for an interface it does not implement gives E_NOINTERFACE.
        EXPECT_EQ(CoCreateInstance(CLSID_ResponseWriter, nullptr, CLSCTX_ALL, IID_ISavedViewWriter,
                                   reinterpret_cast<void**>(&wrongInterface)),
                  E_NOINTERFACE);

        // A platform fault on SavedViewWriter creation makes CoCreateInstance fail with that code
        // and leaves the out pointer null.
        platform.faults().FailCall("SavedViewWriter::CreateInstance", E_OUTOFMEMORY);
        CComPtr<ISavedViewWriter> failed;
        EXPECT_EQ(CoCreateInstance(CLSID_SavedViewWriter, nullptr, CLSCTX_ALL, IID_ISavedViewWriter,
                                   reinterpret_cast<void**>(&failed)),
                  E_OUTOFMEMORY);
        EXPECT_FALSE(failed);
    }
    // Once the registration is destroyed, each of the three classes is refused.
    for (const CLSID& clsid : {CLSID_ResponseWriter, CLSID_SavedViewWriter, CLSID_ExtendedErrorHelper}) {
        CComPtr<IUnknown> object;
        // Installed, but served for no platform any more.
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  CLASS_E_CLASSNOTAVAILABLE);
    }
}

}  // namespace
