// A test of report-host commands run in the test's own process: a fresh
// registry and event log, a folder of the test's own, and the command's exit
// status and output.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostRun.h"
#include "ReportHost.h"
#include "win/windows.h"

namespace hosttest {

using testsupport::HostRun;

class ReportHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.emplace(std::string("report-host-test-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_dir = m_scratch->Path();
        win::registry::Clear();
        win::eventlog::Clear();
    }
    void TearDown() override
    {
        m_scratch.reset();
        win::registry::Clear();
    }

    // The command line as the program runs it.
    HostRun Run(std::vector<std::string> args)
    {
        return testsupport::RunInProcess(
            [&](std::ostream& out, std::ostream& err) { return reporthost::Main(std::move(args), out, err); });
    }

    std::string Registry() const { return (m_dir / "registry.txt").string(); }

    // What the registry command prints for a registry that holds nothing but the installed system classes.
    std::string InstalledRegistry()
    {
        const std::string fresh = (m_dir / "fresh-registry.txt").string();
        HostRun run = Run({"registry", "--registry", fresh});
        EXPECT_EQ(run.status, 0) << run.err;
        std::filesystem::remove(fresh);
        return run.out;
    }

    std::optional<testsupport::ScratchDirectory> m_scratch;
    std::filesystem::path m_dir;
};

// The value of the first "KEY: value" line of the error stream, or nothing.
inline std::optional<std::string> ErrLine(const std::string& err, const std::string& key)
{
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
    return std::nullopt;
}

// Every line of standard error that starts with the key, without it.
inline std::vector<std::string> ErrLines(const std::string& err, const std::string& key)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ": ", 0) == 0) lines.push_back(line.substr(key.size() + 2));
    return lines;
}

}  // namespace hosttest
