// The plug-in reaches DOM documents through the interfaces that the platform's
// DOM publishes, and no other: under documents that answer nothing else, the
// viewer page (a first and a warm view of each page) and the logon form's
// "updatecube" write what they write under the DOM library's own documents,
// store the same report file, and ask for nothing more.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "PublishedDomDocuments.h"

namespace {

class PublishedInterfacesTest : public DesktopFixture {
protected:
    // The sample report: a heading label, worksheets and a chart, and a button on each page.
    static std::string SampleReport()
    {
        std::ifstream in(std::string(ANALYSIS_SOURCE_DIR) + "/samples/reports/sales-overview.zqt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // What the plug-in writes and stores: pages 1 and 2 of the viewer, twice
    // each, in a new web session, then the logon form's update with its
    // response and the report file it stores.
    std::vector<std::string> Run(LONG id, const std::vector<reportserver::FileData>& files)
    {
        reportserver::ObjectData object = *platform.Find(id);
        object.files = files;
        platform.Store(object);
        reportserver::WebSession fresh;
        auto plugin = NewPlugin(id);
        std::vector<std::string> written;
        for (const char16_t* page : {u"1", u"2", u"1", u"2"}) {
            auto request = DesktopServer::NewRequest(fresh, id);
            request->SetPostValue(u"Page", page);
            written.push_back("result " + std::to_string(plugin->DispatchDesktopPage(request->Object(), 0, 0)));
            written.push_back(testsupport::Narrow(request->Text()));
        }
        auto request = DesktopServer::NewRequest(fresh, id);
        request->SetPostValue(u"cmd", u"updatecube");
        request->SetPostValue(u"xml", u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atUseSavedCredentials\" "
                                      u"USER=\"analyst\"/>");
        written.push_back("result " + std::to_string(plugin->DispatchDesktopPage(request->Object(), -10005, 0)));
        written.push_back(testsupport::Narrow(request->Text()));
        const auto stored = platform.Find(id);
        written.push_back(stored && !stored->files.empty()
                              ? std::string(stored->files[0].bytes.begin(), stored->files[0].bytes.end())
                              : std::string("<no file>"));
        return written;
    }
};

TEST_F(PublishedInterfacesTest, TheViewerPageAndUpdateCubeAskNothingBeyondThePublishedInterfaces)
{
    const std::string report = SampleReport();
    ASSERT_FALSE(report.empty());
    const LONG id = AddReport(u"Sales Overview", report);
    platform.SetLogonToken(desktop_fixture::kUserId, u"TOKEN");
    const std::vector<reportserver::FileData> original = platform.Find(id)->files;

    const std::vector<std::string> expected = Run(id, original);
    for (std::size_t i = 0; i + 1 < expected.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], "result 0");
        EXPECT_EQ(expected[i + 1].find("incorrectpageno"), std::string::npos);
    }
    EXPECT_NE(expected[1].find("ToDetails_button"), std::string::npos);
    EXPECT_NE(expected[9].find("<frameset"), std::string::npos);
    EXPECT_NE(expected[10], std::string(report));

    std::vector<std::string> seen;
    std::string refused;
    {
        PublishedDomDocuments documents;
        ASSERT_TRUE(documents.Registered());
        seen = Run(id, original);
        refused = documents.Refused();
    }
    EXPECT_EQ(refused, "");
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "output " << i;
}

}  // namespace
