// The export settings dialog: what it proposes from the experiment, what it
// writes back on OK, the browse button, a missing directory, and the notice
// when no spreadsheet program is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "DocumentFixture.h"
#include "QMVAnaExportDlg.h"
#include "experiment/QMVExpSettingsEpo.h"
#include "general/QMGenFileUtils.h"
#include "general/QMGenOsInfo.h"

namespace {

using dialog_test::Capture;
using dialog_test::Ok;
using dialog_test::Queue;
using dialog_test::Text;
using trackinghost::hooks::SetMessageBoxAnswer;

// The lines that start with a word.
std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind with position 0 matches start only at the beginning of a line, so this keeps the lines
    // that begin with start, in their original order; an empty start keeps every line.
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

// Each test opens the small experiment and points its export directory at a fresh scratch
// directory, so the path the dialog proposes is that directory followed by the experiment's name.
class ExportDialogTest : public tracking_test::DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        mfc::ClearDialogScripts();
        // Reset in both SetUp and TearDown, so a test that turns the spreadsheet program on cannot
        // leak that state into the next test.
        QMGenOsInfo::SetExcelPresent(false);
        OpenActive(tracking_test::kSmallExperiment);
        m_experiment->SetDirectory(Expbs::DirExport, m_directory.Windows());
    }
    void TearDown() override
    {
        mfc::ClearDialogScripts();
        QMGenOsInfo::SetExcelPresent(false);
        DocumentTest::TearDown();
    }
    QMVExpSettingsEpo& Epo() const { return m_experiment->GetExportSettings(); }
    // With the scratch directory at D, this is D\Small, the directory plus the name the dialog
    // derives from the small experiment.
    std::string Proposed() const { return m_directory.Windows() + "\\Small"; }

    tracking_test::ScratchDirectory m_directory;
};

// One row of the format table: the stored format, the captured line that must carry "selected",
// whether the delimiter field is enabled, the format written back on OK, and the textFormat
// GetSettings reports.
struct FormatCase {
    const char* name;
    EpoS::EExportFormat stored;
    const char* selected;  // the line of the selected entry, "" for none
    bool delimiterEnabled;
    EpoS::EExportFormat written;
    bool textFormat;
};

class ExportDialogFormats : public ExportDialogTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ExportDialogFormats, SelectTheStoredFormatAndWriteTheSelectedOne)
{
    const FormatCase& c = GetParam();
    Epo().exportFormat = c.stored;
    std::vector<std::string> formats, delimiter, path;
    // The captures run in order before Ok, so they record the state the dialog shows on opening:
    // format list 14028, delimiter 14024 and path 14021.
    Queue(QMVAnaExportDlg::IDD, "", {Capture(14028, formats), Capture(14024, delimiter), Capture(14021, path), Ok()});
    QMVAnaExportDlg dialog(m_document.get());
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].rfind("control 14028 0 \"Delimited text\"", 0), 0u);
    EXPECT_EQ(formats[1].rfind("control 14028 1 \"Spreadsheet\"", 0), 0u);
    // An empty selected string stands for "no entry selected", which is checked by finding
    // "selected" on no line.
    if (*c.selected) {
        EXPECT_NE(std::find(formats.begin(), formats.end(), c.selected), formats.end());
    } else {
        for (const auto& line : formats) EXPECT_EQ(line.find("selected"), std::string::npos);
    }
    // The delimiter field must be disabled in every case except the text format.
    EXPECT_EQ(delimiter.at(0).find("disabled") == std::string::npos, c.delimiterEnabled);
    EXPECT_EQ(path.at(0), "control 14021 " + trackinghost::Quoted(Proposed()));

    // OK writes back the selected entry; when none is selected, as in the "Other" case, FormatNone
    // is stored.
    EXPECT_EQ(Epo().exportFormat, c.written);
    const QMVAnasExportSettingsStatistics settings = dialog.GetSettings();
    EXPECT_EQ(settings.textFormat, c.textFormat);
    EXPECT_EQ(settings.path, Proposed());
    // Untouched, the dialog proposes a tab delimiter and leaves rows and columns unswapped.
    EXPECT_EQ(settings.delimiter, '\t');
    EXPECT_FALSE(settings.swapRowsColumns);
}

// The third case stores a value the list has no entry for; each test is named after the case's
// name field.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportDialogFormats,
    ::testing::Values(
        FormatCase{"Text", EpoS::FormatText, "control 14028 0 \"Delimited text\" selected", true, EpoS::FormatText, true},
        FormatCase{"Spreadsheet", EpoS::FormatSpreadsheet, "control 14028 1 \"Spreadsheet\" selected", false,
                   EpoS::FormatSpreadsheet, false},
        FormatCase{"Other", static_cast<EpoS::EExportFormat>(2), "", false, EpoS::FormatNone, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(ExportDialogTest, ChoicesOnOkReachTheExperimentAndTheSettings)
{
    // Spreadsheet is selected and then text again, so text is the final choice; 14023 is ticked,
    // and of the typed "|;x" only the first character '|' is kept, as both the experiment and the
    // settings show.
    Queue(QMVAnaExportDlg::IDD, "select 14028 1;select 14028 0;tick 14023", {Text(14024, "|;x"), Ok()});
    QMVAnaExportDlg dialog(m_document.get());
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Epo().GetDelimiter(), "|");
    EXPECT_TRUE(Epo().swapRowsColumns);
    const QMVAnasExportSettingsStatistics settings = dialog.GetSettings();
    EXPECT_EQ(settings.delimiter, '|');
    EXPECT_TRUE(settings.swapRowsColumns);
    EXPECT_TRUE(settings.textFormat);
}

TEST_F(ExportDialogTest, AnEmptyDelimiterKeepsTheStoredOneAndCancelKeepsEverything)
{
    // The second dialog below checks that Cancel keeps what this first OK stored, including the
    // swap ticked here.
    Epo().SetDelimiter(";");
    Queue(QMVAnaExportDlg::IDD, "tick 14023", {Text(14024, ""), Ok()});
    QMVAnaExportDlg first(m_document.get());
    ASSERT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(Epo().GetDelimiter(), ";");
    EXPECT_EQ(first.GetSettings().delimiter, ';');

    // Untick, select and cancel together: none of these choices may reach the experiment.
    Queue(QMVAnaExportDlg::IDD, "untick 14023;select 14028 1;cancel");
    QMVAnaExportDlg second(m_document.get());
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_TRUE(Epo().swapRowsColumns);
    EXPECT_EQ(Epo().exportFormat, EpoS::FormatText);
}

TEST_F(ExportDialogTest, BrowseReplacesTheDirectoryAndKeepsTheName)
{
    tracking_test::ScratchDirectory other;
    trackinghost::hooks::QueuePathDialogAnswer(other.Windows());
    // 14022 is the browse button; its answer replaces only the directory, and the name "Small" is
    // kept.
    Queue(QMVAnaExportDlg::IDD, "click 14022;ok");
    QMVAnaExportDlg dialog(m_document.get());
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetSettings().path, other.Windows() + "\\Small");
    const std::vector<std::string> asked = Lines("path-dialog");
    ASSERT_EQ(asked.size(), 1u);
    // The logged request carries the two ids and the proposed name as its default, followed by the
    // answer.
    EXPECT_EQ(asked[0].rfind("path-dialog 14101 14102 \"Small\" -> ", 0), 0u) << asked[0];

    // A cancelled path dialog changes nothing.
    Queue(QMVAnaExportDlg::IDD, "click 14022;ok");
    QMVAnaExportDlg again(m_document.get());
    ASSERT_EQ(again.DoModal(), IDOK);
    EXPECT_EQ(again.GetSettings().path, Proposed());
}

TEST_F(ExportDialogTest, TheProposedFileNameStaysInTheExportDirectoryWhateverTheExperimentsName)
{
    struct Case {
        const char* name;
        const char* file;
    };
    // Every '/', '\\' and ':' becomes '_', as do dots at either end of the name, while inner dots
    // stay; for example "../../escaped" gives "___" for the first "../", keeps the inner "..", and
    // then maps the last '/' to '_'.
    const Case cases[] = {
        {"../x", "___x"},
        {"..\\x", "___x"},
        {"../../escaped", "___.._escaped"},
        {"C:x", "C_x"},
        {"C:\\Windows\\x", "C__Windows_x"},
        {"/abs", "_abs"},
        {"\\\\server\\share\\x", "__server_share_x"},
        {".", "_"},
        {"..", "__"},
        {".....", "_____"},
        {"x..", "x__"},
        {"a..b", "a..b"},
        {"Open field", "Open field"},
    };
    for (const Case& c : cases) {
        m_experiment->SetName(c.name);
        std::vector<std::string> path;
        Queue(QMVAnaExportDlg::IDD, "", {Capture(14021, path), Ok()});
        QMVAnaExportDlg dialog(m_document.get());
        ASSERT_EQ(dialog.DoModal(), IDOK) << c.name;
        const std::string proposed = m_directory.Windows() + "\\" + c.file;
        EXPECT_EQ(path.at(0), "control 14021 " + trackinghost::Quoted(proposed)) << c.name;
        EXPECT_EQ(dialog.GetSettings().path, proposed) << c.name;
        // Whatever the name holds, the directory part of the proposed path must still be the
        // export directory.
        EXPECT_EQ(QMGenFileUtils::ExtractDirectory(dialog.GetSettings().path), m_directory.Windows()) << c.name;
    }

    // What the user types is taken as given.
    m_experiment->SetName("../x");
    // A typed path is not cleaned, so leading and trailing dots survive here.
    const std::string typed = m_directory.Windows() + "\\..y..";
    Queue(QMVAnaExportDlg::IDD, "", {Text(14021, typed), Ok()});
    QMVAnaExportDlg dialog(m_document.get());
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetSettings().path, typed);
}

struct MissingCase {
    const char* name;
    // The answer is given to the question that asks whether to create the missing directory.
    int answer;          // to the question 14100
    bool failCreation;
    INT_PTR result;
    bool created;
    bool error;
};

class ExportDialogMissingDirectory : public ExportDialogTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(ExportDialogMissingDirectory, IsCreatedOnlyWhenTheUserAgrees)
{
    const MissingCase& c = GetParam();
    SetMessageBoxAnswer(14100, c.answer);
    trackinghost::hooks::SetFault(trackinghost::hooks::Fault::CreateDirectory, c.failCreation);
    // Two levels are missing, so agreeing has to create both "new" and "deeper".
    const std::string missing = m_directory.Windows() + "\\new\\deeper";
    bool stillOpen = false;
    // The Call runs after Ok and records whether OK left the dialog running; that must happen
    // exactly when DoModal ends with IDCANCEL.
    Queue(QMVAnaExportDlg::IDD, "", {Text(14021, missing + "\\Small"), Ok(), dialog_test::Call([&stillOpen](CDialog& d) {
                                          stillOpen = !d.IsEnded();
                                      })});
    QMVAnaExportDlg dialog(m_document.get());
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(stillOpen, c.result == IDCANCEL);
    EXPECT_EQ(std::filesystem::is_directory(m_directory.File("new/deeper")), c.created);
    const std::vector<std::string> lines = Lines();
    // The question is asked once, with flags 4, naming the missing directory and showing the given
    // answer.
    EXPECT_EQ(Only(lines, "message-box"),
              (std::vector<std::string>{"message-box - 14100 flags 4 -> " + std::string(c.answer == IDYES ? "yes" : "no") +
                                        " " + trackinghost::Quoted(missing) + " text " +
                                        trackinghost::Quoted("The directory " + missing +
                                                             " does not exist. Do you want to create it?")}));
    const std::vector<std::string> errors = Only(lines, "error ");
    if (c.error) {
        ASSERT_EQ(errors.size(), 1u);
        // Only a failed creation reports an error, raised from OnOK, naming the missing directory.
        EXPECT_EQ(errors[0].rfind("error 0xE02A38A5 .\\Implementation\\QMVAnaExportDlg 140 ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find("QMVAnaExportDlg::OnOK"), std::string::npos);
        EXPECT_NE(errors[0].find(trackinghost::Quoted(missing)), std::string::npos);
    } else {
        EXPECT_TRUE(errors.empty());
    }
}

// The cases are: refusal keeps the dialog open, agreement creates the directory and closes with
// IDOK, and a failed creation reports an error and keeps the dialog open.
INSTANTIATE_TEST_SUITE_P(Answers, ExportDialogMissingDirectory,
                         ::testing::Values(MissingCase{"No", IDNO, false, IDCANCEL, false, false},
                                           MissingCase{"Yes", IDYES, false, IDOK, true, false},
                                           MissingCase{"CreationFails", IDYES, true, IDCANCEL, false, true}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST_F(ExportDialogTest, TheSpreadsheetNoticeComesOnlyWithoutASpreadsheetProgramAndTheDialogCloses)
{
    // With no spreadsheet program present, choosing the spreadsheet shows one notice, and OK still
    // closes the dialog.
    Queue(QMVAnaExportDlg::IDD, "select 14028 1;ok");
    QMVAnaExportDlg dialog(m_document.get());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Lines("message-box"),
              (std::vector<std::string>{"message-box 9002 14524 flags 0,1 -> ok text \"No spreadsheet program is installed "
                                        "on this computer; the file is written all the same.\""}));

    // Once a spreadsheet program is present, the same choice shows no box at all.
    QMGenOsInfo::SetExcelPresent(true);
    Queue(QMVAnaExportDlg::IDD, "select 14028 1;ok");
    QMVAnaExportDlg again(m_document.get());
    EXPECT_EQ(again.DoModal(), IDOK);
    EXPECT_TRUE(Lines("message-box").empty());
}

}  // namespace
