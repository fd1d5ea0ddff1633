// The export service: the files it writes (delimited text with quoting, the
// spreadsheet form, swapped tables), the names it gives them, and its failures,
// which leave the file of an earlier export as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <variant>

#include "DelimitedText.h"
#include "FileSizeLimit.h"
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

    // The names of the scratch directory's entries, sorted.
    std::vector<std::string> Entries() const { return testsupport::EntryNames(scratch.Native()); }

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
    EXPECT_EQ(manager.GetLastError(),
              "The file " + scratch.Windows() + "\\table.txt cannot be written (" + std::strerror(EISDIR) + ").");
    EXPECT_EQ(Entries(), std::vector<std::string>{"table.txt"});
    EXPECT_TRUE(Lines("export-file").empty());
}

// The values go into a file beside the table's file as they come; the table's file is that file only once the
// table has closed whole. A table that does not (dropped unclosed, a close that fails, a write that fails) leaves
// the file of an earlier export as it was, and nothing of its own.
TEST_F(ExportTest, ATableThatDoesNotCloseWholeLeavesTheEarlierFileAsItWas)
{
    enum End { Closed, Dropped, CloseFails, WriteFails, ManagerGoes };
    struct Case {
        const char* name;
        End end;
        bool swap;
    };
    const Case cases[] = {
        {"closed", Closed, false},           {"closed swapped", Closed, true},
        {"dropped", Dropped, false},         {"dropped swapped", Dropped, true},
        {"close fails", CloseFails, false},  {"write fails", WriteFails, false},
        {"write fails swapped", WriteFails, true}, {"manager goes", ManagerGoes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(scratch.File("table.txt"), std::ios::binary) << "earlier";
        auto service = std::make_unique<QMEpoSManager>();
        QMEpoSSettings& settings = service->GetExportSettings();
        settings.SetPath(scratch.Windows());
        settings.SetBaseFilename("table");
        settings.SetDelimiter(';');
        settings.SetSwapRowsColumns(c.swap);
        ASSERT_TRUE(service->StartSession());
        const LONG table = service->Open("Statistics");
        ASSERT_NE(table, -1);
        {
            // A write beyond 100,000 bytes fails, as on a full disk.
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.end == WriteFails) limit.emplace(100000);
            for (int row = 0; row < 2000; ++row) {
                for (int column = 0; column < 20; ++column) service->WriteValue(table, row * 1000.0 + column + 0.125);
                service->EndLine(table);
            }
            // About 500 KB: an unswapped table's values are in the file beside, the table's file untouched.
            EXPECT_EQ(Content(scratch.File("table.txt")), "earlier");
            const std::vector<std::string> entries = Entries();
            ASSERT_EQ(entries.size(), 2u);
            const std::string beside = entries[0] == "table.txt" ? entries[1] : entries[0];
            EXPECT_EQ(beside.rfind(".table.txt.", 0), 0u) << beside;
            if (!c.swap) {
                EXPECT_GE(std::filesystem::file_size(scratch.File(beside)), c.end == WriteFails ? 100000u : 250000u);
            }
            switch (c.end) {
            case Closed: EXPECT_TRUE(service->Close(table, false)); break;
            case Dropped: EXPECT_TRUE(service->EndSession()); break;
            case CloseFails:
                hooks::SetFault(hooks::Fault::Close);
                EXPECT_FALSE(service->Close(table, false));
                hooks::SetFault(hooks::Fault::Close, false);
                break;
            case WriteFails:
                EXPECT_FALSE(service->Close(table, false));
                EXPECT_EQ(service->GetLastError(), "The file " + scratch.Windows() + "\\table.txt cannot be written (" +
                                                       std::strerror(EFBIG) + ").");
                break;
            case ManagerGoes: service.reset(); break;
            }
        }
        EXPECT_EQ(Entries(), std::vector<std::string>{"table.txt"});
        const std::string content = Content(scratch.File("table.txt"));
        if (c.end == Closed) {
            std::string expected;
            for (int outer = 0; outer < (c.swap ? 20 : 2000); ++outer) {
                for (int inner = 0; inner < (c.swap ? 2000 : 20); ++inner) {
                    const int row = c.swap ? inner : outer, column = c.swap ? outer : inner;
                    expected += (inner ? ";" : "") + QMEpoSManager::NumberText(row * 1000.0 + column + 0.125);
                }
                expected += "\r\n";
            }
            EXPECT_EQ(content, expected);
            EXPECT_EQ(Lines("export-file").size(), 1u);
        } else {
            EXPECT_EQ(content, "earlier");
            EXPECT_TRUE(Lines("export-file").empty());
        }
    }
}

// A swapped table of more values than are read back at once (1,060,000, of lines of 2,000 values) is read back
// a band of columns at a time, each value in its place.
TEST_F(ExportTest, ASwappedTableOfManyValuesIsTheTableWithRowsAndColumnsExchanged)
{
    constexpr int kLines = 530, kValues = 2000;
    manager.GetExportSettings().SetSwapRowsColumns(true);
    ASSERT_TRUE(manager.StartSession());
    const LONG table = manager.Open("Statistics");
    ASSERT_NE(table, -1);
    for (int line = 0; line < kLines; ++line) {
        for (int value = 0; value < kValues; ++value) manager.WriteValue(table, line * 10000.0 + value);
        manager.EndLine(table);
    }
    ASSERT_TRUE(manager.Close(table, false));
    const std::string content = Content(scratch.File("table.txt"));
    std::size_t at = 0;
    for (int value = 0; value < kValues; ++value) {
        std::string expected;
        for (int line = 0; line < kLines; ++line) {
            if (line) expected += ';';
            expected += QMEpoSManager::NumberText(line * 10000.0 + value);
        }
        expected += "\r\n";
        ASSERT_EQ(content.compare(at, expected.size(), expected), 0) << "line " << value;
        at += expected.size();
    }
    EXPECT_EQ(at, content.size());
}

// A value as the tests write it: a text ("" empty) or a number.
using Value = std::variant<std::string, double>;

// A swapped table is the table with its rows and columns exchanged, whatever it holds: texts that repeat in their
// column, stop and come back, empty values, numbers of every kind (NaNs of either sign, and of any bits), lines
// of any length, empty ones too, and values after the last line's end.
TEST_F(ExportTest, ASwappedTableIsTheTableWithRowsAndColumnsExchanged)
{
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               std::bit_cast<double>(uint64_t{0x7FF4000000000001}),  // a NaN of another form
                               std::bit_cast<double>(uint64_t{0xFFF4000000000000}),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -0.0,
                               5e-324,
                               1.7976931348623157e308};
    std::vector<std::vector<Value>> table;
    for (int r = 0; r < 41; ++r) {
        std::vector<Value> line;
        const int length = r == 40 ? 3 : (r * 7) % 11;  // 0 to 10, the last line without its end
        for (int c = 0; c < length; ++c) {
            switch ((r + 2 * c) % 6) {
            case 0: line.emplace_back(std::string()); break;
            case 1: line.emplace_back("label " + std::to_string(c) + (r > 20 && r < 25 ? "b" : "")); break;
            case 2: line.emplace_back("t" + std::to_string(r) + "." + std::to_string(c)); break;
            case 3: line.emplace_back(r * 10.0 + c + 0.5); break;
            case 4: line.emplace_back(specials[(r + c) % std::size(specials)]); break;
            default: line.emplace_back(std::string("a;b \"q\"")); break;
            }
        }
        table.push_back(std::move(line));
    }
    std::size_t width = 0;
    for (const auto& line : table) width = std::max(width, line.size());
    const auto text = [](const Value& v) {
        return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : QMEpoSManager::NumberText(std::get<double>(v));
    };

    for (const bool spreadsheet : {false, true}) {
        SCOPED_TRACE(spreadsheet ? "spreadsheet" : "text");
        manager.GetExportSettings().SetExportFormat(spreadsheet ? EpoS::FormatSpreadsheet : EpoS::FormatText);
        std::string files[2];
        for (const bool swap : {false, true}) {
            manager.GetExportSettings().SetSwapRowsColumns(swap);
            ASSERT_TRUE(manager.StartSession());
            const LONG handle = manager.Open("Statistics");
            ASSERT_NE(handle, -1);
            for (std::size_t r = 0; r < table.size(); ++r) {
                for (const Value& v : table[r]) {
                    if (std::holds_alternative<double>(v))
                        manager.WriteValue(handle, std::get<double>(v));
                    else
                        manager.WriteValue(handle, std::get<std::string>(v));
                }
                if (r + 1 < table.size()) manager.EndLine(handle);
            }
            ASSERT_TRUE(manager.Close(handle, false));
            manager.EndSession();
            files[swap] = Content(scratch.File(spreadsheet ? "table.xls" : "table.txt"));
        }
        if (!spreadsheet) {
            std::vector<std::vector<std::string>> expected(width);
            for (std::size_t c = 0; c < width; ++c)
                for (const auto& line : table) expected[c].push_back(c < line.size() ? text(line[c]) : std::string());
            EXPECT_EQ(testsupport::ReadDelimitedText(files[true], ';'), expected);
            continue;
        }
        // The spreadsheet's rows and cells, each cell's text as the file has it.
        const auto cells = [](const std::string& sheet) {
            std::vector<std::vector<std::string>> rows;
            for (std::size_t at = sheet.find("<Row"); at != std::string::npos; at = sheet.find("<Row", at + 1)) {
                rows.emplace_back();
                const std::size_t end = sheet.find('\n', at);
                for (std::size_t cell = sheet.find("<Cell", at); cell < end; cell = sheet.find("<Cell", cell + 1)) {
                    const std::size_t close = sheet.find("</Cell>", cell);
                    const std::size_t empty = sheet.find("<Cell/>", cell);
                    rows.back().push_back(empty == cell ? std::string() : sheet.substr(cell, close - cell));
                }
            }
            return rows;
        };
        const std::vector<std::vector<std::string>> plain = cells(files[false]);
        ASSERT_EQ(plain.size(), table.size());
        std::vector<std::vector<std::string>> expected(width);
        for (std::size_t c = 0; c < width; ++c)
            for (const auto& line : plain) expected[c].push_back(c < line.size() ? line[c] : std::string());
        EXPECT_EQ(cells(files[true]), expected);
        EXPECT_EQ(files[true].substr(0, files[true].find("<Row")), files[false].substr(0, files[false].find("<Row")));
    }
}

}  // namespace
