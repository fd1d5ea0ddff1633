// The destination summary of an instance: where the output of its run goes
// (an FTP server, e-mail, a disk directory or users' inboxes), read through the
// destination plug-in of the destination's kind.
#include <algorithm>
#include <array>

#include "pages/InstancePageParts.h"
#include "pages/InstancePages.h"
#include "pages/ObjectAdminPage.h"
#include "qorlib/JNRUrl.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SPath.h"
#include "qorlib/SQueryString.h"
#include "qorlib/SWebEncode.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;
using namespace pages::instance;

namespace {

// Function names that failure reports carry: kBuild for BuildDestinationInformation and its
// lambdas, kPlugin for GetDestinationPlugin.
constexpr const char* kBuild = "CObjectAdminPage::BuildDestinationInformation";
constexpr const char* kPlugin = "CObjectAdminPage::GetDestinationPlugin";

// The parent of the destination plug-ins.
constexpr LONG kDestinationPluginsId = 29;
// At most this many recipients are looked up, in one query.
constexpr LONG kMaxRecipients = 1000;

// Message appended to the summary when the destination's name cannot be read or is empty.
constexpr UINT kDefaultDestination = 49879;
// Message used when no plug-in object carries the destination's name; unlike kDefaultDestination
// it replaces the whole summary instead of being appended.
constexpr UINT kNoPlugin = 45058;

// Summary templates.
constexpr UINT kFtpDirectory = 12002;    // directory, server
// Chosen instead of kFtpDirectory when shownFileName gives a non-empty file name; the values are
// streamed in the order the trailing comments give.
constexpr UINT kFtpFile = 11780;         // file, directory, server
constexpr UINT kMail = 11781;            // addresses, subject
constexpr UINT kDiskDirectory = 12003;   // directory
constexpr UINT kDiskFile = 11779;        // file, directory
// kInbox is the default; kInboxShortcut replaces it only when the managed options' flag reads
// exactly 1. Both take one value, the comma-separated recipient names.
constexpr UINT kInbox = 12099;           // recipients
constexpr UINT kInboxShortcut = 12100;   // recipients

// Selects which options interface BuildDestinationInformation's switch queries from the plug-in's
// schedule options.
enum class Kind { Ftp, Smtp, Disk, Managed };

// The known destination kinds in the order in which a name is compared with them.
struct KnownKind {
    Kind kind;
    const OLECHAR* name;
    // Message shown instead of any details when a destination of this kind reports itself empty.
    UINT emptyText;
};
// FindKind compares a name with these entries in this order and returns the first equal one.
constexpr std::array<KnownKind, 4> kKinds{{
    {Kind::Ftp, kFtpDestinationKind, 49923},
    {Kind::Smtp, kSmtpDestinationKind, 49925},
    {Kind::Disk, kDiskDestinationKind, 49924},
    {Kind::Managed, kManagedDestinationKind, 61797},
}};

// Returns a pointer into kKinds, valid for the program's lifetime, or nullptr. With nullptr
// BuildDestinationInformation skips the emptiness check, still looks up the plug-in, then asserts
// and returns false.
const KnownKind* FindKind(const SWCharString& name)
{
    for (const KnownKind& known : kKinds)
        if (name.compare(known.name) == 0) return &known;
    return nullptr;
}

// Reports a failure to the error log; its text lands in errorText.
void ReportFailure(ErrorLog* errorLog, HRESULT hr, int line, const char* function, SWCharString& errorText)
{
    CBasicPage::ReportCOMError(errorLog, hr, kSourceFile, line, function, errorText);
}

// The start time as the file-name key shows it, in the local time zone.
SWCharString StartText(ISInfoObject* instance)
{
    CComVariant start;
    // Any failure in reading, converting or formatting gives an empty string;
    // ReplaceExtPlaceholder then leaves %SI_STARTTIME% in the pattern as typed.
    if (FAILED(instance->get_Property(CComBSTR(u"SI_STARTTIME"), &start))) return {};
    // Converts in place, so a start time stored in any type VariantChangeType can turn into
    // VT_DATE is still accepted.
    if (FAILED(VariantChangeType(&start, &start, 0, VT_DATE))) return {};
    QorLib301::SDateTime moment;
    if (!QorLib301::sicDATEToSDateTime(start.date, moment, QorLib301::STimeZone::TZ_Local)) return {};
    return moment.Format(u"yyyy-MM-dd-HH-mm-ss", QorLib301::STimeZone::TZ_Local);
}

// The values of an instance that a destination's file-name pattern may use.
struct InstanceValues {
    SWCharString title;
    SWCharString id;
    SWCharString owner;
    SWCharString start;
};

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

HRESULT GetObjectFileName(ISInfoObject* object, BSTR* fileName)
{
    // Returns E_POINTER for a null object or out-parameter, or when the object gives no file
    // collection.
    if (!object || !fileName) return E_POINTER;
    CComPtr<ISFiles> files;
    HRESULT hr = object->get_Files(&files);
    if (FAILED(hr)) return hr;
    if (!files) return E_POINTER;
    LONG size = 0;
    // Asks for file 1, the first entry; the size is read only to satisfy the call. The caller owns
    // the returned BSTR.
    return files->GetFileInfo(1, fileName, &size);
}

// True only when destination is non-null, get_Empty succeeds and reports VARIANT_TRUE; a failing
// call counts as not empty.
bool IsDestinationEmpty(ISDestination* destination)
{
    VARIANT_BOOL empty = VARIANT_FALSE;
    return destination && SUCCEEDED(destination->get_Empty(&empty)) && empty == VARIANT_TRUE;
}

void ReplaceExtPlaceholder(const SWCharString& title, const SWCharString& id, const SWCharString& owner,
                           const SWCharString& startTime, const SWCharString& fileName, SWCharString& pattern)
{
    SWCharString extension;
    // %EXT% is taken from the extension part SplitPath gives for fileName, minus its first
    // character. If SplitPath fails or gives nothing, extension stays empty, yet %EXT% is still
    // replaced, by empty text, because the key is added whenever fileName is non-empty.
    if (!fileName.isEmpty()) {
        OLECHAR buffer[256] = {};
        if (QorLib301::SplitPath(fileName.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, buffer, std::size(buffer),
                                 u'\\') &&
            buffer[0] != 0)
            extension = SWCharString(buffer + 1);
    }
    struct Key {
        std::u16string_view key;
        const SWCharString* value;
    };
    // At each position the keys are tried in this order and the first match wins; no key is a
    // prefix of another, so the order does not change the result.
    std::vector<Key> keys{{u"%SI_NAME%", &title}, {u"%SI_ID%", &id}, {u"%SI_OWNER%", &owner}};
    // Without a start time or a file name the key is left out, so its literal text stays in the
    // pattern.
    if (!startTime.isEmpty()) keys.push_back({u"%SI_STARTTIME%", &startTime});
    if (!fileName.isEmpty()) keys.push_back({u"%EXT%", &extension});

    // One pass: what a key is replaced by is never searched for keys.
    const std::u16string& text = pattern.str();
    SWCharString result;
    // Each step either copies one character or replaces a whole key and jumps past it. Example:
    // "%SI_ID%_x" with id "42" becomes "42_x", and an id value containing "%SI_NAME%" would be
    // copied as is.
    for (std::size_t i = 0; i < text.size();) {
        const auto match = std::find_if(keys.begin(), keys.end(), [&](const Key& k) {
            // substr clamps at the end of the text, so a key that starts near the end simply
            // compares unequal instead of reading past the string.
            return std::u16string_view(text).substr(i, k.key.size()) == k.key;
        });
        if (match == keys.end()) {
            result += text[i++];
        } else {
            result += *match->value;
            i += match->key.size();
        }
    }
    pattern = result;
}

bool SplitDestFilePath(ISDestinationFiles* files, SWCharString& directory, SWCharString& fileName)
{
    // Both outputs are cleared first, so every false return leaves them empty.
    directory = SWCharString();
    fileName = SWCharString();
    if (!files) return false;
    // Rewinds the enumeration so the path read is the collection's first one; any further files
    // are ignored.
    files->Reset();
    BSTR first = nullptr;
    LONG fetched = 0;
    const HRESULT hr = files->FetchNext(1, &first, &fetched);
    CComBSTR held;
    // Attach takes ownership before the result is checked, so the BSTR is freed on every return
    // path.
    held.Attach(first);
    // Any result other than S_OK, including another success code, counts as no file.
    if (hr != S_OK) return false;

    SWCharString path = Text(held);
    const std::u16string& text = path.str();
    // The separator is '/' if the path contains one, otherwise a backslash if it contains one,
    // otherwise none. Example: "out/sub/b.txt" gives directory "out/sub/" with its trailing
    // separator kept, and file name "b.txt".
    const OLECHAR separator = text.find(u'/') != std::u16string::npos    ? u'/'
                              : text.find(u'\\') != std::u16string::npos ? u'\\'
                                                                         : 0;
    // A bare name with no separator goes entirely into fileName; directory stays empty and the
    // call still succeeds.
    if (!separator) {
        fileName = path;
        return true;
    }
    QorLib301::UnifyAllSlashes(path, separator);
    const std::size_t last = path.str().rfind(separator);
    directory = SWCharString(path.str().substr(0, last + 1));
    fileName = SWCharString(path.str().substr(last + 1));
    return true;
}

bool BuildAddressList(ISAddressList* addresses, SWCharString& text)
{
    // Returns false, with text unchanged, for a null list or a zero or unreadable count; otherwise
    // it appends every fetched address and returns true, even if no fetch succeeded.
    if (!addresses) return false;
    LONG count = 0;
    // A failing count is treated as zero, so the list counts as empty.
    if (FAILED(addresses->get_Count(&count))) count = 0;
    if (count == 0) return false;
    while (true) {
        BSTR address = nullptr;
        LONG fetched = 0;
        const HRESULT hr = addresses->FetchNext(1, &address, &fetched);
        CComBSTR held;
        held.Attach(address);
        if (hr != S_OK) break;
        // The "; " goes in only when text already has content, so a caller's non-empty text is
        // continued as one list.
        if (!text.isEmpty()) text += u"; ";
        text += Text(held);
    }
    return true;
}

// Appends the names of the system objects whose ids are in the comma-separated ids, joined by ",
// "; an empty id list returns S_OK without running a query.
HRESULT GetSystemObjectNames(IDepotix* repository, const SWCharString& ids, SWCharString& names,
                             SWCharString& /*errorText*/)
{
    if (ids.isEmpty()) return S_OK;
    // ids is placed in the query without quoting; the only caller here builds it from LONG values
    // and commas.
    SWCharString query(u"SELECT SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (");
    query << ids << u")";
    CComPtr<ISInfoObjects> found;
    HRESULT hr = RunQuery(repository, query, found);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = found->get_Count(&count);
    if (FAILED(hr)) return hr;
    while (CComPtr<ISInfoObject> object = FetchOne(found)) {
        CComBSTR title;
        // An unreadable title adds an empty name, still preceded by the ", " separator.
        if (FAILED(object->get_Title(&title))) title.Empty();
        if (!names.isEmpty()) names += u", ";
        names += Text(title);
    }
    return hr;
}

// ---------------------------------------------------------------------------
// Members

HRESULT CObjectAdminPage::BuildNameListFromIds(ISRecipientIds* recipients, IDepotix* repository,
                                               SWCharString& names, SWCharString& errorText)
{
    // A null list gives E_POINTER; a failing count returns its error, and a count of zero or below
    // returns the count call's success code with names untouched.
    if (!recipients) return E_POINTER;
    LONG count = 0;
    const HRESULT hr = recipients->get_Count(&count);
    if (FAILED(hr) || count <= 0) return hr;
    SWCharString ids;
    // Positions are 1-based and capped at kMaxRecipients: 1500 recipients give 1000 ids. Items
    // that cannot be read are skipped without a report.
    for (LONG position = 1; position <= std::min(count, kMaxRecipients); ++position) {
        LONG id = 0;
        if (FAILED(recipients->get_Item(CComVariant(position), &id))) continue;
        if (!ids.isEmpty()) ids += u",";
        ids << id;
    }
    return GetSystemObjectNames(repository, ids, names, errorText);
}

// Finds the object named name among the children of kDestinationPluginsId. Returns false after a
// report on failure; true with *notFound set when nothing matches; otherwise true with *plugin
// holding a reference that the caller owns.
bool CObjectAdminPage::GetDestinationPlugin(ErrorLog* errorLog, ISInfoObject* instance, BSTR name,
                                            ISDestinationPlugin** plugin, bool* notFound, SWCharString& errorText)
{
    // notFound is optional and plugin is required; *plugin is set to null before any lookup, so it
    // is null on every false return.
    if (notFound) *notFound = false;
    if (!plugin) return false;
    *plugin = nullptr;

    CComPtr<IDepotix> repository;
    if (const HRESULT hr = GetObjectRepository(instance, repository); FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kPlugin, errorText);
        return false;
    }
    // The name is the destination's own text: it stands in the query only as a quoted value.
    SWCharString quotedName = Text(name);
    QorLib301::SInfoQueryString::ValidateAStringValue(quotedName);
    SWCharString query(u"SELECT SI_NAME, SI_PROGID, SI_DEST_GLOBALOPTIONS, SI_DEST_SCHEDULEOPTIONS "
                       u"FROM CI_SYSTEMOBJECTS WHERE SI_PARENTID = ");
    query << kDestinationPluginsId << u" AND SI_NAME = '" << quotedName << u"'";
    CComPtr<ISInfoObjects> found;
    if (const HRESULT hr = RunQuery(repository, query, found); FAILED(hr)) {
        ReportFailure(errorLog, hr, __LINE__, kPlugin, errorText);
        return false;
    }
    // Only the first matching object is used.
    CComPtr<ISInfoObject> object = FetchOne(found);
    if (!object) {
        if (notFound) *notFound = true;
        return true;
    }
    CComPtr<ISDestinationPlugin> held;
    // An object without the plug-in interface is reported as service unavailable rather than with
    // the HRESULT, and errorText is not filled.
    if (FAILED(server::QueryFacet(object.p, held))) {
        ReportError(errorLog, kSourceFile, __LINE__, kPlugin, Message(kMsgServiceUnavailable));
        return false;
    }
    *plugin = held.Detach();
    return true;
}

// Writes into summary an HTML description of the instance's destination. Returns true with a
// message for an unnamed, empty or plug-in-less destination and with a filled template otherwise;
// returns false after a report, or after an assertion for an unknown kind.
bool CObjectAdminPage::BuildDestinationInformation(ErrorLog* errorLog, ISInfoObject* instance, LONG statusId,
                                                   SWCharString& summary, SWCharString& errorText)
{
    auto fail = [&](HRESULT hr, int line) {
        ReportFailure(errorLog, hr, line, kBuild, errorText);
        return false;
    };
    if (!instance) return fail(E_POINTER, __LINE__);

    InstanceValues values;
    CComBSTR title;
    LONG id = 0;
    CComVariant owner;
    if (HRESULT hr = instance->get_Title(&title); FAILED(hr)) return fail(hr, __LINE__);
    if (HRESULT hr = instance->get_ID(&id); FAILED(hr)) return fail(hr, __LINE__);
    // The owner read itself must succeed; an owner of another type than a string only leaves
    // values.owner empty.
    if (HRESULT hr = instance->get_Property(CComBSTR(u"SI_OWNER"), &owner); FAILED(hr)) return fail(hr, __LINE__);
    values.title = Text(title);
    values.id << id;
    if (owner.vt == VT_BSTR) values.owner = Text(owner.bstrVal);
    // A missing start time is not a failure; it only leaves %SI_STARTTIME% unreplaced.
    values.start = StartText(instance);

    CComPtr<ISSchedulingInfo> scheduling;
    if (HRESULT hr = GetSchedulingInfo(instance, scheduling); FAILED(hr)) return fail(hr, __LINE__);
    CComPtr<ISDestination> destination;
    HRESULT hr = scheduling->get_Destination(&destination);
    // A success that gives no object becomes E_POINTER, so destination is never used while null.
    if (SUCCEEDED(hr) && !destination) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);

    CComBSTR name;
    if (FAILED(destination->get_Name(&name)) || name.Length() == 0) {
        summary += Message(kDefaultDestination);
        return true;
    }
    const KnownKind* kind = FindKind(Text(name));
    // Emptiness is checked only for a known kind; an unknown name goes on to the plug-in lookup
    // and ends at the assertion below.
    if (kind && IsDestinationEmpty(destination)) {
        summary += Message(kind->emptyText);
        return true;
    }

    CComPtr<ISDestinationPlugin> plugin;
    bool notFound = false;
    if (!GetDestinationPlugin(errorLog, instance, name, &plugin, &notFound, errorText)) return false;
    if (notFound) {
        summary = Message(kNoPlugin);
        return true;
    }
    // Copies the destination's settings into the plug-in before the options are read from it; the
    // result of the copy is not checked.
    destination->CopyToPlugin(plugin);
    CComPtr<IUnknown> options;
    hr = plugin->get_ScheduleOptions(&options);
    if (SUCCEEDED(hr) && !options) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);

    // A kind's options interface that the plug-in lacks.
    auto missingOptions = [&](int line) {
        ReportError(errorLog, kSourceFile, line, kBuild, Message(kMsgServiceUnavailable));
        return false;
    };
    // The file name that FTP and disk show: the pattern with the instance's
    // values, or the instance's own file name for a run that succeeded.
    auto shownFileName = [&](SWCharString pattern) {
        SWCharString instanceFile;
        // The instance's own file name is read only when it can be used: when there is no pattern,
        // or when a successful run can supply %EXT%.
        if (pattern.isEmpty() || statusId == kStatusSuccess) {
            CComBSTR url;
            if (SUCCEEDED(GetObjectFileName(instance, &url)) && url.Length() > 0) {
                try {
                    // A malformed URL is reported but not fatal; instanceFile stays empty.
                    instanceFile = QorLib301::JNRUrl(Text(url)).GetFilename();
                } catch (const QorLib301::JNRUrlException& e) {
                    ReportError(errorLog, kSourceFile, __LINE__, kBuild, e.getMessage());
                }
            }
        }
        // Without a pattern the file shown is the instance's own file name, and only for a
        // successful run; an empty result selects the directory-only template.
        if (pattern.isEmpty()) return statusId == kStatusSuccess ? instanceFile : SWCharString();
        ReplaceExtPlaceholder(values.title, values.id, values.owner, values.start, instanceFile, pattern);
        return pattern;
    };
    // The directory and file name of a destination's first file.
    auto splitFiles = [](ISDestinationFiles* files, SWCharString& directory, SWCharString& pattern) {
        // SplitDestFilePath's result is ignored; on failure directory and pattern are left empty.
        if (files) SplitDestFilePath(files, directory, pattern);
    };

    if (!kind) {
        // Whether the assertion fires depends on ShouldAssert; in either case false is returned
        // with nothing reported and errorText untouched.
        if (QorLib301::ShouldAssert(__FILE__))
            QorLib301::SAssert(__FILE__, __LINE__, "kind != nullptr", u"Unknown Destination Found");
        return false;
    }
    switch (kind->kind) {
    case Kind::Ftp: {
        CComPtr<ISFtpOptions> ftp;
        if (FAILED(server::QueryFacet(options.p, ftp))) return missingOptions(__LINE__);
        CComBSTR server;
        if (FAILED(ftp->get_ServerName(&server))) server.Empty();
        CComPtr<ISDestinationFiles> files;
        SWCharString directory;
        SWCharString pattern;
        // An unreadable server name or file list leaves empty strings; the summary is still built.
        if (SUCCEEDED(ftp->get_DestinationFiles(&files))) splitFiles(files, directory, pattern);
        const SWCharString file = shownFileName(pattern);
        // Each value is HTML-encoded before going into the template, streamed in the order the
        // template's trailing comment lists.
        if (file.isEmpty())
            summary = LoadHTMLTemplate(kFtpDirectory) << SWebEncode::HTMLEncode(directory)
                                                      << SWebEncode::HTMLEncode(Text(server));
        else
            summary = LoadHTMLTemplate(kFtpFile) << SWebEncode::HTMLEncode(file) << SWebEncode::HTMLEncode(directory)
                                                 << SWebEncode::HTMLEncode(Text(server));
        return true;
    }
    case Kind::Smtp: {
        CComPtr<ISSmtpOptions> smtp;
        if (FAILED(server::QueryFacet(options.p, smtp))) return missingOptions(__LINE__);
        CComBSTR subject;
        if (FAILED(smtp->get_Subject(&subject))) subject.Empty();
        SWCharString first;
        SWCharString second;
        CComPtr<ISAddressList> list;
        if (SUCCEEDED(smtp->get_FirstAddressList(&list))) BuildAddressList(list, first);
        // Release is needed before list is reused as an out-parameter, because ATL's CComPtr
        // operator& expects a null pointer.
        list.Release();
        if (SUCCEEDED(smtp->get_SecondAddressList(&list))) BuildAddressList(list, second);
        // Joins the two lists with "; " and leaves the separator out when either is empty.
        // Example: "a; b" and "c" give "a; b; c"; "" and "c" give "c".
        SWCharString addresses = first;
        if (!second.isEmpty()) {
            if (!addresses.isEmpty()) addresses += u"; ";
            addresses += second;
        }
        summary = LoadHTMLTemplate(kMail) << SWebEncode::HTMLEncode(addresses) << SWebEncode::HTMLEncode(Text(subject));
        return true;
    }
    case Kind::Disk: {
        CComPtr<ISDiskOptions> disk;
        if (FAILED(server::QueryFacet(options.p, disk))) return missingOptions(__LINE__);
        CComPtr<ISDestinationFiles> files;
        SWCharString directory;
        SWCharString pattern;
        if (SUCCEEDED(disk->get_DestinationFiles(&files))) splitFiles(files, directory, pattern);
        const SWCharString file = shownFileName(pattern);
        if (file.isEmpty())
            summary = LoadHTMLTemplate(kDiskDirectory) << SWebEncode::HTMLEncode(directory);
        else
            summary = LoadHTMLTemplate(kDiskFile) << SWebEncode::HTMLEncode(file) << SWebEncode::HTMLEncode(directory);
        return true;
    }
    case Kind::Managed: {
        CComPtr<ISManagedOptions> managed;
        if (FAILED(server::QueryFacet(options.p, managed))) return missingOptions(__LINE__);
        UINT templateId = kInbox;
        LONG flag = 0;
        // A failing flag read is reported into errorText but not fatal; the plain inbox template
        // is kept.
        if (HRESULT flagResult = managed->get_Flag(&flag); FAILED(flagResult))
            ReportFailure(errorLog, flagResult, __LINE__, kBuild, errorText);
        else if (flag == 1)
            templateId = kInboxShortcut;
        SWCharString names;
        CComPtr<ISRecipientIds> recipients;
        // A failed or empty read is reported and names stays empty; the summary is still built,
        // with no recipients.
        if (HRESULT readResult = managed->get_Recipients(&recipients); FAILED(readResult) || !recipients) {
            ReportFailure(errorLog, FAILED(readResult) ? readResult : E_POINTER, __LINE__, kBuild, errorText);
        } else {
            // The names are looked up in the repository of the instance's own collection.
            CComPtr<IDepotix> repository;
            if (HRESULT found = GetObjectRepository(instance, repository); FAILED(found))
                ReportFailure(errorLog, found, __LINE__, kBuild, errorText);
            else if (HRESULT listed = BuildNameListFromIds(recipients, repository, names, errorText); FAILED(listed))
                ReportFailure(errorLog, listed, __LINE__, kBuild, errorText);
        }
        // Returns true even when the flag, recipients or name lookups failed and were reported
        // above.
        summary = LoadHTMLTemplate(templateId) << SWebEncode::HTMLEncode(names);
        return true;
    }
    }
    // Reached only for a Kind value that none of the switch cases covers.
    return false;
}
