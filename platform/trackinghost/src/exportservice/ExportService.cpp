#include "exportservice/QMEpoSManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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
void AppendXml(std::string& out, std::string_view ansi)
{
    const std::string utf8 = win::ToUtf8(win::FromAnsi(std::string(ansi)));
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

// Writes the bytes whole; errno of the write that failed, 0 when none did.
int WriteWhole(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A file written through a buffer, and read back; the first write or read
// that fails is kept (errno) and every later one dropped.
class SpillFile {
public:
    explicit SpillFile(int fd) : m_fd(fd) {}
    ~SpillFile() { ::close(m_fd); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    int Error() const { return m_error; }
    // The bytes in the file and in the buffer.
    uint64_t Size() const { return m_size; }

    void Append(const void* data, std::size_t bytes)
    {
        if (m_buffer.capacity() == 0) m_buffer.reserve(kBuffer);
        m_buffer.append(static_cast<const char*>(data), bytes);
        m_size += bytes;
        if (m_buffer.size() >= kBuffer) Flush();
    }
    void Flush()
    {
        if (m_error == 0) m_error = WriteWhole(m_fd, m_buffer);
        m_buffer.clear();
    }
    // Reads the bytes at the offset (after a Flush); false when they cannot be read.
    bool Read(uint64_t offset, void* data, std::size_t bytes)
    {
        std::size_t done = 0;
        while (m_error == 0 && done < bytes) {
            const ssize_t n = ::pread(m_fd, static_cast<char*>(data) + done, bytes - done,
                                      static_cast<off_t>(offset + done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                m_error = n == 0 ? EIO : errno;
            }
        }
        return m_error == 0;
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 18;

    int m_fd;
    int m_error = 0;
    uint64_t m_size = 0;
    std::string m_buffer;
};

// The values of a swapped table, kept until it closes, when they are written
// column by column. They are kept in two files of their own beside the
// table's file, gone from the directory from the start: eight bytes a value
// (a number its double; a text or an empty value a NaN of a form no number is
// kept in, which carries the place of the text), and the texts, each once for
// the column it stands in for as long as the lines after repeat it there (a
// row's labels, mostly). The columns are read back a band at a time, as many
// as fill kBandSlots (8 MB) for every line. So the memory a table takes does
// not grow with its values: it is a count a line and, for a column whose
// values are texts, the last of them.
class TransposedValues {
public:
    TransposedValues(int values, int texts) : m_values(values), m_texts(texts) {}

    void AddNumber(double value)
    {
        // Every NaN is kept as the plain one of its sign: it is written as such anyway.
        uint64_t bits = 0;
        if (std::isnan(value)) {
            bits = std::signbit(value) ? kNegativeNaN : kPositiveNaN;
        } else {
            std::memcpy(&bits, &value, sizeof bits);
        }
        // A column of numbers keeps no text.
        const uint64_t column = Column();
        if (column < m_lastTexts.size() && m_lastTexts[column].place != 0) m_lastTexts[column] = LastText();
        Add(bits);
    }
    void AddEmpty() { Add(kBoxed); }
    void AddText(std::string_view text)
    {
        const uint64_t column = Column();
        if (column >= m_lastTexts.size()) m_lastTexts.resize(column + 1);
        LastText& last = m_lastTexts[column];
        if (last.place == 0 || last.text != text) {
            last.text.assign(text);
            last.place = m_texts.Size() + 1;
            const uint64_t length = text.size();
            m_texts.Append(&length, sizeof length);
            m_texts.Append(text.data(), text.size());
        }
        Add(kBoxed | last.place);
    }
    void EndLine() { m_lineStarts.push_back(m_count); }

    // errno of the first write or read of the values that failed; 0 none.
    int Error() const { return m_values.Error() ? m_values.Error() : m_texts.Error(); }

    // A value as it is written: a number, or (not a number) a text, "" for an empty value.
    struct Value {
        bool number = false;
        double value = 0.0;
        std::string_view text;
    };

    // Calls value (Value) for each value of the table's first column, line by line (an empty value where a
    // line is shorter), then columnEnd (), and so on for every column up to the longest line's last.
    template <class ValueSink, class ColumnEnd>
    void ForEachByColumn(ValueSink value, ColumnEnd columnEnd)
    {
        m_values.Flush();
        m_texts.Flush();
        m_lastTexts = std::vector<LastText>();
        // A last line without values (after the last EndLine) is none, unless it is the only one.
        std::size_t lines = m_lineStarts.size();
        if (lines > 1 && m_lineStarts.back() == m_count) --lines;
        std::vector<uint64_t> lengths(lines);
        uint64_t width = 0;
        for (std::size_t line = 0; line < lines; ++line) {
            const uint64_t end = line + 1 < m_lineStarts.size() ? m_lineStarts[line + 1] : m_count;
            lengths[line] = end - m_lineStarts[line];
            width = std::max(width, lengths[line]);
        }
        const uint64_t band =
            std::clamp<uint64_t>(kBandSlots / std::max<std::size_t>(lines, 1), 1, std::max<uint64_t>(width, 1));
        std::vector<uint64_t> columns(static_cast<std::size_t>(band) * lines);  // a band's values, column by column
        for (uint64_t first = 0; first < width && Error() == 0; first += band) {
            const uint64_t count = std::min(band, width - first);
            for (std::size_t line = 0; line < lines; ++line) {
                const uint64_t take = first < lengths[line] ? std::min(count, lengths[line] - first) : 0;
                const uint64_t* slots = take ? Slots(m_lineStarts[line] + first, take) : nullptr;
                if (take && !slots) return;
                for (uint64_t k = 0; k < count; ++k) columns[k * lines + line] = k < take ? slots[k] : kBoxed;
            }
            for (uint64_t k = 0; k < count; ++k) {
                for (std::size_t line = 0; line < lines; ++line) value(Decode(columns[k * lines + line]));
                columnEnd();
            }
        }
    }

private:
    // A signalling NaN (quiet bit clear, the bit below it set); its low 48 bits are the text's place in the
    // file of texts plus 1, 0 for an empty value.
    static constexpr uint64_t kBoxMask = 0xFFFF000000000000;
    static constexpr uint64_t kBoxed = 0x7FF4000000000000;
    static constexpr uint64_t kPositiveNaN = 0x7FF8000000000000;
    static constexpr uint64_t kNegativeNaN = 0xFFF8000000000000;
    // The values read at once, and read back for a band of columns (8 MB).
    static constexpr uint64_t kReadSlots = uint64_t{1} << 17;
    static constexpr uint64_t kBandSlots = uint64_t{1} << 20;

    struct LastText {
        std::string text;
        uint64_t place = 0;  // 0: none
    };

    uint64_t Column() const { return m_count - m_lineStarts.back(); }
    void Add(uint64_t bits)
    {
        m_values.Append(&bits, sizeof bits);
        ++m_count;
    }
    // The count values from the index on, read from their file; null when they cannot be read.
    const uint64_t* Slots(uint64_t index, uint64_t count)
    {
        if (index >= m_readFirst && index + count <= m_readFirst + m_read.size()) return &m_read[index - m_readFirst];
        m_read.resize(std::max(count, std::min(kReadSlots, m_count - index)));
        if (!m_values.Read(index * sizeof(uint64_t), m_read.data(), m_read.size() * sizeof(uint64_t))) {
            m_read.clear();
            return nullptr;
        }
        m_readFirst = index;
        return m_read.data();
    }
    Value Decode(uint64_t bits)
    {
        Value v;
        if ((bits & kBoxMask) != kBoxed) {
            v.number = true;
            std::memcpy(&v.value, &bits, sizeof bits);
            return v;
        }
        const uint64_t place = bits & ~kBoxMask;
        if (place == 0) return v;
        // The lines of a column of texts mostly repeat the text before.
        if (place != m_readPlace) {
            uint64_t length = 0;
            if (!m_texts.Read(place - 1, &length, sizeof length)) return v;
            m_readText.resize(length);
            if (!m_texts.Read(place - 1 + sizeof length, m_readText.data(), length)) return v;
            m_readPlace = place;
        }
        v.text = m_readText;
        return v;
    }

    SpillFile m_values;
    SpillFile m_texts;
    uint64_t m_count = 0;
    std::vector<uint64_t> m_lineStarts = std::vector<uint64_t>(1, 0);
    std::vector<LastText> m_lastTexts;  // per column, the text written there last
    std::vector<uint64_t> m_read;       // values read from the file, from m_readFirst on
    uint64_t m_readFirst = 0;
    std::string m_readText;  // the text read last, of m_readPlace
    uint64_t m_readPlace = 0;
};

// A name for a file of the directory that no other file has, from this process, a count and the time.
std::string UniqueSuffix()
{
    static std::atomic<uint64_t> count{0};
    uint64_t mixed = (static_cast<uint64_t>(::getpid()) << 32) ^ count.fetch_add(1) ^
                     static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15;
    std::string suffix;
    for (int i = 0; i < 8; ++i, mixed >>= 5) suffix += "abcdefghijklmnopqrstuvwxyz012345"[mixed & 31];
    return suffix;
}

// A new file beside the file of the path, hidden and named after it (short enough for any file system's
// names, whatever the file's own name), opened with the access flags; its path in made. -1, errno set, when
// none can be made.
int CreateBeside(const std::string& nativePath, int access, std::string& made)
{
    const std::size_t slash = nativePath.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
    const std::string name = nativePath.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = directory + "." + name + "." + UniqueSuffix();
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made = std::move(path);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

constexpr std::size_t kWriteBuffer = 1 << 18;

}  // namespace

// A table: its file and its form. Its values are written, as they come, into a
// file of its own beside the one it is for (a swapped table's when it closes),
// which takes that file's place once the table closes whole; a table that does
// not leaves the file as it was.
struct QMEpoSManager::Table {
    std::string title;
    std::string filePath;  // the Windows path
    std::string nativePath;
    std::string temporaryPath;
    bool text = true;
    char delimiter = '\t';
    bool swap = false;

    int fd = -1;
    int error = 0;             // errno of the first write that failed
    std::string out;           // written, not yet in the file
    bool lineStarted = false;  // a value was written on the current line
    std::unique_ptr<TransposedValues> transposed;

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() { Discard(); }

    // Makes the file the values go into (and the one a swapped table keeps its values in); false (with the
    // error) when they cannot be made.
    bool Create()
    {
        fd = CreateBeside(nativePath, O_WRONLY, temporaryPath);
        if (fd >= 0 && swap) {
            std::string path;
            const int values = CreateBeside(nativePath, O_RDWR, path);
            if (values >= 0) ::unlink(path.c_str());
            const int texts = values >= 0 ? CreateBeside(nativePath, O_RDWR, path) : -1;
            if (texts >= 0) {
                ::unlink(path.c_str());
                transposed = std::make_unique<TransposedValues>(values, texts);
            } else if (values >= 0) {
                const int error = errno;
                ::close(values);
                errno = error;
            }
        }
        if (fd >= 0 && (!swap || transposed)) return true;
        error = errno;
        return false;
    }

    // Drops the file the values went into.
    void Discard()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }

    void Flush()
    {
        if (error == 0) error = WriteWhole(fd, out);
        out.clear();
    }
    void Written()
    {
        if (out.size() >= kWriteBuffer) Flush();
    }

    void BeginValue()
    {
        if (text) {
            if (lineStarted) out += delimiter;
        } else if (!lineStarted) {
            out += "   <Row>";
        }
        lineStarted = true;
    }
    void WriteNumber(double number)
    {
        BeginValue();
        if (text) {
            AppendNumber(out, number, delimiter);
            return;
        }
        out += std::isfinite(number) ? "<Cell><Data ss:Type=\"Number\">" : "<Cell><Data ss:Type=\"String\">";
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out.append(buffer, result.ptr);
        out += "</Data></Cell>";
    }
    // A text; "" is an empty value.
    void WriteText(std::string_view value)
    {
        BeginValue();
        if (text) {
            AppendQuoted(out, value, delimiter);
        } else if (value.empty()) {
            out += "<Cell/>";
        } else {
            out += "<Cell><Data ss:Type=\"String\">";
            AppendXml(out, value);
            out += "</Data></Cell>";
        }
    }
    void WriteLineEnd()
    {
        if (text)
            out += "\r\n";
        else
            out += lineStarted ? "</Row>\n" : "   <Row/>\n";
        lineStarted = false;
    }

    void AddNumber(double number)
    {
        if (transposed) {
            transposed->AddNumber(number);
            return;
        }
        WriteNumber(number);
        Written();
    }
    void AddText(const std::string& value)
    {
        if (transposed) {
            if (value.empty())
                transposed->AddEmpty();
            else
                transposed->AddText(value);
            return;
        }
        WriteText(value);
        Written();
    }
    void NewLine()
    {
        if (transposed) {
            transposed->EndLine();
            return;
        }
        WriteLineEnd();
        Written();
    }

    void WriteHead()
    {
        if (text) return;
        out +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
            " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
            " <Worksheet ss:Name=\"";
        AppendXml(out, SheetName(title));
        out += "\">\n  <Table>\n";
    }

    // A swapped table's lines: a column of the values each.
    void WriteTransposed()
    {
        transposed->ForEachByColumn(
            [this](const TransposedValues::Value& value) {
                if (value.number)
                    WriteNumber(value.value);
                else
                    WriteText(value.text);
                Written();
            },
            [this] { WriteLineEnd(); });
        if (error == 0) error = transposed->Error();
        transposed.reset();
    }

    // Writes the rest and puts the file in its place; false (with the error) when it is not there whole.
    bool Finish()
    {
        if (transposed) {
            WriteTransposed();
        } else if (lineStarted) {
            WriteLineEnd();
        }
        if (!text) out += "  </Table>\n </Worksheet>\n</Workbook>\n";
        Flush();
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        fd = -1;
        if (error == 0 && ::rename(temporaryPath.c_str(), nativePath.c_str()) != 0) error = errno;
        if (error != 0) return false;
        temporaryPath.clear();
        return true;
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

namespace {

std::string CannotWrite(const std::string& path, int error)
{
    std::string text = "The file " + path + " cannot be written";
    if (error != 0) text += std::string(" (") + std::strerror(error) + ")";
    return text + ".";
}

}  // namespace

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
    table->nativePath = QMGenFileUtils::ToNativePath(table->filePath);
    table->text = IsTextFormat(m_settings.GetExportFormat());
    table->delimiter = m_settings.GetDelimiter() == 0 ? '\t' : m_settings.GetDelimiter();
    table->swap = m_settings.GetSwapRowsColumns();
    if (table->nativePath.empty() || !table->Create()) {
        m_lastError = CannotWrite(table->filePath, table->error);
        return -1;
    }
    table->WriteHead();
    const LONG handle = m_nextTable++;
    m_tables.emplace(handle, std::move(table));
    return handle;
}

bool QMEpoSManager::WriteValue(LONG table, const std::string& text)
{
    Table* t = Find(table);
    if (!t) return false;
    t->AddText(text);
    return t->error == 0;
}

bool QMEpoSManager::WriteValue(LONG table, double value)
{
    Table* t = Find(table);
    if (!t) return false;
    t->AddNumber(value);
    return t->error == 0;
}

bool QMEpoSManager::EndLine(LONG table)
{
    Table* t = Find(table);
    if (!t) return false;
    t->NewLine();
    return t->error == 0;
}

bool QMEpoSManager::Close(LONG table, bool)
{
    if (trackinghost::hooks::HasFault(trackinghost::hooks::Fault::Close)) {
        m_tables.erase(table);
        return false;
    }
    Table* t = Find(table);
    if (!t) return false;
    const bool written = t->Finish();
    const std::string path = t->filePath;
    const int error = t->error;
    m_tables.erase(table);
    if (!written) {
        m_lastError = CannotWrite(path, error);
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
