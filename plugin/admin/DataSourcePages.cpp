// The data-source logon and data-source tabs of the report: their tab strips
// and their forms, which render the connection's Properties document (written
// by the OLAP client's connection class) through the XSLT templates 2004 and
// 2006. The posted id is only copied into links and the forms' target.
#include <algorithm>
#include <string>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "admin/ConnectionSettings.h"
#include "com/activation.h"
#include "pages/BasicPage.h"
#include "pages/PageHelpers.h"
#include "qorlib/SResString.h"
#include "server/ExtendedComError.h"
#include "server/RequestHelpers.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateLogonForm = 2004;
constexpr UINT kTemplateLogonTab = 2005;
constexpr UINT kTemplateCubeForm = 2006;
constexpr UINT kTemplateCubeTab = 2007;

constexpr UINT kStringConnectionFailed = 1344;
constexpr UINT kStringUpdate = 1326;
constexpr UINT kStringTest = 1327;
constexpr UINT kStringProcessAccount = 1328;
constexpr UINT kStringPrompt = 1329;
constexpr UINT kStringSpecific = 1330;
constexpr UINT kStringRequiredInput = 1360;
constexpr UINT kStringSessionCredentials = 2065;

// The parameter list when the connection gives none (the logon page only).
constexpr const OLECHAR* kEmptyProperties = u"<Properties version=\"1.0\"></Properties>";

// The directory as the prefix of the forms' URLs. The HTML serializer
// percent-escapes a backslash in a URL attribute, which would then no longer
// separate the path; the browser reads a backslash of an HTTP URL as a slash,
// so the slash is written in its place.
SWCharString LinkPrefix(const SWCharString& directory)
{
    std::u16string prefix(directory.c_str(), directory.length());
    std::replace(prefix.begin(), prefix.end(), u'\\', u'/');
    return SWCharString(prefix.c_str(), prefix.size());
}

// A tab strip of the two data-source tabs: the template with the links and labels.
int WriteDataSourceTab(IUnknown* request, ErrorLog* errorLog, const char* function, UINT templateId,
                       const OLECHAR* otherTab)
{
    admin::PageStart start;
    int result = 0;
    if (!admin::StartPage(request, errorLog, function, __LINE__, start, result)) return result;

    using Strip = admin::TabStrip;
    const Strip strip(request, start.id);
    SResString page(admin::PluginTemplate(templateId));
    for (const OLECHAR* tab : {u"prop", u"rights", otherTab, u"savedview"}) page << strip.Link(tab);
    for (const UINT id : {1312u, 1313u, 1314u, 1315u, 1310u}) page << Strip::Label(id);
    page << EncodeForHTML(start.directory) << strip.Link(u"corpcat") << Strip::Label(1365);
    return admin::WritePage(start.facets.output, page.getString(), errorLog, function, __LINE__);
}

void SetRootAttribute(IXMLDOMElement* root, const OLECHAR* name, const SWCharString& value)
{
    ThrowIfFailed(root->setAttribute(CComBSTR(name), CComVariant(value.c_str())));
}

// The connection's parameter list as text; failed when the connection class
// cannot read the URI or list its parameters.
struct ParameterList {
    CComBSTR xml;
    bool failed = false;
};

ParameterList ReadParameterList(IConnectionUriHelper* helper, BSTR uri)
{
    ParameterList list;
    try {
        ThrowIfFailed(helper->SetUri(uri));
        CComPtr<IConnectionParameters> parameters;
        ThrowIfFailed(helper->GetParameters(&parameters));
        if (!parameters) server::Throw(E_POINTER);
        ThrowIfFailed(parameters->GetParametersXml(&list.xml));
    } catch (...) {
        list.xml.Empty();
        list.failed = true;
    }
    return list;
}

// No stored secret goes to the browser: the value of every password item is
// dropped. A field that the user leaves alone is not posted back, so the stored
// value stays.
void DropPasswordValues(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMNodeList> items;
    ThrowIfFailed(document->getElementsByTagName(CComBSTR(u"Item"), &items));
    LONG count = 0;
    if (items) ThrowIfFailed(items->get_length(&count));
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        ThrowIfFailed(items->get_item(i, &node));
        CComPtr<IXMLDOMElement> item;
        if (node) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&item));
        if (!item) continue;
        CComVariant type;
        ThrowIfFailed(item->getAttribute(CComBSTR(u"type"), &type));
        if (type.vt == VT_BSTR && server::View(type.bstrVal) == u"PASSWORD")
            ThrowIfFailed(item->removeAttribute(CComBSTR(u"value")));
    }
}

// One of the two data-source forms: the connection's parameter list (or the
// Error document), completed by the handler, rendered with the template.
class DataSourceForm {
public:
    DataSourceForm(IUnknown* request, ErrorLog* errorLog, const char* function)
        : m_request(request), m_errorLog(errorLog), m_function(function)
    {
    }

    // The opening: the facets, the posted id (empty when missing), the headers
    // and the request's directory. False when the handler ends with result.
    bool Start(bool withSession, int& result)
    {
        result = 0;
        if (!admin::AskPageFacets(m_request, m_errorLog, m_function, __LINE__, m_facets)) return false;
        if (withSession) {
            m_session = server::AskFacet<SessionData>(m_request);
            if (!m_session) {
                CBasicPage::ReportError(m_errorLog, admin::kAdminPageFile, __LINE__, m_function,
                                        admin::InHouseMessage(kMsgServiceUnavailable));
                return false;
            }
        }
        admin::ReadPostValue(m_facets.client, u"id", m_id);
        if (!CBasicPage::SetPageTimeout(m_request, m_errorLog, true)) {
            result = admin::Shown(CBasicPage::DisplayHTMLGeneralError(m_request));
            return false;
        }
        SWCharString failed;
        if (!GetRequestDirectory(m_request, m_directory, failed)) {
            result = admin::Shown(CBasicPage::DisplayHTMLMessage(m_request, failed));
            return false;
        }
        return true;
    }

    // The parameter list of the URI; false (result 1, no page) when the
    // connection class gives no object.
    bool ReadConnection(BSTR uri, bool emptyIsProperties)
    {
        ThrowIfFailed(m_helper.Create(nullptr));
        if (!m_helper) return false;
        ParameterList list = ReadParameterList(m_helper.get(), uri);
        m_failed = list.failed;
        m_text = list.xml;
        if (!m_failed && m_text.Length() == 0 && emptyIsProperties) m_text = kEmptyProperties;
        return true;
    }

    // The page's document; false (reported) when the text does not load.
    bool LoadDocument()
    {
        m_document = admin::NewSyncDocument();
        if (m_failed) {
            // The Error document, built element by element.
            CComPtr<IXMLDOMElement> error;
            ThrowIfFailed(m_document->createElement(CComBSTR(u"Error"), &error));
            if (!error) server::Throw(E_POINTER);
            SetRootAttribute(error, u"caption", admin::PluginString(kStringConnectionFailed));
            ThrowIfFailed(m_document->putref_documentElement(error));
        } else {
            VARIANT_BOOL loaded = VARIANT_FALSE;
            ThrowIfFailed(m_document->loadXML(m_text, &loaded));
            if (loaded != VARIANT_TRUE) return Report(__LINE__);
        }
        ThrowIfFailed(m_document->get_documentElement(&m_root));
        if (!m_root) server::Throw(E_POINTER);
        SetRootAttribute(m_root, u"link_url", LinkPrefix(m_directory));
        return true;
    }

    // The attributes that every form has: AppID and the Update button's label.
    void SetCommonAttributes()
    {
        SetRootAttribute(m_root, u"AppID", EncodeForURL(m_id));
        SetRootAttribute(m_root, u"submit", admin::PluginString(kStringUpdate));
    }

    // Renders the document with the template and writes the page: 1, or 0 after a report.
    int Render(UINT templateId)
    {
        if (!m_failed) DropPasswordValues(m_document);
        CComPtr<IXMLDOMDocument> stylesheet = admin::NewSyncDocument();
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ThrowIfFailed(stylesheet->loadXML(CComBSTR(admin::PluginTemplate(templateId).c_str()), &loaded));
        if (loaded != VARIANT_TRUE) return Report(__LINE__);
        CComBSTR html;
        ThrowIfFailed(m_document->transformNode(stylesheet, &html));
        if (SUCCEEDED(m_facets.output->WriteText(html))) return 1;
        return Report(__LINE__);
    }

    CComPtr<IXMLDOMElement>& Root() { return m_root; }
    ConnectionUriHelper& Helper() { return m_helper; }
    SessionData* Session() const { return m_session; }
    bool Failed() const { return m_failed; }

private:
    bool Report(int line)
    {
        CBasicPage::ReportError(m_errorLog, admin::kAdminPageFile, line, m_function,
                                admin::InHouseMessage(kMsgServiceUnavailable));
        return false;
    }

    IUnknown* m_request;
    ErrorLog* m_errorLog;
    const char* m_function;
    admin::PageFacets m_facets;
    CComPtr<SessionData> m_session;
    SWCharString m_id;
    SWCharString m_directory;
    ConnectionUriHelper m_helper;
    CComBSTR m_text;
    bool m_failed = false;
    CComPtr<IXMLDOMDocument> m_document;
    CComPtr<IXMLDOMElement> m_root;
};

}  // namespace

int CAnalysisAdminPage::HandleGetODBOLogonTab(IUnknown* request, ErrorLog* errorLog)
{
    return WriteDataSourceTab(request, errorLog, "CAnalysisAdminPage::HandleGetODBOLogonTab", kTemplateLogonTab,
                              u"cubeprop");
}

int CAnalysisAdminPage::HandleGetCubePropsTab(IUnknown* request, ErrorLog* errorLog)
{
    return WriteDataSourceTab(request, errorLog, "CAnalysisAdminPage::HandleGetCubePropsTab", kTemplateCubeTab,
                              u"odbologon");
}

int CAnalysisAdminPage::HandleGetODBOLogon(IUnknown* request, ErrorLog* errorLog)
{
    DataSourceForm form(request, errorLog, "CAnalysisAdminPage::HandleGetODBOLogon");
    int result = 0;
    if (!form.Start(false, result)) return result;

    CComBSTR uri;
    ThrowIfFailed(ReadConnectionUri(&uri));
    if (!form.ReadConnection(uri, true)) return 1;
    if (!form.LoadDocument()) return 0;
    if (!form.Failed()) {
        IXMLDOMElement* root = form.Root();
        form.SetCommonAttributes();
        IConnectionUriHelper* connection = form.Helper().get();
        if (IsConnectionProvider(connection, CComBSTR(u"sap")))
            SetRootAttribute(root, u"pxn", admin::PluginString(kStringSessionCredentials));
        else if (IsConnectionProvider(connection, CComBSTR(u"odbo")))
            SetRootAttribute(root, u"pxn", admin::PluginString(kStringProcessAccount));
        SetRootAttribute(root, u"secondary", admin::PluginString(kStringPrompt));
        SetRootAttribute(root, u"specific", admin::PluginString(kStringSpecific));
        SetRootAttribute(root, u"requiredInput", admin::PluginString(kStringRequiredInput));
        CComPtr<IXMLDOMDocument> document;
        ThrowIfFailed(root->get_ownerDocument(&document));
        PutAuthenticationTypeAttribute(document, &form.Helper());
    }
    return form.Render(kTemplateLogonForm);
}

int CAnalysisAdminPage::HandleGetCubeProps(IUnknown* request, ErrorLog* errorLog)
{
    DataSourceForm form(request, errorLog, "CAnalysisAdminPage::HandleGetCubeProps");
    int result = 0;
    if (!form.Start(true, result)) return result;

    // The connection of this report's last test is shown once, then the
    // report's own again. A value that names another report stays for it.
    CComBSTR uri;
    CComVariant stored;
    LONG reportId = 0;
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_ID(&reportId)) &&
        SUCCEEDED(form.Session()->GetValue(CComBSTR(admin::kStoredUriName), &stored))) {
        const std::optional<admin::StoredUri> tested = admin::ParseStoredUri(stored);
        if (!tested || tested->reportId == reportId) {
            ThrowIfFailed(form.Session()->RemoveValue(CComBSTR(admin::kStoredUriName)));
            if (tested && !tested->uri.empty()) uri = tested->uri.c_str();
        }
    }
    if (uri.Length() == 0) ThrowIfFailed(ReadConnectionUri(&uri));

    if (!form.ReadConnection(uri, false)) return 1;
    if (!form.LoadDocument()) return 0;
    if (!form.Failed()) {
        form.SetCommonAttributes();
        SetRootAttribute(form.Root(), u"test", admin::PluginString(kStringTest));
        SetRootAttribute(form.Root(), u"requiredInput", admin::PluginString(kStringRequiredInput));
    }
    return form.Render(kTemplateCubeForm);
}
