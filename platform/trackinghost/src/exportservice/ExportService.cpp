#include "exportservice/QMEpoSManager.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include "general/QMGenFileUtils.h"
#include "trackinghost/Hooks.h"
#include "win/codepage.h"

std::string QMEpoSSettings::GetExtension(EpoS::EExportFormat format) const
{
    auto it = m_extensions.find(format);
    if (it != m_extensions.end()) return it->second;
    return format == EpoS::FormatText ? "txt" : "xls";
}

std::string QMEpoSSettings::GetFilePath() const
{
    return QMGenFileUtils::MakeNamePath("", m_path, m_baseName, GetExtension(m_format));
}

std::string QMEpoSManager::NumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

bool IsTextFormat(EpoS::EExportFormat format) { return format == EpoS::FormatText; }

// One value of a table kept for a swapped table.
struct Cell {
    enum Kind { Empty, Text, Number } kind = Empty;
    std::string text;
    double number = 0.0;
};

void AppendQuotedText(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendQuoted(std::string& out, std::string_view text, char delimiter)
{
    for (char c : text)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
            AppendQuotedText(out, text);
            return;
        }
    out += text;
}

// The number's text (as NumberText gives it) written where it goes; of the characters that
// are quoted only the delimiter can be among its digits, signs, point and exponent.
void AppendNumber(std::string& out, double value, char delimiter)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    for (char c : text)
        if (c == delimiter) {
            AppendQuotedText(out, text);
            return;
        }
    out += text;
}

// XML text of a Windows-1252 text, in UTF-8.
void AppendXml(std::string& out, const std::string& ansi)
{
    const std::string utf8 = win::ToUtf8(win::FromAnsi(ansi));
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default:
            // Other control characters have no place in XML 1.0.
            out += u < 0x20 ? '?' : c;
            break;
        }
    }
}

std::string SheetName(const std::string& title)
{
    std::string name;
    for (char c : title) name += std::strchr("[]:*?/\\", c) ? '_' : c;
    if (name.empty()) name = "Sheet1";
    if (name.size() > 31) name.resize(31);
    return name;
}

}  // namespace

// A table: its file, its form, and what was written so far. An unswapped table
// is rendered as its values come; a swapped one keeps its values until closed.
struct QMEpoSManager::Table {
    std::string title;
    std::string filePath;
    bool text = true;
    char delimiter = '\t';
    bool swap = false;

    std::string body;            // rendered lines (unswapped)
    bool lineStarted = false;    // a value was written on the current line
    std::vector<std::vector<Cell>> rows = std::vector<std::vector<Cell>>(1);  // kept values (swapped)

    void Add(const Cell& cell)
    {
        if (swap) {
            rows.back().push_back(cell);
            return;
        }
        if (text) {
            if (lineStarted) body += delimiter;
            if (cell.kind == Cell::Text) AppendQuoted(body, cell.text, delimiter);
            if (cell.kind == Cell::Number) AppendNumber(body, cell.number, delimiter);
        } else {
            if (!lineStarted) body += "   <Row>";
            AppendXmlCell(body, cell);
        }
        lineStarted = true;
    }

    // A number of an unswapped text table goes straight into its line.
    void AddNumber(double number)
    {
        if (swap || !text) {
            Cell cell;
            cell.kind = Cell::Number;
            cell.number = number;
            Add(cell);
            return;
        }
        if (lineStarted) body += delimiter;
        AppendNumber(body, number, delimiter);
        lineStarted = true;
    }

    void NewLine()
    {
        if (swap) {
            rows.emplace_back();
            return;
        }
        if (text)
            body += "\r\n";
        else
            body += lineStarted ? "</Row>\n" : "   <Row/>\n";
        lineStarted = false;
    }

    static void AppendXmlCell(std::string& out, const Cell& cell)
    {
        if (cell.kind == Cell::Empty) {
            out += "<Cell/>";
            return;
        }
        const bool number = cell.kind == Cell::Number && std::isfinite(cell.number);
        out += number ? "<Cell><Data ss:Type=\"Number\">" : "<Cell><Data ss:Type=\"String\">";
        if (cell.kind == Cell::Number)
            out += NumberText(cell.number);
        else
            AppendXml(out, cell.text);
        out += "</Data></Cell>";
    }

    // The whole file; the table's text goes into it.
    std::string Render()
    {
        if (swap) {
            // The values written after the last EndLine make a line of their own.
            if (rows.size() > 1 && rows.back().empty()) rows.pop_back();
            std::size_t width = 0;
            for (const auto& row : rows) width = std::max(width, row.size());
            Table flat;
            flat.text = text;
            flat.delimiter = delimiter;
            for (std::size_t c = 0; c < width; ++c) {
                for (const auto& row : rows) flat.Add(c < row.size() ? row[c] : Cell());
                flat.NewLine();
            }
            body = std::move(flat.body);
            lineStarted = false;
        } else if (lineStarted) {
            NewLine();
        }
        if (text) return std::move(body);
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
            " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
            " <Worksheet ss:Name=\"";
        AppendXml(xml, SheetName(title));
        xml += "\">\n  <Table>\n";
        xml += body;
        xml += "  </Table>\n </Worksheet>\n</Workbook>\n";
        return xml;
    }
};

QMEpoSManager::QMEpoSManager() = default;
QMEpoSManager::~QMEpoSManager() = default;

QMEpoSManager::Table* QMEpoSManager::Find(LONG table)
{
    auto it = m_tables.find(table);
    if (it == m_tables.end()) {
        m_lastError = "The export table " + std::to_string(table) + " is not open.";
        return nullptr;
    }
    return it->second.get();
}

bool QMEpoSManager::StartSession()
{
    if (trackinghost::hooks::HasFault(trackinghost::hooks::Fault::StartSession)) return false;
    m_session = true;
    m_lastError.clear();
    return true;
}

LONG QMEpoSManager::Open(const std::string& title)
{
    if (trackinghost::hooks::HasFault(trackinghost::hooks::Fault::Open)) return -1;
    if (!m_session) {
        m_lastError = "No export session is running.";
        return -1;
    }
    if (m_settings.GetBaseFilename().empty()) {
        m_lastError = "The export file has no name.";
        return -1;
    }
    if (!QMGenFileUtils::DirectoryExists(m_settings.GetPath())) {
        m_lastError = "The directory " + m_settings.GetPath() + " does not exist.";
        return -1;
    }
    auto table = std::make_unique<Table>();
    table->title = title;
    table->filePath = m_settings.GetFilePath();
    table->text = IsTextFormat(m_settings.GetExportFormat());
    table->delimiter = m_settings.GetDelimiter() == 0 ? '\t' : m_settings.GetDelimiter();
    table->swap = m_settings.GetSwapRowsColumns();
    const LONG handle = m_nextTable++;
    m_tables.emplace(handle, std::move(table));
    return handle;
}

bool QMEpoSManager::WriteValue(LONG table, const std::string& text)
{
    Table* t = Find(table);
    if (!t) return false;
    Cell cell;
    cell.kind = text.empty() ? Cell::Empty : Cell::Text;
    cell.text = text;
    t->Add(cell);
    return true;
}

bool QMEpoSManager::WriteValue(LONG table, double value)
{
    Table* t = Find(table);
    if (!t) return false;
    t->AddNumber(value);
    return true;
}

bool QMEpoSManager::EndLine(LONG table)
{
    Table* t = Find(table);
    if (!t) return false;
    t->NewLine();
    return true;
}

bool QMEpoSManager::Close(LONG table, bool)
{
    if (trackinghost::hooks::HasFault(trackinghost::hooks::Fault::Close)) {
        m_tables.erase(table);
        return false;
    }
    Table* t = Find(table);
    if (!t) return false;
    const std::string content = t->Render();
    const std::string path = t->filePath;
    m_tables.erase(table);
    const std::string native = QMGenFileUtils::ToNativePath(path);
    std::ofstream file;
    if (!native.empty()) file.open(native, std::ios::binary | std::ios::trunc);
    if (file) file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (file) file.close();
    if (native.empty() || !file) {
        m_lastError = "The file " + path + " cannot be written.";
        return false;
    }
    trackinghost::hooks::Record("export-file", "export-file " + path);
    return true;
}

bool QMEpoSManager::EndSession()
{
    const bool wasRunning = m_session;
    m_session = false;
    m_tables.clear();
    return wasRunning;
}
