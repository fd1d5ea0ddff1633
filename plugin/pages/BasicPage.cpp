/*
 * Provides the request helpers and page writers shared by the admin pages. GetInfoFromURL reads
 * the script name, path information and posted server value through request facets and logs any
 * failed read; the directory helpers and the URL builders rest on it. Every Display method goes
 * through WritePage. WritePage sets no-cache headers and fills an HTML template's slots in a fixed
 * order with the script directory, HTML-encoded text and raw extra markup, then writes the page.
 * The property helpers step through an info object's property bags, and the error helpers send a
 * file(line) location to the error log.
 */
#include "pages/BasicPage.h"

#include <array>

#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SPath.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"
#include "server/RequestHelpers.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SAnsiString;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

// The location prefix of the ReportError calls made in this file, logged as ".\BasicPage(line)".
constexpr const char* kThisFile = ".\\BasicPage";

// The values a template slot can take; WritePage fills the slots in the order it is given.
enum class Placeholder { Dir, Text, Extra };

// The frame shared by every page writer: headers, the page's directory, the
// template filled in the given order, WriteText.
HRESULT WritePage(IUnknown* output, unsigned long templateId, std::initializer_list<Placeholder> order,
                  const SWCharString& text, const SWCharString& extra, bool isMessagePage)
{
    // A null output asserts and returns E_POINTER before any header is touched.
    if (!output) {
        QorLib301::SAssert(__FILE__, __LINE__, "output != nullptr");
        return E_POINTER;
    }
    CComPtr<HttpHeader> header;
    const HRESULT hrHeader = server::QueryFacet(output, header);
    if (FAILED(hrHeader)) return hrHeader;
    // Every page written here carries no-cache headers and a current date.
    SetNoCacheHeaders(header, true);

    SWCharString dir;
    SWCharString failedVariable;
    // When the directory cannot be read, an ordinary page falls back to the message page naming
    // the failed variable. The message page itself returns E_FAIL instead, which keeps the
    // fallback from calling itself again.
    if (!CBasicPage::GetScriptDirectory(output, dir, failedVariable)) {
        if (isMessagePage) return E_FAIL;
        return CBasicPage::DisplayHTMLMessage(output, failedVariable);
    }

    // The template's slots are filled one by one with <<, so the order must match the template.
    // For example, {D, T, D} puts the directory in the first and third slots and the text in the
    // second.
    SResString page = CBasicPage::LoadHTMLTemplate(templateId);
    for (const Placeholder p : order) {
        switch (p) {
        // The directory comes from the request's URL and lands in attribute values.
        case Placeholder::Dir: page << QorLib301::SWebEncode::HTMLEncode(dir); break;
        case Placeholder::Text: page << QorLib301::SWebEncode::HTMLEncode(text); break;
        // Extra is inserted unencoded, so callers pass markup that is already fit for the page.
        case Placeholder::Extra: page << extra; break;
        }
    }
    CComPtr<PageOutput> pageOutput;
    const HRESULT hrOutput = server::QueryFacet(output, pageOutput);
    if (FAILED(hrOutput)) return hrOutput;
    const SWCharString filled = page.getString();
    CComBSTR body(filled.str());
    return pageOutput->WriteText(body);
}

// Short names that keep the placeholder orders below readable.
constexpr auto D = Placeholder::Dir;
constexpr auto T = Placeholder::Text;
constexpr auto X = Placeholder::Extra;

}  // namespace

// ---------------------------------------------------------------------------
// Request access

bool CBasicPage::GetInfoFromURL(IUnknown* request, SWCharString& scriptName, SWCharString& pathInfo,
                                SWCharString& server, SWCharString& failedVariable)
{
    // A null request, or one without an error log, returns false without setting failedVariable.
    if (!request) return false;
    CComPtr<ErrorLog> errorLog;
    if (FAILED(server::QueryFacet(request, errorLog))) return false;

    CComPtr<ClientData> client;
    if (FAILED(server::QueryFacet(request, client))) {
        ReportError(errorLog, kThisFile, __LINE__, "GetInfoFromURL",
                    QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
        return false;
    }

    // Reads one request variable through a ClientData member pointer. On failure it puts the
    // variable's name in failedVariable and logs the request-variable message followed by that
    // name.
    const auto readVariable = [&](HRESULT (ClientData::*get)(BSTR*), const OLECHAR* name, int line,
                                  SWCharString& target) {
        CComBSTR value;
        if (FAILED((client.p->*get)(&value))) {
            failedVariable = name;
            SWCharString message = QorLib301::SResManager::LoadStringW(kMsgRequestVariable, 0);
            message += name;
            ReportError(errorLog, kThisFile, line, "GetInfoFromURL()", message);
            return false;
        }
        target = SWCharString(static_cast<const OLECHAR*>(value.m_str));
        return true;
    };
    // PATH_INFO is read first, so a failed SCRIPT_NAME leaves pathInfo already overwritten while
    // scriptName keeps its old value.
    if (!readVariable(&ClientData::GetPathInfo, u"PATH_INFO", __LINE__, pathInfo)) return false;
    if (!readVariable(&ClientData::GetScriptName, u"SCRIPT_NAME", __LINE__, scriptName)) return false;

    CComBSTR serverValue;
    CComBSTR fieldName(u"server");
    // A missing posted "server" field is not an error: server becomes empty.
    if (SUCCEEDED(client->GetPostValue(fieldName, &serverValue)))
        server = SWCharString(static_cast<const OLECHAR*>(serverValue.m_str));
    else
        server = SWCharString();
    return true;
}

// scriptName and server are read only because GetInfoFromURL fills all three; directory changes
// only on success.
bool GetRequestDirectory(IUnknown* request, SWCharString& directory, SWCharString& failedVariable)
{
    SWCharString scriptName;
    SWCharString pathInfo;
    SWCharString server;
    if (!CBasicPage::GetInfoFromURL(request, scriptName, pathInfo, server, failedVariable)) return false;
    directory = PathInfoDirectory(pathInfo);
    return true;
}

SWCharString PathInfoDirectory(const SWCharString& pathInfo)
{
    // The buffer is zero-initialised, so the result is empty when SplitPath writes no directory.
    // Only the directory part is requested; the other parts get null buffers.
    std::array<OLECHAR, 260> buffer{};
    QorLib301::SplitPath(pathInfo, nullptr, 0, buffer.data(), buffer.size(), nullptr, 0, nullptr, 0, u'\\');
    return SWCharString(buffer.data());
}

bool CBasicPage::GetScriptDirectory(IUnknown* output, SWCharString& directory, SWCharString& failedVariable)
{
    // The directory is read through the output's page-request facet. An output without one returns
    // false with failedVariable untouched.
    CComPtr<PageRequest> request = server::AskFacet<PageRequest>(output);
    if (!request) return false;
    return GetRequestDirectory(request, directory, failedVariable);
}

HRESULT GetPropValue(ISProperties* bag, VARIANT name, VARIANT* value)
{
    // A null bag, or an item lookup that succeeds without giving a property, returns E_POINTER;
    // otherwise the first failing HRESULT is returned.
    if (!bag) return E_POINTER;
    CComPtr<ISProperty> property;
    HRESULT hr = bag->get_Item(name, &property);
    if (FAILED(hr)) return hr;
    if (!property) return E_POINTER;
    return property->get_Value(value);
}

HRESULT GetPropValue(ISProperties* bag, const SWCharString& name, VARIANT* value)
{
    // The name is wrapped as a string VARIANT for the VARIANT overload.
    CComVariant key(name.c_str());
    return GetPropValue(bag, key, value);
}

// Takes two lookups: the object's property collection, then the named item in it, whose nested bag
// goes to *bag. A null at either step gives E_POINTER.
HRESULT GetPropertyBag(ISInfoObject* object, VARIANT name, ISProperties** bag)
{
    if (!object) return E_POINTER;
    CComPtr<ISProperties> properties;
    HRESULT hr = object->get_Properties(&properties);
    if (FAILED(hr)) return hr;
    if (!properties) return E_POINTER;
    CComPtr<ISProperty> property;
    hr = properties->get_Item(name, &property);
    if (FAILED(hr)) return hr;
    if (!property) return E_POINTER;
    return property->get_Properties(bag);
}

// ---------------------------------------------------------------------------
// Headers and reports

void SetNoCacheHeaders(HttpHeader* header, bool setDate)
{
    // A null header asserts and sets nothing.
    if (!header) {
        QorLib301::SAssert(__FILE__, __LINE__, "header != nullptr");
        return;
    }
    if (setDate) {
        // With setDate false the data date is skipped; the expiry and cache headers are set either
        // way.
        const DATE now = QorLib301::sicSDateTimeToDATE(QorLib301::SDateTime::GetCurrentDateTime());
        if (FAILED(header->SetDataDate(now))) QorLib301::SAssert(__FILE__, __LINE__, "SetDataDate");
    }
    // The expiry is set to a moment before now, so the page counts as already expired.
    const QorLib301::SDateTime expiry =
        QorLib301::SDateTime::GetCurrentDateTime() - QorLib301::STimeSpan(86400000);
    if (FAILED(header->SetDataExpiry(QorLib301::sicSDateTimeToDATE(expiry))))
        QorLib301::SAssert(__FILE__, __LINE__, "SetDataExpiry");
    CComBSTR pragma(u"Pragma: No-cache");
    header->AddHeader(pragma);
    CComBSTR cacheControl(u"Cache-Control: no-cache");
    header->AddHeader(cacheControl);
}

// The one-argument form always sets the date.
void SetNoCacheHeaders(HttpHeader* header) { SetNoCacheHeaders(header, true); }

bool CBasicPage::SetPageTimeout(IUnknown* request, ErrorLog* errorLog, bool setDate)
{
    // AskFacet yields null rather than an HRESULT. A missing header facet is logged and returns
    // false without touching any header.
    CComPtr<HttpHeader> header = server::AskFacet<HttpHeader>(request);
    if (!header) {
        ReportError(errorLog, kThisFile, __LINE__, "CBasicPage::SetPageTimeout",
                    QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
        return false;
    }
    SetNoCacheHeaders(header, setDate);
    return true;
}

HRESULT CBasicPage::ReportError(ErrorLog* errorLog, const SAnsiString& file, int line, const SAnsiString& function,
                                const SWCharString& message)
{
    if (!errorLog) return E_POINTER;
    SAnsiString location = file;
    location += "(";
    location << line;
    location += ")";
    // File and function names are ASCII: widened byte by byte.
    CComBSTR bstrLocation(location.toWide().str());
    CComBSTR bstrFunction(function.toWide().str());
    CComBSTR bstrMessage(message.str());
    return errorLog->ReportError(bstrLocation, bstrFunction, bstrMessage);
}

HRESULT CBasicPage::ReportCOMError(ErrorLog* errorLog, HRESULT hr, const SAnsiString& file, int line,
                                   const SAnsiString& function, SWCharString& message)
{
    if (!errorLog) {
        QorLib301::SAssert(__FILE__, __LINE__, "errorLog != nullptr");
        return E_POINTER;
    }
    // message is overwritten with the text for hr, so the caller also gets back what was logged.
    message = QorLib301::GetCOMError(hr);
    return ReportError(errorLog, file, line, function, message);
}

HRESULT CBasicPage::LogError(ErrorLog* errorLog, const SWCharString& message)
{
    // The message is logged through LogMessage rather than ReportError, so no location or function
    // name goes with it.
    if (!errorLog) {
        QorLib301::SAssert(__FILE__, __LINE__, "errorLog != nullptr");
        return E_POINTER;
    }
    CComBSTR text(message.str());
    return errorLog->LogMessage(2, text);
}

SResString CBasicPage::LoadHTMLTemplate(unsigned long templateId)
{
    // The HTML resource is wrapped with '%' given to SResString; WritePage then fills its slots in
    // order.
    return SResString(QorLib301::SResManager::LoadHTML(static_cast<UINT>(templateId), 0), u'%');
}

// ---------------------------------------------------------------------------
// Common pages

HRESULT CBasicPage::DisplayHTMLMessage(IUnknown* output, const SWCharString& text)
{
    // This is the page that WritePage uses as the fallback, hence true for isMessagePage.
    return WritePage(output, 11245, {D, T, D}, text, SWCharString(), true);
}

HRESULT CBasicPage::DisplayHTMLResult(IUnknown* output, const SWCharString& text)
{
    return WritePage(output, 11244, {D, T, D}, text, SWCharString(), false);
}

HRESULT CBasicPage::DisplayHTMLTemplateMessage(IUnknown* output, unsigned long templateId)
{
    // Only one directory slot is filled; the text and extra are unused.
    return WritePage(output, templateId, {D}, SWCharString(), SWCharString(), false);
}

HRESULT CBasicPage::DisplayHTMLMessage11648(IUnknown* output) { return DisplayHTMLTemplateMessage(output, 11648); }

HRESULT CBasicPage::DisplayHTMLNotice(IUnknown* output, const SWCharString& text, const SWCharString& extra)
{
    // An empty extra selects the plain notice template with the directory twice. Otherwise a
    // second template takes the extra markup in its last slot.
    if (extra.isEmpty()) return WritePage(output, 11232, {D, T, D}, text, extra, false);
    return WritePage(output, 13030, {D, T, X}, text, extra, false);
}

HRESULT CBasicPage::DisplayHTMLNoticeText(IUnknown* output, const SWCharString& text)
{
    return DisplayHTMLNotice(output, text, SWCharString());
}

HRESULT CBasicPage::DisplayHTMLError(IUnknown* output, const SWCharString& message)
{
    // The error templates take the text first, then the directory twice.
    return WritePage(output, 11233, {T, D, D}, message, SWCharString(), false);
}

HRESULT CBasicPage::DisplayHTMLFailure(IUnknown* output, const CComBSTR& message)
{
    // Uses the same slot order as DisplayHTMLError, but with its own template and a BSTR message.
    return WritePage(output, 11234, {T, D, D}, SWCharString(static_cast<const OLECHAR*>(message.m_str)),
                     SWCharString(), false);
}

HRESULT CBasicPage::DisplayHTMLGeneralError(IUnknown* output)
{
    // The general error page has no text, only two directory slots.
    return WritePage(output, 11235, {D, D}, SWCharString(), SWCharString(), false);
}
