// The categories of a new object: the page of the new-object wizard on which
// they are chosen (the chosen ones, the path down to the category browsed and
// its sub-categories, searchable and paged), and the assignment of the object,
// once it is stored, to the chosen categories.
#include <algorithm>
#include <vector>

#include "pages/AdminUrls.h"
#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "pages/ObjectAdminPage.h"
#include "pages/PageHelpers.h"
#include "pages/PageValues.h"
#include "qorlib/SAssert.h"
#include "qorlib/SQueryString.h"
#include "qorlib/SResManager.h"
#include "qorlib/SStrTok.h"
#include "qorlib/SWebEncode.h"
#include "reportserver/categories.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;

using pages::TextOf;
using pages::Written;

namespace {

// The file and function names given to ReportError and ReportCOMError in every report of
// GetNewObjectCategoryProperties.
constexpr const char* kThisFile = ".\\ObjectAdminPage";
// The page's reports name it so.
constexpr const char* kFunction = "CObjectAdminPage::etNewObjectCategoryProperties";
// Used only when the finished page cannot be written to the output; every other report of the
// method names kFunction.
constexpr const char* kFunctionOfWrite = "CObjectAdminPage::GetNewObjectCategoryProperties";

// Where each failure is reported.
constexpr int kLineNoRequest = 8425;
constexpr int kLineNoClientData = 8431;
constexpr int kLineNoPageOutput = 8435;
constexpr int kLineNoClientDataEx = 8439;
constexpr int kLineNoParents = 8500;
constexpr int kLineNoRepository = 8508;
constexpr int kLineChosenQuery = 8624;
constexpr int kLineChosenObject = 8642;
constexpr int kLineChosenPath = 8667;
constexpr int kLineBrowseQuery = 8758;
constexpr int kLineBrowseObject = 8820;
constexpr int kLineCurrentCategory = 8868;
constexpr int kLinePageNotSent = 8994;

// The tops of the two category trees and their kinds.
constexpr LONG kCorporateTop = pages::kCorporateCategoriesTop;
constexpr LONG kPersonalTop = pages::kPersonalCategoriesTop;
// The values of SI_KIND compared against: they choose the documents facet in AddObjectToCategories
// and the top that the up link leads to when a category has no folders.
constexpr const OLECHAR* kCorporateKind = u"Category";
constexpr const OLECHAR* kPersonalKind = u"PersonalCategory";

// The rights to add an object to a category: 6, or 0x20000006 as its owner.
constexpr LONG kRightEdit = 6;
constexpr LONG kRightEditOwn = 0x20000006;

// Templates of the page.
constexpr UINT kPage = 12126;
constexpr UINT kChosenRow = 12127;
// Both row templates take the same seven values: position, id, script-encoded title and kind, then
// "true" with the folder path and "1" for a chosen row, or "false" with an empty text and the
// assign flag for a browsed one.
constexpr UINT kBrowseRow = 12041;
constexpr UINT kUpLink = 12128;
constexpr UINT kPathStep = 12129;

// A posted field, or nothing when it cannot be read.
template <class Facet>
std::optional<SWCharString> Posted(Facet* client, const OLECHAR* name)
{
    CComBSTR value;
    // A failed read gives nullopt, which callers tell apart from a posted value: pagenav and
    // curcat keep their defaults only then, and a missing oldselcats is asserted.
    if (FAILED(client->GetPostValue(CComBSTR(name), &value))) return std::nullopt;
    return TextOf(value);
}

// The ids of a text of ids separated by "*", in order.
std::vector<LONG> IdList(const SWCharString& text)
{
    std::vector<LONG> ids;
    QorLib301::SStrTok pieces(text, u'*');
    // The walk ends at the first piece that comes back empty; a piece that is not a decimal number
    // is skipped and duplicates are kept, so "12*x*12" gives 12 and 12.
    for (SWCharString piece = pieces.Next(); !piece.isEmpty(); piece = pieces.Next())
        if (const auto id = pages::DecimalNumber<LONG>(piece)) ids.push_back(*id);
    return ids;
}

// Values of an object and of its path bag; what cannot be read is asserted and
// counts as empty.
LONG IdOf(ISInfoObject* object)
{
    LONG id = 0;
    if (FAILED(object->get_ID(&id))) QorLib301::SAssert(__FILE__, __LINE__, "object->get_ID");
    return id;
}

SWCharString TitleOf(ISInfoObject* object)
{
    CComBSTR title;
    if (FAILED(object->get_Title(&title))) QorLib301::SAssert(__FILE__, __LINE__, "object->get_Title");
    return TextOf(title);
}

SWCharString KindOf(ISInfoObject* object)
{
    CComBSTR kind;
    if (FAILED(object->get_Kind(&kind))) QorLib301::SAssert(__FILE__, __LINE__, "object->get_Kind");
    return TextOf(kind);
}

// The entry name is name with k appended when k is positive, so ("SI_FOLDER_NAME", 2) reads
// SI_FOLDER_NAME2, while k of 0 reads the bare name, as SI_NUM_FOLDERS needs.
CComVariant PathValue(ISProperties* path, const OLECHAR* name, LONG k, VARTYPE type)
{
    SWCharString entry(name);
    if (k > 0) entry << k;
    CComVariant value;
    // On a failed read or conversion the value is cleared and converted to the wanted type, so
    // callers get 0 for a number or an empty text rather than VT_EMPTY.
    if (FAILED(GetPropValue(path, entry, &value)) || FAILED(value.ChangeType(type))) {
        QorLib301::SAssert(__FILE__, __LINE__, "path entry read");
        value.Clear();
        value.ChangeType(type);
    }
    return value;
}

LONG PathNumber(ISProperties* path, const OLECHAR* name, LONG k = 0) { return PathValue(path, name, k, VT_I4).lVal; }

SWCharString PathText(ISProperties* path, const OLECHAR* name, LONG k)
{
    return TextOf(PathValue(path, name, k, VT_BSTR).bstrVal);
}

// Whether the user may add objects to the category.
bool MayAssign(ISInfoObject* category)
{
    // Either right is enough; the second is checked with the ownership flag set.
    return HasObjectRight(category, kRightEdit, false) || HasObjectRight(category, kRightEditOwn, true);
}

}  // namespace

// Builds and writes the category-choosing page: it reads from the posted fields where the page
// stands, fetches the chosen categories with the browsed one in one query, then a batch of the
// browsed one's sub-categories, and fills kPage. It returns 1 once the page is written, 0 when a
// facet is missing or writing fails, E_POINTER without a request, E_FAIL when a chosen row cannot
// be read, and otherwise what Written makes of the page shown.
int CObjectAdminPage::GetNewObjectCategoryProperties(IUnknown* request, ErrorLog* errorLog)
{
    if (!request) {
        QorLib301::SAssert(kThisFile, kLineNoRequest, "request != nullptr");
        return E_POINTER;
    }
    CComPtr<ErrorLog> requestLog;
    // Without a log passed in, the request's own log is used; requestLog holds it for the rest of
    // the call.
    if (!errorLog) {
        server::QueryFacet(request, requestLog);
        errorLog = requestLog;
    }
    auto reportMessage = [&](int line, UINT message, const char* function = kFunction) {
        ReportError(errorLog, kThisFile, line, function, QorLib301::SResManager::LoadStringW(message, 0));
    };
    // Reports hr under kFunction and returns the text ReportCOMError put into message, which
    // errorPage shows to the user.
    auto reportFailure = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kThisFile, line, kFunction, message);
        return message;
    };
    auto errorPage = [&](HRESULT hr, int line) { return Written(DisplayHTMLError(request, reportFailure(hr, line))); };

    CComPtr<ClientData> client;
    CComPtr<PageOutput> output;
    CComPtr<ClientDataEx> clientEx;
    // ClientData gives catid and obtype, PageOutput takes the page, ClientDataEx gives the paging
    // and state fields; if any is missing the call ends with 0 and no page.
    if (FAILED(server::QueryFacet(request, client))) {
        reportMessage(kLineNoClientData, kMsgServiceUnavailable);
        return 0;
    }
    if (FAILED(server::QueryFacet(request, output))) {
        reportMessage(kLineNoPageOutput, kMsgServiceUnavailable);
        return 0;
    }
    if (FAILED(server::QueryFacet(request, clientEx))) {
        reportMessage(kLineNoClientDataEx, kMsgServiceUnavailable);
        return 0;
    }

    // Where the page stands: the category browsed, the paging key, the page's state.
    int navigation = 0;
    // Only the value 2 matters below, and only together with a paging key: it turns the browse
    // query backward. A value that is not a number is asserted and leaves 0.
    if (const auto text = Posted(clientEx.p, u"pagenav")) {
        if (const auto number = pages::DecimalNumber<LONG>(*text)) navigation = *number;
        else QorLib301::SAssert(__FILE__, __LINE__, "pagenav is a number");
    }
    const SWCharString startAt = Posted(clientEx.p, u"startat").value_or(SWCharString());
    // A missing or non-numeric startatid leaves this empty, and paging then falls back to a key on
    // SI_NAME alone.
    const std::optional<LONG> startAtId = pages::DecimalNumber<LONG>(Posted(clientEx.p, u"startatid").value_or(SWCharString()));
    // With no curcat the page browses the corporate top; a curcat that is not a number becomes -1,
    // which the chosen query cannot return, so the path step below fails.
    LONG current = kCorporateTop;
    if (const auto text = Posted(clientEx.p, u"curcat")) {
        if (const auto number = pages::DecimalNumber<LONG>(*text)) {
            current = *number;
        } else {
            QorLib301::SAssert(__FILE__, __LINE__, "curcat is a number");
            current = -1;
        }
    }
    // Both go back into the page's script as they were posted, "false" when absent.
    const SWCharString expandMain = Posted(clientEx.p, u"expmain").value_or(SWCharString(u"false"));
    const SWCharString filterSet = Posted(clientEx.p, u"filset").value_or(SWCharString(u"false"));

    CComPtr<ISInfoObjects> parents;
    // The repository is reached through the collection that holds m_pInfoObj; a null result counts
    // as a failure like a failed call.
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_ParentInfoObjects(&parents) : E_POINTER;
    if (SUCCEEDED(hr) && !parents) hr = E_POINTER;
    if (FAILED(hr)) {
        reportFailure(hr, kLineNoParents);
        return Written(DisplayHTMLGeneralError(request));
    }
    CComPtr<IDepotix> repository;
    hr = parents->get_Depotix(&repository);
    if (SUCCEEDED(hr) && !repository) hr = E_POINTER;
    if (FAILED(hr)) {
        reportFailure(hr, kLineNoRepository);
        return Written(DisplayHTMLGeneralError(request));
    }
    if (!SetPageTimeout(request, errorLog, true)) return Written(DisplayHTMLGeneralError(request));
    SWCharString directory;
    SWCharString failedVariable;
    // When a request variable cannot be read, its name is shown on the message page.
    if (!GetRequestDirectory(request, directory, failedVariable))
        return Written(DisplayHTMLMessage(request, failedVariable));

    // The chosen categories, and the one browsed, in one query.
    QorLib301::SISet<long> chosen;
    std::vector<LONG> wanted;
    auto choose = [&](LONG id) {
        // insert reports whether the id was new, so an id posted twice is queried once.
        if (chosen.insert(id)) wanted.push_back(id);
    };
    if (const auto old = Posted(clientEx.p, u"oldselcats")) {
        for (const LONG id : IdList(*old)) choose(id);
    } else {
        QorLib301::SAssert(__FILE__, __LINE__, "oldselcats read");
    }
    // A newly picked category joins those already chosen; a catid that is not a number is ignored.
    if (const auto picked = Posted(client.p, u"catid"))
        if (const auto id = pages::DecimalNumber<LONG>(*picked)) choose(*id);
    // The browsed category is appended when it is not already chosen. For example, oldselcats
    // "4*9" and curcat 2 give wanted 4, 9, 2.
    if (!chosen.contains(current)) wanted.push_back(current);

    SWCharString chosenQuery(u"SELECT TOP ");
    // TOP equals the number of ids, so every match comes in one result; wanted is never empty
    // because current is in it whether or not it is chosen. With 4, 9, 2 the query reads "SELECT
    // TOP 3 ... WHERE SI_ID IN ( 4,9,2) ORDER BY SI_NAME".
    chosenQuery << static_cast<LONG>(wanted.size()) << u" SI_ID, SI_NAME, SI_KIND, SI_PATH" << u" FROM CI_INFOOBJECTS"
                << u" WHERE SI_ID IN ( ";
    for (std::size_t i = 0; i < wanted.size(); ++i) chosenQuery << (i ? u"," : u"") << wanted[i];
    chosenQuery << u")" << u" ORDER BY SI_NAME";
    CComPtr<ISInfoObjects> chosenObjects;
    hr = repository->Query(CComBSTR(chosenQuery.c_str()), &chosenObjects);
    if (SUCCEEDED(hr) && !chosenObjects) hr = E_POINTER;
    if (FAILED(hr)) return errorPage(hr, kLineChosenQuery);

    LONG chosenCount = 0;
    if (FAILED(chosenObjects->get_Count(&chosenCount))) QorLib301::SAssert(__FILE__, __LINE__, "get_Count");
    CComPtr<ISInfoObject> currentObject;
    SWCharString chosenRows;
    LONG chosenRowCount = 0;
    // Items are 1-based. The browsed category is kept in currentObject for its path below even
    // when it is not chosen; only chosen ones become rows.
    for (LONG i = 1; i <= chosenCount; ++i) {
        CComPtr<ISInfoObject> category;
        hr = chosenObjects->get_Item(CComVariant(i), &category);
        if (SUCCEEDED(hr) && !category) hr = E_POINTER;
        if (FAILED(hr)) {
            // Unlike the other failures here, this one returns E_FAIL after showing the error
            // page, not what Written makes of it.
            DisplayHTMLError(request, reportFailure(hr, kLineChosenObject));
            return E_FAIL;
        }
        const LONG id = IdOf(category);
        if (id == current) currentObject = category;
        if (!chosen.contains(id)) continue;

        CComPtr<ISProperties> path;
        hr = GetPropertyBag(category, CComVariant(u"SI_PATH"), &path);
        if (SUCCEEDED(hr) && !path) hr = E_POINTER;
        if (FAILED(hr)) return errorPage(hr, kLineChosenPath);
        SWCharString pathText;
        // Counting down from SI_NUM_FOLDERS joins the folders top first: with folder 2 named A and
        // folder 1 named B the text is "A/B". The category's own name is not part of it.
        for (LONG k = PathNumber(path, u"SI_NUM_FOLDERS"); k >= 1; --k) {
            pathText += PathText(path, u"SI_FOLDER_NAME", k);
            if (k > 1) pathText += u"/";
        }
        SResString row = LoadHTMLTemplate(kChosenRow);
        // chosenRowCount numbers the chosen rows from 0, and its final value goes to the page as
        // their count.
        row << chosenRowCount++ << id << SafeJavaScriptEncode(TitleOf(category))
            << SafeJavaScriptEncode(KindOf(category)) << u"true" << SafeJavaScriptEncode(pathText) << u"1";
        chosenRows += row.getString();
    }

    // The sub-categories of the one browsed, a batch of the repository at a
    // time, paged by (SI_NAME, SI_ID) from the key the page posts.
    const SWCharString searchText = Posted(clientEx.p, u"searchtext").value_or(SWCharString());
    // Without a posted startat the first batch is listed and there is no previous page.
    const bool keyed = !startAt.isEmpty();
    // pagenav 2 pages backward from the key; any other value with a key pages forward.
    const bool backward = keyed && navigation == 2;
    const bool forward = keyed && !backward;
    SWCharString clause;
    if (!searchText.isEmpty()) {
        SWCharString pattern(searchText);
        // The search text passes ValidateAStringValue and WrapWildCardCharsFromString before it is
        // placed between the two % signs, so it matches anywhere in SI_NAME.
        QorLib301::SInfoQueryString::ValidateAStringValue(pattern);
        pattern = QorLib301::SQueryString::WrapWildCardCharsFromString(pattern);
        clause << u" AND (SI_NAME LIKE '%" << pattern << u"%') ";
    }
    // With both parts of the key, FormatPagingCondition pages by the pair of SI_NAME and SI_ID.
    // With a name alone the condition is a strict < or >, so sub-categories that share the key's
    // name are left out.
    if (keyed && startAtId) {
        SWCharString keyId;
        keyId << *startAtId;
        clause << FormatPagingCondition(SWCharString(u"SI_NAME"), startAt, SWCharString(u"SI_ID"), keyId, !backward,
                                        false);
    } else if (keyed) {
        SWCharString key(startAt);
        QorLib301::SInfoQueryString::ValidateAStringValue(key);
        clause << u" AND (SI_NAME " << (backward ? u"<" : u">") << u" '" << key << u"') ";
    }
    SWCharString browseQuery(u"SELECT SI_ID, SI_NAME, SI_KIND");
    // A backward query sorts descending, so its batch holds the rows nearest before the key; their
    // positions are turned round when the rows are built.
    browseQuery << u" FROM CI_INFOOBJECTS" << u" WHERE (SI_PARENTID = " << current << u")" << clause
                << (backward ? u" ORDER BY SI_NAME DESC, SI_ID DESC" : u" ORDER BY SI_NAME, SI_ID");
    CComPtr<ISInfoObjects> browsed;
    hr = repository->Query(CComBSTR(browseQuery.c_str()), &browsed);
    if (SUCCEEDED(hr) && !browsed) hr = E_POINTER;
    if (FAILED(hr)) return errorPage(hr, kLineBrowseQuery);
    LONG count = 0;
    LONG total = 0;
    if (FAILED(browsed->get_Count(&count))) QorLib301::SAssert(__FILE__, __LINE__, "get_Count");
    if (FAILED(browsed->get_ResultCount(&total))) QorLib301::SAssert(__FILE__, __LINE__, "get_ResultCount");
    // all means this batch held every remaining match, so nothing lies beyond it in the direction
    // just taken.
    const bool all = count == total;
    // Without a key there is no previous page and there is a next one only when the batch is not
    // all. Going forward there is always a previous page, and a next one unless all. Going
    // backward there is always a next page, and a previous one unless all.
    const bool noPreviousPage = forward ? false : backward ? all : true;
    const bool noNextPage = forward ? all : backward ? false : all;
    SWCharString pagingText;
    BuildPagingText(directory, noPreviousPage, noNextPage, SWCharString(u"javascript:getNextPage()"),
                    SWCharString(u"javascript:getPrevPage()"), pagingText);
    // Puts the cursor back at the start before FetchNext walks it one object at a time.
    if (FAILED(browsed->Reset())) QorLib301::SAssert(__FILE__, __LINE__, "Reset");

    SWCharString browseRows;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ISInfoObject> category;
        LONG fetched = 0;
        hr = browsed->FetchNext(1, &category, &fetched);
        // A success that hands back no object counts as a failure.
        if (SUCCEEDED(hr) && (fetched != 1 || !category)) hr = E_FAIL;
        if (FAILED(hr)) return errorPage(hr, kLineBrowseObject);
        // After "previous" the batch came in the reverse order; the page's
        // script lists the rows by position.
        SResString row = LoadHTMLTemplate(kBrowseRow);
        // After a backward query the positions count down: with count 3 the fetched rows get 2, 1
        // and 0. The last value is 1 only where MayAssign allows adding to the category.
        row << (backward ? count - i - 1 : i) << IdOf(category) << SafeJavaScriptEncode(TitleOf(category))
            << SafeJavaScriptEncode(KindOf(category)) << u"false" << SWCharString() << (MayAssign(category) ? 1 : 0);
        browseRows += row.getString();
    }

    // The path down to the category browsed, and the way one level up.
    SWCharString pathRows;
    LONG depth = 0;
    LONG upId = -1;
    SWCharString kind;
    // At either top there is no path: depth stays 0, upId -1, and only kind is set.
    if (current == kCorporateTop || current == kPersonalTop) {
        kind = current == kCorporateTop ? kCorporateKind : kPersonalKind;
    } else {
        CComPtr<ISProperties> path;
        // The browsed category must have come back from the chosen query; a curcat it did not
        // return fails here.
        hr = currentObject ? GetPropertyBag(currentObject, CComVariant(u"SI_PATH"), &path) : E_FAIL;
        if (SUCCEEDED(hr) && !path) hr = E_POINTER;
        if (FAILED(hr)) return errorPage(hr, kLineCurrentCategory);
        const LONG folders = PathNumber(path, u"SI_NUM_FOLDERS");
        // Each folder becomes a path step, top first, with its level k; upId and kind are
        // overwritten at each step, so they end as those of folder 1, the lowest folder.
        for (LONG k = folders; k >= 1; --k) {
            upId = PathNumber(path, u"SI_FOLDER_ID", k);
            // A folder whose SI_FOLDER_OBTYPE equals kCorporateTop counts as corporate; any other
            // value counts as personal.
            kind = PathNumber(path, u"SI_FOLDER_OBTYPE", k) == kCorporateTop ? kCorporateKind : kPersonalKind;
            SResString step = LoadHTMLTemplate(kPathStep);
            step << k << upId << SafeJavaScriptEncode(PathText(path, u"SI_FOLDER_NAME", k));
            pathRows += step.getString();
        }
        // With no folders, the category's own kind chooses which top the up link leads to.
        if (folders < 1) {
            kind = KindOf(currentObject);
            upId = kind == kCorporateKind ? kCorporateTop : kPersonalTop;
        }
        // The category itself closes the path at level 0.
        SResString own = LoadHTMLTemplate(kPathStep);
        own << u"0" << IdOf(currentObject) << SafeJavaScriptEncode(TitleOf(currentObject));
        pathRows += own.getString();
        // depth counts the folders plus the category itself: two folders give 3, and a negative
        // folder count counts as none.
        depth = std::max<LONG>(folders, 0) + 1;
    }

    const auto objectKind = Posted(client.p, u"obtype");
    // Without obtype no link back to the wizard can be built, so the message page names the
    // missing field instead.
    if (!objectKind) return Written(DisplayHTMLMessage(request, u"obtype"));
    SWCharString fields(u"obtype");
    // With obtype "X" the fields read "obtype=X&id=0&cmd=newc", with the kind URL-encoded.
    fields << u"=" << SWebEncode::URLEncodeSimple(*objectKind) << u"&" << u"id" << u"=" << u"0" << u"&" << u"cmd"
           << u"=" << u"newc";
    const SWCharString baseUrl = BuildInfoObjectURL(-7, fields);

    SResString upLink = LoadHTMLTemplate(kUpLink);
    // The up link takes upId, which is -1 at a top, and the HTML-encoded directory.
    upLink << upId << SWebEncode::HTMLEncode(directory);
    // Each value lands in one place of the page: the texts that the page's
    // script holds are script-encoded, the search box's text HTML-encoded.
    SResString page = LoadHTMLTemplate(kPage);
    page << SafeJavaScriptEncode(directory) << count << browseRows << SafeJavaScriptEncode(baseUrl) << pagingText
         << upLink.getString() << depth << pathRows << chosenRows << chosenRowCount << current
         << SafeJavaScriptEncode(kind) << SafeJavaScriptEncode(expandMain) << SafeJavaScriptEncode(filterSet)
         << SWebEncode::HTMLEncode(searchText);
    const SWCharString text = page.getString();
    // A page that cannot be written is reported under kFunctionOfWrite, and the call returns 0.
    if (FAILED(output->WriteText(CComBSTR(text.c_str())))) {
        reportMessage(kLinePageNotSent, kMsgPageNotSent, kFunctionOfWrite);
        return 0;
    }
    return 1;
}

// Adds m_pInfoObj's id to the documents of each category in a "*"-separated id text that the user
// may change, then commits the categories in one call. It returns S_FALSE when no id parses, the
// failure when the repository cannot be reached, hr or E_FAIL when no batch came back, and
// otherwise what Commit returns.
HRESULT CObjectAdminPage::AddObjectToCategories(const SWCharString& categories)
{
    const std::vector<LONG> ids = IdList(categories);
    // Nothing to assign, so nothing is queried.
    if (ids.empty()) return S_FALSE;
    SWCharString base(u"select SI_DOCUMENTS, SI_KIND from CI_INFOOBJECTS where SI_ID IN (");
    // For example, "12*30" gives "where SI_ID IN (12,30)".
    for (std::size_t i = 0; i < ids.size(); ++i) base << (i ? u"," : u"") << ids[i];
    base << u")";

    LONG objectId = -1;
    // When the object's id cannot be read it is asserted, and -1 is what gets added.
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&objectId))) {
        QorLib301::SAssert(__FILE__, __LINE__, "m_pInfoObj->get_ID");
        objectId = -1;
    }
    CComPtr<ISInfoObjects> parents;
    CComPtr<IDepotix> repository;
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_ParentInfoObjects(&parents) : E_POINTER;
    if (SUCCEEDED(hr) && parents) hr = parents->get_Depotix(&repository);
    if (FAILED(hr) || !repository) {
        QorLib301::SAssert(__FILE__, __LINE__, "repository != nullptr");
        return FAILED(hr) ? hr : E_POINTER;
    }

    // Batch after batch in ascending id order; the first batch's collection
    // takes in the objects of the later ones, and is committed once.
    CComPtr<ISInfoObjects> committed;
    // The first batch has no lower bound on the id.
    SWCharString query = base + SWCharString(u" ORDER BY SI_ID");
    std::optional<LONG> lastId;
    for (;;) {
        CComPtr<ISInfoObjects> batch;
        hr = repository->Query(CComBSTR(query.c_str()), &batch);
        // A failed batch stops the walk; what the earlier batches gathered is still committed.
        if (FAILED(hr) || !batch) {
            QorLib301::SAssert(__FILE__, __LINE__, "batch query");
            break;
        }
        LONG count = 0;
        LONG total = 0;
        if (FAILED(batch->get_Count(&count))) QorLib301::SAssert(__FILE__, __LINE__, "batch->get_Count");
        if (FAILED(batch->get_ResultCount(&total))) QorLib301::SAssert(__FILE__, __LINE__, "batch->get_ResultCount");
        std::optional<LONG> batchLast;
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> category;
            if (FAILED(batch->get_Item(CComVariant(i), &category)) || !category) {
                QorLib301::SAssert(__FILE__, __LINE__, "batch->get_Item");
                continue;
            }
            LONG id = 0;
            // In ascending order the last id read is the batch's greatest, which bounds the next
            // query.
            if (SUCCEEDED(category->get_ID(&id))) batchLast = id;
            else QorLib301::SAssert(__FILE__, __LINE__, "category->get_ID");
            // Each category of a later batch is added to the first batch's collection, refused
            // ones too, so that the single Commit covers them; during the first batch committed is
            // still null.
            if (committed && FAILED(committed->Add(category)))
                QorLib301::SAssert(__FILE__, __LINE__, "committed->Add");
            // The ids come from the browser: only a category that the user may
            // change takes the object, the others stay as they are.
            if (!MayAssign(category)) {
                QorLib301::SAssert(__FILE__, __LINE__, "MayAssign(category)", u"Category refused");
                continue;
            }
            CComPtr<ISObjectRelativeIDs> documents;
            // Only the kind "Category" uses the corporate facet; every other kind is asked for the
            // personal one.
            if (KindOf(category) == kCorporateKind) {
                CComPtr<CategoryObject> corporate;
                if (SUCCEEDED(server::QueryFacet(category.p, corporate))) hr = corporate->get_Documents(&documents);
                else hr = E_NOINTERFACE;
            } else {
                CComPtr<PersonalCategoryObject> personal;
                if (SUCCEEDED(server::QueryFacet(category.p, personal))) hr = personal->get_Documents(&documents);
                else hr = E_NOINTERFACE;
            }
            if (FAILED(hr) || !documents) {
                QorLib301::SAssert(__FILE__, __LINE__, "category->get_Documents");
                continue;
            }
            // A failed add is asserted, and the walk goes on to the next category.
            if (FAILED(documents->Add(objectId))) QorLib301::SAssert(__FILE__, __LINE__, "documents->Add");
        }
        // The first batch that comes back becomes the collection committed at the end.
        if (!committed) committed = batch;
        // Stops when this batch held all remaining matches, or none. For example, total 250 and
        // count 100 go on to another batch.
        if (total <= count || count < 1) break;
        // The next batch starts after the last id of this one; a batch that
        // gives no greater id ends the walk.
        if (!batchLast || (lastId && *batchLast <= *lastId)) {
            QorLib301::SAssert(__FILE__, __LINE__, "the batch's last id grows");
            break;
        }
        // For example, a last id of 812 gives "... where SI_ID IN (...) AND SI_ID > 812 ORDER BY
        // SI_ID".
        lastId = batchLast;
        query = base;
        query << u" AND SI_ID > " << *lastId << u" ORDER BY SI_ID";
    }
    // committed stays null only when the very first query failed.
    if (!committed) return FAILED(hr) ? hr : E_FAIL;
    return repository->Commit(committed);
}
