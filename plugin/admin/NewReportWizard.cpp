// The new-report wizard's frames and its create step: the upload form
// ("newp"), the folder chooser ("newl"), the Submit and Cancel buttons
// ("newbot"), and "new_obj", which commits the uploaded report into the chosen
// folder, adds it to the chosen categories and sends the browser to its
// properties page.
//
// The browser's checks (a folder below the top level that the chooser offers,
// one the user may add to, a report file) are made again here before anything
// is committed: a request can come without the wizard's script.
#include <string_view>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "pages/AdminUrls.h"
#include "pages/PageHelpers.h"
#include "pages/PageValues.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResString.h"
#include "server/RequestHelpers.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateUploadForm = 2038;
constexpr UINT kTemplateFolderChooser = 2043;
constexpr UINT kTemplateButtons = 2066;

constexpr UINT kStringBrowseHeading = 2039;
constexpr UINT kStringBrowseText = 2040;
constexpr UINT kStringTitle = 2041;
constexpr UINT kStringBrowseTip = 2042;
constexpr UINT kStringTopLevel = 2044;
constexpr UINT kStringNoFile = 2045;
constexpr UINT kStringNoSelection = 2046;
constexpr UINT kStringOtherExtension = 2047;
constexpr UINT kStringChooseFolder = 2048;
constexpr UINT kStringDestination = 2049;
constexpr UINT kStringFilterLabel = 1370;
constexpr UINT kStringApplyFilter = 1371;
constexpr UINT kStringShowSubfolders = 2052;
constexpr UINT kStringSubmit = 2053;
constexpr UINT kStringCancel = 2054;
constexpr UINT kStringContinue = 2056;

constexpr const OLECHAR* kByteOrderMark = u"\uFEFF";
constexpr const OLECHAR* kCancelLink = u"javascript:window.top.goReports()";
constexpr const OLECHAR* kReportExtensions = u".zqt";
// The picker's flags: none of its options.
constexpr LONG kPickerFlags = 16;
// The right on the folder that the chooser asks for before it offers Submit.
constexpr LONG kRightToAdd = 1;
constexpr HRESULT kObjectExists = static_cast<HRESULT>(0x80041E01);

constexpr const OLECHAR* kNoRightOnFolder =
    u"The new Quenvari Report cannot be saved in the chosen folder: you may not add objects to it.";
constexpr const OLECHAR* kNotAFolder =
    u"The new Quenvari Report cannot be saved there: the chosen destination is not a folder.";
constexpr const OLECHAR* kNotAReport =
    u"The chosen file is not a Quenvari Report: it is no XML document whose root is OLAPApplication, "
    u"or it declares a document type.";

// The opening of the wizard's frames: the facets (ClientData first), the
// no-cache headers and the request's directory.
bool StartFrame(IUnknown* request, ErrorLog* errorLog, const char* function, int line, bool clientFirst,
                admin::PageFacets& facets, SWCharString& directory, int& result)
{
    result = 0;
    if (!admin::AskPageFacets(request, errorLog, function, line, facets, clientFirst)) return false;
    if (!CBasicPage::SetPageTimeout(request, errorLog, true)) {
        result = admin::Shown(CBasicPage::DisplayHTMLGeneralError(request));
        return false;
    }
    SWCharString failed;
    if (!GetRequestDirectory(request, directory, failed)) {
        result = admin::Shown(CBasicPage::DisplayHTMLMessage(request, failed));
        return false;
    }
    return true;
}

// A plug-in string for a script string.
SWCharString ScriptString(UINT id) { return SafeJavaScriptEncode(admin::PluginString(id)); }

// The object with that id, as the current user sees it; null when there is none.
CComPtr<ISInfoObject> FindObject(IDepotix* repository, LONG id)
{
    if (!repository) return {};
    SWCharString text(u"Select SI_ID, SI_PROGID, SI_PARENTID from CI_INFOOBJECTS where SI_ID = ");
    text << id;
    CComPtr<ISInfoObjects> result;
    if (FAILED(repository->Query(CComBSTR(text.c_str()), &result)) || !result) return {};
    LONG count = 0;
    if (FAILED(result->get_Count(&count)) || count < 1) return {};
    CComPtr<ISInfoObject> object;
    if (FAILED(result->get_Item(CComVariant(LONG{1}), &object))) return {};
    return object;
}

// Whether the object is a place that the folder chooser offers for a new
// report: a folder or a favourites folder, other than the platform's folder of
// the favourites folders and its object that stands for the top level.
bool IsReportFolder(ISInfoObject* folder)
{
    LONG id = 0;
    if (!folder || FAILED(folder->get_ID(&id)) || id == pages::kFavouritesRootFolder || id == pages::kFolderTopObject)
        return false;
    CComVariant kind;
    if (FAILED(folder->get_Property(CComBSTR(u"SI_PROGID"), &kind)) || kind.vt != VT_BSTR || !kind.bstrVal)
        return false;
    const std::u16string_view text(kind.bstrVal, SysStringLen(kind.bstrVal));
    return text == u"VantorZelmont.Folder" || text == u"VantorZelmont.FavoritesFolder";
}

// Whether the document has a document type node (an internal subset or a
// reference to an outside DTD) among its children.
bool HasDocumentType(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMNodeList> children;
    if (FAILED(document->get_childNodes(&children)) || !children) return true;
    LONG count = 0;
    if (FAILED(children->get_length(&count))) return true;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> child;
        if (FAILED(children->get_item(i, &child)) || !child) return true;
        DOMNodeType type = NODE_INVALID;
        if (FAILED(child->get_nodeType(&type)) || type == NODE_DOCUMENT_TYPE) return true;
    }
    return false;
}

}  // namespace

int CAnalysisAdminPage::HandleGetNewObjectPath(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetNewObjectPath";
    admin::PageFacets facets;
    SWCharString directory;
    int result = 0;
    if (!StartFrame(request, errorLog, kFunction, __LINE__, false, facets, directory, result)) return result;

    const SWCharString html = EncodeForHTML(directory);
    SResString page(admin::PluginTemplate(kTemplateUploadForm));
    page << EncodeForHTML(BuildAnalysisCmdURL(request, u"new_obj", u"doaction=yes")) << html << html << html
         << EncodeForHTML(admin::PluginString(kStringBrowseHeading)) << EncodeForHTML(admin::PluginString(kStringBrowseText))
         << EncodeForHTML(admin::PluginString(kStringTitle)) << ScriptString(kStringBrowseTip);
    // A UTF-8 page: the byte-order mark first.
    return admin::WritePage(facets.output, SWCharString(kByteOrderMark) + page.getString(), errorLog, kFunction,
                            __LINE__);
}

int CAnalysisAdminPage::HandleGetNewObjectBottomFrame(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetNewObjectBottomFrame";
    admin::PageFacets facets;
    SWCharString directory;
    int result = 0;
    if (!StartFrame(request, errorLog, kFunction, __LINE__, true, facets, directory, result)) return result;

    SResString page(admin::PluginTemplate(kTemplateButtons));
    page << EncodeForHTML(directory) << EncodeForHTML(SWCharString(kCancelLink))
         << EncodeForHTML(admin::PluginString(kStringSubmit)) << EncodeForHTML(admin::PluginString(kStringCancel));
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__, SWCharString());
}

int CAnalysisAdminPage::HandleGetNewObjectLocation(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetNewObjectLocation";
    admin::PageFacets facets;
    SWCharString directory;
    int result = 0;
    if (!StartFrame(request, errorLog, kFunction, __LINE__, true, facets, directory, result)) return result;

    CComPtr<ISInfoObjects> parents;
    CComPtr<IDepotix> repository;
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&parents)) && parents)
        parents->get_Depotix(&repository);

    SWCharString id, filter, nextStart, previousEnd;
    if (!admin::ReadPostValue(facets.client, u"id", id)) return admin::Shown(DisplayHTMLMessage(request, u"id"));
    admin::ReadPostValue(facets.client, u"filter", filter);
    const bool forward = admin::ReadPostValue(facets.client, u"next_start", nextStart);
    const bool backward = admin::ReadPostValue(facets.client, u"previous_end", previousEnd);

    // The chooser's own URL, the folder id appended by the picker or the page.
    const SWCharString self = BuildAnalysisCmdURL(request, u"newl", u"id=");
    SResString page(admin::PluginTemplate(kTemplateFolderChooser));
    page << EncodeForHTML(directory) << SafeJavaScriptEncode(self);

    // Submit is offered only where the user may add: false when that cannot be asked.
    bool canAdd = false;
    const HRESULT hr = DisplayHTMLDestination(request, errorLog, CComBSTR(id.c_str()), repository, self, directory,
                                              SWCharString(kCancelLink), kPickerFlags, QorLib301::SISet<long>(),
                                              filter, backward, forward, previousEnd, nextStart, page, &canAdd);
    // The picker has reported its failure and written its own page.
    if (FAILED(hr)) return 1;

    page << SafeJavaScriptEncode(SWCharString(kReportExtensions)) << ScriptString(kStringTopLevel)
         << ScriptString(kStringNoFile) << ScriptString(kStringNoSelection) << ScriptString(kStringOtherExtension);
    for (const UINT label : {kStringChooseFolder, kStringDestination, kStringFilterLabel, kStringApplyFilter,
                             kStringShowSubfolders, kStringSubmit, kStringCancel})
        page << EncodeForHTML(admin::PluginString(label));
    page << ScriptString(kStringContinue) << (canAdd ? u"true" : u"false");

    const HRESULT written = facets.output->WriteText(CComBSTR(page.getString().c_str()));
    if (FAILED(written)) {
        SWCharString message;
        ReportCOMError(errorLog, written, admin::kAdminPageFile, __LINE__, kFunction, message);
        return 0;
    }
    return 1;
}

int CAnalysisAdminPage::HandleCreateNewObject(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleCreateNewObject";
    CComPtr<PageOutput> output = server::AskFacet<PageOutput>(request);
    CComPtr<ClientData> client = output ? server::AskFacet<ClientData>(request) : CComPtr<ClientData>();
    CComPtr<ClientDataEx> clientEx = client ? server::AskFacet<ClientDataEx>(request) : CComPtr<ClientDataEx>();
    if (!clientEx) {
        ReportError(errorLog, admin::kAdminPageFile, __LINE__, kFunction, admin::InHouseMessage(kMsgServiceUnavailable));
        return 0;
    }

    CComPtr<ISInfoObjects> parents;
    CComPtr<IDepotix> repository;
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&parents)) && parents)
        parents->get_Depotix(&repository);

    SWCharString categories;
    if (!admin::ReadPostValue(client, u"categories", categories))
        return admin::Shown(DisplayHTMLResult(request, u"categories"));

    // What the wizard's script checks, checked again before the commit.
    const auto refuse = [&](const SWCharString& reason) { return admin::Shown(DisplayHTMLNoticeText(request, reason)); };
    LONG folderId = 0;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ParentID(&folderId)) || folderId == 0)
        return refuse(admin::PluginString(kStringTopLevel));
    const CComPtr<ISInfoObject> folder = FindObject(repository, folderId);
    if (!HasObjectRight(folder, kRightToAdd, false)) return refuse(SWCharString(kNoRightOnFolder));
    if (!IsReportFolder(folder)) return refuse(SWCharString(kNotAFolder));
    if (!HoldsReportFile()) return refuse(SWCharString(kNotAReport));

    HRESULT hr = repository && parents ? repository->Commit(parents) : E_POINTER;
    if (FAILED(hr)) {
        if (hr == kObjectExists) return admin::Shown(DisplayHTMLMessage11648(request));
        return admin::Shown(DisplayHTMLNoticeText(request, QorLib301::GetCOMError(hr)));
    }

    // Categories that cannot be assigned do not stop the wizard.
    if (FAILED(AddObjectToCategories(categories)))
        QorLib301::SAssert(__FILE__, __LINE__, "SUCCEEDED(AddObjectToCategories(categories))");
    LONG id = -1;
    if (FAILED(m_pInfoObj->get_ID(&id))) id = -1;
    return RedirectToPropertiesPage(request, errorLog, id);
}

bool CAnalysisAdminPage::HoldsReportFile()
{
    try {
        CComPtr<IXMLDOMDocument> document;
        if (CreateReportDocument(&document) != 0 || !document || HasDocumentType(document)) return false;
        CComPtr<IXMLDOMElement> root;
        if (FAILED(document->get_documentElement(&root)) || !root) return false;
        CComBSTR name;
        if (FAILED(root->get_nodeName(&name))) return false;
        return name.m_str && std::u16string_view(name.m_str, name.Length()) == u"OLAPApplication";
    } catch (...) {
        // No file, or one that cannot be read: no report.
        return false;
    }
}
