// The stylesheets of the stylesheet directory's "Application" sections, kept
// for the process by their file, and the ones that one viewer page uses
// (PageStylesheets).
#include "desktop/PageStylesheets.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ratio>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "desktop/DesktopRequest.h"
#include "server/AnalysisPlugin.h"
#include "server/ExtendedComError.h"
#include "server/PageLanguage.h"
#include "server/StringUtils.h"
#include "atl/atlcomcli.h"
#include "msxml/msxml.h"
#include "win/codepage.h"
#include "win/kernel.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using namespace desktop;

namespace {

// The sections of the stylesheet directory's "Application" folder, by number.
constexpr const OLECHAR* kApplicationSections[] = {
    u"/Application/Transition", u"/Application/ApplicationHeader", u"/Application/SavedViews",
    u"/Application/Label",      u"/Application/toolbar",
};

// The file of a section under the stylesheet directory.
std::u16string SectionPath(int section)
{
    std::u16string path;
    if (section >= 0 && section < static_cast<int>(std::size(kApplicationSections)))
        path += kApplicationSections[section];
    path += u".xslt";
    return path;
}

}  // namespace

namespace {

constexpr bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c)
{
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The text with its percent-escapes decoded, as the XSLT processor decodes a
// reference: an escape is a byte, and the bytes of each run of escapes are
// UTF-8 text. Nothing when the text names no file that a wide path names: an
// escape that is no "%" and two hexadecimal digits (the processor refuses the
// reference), or a run of bytes that is no UTF-8 text or holds a NUL (the
// processor reads a file whose name no wide path reaches).
std::optional<std::u16string> PercentDecoded(std::u16string_view text)
{
    std::u16string decoded;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != u'%') {
            decoded += text[at++];
            continue;
        }
        std::string bytes;
        while (at < text.size() && text[at] == u'%') {
            if (at + 2 >= text.size() || HexValue(text[at + 1]) < 0 || HexValue(text[at + 2]) < 0) return std::nullopt;
            bytes += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            at += 3;
        }
        if (bytes.find('\0') != std::string::npos) return std::nullopt;
        const int size = static_cast<int>(bytes.size());
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
        if (units <= 0) return std::nullopt;
        std::u16string wide(static_cast<std::size_t>(units), u'\0');
        // Bytes that are no UTF-8 do not come back from the text they convert to.
        if (MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, wide.data(), units) != units ||
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr) != size)
            return std::nullopt;
        std::string back(bytes.size(), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, back.data(), size, nullptr, nullptr);
        if (back != bytes) return std::nullopt;
        decoded += wide;
    }
    return decoded;
}

// The length of the reference's scheme (before its ":"); 0 when it has none.
std::size_t SchemeLength(std::u16string_view reference)
{
    if (reference.empty() || !IsAsciiLetter(reference[0])) return 0;
    for (std::size_t at = 1; at < reference.size(); ++at) {
        const char16_t c = reference[at];
        if (c == u':') return at;
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != u'+' && c != u'-' && c != u'.') return 0;
    }
    return 0;
}

bool SameAsciiText(std::u16string_view text, std::u16string_view lower)
{
    if (text.size() != lower.size()) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char16_t c = text[at];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lower[at]) return false;
    }
    return true;
}

// Whether the path starts with a drive ("C:").
bool HasDrive(std::u16string_view path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':'; }

// The path with its "." and ".." segments taken out; ".." never climbs above
// the root (or the drive) of an absolute path.
std::u16string WithoutDotSegments(std::u16string_view path)
{
    std::u16string result;
    if (HasDrive(path)) {
        result.assign(path.substr(0, 2));
        path.remove_prefix(2);
    }
    const bool absolute = !path.empty() && path.front() == u'/';
    if (absolute) path.remove_prefix(1);
    std::vector<std::u16string_view> segments;
    bool endsInFolder = false;
    for (;;) {
        const std::size_t end = path.find(u'/');
        const std::u16string_view segment = path.substr(0, end);
        const bool last = end == std::u16string_view::npos;
        endsInFolder = false;
        if (segment == u".") {
            endsInFolder = true;
        } else if (segment == u"..") {
            if (!segments.empty() && segments.back() != u"..")
                segments.pop_back();
            else if (!absolute && result.empty())
                segments.push_back(segment);
            endsInFolder = true;
        } else {
            segments.push_back(segment);
        }
        if (last) break;
        path.remove_prefix(end + 1);
    }
    if (absolute) result += u'/';
    for (std::size_t at = 0; at < segments.size(); ++at) {
        if (at > 0) result += u'/';
        result += segments[at];
    }
    if (endsInFolder && !segments.empty()) result += u'/';
    return result;
}

}  // namespace

std::optional<std::u16string> desktop::ResolveStylesheetReference(std::u16string_view base,
                                                                  std::u16string_view reference)
{
    // What comes after the path names no other file.
    reference = reference.substr(0, reference.find_first_of(u"?#"));
    // The file itself.
    if (reference.empty()) reference = base;
    std::u16string ref(reference);
    std::u16string from(base);
    for (std::u16string* text : {&ref, &from})
        for (char16_t& c : *text)
            if (c == u'\\') c = u'/';
    std::optional<std::u16string> path;
    const std::size_t scheme = SchemeLength(ref);
    if (scheme == 1) {
        // A drive.
        path = PercentDecoded(ref);
    } else if (scheme > 1) {
        if (!SameAsciiText(std::u16string_view(ref).substr(0, scheme), u"file")) return std::nullopt;
        std::u16string_view rest = std::u16string_view(ref).substr(scheme + 1);
        if (rest.substr(0, 2) == u"//") {
            rest.remove_prefix(2);
            const std::size_t slash = std::min(rest.find(u'/'), rest.size());
            const std::u16string_view host = rest.substr(0, slash);
            if (!host.empty() && !SameAsciiText(host, u"localhost")) return std::nullopt;
            rest.remove_prefix(slash);
        }
        path = PercentDecoded(rest);
        // file:///C:/folder/file
        if (path && path->size() >= 3 && (*path)[0] == u'/' && HasDrive(std::u16string_view(*path).substr(1)))
            path->erase(0, 1);
    } else if (ref.substr(0, 2) == u"//") {
        // Another host.
        return std::nullopt;
    } else if (!ref.empty() && ref.front() == u'/') {
        path = PercentDecoded(ref);
    } else {
        const std::size_t slash = from.rfind(u'/');
        std::u16string folder = slash == std::u16string::npos ? std::u16string() : from.substr(0, slash + 1);
        // A drive without a folder ("C:file") stands for the drive's folder.
        if (folder.empty() && HasDrive(from)) folder = from.substr(0, 2);
        path = PercentDecoded(ref);
        if (path) path->insert(0, folder);
    }
    if (!path) return std::nullopt;
    return WithoutDotSegments(*path);
}

namespace {

constexpr const OLECHAR* kXsltNamespace = u"http://www.w3.org/1999/XSL/Transform";

// The stylesheet that copies a document as the XSLT processor reads it: its
// entity references replaced by their content, as in every source and
// stylesheet that the processor reads.
constexpr const OLECHAR* kCopyAsRead =
    u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
    u"<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
    u"</xsl:template></xsl:stylesheet>";

// Whether an XPath expression, or an attribute value template, may call the
// function: its name followed, after any XPath white space, by "(".
// Generous: the name at the end of a longer name, or in a string literal,
// counts too.
bool MayCall(std::u16string_view expression, std::u16string_view name)
{
    for (std::size_t at = expression.find(name); at != std::u16string_view::npos;
         at = expression.find(name, at + 1)) {
        std::size_t next = at + name.size();
        while (next < expression.size() && (expression[next] == u' ' || expression[next] == u'\t' ||
                                            expression[next] == u'\r' || expression[next] == u'\n'))
            ++next;
        if (next < expression.size() && expression[next] == u'(') return true;
    }
    return false;
}

// The nodes that an XPath expression selects from the node; an empty list when
// it selects none. Any failure is thrown.
std::vector<CComPtr<IXMLDOMNode>> Selected(IXMLDOMNode* from, const OLECHAR* expression)
{
    CComPtr<IXMLDOMNodeList> list;
    ThrowIfFailed(from->selectNodes(CComBSTR(expression), &list));
    std::vector<CComPtr<IXMLDOMNode>> nodes;
    if (!list) return nodes;
    LONG length = 0;
    ThrowIfFailed(list->get_length(&length));
    for (LONG at = 0; at < length; ++at) {
        CComPtr<IXMLDOMNode> node;
        ThrowIfFailed(list->get_item(at, &node));
        if (!node) Throw(E_UNEXPECTED);
        nodes.push_back(node);
    }
    return nodes;
}

std::u16string TextOf(IXMLDOMNode* node)
{
    CComBSTR text;
    ThrowIfFailed(node->get_text(&text));
    return Text(text);
}

// What a stylesheet document has the XSLT processor read besides itself.
struct StylesheetReads {
    // The files of its xsl:import and xsl:include elements, in document order.
    std::vector<std::u16string> files;
    // It calls generate-id() or document() somewhere.
    bool makesIdsOrReadsDocuments = false;
};

// Whether the document has a document type declaration, whose entities the
// processor reads in place of their references.
bool HasDocumentType(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMNode> child;
    ThrowIfFailed(document->get_firstChild(&child));
    while (child) {
        DOMNodeType type = NODE_INVALID;
        ThrowIfFailed(child->get_nodeType(&type));
        if (type == NODE_DOCUMENT_TYPE) return true;
        CComPtr<IXMLDOMNode> next;
        ThrowIfFailed(child->get_nextSibling(&next));
        child = next;
    }
    return false;
}

// A stylesheet that copies a document as the processor reads it (kCopyAsRead),
// for one use; null when it cannot be had.
using CopierSource = std::function<CComPtr<IXMLDOMDocument>()>;

// What the stylesheet document, loaded from the file, has the processor read:
// found in the document as the processor reads it (a character reference is
// the character it stands for; a document with a document type is looked at in
// a copy made by the processor, so that the content of an entity reference
// counts), where every element of the XSLT namespace, whatever its prefix, and
// every attribute value is looked at; relative references are resolved against
// the file, and the xml:base attributes around them, as the processor resolves
// them. Nothing when that cannot be had.
std::optional<StylesheetReads> ReadsOf(IXMLDOMDocument* stylesheet, std::u16string_view file,
                                       const CopierSource& copier)
{
    if (!stylesheet) return std::nullopt;
    try {
        CComPtr<IXMLDOMDocument> copy = stylesheet;
        if (HasDocumentType(stylesheet)) {
            const CComPtr<IXMLDOMDocument> copyAsRead = copier();
            if (!copyAsRead) return std::nullopt;
            CComBSTR text;
            ThrowIfFailed(stylesheet->transformNode(copyAsRead, &text));
            copy = NewDocument();
            VARIANT_BOOL loaded = VARIANT_FALSE;
            ThrowIfFailed(copy->loadXML(text, &loaded));
            if (loaded == VARIANT_FALSE) return std::nullopt;
        }

        StylesheetReads reads;
        for (const CComPtr<IXMLDOMNode>& attribute : Selected(copy, u"//@*")) {
            const std::u16string value = TextOf(attribute);
            if (MayCall(value, u"generate-id") || MayCall(value, u"document")) reads.makesIdsOrReadsDocuments = true;
        }
        const std::u16string elements = u"//*[namespace-uri()='" + std::u16string(kXsltNamespace) +
                                        u"' and (local-name()='import' or local-name()='include')]";
        for (const CComPtr<IXMLDOMNode>& element : Selected(copy, elements.c_str())) {
            const std::vector<CComPtr<IXMLDOMNode>> hrefs = Selected(element, u"@href");
            if (hrefs.empty()) continue;  // nothing to read: the stylesheet does not compile
            std::optional<std::u16string> base(file);
            for (const CComPtr<IXMLDOMNode>& at : Selected(element, u"ancestor-or-self::*/@xml:base"))
                if (base) base = ResolveStylesheetReference(*base, TextOf(at));
            std::optional<std::u16string> read;
            if (base) read = ResolveStylesheetReference(*base, TextOf(hrefs.front()));
            // A file that cannot be named here (of another host or scheme, which the processor does not read, or
            // one that no wide path names): what the stylesheet reads cannot be told.
            if (!read) return std::nullopt;
            reads.files.push_back(std::move(*read));
        }
        return reads;
    } catch (...) {
        return std::nullopt;
    }
}

// The stylesheets of the sections, kept for the process by their file, with
// every file that the processor reads for them (xsl:import and xsl:include,
// at any depth): a page gets a document loaded from the kept one, which shares
// its content (and so the form its content compiles to, with what it
// imported) until either changes. Each of those files is looked at as the
// processor's loader finds it: at the path that its name leads to, links
// followed, inside the folder that holds the stylesheet's file (links
// followed too), and only when it is a file: no folder, pipe or device. What
// the loader does not read there (nothing, a link out of the folder, a pipe)
// is never opened for reading, and nothing is kept of a stylesheet that names
// it: it is loaded for every page, as in a process of its own (which loads a
// stylesheet whose own file is a link out of the folder from where the link
// leads, and fails one that imports or includes such a file).
// Before a load the status of each of those files is read (device, inode,
// size, modification and change times) through a handle that reads nothing;
// when each is what it was the last time the bytes were compared, and its
// change time lay well in the past then (so a later write cannot carry the
// same times), the kept document is used without reading any file. Otherwise
// the files whose status changed are read (each once for the page) and
// compared with what they held when the kept document was made: when any
// differs (or can be read now and could not then, or the other way round), the
// stylesheet is loaded again and what it reads found anew (and compiled then,
// each file looked at again after it: what is kept is what the files held
// while it was compiled). A stylesheet whose file cannot be read is never kept
// (it loads, and fails, as it always does), nor one whose reads cannot be told
// (it is loaded for every page).
class KeptStylesheets {
public:
    // The kept stylesheet of the file under the stylesheet directory (null
    // when nothing is kept of it).
    KeptStylesheet Find(const std::u16string& path)
    {
        CComBSTR directory;
        ThrowIfFailed(GetStylesheetPath(&directory));
        const std::u16string file = Text(directory) + path;
        const std::u16string root = ReadRootOf(file);
        std::vector<Watched> watched;
        KeptStylesheet kept;
        {
            std::shared_lock<std::shared_mutex> guard(m_mutex);
            const auto found = m_kept.find(file);
            if (found != m_kept.end()) {
                watched = found->second.files;
                kept = found->second.kept;
            }
        }
        Looked looked;
        if (!watched.empty() && Unchanged(file, root, watched, kept.version, looked)) return kept;
        return Remake(path, file, root, looked);
    }

    // A document of its own for a page, loaded from the kept one (whose content it shares).
    static CComPtr<IXMLDOMDocument> CopyOf(IXMLDOMDocument* kept)
    {
        CComPtr<IXMLDOMDocument> copy = NewDocument();
        ThrowIfFailed(copy->put_async(VARIANT_FALSE));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ThrowIfFailed(copy->load(CComVariant(static_cast<IDispatch*>(kept)), &loaded));
        if (loaded == VARIANT_FALSE) Throw(E_FAIL);
        return copy;
    }

    CComPtr<IXMLDOMDocument> Load(const std::u16string& path)
    {
        const KeptStylesheet kept = Find(path);
        if (!kept.document) return LoadStylesheet(path);
        return CopyOf(kept.document);
    }

private:
    // A file's status as far as a change of its content shows in it.
    struct Stamp {
        DWORD volume = 0;
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // 100-nanosecond intervals since 1601
        std::int64_t changed = 0;   // 100-nanosecond intervals since 1601
        // The change time lay this far behind the clock when the status was read.
        bool settled = false;

        bool operator==(const Stamp& other) const
        {
            return volume == other.volume && index == other.index && size == other.size &&
                   modified == other.modified && changed == other.changed;
        }
    };

    // A file that a kept stylesheet was made from, and what it held then.
    struct Watched {
        std::u16string file;
        // Null when the processor reads nothing there (nothing is there, or nothing that it may read).
        std::shared_ptr<const std::string> bytes;
        std::optional<Stamp> stamp;  // the settled status the bytes were last found equal under
    };

    struct Entry {
        std::vector<Watched> files;  // the stylesheet's own file first
        KeptStylesheet kept;
    };

    // What one page read of the files, by file, each with the status read before it: a file is read once for a
    // page.
    using Looked = std::unordered_map<std::u16string, Watched>;

    // A write within the same tick of the file system's clock may leave every time as it was: only a status
    // whose change time is older than this is trusted to tell a later write.
    static constexpr std::chrono::seconds kSettled{3};

    // An open file (or folder), closed with the object.
    class OpenFile {
    public:
        OpenFile(const std::u16string& file, DWORD access, DWORD flags)
            : m_handle(CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, flags, nullptr))
        {
        }
        ~OpenFile()
        {
            if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        }
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        HANDLE Handle() const { return m_handle; }
        bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

    private:
        HANDLE m_handle;
    };

    // The path that the name of the open file leads to, links followed; empty when it cannot be had.
    static std::u16string FinalPathOf(HANDLE handle)
    {
        std::u16string path(MAX_PATH, u'\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0) break;
            if (length < path.size()) {
                path.resize(length);
                return path;
            }
            path.assign(length, u'\0');
        }
        return {};
    }

    // The folder that the processor reads a stylesheet's imports and includes from: the one that holds the
    // stylesheet's file, at the path that its name leads to (empty when there is none).
    static std::u16string ReadRootOf(const std::u16string& file)
    {
        const std::size_t separator = file.find_last_of(u"/\\");
        if (separator == std::u16string::npos) return {};
        const OpenFile folder(file.substr(0, separator), 0, FILE_FLAG_BACKUP_SEMANTICS);
        return folder.IsOpen() ? FinalPathOf(folder.Handle()) : std::u16string();
    }

    // Whether the path lies inside the folder (in it, or in a folder below it).
    static bool Inside(const std::u16string& folder, const std::u16string& path)
    {
        if (folder.empty()) return false;
        std::u16string prefix = folder;
        if (prefix.back() != u'\\') prefix += u'\\';
        return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
    }

    static std::uint64_t Wide(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

    // The status of the file that the processor reads at the path, through a handle that reads nothing; nothing
    // when it reads none there: nothing is there, or no file (a folder, a pipe, a device), or the path leads out
    // of the root.
    static std::optional<Stamp> StampOf(const std::u16string& file, const std::u16string& root)
    {
        const OpenFile open(file, 0, 0);
        BY_HANDLE_FILE_INFORMATION information{};
        FILE_BASIC_INFO times{};
        if (!open.IsOpen() || GetFileType(open.Handle()) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(open.Handle(), &information) ||
            !GetFileInformationByHandleEx(open.Handle(), FileBasicInfo, &times, sizeof times) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !Inside(root, FinalPathOf(open.Handle())))
            return std::nullopt;
        Stamp stamp{information.dwVolumeSerialNumber, Wide(information.nFileIndexHigh, information.nFileIndexLow),
                    Wide(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime.QuadPart,
                    times.ChangeTime.QuadPart};
        // The clock in the same unit: 100-nanosecond intervals since 1601-01-01.
        using Intervals = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
        constexpr Intervals kFrom1601To1970 = std::chrono::seconds(11644473600LL);
        const std::int64_t now =
            (std::chrono::duration_cast<Intervals>(std::chrono::system_clock::now().time_since_epoch()) +
             kFrom1601To1970)
                .count();
        const std::int64_t margin = std::chrono::duration_cast<Intervals>(kSettled).count();
        stamp.settled = stamp.changed < now - margin && stamp.modified < now - margin;
        return stamp;
    }

    // What an entry keeps of a status read just before its bytes were compared: nothing unless it is settled.
    static std::optional<Stamp> SettledOnly(const std::optional<Stamp>& stamp)
    {
        if (stamp && stamp->settled) return stamp;
        return std::nullopt;
    }

    // The bytes of the file whose status is the stamp; nothing when it cannot be read, or another file (or no
    // file) has come to its path since the status was read.
    static std::optional<std::string> BytesOf(const std::u16string& file, const Stamp& stamp)
    {
        const OpenFile open(file, GENERIC_READ, 0);
        BY_HANDLE_FILE_INFORMATION information{};
        if (!open.IsOpen() || GetFileType(open.Handle()) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(open.Handle(), &information) ||
            information.dwVolumeSerialNumber != stamp.volume ||
            Wide(information.nFileIndexHigh, information.nFileIndexLow) != stamp.index)
            return std::nullopt;
        std::string bytes;
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(open.Handle(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
            if (read == 0) return bytes;
            bytes.append(buffer, read);
        }
    }

    // The file under the status just read: with its bytes when there is one.
    static Watched Read(const std::u16string& file, const std::optional<Stamp>& stamp)
    {
        Watched read{file, nullptr, stamp};
        if (stamp)
            if (std::optional<std::string> bytes = BytesOf(file, *stamp))
                read.bytes = std::make_shared<const std::string>(std::move(*bytes));
        return read;
    }

    // Whether the file holds what its record holds (both nothing, or the same bytes).
    static bool Holds(const Watched& now, const Watched& record)
    {
        if (!now.bytes || !record.bytes) return !now.bytes && !record.bytes;
        return *now.bytes == *record.bytes;
    }

    // Whether every file that the kept stylesheet of the version was made from holds what it held then; the
    // statuses under which they were found so are kept for the next time. What it reads is left in `looked`.
    bool Unchanged(const std::u16string& file, const std::u16string& root, const std::vector<Watched>& watched,
                   std::uint64_t version, Looked& looked)
    {
        // Every status before any bytes: a write after it changes the status that the next load sees.
        std::vector<std::optional<Stamp>> stamps;
        stamps.reserve(watched.size());
        const auto trusted = [&](std::size_t at) {
            return stamps[at] && stamps[at]->settled && watched[at].stamp && *watched[at].stamp == *stamps[at];
        };
        bool settled = true;
        for (const Watched& each : watched) {
            stamps.push_back(StampOf(each.file, root));
            settled = settled && trusted(stamps.size() - 1);
        }
        if (settled) return true;
        for (std::size_t at = 0; at < watched.size(); ++at) {
            if (trusted(at)) continue;
            Watched now = Read(watched[at].file, stamps[at]);
            const bool holds = Holds(now, watched[at]);
            looked.insert_or_assign(now.file, std::move(now));
            if (!holds) return false;
        }
        std::lock_guard<std::shared_mutex> guard(m_mutex);
        const auto found = m_kept.find(file);
        if (found != m_kept.end() && found->second.kept.version == version)
            for (std::size_t at = 0; at < watched.size(); ++at) found->second.files[at].stamp = SettledOnly(stamps[at]);
        return true;
    }

    // Loads the stylesheet of the file anew and keeps it with every file that it has the processor read. The
    // processor reads the files that the stylesheet imports or includes when it compiles it: the stylesheet is
    // compiled here, and then each file is looked at again. Kept only when every file held, all that time, what
    // its record holds: else a file written meanwhile, and written back later, would leave the compiled form
    // holding what no file holds any more. Made again a few times while files change under it; when they go on
    // changing, the last one serves this page only and nothing is kept. The first making takes what the page
    // has already read of the files from `looked`.
    KeptStylesheet Remake(const std::u16string& path, const std::u16string& file, const std::u16string& root,
                          Looked& looked)
    {
        for (int attempt = 1;; ++attempt) {
            std::vector<Watched> files;
            KeptStylesheet kept = Made(path, file, root, files, looked);
            looked.clear();
            // Its file cannot be read: it is not kept (it loads, and fails, as it always does).
            if (files.empty()) return kept;
            if (kept.document) Compile(kept.document);
            const bool held = StillAsWatched(files, root);
            std::lock_guard<std::shared_mutex> guard(m_mutex);
            kept.version = ++m_versions;
            if (held) {
                m_kept.insert_or_assign(file, Entry{std::move(files), kept});
                return kept;
            }
            if (attempt == kRemakes) {
                m_kept.erase(file);
                return kept;
            }
        }
    }

    // How many times a stylesheet is made while the files that it reads change under it.
    static constexpr int kRemakes = 3;

    // The stylesheet of the file loaded anew, with every file that it has the processor read in `files`, each
    // with its status and bytes as they were before anything was loaded from it (as `looked` holds them, for
    // those that it holds). Nothing of it (and no files) when its file cannot be read.
    KeptStylesheet Made(const std::u16string& path, const std::u16string& file, const std::u16string& root,
                        std::vector<Watched>& files, const Looked& looked)
    {
        const auto watch = [&](const std::u16string& name) {
            const auto found = looked.find(name);
            files.push_back(found != looked.end() ? found->second : Read(name, StampOf(name, root)));
            return files.back().bytes;
        };
        if (!watch(file)) {
            files.clear();
            return {};
        }
        KeptStylesheet kept{LoadStylesheet(path), 0, false};
        const CopierSource copier = [this] { return Copier(); };
        std::optional<StylesheetReads> reads = ReadsOf(kept.document, file, copier);
        if (reads) {
            kept.keepsFragments = reads->files.empty() && !reads->makesIdsOrReadsDocuments;
            // The files it reads, and those they read in turn, each once.
            std::deque<std::u16string> pending(reads->files.begin(), reads->files.end());
            std::unordered_set<std::u16string> seen{ResolveStylesheetReference(file, u"").value_or(file)};
            while (reads && !pending.empty()) {
                const std::u16string next = std::move(pending.front());
                pending.pop_front();
                if (!seen.insert(next).second) continue;
                // A file that the processor does not read: the stylesheet does not compile, and nothing is kept
                // of it (the file stays watched, so that the page after the one that finds it readable keeps it).
                const std::shared_ptr<const std::string> bytes = watch(next);
                reads = bytes ? ReadsOf(ParsedOrNull(*bytes), next, copier) : std::nullopt;
                if (reads) pending.insert(pending.end(), reads->files.begin(), reads->files.end());
            }
        }
        // What it reads cannot be told: every page loads it anew, as a process of its own would.
        if (!reads) kept.document = nullptr;
        return kept;
    }

    // Has the processor compile the stylesheet, with every file that it imports or includes, and keep the
    // compiled form with its content (which every copy of it shares): a transformation of an empty document.
    // Whether the stylesheet compiles or runs is for the page's own transformation to tell.
    static void Compile(IXMLDOMDocument* stylesheet)
    {
        try {
            const CComPtr<IXMLDOMDocument> empty = NewDocument();
            CComBSTR ignored;
            empty->transformNode(stylesheet, &ignored);
        } catch (...) {
        }
    }

    // Whether every file holds what it held when it was watched, under the same status; the statuses under which
    // the bytes were found so are kept (the settled ones) for the next time. A file whose status was settled when
    // it was watched, and is the same, has not been written since, and is not read again.
    static bool StillAsWatched(std::vector<Watched>& files, const std::u16string& root)
    {
        for (Watched& each : files) {
            const std::optional<Stamp> stamp = StampOf(each.file, root);
            if (stamp != each.stamp || (!(stamp && each.stamp->settled) && !Holds(Read(each.file, stamp), each)))
                return false;
            each.stamp = SettledOnly(stamp);
        }
        return true;
    }

    // A document of its own of the stylesheet that copies a document as the processor reads it, loaded from the
    // one that the process keeps (so that it is compiled once); null when it cannot be had.
    CComPtr<IXMLDOMDocument> Copier()
    {
        try {
            {
                std::lock_guard<std::mutex> guard(m_copierMutex);
                if (!m_copier) {
                    CComPtr<IXMLDOMDocument> copier = NewDocument();
                    VARIANT_BOOL loaded = VARIANT_FALSE;
                    ThrowIfFailed(copier->loadXML(CComBSTR(kCopyAsRead), &loaded));
                    if (loaded == VARIANT_FALSE) return nullptr;
                    m_copier = copier;
                }
            }
            return CopyOf(m_copier);
        } catch (...) {
            return nullptr;
        }
    }

    // The document that the bytes of a file that a stylesheet reads hold; null when they hold none.
    static CComPtr<IXMLDOMDocument> ParsedOrNull(const std::string& bytes)
    {
        if (bytes.size() > std::numeric_limits<ULONG>::max()) return nullptr;
        CComVariant source;
        source.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        if (!source.parray) return nullptr;
        source.vt = VT_ARRAY | VT_UI1;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(source.parray, &data))) return nullptr;
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        SafeArrayUnaccessData(source.parray);
        CComPtr<IXMLDOMDocument> document = NewDocument();
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(document->load(source, &loaded)) || loaded == VARIANT_FALSE) return nullptr;
        return document;
    }

    std::shared_mutex m_mutex;
    std::unordered_map<std::u16string, Entry> m_kept;
    std::uint64_t m_versions = 0;
    std::mutex m_copierMutex;
    CComPtr<IXMLDOMDocument> m_copier;  // set once, never changed after
};

KeptStylesheets& TheKeptStylesheets()
{
    static KeptStylesheets kept;
    return kept;
}

}  // namespace

desktop::PageStylesheets::Section& desktop::PageStylesheets::Found(int section)
{
    Section& found = m_sections[section];
    if (!found.found) {
        found.kept = TheKeptStylesheets().Find(SectionPath(section));
        found.found = true;
    }
    return found;
}

IXMLDOMDocument* desktop::PageStylesheets::Stylesheet(int section)
{
    Section& found = Found(section);
    if (!found.loaded) {
        // With nothing kept of it, loaded from its file (the process has looked at it for the page already).
        found.loaded = found.kept.document ? KeptStylesheets::CopyOf(found.kept.document)
                                           : LoadStylesheet(SectionPath(section));
    }
    return found.loaded;
}

std::optional<std::uint64_t> desktop::PageStylesheets::KeepingVersion(int section)
{
    const Section& found = Found(section);
    if (!found.kept.document || !found.kept.keepsFragments) return std::nullopt;
    return found.kept.version;
}

void CAnalysisPlugin::LoadApplicationStylesheet(int section, IXMLDOMDocument** stylesheet)
{
    if (!stylesheet) Throw(E_POINTER);
    *stylesheet = nullptr;
    *stylesheet = TheKeptStylesheets().Load(SectionPath(section)).Detach();
}
