// The category page of an object: the categories of one tree (corporate or
// personal) that the object belongs to, a page at a time in name order, with
// their icons, descriptions and folder paths, a page index and the links to the
// neighbouring index windows.
#include "pages/AdminUrls.h"
#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "pages/ObjectAdminPage.h"
#include "pages/PageHelpers.h"
#include "pages/PageValues.h"
#include "pages/Paging.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SIArray;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;

using pages::DecimalNumber;
using pages::TextOf;
using pages::Written;

namespace {

// The files named in the reports; kBasicPageFile appears only in the reports of
// BuildCategoryPathName.
constexpr const char* kObjectPageFile = ".\\ObjectAdminPage";
constexpr const char* kBasicPageFile = ".\\BasicPage";
constexpr const char* kGetCategories = "CObjectAdminPage::GetCategories";

// In-house messages of the page.
constexpr UINT kMsgNoSession = 42261;      // the platform session is missing
constexpr UINT kMsgNotANumber = 47416;     // %1: the field that holds no number

// Templates of the page.
constexpr UINT kHeaderAscending = 12008;
constexpr UINT kHeaderDescending = 12009;
constexpr UINT kRow = 12067;
constexpr UINT kRowEmbedded = 12106;
constexpr UINT kPageWhole = 12068;
constexpr UINT kPagePaged = 12069;

// Loads a message text from the resources by its id.
SWCharString Message(UINT id) { return QorLib301::SResManager::LoadStringW(id, 0); }

// A posted paging field; empty when it cannot be read.
CComBSTR PagingField(ClientDataEx* client, const OLECHAR* name)
{
    CComBSTR value;
    // A failed read empties the value, so an absent field and an unreadable one look the same to
    // the paging code below.
    if (FAILED(client->GetPostValue(CComBSTR(name), &value))) value.Empty();
    return value;
}

// The listing's category at the 1-based index with what a row shows of it.
struct CategoryRow {
    LONG id = 0;
    SWCharString title;
    SWCharString description;
    SWCharString progId;
};

// Fills row from the category. A value that cannot be read is asserted; the id then stays as it
// was, 0 for a new row.
void ReadRow(ISInfoObject* category, CategoryRow& row)
{
    if (FAILED(category->get_ID(&row.id))) QorLib301::SAssert(__FILE__, __LINE__, "category->get_ID");
    CComBSTR title, description, progId;
    if (FAILED(category->get_Title(&title))) QorLib301::SAssert(__FILE__, __LINE__, "category->get_Title");
    if (FAILED(category->get_Description(&description)))
        QorLib301::SAssert(__FILE__, __LINE__, "category->get_Description");
    if (FAILED(category->get_ProgID(&progId))) QorLib301::SAssert(__FILE__, __LINE__, "category->get_ProgID");
    row.title = TextOf(title);
    row.description = TextOf(description);
    row.progId = TextOf(progId);
}

}  // namespace

// Both handlers differ only in the tree text that they pass to GetCategories.
int CObjectAdminPage::HandleGetCorporateCategories(IUnknown* request, ErrorLog* errorLog)
{
    return GetCategories(request, errorLog, SWCharString(u"corporate"));
}

int CObjectAdminPage::HandleGetPersonalCategories(IUnknown* request, ErrorLog* errorLog)
{
    return GetCategories(request, errorLog, SWCharString(u"personal"));
}

// Writes the category page of the object whose id is posted: the categories of one tree among that
// object's parents in Category-Document, one page per query, with a page index when paged. It
// returns 1 once written, 0 when a facet is missing or writing fails, and otherwise what Written
// makes of the page shown.
int CObjectAdminPage::GetCategories(IUnknown* request, ErrorLog* errorLog, SWCharString tree)
{
    CComPtr<ErrorLog> requestLog;
    if (!errorLog) {
        server::QueryFacet(request, requestLog);
        errorLog = requestLog;
    }
    auto reportMessage = [&](int line, const SWCharString& message) {
        ReportError(errorLog, kObjectPageFile, line, kGetCategories, message);
    };
    // Reports hr and shows its text on the error page.
    auto errorPage = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kObjectPageFile, line, kGetCategories, message);
        return Written(DisplayHTMLError(request, message));
    };

    // Any tree text other than "personal" lists the corporate tree.
    const bool personal = tree.compare(u"personal") == 0;

    CComPtr<PageOutput> output;
    CComPtr<ClientData> client;
    CComPtr<ClientDataEx> clientEx;
    CComPtr<CookieData> cookies;
    // All four facets are needed; if any is missing the call reports it and returns 0 without a
    // page.
    if (FAILED(server::QueryFacet(request, output)) || FAILED(server::QueryFacet(request, client)) ||
        FAILED(server::QueryFacet(request, clientEx)) || FAILED(server::QueryFacet(request, cookies))) {
        reportMessage(__LINE__, Message(kMsgServiceUnavailable));
        return 0;
    }
    if (!SetPageTimeout(request, errorLog, true)) return Written(DisplayHTMLGeneralError(request));

    SWCharString directory;
    SWCharString failedVariable;
    if (!GetRequestDirectory(request, directory, failedVariable))
        return Written(DisplayHTMLMessage(request, failedVariable));

    CComBSTR idText;
    // The id comes through ClientData. An unreadable id and a non-numeric one both name "id" on
    // the message page; only the second is also reported.
    if (FAILED(client->GetPostValue(CComBSTR(u"id"), &idText))) return Written(DisplayHTMLMessage(request, u"id"));
    const std::optional<LONG> id = DecimalNumber<LONG>(TextOf(idText));
    if (!id) {
        SResString message(kMsgNotANumber);
        message << u"id";
        reportMessage(__LINE__, message.getString());
        return Written(DisplayHTMLMessage(request, u"id"));
    }

    SWCharString frameUrl;
    const bool framed = personal ? BuildPersonalCategoryFrameURL(request, *id, frameUrl, failedVariable)
                                 : BuildCorporateCategoryFrameURL(request, *id, frameUrl, failedVariable);
    // A frame URL that cannot be built shows the error page for E_FAIL.
    if (!framed) return errorPage(E_FAIL, __LINE__);

    // The repository of the page's object; a page without one can show nothing.
    CComPtr<ISInfoObjects> parents;
    CComPtr<IDepotix> repository;
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_ParentInfoObjects(&parents) : E_POINTER;
    if (SUCCEEDED(hr) && parents) hr = parents->get_Depotix(&repository);
    if (FAILED(hr) || !repository) {
        QorLib301::SAssert(__FILE__, __LINE__, "repository != nullptr");
        reportMessage(__LINE__, Message(kMsgServiceUnavailable));
        return Written(DisplayHTMLGeneralError(request));
    }

    SWCharString framesetUrl;
    hr = BuildAdminFramesetURL(request, SWCharString(u"VantorZelmont.Category"), directory, -1, framesetUrl);
    if (FAILED(hr)) return errorPage(hr, __LINE__);
    // The frameset URL ends with an empty "id=" parameter.
    framesetUrl << u"&" << u"id=";

    // The session gives the number of objects per page and is passed to the index builders.
    CComPtr<ISZelmontSession> session;
    hr = GetZelmontSession(&session);
    if (FAILED(hr) || !session) {
        reportMessage(__LINE__, Message(kMsgNoSession));
        return Written(DisplayHTMLError(request, Message(kMsgServiceUnavailable)));
    }

    CComBSTR pageSortField = PagingField(clientEx, u"pageSortField");
    CComBSTR pageName = PagingField(clientEx, u"pageName");
    CComBSTR pageId = PagingField(clientEx, u"pageId");
    const CComBSTR indexPage = PagingField(clientEx, u"indexPage");
    CComBSTR indexSortField = PagingField(clientEx, u"indexSortField");
    CComBSTR indexName = PagingField(clientEx, u"indexName");
    CComBSTR indexId = PagingField(clientEx, u"indexId");
    CComBSTR prevOrNext = PagingField(clientEx, u"prevOrNext");
    CComBSTR sortingOrder;
    // A missing cookie leaves the order empty; only "DESC", in any case, sorts descending.
    if (FAILED(cookies->GetCookie(CComBSTR(u"sortingOrder"), &sortingOrder))) sortingOrder.Empty();
    SWCharString order = TextOf(sortingOrder);
    const bool descending = order.compareNoCase(u"DESC") == 0;

    const int perPage = GetObjectsPerPage(session);

    // The categories of the object in the tree: its parents in Category-Document.
    SWCharString source(u" FROM CI_INFOOBJECTS WHERE PARENTS( \"SI_NAME='Category-Document'\", \"SI_ID=");
    // For object 55 in the personal tree this reads " FROM CI_INFOOBJECTS WHERE PARENTS(
    // \"SI_NAME='Category-Document'\", \"SI_ID=55\" ) AND SI_ANCESTOR=" followed by the personal
    // top. The listing, the index window and the count all share this source.
    source << *id << u"\" ) AND SI_ANCESTOR=" << (personal ? pages::kPersonalCategoriesTop : pages::kCorporateCategoriesTop) << u" ";

    const SWCharString name(u"SI_NAME");
    const SWCharString key(u"SI_ID");
    SWCharString condition;
    // direction is the step of the row walk below; -1 means the query ran in the reverse order.
    const int direction =
        BuildPagingConditions(condition, order, descending, &prevOrNext, name, &pageSortField, &indexSortField, name,
                              &pageName, &indexName, key, &pageId, &indexId);
    SWCharString listing(u"SELECT TOP ");
    listing << GetQueryTop(perPage) << u" SI_ID, SI_PARENTID, SI_NAME, SI_DESCRIPTION, SI_PATH " << source
            << condition << BuildOrderByClause(name, name, key, order);
    CComPtr<ISInfoObjects> categories;
    hr = repository->Query(CComBSTR(listing.c_str()), &categories);
    if (SUCCEEDED(hr) && !categories) hr = E_POINTER;
    if (FAILED(hr)) return errorPage(hr, __LINE__);

    LONG size = 0;
    LONG total = 0;
    if (FAILED(categories->get_Count(&size))) QorLib301::SAssert(__FILE__, __LINE__, "categories->get_Count");
    if (FAILED(categories->get_ResultCount(&total)))
        QorLib301::SAssert(__FILE__, __LINE__, "categories->get_ResultCount");

    CComBSTR embed;
    // The EMBED cookie set to "1" switches to the embedded row template, which takes no id.
    const bool embedded = SUCCEEDED(cookies->GetCookie(CComBSTR(u"EMBED"), &embed)) && TextOf(embed) == u"1";

    // After "prev" the query ran in the reverse order: its rows are taken from
    // the last to the first, so that every page reads in the order shown.
    const LONG firstRow = direction == -1 ? size : 1;
    SWCharString currentKey;
    SWCharString rows;
    // With size 3 and direction -1 the walk visits 3, 2, 1; with direction 1 it visits 1, 2, 3.
    for (LONG index = firstRow; index >= 1 && index <= size; index += direction) {
        CComPtr<ISInfoObject> category;
        hr = categories->get_Item(CComVariant(index), &category);
        if (SUCCEEDED(hr) && !category) hr = E_POINTER;
        // A row that cannot be read shows the failure page for the posted id text.
        if (FAILED(hr)) return Written(DisplayHTMLFailure(request, idText));

        CategoryRow row;
        ReadRow(category, row);
        // currentKey, the id of the first row shown, is what BuildPageIndexHTML receives.
        if (index == firstRow) currentKey << row.id;
        SWCharString path;
        hr = BuildCategoryPathName(category, path, false, errorLog);
        if (FAILED(hr)) return errorPage(hr, __LINE__);
        SWCharString iconUrl;
        hr = BuildGetGIFURL(request, errorLog, repository, CComBSTR(row.progId.c_str()), iconUrl, failedVariable);
        // A missing icon is only reported, and the row is still shown with whatever iconUrl holds.
        if (FAILED(hr)) {
            SWCharString message;
            ReportCOMError(errorLog, hr, kObjectPageFile, __LINE__, kGetCategories, message);
        }

        SResString piece = LoadHTMLTemplate(embedded ? kRowEmbedded : kRow);
        piece << SWebEncode::HTMLEncode(iconUrl);
        if (!embedded) piece << row.id;
        piece << SWebEncode::HTMLEncode(row.title) << SWebEncode::HTMLEncode(row.description)
              << SWebEncode::HTMLEncode(path);
        rows += piece.getString();
    }

    SWCharString extra(u"id=");
    extra << *id;
    const SWCharString commandUrl = BuildCommandURL(request, personal ? u"perscat" : u"corpcat", extra.c_str());
    // The header template follows the sort order and takes the HTML-encoded directory.
    SResString header = LoadHTMLTemplate(descending ? kHeaderDescending : kHeaderAscending);
    header << SWebEncode::HTMLEncode(directory);

    // Each value lands in one place of the page: the directory and the URLs in
    // the page's script strings, the texts of the rows in markup.
    const bool paged = total > perPage || pageName.Length() > 0 || indexName.Length() > 0;
    SResString page = LoadHTMLTemplate(paged ? kPagePaged : kPageWhole);
    page << SafeJavaScriptEncode(directory) << size << SafeJavaScriptEncode(frameUrl)
         << SafeJavaScriptEncode(framesetUrl) << SafeJavaScriptEncode(commandUrl) << header.getString() << rows;

    if (paged) {
        // A group number beyond a long is one that does not parse; fifteen
        // times a long still fits the 64 bits that the index numbers with.
        const LONG group = DecimalNumber<LONG>(TextOf(indexPage)).value_or(0);

        SWCharString indexCondition;
        SWCharString indexOrder = TextOf(sortingOrder);
        // The index window gets its own condition from the index fields, on a copy of the sort
        // order; reversed tells BuildPageIndex that the window ran in the reverse order.
        const bool reversed = BuildPagingCondition(indexCondition, indexOrder, descending, &prevOrNext, name,
                                                   &indexSortField, name, &indexName, key, &indexId);
        SWCharString indexQuery(u"SELECT TOP ");
        // The window spans kIndexWindowPages pages of perPage rows, multiplied in 64 bits before
        // GetQueryTop.
        indexQuery << GetQueryTop(static_cast<std::int64_t>(kIndexWindowPages) * perPage) << u" SI_ID, SI_NAME "
                   << source << indexCondition << BuildOrderByClause(name, name, key, indexOrder);
        CComPtr<ISInfoObjects> window;
        hr = repository->Query(CComBSTR(indexQuery.c_str()), &window);
        if (SUCCEEDED(hr) && !window) hr = E_POINTER;
        if (FAILED(hr)) return errorPage(hr, __LINE__);
        LONG windowCount = 0;
        LONG windowTotal = 0;
        if (FAILED(window->get_Count(&windowCount))) QorLib301::SAssert(__FILE__, __LINE__, "window->get_Count");
        if (FAILED(window->get_ResultCount(&windowTotal)))
            QorLib301::SAssert(__FILE__, __LINE__, "window->get_ResultCount");

        SIArray<SWCharString> names;
        SIArray<SWCharString> ids;
        SIArray<SWCharString> sortValues;
        SWCharString previousLink;
        SWCharString index;
        SWCharString nextLink;
        // When no index can be built, the links and the index stay empty on the page.
        if (BuildPageIndex(session, errorLog, window, reversed, names, name, ids, key, sortValues, name)) {
            // The index starts at page kIndexWindowPages times group.
            BuildPageIndexHTML(session, currentKey, names, ids, static_cast<std::int64_t>(kIndexWindowPages) * group,
                               index, sortValues);
            BuildPrevNextLinks(names, ids, TextOf(prevOrNext), windowTotal, windowCount, previousLink, nextLink,
                               sortValues);
        }

        LONG categoryCount = total;
        // A posted totalObjs is used as it stands; without it GetAggregateCount counts the source,
        // and if that fails the listing's total is kept.
        if (const auto posted = DecimalNumber<LONG>(TextOf(PagingField(clientEx, u"totalObjs")))) {
            categoryCount = *posted;
        } else {
            LONG counted = 0;
            SWCharString error;
            if (GetAggregateCount(CComBSTR(source.c_str()), repository, errorLog, &counted, error))
                categoryCount = counted;
        }

        // The posted paging fields go back into the page HTML-encoded, followed by the group.
        page << previousLink << index << nextLink << categoryCount << SWebEncode::HTMLEncode(TextOf(pageName))
             << SWebEncode::HTMLEncode(TextOf(pageId)) << SWebEncode::HTMLEncode(TextOf(pageSortField))
             << SWebEncode::HTMLEncode(TextOf(indexName)) << SWebEncode::HTMLEncode(TextOf(indexId))
             << SWebEncode::HTMLEncode(TextOf(indexSortField)) << SWebEncode::HTMLEncode(TextOf(prevOrNext))
             << group;
    }

    const SWCharString text = page.getString();
    if (FAILED(output->WriteText(CComBSTR(text.c_str())))) {
        reportMessage(__LINE__, Message(kMsgPageNotSent));
        return 0;
    }
    return 1;
}

// Sets path to the category's folder names, top first, joined by "/", with the category's own
// title last when withOwnName is set; path changes only on success. Folders A (2) and B (1) give
// "A/B", or "A/B/Title" with the title.
HRESULT CBasicPage::BuildCategoryPathName(ISInfoObject* category, SWCharString& path, bool withOwnName,
                                          ErrorLog* errorLog)
{
    auto fail = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kBasicPageFile, line, "CBasicPage::BuildCategoryPathName", message);
        return hr;
    };
    if (!category) return fail(E_POINTER, __LINE__);
    CComPtr<ISProperties> bag;
    HRESULT hr = GetPropertyBag(category, CComVariant(u"SI_PATH"), &bag);
    if (SUCCEEDED(hr) && !bag) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);

    CComVariant depth;
    // The call fails when SI_NUM_FOLDERS cannot be read as a number; with 0 folders the text is
    // empty, or the title alone.
    hr = GetPropValue(bag, SWCharString(u"SI_NUM_FOLDERS"), &depth);
    if (SUCCEEDED(hr)) hr = depth.ChangeType(VT_I4);
    if (FAILED(hr)) return fail(hr, __LINE__);

    // The highest-numbered folder is the one nearest the top.
    SWCharString text;
    for (LONG k = depth.lVal; k >= 1; --k) {
        SWCharString entry(u"SI_FOLDER_NAME");
        entry << k;
        CComVariant folder;
        hr = GetPropValue(bag, entry, &folder);
        if (SUCCEEDED(hr)) hr = folder.ChangeType(VT_BSTR);
        if (FAILED(hr)) return fail(hr, __LINE__);
        text += TextOf(folder.bstrVal);
        // A slash follows each folder except the last, unless the title comes after it.
        if (k > 1 || withOwnName) text += u"/";
    }
    if (withOwnName) {
        CComBSTR title;
        // An unreadable title is asserted, and whatever TextOf gives for it is appended.
        if (FAILED(category->get_Title(&title))) QorLib301::SAssert(__FILE__, __LINE__, "category->get_Title");
        text += TextOf(title);
    }
    path = text;
    return S_OK;
}
