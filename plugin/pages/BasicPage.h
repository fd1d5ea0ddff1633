// The base of every administration page: a short-lived, reference-counted page
// object that answers one request, and the static helpers that every page
// shares: access to the request URL, no-cache response headers, reports to the
// request's error log and the common message, notice and error pages built
// from the in-house library's templates.
//
// A handler's first two arguments are the request object and its ErrorLog
// (null: the handler queries it); its result is a COM result code (below 0 a
// failure, S_OK and S_FALSE both done).
#pragma once

#include <cstdint>

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "qorlib/CRefCount.h"
#include "qorlib/SIArray.h"
#include "qorlib/SISet.h"
#include "qorlib/SResString.h"
#include "qorlib/SWCharString.h"
#include "reportserver/objectmodel.h"
#include "reportserver/request.h"

// The in-house messages the pages report with.
inline constexpr UINT kMsgServiceUnavailable = 42254;   // a request interface is missing
inline constexpr UINT kMsgRequestVariable = 47310;      // followed by the variable's name
inline constexpr UINT kMsgPageNotSent = 47369;          // PageOutput refused the page

class CBasicPage : public QorLib301::CRefCount {
public:
    CBasicPage() = default;
    ~CBasicPage() override = default;

    // Writes one page for the request; the result is a COM result code.
    virtual int HandleRequest(IUnknown* request, ErrorLog* errorLog) = 0;

    // --- request access
    // The path information, script name and "server" field of the request
    // (server empty when the field is absent). False when the request has no
    // ErrorLog (nothing reported), no ClientData (reported with 42254) or a
    // variable cannot be read (failedVariable names it; reported with 47310).
    // Outputs of steps that did not run keep their contents.
    static bool GetInfoFromURL(IUnknown* request, QorLib301::SWCharString& scriptName,
                               QorLib301::SWCharString& pathInfo, QorLib301::SWCharString& server,
                               QorLib301::SWCharString& failedVariable);
    // The directory of the requested page, from any facet of the request object.
    static bool GetScriptDirectory(IUnknown* output, QorLib301::SWCharString& directory,
                                   QorLib301::SWCharString& failedVariable);

    // --- headers and reports
    // No-cache headers on the request; false (reported with 42254) when it has no HttpHeader.
    static bool SetPageTimeout(IUnknown* request, ErrorLog* errorLog, bool setDate);
    // ErrorLog::ReportError with the location "file(line)"; E_POINTER without a log.
    static HRESULT ReportError(ErrorLog* errorLog, const QorLib301::SAnsiString& file, int line,
                               const QorLib301::SAnsiString& function, const QorLib301::SWCharString& message);
    // message = the text of hr, then reported as ReportError; gives the log's result.
    static HRESULT ReportCOMError(ErrorLog* errorLog, HRESULT hr, const QorLib301::SAnsiString& file, int line,
                                  const QorLib301::SAnsiString& function, QorLib301::SWCharString& message);
    // LogMessage(2, message); E_POINTER without a log.
    static HRESULT LogError(ErrorLog* errorLog, const QorLib301::SWCharString& message);
    // An in-house HTML template ready to be filled with operator<<.
    static QorLib301::SResString LoadHTMLTemplate(unsigned long templateId);

    // --- common pages: no-cache headers, then the template written through
    // PageOutput; the result is that of WriteText (E_POINTER for a null output,
    // the QueryInterface failure when the output has no HttpHeader).
    static HRESULT DisplayHTMLMessage(IUnknown* output, const QorLib301::SWCharString& text);
    static HRESULT DisplayHTMLResult(IUnknown* output, const QorLib301::SWCharString& text);
    static HRESULT DisplayHTMLTemplateMessage(IUnknown* output, unsigned long templateId);
    static HRESULT DisplayHTMLMessage11648(IUnknown* output);
    // extra empty: template 11232; otherwise 13030 with extra inserted as it is (markup).
    static HRESULT DisplayHTMLNotice(IUnknown* output, const QorLib301::SWCharString& text,
                                     const QorLib301::SWCharString& extra);
    static HRESULT DisplayHTMLNoticeText(IUnknown* output, const QorLib301::SWCharString& text);
    static HRESULT DisplayHTMLError(IUnknown* output, const QorLib301::SWCharString& message);
    static HRESULT DisplayHTMLFailure(IUnknown* output, const ATL::CComBSTR& message);
    static HRESULT DisplayHTMLGeneralError(IUnknown* output);

    // --- admin URLs from the request's directory (pages/AdminUrls.h has the
    // others). Each replaces url by {script}{dir}admin.zpg?server=&service=
    // ZRDAdmin&page=report&cmd=... and the id in decimal; false, url untouched,
    // when the request cannot give its URL parts.
    // ...&cmd=rights&id={id}
    static bool BuildRightsURL(IUnknown* request, const LONG& id, QorLib301::SWCharString& url,
                               QorLib301::SWCharString& failedVariable);
    // ...&cmd=acfrm&id={id}&accorp=true
    static bool BuildCorporateCategoryFrameURL(IUnknown* request, const LONG& id, QorLib301::SWCharString& url,
                                               QorLib301::SWCharString& failedVariable);
    // ...&cmd=acfrm&id={id}&accorp=false
    static bool BuildPersonalCategoryFrameURL(IUnknown* request, const LONG& id, QorLib301::SWCharString& url,
                                              QorLib301::SWCharString& failedVariable);

    // --- favourites, kind icons and rights (pages/PageHelpers.cpp)

    // The user's favourites folder: the child of the favourites root (object 18)
    // that the user owns. found and its id, title, description and icon URL
    // (the kind's icon is put into the web session when it is not there yet).
    // The user without a folder: found false and S_OK when the root is there,
    // folderId -1 and E_FAIL when not even the root is; an unreadable user id:
    // found false, folderId -1, E_FAIL and no query. Failures of the session or
    // the query are reported and shown (general error page, error page).
    static HRESULT CheckAndGetFavouriteFolder(IDepotix* repository, IUnknown* request, bool& found, LONG& folderId,
                                              QorLib301::SWCharString& name, QorLib301::SWCharString& description,
                                              QorLib301::SWCharString& iconUrl);
    // Puts the object's kind icon (picture type 2) into the web session under
    // the object's ProgID.
    static HRESULT StoreObjectGIF(IUnknown* request, ErrorLog* errorLog, ISInfoObject* object);
    // The kind icon that the web session holds for the ProgID; a failure when
    // there is none.
    static HRESULT RetrieveObjectGIF(IUnknown* request, ErrorLog* errorLog, BSTR progID, VARIANT* icon);
    // Puts the icon of a kind that no object of the page has shown yet into the
    // web session, from a new, never committed object of that kind. A failing
    // HRESULT (E_FAIL for a kind that the plug-in manager does not know) and no
    // page when it cannot.
    static HRESULT FetchObjectGIF(IUnknown* request, ErrorLog* errorLog, IDepotix* repository,
                                  const ATL::CComBSTR& progID);
    // Whether the session's user holds the right on the object (asked for the
    // key "#" + id and the kind). granted starts false; a failure is reported
    // (message gets its text) and returned.
    static HRESULT CheckSecurity(ErrorLog* errorLog, ISZelmontSession* session, LONG right, LONG objectId,
                                 const ATL::CComBSTR& kind, bool& granted, QorLib301::SWCharString& message);
    // The getgif URL of the kind (as BuildCachedGIFURL), after the icon was put
    // into the web session when it was not there. The result is that of the
    // session lookup or, when the icon had to be fetched, of FetchObjectGIF; S_OK
    // with url untouched when the request cannot give its URL parts.
    static HRESULT BuildGetGIFURL(IUnknown* request, ErrorLog* errorLog, IDepotix* repository,
                                  const ATL::CComBSTR& progID, QorLib301::SWCharString& url,
                                  QorLib301::SWCharString& failedVariable);

    // --- category paths and the folder picker (pages/CategoryList.cpp, pages/FolderPicker.cpp)

    // The folder path above a category from its SI_PATH bag, from the top down
    // ("Regions/Europe"), with the category's own title after a last "/" when
    // withOwnName; no "/" at either end otherwise. A failing read is reported
    // and returned; path is written only on success.
    static HRESULT BuildCategoryPathName(ISInfoObject* category, QorLib301::SWCharString& path, bool withOwnName,
                                         ErrorLog* errorLog);

    // Fills the next nine placeholders of the caller's page (a folder picker)
    // for the folder whose id the posted folderId text gives (0 or no number:
    // the top level): the depth of the folder shown and that depth plus 1, the
    // path rows (10020) from the top down, the up link (11046; empty at the top),
    // the listing rows (11048: the user's favourites folder at position 0 on the
    // first page of the top level, then the sub-folders, at most 1000 a page, in
    // (name, id) order), their number, the filter HTML-encoded, the paging text
    // and cancelLink. Flags: 1 leaves the excluded ids out, 8 lets an object
    // package be the folder shown, exactly 8 lists packages beside folders.
    // Paging: forward after (nextStart, the posted "next_start_id"), backward
    // before (previousEnd, "previous_end_id"); a posted "canCopy" or "canMove"
    // travels on in every link. canAdd, when given, gets whether the user holds
    // right 1 on the folder shown (false when it cannot be asked).
    // S_OK when filled; a failure after a report and, where a query or the
    // folder failed, an error page written to output: the caller writes nothing.
    static HRESULT DisplayHTMLDestination(IUnknown* output, ErrorLog* errorLog, BSTR folderId, IDepotix* repository,
                                          const QorLib301::SWCharString& pickerUrl,
                                          const QorLib301::SWCharString& scriptDirectory,
                                          const QorLib301::SWCharString& cancelLink, LONG flags,
                                          const QorLib301::SISet<long>& excludedIds,
                                          const QorLib301::SWCharString& filter, bool backward, bool forward,
                                          const QorLib301::SWCharString& previousEnd,
                                          const QorLib301::SWCharString& nextStart, QorLib301::SResString& page,
                                          bool* canAdd);

    // --- paging (pages/Paging.cpp, pages/Paging.h)

    // Objects per page for this request: the registry value "ObjectsPerPage"
    // (read once per process; 100 when missing or not a number), replaced for
    // this request by the user's web setting PXN_ADMIN_OBJSPERPAGE when that is
    // set (100 when it is not a number). No lower limit; the session may be null.
    static int GetObjectsPerPage(ISZelmontSession* session);
    // Characters of a page-index label for this request: "MaxPageIndexChars"
    // (read once; 6 when missing or not a number; at most 32), replaced by the
    // setting PXN_ADMIN_MAXCHARSINDEX (without limit; 6 when not a number).
    // 0 or less: automatic labels.
    static int GetMaxPageIndexChars(ISZelmontSession* session);
    // Pages for count objects at GetObjectsPerPage objects a page; at least 1,
    // and 1 when that value is below 1. objectsPerPage, when given, receives the
    // value the count was computed with.
    static int GetPageCount(ISZelmontSession* session, int count, int* objectsPerPage = nullptr);
    // The TOP of a query that fetches `objects` objects: the number itself, at
    // most 2147483647; below 1 (every object on one page) 2147483647.
    static LONG GetQueryTop(std::int64_t objects);

    // The keyset condition of a page. Start values (all present and not empty)
    // name the first object of the page: an inclusive condition from it on,
    // direction 1. Otherwise boundary values name the object next to which the
    // page lies: after it ("next", direction 1) or before it ("prev": the
    // comparisons and the order text are reversed and the direction is -1, the
    // caller then reads its result backwards). A missing or empty value gives
    // the empty condition. Keys that repeat (ignoring case) collapse: the
    // three-key form on (K, K, L) is the two-key form on (K, L). order becomes
    // "DESC" or empty.
    static int BuildPagingConditions(QorLib301::SWCharString& condition, QorLib301::SWCharString& order,
                                     bool descending, BSTR* prevOrNext, const QorLib301::SWCharString& key1,
                                     BSTR* start1, BSTR* boundary1);
    static int BuildPagingConditions(QorLib301::SWCharString& condition, QorLib301::SWCharString& order,
                                     bool descending, BSTR* prevOrNext, const QorLib301::SWCharString& key1,
                                     BSTR* start1, BSTR* boundary1, const QorLib301::SWCharString& key2,
                                     BSTR* start2, BSTR* boundary2);
    static int BuildPagingConditions(QorLib301::SWCharString& condition, QorLib301::SWCharString& order,
                                     bool descending, BSTR* prevOrNext, const QorLib301::SWCharString& key1,
                                     BSTR* start1, BSTR* boundary1, const QorLib301::SWCharString& key2,
                                     BSTR* start2, BSTR* boundary2, const QorLib301::SWCharString& key3,
                                     BSTR* start3, BSTR* boundary3);
    // The one-way condition of an index window: strictly after the boundary, or
    // before it with "prev" (then true: the result is to be read backwards).
    static bool BuildPagingCondition(QorLib301::SWCharString& condition, QorLib301::SWCharString& order,
                                     bool descending, BSTR* prevOrNext, const QorLib301::SWCharString& key1,
                                     BSTR* boundary1);
    static bool BuildPagingCondition(QorLib301::SWCharString& condition, QorLib301::SWCharString& order,
                                     bool descending, BSTR* prevOrNext, const QorLib301::SWCharString& key1,
                                     BSTR* boundary1, const QorLib301::SWCharString& key2, BSTR* boundary2);
    static bool BuildPagingCondition(QorLib301::SWCharString& condition, QorLib301::SWCharString& order,
                                     bool descending, BSTR* prevOrNext, const QorLib301::SWCharString& key1,
                                     BSTR* boundary1, const QorLib301::SWCharString& key2, BSTR* boundary2,
                                     const QorLib301::SWCharString& key3, BSTR* boundary3);
    // " AND (K1 > 'v1' OR (K1 = 'v1' AND (...)))": every value made safe between
    // single quotes here; only the last key's comparison takes "=" when inclusive.
    static QorLib301::SWCharString FormatPagingCondition(const QorLib301::SWCharString& key1,
                                                         const QorLib301::SWCharString& value1, bool greater,
                                                         bool inclusive);
    static QorLib301::SWCharString FormatPagingCondition(const QorLib301::SWCharString& key1,
                                                         const QorLib301::SWCharString& value1,
                                                         const QorLib301::SWCharString& key2,
                                                         const QorLib301::SWCharString& value2, bool greater,
                                                         bool inclusive);
    static QorLib301::SWCharString FormatPagingCondition(const QorLib301::SWCharString& key1,
                                                         const QorLib301::SWCharString& value1,
                                                         const QorLib301::SWCharString& key2,
                                                         const QorLib301::SWCharString& value2,
                                                         const QorLib301::SWCharString& key3,
                                                         const QorLib301::SWCharString& value3, bool greater,
                                                         bool inclusive);
    // " ORDER BY K1[ DESC], K2[ DESC], K3[ DESC]" (order "DESC" in any case),
    // K1 left out when it equals K2 ignoring case.
    static QorLib301::SWCharString BuildOrderByClause(const QorLib301::SWCharString& key1,
                                                      const QorLib301::SWCharString& key2,
                                                      const QorLib301::SWCharString& key3,
                                                      const QorLib301::SWCharString& order);

    // The number of objects "SELECT COUNT(SI_ID) " + text selects. False for an
    // empty result, and for a failure, which is reported and leaves its text in
    // error; count is written only on success. The repository is the caller's:
    // the call holds a reference of its own while it runs.
    static bool GetAggregateCount(const ATL::CComBSTR& text, IDepotix* repository, ErrorLog* errorLog, LONG* count,
                                  QorLib301::SWCharString& error);
    // The first and last values of every page of an index query's result (in
    // display order, also when reversed): entries 2k and 2k+1 of each array
    // for page k+1. Two get_Item calls a page. The sort-values array is used
    // only for a sort property other than the name and id properties. A
    // failing read is reported and gives false; entries filled before stay.
    // SI_UPDATE_TS names become UTC timestamps of the session's time zone.
    static bool BuildPageIndex(ISZelmontSession* session, ErrorLog* errorLog, ISInfoObjects* collection,
                               bool reversed, QorLib301::SIArray<QorLib301::SWCharString>& names,
                               const QorLib301::SWCharString& nameProperty,
                               QorLib301::SIArray<QorLib301::SWCharString>& ids,
                               const QorLib301::SWCharString& idProperty,
                               QorLib301::SIArray<QorLib301::SWCharString>& sortValues,
                               const QorLib301::SWCharString& sortProperty);
    // Appends the page index links (numbered when numberOffset >= 0, from
    // numberOffset + 1 on; else labelled with the start of each page's first
    // name) to html. The page whose first id is currentKey has no link. 0 when
    // written, 1 when nothing was (no session, arrays of disagreeing sizes).
    static int BuildPageIndexHTML(ISZelmontSession* session, const QorLib301::SWCharString& currentKey,
                                  const QorLib301::SIArray<QorLib301::SWCharString>& names,
                                  const QorLib301::SIArray<QorLib301::SWCharString>& ids, std::int64_t numberOffset,
                                  QorLib301::SWCharString& html,
                                  const QorLib301::SIArray<QorLib301::SWCharString>& sortValues);
    // The previous and next links of an index window; total is the index
    // query's count without its TOP, count the objects it returned. A link not
    // made leaves its text as it was.
    static void BuildPrevNextLinks(const QorLib301::SIArray<QorLib301::SWCharString>& names,
                                   const QorLib301::SIArray<QorLib301::SWCharString>& ids,
                                   const QorLib301::SWCharString& prevOrNext, LONG total, LONG count,
                                   QorLib301::SWCharString& previousLink, QorLib301::SWCharString& nextLink,
                                   const QorLib301::SIArray<QorLib301::SWCharString>& sortValues);
    // The previous/next text of a picker whose links are ready-made URLs or
    // script calls (raw: each is HTML-encoded here for the attribute it lands
    // in, and so is the directory). Replaces text; empty with neither link.
    static void BuildPagingText(const QorLib301::SWCharString& scriptDirectory, bool noPreviousPage,
                                bool noNextPage, const QorLib301::SWCharString& nextLink,
                                const QorLib301::SWCharString& previousLink, QorLib301::SWCharString& text);
};

// The directory part of the request's path information ("\" separated).
bool GetRequestDirectory(IUnknown* request, QorLib301::SWCharString& directory,
                         QorLib301::SWCharString& failedVariable);
// The directory part of a request's path information, as GetRequestDirectory
// gives it (empty when it does not fit 260 characters).
QorLib301::SWCharString PathInfoDirectory(const QorLib301::SWCharString& pathInfo);

// Pragma and Cache-Control no-cache lines, an expiry one day in the past and,
// with setDate, the current data date.
void SetNoCacheHeaders(HttpHeader* header, bool setDate);
void SetNoCacheHeaders(HttpHeader* header);

// The value of the named property of a bag.
HRESULT GetPropValue(ISProperties* bag, VARIANT name, VARIANT* value);
HRESULT GetPropValue(ISProperties* bag, const QorLib301::SWCharString& name, VARIANT* value);
// The nested bag of the named property of an object.
HRESULT GetPropertyBag(ISInfoObject* object, VARIANT name, ISProperties** bag);
