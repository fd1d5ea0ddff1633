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
