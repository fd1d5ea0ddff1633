// The report document of a desktop request: loading it (and keeping it in the
// web session, with what the plug-in keeps beside it), the lookups the viewer
// makes in it, and the start page.
//
// Names and titles that come from a document or a request are never put into
// an XPath expression: the lookups name their candidates with a fixed path and
// compare the attribute's text of each, or find it in the index of the cached
// document that a request's copy was loaded from (desktop/CachedReport.h).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/AnalysisPlugin.h"
#include "desktop/DesktopRequest.h"
#include "desktop/CachedReport.h"
#include "server/EntryPoint.h"
#include "server/ExtendedComError.h"
#include "server/LockGuard.h"
#include "server/ServerSettings.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "olapclient/parameters.h"
#include "olapdoc/ParameterValues.h"
#include "olapdoc/SavedViewDocument.h"
#include "reportserver/request.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using namespace desktop;

namespace {

constexpr const OLECHAR* kCacheKeyPrefix = u"ReportXMLCached:";
// The session value beside the cached document: what the plug-in keeps of it (CCachedReport).
constexpr const OLECHAR* kKeptKeyPrefix = u"ReportXMLKept:";
constexpr const OLECHAR* kSessionKeyPrefix = u"VantorMarrowgate:";
constexpr const OLECHAR* kPageParamValueSuffix = u"PageParamValue";
constexpr LONG kPageParameterKind = OLAPPARAM_PAGE;

// Loads target synchronously from source (a byte array or another document);
// a load that reports no success fails with E_FAIL.
void LoadSynchronously(IXMLDOMDocument* target, const VARIANT& source)
{
    ThrowIfFailed(target->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ThrowIfFailed(target->load(source, &loaded));
    if (loaded == VARIANT_FALSE) Throw(E_FAIL);
}

// Loads target as a copy of source.
void LoadCopy(IXMLDOMDocument* target, IXMLDOMDocument* source)
{
    CComVariant from(static_cast<IDispatch*>(source));
    LoadSynchronously(target, from);
}

bool IsText(const VARIANT& value) { return value.vt == VT_BSTR; }

// The session key of what is kept beside the cached document of a cache key.
CComBSTR KeptKeyOf(BSTR cacheKey)
{
    std::u16string key = kKeptKeyPrefix;
    key += View(cacheKey).substr(std::char_traits<OLECHAR>::length(kCacheKeyPrefix));
    return CComBSTR(key.c_str());
}

// What the session keeps beside the cached document; a new one (stored in the
// session, a failed store ignored) when it holds none for that document.
CComPtr<CCachedReport> KeptBeside(SessionData* session, BSTR cacheKey, IXMLDOMDocument* cached)
{
    const CComBSTR keptKey = KeptKeyOf(cacheKey);
    CComVariant value;
    if (SUCCEEDED(session->GetValue(keptKey, &value)))
        if (CComPtr<CCachedReport> kept = CCachedReport::Of(value, cached)) return kept;
    CComPtr<CCachedReport> made = CCachedReport::Make(cached);
    session->SetValue(keptKey, CComVariant(static_cast<IUnknown*>(static_cast<ICachedReport*>(made.p))));
    return made;
}

// The element of the lookup's key whose attribute is value: from the index of
// the cached document when the document is a request's copy of it, else by a
// walk. A failed selection is thrown.
CComPtr<IXMLDOMElement> FindElement(IXMLDOMDocument* document, const ElementKey& key, std::u16string_view value)
{
    if (RequestReports::Copy* copy = RequestReports::Find(document))
        if (std::optional<CComPtr<IXMLDOMElement>> element = copy->Element(key, value)) return *element;
    return WalkForElement(document, key, value);
}

// The answer that the index of the cached document holds for value, or the
// one for no element when it holds none.
template <class T, class NoElement>
T AnswerOf(const std::unordered_map<std::u16string, Answer<T>>& answers, std::u16string_view value,
           NoElement&& noElement)
{
    const auto found = answers.find(std::u16string(value));
    if (found == answers.end()) return noElement();
    if (found->second.failure) found->second.failure.Raise();
    return found->second.value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading.

void CAnalysisPlugin::LoadReportXml(IUnknown* request, IXMLDOMDocument** document, bool reload)
{
    if (!document) Throw(E_POINTER);
    *document = nullptr;
    LockGuard guard(&ReportXmlLock);

    CComPtr<SessionData> session = AskFacet<SessionData>(request);
    if (!session) Throw(E_NOINTERFACE);
    CComBSTR key;
    BuildReportCacheKey(request, &key);

    CComPtr<IXMLDOMDocument> result = NewDocument();
    if (!reload) {
        CComVariant cached;
        if (SUCCEEDED(session->GetValue(key, &cached)) && cached.vt == VT_UNKNOWN && cached.punkVal) {
            CComPtr<IXMLDOMDocument> cachedDocument;
            if (SUCCEEDED(cached.punkVal->QueryInterface(IID_IXMLDOMDocument,
                                                         reinterpret_cast<void**>(&cachedDocument))) &&
                cachedDocument) {
                CComPtr<CCachedReport> kept = KeptBeside(session, key, cachedDocument);
                LoadCopy(result, cachedDocument);
                RequestReports::Add(result, kept);
                *document = result.Detach();
                return;
            }
        }
    }

    if (!m_pInfoObject) Throw(E_FAIL);
    CComPtr<IXMLDOMDocument> own;
    LoadObjectFileXml(m_pInfoObject, &own);
    if (IsSavedView()) {
        CComPtr<ISInfoObject> report;
        FetchParentReportObject(&report);
        CComPtr<IXMLDOMDocument> reportDocument;
        LoadObjectFileXml(report, &reportDocument);
        const HRESULT converted = ConvertSavedViewToApplication(reportDocument, own);
        if (FAILED(converted)) Throw(converted);
    }

    // The session keeps this very document; every request loads its own copy
    // from it. A failed store only means that the next request loads again.
    // What was kept beside the document it replaces goes with it.
    session->SetValue(key, CComVariant(static_cast<IUnknown*>(own.p)));
    CComPtr<CCachedReport> kept = KeptBeside(session, key, own);
    LoadCopy(result, own);
    RequestReports::Add(result, kept);
    *document = result.Detach();
}

void CAnalysisPlugin::LoadObjectFileXml(ISInfoObject* info, IXMLDOMDocument** document)
{
    if (!document) Throw(E_POINTER);
    *document = nullptr;
    if (!info) Throw(E_POINTER);
    CComPtr<ISFiles> files;
    ThrowIfFailed(info->get_Files(&files));
    if (!files) Throw(E_UNEXPECTED);
    CComVariant first(static_cast<LONG>(1), VT_I4);
    CComVariant content;
    ThrowIfFailed(files->GetContents(first, &content));
    if (content.vt != (VT_ARRAY | VT_UI1)) Throw(E_UNEXPECTED);
    CComPtr<IXMLDOMDocument> loaded = NewDocument();
    LimitToMaxDocumentBytes(loaded);
    LoadSynchronously(loaded, content);
    *document = loaded.Detach();
}

void CAnalysisPlugin::FetchParentReportObject(ISInfoObject** report)
{
    if (!report) Throw(E_POINTER);
    *report = nullptr;
    if (!m_pInfoObject) Throw(E_FAIL);
    CComPtr<IDepotix> depotix;
    ThrowIfFailed(GetRepository(&depotix));
    if (!depotix) Throw(E_UNEXPECTED);
    LONG parentId = 0;
    ThrowIfFailed(m_pInfoObject->get_ParentID(&parentId));
    // The id goes into the query as the text of the number, never as text read from elsewhere.
    CComVariant number(parentId, VT_I4);
    CComVariant idText;
    ThrowIfFailed(VariantChangeType(&idText, &number, 0, VT_BSTR));
    std::u16string query = u"SELECT SI_Files FROM CI_INFOOBJECTS WHERE SI_ID = ";
    query += Text(idText.bstrVal);
    CComPtr<ISInfoObjects> objects;
    ThrowIfFailed(depotix->Query(CComBSTR(query.c_str()), &objects));
    if (!objects) Throw(E_UNEXPECTED);
    CComPtr<ISInfoObject> found;
    ThrowIfFailed(objects->get_Item(CComVariant(static_cast<LONG>(1), VT_I4), &found));
    if (!found) Throw(E_UNEXPECTED);
    *report = found.Detach();
}

void CAnalysisPlugin::BuildReportCacheKey(IUnknown* /*request*/, BSTR* key)
{
    // The key names the object's own id, never a posted one: a request cannot
    // ask for (or overwrite) another object's cached document.
    if (!key) Throw(E_POINTER);
    *key = nullptr;
    LONG id = 0;
    ThrowIfFailed(get_ID(&id));
    *key = Allocate(std::u16string(kCacheKeyPrefix) + Decimal(id));
}

void CAnalysisPlugin::MakeSessionKeyBase(BSTR* key)
{
    if (!key) Throw(E_POINTER);
    *key = nullptr;
    LONG id = 0;
    ThrowIfFailed(get_ID(&id));
    *key = Allocate(std::u16string(kSessionKeyPrefix) + Decimal(id));
}

// ---------------------------------------------------------------------------
// Lookups in a report document.

bool CAnalysisPlugin::FindPageByPosition(IXMLDOMDocument* document, LONG page, IXMLDOMElement** element)
{
    if (!element) Throw(E_POINTER);
    *element = nullptr;
    if (!document) return false;
    CComPtr<IXMLDOMElement> found;
    // A failed selection finds no page.
    try {
        found = FindElement(document, kPageByPosition, Decimal(page));
    } catch (const _com_error&) {
        return false;
    } catch (long) {
        return false;
    }
    if (!found) return false;
    *element = found.Detach();
    return true;
}

void CAnalysisPlugin::FindLinkSource(BSTR destinationName, IXMLDOMDocument* document, BSTR* source)
{
    if (!source) Throw(E_POINTER);
    *source = nullptr;
    if (!document) Throw(E_POINTER);
    const std::u16string_view destination = View(destinationName);
    if (RequestReports::Copy* copy = RequestReports::Find(document)) {
        const std::u16string found = AnswerOf(copy->Report().Index().linkSources, destination,
                                              [] { return Text(LinkSourceOf(nullptr)); });
        *source = Allocate(found);
        return;
    }
    *source = LinkSourceOf(WalkForElement(document, kLinkByDestination, destination)).Detach();
}

LONG CAnalysisPlugin::FindPagePositionByTitle(BSTR title, IXMLDOMDocument* document)
{
    if (!document) Throw(E_POINTER);
    if (RequestReports::Copy* copy = RequestReports::Find(document))
        return AnswerOf(copy->Report().Index().pagePositions, View(title), [] { return PagePositionOf(nullptr); });
    return PagePositionOf(WalkForElement(document, kPageByTitle, View(title)));
}

void CAnalysisPlugin::FindComponent(IXMLDOMDocument* document, BSTR name, IXMLDOMElement** element)
{
    if (!element) Throw(E_POINTER);
    *element = nullptr;
    if (!document) Throw(E_POINTER);
    CComPtr<IXMLDOMElement> component = FindElement(document, kComponentByName, View(name));
    if (!component) Throw(E_POINTER);
    *element = component.Detach();
}

bool CAnalysisPlugin::IsWebGenerated(IUnknown* request)
{
    CComPtr<IXMLDOMDocument> document;
    LoadReportXml(request, &document, false);
    CComPtr<IXMLDOMNode> node;
    if (document->selectSingleNode(CComBSTR(u"/OLAPApplication/Style/@WebGenerated"), &node) != S_OK || !node)
        return false;
    CComVariant value;
    if (FAILED(node->get_nodeValue(&value)) || value.vt != VT_BSTR) return false;
    return View(value.bstrVal) == u"True";
}

// ---------------------------------------------------------------------------
// The start page.

HRESULT CAnalysisPlugin::DetermineStartPage(IXMLDOMDocument* document, IUnknown* request, BSTR* startPage)
{
    return GuardEntryPoint(kPluginErrorPrefix, kDetermineStartPageLine, [&]() -> HRESULT {
        if (!startPage) Throw(E_POINTER);
        *startPage = nullptr;
        if (!document || !request) Throw(E_POINTER);

        // A start page chosen earlier in this session stays.
        CComVariant stored;
        if (SUCCEEDED(ReadPageParamValue(request, &stored)) && stored.vt != VT_EMPTY) {
            CComVariant text;
            const HRESULT hr = VariantChangeType(&text, &stored, 0, VT_BSTR);
            if (FAILED(hr)) return hr;
            *startPage = Allocate(View(text.bstrVal));
            return S_OK;
        }

        CComPtr<IOlapParameterSet> parameters;
        ThrowIfFailed(CoCreateInstance(CLSID_OlapParameterSet, nullptr, CLSCTX_INPROC_SERVER, IID_IOlapParameterSet,
                                       reinterpret_cast<void**>(&parameters)));
        if (!parameters) Throw(E_UNEXPECTED);
        CComPtr<IXMLDOMDocument> ownDocument;
        if (FAILED(document->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&ownDocument))) ||
            !ownDocument)
            Throw(E_FAIL);
        CComPtr<IXMLDOMElement> root;
        if (FAILED(ownDocument->get_documentElement(&root)) || !root) Throw(E_FAIL);
        CComPtr<IOlapParameterSetInit> init;
        if (FAILED(parameters->QueryInterface(IID_IOlapParameterSetInit, reinterpret_cast<void**>(&init))) || !init)
            Throw(E_UNEXPECTED);
        ThrowIfFailed(init->InitFromXml(root, 0));

        auto handOutAndStore = [&](const VARIANT& page) {
            StorePageParamValue(request, page);
            *startPage = Allocate(View(page.bstrVal));
        };

        CComPtr<IOlapParameter> pageParameter;
        if (FAILED(FindParameterOfKind(parameters, &pageParameter, kPageParameterKind))) {
            CComVariant page(u"1");
            if (IsWebGenerated(request)) {
                CComVariant active;
                if (root->getAttribute(CComBSTR(u"ActivePage"), &active) == S_OK && IsText(active)) page = active;
            }
            handOutAndStore(page);
            return S_OK;
        }
        if (!pageParameter) Throw(E_FAIL);

        // A prompt answer, under the parameter's name or its second name; the
        // text "(null)" asks for the parameter's own value.
        auto answerOf = [&](const std::u16string& fieldName, CComVariant* page) -> HRESULT {
            CComBSTR answer;
            bool found = false;
            ThrowIfFailed(GetRequestValue(request, CComBSTR(fieldName.c_str()), &answer, &found));
            if (!found) return S_FALSE;
            if (View(answer) == u"(null)") {
                CComVariant value;
                GetParameterValueText(pageParameter, &value);
                if (!IsText(value)) return E_FAIL;
                *page = value;
            } else {
                *page = answer;
            }
            return S_OK;
        };

        CComBSTR name;
        ThrowIfFailed(pageParameter->get_Name(&name));
        CComVariant page;
        HRESULT answered = answerOf(u"prompt-" + Text(name), &page);
        if (answered == S_FALSE) {
            CComBSTR secondName;
            ThrowIfFailed(pageParameter->get_PromptName(&secondName));
            answered = answerOf(u"promptex-" + Text(secondName), &page);
        }
        if (FAILED(answered)) return answered;
        if (answered == S_OK) {
            handOutAndStore(page);
            return S_OK;
        }

        // No answer: the parameter's own value, for this view only.
        CComVariant value;
        GetParameterAltValueText(pageParameter, &value);
        if (!IsText(value)) {
            value.Clear();
            GetParameterValueText(pageParameter, &value);
            if (!IsText(value)) return E_FAIL;
        }
        *startPage = Allocate(View(value.bstrVal));
        return S_OK;
    });
}

HRESULT CAnalysisPlugin::FindParameterOfKind(IOlapParameterSet* set, IOlapParameter** parameter, LONG kind)
{
    return GuardEntryPoint(kPluginErrorPrefix, kFindParameterOfKindLine, [&]() -> HRESULT {
        if (!parameter) Throw(E_POINTER);
        *parameter = nullptr;
        if (!set) Throw(E_POINTER);
        CComPtr<IOlapParameterList> list;
        ThrowIfFailed(set->get_Parameters(&list));
        if (!list) Throw(E_FAIL);
        LONG count = 0;
        ThrowIfFailed(list->get_Count(&count));
        for (LONG position = 1; position <= count; ++position) {
            CComPtr<IOlapParameter> candidate;
            ThrowIfFailed(list->get_Item(position, &candidate));
            if (!candidate) Throw(E_FAIL);
            LONG candidateKind = 0;
            ThrowIfFailed(candidate->get_Kind(&candidateKind));
            if (candidateKind == kind) {
                *parameter = candidate.Detach();
                return S_OK;
            }
        }
        return E_FAIL;
    });
}

HRESULT CAnalysisPlugin::GetRequestValue(IUnknown* request, BSTR name, BSTR* text, bool* found)
{
    return GuardEntryPoint(kPluginErrorPrefix, kGetRequestValueLine, [&]() -> HRESULT {
        if (!text || !found) Throw(E_POINTER);
        *text = nullptr;
        *found = false;
        CComPtr<ClientData> client = AskFacet<ClientData>(request);
        if (!client) Throw(E_NOINTERFACE);
        CComBSTR posted;
        if (SUCCEEDED(client->GetPostValue(name, &posted)) && posted.Length() > 0) {
            *text = posted.Detach();
            *found = true;
            return S_OK;
        }
        CComPtr<ClientDataEx> clientEx = AskFacet<ClientDataEx>(request);
        if (!clientEx) Throw(E_NOINTERFACE);
        CComBSTR named;
        if (SUCCEEDED(clientEx->GetPostValue(name, &named)) && named.Length() > 0) {
            *text = named.Detach();
            *found = true;
        }
        return S_OK;
    });
}

HRESULT CAnalysisPlugin::ReadPageParamValue(IUnknown* request, VARIANT* value)
{
    if (!request || !value) return E_POINTER;
    VariantInit(value);
    CComPtr<SessionData> session = AskFacet<SessionData>(request);
    if (!session) return E_FAIL;
    return GuardEntryPoint(kPluginErrorPrefix, kReadPageParamValueLine, [&]() -> HRESULT {
        CComBSTR key;
        MakeSessionKeyBase(&key);
        ThrowIfFailed(key.Append(kPageParamValueSuffix));
        return session->GetValue(key, value);
    });
}

HRESULT CAnalysisPlugin::StorePageParamValue(IUnknown* request, VARIANT value)
{
    if (!request) return E_POINTER;
    CComPtr<SessionData> session = AskFacet<SessionData>(request);
    if (!session) return E_FAIL;
    return GuardEntryPoint(kPluginErrorPrefix, kStorePageParamValueLine, [&] {
        CComBSTR key;
        MakeSessionKeyBase(&key);
        ThrowIfFailed(key.Append(kPageParamValueSuffix));
        ThrowIfFailed(session->SetValue(key, value));
    });
}
