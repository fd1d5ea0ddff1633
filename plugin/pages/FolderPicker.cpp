// The folder picker: the path down to the folder shown, a link one level up,
// the sub-folders of the folder a page at a time (with the user's favourites
// folder on the first page of the top level), filtered by a fragment of their
// names, and the links to the neighbouring pages. It fills its part of the
// caller's page; it writes a page of its own only when it fails.
#include "pages/AdminUrls.h"
#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "pages/PageHelpers.h"
#include "pages/PageValues.h"
#include "qorlib/SAssert.h"
#include "qorlib/SQueryString.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;

using pages::TextOf;

namespace {

// Source name and function name that every failure report in this file carries.
constexpr const char* kThisFile = ".\\BasicPage";
constexpr const char* kFunction = "CBasicPage::DisplayHTMLDestination";

// Where each failure is reported.
constexpr int kLineNoPageOutput = 1650;
// Each value goes into the failure report of one step; QueryFolder chooses between its query value
// and its object value depending on what failed.
constexpr int kLineFavouritesRootQuery = 1672;
constexpr int kLineNoClientData = 1688;
constexpr int kLineFolderQuery = 1728;
constexpr int kLineFolderObject = 1743;
constexpr int kLinePackageParent = 1785;
constexpr int kLinePathBag = 1831;
constexpr int kLineListingQuery = 2001;
constexpr int kLineListingObject = 2103;

// The favourites root folder, the object whose right 1 allows adding at the
// top level, and the page size of the listing.
constexpr LONG kFavouritesRoot = pages::kFavouritesRootFolder;
constexpr LONG kTopLevelObject = pages::kFolderTopObject;
// At most this many folders per page, through SELECT TOP.
constexpr LONG kPageSize = 1000;
// The right that MayView and HasObjectRight check.
constexpr LONG kRightView = 1;

// Flags of the caller.
constexpr LONG kFlagExclude = 1;
// As a bit, it keeps a package that is opened directly from being replaced by its parent; only
// when flags equals this value exactly are packages also listed.
constexpr LONG kFlagPackageShown = 8;

constexpr const OLECHAR* kFolder = u"VantorZelmont.Folder";
constexpr const OLECHAR* kFavouritesFolder = u"VantorZelmont.FavoritesFolder";
// Objects of this kind are shown with their name in square brackets.
constexpr const OLECHAR* kObjectPackage = u"VantorZelmont.ObjectPackage";

// The label of the top level.
constexpr UINT kMsgTopLevel = 47400;

// Templates: a path row, the up link, a listing row.
constexpr UINT kPathRow = 10020;
constexpr UINT kUpLink = 11046;
// Row streams position, id, name, package flag and last into these templates in that order;
// kUpLink takes the up URL and the script directory.
constexpr UINT kListingRow = 11048;

// A property converted to the type; asserted and empty when it cannot be read.
CComVariant PropertyAs(ISInfoObject* object, const OLECHAR* name, VARTYPE type, int line)
{
    // On a failed read or conversion it asserts and returns an empty value converted to the type,
    // so a VT_I4 caller reads 0 from lVal and a VT_BSTR caller gets empty text.
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(name), &value)) || FAILED(value.ChangeType(type))) {
        QorLib301::SAssert(__FILE__, line, "property read");
        value.Clear();
        value.ChangeType(type);
    }
    return value;
}

SWCharString TextProperty(ISInfoObject* object, const OLECHAR* name, int line)
{
    const CComVariant value = PropertyAs(object, name, VT_BSTR, line);
    // The vt check covers the case in which even the empty value could not be converted.
    return value.vt == VT_BSTR ? TextOf(value.bstrVal) : SWCharString();
}

// A value of a bag converted to the type; asserted and empty when it cannot be read.
CComVariant BagValue(ISProperties* bag, const SWCharString& name, VARTYPE type, int line)
{
    // Works like PropertyAs, reading from a property bag by entry name.
    CComVariant value;
    if (FAILED(GetPropValue(bag, name, &value)) || FAILED(value.ChangeType(type))) {
        QorLib301::SAssert(__FILE__, line, "path entry read");
        value.Clear();
        value.ChangeType(type);
    }
    return value;
}

// The object that a query for one folder gives; the failing HRESULT (E_FAIL
// for no result) and the line to report it at otherwise.
struct FolderLookup {
    // Null unless hr succeeded.
    CComPtr<ISInfoObject> folder;
    HRESULT hr = S_OK;
    int line = 0;
};

// Queries one object by id and expects exactly one result; on failure hr and line say what failed
// and which report value to use.
FolderLookup QueryFolder(IDepotix* repository, LONG id, int queryLine, int objectLine)
{
    FolderLookup lookup;
    SWCharString text(u"Select SI_NAME, SI_PATH, SI_PROGID, SI_PARENTID from CI_INFOOBJECTS where SI_ID = ");
    text << id;
    CComPtr<ISInfoObjects> result;
    lookup.hr = repository->Query(CComBSTR(text.c_str()), &result);
    // A success without a collection becomes E_FAIL.
    if (SUCCEEDED(lookup.hr) && !result) lookup.hr = E_FAIL;
    if (FAILED(lookup.hr)) {
        lookup.line = queryLine;
        return lookup;
    }
    LONG count = 0;
    const bool counted = SUCCEEDED(result->get_Count(&count));
    if (!counted || count != 1) QorLib301::SAssert(__FILE__, __LINE__, "count == 1");
    // Item 1 is fetched even after an unexpected count, so an empty result shows up here as a
    // failure.
    lookup.hr = result->get_Item(CComVariant(LONG{1}), &lookup.folder);
    if (SUCCEEDED(lookup.hr) && !lookup.folder) lookup.hr = E_FAIL;
    // A query that gave no object failed as a query; an object that the
    // result holds but cannot give is the object's failure.
    if (FAILED(lookup.hr)) lookup.line = counted && count < 1 ? queryLine : objectLine;
    return lookup;
}

// The session's user holds right 1 on the object of that kind; false when it
// cannot be asked (CheckSecurity has reported why).
bool MayView(ErrorLog* errorLog, ISZelmontSession* session, LONG id, const SWCharString& kind)
{
    // Without a session no right is granted, so every row shows the object as not viewable.
    if (!session) return false;
    bool granted = false;
    SWCharString message;
    // The message text is discarded; a failing check counts as not granted.
    if (FAILED(CBasicPage::CheckSecurity(errorLog, session, kRightView, id, CComBSTR(kind.c_str()), granted, message)))
        return false;
    return granted;
}

// One row of the listing (11048) or of the path (10020).
SWCharString Row(UINT templateId, LONG position, LONG id, const SWCharString& name, bool package, LONG last)
{
    // The last value is 0 in path rows and, in listing rows, 1 or 0 from MayView.
    SResString row = CBasicPage::LoadHTMLTemplate(templateId);
    row << position << id << name << (package ? 1 : 0) << last;
    return row.getString();
}

}  // namespace

// Appends the picker for folderId to page: two path counters, the path rows, the up link (empty at
// the top level), then the listing rows, the row count, the encoded filter, the paging links and
// cancelLink. Returns S_OK, or an error after a report; some failures also write an error page to
// output.
HRESULT CBasicPage::DisplayHTMLDestination(IUnknown* output, ErrorLog* errorLog, BSTR folderId, IDepotix* repository,
                                           const SWCharString& pickerUrl, const SWCharString& scriptDirectory,
                                           const SWCharString& cancelLink, LONG flags,
                                           const QorLib301::SISet<long>& excludedIds, const SWCharString& filter,
                                           bool backward, bool forward, const SWCharString& previousEnd,
                                           const SWCharString& nextStart, SResString& page, bool* canAdd)
{
    // Reports service unavailable without any HRESULT and writes no page.
    auto reportMessage = [&](int line) {
        ReportError(errorLog, kThisFile, line, kFunction, QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
    };
    // Reports hr, shows its text on the error page and ends with E_FAIL.
    auto errorPage = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kThisFile, line, kFunction, message);
        DisplayHTMLError(output, message);
        return E_FAIL;
    };

    CComPtr<PageOutput> pageOutput;
    // output must expose PageOutput; otherwise the picker stops with that HRESULT and writes
    // nothing.
    HRESULT hr = server::QueryFacet(output, pageOutput);
    if (FAILED(hr)) {
        reportMessage(kLineNoPageOutput);
        return hr;
    }
    if (!repository) return errorPage(E_POINTER, kLineFolderQuery);

    // A missing or non-decimal id means the top level, 0.
    LONG id = pages::DecimalNumber<LONG>(TextOf(folderId)).value_or(0);
    // The favourites root id falls back to the top level when the repository holds no such object:
    // a count of 0 sets id to 0.
    if (id == kFavouritesRoot) {
        SWCharString text(u"Select SI_ID from CI_INFOOBJECTS where SI_ID = ");
        text << id;
        CComPtr<ISInfoObjects> root;
        hr = repository->Query(CComBSTR(text.c_str()), &root);
        if (SUCCEEDED(hr) && !root) hr = E_FAIL;
        if (FAILED(hr)) return errorPage(hr, kLineFavouritesRootQuery);
        LONG count = 0;
        // A failed count leaves count at 0, which also falls back to the top level.
        if (FAILED(root->get_Count(&count))) QorLib301::SAssert(__FILE__, __LINE__, "root->get_Count");
        if (count < 1) id = 0;
    }

    CComPtr<ClientData> client;
    hr = server::QueryFacet(output, client);
    if (FAILED(hr)) {
        reportMessage(kLineNoClientData);
        return hr;
    }
    CComBSTR unused;
    // canCopy and canMove only test whether the post value exists; its text is discarded.
    const bool canCopy = SUCCEEDED(client->GetPostValue(CComBSTR(u"canCopy"), &unused));
    // The BSTR is emptied before reuse because ATL's CComBSTR operator& expects a null string.
    unused.Empty();
    const bool canMove = SUCCEEDED(client->GetPostValue(CComBSTR(u"canMove"), &unused));
    // The id of the paging key, which pages by (SI_NAME, SI_ID): a link without
    // it pages by the name alone.
    auto keyId = [&](const OLECHAR* field) -> std::optional<LONG> {
        CComBSTR value;
        if (FAILED(client->GetPostValue(CComBSTR(field), &value))) return std::nullopt;
        return pages::DecimalNumber<LONG>(TextOf(value));
    };
    const std::optional<LONG> nextStartId = keyId(u"next_start_id");
    const std::optional<LONG> previousEndId = keyId(u"previous_end_id");
    // The bare fields that travel on in every link.
    SWCharString passOn;
    // Each flag that is present travels on as a bare field, e.g. "&canCopy&canMove", appended to
    // the up link and to both paging links.
    if (canCopy) passOn << u"&" << u"canCopy";
    if (canMove) passOn << u"&" << u"canMove";

    CComPtr<ISZelmontSession> session;
    // Without a session MayView denies every right.
    if (FAILED(repository->get_Session(&session))) session.Release();

    const SWCharString topLabel = SWebEncode::JavaScriptEncode(QorLib301::SResManager::LoadStringW(kMsgTopLevel, 0));
    // Every path starts with row 0 for the top level, id 0.
    SWCharString pathRows = Row(kPathRow, 0, 0, topLabel, false, 0);
    bool package = false;
    if (id == 0) {
        // The first two values are the position of the last path row and the number of path rows:
        // the top level alone gives 0 and 1, and the up link's place holds empty text.
        page << 0 << 1 << pathRows << SWCharString();
        // Adding at the top level depends on the view right on kTopLevelObject.
        if (canAdd) *canAdd = MayView(errorLog, session, kTopLevelObject, kFolder);
    } else {
        FolderLookup shown = QueryFolder(repository, id, kLineFolderQuery, kLineFolderObject);
        if (FAILED(shown.hr)) return errorPage(shown.hr, shown.line);
        package = TextProperty(shown.folder, u"SI_PROGID", __LINE__) == kObjectPackage;
        if (package && !(flags & kFlagPackageShown)) {
            // A package is shown as the folder it lies in.
            LONG parent = 0;
            hr = shown.folder->get_ParentID(&parent);
            if (FAILED(hr)) return errorPage(hr, kLinePackageParent);
            // Every failure in looking up the parent is reported with kLinePackageParent.
            shown = QueryFolder(repository, parent, kLinePackageParent, kLinePackageParent);
            if (FAILED(shown.hr)) return errorPage(shown.hr, kLinePackageParent);
            id = parent;
            package = TextProperty(shown.folder, u"SI_PROGID", __LINE__) == kObjectPackage;
        }
        if (canAdd) *canAdd = HasObjectRight(shown.folder, kRightView, false);

        CComPtr<ISProperties> path;
        hr = GetPropertyBag(shown.folder, CComVariant(u"SI_PATH"), &path);
        if (FAILED(hr) || !path) {
            reportMessage(kLinePathBag);
            DisplayHTMLGeneralError(output);
            return E_FAIL;
        }
        // SI_PATH holds SI_NUM_FOLDERS ancestor entries numbered from 1 and read from the highest
        // number down. Example: 3 folders give entries 3, 2, 1 at positions 1, 2, 3, the shown
        // folder at 4, and page receives 4 and 5.
        const LONG folders = BagValue(path, u"SI_NUM_FOLDERS", VT_I4, __LINE__).lVal;
        LONG depth = 0;
        for (LONG k = folders; k >= 1; --k) {
            SWCharString nameEntry(u"SI_FOLDER_NAME");
            SWCharString idEntry(u"SI_FOLDER_ID");
            nameEntry << k;
            idEntry << k;
            const CComVariant folderName = BagValue(path, nameEntry, VT_BSTR, __LINE__);
            const LONG folder = BagValue(path, idEntry, VT_I4, __LINE__).lVal;
            pathRows += Row(kPathRow, ++depth, folder, SafeJavaScriptEncode(TextOf(folderName.bstrVal)), false, 0);
        }
        CComBSTR title;
        if (FAILED(shown.folder->get_Title(&title))) QorLib301::SAssert(__FILE__, __LINE__, "folder->get_Title");
        SWCharString shownName = TextOf(title);
        if (package) shownName = SWCharString(u"[") + shownName + SWCharString(u"]");
        pathRows += Row(kPathRow, folders + 1, id, SafeJavaScriptEncode(shownName), package, 0);
        page << (folders + 1) << (folders + 2) << pathRows;

        // An unreadable parent id reads as 0, so the up link then leads to the top level.
        const LONG parentOfShown = PropertyAs(shown.folder, u"SI_PARENTID", VT_I4, __LINE__).lVal;
        SWCharString upUrl(pickerUrl);
        // The parent id is appended directly to pickerUrl, as the folder id is for the paging
        // links.
        upUrl << parentOfShown << passOn;
        SResString upLink = LoadHTMLTemplate(kUpLink);
        upLink << SWebEncode::HTMLEncode(upUrl) << SWebEncode::HTMLEncode(scriptDirectory);
        page << upLink.getString();
    }

    // The listing, in the order of (SI_NAME, SI_ID).
    const bool goForward = forward;
    // When both directions are requested, forward wins.
    const bool goBackward = !forward && backward;
    bool noPreviousPage = true;
    bool noNextPage = true;
    SWCharString rows;
    LONG rowCount = 0;
    SWCharString firstTitle, lastTitle;
    LONG firstId = 0, lastId = 0;
    // A package that is shown itself gets no listing: rows stay empty, rowCount stays 0 and both
    // no-page flags stay true.
    if (!package) {
        SWCharString text(u"SELECT TOP ");
        // Lists folders and favourites folders that are children of id, plus packages only when
        // flags equals kFlagPackageShown.
        text << kPageSize << u" SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where (SI_PROGID='" << kFolder
             << u"' OR SI_PROGID='" << kFavouritesFolder;
        if (flags == kFlagPackageShown) text << u"' OR SI_PROGID='" << kObjectPackage;
        text << u"') AND SI_PARENTID = " << id;
        if (goForward || goBackward) {
            const SWCharString& keyName = goForward ? nextStart : previousEnd;
            const std::optional<LONG>& keyObject = goForward ? nextStartId : previousEndId;
            // With a key id the condition pages by (SI_NAME, SI_ID), so folders with equal names
            // are neither skipped nor repeated; without one, it pages by name alone with a strict
            // comparison.
            if (keyObject) {
                SWCharString keyObjectText;
                keyObjectText << *keyObject;
                text << FormatPagingCondition(SWCharString(u"SI_NAME"), keyName, SWCharString(u"SI_ID"),
                                              keyObjectText, goForward, false);
            } else {
                SWCharString value(keyName);
                QorLib301::SInfoQueryString::ValidateAStringValue(value);
                text << (goForward ? u" AND SI_NAME > '" : u" AND SI_NAME < '") << value << u"'";
            }
        }
        if (!filter.isEmpty()) {
            // The filter goes through WrapWildCardCharsFromString and ValidateAStringValue, then
            // between % signs, so it matches anywhere in the name.
            SWCharString pattern = QorLib301::SQueryString::WrapWildCardCharsFromString(filter);
            QorLib301::SInfoQueryString::ValidateAStringValue(pattern);
            text << u" AND SI_NAME LIKE '%" << pattern << u"%'";
        }
        // Exclusion needs both the kFlagExclude bit and a non-empty set.
        if ((flags & kFlagExclude) && !excludedIds.isEmpty()) {
            text << u" AND SI_ID NOT IN (";
            bool first = true;
            for (const long excluded : excludedIds) {
                if (!first) text << u",";
                text << excluded;
                first = false;
            }
            text << u") ";
        }
        // Paging backward reads in descending order so that TOP takes the page just before the
        // key; the rows are put back in ascending order as they are built.
        text << (goForward    ? u" ORDER BY SI_NAME ASC, SI_ID ASC"
                 : goBackward ? u" ORDER BY SI_NAME DESC, SI_ID DESC"
                              : u" ORDER BY SI_NAME, SI_ID");

        CComPtr<ISInfoObjects> folders;
        hr = repository->Query(CComBSTR(text.c_str()), &folders);
        if (SUCCEEDED(hr) && !folders) hr = E_FAIL;
        if (FAILED(hr)) return errorPage(hr, kLineListingQuery);
        LONG count = 0;
        LONG total = 0;
        if (FAILED(folders->get_Count(&count))) QorLib301::SAssert(__FILE__, __LINE__, "folders->get_Count");
        if (FAILED(folders->get_ResultCount(&total)))
            QorLib301::SAssert(__FILE__, __LINE__, "folders->get_ResultCount");
        // all is true when the query gave every match: 1000 of 1400 results gives false, meaning
        // more rows lie in the direction of travel.
        const bool all = count == total;
        // Paging forward there is always a previous page, and paging backward always a next one;
        // on a first load there is no previous page and a next one only if not everything fit.
        noPreviousPage = goForward ? false : goBackward ? all : true;
        noNextPage = goForward ? all : goBackward ? false : all;

        bool found = false;
        LONG favouritesId = 0;
        SWCharString favouritesName, favouritesDescription, favouritesIcon;
        hr = CheckAndGetFavouriteFolder(repository, output, found, favouritesId, favouritesName,
                                        favouritesDescription, favouritesIcon);
        // Not every failure from the favourites lookup ends the picker; one that leaves
        // favouritesId at -1 carries on without the favourites folder.
        if (FAILED(hr) && favouritesId != -1) return hr;
        // The favourites folder appears only at the top level, on its first page, and when its
        // name contains the filter, compared through SWCharStringCI.
        const bool favouritesShown =
            found && id == 0 && noPreviousPage &&
            (filter.isEmpty() || QorLib301::SWCharStringCI(favouritesName).find(filter).isFound());
        if (favouritesShown) {
            rows = Row(kListingRow, 0, favouritesId, SafeJavaScriptEncode(favouritesName), false,
                       MayView(errorLog, session, favouritesId, kFavouritesFolder) ? 1 : 0);
            rowCount = 1;
        }

        for (LONG i = 0; i < count; ++i) {
            CComPtr<ISInfoObject> folder;
            hr = folders->get_Item(CComVariant(i + 1), &folder);
            if (SUCCEEDED(hr) && !folder) hr = E_FAIL;
            if (FAILED(hr)) return errorPage(hr, kLineListingObject);
            CComBSTR title;
            LONG folderId = 0;
            if (FAILED(folder->get_Title(&title))) QorLib301::SAssert(__FILE__, __LINE__, "folder->get_Title");
            if (FAILED(folder->get_ID(&folderId))) QorLib301::SAssert(__FILE__, __LINE__, "folder->get_ID");
            const SWCharString progId = TextProperty(folder, u"SI_PROGID", __LINE__);
            const bool isPackage = progId == kObjectPackage;
            SWCharString shownName = TextOf(title);
            if (isPackage) shownName = SWCharString(u"[") + shownName + SWCharString(u"]");
            const LONG position = goBackward ? count - rowCount + (favouritesShown ? 1 : -1) : rowCount;
            const SWCharString row = Row(kListingRow, position, folderId, SafeJavaScriptEncode(shownName), isPackage,
                                         MayView(errorLog, session, folderId, progId) ? 1 : 0);
            // Backward rows are prepended so the page still reads in ascending order.
            rows = goBackward ? row + rows : rows + row;
            ++rowCount;
            // The first and the last row in name order are the paging keys.
            if (i == 0) {
                (goBackward ? lastTitle : firstTitle) = TextOf(title);
                (goBackward ? lastId : firstId) = folderId;
            }
            // The descending query yields the highest name first, so the first and last roles
            // swap; firstTitle and firstId always end up as the page's lowest key, lastTitle and
            // lastId as its highest.
            if (i == count - 1) {
                (goBackward ? firstTitle : lastTitle) = TextOf(title);
                (goBackward ? firstId : lastId) = folderId;
            }
        }
    }

    // The client's code page decides how the filter and the paging keys are URL-encoded.
    const int codeSet = CheckClientCodePage(output);
    SWCharString base(pickerUrl);
    // base carries the folder id, the encoded filter and the passed-on flags, so the filter
    // survives paging.
    base << id << u"&" << u"filter" << u"=" << URLEncodeBytewise(filter, codeSet, false) << passOn;
    SWCharString nextUrl(base);
    // The next link starts after the page's last key and the previous link ends before its first;
    // an empty page sends empty names and id 0.
    nextUrl << u"&" << u"next_start" << u"=" << URLEncodeBytewise(lastTitle, codeSet, false) << u"&"
            << u"next_start_id" << u"=" << lastId;
    SWCharString previousUrl(base);
    previousUrl << u"&" << u"previous_end" << u"=" << URLEncodeBytewise(firstTitle, codeSet, false) << u"&"
                << u"previous_end_id" << u"=" << firstId;
    SWCharString pagingText;
    // BuildPagingText decides from the two no-page flags which of the two links it offers.
    BuildPagingText(scriptDirectory, noPreviousPage, noNextPage, nextUrl, previousUrl, pagingText);

    // The row count includes the favourites row when it is shown.
    page << rows << rowCount << SWebEncode::HTMLEncode(filter) << pagingText << cancelLink;
    return S_OK;
}
