// The new-report wizard through report-host: page -7 on a new, uncommitted
// report in the posted folder, and the upload of a report file through the web
// server's upload folder, over the sample repository.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReportHostFixture.h"

namespace {

using hosttest::ErrLine;
using hosttest::HostRun;
using hosttest::ErrLines;
using hosttest::ReportHostTest;

const std::string kBudget = std::string(SAMPLE_REPORTS) + "/budget.zqt";

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The stored objects that the request made (the host stores 1000 itself).
std::vector<std::string> NewObjectLines(const std::string& err)
{
    std::vector<std::string> made;
    for (const std::string& line : ErrLines(err, "stored"))
        if (line.rfind("1001 ", 0) == 0) made.push_back(line);
    return made;
}

class ReportHostWizardTest : public ReportHostTest {
protected:
    void SetUp() override
    {
        ReportHostTest::SetUp();
        ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
        // The host makes its upload folders in a temporary folder of this test's own.
        m_temp = m_dir / "tmp";
        std::filesystem::create_directories(m_temp);
        if (const char* old = std::getenv("TMPDIR")) m_savedTmpDir = old;
        ::setenv("TMPDIR", m_temp.c_str(), 1);
        m_before = Uploads();
        ASSERT_TRUE(m_before.empty());
    }
    void TearDown() override
    {
        if (m_savedTmpDir) ::setenv("TMPDIR", m_savedTmpDir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        ReportHostTest::TearDown();
    }

    HostRun Wizard(std::vector<std::string> more)
    {
        std::vector<std::string> args = {"admin", "--registry", Registry(), "--report", kBudget, "--page", "-7"};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }

    // The host's upload folders in the temporary folder.
    std::vector<std::string> Uploads() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_temp))
            if (entry.path().filename().string().rfind("report-host-upload-", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::string RegistryText()
    {
        const HostRun run = Run({"registry", "--registry", Registry()});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    std::filesystem::path m_temp;
    std::optional<std::string> m_savedTmpDir;
    std::vector<std::string> m_before;
};

TEST_F(ReportHostWizardTest, AnUploadIntoAFolderIsStoredThereAndTheBrowserSentToItsProperties)
{
    const HostRun run = Wizard({"--upload", kBudget, "--post", "id=111", "--cmd", "new_obj", "--post", "categories=",
                                "--show-state"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << run.err;
    EXPECT_NE(run.out.find("<meta http-equiv=\"refresh\" content=\"0;URL=infoobject.zpg?action=-10005&amp;id=1001\">"),
              std::string::npos)
        << run.out;
    const std::vector<std::string> made = NewObjectLines(run.err);
    EXPECT_TRUE(Has(made, "1001 SI_PARENTID=111")) << run.err;
    EXPECT_TRUE(Has(made, "1001 SI_NAME=budget")) << run.err;
    std::ifstream in(kBudget, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(Has(ErrLines(run.err, "stored-file"), "1001 budget.zqt " + std::to_string(in.tellg()))) << run.err;

    // The upload folder is gone, and so is the setting that named it.
    EXPECT_EQ(Uploads(), m_before);
    EXPECT_EQ(RegistryText().find("UploadFolder"), std::string::npos);
}

TEST_F(ReportHostWizardTest, TheTopLevelAndAFolderThatIsNoNumberAreRefusedAndNothingIsStored)
{
    for (const std::string id : {"id=0", "id=111x", "id="}) {
        SCOPED_TRACE(id);
        const HostRun run =
            Wizard({"--upload", kBudget, "--post", id, "--cmd", "new_obj", "--post", "categories=", "--show-state"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Cannot create a Quenvari Report in the top level folder.  Please select another "
                               "destination for the Quenvari Report."),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(NewObjectLines(run.err).empty()) << run.err;
        EXPECT_EQ(Uploads(), m_before);
    }
}

// Only a folder takes the new report: the report the host stored (1000), a
// category, the category tops, the favourites folders' folder and the object
// package of the sample repository are refused, and nothing is stored.
TEST_F(ReportHostWizardTest, AParentThatIsNoFolderIsRefusedAndNothingIsStored)
{
    for (const std::string id : {"id=1000", "id=411", "id=45", "id=47", "id=18", "id=112"}) {
        SCOPED_TRACE(id);
        const HostRun run = Wizard({"--upload", kBudget, "--post", id, "--cmd", "new_obj", "--post", "categories=",
                                    "--post", "title=NotAView", "--show-state", "--then", "--cmd", "savedview"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("The new Quenvari Report cannot be saved there: the chosen destination is not a "
                               "folder."),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(NewObjectLines(run.err).empty()) << run.err;
        EXPECT_EQ(run.out.find("NotAView"), std::string::npos) << run.out;
        EXPECT_EQ(Uploads(), m_before);
    }
    // The user's favourites folder takes it.
    const HostRun run = Wizard({"--upload", kBudget, "--post", "id=180", "--cmd", "new_obj", "--post", "categories=",
                                "--show-state"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(NewObjectLines(run.err), "1001 SI_PARENTID=180")) << run.err;
}

TEST_F(ReportHostWizardTest, PostedValuesAndTheExtraValueWinOverTheUploadsDefaults)
{
    // The user's name of the file gives the title.
    HostRun run = Wizard({"--upload", kBudget, "--post", "id=110", "--post", "namecopy=C:\\Users\\ann\\Plan 2027.zqt",
                          "--cmd", "new_obj", "--post", "categories=", "--show-state"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(NewObjectLines(run.err), "1001 SI_NAME=Plan 2027")) << run.err;

    // Without the extra value the upload is not taken over: the new object holds no report.
    run = Wizard({"--upload", kBudget, "--extra", "0", "--post", "id=110", "--cmd", "new_obj", "--post",
                  "categories=", "--show-state"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("is not a Quenvari Report"), std::string::npos) << run.out;
    EXPECT_TRUE(NewObjectLines(run.err).empty()) << run.err;

    // A "file" of its own that names no file of the upload folder: refused before the page.
    run = Wizard({"--upload", kBudget, "--post", "file=C:\\elsewhere\\budget.zqt", "--post", "id=110", "--cmd",
                  "new_obj", "--post", "categories="});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(ErrLine(run.err, "result"), "0x80004005 (E_FAIL)") << run.err;
    EXPECT_NE(run.err.find("The uploaded report was refused"), std::string::npos) << run.err;
    EXPECT_EQ(Uploads(), m_before);
}

TEST_F(ReportHostWizardTest, TheFramesStartAtThePostedFolderOrTheTopAndThePageCommandPlaysTheSamePage)
{
    HostRun run = Wizard({});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("obtype=VantorZelmont.Analysis\\x26amp;cmd=newl\\x26amp;id=0\""), std::string::npos)
        << run.out;

    run = Wizard({"--cmd", "newl", "--post", "id=110"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("var canSubmit = true;"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", \"Europe\", 0, 1);"), std::string::npos) << run.out;

    // The page command's platform has no folders: without "id" the report would go to the top.
    run = Run({"page", "--registry", Registry(), "--report", kBudget, "--page", "-7", "--upload", kBudget, "--post",
               "cmd=new_obj", "--post", "categories=", "--show-state"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Cannot create a Quenvari Report in the top level folder."), std::string::npos) << run.out;
    EXPECT_TRUE(NewObjectLines(run.err).empty()) << run.err;
}

// With --then the upload belongs to the requests of page -7 alone; the report's
// own admin page before it is served as without an upload.
TEST_F(ReportHostWizardTest, AfterThenTheUploadGoesToTheNewObjectRequest)
{
    const HostRun run =
        Run({"admin", "--registry", Registry(), "--report", kBudget, "--upload", kBudget, "--show-state", "--then",
             "--page", "-7", "--post", "id=111", "--cmd", "new_obj", "--post", "categories="});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t second = run.err.find("request: 2\n");
    ASSERT_NE(second, std::string::npos) << run.err;
    const std::string first = run.err.substr(0, second), next = run.err.substr(second);
    EXPECT_EQ(ErrLine(first, "result"), "0x00000000") << run.err;
    EXPECT_TRUE(NewObjectLines(first).empty()) << run.err;
    EXPECT_TRUE(Has(NewObjectLines(next), "1001 SI_PARENTID=111")) << run.err;
    EXPECT_NE(run.out.find("infoobject.zpg?action=-10005&amp;id=1001"), std::string::npos) << run.out;
    EXPECT_EQ(Uploads(), m_before);
}

TEST_F(ReportHostWizardTest, AnUploadNeedsTheNewObjectPageAndAFile)
{
    HostRun run = Run({"admin", "--registry", Registry(), "--report", kBudget, "--upload", kBudget});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--upload belongs to the new-object page, --page -7"), std::string::npos) << run.err;
    run = Run({"page", "--registry", Registry(), "--report", kBudget, "--page", "0", "--upload", kBudget});
    EXPECT_EQ(run.status, 2);
    run = Run({"page", "--registry", Registry(), "--report", kBudget, "--page", "0", "--upload", kBudget, "--then",
               "--page", "-4"});
    EXPECT_EQ(run.status, 2);

    run = Wizard({"--upload", (m_dir / "missing.zqt").string(), "--cmd", "new_obj"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
    EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    EXPECT_EQ(Uploads(), m_before);
}

}  // namespace
