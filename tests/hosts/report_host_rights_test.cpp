// Who reaches a report through its admin pages, over the sample repository:
// the administrator, ann (who may view the folders where report-host puts the
// reports) and eve (who may view the finance folder alone). The host hands the
// plug-in a report only as the requesting user's repository gives it, so a
// user who may not view the report reads nothing of it on any page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReportHostFixture.h"

namespace {

using hosttest::ErrLine;
using hosttest::HostRun;
using hosttest::ReportHostTest;

// The stored report's title and description, found nowhere else in the pages.
constexpr const char* kTitle = "Tarn ledger";
constexpr const char* kDescription = "Quarry margins";
// Its file's name, which the properties page shows.
constexpr const char* kFileName = "sales-overview";
const std::string kView = std::string(SAMPLE_REPORTS) + "/sales-overview-emea.zqt";

class ReportHostRightsTest : public ReportHostTest {
protected:
    void SetUp() override
    {
        ReportHostTest::SetUp();
        ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    }
    // One admin request of the user; a saved view of the report is stored beside it.
    HostRun Admin(const std::string& user, const std::string& page, const std::string& command)
    {
        std::vector<std::string> args = {"admin", "--registry", Registry(), "--report", SAMPLE_REPORT, "--view", kView,
                                         "--name", kTitle, "--description", kDescription, "--user", user, "--page",
                                         page};
        if (!command.empty()) args.insert(args.end(), {"--cmd", command});
        return Run(args);
    }
};

bool Shows(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ReportHostRightsTest, OnlyAUserWhoMayViewTheReportReachesItOnAnyPage)
{
    // Every command word of the admin page (-10005), the page without one
    // (the report's frameset), the rights tab (-10007) and the new-object
    // wizard (-7, which stands on a new object of the user's, not on the report).
    struct Request {
        std::string page;
        std::string command;
    };
    std::vector<Request> requests = {{"-10005", ""}, {"-10007", ""}, {"-7", ""}};
    for (const char* word :
         {"path2", "tabf", "refresh", "rights_tab", "prop", "odbologon", "savedview", "savedview_tab", "updateprop",
          "prop_tab", "refreshsaved", "thumbnail", "odbologon_tab", "cubeprop_tab", "cubeprop", "updatecube",
          "delete_view", "newp", "newl", "new_obj", "newbot", "newc", "corpcat_tab", "corpcat", "perscat_tab",
          "perscat", "tmpinstprop"})
        requests.push_back({"-10005", word});

    for (const Request& request : requests) {
        const bool onReport = request.page != "-7";
        SCOPED_TRACE(request.page + " " + request.command);
        for (const std::string user : {"administrator", "ann"}) {
            SCOPED_TRACE(user);
            const HostRun run = Admin(user, request.page, request.command);
            EXPECT_EQ(ErrLine(run.err, "object"), std::string("1000 report ") + kTitle) << run.err;
            EXPECT_TRUE(ErrLine(run.err, "result")) << run.err;
            EXPECT_FALSE(Shows(run.err, "that " + user + " may view")) << run.err;
        }

        const HostRun eve = Admin("eve", request.page, request.command);
        EXPECT_EQ(ErrLine(eve.err, "object"), "1000 report (eve may not view it)") << eve.err;
        for (const std::string& text : {eve.out, eve.err}) {
            EXPECT_FALSE(Shows(text, kTitle)) << text;
            EXPECT_FALSE(Shows(text, kDescription)) << text;
            EXPECT_FALSE(Shows(text, kFileName)) << text;
            EXPECT_FALSE(Shows(text, "emea")) << text;  // the saved view's name
        }
        if (onReport) {
            // As for an object that does not exist: the plug-in is not asked.
            EXPECT_EQ(eve.status, 1);
            EXPECT_TRUE(eve.out.empty()) << eve.out;
            EXPECT_FALSE(ErrLine(eve.err, "result")) << eve.err;
            EXPECT_TRUE(Shows(eve.err, "report-host: there is no object with the id 1000 that eve may view\n"))
                << eve.err;
        } else {
            EXPECT_TRUE(ErrLine(eve.err, "result")) << eve.err;
        }
    }
}

TEST_F(ReportHostRightsTest, TheReportsOwnPagesShowItToThoseWhoMayViewIt)
{
    for (const std::string user : {"administrator", "ann"}) {
        SCOPED_TRACE(user);
        const HostRun crumb = Admin(user, "-10005", "path2");
        EXPECT_EQ(crumb.status, 0) << crumb.err;
        EXPECT_TRUE(Shows(crumb.out, std::string("<td class=\"headerTitle\">") + kTitle + "</td>")) << crumb.out;
        const HostRun properties = Admin(user, "-10005", "prop");
        EXPECT_TRUE(Shows(properties.out, kDescription)) << properties.out;
        EXPECT_TRUE(Shows(properties.out, std::string(kFileName) + ".zqt")) << properties.out;
    }
}

TEST_F(ReportHostRightsTest, AnObjectGoneByAnEarlierRequestIsNoObjectOfTheUser)
{
    // The first request deletes the saved view (1001); the second one asks for it.
    const HostRun run = Run({"admin", "--registry", Registry(), "--report", SAMPLE_REPORT, "--view", kView,
                             "--cmd", "delete_view", "--post", "delete=1", "--post", "delete_entry0=1001", "--then",
                             "--id", "1001", "--cmd", "prop"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Shows(run.err, "report-host: there is no object with the id 1001 that administrator may view\n"))
        << run.err;
}

}  // namespace
