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
