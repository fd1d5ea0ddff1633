// The report document of a desktop request: loaded once per web session and
// object, completed from the report for a saved view, looked up by page,
// link, title and component name, and the page a view starts on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "desktop/CachedReport.h"
#include "com/comerror.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop_fixture::Text;
using desktop_fixture::Thrown;

namespace {

std::u16string Attribute(IXMLDOMElement* element, const char16_t* name)
{
    CComVariant value;
    element->getAttribute(CComBSTR(name), &value);
    return value.vt == VT_BSTR ? Text(value.bstrVal) : u"<none>";
}

// Uses EXPECT rather than ASSERT so the helper can still return a value. If the call fails, the
// test is marked failed and a null root comes back.
CComPtr<IXMLDOMElement> Root(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(document->get_documentElement(&root), S_OK);
    return root;
}

// Gives the element's tag name as UTF-16 text. The tests use it to tell which kind of element a
// lookup returned, such as CubeWrapper, Grid or Chart.
std::u16string TagName(IXMLDOMElement* element)
{
    CComBSTR name;
    EXPECT_EQ(element->get_tagName(&name), S_OK);
    return Text(name);
}

// Builds the smallest report the loader accepts: a root with a Title and one page at position 1,
// with `more` placed before Pages. The title is pasted in without escaping, so it must already be
// valid attribute text. For example, Report("first") gives <OLAPApplication
// Title="first"><Pages><Page Position="1"/></Pages></OLAPApplication>.
std::string Report(std::string_view title, std::string_view more = {})
{
    return "<OLAPApplication Title=\"" + std::string(title) + "\">" + std::string(more) +
           "<Pages><Page Position=\"1\"/></Pages></OLAPApplication>";
}

// Adds helpers over DesktopFixture that load through a plug-in, count recorded repository calls
// and spell out the session keys the plug-in is expected to use.
class ReportDocumentTest : public DesktopFixture {
protected:
    // Counts how often a call name appears in the platform's recording. Each StartRecording begins
    // the count again, which is why a count can return to 0 later in a test.
    std::size_t Calls(const std::string& name)
    {
        const auto calls = platform.faults().Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
    }

    // Thrown turns an exception from LoadReportXml into its HRESULT. Any failure, or a null
    // document, is recorded here, and the document (possibly null) is still returned.
    CComPtr<IXMLDOMDocument> Load(const desktop_fixture::PluginHold& plugin, reportserver::WebRequest& request,
                                  bool reload = false)
    {
        CComPtr<IXMLDOMDocument> document;
        EXPECT_EQ(Thrown([&] { plugin->LoadReportXml(request.Object(), &document, reload); }), S_OK);
        EXPECT_TRUE(document);
        return document;
    }

    // Gives "<no document>" when the load failed, so callers compare a readable value instead of
    // dereferencing null.
    std::u16string LoadedTitle(const desktop_fixture::PluginHold& plugin, reportserver::WebRequest& request,
                               bool reload = false)
    {
        auto document = Load(plugin, request, reload);
        return document ? Attribute(Root(document), u"Title") : u"<no document>";
    }

    // Gives the session key under which the parsed report is cached. The prefix is followed by the
    // object's id, so id 42 gives u"ReportXMLCached:42".
    static std::u16string CacheKey(LONG id) { return u"ReportXMLCached:" + ToText(id); }
    // Gives the session key of the chosen start page. It is the key base that MakeSessionKeyBase
    // returns with "PageParamValue" appended, so id 42 gives the prefix, then "42", then
    // "PageParamValue".
    static std::u16string PageKey(LONG id) { return u"VantorMarrowgate:" + ToText(id) + u"PageParamValue"; }

    // Copies the stored object, swaps its files and stores it back. This changes what the
    // repository holds without touching any session cache, which lets tests tell a cached read
    // from a fresh one.
    void ReplaceFiles(LONG id, std::vector<reportserver::FileData> files)
    {
        reportserver::ObjectData object = *platform.Find(id);
        object.files = std::move(files);
        platform.Store(object);
    }
};

// ---------------------------------------------------------------------------
// Loading and the session cache.

TEST_F(ReportDocumentTest, OneSessionReadsTheRepositoryOnceAndReloadReplacesTheCache)
{
    const LONG id = AddReport(u"Sales", Report("first"));
    auto plugin = NewPlugin(id);
    // Recording starts after AddReport and NewPlugin, so the counts below include only reads made
    // by the loads.
    platform.faults().StartRecording();

    auto first = NewRequest(id);
    auto second = NewRequest(id);
    auto firstDocument = Load(plugin, *first);
    auto secondDocument = Load(plugin, *second);
    // Two requests in one session cost one repository read; the second load is served from the
    // session cache.
    EXPECT_EQ(Calls("ISFiles::GetContents"), 1u);
    ASSERT_TRUE(firstDocument && secondDocument);
    // Each request has its own copy: a change to one is seen by no other.
    EXPECT_NE(firstDocument.p, secondDocument.p);
    ASSERT_EQ(Root(firstDocument)->setAttribute(CComBSTR(u"Title"), CComVariant(u"changed")), S_OK);
    EXPECT_EQ(LoadedTitle(plugin, *second), u"first");
    // The cache entry holds the document as an object reference (VT_UNKNOWN), not as text.
    auto cached = session.Value(CacheKey(id));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->vt, VT_UNKNOWN);

    // The report changes; a later plug-in object of the same session still
    // gets the cached document until a reload (the connection document's way).
    ReplaceFiles(id, {{u"report.zqt", desktop_fixture::Bytes(Report("second"))}});
    // A new plug-in object on the same session still finds the first plug-in's cache entry.
    auto later = NewPlugin(id);
    platform.faults().StartRecording();
    // Recording restarts here, so 0 reads proves this load came from the cache even though the
    // repository now holds "second".
    EXPECT_EQ(LoadedTitle(later, *second), u"first");
    EXPECT_EQ(Calls("ISFiles::GetContents"), 0u);
    // A load with reload set reads the repository again and replaces the session's entry.
    EXPECT_EQ(LoadedTitle(later, *second, true), u"second");
    EXPECT_EQ(Calls("ISFiles::GetContents"), 1u);
    // The first plug-in now sees "second" without a read. The cache belongs to the session, not to
    // the plug-in object, and the title changed on firstDocument never reached the cache.
    EXPECT_EQ(LoadedTitle(plugin, *first), u"second");
    EXPECT_EQ(Calls("ISFiles::GetContents"), 1u);

    // Another web session has a cache of its own.
    reportserver::WebSession otherSession;
    // A request on a fresh session carries only the posted id; its cache is empty, so the read
    // count rises to 2.
    reportserver::WebRequest other(otherSession);
    other.SetPostValue(u"id", ToText(id));
    EXPECT_EQ(LoadedTitle(later, other), u"second");
    EXPECT_EQ(Calls("ISFiles::GetContents"), 2u);
}

// A plug-in builds its cache key from its own object id. What the request posts as "id" plays no
// part.
TEST_F(ReportDocumentTest, TheCacheKeyIsTheObjectsOwnIdWhateverTheRequestPosts)
{
    const LONG a = AddReport(u"A", Report("report A"));
    const LONG b = AddReport(u"B", Report("report B"));
    auto pluginA = NewPlugin(a);
    auto pluginB = NewPlugin(b);
    auto forB = NewRequest(b);
    EXPECT_EQ(LoadedTitle(pluginB, *forB), u"report B");

    struct Case {
        const char* name;
        std::optional<std::u16string> postedId;
    };
    // The three cases cover another report's id, no id at all, and text that is no number. Each
    // must still load report A and give A's key.
    const Case cases[] = {
        {"another report's id", ToText(b)},
        {"no id", std::nullopt},
        {"an id that is no number", u"1 OR 1=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request uses the fixture's session, where B's entry already sits, so a key taken
        // from the posted id would hand back B's document.
        reportserver::WebRequest request(session);
        if (c.postedId) request.SetPostValue(u"id", *c.postedId);
        EXPECT_EQ(LoadedTitle(pluginA, request), u"report A");
        CComBSTR key;
        // BuildReportCacheKey is checked directly as well, so the key matches CacheKey(a) and not
        // just the loaded title.
        EXPECT_EQ(Thrown([&] { pluginA->BuildReportCacheKey(request.Object(), &key); }), S_OK);
        EXPECT_EQ(Text(key), CacheKey(a));
    }
    // B's entry is still B's document, and no bare-prefix entry was made.
    EXPECT_EQ(LoadedTitle(pluginB, *forB), u"report B");
    // A key built from a missing id would be the bare prefix; no such entry may exist.
    EXPECT_FALSE(session.Value(u"ReportXMLCached:").has_value());

    CComBSTR base;
    // The key base is the same prefix-and-id text that PageKey extends.
    EXPECT_EQ(Thrown([&] { pluginA->MakeSessionKeyBase(&base); }), S_OK);
    EXPECT_EQ(Text(base), u"VantorMarrowgate:" + ToText(a));
}

// Loading a saved view gives an OLAPApplication document. It takes SaveDisabled="True" and the
// view's Author, and it gets the report's CubeWrapper with its attributes unchanged.
TEST_F(ReportDocumentTest, ASavedViewIsCompletedFromItsReport)
{
    const LONG report = AddReport(
        u"Sales", "<OLAPApplication><Components><CubeWrapper Name=\"Cube\" EncryptedURI=\"zzSECRET\"/>"
                  "</Components><Pages><Page Position=\"1\"/></Pages></OLAPApplication>");
    // The saved view names its report by id. Its own markup has a Grid but no CubeWrapper, so the
    // wrapper checked below must come from the report.
    const LONG view = AddSavedView(report, u"Mine",
                                   "<OLAPSavedView Author=\"ann\"><Components><Grid Name=\"G\"/></Components>"
                                   "<Pages><Page Position=\"1\"/></Pages></OLAPSavedView>");
    auto plugin = NewPlugin(view);
    auto request = NewRequest(view);
    platform.faults().StartRecording();
    auto document = Load(plugin, *request);
    ASSERT_TRUE(document);

    auto root = Root(document);
    EXPECT_EQ(TagName(root), u"OLAPApplication");
    EXPECT_EQ(Attribute(root, u"SaveDisabled"), u"True");
    EXPECT_EQ(Attribute(root, u"Author"), u"ann");
    CComPtr<IXMLDOMNode> wrapper;
    ASSERT_EQ(document->selectSingleNode(CComBSTR(u"/OLAPApplication/Components/CubeWrapper"), &wrapper), S_OK);
    CComPtr<IXMLDOMElement> wrapperElement;
    ASSERT_EQ(wrapper->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&wrapperElement)), S_OK);
    EXPECT_EQ(Attribute(wrapperElement, u"EncryptedURI"), u"zzSECRET");
    // Exactly one query is made for the report's files, with the report id written as a number.
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              std::vector<std::u16string>{u"SELECT SI_Files FROM CI_INFOOBJECTS WHERE SI_ID = " + ToText(report)});
    // Two reads: the view's file and then its report's file.
    EXPECT_EQ(Calls("ISFiles::GetContents"), 2u);

    // The completed document is what the session keeps.
    EXPECT_EQ(TagName(Root(Load(plugin, *request))), u"OLAPApplication");
    // The second load is served from the cached, already-completed document, so no further read
    // happens.
    EXPECT_EQ(Calls("ISFiles::GetContents"), 2u);
}

// For every failing input, the load returns a failed HRESULT, leaves the out pointer null and puts
// no entry in the session.
TEST_F(ReportDocumentTest, ALoadThatFailsCachesNothing)
{
    struct Case {
        const char* name;
        std::vector<reportserver::FileData> files;
    };
    const Case cases[] = {
        {"no files", {}},
        {"not well-formed", {{u"report.zqt", desktop_fixture::Bytes("<OLAPApplication><Pages></OLAPApplication>")}}},
        {"empty file", {{u"report.zqt", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new report for each case keeps every case's cache key separate and initially empty.
        const LONG id = AddReport(u"Broken", Report("x"));
        ReplaceFiles(id, c.files);
        auto plugin = NewPlugin(id);
        auto request = NewRequest(id);
        CComPtr<IXMLDOMDocument> document;
        // Thrown catches whatever the loader throws, so only the failure matters here, not which
        // HRESULT.
        EXPECT_TRUE(FAILED(Thrown([&] { plugin->LoadReportXml(request->Object(), &document, false); })));
        EXPECT_FALSE(document);
        EXPECT_FALSE(session.Value(CacheKey(id)).has_value());
    }

    // A saved view whose report is gone.
    const LONG orphan = AddSavedView(987654, u"Orphan", "<OLAPSavedView><Components/></OLAPSavedView>");
    // The view itself loads, but its report id names no stored report, so completing it must fail.
    auto plugin = NewPlugin(orphan);
    auto request = NewRequest(orphan);
    CComPtr<IXMLDOMDocument> document;
    EXPECT_TRUE(FAILED(Thrown([&] { plugin->LoadReportXml(request->Object(), &document, false); })));
    EXPECT_FALSE(session.Value(CacheKey(orphan)).has_value());
}

// Caching is best effort. When SessionData::SetValue fails, the load still returns the parsed
// document.
TEST_F(ReportDocumentTest, AFailedStoreOfTheCacheStillGivesTheDocument)
{
    const LONG id = AddReport(u"Sales", Report("stored"));
    auto plugin = NewPlugin(id);
    auto request = NewRequest(id);
    // The failure is set on the request's own fault list, so only the session write of this
    // request fails.
    request->faults().FailCall("SessionData::SetValue", E_OUTOFMEMORY);
    platform.faults().StartRecording();
    EXPECT_EQ(LoadedTitle(plugin, *request), u"stored");
    EXPECT_FALSE(session.Value(CacheKey(id)).has_value());
    // Nothing was cached, so the next request reads again.
    EXPECT_EQ(LoadedTitle(plugin, *request), u"stored");
    // Both loads read the repository, because neither could leave a cache entry behind.
    EXPECT_EQ(Calls("ISFiles::GetContents"), 2u);
}

// A plug-in object whose own files give their content as text, not bytes.
class TextContentPlugin : public CAnalysisPlugin {
public:
    // Gives the file's content as a BSTR instead of the byte array the loader expects. The caller
    // receives the newly allocated string.
    HRESULT STDMETHODCALLTYPE GetContents(VARIANT, VARIANT* contents) override
    {
        contents->vt = VT_BSTR;
        contents->bstrVal = SysAllocString(u"<OLAPApplication/>");
        return S_OK;
    }
};

// LoadObjectFileXml must answer E_UNEXPECTED when a file's content is not a byte array, and it
// must leave the document null.
TEST_F(ReportDocumentTest, AFileWhoseContentIsNoByteArrayIsUnexpected)
{
    const LONG id = AddReport(u"Sales", Report("x"));
    // The plug-in is made directly through CComObject so that its GetContents override is the one
    // called. CreateInstance returns it with no reference, and `hold` keeps it alive.
    ATL::CComObject<TextContentPlugin>* object = nullptr;
    ASSERT_EQ(ATL::CComObject<TextContentPlugin>::CreateInstance(&object), S_OK);
    CComPtr<IUnknown> hold(object->GetUnknown());
    ASSERT_EQ(object->Initialize(platform.GetInfoObject(desktop_fixture::kUserId, id), VARIANT_FALSE), S_OK);
    // The ISInfoObject handed to the loader is the plug-in itself, so the loader's read goes
    // through the overridden GetContents.
    CComPtr<ISInfoObject> info;
    ASSERT_EQ(hold->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&info)), S_OK);

    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(Thrown([&] { CAnalysisPlugin::LoadObjectFileXml(info, &document); }), E_UNEXPECTED);
    EXPECT_FALSE(document);
}

// ---------------------------------------------------------------------------
// Lookups.

constexpr const char* kLookupReport =
    "<OLAPApplication>"
    "<Pages>"
    "<Page Position=\"1\" Title=\"Intro\" DefaultViewpoint=\"V1\"/>"
    "<Page Position=\"2\" Title=\"Q&quot;1'] | //*[@x\"/>"
    "<Page Position=\"03\" Title=\"Leading zero\"/>"
    "<Summary Position=\"4\" Title=\"Summary\"/>"
    "</Pages>"
    "<Links>"
    "<Link DestinationName=\"Grid1\" SourceName=\"View1\"/>"
    "<Link DestinationName=\"Grid1\" SourceName=\"View2\"/>"
    "<Jump DestinationName=\"a&quot;b'c]\" SourceName=\"View3\"/>"
    "</Links>"
    "<Components>"
    "<CubeWrapper Name=\"Sales\"/>"
    "<Grid Name=\"Grid1\"/>"
    "<Chart Name=\"a&quot;b'c]\"/>"
    "</Components>"
    "</OLAPApplication>";

// The lookups on a request's copy of the cached report: walked (outside a
// desktop request) and from the index of the cached report (inside one).
class ReportLookupTest : public ReportDocumentTest, public ::testing::WithParamInterface<bool> {
protected:
    // When the parameter is true, a RequestReports exists during the load, so the document is
    // registered in its index and Find returns it. When false, no index exists and the lookups
    // must walk the document.
    void SetUp() override
    {
        ReportDocumentTest::SetUp();
        // The index lives for the whole test, so the lookups run while it is still in place.
        if (GetParam()) reports.emplace();
        const LONG id = AddReport(u"Lookups", kLookupReport);
        plugin = NewPlugin(id);
        auto request = NewRequest(id);
        document = Load(plugin, *request);
        ASSERT_TRUE(document);
        EXPECT_EQ(desktop::RequestReports::Find(document) != nullptr, GetParam());
    }
    // Releases the document, then the index, then the base fixture: the reverse of the order in
    // which SetUp made them.
    void TearDown() override
    {
        document.Release();
        reports.reset();
        ReportDocumentTest::TearDown();
    }

    // Stays empty in the walked variant.
    std::optional<desktop::RequestReports> reports;
    desktop_fixture::PluginHold plugin;
    CComPtr<IXMLDOMDocument> document;
};
// Bool runs each lookup test twice: false for walked, true for indexed.
INSTANTIATE_TEST_SUITE_P(WalkedAndIndexed, ReportLookupTest, ::testing::Bool());

// Names that would change the meaning of an expression they were pasted into.
const char16_t* const kHostileNames[] = {
    u"\"] | //*[@Position=\"1",
    u"Intro\" or \"1\"=\"1",
    u"Sales' or '1'='1",
    u"')]",
    u"*",
    u"",
};

// Position is matched on the attribute's full text. Page "03" is not position 3, the Summary
// element at "4" is no Page, and a null document gives false.
TEST_P(ReportLookupTest, FindPageByPositionComparesTheWholeNumberText)
{
    struct Case {
        LONG page;
        const char16_t* title;  // null: no page
    };
    // Page 2's title holds quote, bracket and pipe characters; finding it proves the title is
    // returned as stored.
    const Case cases[] = {{1, u"Intro"}, {2, u"Q\"1'] | //*[@x"}, {3, nullptr}, {4, nullptr}, {99, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        CComPtr<IXMLDOMElement> element;
        const bool found = CAnalysisPlugin::FindPageByPosition(document, c.page, &element);
        EXPECT_EQ(found, c.title != nullptr);
        if (c.title) {
            ASSERT_TRUE(element);
            EXPECT_EQ(Attribute(element, u"Title"), c.title);
        } else {
            EXPECT_FALSE(element);
        }
    }
    CComPtr<IXMLDOMElement> element;
    // A null document is answered with false and no crash.
    EXPECT_FALSE(CAnalysisPlugin::FindPageByPosition(nullptr, 1, &element));
}

// Titles must match exactly, so case and a trailing space matter. Summary elements count here,
// unlike for position lookup, and "Leading zero" gives 3, its "03" read as a number. A miss is
// reported by throwing E_POINTER.
TEST_P(ReportLookupTest, FindPagePositionByTitleMatchesExactlyOrFailsWithEPointer)
{
    struct Case {
        const char16_t* title;
        LONG position;  // 0: no match
    };
    // Every name in kHostileNames is added as a case that must match nothing. For example,
    // u"Intro\" or \"1\"=\"1" must not find Intro.
    std::vector<Case> cases = {{u"Intro", 1}, {u"Q\"1'] | //*[@x", 2}, {u"Summary", 4}, {u"Leading zero", 3},
                               {u"intro", 0}, {u"Intro ", 0}};
    for (const char16_t* hostile : kHostileNames) cases.push_back({hostile, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
        LONG position = 0;
        // The lookup returns a LONG, not an HRESULT, so Thrown is how a miss becomes visible.
        const HRESULT hr = Thrown([&] { position = CAnalysisPlugin::FindPagePositionByTitle(CComBSTR(c.title), document); });
        if (c.position) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(position, c.position);
        } else {
            EXPECT_EQ(hr, E_POINTER);
        }
    }
}

// Any element under Links counts, Jump included, and the first in document order wins. Grid1 has
// sources View1 and View2 and gives View1. A miss gives E_NOINTERFACE and leaves the source null.
TEST_P(ReportLookupTest, FindLinkSourceGivesTheFirstMatchingLinksSource)
{
    struct Case {
        const char16_t* destination;
        const char16_t* source;  // null: no match
    };
    // "View1" is a source, not a destination, so it must not match; lookup is by DestinationName
    // only.
    std::vector<Case> cases = {{u"Grid1", u"View1"}, {u"a\"b'c]", u"View3"}, {u"grid1", nullptr}, {u"View1", nullptr}};
    for (const char16_t* hostile : kHostileNames) cases.push_back({hostile, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.destination, c.destination + std::char_traits<char16_t>::length(c.destination)));
        CComBSTR source;
        const HRESULT hr = Thrown([&] { CAnalysisPlugin::FindLinkSource(CComBSTR(c.destination), document, &source); });
        if (c.source) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(Text(source), c.source);
        } else {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_FALSE(source.m_str);
        }
    }
}

// Only Name attributes under Components are searched, so the page title "Intro" finds nothing, and
// a different case does not match. A miss gives E_POINTER and leaves the element null.
TEST_P(ReportLookupTest, FindComponentGivesTheNamedDefinitionOrFailsWithEPointer)
{
    struct Case {
        const char16_t* name;
        const char16_t* kind;  // null: no match
    };
    std::vector<Case> cases = {{u"Sales", u"CubeWrapper"}, {u"Grid1", u"Grid"}, {u"a\"b'c]", u"Chart"},
                               {u"sales", nullptr}, {u"Intro", nullptr}};
    for (const char16_t* hostile : kHostileNames) cases.push_back({hostile, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        CComPtr<IXMLDOMElement> element;
        const HRESULT hr = Thrown([&] { CAnalysisPlugin::FindComponent(document, CComBSTR(c.name), &element); });
        if (c.kind) {
            EXPECT_EQ(hr, S_OK);
            ASSERT_TRUE(element);
            EXPECT_EQ(TagName(element), c.kind);
        } else {
            EXPECT_EQ(hr, E_POINTER);
            EXPECT_FALSE(element);
        }
    }
}

// ---------------------------------------------------------------------------
// The start page.

constexpr const char* kPageParameter =
    "<Parameters><Parameter Name=\"P\" PromptName=\"PX\" Kind=\"page\"><Value>5</Value>"
    "<AltValue>6</AltValue></Parameter></Parameters>";

// Builds a report with optional root attributes, a style element and parameters. Its pages sit at
// positions 1 and 4, so ActivePage="4" names a real page.
std::string WithParameters(std::string_view parameters, std::string_view rootAttributes = {},
                           std::string_view style = {})
{
    return "<OLAPApplication" + std::string(rootAttributes) + ">" + std::string(style) + std::string(parameters) +
           "<Pages><Page Position=\"1\"/><Page Position=\"4\"/></Pages></OLAPApplication>";
}

// The cases trace the order of choice. A page value already in the session wins. Without a page
// parameter, the start is "1", or the ActivePage when Style WebGenerated is exactly "True". With
// one, the prompt by Name is used, then the prompt by PromptName, then AltValue, then Value; the
// last two are not stored.
TEST_F(ReportDocumentTest, DetermineStartPage)
{
    const std::string webStyle = "<Style WebGenerated=\"True\"/>";
    const std::string active = " ActivePage=\"4\"";
    struct Case {
        const char* name;
        std::string report;
        std::vector<std::pair<std::u16string, std::u16string>> posted;
        std::optional<CComVariant> storedBefore;
        HRESULT result;
        std::u16string page;
        std::optional<std::u16string> storedAfter;  // nothing: no value in the session
    };
    // A prompt of "(null)" means the parameter's Value text is used. Kind "10" is handled as a
    // page parameter too, as its expected "5" shows. A missing value, a typed Value or a Parameter
    // without a Name gives E_FAIL.
    const std::vector<Case> cases = {
        {"a stored start page wins", WithParameters(kPageParameter), {{u"prompt-P", u"3"}}, CComVariant(u"7"), S_OK,
         u"7", u"7"},
        {"a stored number is given as text", WithParameters(kPageParameter), {}, CComVariant(9), S_OK, u"9",
         std::nullopt},
        {"no page parameter", WithParameters("", active), {}, std::nullopt, S_OK, u"1", u"1"},
        {"no page parameter, made for the web", WithParameters("", active, webStyle), {}, std::nullopt, S_OK, u"4",
         u"4"},
        {"made for the web without an active page", WithParameters("", "", webStyle), {}, std::nullopt, S_OK, u"1",
         u"1"},
        {"WebGenerated is case-sensitive", WithParameters("", active, "<Style WebGenerated=\"true\"/>"), {},
         std::nullopt, S_OK, u"1", u"1"},
        {"parameters of other kinds only",
         WithParameters("<Parameters><Parameter Name=\"P\" Kind=\"text\"><Value>8</Value></Parameter></Parameters>"),
         {{u"prompt-P", u"3"}}, std::nullopt, S_OK, u"1", u"1"},
        {"prompt by name", WithParameters(kPageParameter), {{u"prompt-P", u"3"}}, std::nullopt, S_OK, u"3", u"3"},
        {"prompt by name asks for the value", WithParameters(kPageParameter), {{u"prompt-P", u"(null)"}},
         std::nullopt, S_OK, u"5", u"5"},
        {"prompt by second name", WithParameters(kPageParameter), {{u"promptex-PX", u"2"}}, std::nullopt, S_OK, u"2",
         u"2"},
        {"an empty prompt does not count", WithParameters(kPageParameter),
         {{u"prompt-P", u""}, {u"promptex-PX", u"2"}}, std::nullopt, S_OK, u"2", u"2"},
        {"the name comes before the second name", WithParameters(kPageParameter),
         {{u"prompt-P", u"3"}, {u"promptex-PX", u"2"}}, std::nullopt, S_OK, u"3", u"3"},
        {"second name asks for the value", WithParameters(kPageParameter), {{u"promptex-PX", u"(null)"}},
         std::nullopt, S_OK, u"5", u"5"},
        {"no prompt: the alternative value, not stored", WithParameters(kPageParameter), {}, std::nullopt, S_OK,
         u"6", std::nullopt},
        {"no prompt and no alternative value: the value",
         WithParameters("<Parameters><Parameter Name=\"P\" Kind=\"10\"><Value>5</Value></Parameter></Parameters>"),
         {}, std::nullopt, S_OK, u"5", std::nullopt},
        {"no prompt and no value", WithParameters("<Parameters><Parameter Name=\"P\" Kind=\"page\"/></Parameters>"),
         {}, std::nullopt, E_FAIL, u"", std::nullopt},
        {"(null) without a value text",
         WithParameters("<Parameters><Parameter Name=\"P\" Kind=\"page\"><Value Type=\"i4\">5</Value>"
                        "</Parameter></Parameters>"),
         {{u"prompt-P", u"(null)"}}, std::nullopt, E_FAIL, u"", std::nullopt},
        {"parameter markup the set refuses",
         WithParameters("<Parameters><Parameter Kind=\"page\"/></Parameters>"), {}, std::nullopt, E_FAIL, u"",
         std::nullopt},
    };
    // Each case gets its own session, so a page stored by one case cannot become the stored page
    // of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG id = AddReport(u"Start", c.report);
        auto plugin = NewPlugin(id);
        reportserver::WebSession own;
        reportserver::WebRequest request(own);
        request.SetPostValue(u"id", ToText(id));
        for (const auto& [name, value] : c.posted) request.SetPostValue(name, value);
        // A preset value goes under the page key, as StorePageParamValue would have put it.
        if (c.storedBefore) own.SetValue(PageKey(id), *c.storedBefore);
        auto document = Load(plugin, request);
        ASSERT_TRUE(document);

        CComBSTR page;
        EXPECT_EQ(plugin->DetermineStartPage(document, request.Object(), &page), c.result);
        EXPECT_EQ(Text(page), c.page);
        const auto stored = own.Value(PageKey(id));
        if (c.storedAfter) {
            ASSERT_TRUE(stored.has_value());
            // A stored value keeps the type it was stored with; a newly chosen page is stored as a
            // BSTR.
            EXPECT_EQ(stored->vt, c.storedBefore ? c.storedBefore->vt : VARTYPE{VT_BSTR});
            CComVariant text;
            // Converting to text lets a number such as 9 be compared with its expected text.
            ASSERT_EQ(VariantChangeType(&text, &*stored, 0, VT_BSTR), S_OK);
            EXPECT_EQ(Text(text.bstrVal), *c.storedAfter);
        } else if (!c.storedBefore) {
            EXPECT_FALSE(stored.has_value());
        }
    }
}

// The first request's choice of "3" is stored in the session. A later request posting "2" still
// gets "3", while a new session chooses "2".
TEST_F(ReportDocumentTest, AStartPageOnceChosenStaysForTheSession)
{
    const LONG id = AddReport(u"Start", WithParameters(kPageParameter));
    auto plugin = NewPlugin(id);
    auto first = NewRequest(id);
    first->SetPostValue(u"prompt-P", u"3");
    CComBSTR page;
    // Loading in the call serves the document from the session cache for the second request.
    ASSERT_EQ(plugin->DetermineStartPage(Load(plugin, *first), first->Object(), &page), S_OK);
    EXPECT_EQ(Text(page), u"3");

    auto later = NewRequest(id);
    later->SetPostValue(u"prompt-P", u"2");
    CComBSTR laterPage;
    ASSERT_EQ(plugin->DetermineStartPage(Load(plugin, *later), later->Object(), &laterPage), S_OK);
    EXPECT_EQ(Text(laterPage), u"3");

    // Another session chooses again.
    reportserver::WebSession otherSession;
    reportserver::WebRequest other(otherSession);
    other.SetPostValue(u"id", ToText(id));
    other.SetPostValue(u"prompt-P", u"2");
    CComBSTR otherPage;
    ASSERT_EQ(plugin->DetermineStartPage(Load(plugin, other), other.Object(), &otherPage), S_OK);
    EXPECT_EQ(Text(otherPage), u"2");
}

// A null document or a null request gives E_FAIL, leaves the page null and stores nothing.
TEST_F(ReportDocumentTest, DetermineStartPageRefusesNullArguments)
{
    const LONG id = AddReport(u"Start", WithParameters(kPageParameter));
    auto plugin = NewPlugin(id);
    auto request = NewRequest(id);
    auto document = Load(plugin, *request);
    CComBSTR page;
    EXPECT_EQ(plugin->DetermineStartPage(nullptr, request->Object(), &page), E_FAIL);
    EXPECT_EQ(plugin->DetermineStartPage(document, nullptr, &page), E_FAIL);
    EXPECT_FALSE(page.m_str);
    EXPECT_FALSE(session.Value(PageKey(id)).has_value());
}

// ---------------------------------------------------------------------------
// Request values and the page value of the session.

TEST_F(ReportDocumentTest, GetRequestValueTakesThePostedValueThenTheNamedOne)
{
    // Sets up a posted value and a posted empty value on one request, which all cases share.
    const LONG id = AddReport(u"Sales", Report("x"));
    auto request = NewRequest(id);
    request->SetPostValue(u"prompt-P", u"3");
    request->SetPostValue(u"empty", u"");

    struct Case {
        const char* name;
        const char16_t* field;
        const char* failingCall;  // or null
        HRESULT result;
        bool found;
        std::u16string text;
    };
    const Case cases[] = {
        {"posted", u"prompt-P", nullptr, S_OK, true, u"3"},
        {"absent", u"prompt-Q", nullptr, S_OK, false, u""},
        {"empty", u"empty", nullptr, S_OK, false, u""},
        {"the named value when the posted one fails", u"prompt-P", "ClientData::GetPostValue", S_OK, true, u"3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures are cleared for each case, so only the case's own failing call applies.
        request->faults().ClearFailures();
        if (c.failingCall) request->faults().FailCall(c.failingCall, E_FAIL);
        CComBSTR text;
        // found starts as true so the test can see the method set it to false.
        bool found = true;
        EXPECT_EQ(CAnalysisPlugin::GetRequestValue(request->Object(), CComBSTR(c.field), &text, &found), c.result);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(Text(text), c.text);
    }

    request->faults().ClearFailures();
    // Without the ClientData interface, nothing can be read at all: E_FAIL, with found false.
    request->faults().DisableInterface(IID_ClientData);
    CComBSTR text;
    bool found = true;
    EXPECT_EQ(CAnalysisPlugin::GetRequestValue(request->Object(), CComBSTR(u"prompt-P"), &text, &found), E_FAIL);
    EXPECT_FALSE(found);
}

// Reading before any store fails. A stored value goes into the session under PageKey and reads
// back unchanged. Null arguments give E_POINTER. A failed SetValue is reported as E_FAIL rather
// than its own E_OUTOFMEMORY, and without SessionData both calls give E_FAIL.
TEST_F(ReportDocumentTest, ThePageValueLivesInTheSessionUnderTheObjectsKey)
{
    const LONG id = AddReport(u"Sales", Report("x"));
    auto plugin = NewPlugin(id);
    auto request = NewRequest(id);

    CComVariant value;
    EXPECT_TRUE(FAILED(plugin->ReadPageParamValue(request->Object(), &value)));
    EXPECT_EQ(plugin->StorePageParamValue(request->Object(), CComVariant(u"4")), S_OK);
    const auto stored = session.Value(PageKey(id));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Text(stored->bstrVal), u"4");
    ASSERT_EQ(plugin->ReadPageParamValue(request->Object(), &value), S_OK);
    EXPECT_EQ(Text(value.bstrVal), u"4");

    EXPECT_EQ(plugin->ReadPageParamValue(nullptr, &value), E_POINTER);
    EXPECT_EQ(plugin->ReadPageParamValue(request->Object(), nullptr), E_POINTER);
    EXPECT_EQ(plugin->StorePageParamValue(nullptr, CComVariant(u"4")), E_POINTER);
    request->faults().FailCall("SessionData::SetValue", E_OUTOFMEMORY);
    EXPECT_EQ(plugin->StorePageParamValue(request->Object(), CComVariant(u"5")), E_FAIL);
    request->faults().DisableInterface(IID_SessionData);
    CComVariant none;
    EXPECT_EQ(plugin->ReadPageParamValue(request->Object(), &none), E_FAIL);
    EXPECT_EQ(plugin->StorePageParamValue(request->Object(), CComVariant(u"5")), E_FAIL);
}

}  // namespace
