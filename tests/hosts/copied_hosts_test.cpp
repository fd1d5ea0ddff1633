// The host programs copied, with the libraries and the data folder beside them,
// into a folder of their own, as a person copies a build elsewhere: each finds
// its default data (stylesheets, sample repository, sample experiment) beside
// itself, never in the source tree it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ElfSymbols.h"
#include "HostRun.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Has;
using testsupport::HostRun;
using testsupport::ReadFile;

// A file into the copy: a hard link where the file system allows one (the
// build's libraries are large), else a copy.
void Place(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

class CopiedHosts : public ::testing::Test {
protected:
    // The programs, every shared library beside them (and in component/) and a
    // real copy of data/, under a fresh folder in the build tree.
    static void SetUpTestSuite()
    {
        const fs::path bin = fs::path(REPORT_HOST).parent_path();
        scratch_ = std::make_unique<testsupport::ScratchDirectory>("copied-hosts", COPY_DIRECTORY);
        copy_ = scratch_->Path();
        fs::create_directories(copy_ / "component");
        for (const char* program : {"report-host", "tracking-host"}) Place(bin / program, copy_ / program);
        for (const fs::path& folder : {fs::path(), fs::path("component")}) {
            for (const fs::directory_entry& entry : fs::directory_iterator(bin / folder)) {
                if (entry.is_regular_file() && entry.path().extension() == ".so")
                    Place(entry.path(), copy_ / folder / entry.path().filename());
            }
        }
        fs::copy(bin / "data", copy_ / "data", fs::copy_options::recursive);
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    // The copy of the program run with the arguments.
    static HostRun Program(const std::string& program, std::vector<std::string> args)
    {
        args.insert(args.begin(), (copy_ / program).string());
        return testsupport::RunProgram(args);
    }

    static std::unique_ptr<testsupport::ScratchDirectory> scratch_;
    static fs::path copy_;
};

std::unique_ptr<testsupport::ScratchDirectory> CopiedHosts::scratch_;
fs::path CopiedHosts::copy_;

TEST_F(CopiedHosts, TheReportHostTakesItsRepositoryAndStylesheetsFromBesideItself)
{
    const std::string registry = (copy_ / "registry.txt").string();
    // The usage names the default repository: the copy's own.
    const HostRun usage = Program("report-host", {});
    EXPECT_TRUE(Has(usage.out + usage.err, (copy_ / "data/samples/repository/console.txt").string()))
        << usage.out << usage.err;

    // The copy's plug-in registers, and its pages are written with the copy's stylesheets.
    const HostRun registered = Program("report-host", {"register", "--registry", registry});
    ASSERT_EQ(registered.status, 0) << registered.err;
    const HostRun page = Program("report-host", {"page", "--registry", registry, "--report", SAMPLE_REPORT, "--page", "0"});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_FALSE(Has(page.err, "no stylesheet directory")) << page.err;

    // Without them the page command says where it looked.
    fs::remove_all(copy_ / "data/stylesheets");
    const HostRun without =
        Program("report-host", {"page", "--registry", registry, "--report", SAMPLE_REPORT, "--page", "0"});
    EXPECT_TRUE(Has(without.err, "no stylesheet directory is set and " + (copy_ / "data/stylesheets").string() +
                                     " is missing"))
        << without.err;
    fs::copy(fs::path(REPORT_HOST).parent_path() / "data/stylesheets", copy_ / "data/stylesheets",
             fs::copy_options::recursive);
}

TEST_F(CopiedHosts, TheTrackingHostOpensTheSampleExperimentBesideItself)
{
    // The copy's sample, renamed, is the one it reads.
    const fs::path sample = copy_ / "data/samples/experiments/open-field.exp";
    std::string text = ReadFile(sample);
    const std::string name = "experiment \"Open field\"";
    ASSERT_TRUE(Has(text, name));
    text.replace(text.find(name), name.size(), "experiment \"Copied field\"");
    std::ofstream(sample, std::ios::binary | std::ios::trunc) << text;

    const HostRun run = Program("tracking-host", {"experiment"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "experiment \"Copied field\"")) << run.out;
}

// The host programs look for their libraries only in folders relative to
// themselves, never in the build folder they were made in.
TEST(HostFiles, LookForLibrariesOnlyBesideThemselves)
{
    const fs::path bin = fs::path(REPORT_HOST).parent_path();
    for (const char* program : {"report-host", "tracking-host"}) {
        const std::vector<std::string> folders = LibrarySearchPath((bin / program).string());
        ASSERT_FALSE(folders.empty()) << program;
        for (const std::string& folder : folders) EXPECT_EQ(folder.rfind("$ORIGIN", 0), 0u) << program << ": " << folder;
    }
}

}  // namespace
