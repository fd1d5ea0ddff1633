// The desktop dispatcher: which page answers which id.
#include <gtest/gtest.h>

#include "DesktopFixture.h"

using desktop_fixture::Text;

namespace {

constexpr const char* kReport = "<OLAPApplication><Pages><Page Position=\"1\"/></Pages></OLAPApplication>";

class DesktopDispatchTest : public DesktopFixture {};

TEST_F(DesktopDispatchTest, PageMinus10003WritesNothingAndSucceeds)
{
    const LONG id = AddReport(u"Sales", kReport);
    auto plugin = NewPlugin(id);
    auto request = NewRequest(id);
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -10003, 0), S_OK);
    EXPECT_TRUE(request->Output().empty());
    // The language step ran all the same.
    EXPECT_TRUE(session.Value(u"BrowserLanguage").has_value());
}

}  // namespace
