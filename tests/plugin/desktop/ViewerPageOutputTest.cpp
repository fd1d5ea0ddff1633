// The viewer page of every sample report and of the benchmarks' large report,
// byte for byte as recorded in viewer_pages/: every page of the samples and
// pages 1, 100 and 200 of the large report, in the HTML and the XML form. Each
// page is asked for twice in one web session: the first view (the report read
// from the repository) must be the recorded page, and the second (a copy of
// the session's cached document) the same without the script that clears the
// undo stacks, which is written only when the user comes to another page (a
// report that asks for a logon answers the same redirect both times).
//
// The recorded pages were written by this test with ANALYSIS_WRITE_VIEWER_PAGES=1
// before the page stopped changing the request's copy of the report document;
// set it again only for a change of the page that is meant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "../../../bench/support/LargeReport.h"
#include "win/codepage.h"

namespace viewer_page_output_test {

namespace fs = std::filesystem;

const fs::path kRecorded = fs::path(ANALYSIS_SOURCE_DIR) / "tests/plugin/desktop/viewer_pages";
constexpr const char16_t* kClearUndoStacks =
    u"\r\n<% if( OLAP(\"Application\") ) { OLAP(\"Application\").ClearUndoStacks() } %>\r\n";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Report {
    std::string name;  // the recorded pages' file names start with it
    std::string xml;
    std::vector<LONG> pages;
    bool savedView = false;  // a saved view of the report before it
};

std::vector<Report> Reports()
{
    std::vector<Report> reports;
    // (The EMEA view is a saved view of the sales overview.)
    for (const char* sample : {"budget", "sales-overview", "sales-overview-emea"}) {
        Report report{sample, ReadFile(fs::path(ANALYSIS_SOURCE_DIR) / "samples/reports" / (std::string(sample) + ".zqt")), {}};
        // Every page the sample carries.
        for (std::size_t at = report.xml.find("<Page Position=\""); at != std::string::npos;
             at = report.xml.find("<Page Position=\"", at + 1))
            report.pages.push_back(std::stol(report.xml.substr(at + 16)));
        report.savedView = report.xml.find("<OLAPSavedView") != std::string::npos;
        reports.push_back(std::move(report));
    }
    reports.push_back({"large", large_report::Generate(), {1, 100, 200}});
    return reports;
}

class ViewerPageOutputTest : public DesktopFixture {
protected:
    std::u16string View(desktop_fixture::PluginHold& plugin, const reportserver::WebSession& web, LONG id, LONG page,
                        bool xml)
    {
        auto request = DesktopServer::NewRequest(web, id);
        request->SetScriptName(u"/tarrowin/infoobject.zpg");
        request->SetQueryString(u"action=0&id=" + ToText(id));
        request->SetPostValue(u"Page", ToText(page));
        if (xml) request->SetPostValue(u"xml", u"true");
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), S_OK);
        return request->Text();
    }
};

TEST_F(ViewerPageOutputTest, EveryPageOfTheSamplesAndOfTheLargeReportIsAsRecorded)
{
    const bool write = std::getenv("ANALYSIS_WRITE_VIEWER_PAGES") != nullptr;
    if (write) fs::create_directories(kRecorded);
    LONG previous = 0;
    for (const Report& report : Reports()) {
        ASSERT_FALSE(report.pages.empty()) << report.name;
        const LONG id =
            report.savedView ? AddSavedView(previous, u"View", report.xml) : AddReport(u"Report", report.xml);
        previous = id;
        auto plugin = NewPlugin(id);
        for (const LONG page : report.pages) {
            for (const bool xml : {false, true}) {
                const std::string name = report.name + "-page" + std::to_string(page) + (xml ? ".xml.txt" : ".html.txt");
                SCOPED_TRACE(name);
                reportserver::WebSession web;
                const std::u16string first = View(plugin, web, id, page, xml);
                const std::u16string second = View(plugin, web, id, page, xml);
                std::u16string expectedSecond = first;
                if (const auto at = first.find(kClearUndoStacks); at != std::u16string::npos)
                    expectedSecond.erase(at, std::char_traits<char16_t>::length(kClearUndoStacks));
                EXPECT_EQ(second, expectedSecond);
                if (write) {
                    std::ofstream(kRecorded / name, std::ios::binary) << win::ToUtf8(first);
                    continue;
                }
                ASSERT_TRUE(fs::exists(kRecorded / name));
                EXPECT_TRUE(win::ToUtf8(first) == ReadFile(kRecorded / name)) << "the page differs from " << name;
            }
        }
    }
}

// The page reads the request's copy of the report and leaves it as it was: labels and transition buttons get
// the values of their rendering on a copy of their definition.
TEST_F(ViewerPageOutputTest, ThePageLeavesTheRequestsDocumentAsItWas)
{
    const std::string xml = large_report::Generate(3, large_report::kComponentsPerPage);
    const LONG id = AddReport(u"Report", xml);
    auto plugin = NewPlugin(id);
    auto request = NewRequest(id);
    ATL::CComPtr<IXMLDOMDocument> document;
    plugin->LoadReportXml(request->Object(), &document, false);
    ASSERT_TRUE(document);
    ATL::CComBSTR before;
    ASSERT_EQ(document->get_xml(&before), S_OK);
    for (const bool xmlMode : {false, true}) {
        auto pageRequest = NewRequest(id);
        if (xmlMode) pageRequest->SetPostValue(u"xml", u"true");
        ATL::CComBSTR page;
        plugin->BuildViewerPage(pageRequest->Object(), document, 2, &page);
        EXPECT_NE(desktop_fixture::Text(page).find(xmlMode ? u"</components>" : u"PM-TransitionButton"),
                  std::u16string::npos);
    }
    ATL::CComBSTR after;
    ASSERT_EQ(document->get_xml(&after), S_OK);
    EXPECT_TRUE(desktop_fixture::Text(before) == desktop_fixture::Text(after));
}

// The fragments that a page takes from those kept beside the session's cached
// report are the fragments it would render: a warm view of every page of the
// samples and of the large report is the page built on a copy of the report
// that keeps nothing (a copy loaded outside a desktop request, whose lookups
// walk it and whose fragments are all rendered), with the same request values.
TEST_F(ViewerPageOutputTest, EveryPageIsTheSameWithTheKeptFragmentsAndWithout)
{
    LONG previous = 0;
    int compared = 0;
    for (const Report& report : Reports()) {
        const LONG id =
            report.savedView ? AddSavedView(previous, u"View", report.xml) : AddReport(u"Report", report.xml);
        previous = id;
        auto plugin = NewPlugin(id);
        for (const LONG page : report.pages) {
            for (const bool xml : {false, true}) {
                SCOPED_TRACE(report.name + " page " + std::to_string(page) + (xml ? " xml" : " html"));
                reportserver::WebSession web;
                View(plugin, web, id, page, xml);
                const std::u16string warm = View(plugin, web, id, page, xml);
                if (warm.find(u"Response.Clear();") != std::u16string::npos &&
                    warm.find(u"FetchProject") == std::u16string::npos)
                    continue;  // the logon redirect: no page is built
                auto request = DesktopServer::NewRequest(web, id);
                request->SetScriptName(u"/tarrowin/infoobject.zpg");
                request->SetQueryString(u"action=0&id=" + ToText(id));
                if (xml) request->SetPostValue(u"xml", u"true");
                ATL::CComPtr<IXMLDOMDocument> document;
                ATL::CComBSTR built;
                EXPECT_EQ(desktop_fixture::Thrown([&] {
                              plugin->LoadReportXml(request->Object(), &document, false);
                              plugin->BuildViewerPage(request->Object(), document, page, &built);
                          }),
                          S_OK);
                EXPECT_TRUE(desktop_fixture::Text(built) == warm);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 8);
}

}  // namespace viewer_page_output_test
