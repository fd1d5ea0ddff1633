// The stylesheets of the stylesheet directory's "Application" sections, kept
// for the process by their file, and the ones that one viewer page uses
// (PageStylesheets).
#include "desktop/PageStylesheets.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <ratio>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/DesktopRequest.h"
#include "server/AnalysisPlugin.h"
#include "server/ExtendedComError.h"
#include "server/PageLanguage.h"
#include "server/StringUtils.h"
#include "atl/atlcomcli.h"
#include "msxml/msxml.h"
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

// The stylesheets of the sections, kept for the process by their file: a page
// gets a document loaded from the kept one, which shares its content (and so
// the form its content compiles to) until either changes. Before a load the
// file's status is read (device, inode, size, modification and change times);
// when it is what it was the last time the bytes were compared, and that change
// time lay well in the past then (so a later write cannot carry the same times),
// the kept document is used without reading the file. Otherwise the file is
// read and compared with what it held when the kept document was made: a file
// whose bytes differ is loaded again, and a file that cannot be read is never
// kept (it loads, and fails, as it always does).
class KeptStylesheets {
public:
    // The kept stylesheet of the file under the stylesheet directory (null
    // when the file cannot be read: such a file is never kept).
    KeptStylesheet Find(const std::u16string& path)
    {
        CComBSTR directory;
        ThrowIfFailed(GetStylesheetPath(&directory));
        const std::u16string file = Text(directory) + path;
        // Read before the bytes: a write after it changes the status that the next load sees.
        const std::optional<Stamp> stamp = StampOf(file);
        if (stamp && stamp->settled) {
            std::shared_lock<std::shared_mutex> guard(m_mutex);
            const auto found = m_kept.find(file);
            if (found != m_kept.end() && found->second.stamp && *found->second.stamp == *stamp)
                return found->second.kept;
        }
        const std::optional<std::string> bytes = BytesOf(file);
        if (!bytes) return {};
        {
            std::lock_guard<std::shared_mutex> guard(m_mutex);
            const auto found = m_kept.find(file);
            if (found != m_kept.end() && found->second.bytes == *bytes) {
                found->second.stamp = SettledOnly(stamp);
                return found->second.kept;
            }
        }
        // Kept under the bytes read before it was loaded: a file written meanwhile is loaded again next time.
        KeptStylesheet kept{LoadStylesheet(path), 0, false};
        kept.keepsFragments = !ReadsOtherFiles(kept.document);
        std::lock_guard<std::shared_mutex> guard(m_mutex);
        kept.version = ++m_versions;
        m_kept.insert_or_assign(file, Entry{*bytes, SettledOnly(stamp), kept});
        return kept;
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

    struct Entry {
        std::string bytes;
        std::optional<Stamp> stamp;  // the settled status the bytes were last found equal under
        KeptStylesheet kept;
    };

    // Whether a stylesheet may read files besides itself (xsl:import,
    // xsl:include, document()) or makes what no input holds (generate-id()):
    // then what it renders may change while neither its file nor its input
    // does. Read from its text, generously: a name that merely looks like one
    // of these counts too.
    static bool ReadsOtherFiles(IXMLDOMDocument* stylesheet)
    {
        CComBSTR xml;
        if (FAILED(stylesheet->get_xml(&xml))) return true;
        const std::u16string_view text = View(xml);
        const auto called = [&](std::u16string_view name) {
            for (std::size_t at = text.find(name); at != std::u16string_view::npos; at = text.find(name, at + 1)) {
                std::size_t next = at + name.size();
                while (next < text.size() && (text[next] == u' ' || text[next] == u'\t' || text[next] == u'\r' ||
                                              text[next] == u'\n'))
                    ++next;
                if (next < text.size() && text[next] == u'(') return true;
            }
            return false;
        };
        const auto element = [&](std::u16string_view name) {
            for (std::size_t at = text.find(name); at != std::u16string_view::npos; at = text.find(name, at + 1))
                if (at > 0 && (text[at - 1] == u':' || text[at - 1] == u'<')) return true;
            return false;
        };
        return called(u"document") || called(u"generate-id") || element(u"import") || element(u"include");
    }

    // The bytes of a stylesheet's file; nothing when it cannot be read.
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

    std::shared_mutex m_mutex;
    std::unordered_map<std::u16string, Entry> m_kept;
    std::uint64_t m_versions = 0;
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
