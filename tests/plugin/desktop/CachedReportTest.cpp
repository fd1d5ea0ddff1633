// What the plug-in keeps beside a cached report document: the lookups of a
// request's copy (FindComponent, FindLinkSource, FindPagePositionByTitle,
// FindPageByPosition, ReadStoredConnectionUri) answer from the index of the
// cached document exactly as a walk of the copy answers, first match in
// document order included; the index is made once per cached document and
// replaced with it; a copy that the plug-in changes (RequestReports::Change, the
// one way to change one) is walked again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "PageText.h"
#include "desktop/CachedReport.h"
#include "olapdoc/UriScrambler.h"
#include "win/codepage.h"

namespace cached_report_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop_fixture::Thrown;
using testsupport::Narrow;
using testsupport::Widen;

std::string Scrambled(const char16_t* uri)
{
    BSTR text = nullptr;
    ScrambleUri(uri, &text);
    std::string out;
    for (UINT i = 0; text && i < SysStringLen(text); ++i) {
        const char c = static_cast<char>(text[i]);
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    SysFreeString(text);
    return out;
}

CComPtr<IXMLDOMDocument> Parse(const std::string& xml)
{
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(document->loadXML(CComBSTR(win::FromUtf8(xml).c_str()), &loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE) << xml;
    return document;
}

std::string XmlOf(IXMLDOMNode* node)
{
    CComBSTR xml;
    node->get_xml(&xml);
    return Narrow(xml.View());
}

bool OwnedBy(IXMLDOMNode* node, IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMDocument> owner;
    node->get_ownerDocument(&owner);
    CComPtr<IUnknown> a, b;
    if (owner) owner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    document->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    return a && a == b;
}

std::string HexOf(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

// Everything that the lookups answer for the values, in the order given, as text.
std::string Answers(IXMLDOMDocument* document, const std::vector<std::u16string>& values)
{
    std::string seen;
    for (const std::u16string& value : values) {
        const CComBSTR text(value.c_str());
        seen += "[" + Narrow(value) + "] component ";
        CComPtr<IXMLDOMElement> component;
        HRESULT hr = Thrown([&] { CAnalysisPlugin::FindComponent(document, text, &component); });
        seen += HexOf(hr);
        if (component) seen += (OwnedBy(component, document) ? " " : " (another document's) ") + XmlOf(component);
        seen += "; link ";
        CComBSTR source;
        hr = Thrown([&] { CAnalysisPlugin::FindLinkSource(text, document, &source); });
        seen += HexOf(hr) + " " + Narrow(source.View());
        seen += "; title ";
        LONG position = 0;
        hr = Thrown([&] { position = CAnalysisPlugin::FindPagePositionByTitle(text, document); });
        seen += HexOf(hr) + " " + std::to_string(position) + "\n";
    }
    for (const LONG number : {-1, 0, 1, 2, 3, 7, 12}) {
        CComPtr<IXMLDOMElement> page;
        const bool found = CAnalysisPlugin::FindPageByPosition(document, number, &page);
        seen += "page " + std::to_string(number) + ": " + (found ? "found " : "none ");
        if (page) seen += (OwnedBy(page, document) ? "" : "(another document's) ") + XmlOf(page);
        seen += "\n";
    }
    CComBSTR uri;
    HRESULT returned = S_OK;
    const HRESULT thrown = Thrown([&] { returned = CAnalysisPlugin::ReadStoredConnectionUri(document, &uri); });
    seen += "connection " + HexOf(thrown) + " " + HexOf(returned) + " " + Narrow(uri.View()) + "\n";
    return seen;
}

class CachedReportTest : public DesktopFixture {
protected:
    // A request's copy of the report's cached document, in the request's reports: its lookups use the index.
    CComPtr<IXMLDOMDocument> IndexedCopy(const desktop_fixture::PluginHold& plugin, LONG id, bool reload = false)
    {
        auto request = NewRequest(id);
        CComPtr<IXMLDOMDocument> copy;
        EXPECT_EQ(Thrown([&] { plugin->LoadReportXml(request->Object(), &copy, reload); }), S_OK);
        EXPECT_NE(desktop::RequestReports::Find(copy), nullptr);
        return copy;
    }

    CComPtr<CCachedReport> Kept(LONG id)
    {
        const auto value = session.Value(u"ReportXMLKept:" + ToText(id));
        if (!value || value->vt != VT_UNKNOWN || !value->punkVal) return {};
        CComPtr<ICachedReport> kept;
        value->punkVal->QueryInterface(ICachedReport::kIID, reinterpret_cast<void**>(&kept));
        return CComPtr<CCachedReport>(static_cast<CCachedReport*>(kept.p));
    }
};

struct LookupCase {
    const char* name;
    std::string xml;
    std::vector<std::u16string> values;
};

std::vector<LookupCase> LookupCases()
{
    const std::string cube = "EncryptedURI=\"" + Scrambled(u"odbo://SERVER=s;DATABASE=d") + "\"";
    return {
        {"first matches in document order, failures of the first kept",
         "<OLAPApplication><Pages><Page Position=\"1\" Title=\"One\"/><Page Position=\"1\" Title=\"Again\"/>"
         "<Page Position=\"x\" Title=\"Bad\"/><Page Title=\"NoPosition\"/><Section Title=\"S\" Position=\"7\"/>"
         "<Page Position=\"2\" Title=\"One\"/><Page Position=\" 3\" Title=\" One\"/><Page Position=\"3\" Title=\"Bad\"/>"
         "</Pages><Links><Link DestinationName=\"A\"/><Link DestinationName=\"A\" SourceName=\"second\"/>"
         "<Link DestinationName=\"B\" SourceName=\"b\"/><Link DestinationName=\"\" SourceName=\"empty\"/><!-- x -->"
         "<Link SourceName=\"nameless\"/></Links><Components><Table Name=\"A\" N=\"1\"/><!-- between -->"
         "<Chart Name=\"A\" N=\"2\"/><Label Name=\" A\"/><Label Name=\"a\"/><Grid Name=\"\"/>"
         "<Group Name=\"G\"><Table Name=\"Inner\"/></Group><CubeWrapper Name=\"Cube\" " + cube +
         "/></Components></OLAPApplication>",
         {u"A", u"a", u" A", u"", u"B", u"One", u" One", u"Bad", u"NoPosition", u"S", u"G", u"Inner", u"Cube", u"Z"}},
        {"several parents: the first parent's first wins",
         "<OLAPApplication><Components><Table Name=\"T\" N=\"1\"/></Components><Pages><Page Position=\"2\" Title=\"P\"/>"
         "</Pages><Links><Link DestinationName=\"L\" SourceName=\"first\"/></Links><Components><Chart Name=\"T\"/>"
         "<Chart Name=\"U\"/></Components><Pages><Page Position=\"2\" Title=\"Q\"/><Page Position=\"3\" Title=\"P\"/>"
         "</Pages><Links><Link DestinationName=\"L\" SourceName=\"second\"/><Link DestinationName=\"M\" "
         "SourceName=\"m\"/></Links><Other><Components><Table Name=\"V\"/></Components></Other></OLAPApplication>",
         {u"T", u"U", u"V", u"P", u"Q", u"L", u"M"}},
        {"prefixed attributes are other attributes",
         "<OLAPApplication xmlns:p=\"urn:p\"><Components><Table p:Name=\"A\"/><Chart Name=\"A\"/></Components>"
         "<Pages><Page p:Position=\"1\" Title=\"T\"/><Page Position=\"1\" p:Title=\"T\"/></Pages></OLAPApplication>",
         {u"A", u"T"}},
        {"a default namespace: nothing is a candidate",
         "<OLAPApplication xmlns=\"urn:d\"><Components><Table Name=\"A\"/><CubeWrapper " + cube +
         "/></Components><Pages><Page Position=\"1\" Title=\"T\"/></Pages></OLAPApplication>",
         {u"A", u"T"}},
        {"text beyond ASCII and references",
         "<OLAPApplication><Components><Table Name=\"gr\xC3\xB6\xC3\x9F" "e\"/><Chart Name=\"a&amp;b&lt;c&quot;\"/>"
         "</Components><Links><Link DestinationName=\"\xE6\x97\xA5\" SourceName=\"\xE6\x9C\xAC\"/></Links>"
         "<Pages><Page Position=\"1\" Title=\"\xC3\xA9t\xC3\xA9\"/></Pages></OLAPApplication>",
         {u"gr\u00F6\u00DFe", u"a&b<c\"", u"\u65E5", u"\u00E9t\u00E9", u"a&amp;b"}},
        {"no connection", "<OLAPApplication><Pages><Page Position=\"1\"/></Pages></OLAPApplication>", {u"A"}},
        {"a connection without its attribute",
         "<OLAPApplication><Components><CubeWrapper Name=\"C\" URI=\"odbo://x\"/></Components></OLAPApplication>",
         {u"C"}},
        {"the first connection anywhere",
         "<OLAPApplication><Style><CubeWrapper " + cube + "/></Style><Components><CubeWrapper EncryptedURI=\"\"/>"
         "</Components></OLAPApplication>",
         {u""}},
    };
}

TEST_F(CachedReportTest, TheLookupsOfACopyAnswerAsAWalkOfIt)
{
    for (const LookupCase& c : LookupCases()) {
        SCOPED_TRACE(c.name);
        const LONG id = AddReport(u"Lookups", c.xml);
        auto plugin = NewPlugin(id);
        const std::string walked = Answers(Parse(c.xml), c.values);
        desktop::RequestReports reports;
        // A cold copy (the report read from the repository), then a warm one; each asked twice, the second time
        // in the other order.
        for (int round = 0; round < 2; ++round) {
            CComPtr<IXMLDOMDocument> copy = IndexedCopy(plugin, id);
            EXPECT_EQ(Answers(copy, c.values), walked) << "round " << round;
            std::vector<std::u16string> reversed(c.values.rbegin(), c.values.rend());
            EXPECT_EQ(Answers(copy, reversed), Answers(Parse(c.xml), reversed)) << "round " << round;
        }
    }
}

// Many definitions asked for in an order that starts the paths to them everywhere: at the document, after a
// definition found before, and before one.
TEST_F(CachedReportTest, DefinitionsAskedForInAnyOrderAreThoseOfTheWalk)
{
    constexpr int kDefinitions = 700;
    std::string xml = "<OLAPApplication><Pages>";
    for (int page = 1; page <= 30; ++page)
        xml += "<Page Position=\"" + std::to_string(page) + "\" Title=\"P" + std::to_string(page % 17) + "\"/>";
    xml += "</Pages><Components>";
    for (int i = 0; i < kDefinitions; ++i) {
        xml += "<Table Name=\"C" + std::to_string(i % 500) + "\" N=\"" + std::to_string(i) + "\"/>";
        if (i % 7 == 0) xml += "<!-- c -->";
    }
    xml += "</Components></OLAPApplication>";
    std::vector<std::u16string> values;
    for (int k = 0; k < 520; ++k) {
        const int i = (k * 193) % 520;  // 193 and 520 have no common factor: each once
        const std::string name = "C" + std::to_string(i);
        values.emplace_back(name.begin(), name.end());
    }
    const LONG id = AddReport(u"Many", xml);
    auto plugin = NewPlugin(id);
    desktop::RequestReports reports;
    CComPtr<IXMLDOMDocument> copy = IndexedCopy(plugin, id);
    EXPECT_EQ(Answers(copy, values), Answers(Parse(xml), values));
}

TEST_F(CachedReportTest, TheIndexIsKeptBesideTheCachedDocumentAndGoesWithIt)
{
    const auto report = [](const char* name) {
        return std::string("<OLAPApplication><Components><Table Name=\"") + name +
               "\"/></Components><Pages><Page Position=\"1\"/></Pages></OLAPApplication>";
    };
    const LONG id = AddReport(u"Kept", report("First"));
    auto plugin = NewPlugin(id);
    desktop::RequestReports reports;
    const auto finds = [&](IXMLDOMDocument* copy, const char16_t* name) {
        CComPtr<IXMLDOMElement> element;
        return Thrown([&] { CAnalysisPlugin::FindComponent(copy, CComBSTR(name), &element); }) == S_OK;
    };

    CComPtr<IXMLDOMDocument> first = IndexedCopy(plugin, id);
    EXPECT_TRUE(finds(first, u"First"));
    const CComPtr<CCachedReport> kept = Kept(id);
    ASSERT_TRUE(kept);
    // A warm request, and another plug-in object of the session, use the same.
    CComPtr<IXMLDOMDocument> warm = IndexedCopy(NewPlugin(id), id);
    EXPECT_TRUE(finds(warm, u"First"));
    EXPECT_EQ(Kept(id), kept);

    // The report changes: the cached document (and the index) stay until a reload (of a plug-in object made
    // since, over the changed object) replaces both.
    reportserver::ObjectData object = *platform.Find(id);
    object.files = {{u"report.zqt", desktop_fixture::Bytes(report("Second"))}};
    platform.Store(object);
    auto later = NewPlugin(id);
    EXPECT_TRUE(finds(IndexedCopy(later, id), u"First"));
    CComPtr<IXMLDOMDocument> reloaded = IndexedCopy(later, id, true);
    EXPECT_NE(Kept(id), kept);
    EXPECT_TRUE(finds(reloaded, u"Second"));
    EXPECT_FALSE(finds(reloaded, u"First"));
    EXPECT_TRUE(finds(IndexedCopy(plugin, id), u"Second"));
    // The copies handed out before still answer for what they hold.
    EXPECT_TRUE(finds(first, u"First"));
    EXPECT_FALSE(finds(first, u"Second"));

    // Something else under the index's key is replaced by a new index.
    session.SetValue(u"ReportXMLKept:" + ToText(id), CComVariant(u"not an index"));
    EXPECT_TRUE(finds(IndexedCopy(plugin, id), u"Second"));
    EXPECT_TRUE(Kept(id));
}

TEST_F(CachedReportTest, ACopyChangedByThePlugInIsWalkedAgain)
{
    const std::string xml =
        "<OLAPApplication><Components><Table Name=\"A\" N=\"1\"/><Chart Name=\"A\" N=\"2\"/></Components>"
        "<Pages><Page Position=\"1\" Title=\"T\"/></Pages></OLAPApplication>";
    const LONG id = AddReport(u"Changed", xml);
    auto plugin = NewPlugin(id);
    desktop::RequestReports reports;
    // The N of the definition found for the name, or "none".
    const auto nOf = [](IXMLDOMDocument* copy, const char16_t* name) -> std::string {
        CComPtr<IXMLDOMElement> element;
        if (Thrown([&] { CAnalysisPlugin::FindComponent(copy, CComBSTR(name), &element); }) != S_OK) return "none";
        CComVariant n;
        element->getAttribute(CComBSTR(u"N"), &n);
        return n.vt == VT_BSTR ? Narrow(n.bstrVal) : "no N";
    };
    const auto rename = [](IXMLDOMDocument* copy, const char16_t* path, const char16_t* name) {
        CComPtr<IXMLDOMNode> node;
        ASSERT_EQ(copy->selectSingleNode(CComBSTR(path), &node), S_OK);
        CComPtr<IXMLDOMElement> element;
        node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
        ASSERT_EQ(element->setAttribute(CComBSTR(u"Name"), CComVariant(name)), S_OK);
    };

    // An element that is no longer where the index places it is found by a walk.
    CComPtr<IXMLDOMDocument> copy = IndexedCopy(plugin, id);
    rename(copy, u"/OLAPApplication/Components/Table", u"Z");
    EXPECT_EQ(nOf(copy, u"A"), "2");
    // A copy changed the plug-in's way answers for what it holds now.
    CComPtr<IXMLDOMDocument> other = IndexedCopy(plugin, id);
    desktop::RequestReports::Change(other, [&](IXMLDOMDocument* changed) {
        rename(changed, u"/OLAPApplication/Components/Chart", u"New");
    });
    EXPECT_EQ(desktop::RequestReports::Find(other), nullptr);
    EXPECT_EQ(nOf(other, u"New"), "2");
    EXPECT_EQ(nOf(other, u"A"), "1");
}

// Every lookup of a copy that was asked before the copy changed (so that the index and the elements found are
// there) answers after the change as a walk of the changed document does: components, links, titles, pages and
// the stored connection.
TEST_F(CachedReportTest, ACopyChangedAfterItsLookupsAnswersFromWhatItHoldsNow)
{
    const std::string cube = "EncryptedURI=\"" + Scrambled(u"odbo://SERVER=s;DATABASE=d") + "\"";
    const std::string xml =
        "<OLAPApplication><Pages><Page Position=\"1\" Title=\"One\"/><Page Position=\"2\" Title=\"Two\"/>"
        "<Page Position=\"3\" Title=\"Three\"/></Pages><Links><Link DestinationName=\"A\" SourceName=\"a\"/>"
        "<Link DestinationName=\"B\" SourceName=\"b\"/><Link DestinationName=\"C\" SourceName=\"c\"/></Links>"
        "<Components><Table Name=\"A\" N=\"1\"/><Chart Name=\"B\" N=\"2\"/><Label Name=\"C\" N=\"3\"/>"
        "<CubeWrapper Name=\"Cube\" " + cube + "/></Components></OLAPApplication>";
    const std::vector<std::u16string> values = {u"A", u"B", u"C", u"D", u"One", u"Two", u"Three", u"Four"};
    // Each change: the element a path selects gets the attribute's new text.
    struct Edit {
        const char16_t* path;
        const char16_t* attribute;
        const char16_t* value;
    };
    const std::vector<Edit> edits = {
        {u"/OLAPApplication/Components/Table", u"Name", u"D"},           // a definition renamed
        {u"/OLAPApplication/Components/Label", u"Name", u"B"},           // a later one takes a name: the first stays
        {u"/OLAPApplication/Components/Chart", u"Name", u"C"},           // an earlier one takes a name: it wins
        {u"/OLAPApplication/Links/Link[1]", u"SourceName", u"changed"},  // a link's source
        {u"/OLAPApplication/Links/Link[3]", u"DestinationName", u"B"},   // a later link for B: the first stays
        {u"/OLAPApplication/Links/Link[2]", u"DestinationName", u"D"},   // the first link of B goes to D
        {u"/OLAPApplication/Pages/Page[1]", u"Title", u"Four"},          // a page's title
        {u"/OLAPApplication/Pages/Page[2]", u"Position", u"7"},          // a page's position
        {u"/OLAPApplication/Pages/Page[3]", u"Title", u"Two"},           // a second page of a title
        {u"/OLAPApplication/Components/CubeWrapper", u"EncryptedURI", u""},
    };
    const auto apply = [&](IXMLDOMDocument* document) {
        for (const Edit& edit : edits) {
            CComPtr<IXMLDOMNode> node;
            ASSERT_EQ(document->selectSingleNode(CComBSTR(edit.path), &node), S_OK) << Narrow(edit.path);
            CComPtr<IXMLDOMElement> element;
            ASSERT_EQ(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)), S_OK);
            ASSERT_EQ(element->setAttribute(CComBSTR(edit.attribute), CComVariant(edit.value)), S_OK);
        }
    };
    CComPtr<IXMLDOMDocument> expected = Parse(xml);
    apply(expected);
    const std::string walked = Answers(expected, values);

    const LONG id = AddReport(u"Changed after", xml);
    auto plugin = NewPlugin(id);
    desktop::RequestReports reports;
    CComPtr<IXMLDOMDocument> copy = IndexedCopy(plugin, id);
    ASSERT_EQ(Answers(copy, values), Answers(Parse(xml), values));
    desktop::RequestReports::Change(copy, apply);
    EXPECT_EQ(Answers(copy, values), walked);

    // A copy of an outer request changed while an inner request is open stays out of the outer one's copies.
    CComPtr<IXMLDOMDocument> outer = IndexedCopy(plugin, id);
    ASSERT_EQ(Answers(outer, values), Answers(Parse(xml), values));
    {
        desktop::RequestReports inner;
        desktop::RequestReports::Change(outer, apply);
    }
    EXPECT_EQ(desktop::RequestReports::Find(outer), nullptr);
    EXPECT_EQ(Answers(outer, values), walked);
    // The cached document itself stays as it was: a new copy answers as before.
    EXPECT_EQ(Answers(IndexedCopy(plugin, id), values), Answers(Parse(xml), values));
}

// Requests of one web session on many threads at once, each with a plug-in object of its own: one index for all,
// and every page as one request alone writes it.
TEST_F(CachedReportTest, RequestsOfOneSessionOnManyThreadsShareTheIndex)
{
    std::string xml = "<OLAPApplication><Style WebGenerated=\"True\"/><Pages>";
    for (int page = 1; page <= 8; ++page) {
        xml += "<Page Position=\"" + std::to_string(page) + "\" Title=\"Page " + std::to_string(page) + "\">";
        for (int c = 0; c < 5; ++c)
            xml += "<Component Name=\"C" + std::to_string(page) + "_" + std::to_string(c) +
                   "\" Top=\"1\" Left=\"2\" Width=\"3\" Height=\"4\"/>";
        xml += "</Page>";
    }
    xml += "</Pages><Links>";
    for (int page = 1; page <= 8; ++page)
        xml += "<Link SourceName=\"V" + std::to_string(page) + "\" DestinationName=\"C" + std::to_string(page) + "_4\"/>";
    xml += "</Links><Components>";
    for (int page = 1; page <= 8; ++page)
        for (int c = 0; c < 5; ++c) {
            const std::string name = "C" + std::to_string(page) + "_" + std::to_string(c);
            if (c == 4)
                xml += "<TransitionButtonCtl Name=\"" + name + "\" PageToGoto=\"Page " + std::to_string(page % 8 + 1) +
                       "\"/>";
            else
                xml += "<Table Name=\"" + name + "\"/>";
        }
    xml += "</Components></OLAPApplication>";
    const LONG id = AddReport(u"Threads", xml);

    const auto view = [&](const desktop_fixture::PluginHold& plugin, LONG page) {
        auto request = NewRequest(id);
        request->SetPostValue(u"Page", ToText(page));
        const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), 0, 0);
        return desktop_fixture::WithoutUndoStackClearing(Widen(HexOf(hr)) + request->Text());
    };
    std::vector<std::u16string> expected;
    for (LONG page = 1; page <= 8; ++page) expected.push_back(view(NewPlugin(id), page));
    const CComPtr<CCachedReport> kept = Kept(id);
    ASSERT_TRUE(kept);

    ExpectSamePagesOnEightThreads(id, expected, 10, view);
    EXPECT_EQ(Kept(id), kept);
}

}  // namespace cached_report_test
