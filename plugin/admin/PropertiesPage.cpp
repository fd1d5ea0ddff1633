// The report's properties tab: its tab strip, the form (title, file name,
// description, times, thumbnail, preview), and the two commands that change
// the report, update and refresh. Both work on the page's own report; the
// posted id is only copied into links and fields.
#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "pages/AdminUrls.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SResString.h"
#include "qorlib/SWebEncode.h"
#include "server/RequestHelpers.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplatePropertiesTab = 2000;
constexpr UINT kTemplatePropertiesForm = 2002;
constexpr UINT kStringEnterTitle = 1345;

// Copies the BSTR by its length rather than up to a terminator, so a null BSTR (length 0) gives
// empty text and embedded zeros are kept.
SWCharString TextOf(const CComBSTR& text) { return SWCharString(static_cast<const OLECHAR*>(text.m_str), text.Length()); }

// A property of the object as text (the automation conversion); empty when it
// cannot be read or converted.
SWCharString PropertyText(ISInfoObject* object, const OLECHAR* name)
{
    CComVariant value;
    // A property that cannot be read gives empty text, as does one whose value VariantText cannot
    // turn into text (value_or).
    if (FAILED(object->get_Property(CComBSTR(name), &value))) return {};
    return admin::VariantText(value).value_or(SWCharString());
}

// The name of the object's first file; empty when there is none.
SWCharString FirstFileName(ISInfoObject* object)
{
    CComPtr<ISFiles> files;
    // A successful call that yields no collection is treated like a failure: no files, empty name.
    if (FAILED(object->get_Files(&files)) || !files) return {};
    CComBSTR name;
    LONG size = 0;
    // Index 1 is the first file; the size is read only because GetFileInfo asks for it and is then
    // dropped.
    if (FAILED(files->GetFileInfo(1, &name, &size))) return {};
    return TextOf(name);
}

// Commits the object's parent collection through its repository.
HRESULT CommitReport(ISInfoObject* object)
{
    CComPtr<ISInfoObjects> parents;
    HRESULT hr = object->get_ParentInfoObjects(&parents);
    // A success that yields no pointer becomes E_POINTER, so callers only need FAILED to catch
    // both cases.
    if (SUCCEEDED(hr) && !parents) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    CComPtr<IDepotix> repository;
    hr = parents->get_Depotix(&repository);
    if (SUCCEEDED(hr) && !repository) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    // Commits the whole parent collection, not the single object, so the commit carries whatever
    // was put on the object before the call.
    return repository->Commit(parents);
}

}  // namespace

int CAnalysisAdminPage::HandleGetPropTab(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetPropTab";
    admin::PageStart start;
    int result = 0;
    if (!admin::StartPage(request, errorLog, kFunction, __LINE__, start, result)) return result;

    using Strip = admin::TabStrip;
    // The strip builds every tab link from the page's id; the rights, cube, logon and saved-view
    // links come first, then the labels, in the order the template takes them.
    const Strip strip(request, start.id);
    SResString page(admin::PluginTemplate(kTemplatePropertiesTab));
    for (const OLECHAR* tab : {u"rights", u"cubeprop", u"odbologon", u"savedview"}) page << strip.Link(tab);
    for (const UINT id : {1312u, 1313u, 1314u, 1315u, 1310u}) page << Strip::Label(id);
    // The directory is HTML-encoded here because it lands in markup; the corporate-category link
    // and its label close the strip.
    page << EncodeForHTML(start.directory) << strip.Link(u"corpcat") << Strip::Label(1365);
    return admin::WritePage(start.facets.output, page.getString(), errorLog, kFunction, __LINE__);
}

int CAnalysisAdminPage::HandleGetProperties(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetProperties";
    admin::PageStart start;
    int result = 0;
    if (!admin::StartPage(request, errorLog, kFunction, __LINE__, start, result)) return result;

    // What cannot be read shows as empty text.
    SWCharString title, fileName, description, modified, created;
    // Without an info object all five fields stay empty and the form still renders.
    if (m_pInfoObj) {
        CComBSTR text;
        if (SUCCEEDED(m_pInfoObj->get_Title(&text))) title = TextOf(text);
        fileName = FirstFileName(m_pInfoObj);
        description = PropertyText(m_pInfoObj, u"SI_DESCRIPTION");
        modified = PropertyText(m_pInfoObj, u"SI_UPDATE_TS");
        created = PropertyText(m_pInfoObj, u"SI_CREATION_TIME");
    }
    // Read even without an info object; GetLogonToken then asserts and returns empty text, which
    // goes into the form as is.
    const SWCharString token = GetLogonToken();

    // The form's values as the form page encodes them.
    const auto Html = [](const SWCharString& text) { return QorLib301::SWebEncode::HTMLEncode(text); };
    // The id is URL-encoded inside the parameter, and the whole action URL is HTML-encoded after
    // it, so an id like "12&x" reaches the page as id=12%26x within an HTML-safe attribute.
    const SWCharString idParameter = SWCharString(u"id=") + EncodeForURL(start.id);
    const auto action = [&](const OLECHAR* command) {
        return Html(BuildAdminActionURL(request, command, idParameter.c_str()));
    };
    const SWCharString directory = Html(start.directory);

    SResString page(admin::PluginTemplate(kTemplatePropertiesForm));
    // Created comes before modified here, unlike the order they were read; the template's slots
    // decide this order.
    page << action(u"updateprop") << Html(title) << Html(fileName) << Html(description) << Html(created)
         << Html(modified) << action(u"thumbnail") << Html(start.id) << action(u"refresh") << Html(token)
         << EncodeForURL(start.id);
    for (const UINT id : {1333u, 1334u, 1319u, 1336u, 1337u, 1338u, 1339u, 1340u, 1341u})
        page << admin::TabStrip::Label(id);
    // The directory is inserted four times and the title prompt is script-encoded, as it is used
    // inside a script string.
    page << directory << directory << EncodeForJavaScript(admin::PluginString(kStringEnterTitle))
         << directory << directory << u"block";
    return admin::WritePage(start.facets.output, page.getString(), errorLog, kFunction, __LINE__);
}

int CAnalysisAdminPage::HandleUpdateReportInfo(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleUpdateReportInfo";
    // Each facet is asked for only once the one before it was obtained; any missing one logs the
    // service-unavailable message and returns 0.
    CComPtr<ClientData> client = server::AskFacet<ClientData>(request);
    CComPtr<PageOutput> output = client ? server::AskFacet<PageOutput>(request) : CComPtr<PageOutput>();
    CComPtr<ClientDataEx> clientEx = output ? server::AskFacet<ClientDataEx>(request) : CComPtr<ClientDataEx>();
    if (!clientEx) {
        ReportError(errorLog, admin::kAdminPageFile, __LINE__, kFunction, admin::InHouseMessage(kMsgServiceUnavailable));
        return 0;
    }

    SWCharString id, title, description;
    // Each posted field is required; the first one missing is named in the message page and
    // nothing is changed.
    if (!admin::ReadPostValue(client, u"id", id)) return admin::Shown(DisplayHTMLMessage(request, u"id"));
    if (!admin::ReadPostValue(client, u"title", title)) return admin::Shown(DisplayHTMLMessage(request, u"title"));
    if (!admin::ReadPostValue(client, u"desc", description))
        return admin::Shown(DisplayHTMLMessage(request, u"desc"));

    // Only the commit's result decides what follows: it refuses a user without
    // the edit right, and then nothing is stored.
    HRESULT hr = E_POINTER;
    if (m_pInfoObj) {
        // The name and description are put before the commit; the results of these puts are not
        // checked, only the commit's.
        m_pInfoObj->put_Property(CComBSTR(u"SI_NAME"), CComVariant(title.c_str()));
        m_pInfoObj->put_Property(CComBSTR(u"SI_DESCRIPTION"), CComVariant(description.c_str()));
        hr = CommitReport(m_pInfoObj);
    }
    if (FAILED(hr)) return admin::Shown(DisplayHTMLNoticeText(request, QorLib301::GetCOMError(hr)));
    // Passing -1 makes HandleOpenReport read the id from the post again, so the reopened frameset
    // uses the posted id.
    return HandleOpenReport(request, errorLog, -1);
}

int CAnalysisAdminPage::HandleRefreshReport(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleRefreshReport";
    admin::PageFacets facets;
    if (!admin::AskPageFacets(request, errorLog, kFunction, __LINE__, facets)) return 0;

    SWCharString id;
    if (!admin::ReadPostValue(facets.client, u"id", id)) return admin::Shown(DisplayHTMLMessage(request, u"id"));

    CComBSTR title;
    // hr succeeds only when m_pInfoObj is present, so the calls below may use it without another
    // null check.
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_Title(&title) : E_POINTER;
    if (FAILED(hr)) return admin::Shown(DisplayHTMLError(request, QorLib301::GetCOMError(hr)));
    // The title just read is put back unchanged, and the commit then stores the report as it
    // stands.
    m_pInfoObj->put_Title(title);
    hr = CommitReport(m_pInfoObj);
    if (FAILED(hr)) return admin::Shown(DisplayHTMLNoticeText(request, QorLib301::GetCOMError(hr)));
    // A null fixed tab makes the tab frame use the posted tab, "prop" when none is posted.
    return HandleGetTabFrame(request, errorLog, nullptr);
}
