// A report file is uploaded by users: one whose internal entities bring millions of nodes from a few kilobytes
// (an entity of ten thousand empty elements, or of as many empty comments, referenced a thousand times in a
// transition button's definition) is refused as it is loaded, as a report that is not well-formed is, within a
// small part of the memory that building those nodes would take, and no page is written: neither the viewer page
// (which renders the button) nor the connection document (which only reads the report's connection).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

using testsupport::HostRun;

// The memory the host is given: far below what the nodes would take (gigabytes), well above what a page takes.
constexpr unsigned kMegabytes = 1024;

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The sample report with an entity that stands for ten thousand of node, referenced a thousand times in its
// first transition button's definition: 44 KB.
std::string Report(const std::string& node)
{
    std::string report = testsupport::ReadFile(SAMPLE_REPORT);
    const std::string button = "<TransitionButtonCtl Name=\"ToDetails\" Caption=\"Details\" PageToGoto=\"Details\"";
    const std::size_t root = report.find("<OLAPApplication");
    const std::size_t at = report.find(button + "/>");
    if (root == std::string::npos || at == std::string::npos) return {};
    report.replace(at, button.size() + 2, button + ">" + Repeated("&a;", 1000) + "</TransitionButtonCtl>");
    report.insert(root, "<!DOCTYPE OLAPApplication [<!ENTITY a \"" + Repeated(node, 10000) + "\">]>\n");
    return report;
}

// The lines of what the host wrote that give the request's result and the plug-in's event-log entries.
std::string Outcome(const std::string& err)
{
    std::istringstream in(err);
    std::string outcome;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("result: ", 0) == 0 || line.rfind("event: ", 0) == 0) outcome += line + "\n";
    return outcome;
}

TEST(ReportHostEntities, AReportWhoseEntitiesBringMillionsOfNodesIsRefusedAsItLoads)
{
    const testsupport::ScratchDirectory dir("report-host-entities");
    const std::string registry = (dir.Path() / "registry.txt").string();
    for (const std::vector<std::string>& setUp :
         {std::vector<std::string>{"register"},
          {"set-dword", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate", "Logging", "1"}}) {
        std::vector<std::string> command = {REPORT_HOST};
        command.insert(command.end(), setUp.begin(), setUp.end());
        command.insert(command.end(), {"--registry", registry});
        const HostRun run = testsupport::RunProgram(command);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const auto view = [&](const std::string& text, const char* page) {
        const std::string file = (dir.Path() / "report.zqt").string();
        std::ofstream(file, std::ios::binary) << text;
        return testsupport::RunProgramBoundedTo(
            kMegabytes, {REPORT_HOST, "page", "--report", file, "--page", page, "--registry", registry});
    };
    const std::string sample = testsupport::ReadFile(SAMPLE_REPORT);
    for (const char* page : {"0", "998"}) {
        SCOPED_TRACE(page);
        const HostRun notWellFormed = view(sample.substr(0, sample.size() / 2), page);
        ASSERT_EQ(notWellFormed.status, 1) << notWellFormed.err;
        const std::string refused = Outcome(notWellFormed.err);
        ASSERT_EQ(refused.rfind("result: 0x80004005 (E_FAIL)\nevent: ", 0), 0u) << notWellFormed.err;

        for (const std::string node : {"<x/>", "<!---->"}) {
            SCOPED_TRACE(node);
            const std::string report = Report(node);
            ASSERT_GT(report.size(), 40000u);
            const HostRun run = view(report, page);
            EXPECT_EQ(run.status, 1) << run.err.substr(0, 2000);
            EXPECT_EQ(Outcome(run.err), refused) << run.err.substr(0, 2000);
            EXPECT_TRUE(run.out.empty()) << run.out.substr(0, 500);
        }
    }
}

}  // namespace
