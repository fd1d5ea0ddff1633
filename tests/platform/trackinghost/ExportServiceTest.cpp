// The export service: the files it writes (delimited text with quoting, the
// spreadsheet form, swapped tables), the names it gives them, and its failures.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "DelimitedText.h"
#include "TrackingFixture.h"
#include "experiment/QMVExpSettingsEpo.h"
#include "exportservice/QMEpoSManager.h"

namespace {

using tracking_test::ScratchDirectory;
using tracking_test::TrackingTest;
namespace hooks = trackinghost::hooks;

std::string Content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

class ExportTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        QMEpoSSettings& settings = manager.GetExportSettings();
        settings.SetPath(scratch.Windows());
        settings.SetBaseFilename("table");
        settings.SetDelimiter(';');
    }
    // Writes rows (a text each value; "#N" writes the number N) and closes the table.
    bool Write(const std::vector<std::vector<std::string>>& rows)
    {
        if (!manager.StartSession()) return false;
        const LONG table = manager.Open("Statistics");
        if (table == -1) return false;
        for (const auto& row : rows) {
            for (const std::string& value : row) {
                if (!value.empty() && value[0] == '#')
                    manager.WriteValue(table, std::stod(value.substr(1)));
                else
                    manager.WriteValue(table, value);
            }
            manager.EndLine(table);
        }
        const bool closed = manager.Close(table, false);
        manager.EndSession();
        return closed;
    }

    ScratchDirectory scratch;
    QMEpoSManager manager;
};

TEST_F(ExportTest, WritesDelimitedTextQuotingWhatNeedsIt)
{
    ASSERT_TRUE(Write({{"", "Mean", "Total"},
                       {"a;b", "#0.1", "#1234.5"},
                       {"say \"hi\"", "two\nlines", "cr\rhere"},
                       {"#-2.5e-07", "#1e+100", "plain"}}));
    EXPECT_EQ(Content(scratch.File("table.txt")),
              ";Mean;Total\r\n"
              "\"a;b\";0.1;1234.5\r\n"
              "\"say \"\"hi\"\"\";\"two\nlines\";\"cr\rhere\"\r\n"
              "-2.5e-07;1e+100;plain\r\n");
    EXPECT_EQ(Lines("export-file"), std::vector<std::string>{"export-file " + scratch.Windows() + "\\table.txt"});
}

TEST_F(ExportTest, QuotesNumbersHoldingTheDelimiterAndDefaultsToTab)
{
    manager.GetExportSettings().SetDelimiter('.');
    ASSERT_TRUE(Write({{"#1.5", "x"}}));
    EXPECT_EQ(Content(scratch.File("table.txt")), "\"1.5\".x\r\n");
    manager.GetExportSettings().SetDelimiter(0);
    ASSERT_TRUE(Write({{"a", "b\tc"}}));
    EXPECT_EQ(Content(scratch.File("table.txt")), "a\t\"b\tc\"\r\n");
}

// The experiment's export settings take no delimiter that would break the delimited text: a
// quote, CR or LF anywhere in it (the dialog and the experiment file hand over texts) is refused
// and the old delimiter stays; so is an empty one, and a NUL, which the export takes for none.
TEST(ExportSettings, RefuseADelimiterWithAQuoteCrOrLfAndKeepTheOldOne)
{
    for (const std::string& refused : {std::string(), std::string("\""), std::string("\r"), std::string("\n"),
                                      std::string("\r\n"), std::string(",\""), std::string(";\n"), std::string(1, '\0')}) {
        QMVExpSettingsEpo epo;
        ASSERT_TRUE(epo.SetDelimiter(";"));
        EXPECT_FALSE(epo.SetDelimiter(refused)) << testing::PrintToString(refused);
        EXPECT_EQ(epo.GetDelimiter(), ";");
    }
    for (const std::string taken : {",", "\t", " ", "\x01", "||"}) {
        QMVExpSettingsEpo epo;
        EXPECT_TRUE(epo.SetDelimiter(taken)) << testing::PrintToString(taken);
        EXPECT_EQ(epo.GetDelimiter(), taken);
    }
}

// Whatever delimiter reaches the service apart from a quote, CR or LF (which the experiment's
// settings refuse), each value comes back from the file as written, swapped or not: a value or
// number that holds the delimiter is quoted.
TEST_F(ExportTest, TheTextReadsBackAsTheTableWithAnyDelimiterTheExperimentTakes)
{
    const std::vector<std::vector<std::string>> written = {
        {"", "x\"y", "a,b.c-d+e 1\t2;3|4", "two\r\nlines", "\x01\xE9"},
        {"r1", "#1234.5", "#-2.5e-07", "#1e+100", "#0"},
    };
    std::vector<std::vector<std::string>> expected = written;
    for (auto& row : expected)
        for (std::string& value : row)
            if (!value.empty() && value[0] == '#') value = QMEpoSManager::NumberText(std::stod(value.substr(1)));
    for (const char delimiter : {',', '.', '-', '+', 'e', '1', '0', ' ', '\t', ';', '|', 'x', '\x01', '\xE9'}) {
        QMVExpSettingsEpo epo;
        ASSERT_TRUE(epo.SetDelimiter(std::string(1, delimiter))) << static_cast<int>(delimiter);
        manager.GetExportSettings().SetDelimiter(epo.GetDelimiter()[0]);
        for (const bool swap : {false, true}) {
            manager.GetExportSettings().SetSwapRowsColumns(swap);
            ASSERT_TRUE(Write(written));
            std::vector<std::vector<std::string>> back =
                testsupport::ReadDelimitedText(Content(scratch.File("table.txt")), delimiter);
            if (swap) {
                std::vector<std::vector<std::string>> unswapped(back.empty() ? 0 : back[0].size());
                for (const auto& row : back)
                    for (std::size_t c = 0; c < row.size() && c < unswapped.size(); ++c) unswapped[c].push_back(row[c]);
                back = unswapped;
            }
            EXPECT_EQ(back, expected) << "delimiter " << static_cast<int>(delimiter) << (swap ? " swapped" : "");
        }
    }
}

TEST_F(ExportTest, NumbersReadBackExactly)
{
    for (double value : {0.1, 1.0 / 3.0, 123456789.125, -0.0, 5e-324, 1.7976931348623157e308}) {
        const std::string text = QMEpoSManager::NumberText(value);
        double back = 1.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
        EXPECT_EQ(std::signbit(back), std::signbit(value)) << text;
    }
    EXPECT_EQ(QMEpoSManager::NumberText(12.0), "12");
}

TEST_F(ExportTest, SwapsRowsAndColumns)
{
    manager.GetExportSettings().SetSwapRowsColumns(true);
    ASSERT_TRUE(Write({{"", "A", "B"}, {"r1", "#1"}, {"r2", "#3", "#4"}}));
    EXPECT_EQ(Content(scratch.File("table.txt")), ";r1;r2\r\nA;1;3\r\nB;;4\r\n");
}

TEST_F(ExportTest, WritesASpreadsheetWithItsOwnExtension)
{
    QMEpoSSettings& settings = manager.GetExportSettings();
    settings.SetExportFormat(EpoS::FormatSpreadsheet);
    settings.SetBaseFilename("table (Statistics)");
    ASSERT_TRUE(Write({{"", "Mean <cm>"}, {"R&D \xE9", "#2.5"}, {}}));
    EXPECT_EQ(Content(scratch.File("table (Statistics).xls")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
              " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
              " <Worksheet ss:Name=\"Statistics\">\n"
              "  <Table>\n"
              "   <Row><Cell/><Cell><Data ss:Type=\"String\">Mean &lt;cm&gt;</Data></Cell></Row>\n"
              "   <Row><Cell><Data ss:Type=\"String\">R&amp;D \xC3\xA9</Data></Cell>"
              "<Cell><Data ss:Type=\"Number\">2.5</Data></Cell></Row>\n"
              "   <Row/>\n"
              "  </Table>\n"
              " </Worksheet>\n"
              "</Workbook>\n");
    settings.SetExtension(EpoS::FormatSpreadsheet, "xml");
    EXPECT_EQ(settings.GetFilePath(), scratch.Windows() + "\\table (Statistics).xml");
}

TEST_F(ExportTest, FailuresLeaveAnErrorTextOrNoneWhenInjected)
{
    // Without a session, or into a missing directory: an error text.
    EXPECT_EQ(manager.Open("Statistics"), -1);
    EXPECT_EQ(manager.GetLastError(), "No export session is running.");
    ASSERT_TRUE(manager.StartSession());
    EXPECT_EQ(manager.GetLastError(), "");
    manager.GetExportSettings().SetPath(scratch.Windows() + "\\missing");
    EXPECT_EQ(manager.Open("Statistics"), -1);
    EXPECT_EQ(manager.GetLastError(), "The directory " + scratch.Windows() + "\\missing does not exist.");
    EXPECT_FALSE(manager.WriteValue(5, 1.0));
    EXPECT_TRUE(manager.EndSession());
    EXPECT_FALSE(manager.EndSession());

    // Injected faults: no error text.
    manager.GetExportSettings().SetPath(scratch.Windows());
    hooks::SetFault(hooks::Fault::StartSession);
    EXPECT_FALSE(manager.StartSession());
    hooks::SetFault(hooks::Fault::StartSession, false);
    ASSERT_TRUE(manager.StartSession());
    hooks::SetFault(hooks::Fault::Open);
    EXPECT_EQ(manager.Open("Statistics"), -1);
    EXPECT_EQ(manager.GetLastError(), "");
    hooks::SetFault(hooks::Fault::Open, false);
    const LONG table = manager.Open("Statistics");
    ASSERT_NE(table, -1);
    manager.WriteValue(table, "x");
    hooks::SetFault(hooks::Fault::Close);
    EXPECT_FALSE(manager.Close(table, false));
    EXPECT_EQ(manager.GetLastError(), "");
    EXPECT_FALSE(std::filesystem::exists(scratch.File("table.txt")));
    EXPECT_TRUE(Lines("export-file").empty());
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsAnError)
{
    std::filesystem::create_directory(scratch.File("table.txt"));  // a directory where the file goes
    ASSERT_TRUE(manager.StartSession());
    const LONG table = manager.Open("Statistics");
    manager.WriteValue(table, "x");
    EXPECT_FALSE(manager.Close(table, false));
    EXPECT_EQ(manager.GetLastError(), "The file " + scratch.Windows() + "\\table.txt cannot be written.");
}

}  // namespace
