// What the components of one viewer page look up: definitions by name and the
// stylesheets of the sections.
#include <gtest/gtest.h>

#include <string>

#include "desktop/PageLookups.h"
#include "DesktopFixture.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;

class PageLookupsTest : public DesktopFixture {};

std::u16string XmlOf(IXMLDOMDocument* document)
{
    CComBSTR xml;
    EXPECT_EQ(document->get_xml(&xml), S_OK);
    return desktop_fixture::Text(xml);
}

CComPtr<IXMLDOMDocument> Parse(const char16_t* xml)
{
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(document->loadXML(CComBSTR(xml), &loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
    return document;
}

TEST_F(PageLookupsTest, EachSectionHasItsOwnStylesheetLoadedOnce)
{
    CComPtr<IXMLDOMDocument> report = Parse(u"<OLAPApplication><Components/></OLAPApplication>");
    desktop::PageLookups lookups(report);
    // Asked in an order that puts other sections between the same ones.
    for (const int section : {3, 0, 4, 1, 2, 0, 3, 4}) {
        SCOPED_TRACE(section);
        IXMLDOMDocument* stylesheet = lookups.Stylesheet(section);
        ASSERT_NE(stylesheet, nullptr);
        CComPtr<IXMLDOMDocument> expected;
        CAnalysisPlugin::LoadApplicationStylesheet(section, &expected);
        EXPECT_EQ(XmlOf(stylesheet), XmlOf(expected));
        EXPECT_EQ(lookups.Stylesheet(section), stylesheet);  // kept for the page
    }
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(XmlOf(lookups.Stylesheet(a)), XmlOf(lookups.Stylesheet(b)));
}

TEST_F(PageLookupsTest, TheFirstDefinitionOfANameIsFoundAndAMissingOneFails)
{
    CComPtr<IXMLDOMDocument> report = Parse(
        u"<OLAPApplication><Components><Table Name=\"T1\" N=\"1\"/><Chart Name=\"T1\" N=\"2\"/>"
        u"<Label Name=\"L1\"/></Components><Pages><Table Name=\"P1\"/></Pages></OLAPApplication>");
    desktop::PageLookups lookups(report);
    IXMLDOMElement* table = lookups.Component(u"T1");
    ASSERT_NE(table, nullptr);
    CComBSTR kind;
    table->get_baseName(&kind);
    EXPECT_EQ(desktop_fixture::Text(kind), u"Table");
    EXPECT_NE(lookups.Component(u"L1"), nullptr);
    EXPECT_EQ(desktop_fixture::Thrown([&] { lookups.Component(u"P1"); }), E_POINTER);
    EXPECT_EQ(desktop_fixture::Thrown([&] { lookups.Component(u"t1"); }), E_POINTER);
}

}  // namespace

namespace {

// A transition button's link source (by destination) and target page (by title): the first element of the
// value wins, a missing one fails as FindLinkSource and FindPagePositionByTitle fail, and the two agree.
TEST_F(PageLookupsTest, LinksByDestinationAndPagesByTitleFindTheFirstOfEach)
{
    CComPtr<IXMLDOMDocument> report = Parse(
        u"<OLAPApplication><Pages><Page Position=\"1\" Title=\"A\"/><Page Position=\"2\" Title=\"B\"/>"
        u"<Page Position=\"3\" Title=\"A\"/><Page Title=\"NoPosition\"/><Page Position=\"x\" Title=\"Bad\"/></Pages>"
        u"<Links><Link DestinationName=\"b1\" SourceName=\"s1\"/><Link DestinationName=\"b2\" SourceName=\"s2\"/>"
        u"<Link DestinationName=\"b1\" SourceName=\"s3\"/><Link DestinationName=\"b3\"/></Links></OLAPApplication>");
    desktop::PageLookups lookups(report);
    struct LinkCase {
        const char16_t* destination;
        const char16_t* source;  // null: the lookup fails with `failure`
        HRESULT failure;
    };
    for (const LinkCase& c : {LinkCase{u"b1", u"s1", S_OK}, LinkCase{u"b2", u"s2", S_OK},
                              LinkCase{u"b3", nullptr, DISP_E_TYPEMISMATCH}, LinkCase{u"B1", nullptr, E_NOINTERFACE},
                              LinkCase{u"", nullptr, E_NOINTERFACE}}) {
        SCOPED_TRACE(std::string(c.destination, c.destination + std::char_traits<char16_t>::length(c.destination)));
        CComBSTR viaPlugin;
        const HRESULT plugin = desktop_fixture::Thrown(
            [&] { CAnalysisPlugin::FindLinkSource(CComBSTR(c.destination), report, &viaPlugin); });
        CComBSTR viaLookups;
        const HRESULT page = desktop_fixture::Thrown([&] { viaLookups = lookups.LinkSource(c.destination); });
        EXPECT_EQ(page, plugin);
        if (c.source) {
            EXPECT_EQ(page, S_OK);
            EXPECT_EQ(desktop_fixture::Text(viaLookups), c.source);
            EXPECT_EQ(desktop_fixture::Text(viaPlugin), c.source);
        } else {
            EXPECT_NE(page, S_OK);
        }
    }
    struct PageCase {
        const char16_t* title;
        LONG position;  // 0: the lookup fails
    };
    for (const PageCase& c : {PageCase{u"A", 1}, PageCase{u"B", 2}, PageCase{u"NoPosition", 0}, PageCase{u"Bad", 0},
                              PageCase{u"a", 0}, PageCase{u"", 0}}) {
        SCOPED_TRACE(std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
        LONG viaPlugin = 0, viaLookups = 0;
        const HRESULT plugin = desktop_fixture::Thrown(
            [&] { viaPlugin = CAnalysisPlugin::FindPagePositionByTitle(CComBSTR(c.title), report); });
        const HRESULT page = desktop_fixture::Thrown([&] { viaLookups = lookups.PagePosition(c.title); });
        EXPECT_EQ(page, plugin);
        EXPECT_EQ(page == S_OK, c.position != 0);
        if (c.position != 0) {
            EXPECT_EQ(viaLookups, c.position);
            EXPECT_EQ(viaPlugin, c.position);
        }
    }
}

}  // namespace

namespace {

// The lookups of a request's copy of the cached report and of the cached report itself answer for each one's own
// content, before and after a change of either (the two share one index until a side changes).
TEST_F(PageLookupsTest, ACopyAndItsSourceEachFindTheirOwnContentAcrossChanges)
{
    CComPtr<IXMLDOMDocument> cached = Parse(
        u"<OLAPApplication><Pages><Page Position=\"1\" Title=\"A\"/><Page Position=\"2\" Title=\"B\"/></Pages>"
        u"<Components><Table Name=\"T1\" N=\"1\"/><!-- a comment --><Chart Name=\"T1\" N=\"2\"/></Components>"
        u"</OLAPApplication>");
    CComPtr<IXMLDOMDocument> copy;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&copy)),
              S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(copy->load(ATL::CComVariant(static_cast<IDispatch*>(cached.p)), &loaded), S_OK);

    // What a page finds: the N of T1 (or the failure), the N of X, the page of position 2 and the position of B.
    auto seen = [](IXMLDOMDocument* document) {
        desktop::PageLookups lookups(document);
        std::u16string text;
        for (const char16_t* name : {u"T1", u"X"}) {
            IXMLDOMElement* found = nullptr;
            const HRESULT hr = desktop_fixture::Thrown([&] { found = lookups.Component(name); });
            ATL::CComVariant n;
            if (found) found->getAttribute(CComBSTR(u"N"), &n);
            text += std::u16string(name) + u"=" + (hr == S_OK ? desktop_fixture::Text(n.bstrVal) : u"none") + u" ";
        }
        CComPtr<IXMLDOMElement> page;
        text += CAnalysisPlugin::FindPageByPosition(document, 2, &page) ? u"page 2 " : u"no page 2 ";
        LONG position = 0;
        desktop_fixture::Thrown([&] { position = lookups.PagePosition(u"B"); });
        return text + u"B at " + std::u16string(1, static_cast<char16_t>(u'0' + position));
    };
    auto setAttribute = [](IXMLDOMDocument* document, const char16_t* path, const char16_t* name, const char16_t* value) {
        CComPtr<IXMLDOMNode> node;
        ASSERT_EQ(document->selectSingleNode(CComBSTR(path), &node), S_OK);
        CComPtr<IXMLDOMElement> element;
        node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
        ASSERT_EQ(element->setAttribute(CComBSTR(name), ATL::CComVariant(value)), S_OK);
    };

    EXPECT_EQ(seen(cached), u"T1=1 X=none page 2 B at 2");
    EXPECT_EQ(seen(copy), u"T1=1 X=none page 2 B at 2");
    // The cached document changes: the copy still reads what it loaded.
    setAttribute(cached, u"/OLAPApplication/Components/Table", u"Name", u"X");
    setAttribute(cached, u"/OLAPApplication/Pages/Page[2]", u"Position", u"3");
    EXPECT_EQ(seen(cached), u"T1=2 X=1 no page 2 B at 3");
    EXPECT_EQ(seen(copy), u"T1=1 X=none page 2 B at 2");
    // Then the copy changes, and changes again.
    setAttribute(copy, u"/OLAPApplication/Components/Chart", u"Name", u"X");
    EXPECT_EQ(seen(copy), u"T1=1 X=2 page 2 B at 2");
    setAttribute(copy, u"/OLAPApplication/Pages/Page[1]", u"Title", u"B");
    EXPECT_EQ(seen(copy), u"T1=1 X=2 page 2 B at 1");
    EXPECT_EQ(seen(cached), u"T1=2 X=1 no page 2 B at 3");
}

}  // namespace
