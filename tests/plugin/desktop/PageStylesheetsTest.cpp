// The stylesheets of the sections that one viewer page uses: each section's
// own, loaded once for the page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "DesktopFixture.h"
#include "desktop/PageStylesheets.h"
#include "win/paths.h"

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

// Pages on eight threads at once find their sections' stylesheets for the first
// time (a stylesheet directory of which the process keeps nothing yet): each
// page gets each section's stylesheet, and a later page the version that the
// process kept last.
TEST_F(PageStylesheetsTest, PagesOnEightThreadsFindTheStylesheetsOfANewDirectoryAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kSections = 5;
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("page-stylesheets-threads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::copy(std::string(ANALYSIS_SOURCE_DIR) + "/platform/reportserver/stylesheets", directory,
                          std::filesystem::copy_options::recursive);
    desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(directory.string()));

    std::vector<std::array<std::u16string, kSections>> texts(kThreads);
    std::vector<std::array<std::uint64_t, kSections>> versions(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            desktop::PageStylesheets page;
            for (int section = 0; section < kSections; ++section) {
                const int asked = (section + t) % kSections;
                texts[t][asked] = XmlOf(page.Stylesheet(asked));
                versions[t][asked] = page.KeepingVersion(asked).value_or(0);
            }
        });
    for (std::thread& thread : threads) thread.join();

    desktop::PageStylesheets later;
    for (int section = 0; section < kSections; ++section) {
        SCOPED_TRACE(section);
        CComPtr<IXMLDOMDocument> expected;
        CAnalysisPlugin::LoadApplicationStylesheet(section, &expected);
        std::uint64_t newest = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(texts[t][section], XmlOf(expected)) << "thread " << t;
            newest = std::max(newest, versions[t][section]);
        }
        EXPECT_EQ(later.KeepingVersion(section).value_or(0), newest);
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
