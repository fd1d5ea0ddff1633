// The stylesheets of the sections that one viewer page uses: each section's
// own, loaded once for the page.
#include <gtest/gtest.h>

#include <string>

#include "DesktopFixture.h"
#include "desktop/PageStylesheets.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;

class PageStylesheetsTest : public DesktopFixture {};

std::u16string XmlOf(IXMLDOMDocument* document)
{
    CComBSTR xml;
    EXPECT_EQ(document->get_xml(&xml), S_OK);
    return desktop_fixture::Text(xml);
}

TEST_F(PageStylesheetsTest, EachSectionHasItsOwnStylesheetLoadedOnce)
{
    desktop::PageStylesheets stylesheets;
    // Asked in an order that puts other sections between the same ones.
    for (const int section : {3, 0, 4, 1, 2, 0, 3, 4}) {
        SCOPED_TRACE(section);
        IXMLDOMDocument* stylesheet = stylesheets.Stylesheet(section);
        ASSERT_NE(stylesheet, nullptr);
        CComPtr<IXMLDOMDocument> expected;
        CAnalysisPlugin::LoadApplicationStylesheet(section, &expected);
        EXPECT_EQ(XmlOf(stylesheet), XmlOf(expected));
        EXPECT_EQ(stylesheets.Stylesheet(section), stylesheet);  // kept for the page
    }
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(XmlOf(stylesheets.Stylesheet(a)), XmlOf(stylesheets.Stylesheet(b)));
}

}  // namespace
