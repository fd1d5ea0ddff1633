// The command "updatecube": the posted data-source forms are stored into the
// report, or its connection is tested; either way the report's frameset
// follows in the same response.
#include <optional>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "admin/ConnectionSettings.h"
#include "com/activation.h"
#include "pages/BasicPage.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResString.h"
#include "server/ExtendedComError.h"
#include "server/RequestHelpers.h"
#include "server/ServerSettings.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using server::Throw;

namespace {

constexpr UINT kTemplateAlert = 2012;
constexpr UINT kStringConnected = 1343;
constexpr UINT kStringConnectionFailed = 1344;

// The alert of a connection test; the write's result is not looked at.
void WriteAlert(PageOutput* output, UINT stringId)
{
    SResString page(admin::PluginTemplate(kTemplateAlert));
    page << EncodeForJavaScript(admin::PluginString(stringId));
    const SWCharString text = page.getString();
    output->WriteText(CComBSTR(static_cast<int>(text.length()), text.c_str()));
}

CComPtr<IConnectionParameter> FindItem(IConnectionParameters* parameters, const OLECHAR* name)
{
    CComPtr<IConnectionParameter> item;
    if (FAILED(parameters->GetParameter(CComVariant(name), &item))) item.Release();
    return item;
}

// The posted document's root; a text that is not XML throws E_FAIL.
CComPtr<IXMLDOMElement> PostedRoot(const CComBSTR& xml)
{
    CComPtr<IXMLDOMDocument> document = admin::NewSyncDocument();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ThrowIfFailed(document->loadXML(xml, &loaded));
    if (loaded != VARIANT_TRUE) ThrowIfFailed(E_FAIL);
    CComPtr<IXMLDOMElement> root;
    ThrowIfFailed(document->get_documentElement(&root));
    if (!root) Throw(E_POINTER);
    return root;
}

bool AttributeEquals(IXMLDOMElement* root, const OLECHAR* name, const OLECHAR* text)
{
    CComVariant value;
    ThrowIfFailed(root->getAttribute(CComBSTR(name), &value));
    return BstrEquals(value.vt == VT_BSTR ? value.bstrVal : nullptr, CComBSTR(text));
}

// The last connection test of the report stops standing for its connection
// once a form is stored: a later request starts from what was stored. The
// test of another report stays for that report's data-source page.
void ForgetTestOf(SessionData* session, ISInfoObject* report)
{
    LONG reportId = 0;
    CComVariant stored;
    if (!report || FAILED(report->get_ID(&reportId)) ||
        FAILED(session->GetValue(CComBSTR(admin::kStoredUriName), &stored)))
        return;
    const std::optional<admin::StoredUri> tested = admin::ParseStoredUri(stored);
    if (tested && tested->reportId == reportId) ThrowIfFailed(session->RemoveValue(CComBSTR(admin::kStoredUriName)));
}

// WriteConnectionUri's failure is the request's.
void RequireWritten(int written)
{
    if (written < 0) ThrowIfFailed(written);
}

}  // namespace

int CAnalysisAdminPage::HandleUpdateCube(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleUpdateCube";
    CComPtr<PageOutput> output = server::AskFacet<PageOutput>(request);
    CComPtr<ClientDataEx> client = output ? server::AskFacet<ClientDataEx>(request) : CComPtr<ClientDataEx>();
    CComPtr<SessionData> session = client ? server::AskFacet<SessionData>(request) : CComPtr<SessionData>();
    if (!session) {
        ReportError(errorLog, admin::kAdminPageFile, __LINE__, kFunction,
                    admin::InHouseMessage(kMsgServiceUnavailable));
        return 0;
    }

    // The report's document read here is the one that a form's write changes
    // and stores: the file is read once per request.
    CComBSTR uri;
    CComPtr<IXMLDOMDocument> report;
    ThrowIfFailed(ReadStoredConnectionUri(&uri, session, report));
    ConnectionUriHelper helper;
    ThrowIfFailed(helper.Create(nullptr));
    if (!helper) return 1;
    ThrowIfFailed(helper->SetUri(uri));
    CComPtr<IConnectionParameters> parameters;
    ThrowIfFailed(helper->GetParameters(&parameters));
    if (!parameters) Throw(E_POINTER);
    // The user's logon token is not put into this connection: it would be
    // written into the report. Only the connection test carries it.

    CComBSTR xml;
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"xml"), &xml));
    bool changed = false;
    if (xml.Length() != 0) {
        CComPtr<IXMLDOMElement> root = PostedRoot(xml);
        if (AttributeEquals(root, u"tab", u"datasource_logon_tab")) {
            bool prompt = false;
            ThrowIfFailed(StoreAuthenticationType(root, parameters, changed, prompt));
            ForgetTestOf(session, m_pInfoObj);
            RequireWritten(WriteConnectionUri(output, &helper, prompt, report));
        } else if (AttributeEquals(root, u"test", u"true")) {
            // The stored connection is tested, not the values of the form.
            TestConnection(&helper, session, output);
        } else {
            ThrowIfFailed(ApplyParameterAttributes(root, parameters));
            ForgetTestOf(session, m_pInfoObj);
            RequireWritten(WriteConnectionUri(output, &helper, false, report));
        }
        if (changed) {
            CComPtr<ISInfoObjects> parent;
            if (FAILED(m_pInfoObj->get_ParentInfoObjects(&parent)))
                QorLib301::SAssert(__FILE__, __LINE__, "get_ParentInfoObjects");
            if (!parent) Throw(E_POINTER);
            CComPtr<IDepotix> depotix;
            if (FAILED(parent->get_Depotix(&depotix))) QorLib301::SAssert(__FILE__, __LINE__, "get_Depotix");
            if (!depotix) Throw(E_POINTER);
            depotix->Commit(parent);  // the type is stored again with the next change
        }
    }
    return HandleOpenReport(request, errorLog, -1);
}

HRESULT CAnalysisAdminPage::TestConnection(ConnectionUriHelper* helper, SessionData* session, PageOutput* output)
{
    if (!helper || !*helper || !session || !output) Throw(E_POINTER);
    // The copy that is opened: it carries the user's logon token, which neither
    // the session's value nor the report may keep.
    ConnectionUriHelper test;
    try {
        CComBSTR uri;
        ThrowIfFailed((*helper)->GetUri(&uri));
        LONG reportId = 0;
        ThrowIfFailed(m_pInfoObj ? m_pInfoObj->get_ID(&reportId) : E_POINTER);
        const std::u16string stored = admin::MakeStoredUri(reportId, server::View(uri));
        ThrowIfFailed(session->SetValue(CComBSTR(admin::kStoredUriName), CComVariant(stored.c_str())));

        ThrowIfFailed(test.Create(nullptr));
        if (!test) Throw(E_POINTER);
        ThrowIfFailed(test->SetUri(uri));
        CComPtr<IConnectionParameters> parameters;
        ThrowIfFailed(test->GetParameters(&parameters));
        if (!parameters) Throw(E_POINTER);
        if (CComPtr<IConnectionParameter> logon = FindItem(parameters, u"SESSIONID"))
            ThrowIfFailed(logon->PutValue(CComBSTR(GetLogonToken().c_str())));

        ThrowIfFailed(test->Open(CComVariant(), 1));
        LONG state = 0;
        ThrowIfFailed(test->GetState(&state));
        WriteAlert(output, state == OLAPCLIENT_STATE_OPEN ? kStringConnected : kStringConnectionFailed);
    } catch (...) {
        WriteAlert(output, kStringConnectionFailed);
        if (test) test->Close();
    }
    if (test) ThrowIfFailed(test->Close());
    return S_OK;
}
