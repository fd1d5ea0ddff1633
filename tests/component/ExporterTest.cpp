// The table exporter over real files: the layout of the text file (shown
// header levels, independent-variable labels, the units line, only rows and
// columns with values, the host's texts for missing values, quoting), the
// spreadsheet form, extensions, the overwrite question and each failure of
// the export service; and the export command of the document end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "DocumentFixture.h"
#include "FileSizeLimit.h"
#include "GridFixture.h"
#include "QMVAnaExporter.h"
#include "QMVAnaGridHeader.h"
#include "QMVAnaGridHeaderManager.h"
#include "experiment/QMVAnas.h"
#include "general/QMGenOsInfo.h"

namespace {

using trackinghost::hooks::Fault;
using trackinghost::hooks::SetFault;
using trackinghost::hooks::SetMessageBoxAnswer;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExporterTest : public tracking_test::DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        mfc::ClearDialogScripts();
        trackinghost::hooks::SetJobsDoneInHandleAction(true);
        OpenActive(grid_test::kGridExperiment);
    }
    void TearDown() override
    {
        mfc::ClearDialogScripts();
        DocumentTest::TearDown();
    }
    void Calculate()
    {
        m_document->OnCalculateRequest();
        Lines();
        Notified();
    }
    QMVAnasExportSettingsStatistics Settings(const std::string& name, bool text = true) const
    {
        QMVAnasExportSettingsStatistics settings;
        settings.path = m_directory.Windows() + "\\" + name;
        settings.textFormat = text;
        settings.delimiter = '\t';
        return settings;
    }
    // Exports with the settings; Export's answer.
    bool Export(const QMVAnasExportSettingsStatistics& settings)
    {
        QMVAnaExporter exporter(m_document.get(), settings);
        return exporter.Export();
    }
    std::vector<std::string> Files() const { return testsupport::EntryNames(m_directory.Native()); }
    QMVAnaGridHeaderBase* Header(const std::string& title) const
    {
        for (QMVAnaGridHeaderBase* header : m_document->GetHeaderManager()->GetHeaders())
            if (header->GetTitle() == title) return header;
        return nullptr;
    }

    tracking_test::ScratchDirectory m_directory;
};

// The grid experiment exported as the grid lays it out: rows T1/S1 in two
// bins and T2/S2 in one (the other combinations have no output, T2's second
// bin is not valid), the two checked independent variables, the units line,
// and of the columns only those with a selected statistic.
const char* const kGridText =
    "\t\t\t\t\tDist\tDist\tTo\tTo\r\n"
    "\t\t\t\t\t\t\tO\tX\r\n"
    "\t\t\tTreatment\tWeight\tMean\tTotal\tMean\tMean\r\n"
    "\t\t\t\t\tmm\tmm\tmm\tmm\r\n"
    "T1\tS1\tStart-0:00:02\tSaline\t300\t50\t50\t25\t55\r\n"
    "T1\tS1\t0:00:02-0:00:04\tSaline\t300\t43.33333333333333\t130\t70\t43.33333333333334\r\n"
    "T2\tS2\tStart-0:00:02\tSaline\t310\t50\t100\t50\t84.90717821865752\r\n";

TEST_F(ExporterTest, WritesTheShownLevelsTheUnitsAndTheRowsAndColumnsWithValues)
{
    Calculate();
    EXPECT_TRUE(Export(Settings("Grid")));
    EXPECT_EQ(ReadFile(m_directory.File("Grid.txt")), kGridText);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"export-file " + m_directory.Windows() + "\\Grid.txt",
                                        "message-box 9003 14044 flags 64,1 -> ok text \"The table was exported.\""}));
}

TEST_F(ExporterTest, HiddenHeadersAndUnitsLeaveTheirLinesAndColumnsOut)
{
    Calculate();
    Header("Pins")->SetShown(false);
    Header("Subjects")->SetShown(false);
    m_document->GetHeaderManager()->GetUnits()->OnUnchecked();
    EXPECT_TRUE(Export(Settings("Grid")));
    EXPECT_EQ(ReadFile(m_directory.File("Grid.txt")),
              "\t\t\t\tDist\tDist\tTo\tTo\r\n"
              "\t\tTreatment\tWeight\tMean\tTotal\tMean\tMean\r\n"
              "T1\tStart-0:00:02\tSaline\t300\t50\t50\t25\t55\r\n"
              "T1\t0:00:02-0:00:04\tSaline\t300\t43.33333333333333\t130\t70\t43.33333333333334\r\n"
              "T2\tStart-0:00:02\tSaline\t310\t50\t100\t50\t84.90717821865752\r\n");
}

TEST_F(ExporterTest, ATableLaidOutAcrossTheAxesKeepsEveryCellsValue)
{
    // The statistics on the rows and the subjects on the columns: a row's cells have other
    // tracks, a column's cells other statistics.
    Calculate();
    Header("Statistic")->SetPlacement(QMVAnaGridHeaderBase::PlacementRows);
    Header("Subjects")->SetPlacement(QMVAnaGridHeaderBase::PlacementColumns);
    m_document->GetHeaderManager()->Layout();
    EXPECT_TRUE(Export(Settings("Across")));
    // Rows: trials, statistics, bins; columns: parameters, pins, subjects. T1 has values with S1 only.
    EXPECT_EQ(ReadFile(m_directory.File("Across.txt")),
              "\t\t\t\t\tDist\tTo\tTo\r\n"
              "\t\t\t\t\t\tO\tX\r\n"
              "\t\t\tTreatment\tWeight\tS1\tS1\tS1\r\n"
              "\t\t\t\t\tmm\tmm\tmm\r\n"
              "T1\tMean\tStart-0:00:02\tSaline\t300\t50\t25\t55\r\n"
              "T1\tMean\t0:00:02-0:00:04\tSaline\t300\t43.33333333333333\t70\t43.33333333333334\r\n"
              "T1\tTotal\tStart-0:00:02\tSaline\t300\t50\t\t\r\n"
              "T1\tTotal\t0:00:02-0:00:04\tSaline\t300\t130\t\t\r\n");
}

TEST_F(ExporterTest, ValuesNotCalculatedOrNotCalculableGetTheHostsTexts)
{
    m_document.reset();
    std::string text = grid_test::kGridExperiment;
    text.replace(text.find("statistics total,mean"), 21, "statistics total,sd");
    OpenActive(text);
    EXPECT_TRUE(Export(Settings("Before")));
    const std::string before = ReadFile(m_directory.File("Before.txt"));
    EXPECT_NE(before.find("T1\tS1\tStart-0:00:02\tSaline\t300\tnot yet calculated\tnot yet calculated\tnot yet "
                          "calculated\tnot yet calculated\r\n"),
              std::string::npos)
        << before;
    Calculate();
    EXPECT_TRUE(Export(Settings("After")));
    const std::string after = ReadFile(m_directory.File("After.txt"));
    // One move in T1's first bin: no standard deviation.
    EXPECT_NE(after.find("T1\tS1\tStart-0:00:02\tSaline\t300\tcannot calculate\t50\t25\t55\r\n"), std::string::npos)
        << after;
}

TEST_F(ExporterTest, QuotesValuesThatHoldTheDelimiterAQuoteOrALineBreak)
{
    Calculate();
    QMVAnaGridHeaderBase* parameters = Header("Parameters");
    ASSERT_NE(parameters, nullptr);
    QMVAnaGridHeaderIterator position = parameters->GetIterator(false, true);
    ASSERT_TRUE(position.Next());
    parameters->SetLabel(position, "a;b");
    ASSERT_TRUE(position.Next());
    parameters->SetLabel(position, "say \"hi\"\r\nthere");
    QMVAnasExportSettingsStatistics settings = Settings("Grid");
    settings.delimiter = ';';
    EXPECT_TRUE(Export(settings));
    const std::string text = ReadFile(m_directory.File("Grid.txt"));
    EXPECT_EQ(text.rfind(";;;;;\"a;b\";\"a;b\";\"say \"\"hi\"\"\r\nthere\";\"say \"\"hi\"\"\r\nthere\"\r\n", 0), 0u) << text;
}

TEST_F(ExporterTest, TheSpreadsheetCarriesTheSuffixAndTheSameTable)
{
    Calculate();
    EXPECT_TRUE(Export(Settings("Grid", false)));
    EXPECT_EQ(Files(), (std::vector<std::string>{"Grid (Statistics).xls"}));
    const std::string sheet = ReadFile(m_directory.File("Grid (Statistics).xls"));
    EXPECT_NE(sheet.find("<Worksheet ss:Name=\"Statistics\">"), std::string::npos);
    EXPECT_NE(sheet.find("<Data ss:Type=\"Number\">84.90717821865752</Data>"), std::string::npos);
    EXPECT_NE(sheet.find("<Data ss:Type=\"String\">Saline</Data>"), std::string::npos);
}

TEST_F(ExporterTest, APathWithoutExtensionGetsTheFormatsOneAndAnExtensionIsKept)
{
    Calculate();
    EXPECT_TRUE(Export(Settings("a")));
    EXPECT_TRUE(Export(Settings("b", false)));
    EXPECT_TRUE(Export(Settings("c.csv")));
    EXPECT_TRUE(Export(Settings("d.csv", false)));
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "b (Statistics).xls", "c.csv", "d (Statistics).csv"}));
}

TEST_F(ExporterTest, APathWithoutAFileNameIsRefusedInEitherFormat)
{
    Calculate();
    for (const bool text : {true, false}) {
        // The folder alone: no name for the text file, and none for the spreadsheet's file either
        // (it is not named after the table alone).
        EXPECT_FALSE(Export(Settings("", text))) << text;
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].rfind("error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("\"The export file has no name.\""), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(Files().empty());
}

struct OverwriteCase {
    const char* name;
    const char* existing;  // the file there before
    bool text;
    bool asked;
};

class ExporterOverwrite : public ExporterTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(ExporterOverwrite, AsksBeforeOverwritingTheFileItWrites)
{
    const OverwriteCase& c = GetParam();
    Calculate();
    std::ofstream(m_directory.File(c.existing)) << "keep";
    const std::string written = c.text ? "Grid.txt" : "Grid (Statistics).xls";
    const std::string file = m_directory.Windows() + "\\" + written;
    const std::string question =
        "message-box 9004 14104 flags 4,6 -> no " + trackinghost::Quoted(file) + " text " +
        trackinghost::Quoted("The file " + file + " already exists. Do you want to overwrite it?");

    // Declined: no session, nothing written, nothing said.
    EXPECT_EQ(Export(Settings("Grid", c.text)), !c.asked);
    std::vector<std::string> lines = Lines();
    if (c.asked) {
        EXPECT_EQ(lines, (std::vector<std::string>{question}));
        EXPECT_EQ(ReadFile(m_directory.File(c.existing)), "keep");
    } else {
        EXPECT_EQ(lines.back(), "message-box 9003 14044 flags 64,1 -> ok text \"The table was exported.\"");
    }
    // Agreed: written.
    SetMessageBoxAnswer(9004, IDYES);
    EXPECT_TRUE(Export(Settings("Grid", c.text)));
    EXPECT_NE(ReadFile(m_directory.File(written)), "keep");
}

INSTANTIATE_TEST_SUITE_P(Files, ExporterOverwrite,
                         ::testing::Values(OverwriteCase{"Text", "Grid.txt", true, true},
                                           OverwriteCase{"Spreadsheet", "Grid (Statistics).xls", false, true},
                                           OverwriteCase{"TextBesideASpreadsheetName", "Grid (Statistics).txt", true,
                                                         false},
                                           OverwriteCase{"CaseDiffers", "GRID.TXT", true, true}),
                         [](const ::testing::TestParamInfo<OverwriteCase>& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    Fault fault;
    bool exported;
    bool reported;  // error 0xE02A38A7 with the file's path
};

class ExporterFaults : public ExporterTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExporterFaults, AreReportedOnceByTheEndOfTheSession)
{
    const FaultCase& c = GetParam();
    Calculate();
    SetFault(c.fault);
    EXPECT_EQ(Export(Settings("Grid")), c.exported);
    const std::vector<std::string> lines = Lines();
    if (c.reported) {
        ASSERT_EQ(lines.size(), 1u) << lines.front();
        EXPECT_EQ(lines[0].rfind("error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("QMVAnaExporter::~QMVAnaExporter()"), std::string::npos);
        EXPECT_NE(lines[0].find(trackinghost::Quoted(m_directory.Windows() + "\\Grid.txt")), std::string::npos);
    } else {
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Injected, ExporterFaults,
                         ::testing::Values(FaultCase{"StartSession", Fault::StartSession, false, false},
                                           FaultCase{"Open", Fault::Open, false, true},
                                           FaultCase{"Close", Fault::Close, false, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A failure that unwinds through the export (memory that runs out, say; here the platform's record of the file
// it put in place throws) ends the session and shows no outcome: the failure goes on to the caller, which tells
// the user, and the success box never appears.
TEST_F(ExporterTest, AFailureUnwindingThroughTheExportShowsNoSuccess)
{
    Calculate();
    trackinghost::hooks::SetListener([](const trackinghost::HostEvent& event) {
        if (event.kind == "export-file") throw std::bad_alloc();
    });
    EXPECT_THROW(Export(Settings("Grid")), std::bad_alloc);
    trackinghost::hooks::SetListener(nullptr);
    for (const std::string& line : Lines()) EXPECT_EQ(line.rfind("message-box", 0), std::string::npos) << line;
    EXPECT_EQ(Files(), (std::vector<std::string>{"Grid.txt"}));
}

// Memory too short to tell the outcome (here the success box's) is a failure of the export that reaches the
// caller, as one in Export does, never an end of the program.
TEST_F(ExporterTest, AFailureToTellTheOutcomeReachesTheCaller)
{
    Calculate();
    for (const char* kind : {"message-box", "error"}) {
        SCOPED_TRACE(kind);
        trackinghost::hooks::SetListener([kind](const trackinghost::HostEvent& event) {
            if (event.kind == kind) throw std::bad_alloc();
        });
        QMVAnasExportSettingsStatistics settings = Settings("Grid");
        if (std::string(kind) == "error") settings.path = m_directory.Windows() + "\\missing\\Grid";
        EXPECT_THROW(Export(settings), std::bad_alloc);
        trackinghost::hooks::SetListener(nullptr);
        Lines();
    }
}

// A write that fails (the disk full) is the export service's error, reported with its text; there is no
// success box, and the file of an earlier export stays as it was, with nothing beside it.
TEST_F(ExporterTest, AWriteThatFailsIsReportedAndLeavesTheEarlierFile)
{
    Calculate();
    for (const bool text : {true, false}) {
        const std::string file = text ? "Grid.txt" : "Grid (Statistics).xls";
        std::ofstream(m_directory.File(file), std::ios::binary) << "earlier";
        SetMessageBoxAnswer(9004, IDYES);
        {
            const testsupport::FileSizeLimit limit(100);
            EXPECT_FALSE(Export(Settings("Grid", text)));
        }
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 2u) << text;
        EXPECT_EQ(lines[0].rfind("message-box 9004 ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(file + " cannot be written (" + std::strerror(EFBIG) + ")."), std::string::npos)
            << lines[1];
        EXPECT_EQ(ReadFile(m_directory.File(file)), "earlier");
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Grid (Statistics).xls", "Grid.txt"}));
}

TEST_F(ExporterTest, AnErrorOfTheServiceIsReportedWithItsText)
{
    Calculate();
    QMVAnasExportSettingsStatistics settings = Settings("Grid");
    settings.path = m_directory.Windows() + "\\missing\\Grid";
    EXPECT_FALSE(Export(settings));
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("Grid.txt\"", lines[0].size() - 10), std::string::npos) << lines[0];
}

// ---------------------------------------------------------------------------
// The export command of the document

TEST_F(ExporterTest, TheExportCommandRecalculatesWritesNotifiesThenTellsTheUser)
{
    m_experiment->SetDirectory(Expbs::DirExport, m_directory.Windows());
    dialog_test::Queue(14020, "ok");
    EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33051), mfc::CommandResult::Executed);
    EXPECT_EQ(ReadFile(m_directory.File("Grid.txt")), kGridText);
    std::vector<std::string> lines;
    for (const std::string& line : Lines())
        if (line.rfind("host-notify", 0) != 0 && line.rfind("modifier", 0) != 0) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "action 10190", "export-file " + m_directory.Windows() + "\\Grid.txt",
                         "component-notify 14 4 1 1 1 " + trackinghost::Quoted(m_directory.Windows() + "\\Grid"),
                         "message-box 9003 14044 flags 64,1 -> ok text \"The table was exported.\""}));
    EXPECT_EQ(mfc::WaitCursorCount(), 0);
}

TEST_F(ExporterTest, TheExportCommandDoesNothingMoreWhenCancelledOrNotExported)
{
    m_experiment->SetDirectory(Expbs::DirExport, m_directory.Windows());
    dialog_test::Queue(14020, "cancel");
    EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33051), mfc::CommandResult::Executed);
    EXPECT_TRUE(Lines().empty());

    SetFault(Fault::StartSession);
    dialog_test::Queue(14020, "ok");
    mfc::ExecuteCommand(*m_document, 33051);
    for (const std::string& line : Lines()) EXPECT_EQ(line.find("component-notify"), std::string::npos) << line;
    EXPECT_TRUE(Files().empty());
}

// What keeps the table's file from its place, and what stood there before the export.
struct FailedExportCase {
    enum Before { Nothing, AFile, AFolder };
    const char* name;
    std::size_t nameLength;  // of the experiment's name, which names the file
    bool closeFails;
    rlim_t fileSizeLimit;  // 0: none
    Before before;
    const char* reason;  // the export service's, in the error
};

class ExporterCommandFailures : public ExporterTest, public ::testing::WithParamInterface<FailedExportCase> {};

// Only a table in its place is announced to the other components: when it is not, the command reports the
// error, shows no success and tells no component of a file, and what stood in its place stays as it was.
TEST_P(ExporterCommandFailures, TellNoComponentOfAFile)
{
    const FailedExportCase& c = GetParam();
    const std::string name(c.nameLength, 'n'), file = name + ".txt";
    m_experiment->SetName(name);
    m_experiment->SetDirectory(Expbs::DirExport, m_directory.Windows());
    if (c.before == FailedExportCase::AFile) std::ofstream(m_directory.File(file), std::ios::binary) << "earlier";
    if (c.before == FailedExportCase::AFolder) {
        std::filesystem::create_directory(m_directory.File(file));
        std::ofstream(m_directory.File(file + "/inside"), std::ios::binary) << "inside";
    }
    const std::vector<std::string> before = Files();
    SetMessageBoxAnswer(9004, IDYES);
    if (c.closeFails) SetFault(Fault::Close);
    dialog_test::Queue(14020, "ok");
    {
        std::optional<testsupport::FileSizeLimit> limit;
        if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
        EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33051), mfc::CommandResult::Executed);
    }
    std::vector<std::string> errors;
    for (const std::string& line : Lines()) {
        EXPECT_EQ(line.find("component-notify"), std::string::npos) << line;
        EXPECT_EQ(line.rfind("message-box 9003 ", 0), std::string::npos) << line;
        if (line.rfind("error ", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ", 0), 0u) << errors[0];
    const std::string path = trackinghost::Quoted(m_directory.Windows() + "\\" + file);
    EXPECT_NE(errors[0].find(path.substr(1, path.size() - 2) + c.reason), std::string::npos) << errors[0];
    EXPECT_EQ(Files(), before);
    if (c.before == FailedExportCase::AFile) EXPECT_EQ(ReadFile(m_directory.File(file)), "earlier");
    if (c.before == FailedExportCase::AFolder) EXPECT_EQ(ReadFile(m_directory.File(file + "/inside")), "inside");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExporterCommandFailures,
    ::testing::Values(
        FailedExportCase{"CloseFails", 4, true, 0, FailedExportCase::AFile, ""},
        FailedExportCase{"DiskFull", 4, false, 100, FailedExportCase::AFile, " cannot be written (File too large)."},
        FailedExportCase{"NameTooLongForTheFileSystem", 300, false, 0, FailedExportCase::Nothing,
                         " cannot be written (File name too long)."},
        FailedExportCase{"AFolderInTheWay", 4, false, 0, FailedExportCase::AFolder,
                         " cannot be written (Is a directory)."}),
    [](const ::testing::TestParamInfo<FailedExportCase>& info) { return std::string(info.param.name); });

TEST_F(ExporterTest, TheExportCommandIsEnabledOnlyWhileTheProfileHasParameters)
{
    EXPECT_TRUE(mfc::QueryCommandState(*m_document, 33051).enabled);
    m_experiment->ChangeCurrentParameterProfile(-1);
    EXPECT_FALSE(mfc::QueryCommandState(*m_document, 33051).enabled);
    m_experiment->GetAnasServices()->AddParameterProfile(5, "None");
    m_experiment->ChangeCurrentParameterProfile(5);
    EXPECT_FALSE(mfc::QueryCommandState(*m_document, 33051).enabled);
    dialog_test::Queue(14020, "ok");
    EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33051), mfc::CommandResult::Disabled);
    EXPECT_EQ(mfc::PendingDialogScripts(14020), 1u);
}

}  // namespace
