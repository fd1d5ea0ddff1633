// The stylesheets of the stylesheet directory's "Application" sections, kept
// for the process by their file, and the ones that one viewer page uses
// (PageStylesheets).
#include "desktop/PageStylesheets.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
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

// The text with its percent-escapes decoded, each run of them as UTF-8; a run
// that is no UTF-8 stays as it was written.
std::u16string PercentDecoded(std::u16string_view text)
{
    std::u16string decoded;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t from = at;
        std::string bytes;
        while (at + 2 < text.size() && text[at] == u'%' && HexValue(text[at + 1]) >= 0 &&
               HexValue(text[at + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            at += 3;
        }
        if (bytes.empty()) {
            decoded += text[at++];
            continue;
        }
        const int size = static_cast<int>(bytes.size());
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
        std::u16string wide(units > 0 ? static_cast<std::size_t>(units) : 0, u'\0');
        // Bytes that are no UTF-8 do not come back from the text they convert to.
        if (units > 0 && MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, wide.data(), units) == units &&
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr) == size) {
            std::string back(bytes.size(), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, back.data(), size, nullptr, nullptr);
            if (back == bytes) {
                decoded += wide;
                continue;
            }
        }
        decoded.append(text.substr(from, at - from));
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
    std::u16string path;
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
        if (path.size() >= 3 && path[0] == u'/' && HasDrive(std::u16string_view(path).substr(1))) path.erase(0, 1);
    } else if (ref.substr(0, 2) == u"//") {
        // Another host.
        return std::nullopt;
    } else if (!ref.empty() && ref.front() == u'/') {
        path = PercentDecoded(ref);
    } else {
        const std::size_t slash = from.rfind(u'/');
        path = slash == std::u16string::npos ? std::u16string() : from.substr(0, slash + 1);
        // A drive without a folder ("C:file") stands for the drive's folder.
        if (path.empty() && HasDrive(from)) path = from.substr(0, 2);
        path += PercentDecoded(ref);
    }
    return WithoutDotSegments(path);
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
            // The processor reads nothing of another host or scheme (the stylesheet does not compile).
            if (read) reads.files.push_back(std::move(*read));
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
// imported) until either changes. Before a load the status of each of those
// files is read (device, inode, size, modification and change times); when
// each is what it was the last time the bytes were compared, and its change
// time lay well in the past then (so a later write cannot carry the same
// times), the kept document is used without reading any file. Otherwise the
// files whose status changed are read and compared with what they held when
// the kept document was made: when any differs (or can be read now and could
// not then, or the other way round), the stylesheet is loaded again and what
// it reads found anew (and compiled then, each file looked at again after it:
// what is kept is what the files held while it was compiled). A stylesheet
// whose file cannot be read is never kept (it loads, and fails, as it always
// does), nor one whose reads cannot be told (it is loaded for every page).
class KeptStylesheets {
public:
    // The kept stylesheet of the file under the stylesheet directory (null
    // when nothing is kept of it).
    KeptStylesheet Find(const std::u16string& path)
    {
        CComBSTR directory;
        ThrowIfFailed(GetStylesheetPath(&directory));
        const std::u16string file = Text(directory) + path;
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
        if (!watched.empty() && Unchanged(file, watched, kept.version)) return kept;
        return Remake(path, file);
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
        std::shared_ptr<const std::string> bytes;  // null when it could not be read
        std::optional<Stamp> stamp;  // the settled status the bytes were last found equal under
    };

    struct Entry {
        std::vector<Watched> files;  // the stylesheet's own file first
        KeptStylesheet kept;
    };

    // A write within the same tick of the file system's clock may leave every time as it was: only a status
    // whose change time is older than this is trusted to tell a later write.
    static constexpr std::chrono::seconds kSettled{3};

    // An open file, closed with the object.
    class OpenFile {
    public:
        explicit OpenFile(const std::u16string& file)
            : m_handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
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

    static std::optional<Stamp> StampOf(const std::u16string& file)
    {
        const OpenFile open(file);
        BY_HANDLE_FILE_INFORMATION information{};
        FILE_BASIC_INFO times{};
        if (!open.IsOpen() || !GetFileInformationByHandle(open.Handle(), &information) ||
            !GetFileInformationByHandleEx(open.Handle(), FileBasicInfo, &times, sizeof times) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        const auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
        Stamp stamp{information.dwVolumeSerialNumber, wide(information.nFileIndexHigh, information.nFileIndexLow),
                    wide(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime.QuadPart,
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

    // The bytes of a file; nothing when it cannot be read.
    static std::optional<std::string> BytesOf(const std::u16string& file)
    {
        const OpenFile open(file);
        if (!open.IsOpen()) return std::nullopt;
        std::string bytes;
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(open.Handle(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
            if (read == 0) return bytes;
            bytes.append(buffer, read);
        }
    }

    // Whether every file that the kept stylesheet of the version was made from holds what it held then; the
    // statuses under which they were found so are kept for the next time.
    bool Unchanged(const std::u16string& file, const std::vector<Watched>& watched, std::uint64_t version)
    {
        // Every status before any bytes: a write after it changes the status that the next load sees.
        std::vector<std::optional<Stamp>> stamps;
        stamps.reserve(watched.size());
        bool settled = true;
        for (const Watched& each : watched) {
            stamps.push_back(StampOf(each.file));
            const std::optional<Stamp>& stamp = stamps.back();
            settled = settled && stamp && stamp->settled && each.stamp && *each.stamp == *stamp;
        }
        if (settled) return true;
        for (std::size_t at = 0; at < watched.size(); ++at) {
            const Watched& each = watched[at];
            if (stamps[at] && stamps[at]->settled && each.stamp && *each.stamp == *stamps[at]) continue;
            const std::optional<std::string> bytes = BytesOf(each.file);
            if (bytes.has_value() != (each.bytes != nullptr) || (bytes && *bytes != *each.bytes)) return false;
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
    // changing, the last one serves this page only and nothing is kept.
    KeptStylesheet Remake(const std::u16string& path, const std::u16string& file)
    {
        for (int attempt = 1;; ++attempt) {
            std::vector<Watched> files;
            KeptStylesheet kept = Made(path, file, files);
            // Its file cannot be read: it is not kept (it loads, and fails, as it always does).
            if (files.empty()) return kept;
            if (kept.document) Compile(kept.document);
            const bool held = StillAsWatched(files);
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
    // with its status and bytes as they were before anything was loaded from it. Nothing of it (and no files)
    // when its file cannot be read.
    KeptStylesheet Made(const std::u16string& path, const std::u16string& file, std::vector<Watched>& files)
    {
        const auto watch = [&files](const std::u16string& name) {
            std::optional<Stamp> stamp = StampOf(name);
            std::optional<std::string> bytes = BytesOf(name);
            files.push_back({name, bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr,
                             std::move(stamp)});
            return files.back().bytes != nullptr;
        };
        if (!watch(file)) {
            files.clear();
            return {};
        }
        KeptStylesheet kept{LoadStylesheet(path), 0, false};
        const CopierSource copier = [this] { return Copier(); };
        // Only the files of the stylesheet's folder (and the folders below it) are read for it: a reference
        // to any other file, which the processor may read in another way, makes what it reads unknown.
        const std::u16string self = ResolveStylesheetReference(file, u"").value_or(file);
        const std::u16string folder = self.substr(0, self.rfind(u'/') + 1);
        const auto inFolder = [&folder](const StylesheetReads& reads) {
            for (const std::u16string& read : reads.files)
                if (folder.empty() || read.size() <= folder.size() || read.compare(0, folder.size(), folder) != 0)
                    return false;
            return true;
        };
        std::optional<StylesheetReads> reads = ReadsOf(kept.document, file, copier);
        if (reads && !inFolder(*reads)) reads.reset();
        if (reads) {
            kept.keepsFragments = reads->files.empty() && !reads->makesIdsOrReadsDocuments;
            // The files it reads, and those they read in turn, each once.
            std::deque<std::u16string> pending(reads->files.begin(), reads->files.end());
            std::unordered_set<std::u16string> seen{self};
            while (reads && !pending.empty()) {
                const std::u16string next = std::move(pending.front());
                pending.pop_front();
                if (!seen.insert(next).second || !watch(next)) continue;
                reads = ReadsOf(LoadedOrNull(next), next, copier);
                if (reads && !inFolder(*reads)) reads.reset();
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
    // the bytes were found so are kept (the settled ones) for the next time.
    static bool StillAsWatched(std::vector<Watched>& files)
    {
        for (Watched& each : files) {
            const std::optional<Stamp> stamp = StampOf(each.file);
            const std::optional<std::string> bytes = BytesOf(each.file);
            if (stamp != each.stamp || bytes.has_value() != (each.bytes != nullptr) || (bytes && *bytes != *each.bytes))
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

    // The document of a file that a stylesheet reads; null when it does not load.
    static CComPtr<IXMLDOMDocument> LoadedOrNull(const std::u16string& file)
    {
        CComPtr<IXMLDOMDocument> document = NewDocument();
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(document->load(CComVariant(file.c_str()), &loaded)) || loaded == VARIANT_FALSE) return nullptr;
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
        if (found.kept.document)
            found.loaded = KeptStylesheets::CopyOf(found.kept.document);
        else
            CAnalysisPlugin::LoadApplicationStylesheet(section, &found.loaded);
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
