// The viewer page of a report (desktop pages 0 and -10000).
//
// The plug-in does not render a report: it writes a server-side script page
// (JavaScript, code page 65001) that the platform's web page server runs. The
// script drives the OLAP client's web-client object, which fetches the report,
// checks its parameters, handles the user's commands and renders a view for
// each component that the current page places. The page can also be asked for
// as XML ("xml" posted as "true"). The other answers are a redirect to the
// logon form and, for users whose desktop settings choose it, the page of the
// ActiveX viewer (template 2023).
//
// Every value that comes from the request, the repository or the report
// document is encoded for the place where it lands: JavaScript-encoded inside
// script strings, HTML-encoded in markup and attributes, URL-encoded inside
// URLs, and only a whole number in decimal where it stands in script outside
// quotes. Fragments made by the stylesheets of the stylesheet directory are
// checked: one that could open a server-script block fails the page.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/AnalysisPlugin.h"
#include "desktop/DesktopRequest.h"
#include "desktop/CachedReport.h"
#include "desktop/PageStylesheets.h"
#include "server/EntryPoint.h"
#include "server/ExtendedComError.h"
#include "server/PageLanguage.h"
#include "server/PluginResources.h"
#include "server/StringUtils.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "olapdoc/ConnectionUriHelper.h"
#include "olapdoc/UriScrambler.h"
#include "qorlib/SResString.h"
#include "reportserver/request.h"
#include "win/kernel.h"
#include "win/registry.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using namespace desktop;

namespace {

// The sections of the stylesheet directory's "Application" folder, by number.
constexpr const OLECHAR* kApplicationSections[] = {
    u"/Application/Transition", u"/Application/ApplicationHeader", u"/Application/SavedViews",
    u"/Application/Label",      u"/Application/toolbar",
};
constexpr int kSectionTransition = 0;
constexpr int kSectionLabel = 3;

constexpr const OLECHAR* kAnalysisCollection = u"Analysis";
constexpr UINT kTemplateActiveXViewer = 2023;
constexpr UINT kStringScriptingRequired = 1308;
constexpr UINT kStringPreviousVersionView = 1361;

constexpr const OLECHAR* kCodePage = u"65001";
constexpr const OLECHAR* kCharset = u"utf-8";
constexpr const OLECHAR* kOlapManagerProgId = u"Tarrowin115.Qvri.Manager.1";
constexpr const OLECHAR* kToolbarHeight = u"30";
// Components are placed this far below the top of the page (the toolbar's height).
constexpr std::int64_t kComponentTopOffset = 30;

// Where the ActiveX viewer's control is found, and its defaults.
constexpr const OLECHAR* kRichClientKeyPath = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Rich Client";
constexpr const OLECHAR* kDefaultClassId = u"CLSID:7998D133-B866-4EB7-8C5A-0DDDE0BAB32A";
constexpr const OLECHAR* kDefaultCodeBase = u"/analysisviewer/VaActXViewer.cab";

// The decimal form of a text that is a whole number; empty for anything else.
std::u16string WholeNumberOrNothing(const std::u16string& text)
{
    const std::optional<LONG> number = ParseWholeNumber(text);
    return number ? Decimal(*number) : std::u16string();
}

// The attribute's text; nothing when the element lacks it. A failed read is thrown.
std::optional<std::u16string> ReadAttribute(IXMLDOMElement* element, const OLECHAR* name)
{
    if (!element) Throw(E_POINTER);
    CComVariant value;
    ThrowIfFailed(element->getAttribute(CComBSTR(name), &value));
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return std::nullopt;
    if (value.vt != VT_BSTR) ThrowIfFailed(value.ChangeType(VT_BSTR));
    return Text(value.bstrVal);
}

// The attribute as a whole number; a missing attribute or another text fails (DISP_E_TYPEMISMATCH).
LONG ReadWholeNumberAttribute(IXMLDOMElement* element, const OLECHAR* name)
{
    const std::optional<std::u16string> text = ReadAttribute(element, name);
    if (!text) Throw(DISP_E_TYPEMISMATCH);
    const std::optional<LONG> number = ParseWholeNumber(*text);
    if (!number) Throw(DISP_E_TYPEMISMATCH);
    return *number;
}

// Whether the text is a decimal number: an optional leading "-", then digits
// with at most one point among them, at least one digit in all.
bool IsDecimalNumber(std::u16string_view text)
{
    if (!text.empty() && text.front() == u'-') text.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (const char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// The attribute's text when it is a decimal number; a missing attribute or
// another text fails (DISP_E_TYPEMISMATCH), so that nothing else can enter
// the style it is written into.
std::u16string ReadDecimalAttribute(IXMLDOMElement* element, const OLECHAR* name)
{
    std::optional<std::u16string> text = ReadAttribute(element, name);
    if (!text || !IsDecimalNumber(*text)) Throw(DISP_E_TYPEMISMATCH);
    return std::move(*text);
}

// The page's default viewpoint; empty when the attribute is missing or is no text.
std::u16string DefaultViewpoint(IXMLDOMElement* page)
{
    CComVariant value;
    if (FAILED(page->getAttribute(CComBSTR(u"DefaultViewpoint"), &value))) return {};
    if (value.vt == VT_BSTR) return Text(value.bstrVal);
    CComVariant text;
    if (value.vt == VT_NULL || FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return {};
    return Text(text.bstrVal);
}

// A posted value; nothing when it cannot be read.
std::optional<std::u16string> ReadPostValue(ClientData* client, const OLECHAR* name)
{
    if (!client) return std::nullopt;
    CComBSTR value;
    if (FAILED(client->GetPostValue(CComBSTR(name), &value))) return std::nullopt;
    return Text(value);
}

// A posted value whose read failure is thrown.
std::u16string RequirePostValue(ClientData* client, const OLECHAR* name)
{
    if (!client) Throw(E_POINTER);
    CComBSTR value;
    ThrowIfFailed(client->GetPostValue(CComBSTR(name), &value));
    return Text(value);
}

// The logon token of the request; a request without one fails.
std::u16string RequireLogonToken(CAnalysisPlugin& plugin, IUnknown* request)
{
    CComBSTR token;
    ThrowIfFailed(plugin.GetLogonToken(request, &token));
    return Text(token);
}

LONG ObjectId(CAnalysisPlugin& plugin)
{
    LONG id = 0;
    ThrowIfFailed(plugin.get_ID(&id));
    return id;
}

std::u16string ResourceString(UINT id)
{
    const QorLib301::SWCharString text = LoadResourceString(kAnalysisCollection, id, 0);
    return std::u16string(text.view());
}

// What a page reserves for its own text: the opening and closing scripts, and
// a DIV (with a view call) for each component it places.
constexpr std::size_t kPageOwnChars = 4096;
constexpr std::size_t kComponentOwnChars = 256;

// A fragment of the page made by a stylesheet (shared where it is kept).
using Fragment = KeptFragments::Fragment;
// The request's own values that fill a fragment's holes, by FragmentText::Value.
using Fills = std::array<std::u16string, FragmentText::kValues>;

// A fragment made by a stylesheet for this request alone (no holes): one that
// could open a server-script block of the page fails it.
Fragment CheckedFragment(BSTR fragment)
{
    if (View(fragment).find(u"<%") != std::u16string_view::npos) Throw(E_UNEXPECTED);
    auto checked = std::make_shared<FragmentText>();
    checked->text.assign(View(fragment));
    return checked;
}

// The text of a page as it is built: the page's own text in one buffer, and
// the fragments made by stylesheets standing between its runs, as they are
// (shared with what keeps them), their holes filled with this request's own
// values. The page is written out once, at the end, into the BSTR that goes to
// the response, allocated at its exact size.
class PageText {
public:
    PageText() { m_own.reserve(kPageOwnChars); }

    // Room for so many more characters of the page's own text.
    void Reserve(std::size_t more) { m_own.reserve(m_own.size() + more); }
    // The request's own values that fill the holes of the fragments placed after this.
    void SetValues(const Fills& values) { m_values = values; }

    PageText& operator+=(std::u16string_view text)
    {
        m_own.append(text);
        return *this;
    }
    PageText& operator+=(const Fragment& fragment)
    {
        if (!fragment) return *this;
        std::size_t chars = fragment->text.size();
        for (const FragmentText::Hole& hole : fragment->holes) chars += m_values[hole.value].size();
        if (chars == 0) return *this;
        m_fragmentChars += chars;
        m_fragments.push_back({m_own.size(), fragment});
        return *this;
    }

    // The whole page as one new BSTR.
    BSTR Take() const
    {
        const std::size_t total = m_own.size() + m_fragmentChars;
        if (total > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) Throw(E_OUTOFMEMORY);
        BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(total));
        if (!text) Throw(E_OUTOFMEMORY);
        OLECHAR* at = text;
        std::size_t from = 0;
        const auto own = [&](std::size_t to) {
            at = std::copy(m_own.data() + from, m_own.data() + to, at);
            from = to;
        };
        for (const Placed& placed : m_fragments) {
            own(placed.at);
            at = Fill(*placed.fragment, m_values, at);
        }
        own(m_own.size());
        return text;
    }

    // Writes the fragment with its holes filled with the values at `at`; the end of what it wrote.
    static OLECHAR* Fill(const FragmentText& fragment, const Fills& values, OLECHAR* at)
    {
        const std::u16string& text = fragment.text;
        std::size_t from = 0;
        for (const FragmentText::Hole& hole : fragment.holes) {
            at = std::copy(text.data() + from, text.data() + hole.at, at);
            at = std::copy(values[hole.value].begin(), values[hole.value].end(), at);
            from = hole.at;
        }
        return std::copy(text.data() + from, text.data() + text.size(), at);
    }

private:
    struct Placed {
        std::size_t at;  // where it stands in the page's own text
        Fragment fragment;
    };
    std::u16string m_own;
    std::vector<Placed> m_fragments;
    std::size_t m_fragmentChars = 0;
    Fills m_values;
};

// A value that a section's stylesheet reads beside the definition, for this
// one rendering.
struct RenderAttribute {
    const OLECHAR* name;
    CComVariant value;
};

// What the components of one page are rendered from: the request's report
// document and the stylesheets of the sections, kept for the page.
struct PageSources {
    IXMLDOMDocument* document;
    PageStylesheets stylesheets;
    LONG objectId;  // the object's id, read once for the page
    BSTR viewUrl;   // BuildViewUrl of the request, made once for the page
    // The fragments kept beside the cached report when the document is a
    // request's copy of it (null otherwise: every fragment is rendered).
    KeptFragments* kept;
    // The request's own values in the view URL, and the view URL with a
    // marker in the place of each (the kept renderings of the stylesheets are
    // made with it, and filled with the values on each page).
    Fills values;
    std::u16string markedUrl;
};

// The definition of the named component (FindComponent): E_POINTER when the
// document has none.
CComPtr<IXMLDOMElement> ComponentDefinition(IXMLDOMDocument* document, const std::u16string& name)
{
    CComPtr<IXMLDOMElement> definition;
    CAnalysisPlugin::FindComponent(document, CComBSTR(name.c_str()), &definition);
    return definition;
}

// A copy of the definition as the document element of a document of its own:
// an empty clone of the report document takes a copy of just that element
// (inserting a node of another document copies it). Nothing of the report
// document is copied or changed, and no document is created through the class
// table.
CComPtr<IXMLDOMElement> DetachedCopy(IXMLDOMElement* definition, PageSources& sources,
                                     CComPtr<IXMLDOMDocument>& document)
{
    if (!definition) Throw(E_POINTER);
    CComPtr<IXMLDOMNode> empty;
    ThrowIfFailed(sources.document->cloneNode(VARIANT_FALSE, &empty));
    if (!empty) Throw(E_FAIL);
    ThrowIfFailed(empty->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)));
    CComPtr<IXMLDOMNode> placed;
    ThrowIfFailed(document->appendChild(definition, &placed));
    CComPtr<IXMLDOMElement> copy;
    if (placed) ThrowIfFailed(placed->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&copy)));
    if (!copy) Throw(E_FAIL);
    return copy;
}

// The key of a rendering among the kept fragments of its section: the
// definition's name and the values that enter the rendering from the request
// and the placement, each written with its length before it.
std::u16string RenderingKey(std::u16string_view name, std::initializer_list<std::u16string_view> values)
{
    std::u16string key;
    const auto add = [&key](std::u16string_view text) {
        key += static_cast<char16_t>(text.size() >> 16);
        key += static_cast<char16_t>(text.size() & 0xFFFF);
        key += text;
    };
    add(name);
    for (const std::u16string_view value : values) add(value);
    return key;
}

// The markers that stand for the request's own values in the view URL of a
// kept rendering (by FragmentText::Value): letters and digits alone, which
// URL-encoding leaves as they are and no output method of a stylesheet
// escapes.
constexpr std::u16string_view kMarkers[FragmentText::kValues] = {u"Qz7PostedIdHoleX4k", u"Qz7LogonTokenHoleX4k"};

// The rendering made with the marked view URL, with a hole at each marker;
// null when a value filled into a hole could join the text before it into the
// opening of a server-script block ("<" before a hole: an encoded value may
// start with "%").
std::shared_ptr<FragmentText> WithHoles(std::u16string_view rendered)
{
    auto holed = std::make_shared<FragmentText>();
    std::size_t from = 0;
    for (;;) {
        std::size_t at = std::u16string_view::npos;
        FragmentText::Value value = FragmentText::kPostedId;
        for (int marker = 0; marker < FragmentText::kValues; ++marker) {
            const std::size_t found = rendered.find(kMarkers[marker], from);
            if (found < at) {
                at = found;
                value = static_cast<FragmentText::Value>(marker);
            }
        }
        if (at == std::u16string_view::npos) break;
        holed->text.append(rendered.substr(from, at - from));
        if (!holed->text.empty() && holed->text.back() == u'<') return {};
        holed->holes.push_back({holed->text.size(), value});
        from = at + kMarkers[value].size();
    }
    holed->text.append(rendered.substr(from));
    holed->text.shrink_to_fit();
    holed->holes.shrink_to_fit();
    return holed;
}

// The fragment with its holes filled with the values.
std::u16string Filled(const FragmentText& fragment, const Fills& values)
{
    std::size_t chars = fragment.text.size();
    for (const FragmentText::Hole& hole : fragment.holes) chars += values[hole.value].size();
    std::u16string text(chars, u'\0');
    PageText::Fill(fragment, values, text.data());
    return text;
}

// The definition, copied into a document of its own, completed with the
// attributes of this rendering and transformed with the stylesheet of the
// section. The attributes are set on that copy only: the request's document
// stays as it was loaded (and keeps sharing the cached document's tree). A
// failed write is thrown when every attribute is needed, and otherwise leaves
// the attribute out. attributes(url) makes the attributes with the view URL
// given (and the lookups that give them, throwing their failures).
//
// On a request's copy of the cached report, the rendering is first looked for
// among the fragments kept beside the cached report, under the definition's
// name and `keyed`, every value of the rendering that comes from the request
// or the placement and decides the fragment's text; the other values come
// from the cached document alone, so that they are what they were when the
// fragment was kept. Only when it is not found is the definition transformed;
// a rendering that left an attribute out is not kept. A rendering that takes
// the view URL (`withViewUrl`) is kept with holes where the request's own
// values of the URL stand: it is made once more with the marked URL, and kept
// with holes only when the holes filled with this request's values give
// exactly the fragment made for it (otherwise the key is kept as one that each
// page renders anew).
template <class Attributes>
Fragment RenderDefinition(IXMLDOMElement* definition, std::u16string_view name, int section, PageSources& sources,
                          std::initializer_list<std::u16string_view> keyed, Attributes&& attributes, bool allNeeded,
                          bool withViewUrl)
{
    if (!definition) Throw(E_POINTER);
    // The version under which the rendering is kept; none (0) when it is not.
    std::uint64_t version = 0;
    std::u16string key;
    if (sources.kept) {
        if (const std::optional<std::uint64_t> keeping = sources.stylesheets.KeepingVersion(section)) {
            key = RenderingKey(name, keyed);
            const Fragment found = sources.kept->Find(section, *keeping, key);
            if (found && !found->renderEachTime) return found;
            if (!found) version = *keeping;
        }
    }
    // The definition is copied once; a second rendering sets every attribute of its own again.
    CComPtr<IXMLDOMDocument> copy;
    CComPtr<IXMLDOMElement> clone;
    const auto transform = [&](const OLECHAR* url, bool& complete) {
        const std::vector<RenderAttribute> values = attributes(url);
        if (!clone) clone = DetachedCopy(definition, sources, copy);
        for (const RenderAttribute& attribute : values) {
            const HRESULT hr = clone->setAttribute(CComBSTR(attribute.name), attribute.value);
            if (allNeeded) ThrowIfFailed(hr);
            complete = complete && SUCCEEDED(hr);
        }
        CComBSTR text;
        ThrowIfFailed(copy->transformNode(sources.stylesheets.Stylesheet(section), &text));
        return text;
    };
    bool complete = true;
    Fragment fragment = CheckedFragment(transform(sources.viewUrl ? sources.viewUrl : u"", complete));
    if (version == 0 || !complete) return fragment;
    if (!withViewUrl) {
        sources.kept->Keep(section, version, std::move(key), fragment);
        return fragment;
    }
    // A request whose own values hold a marker keeps nothing.
    for (const std::u16string& value : sources.values)
        for (const std::u16string_view marker : kMarkers)
            if (value.find(marker) != std::u16string::npos) return fragment;
    // A rendering with the marked URL that fails keeps the key as one that each page renders anew: the request's
    // own rendering has succeeded.
    bool markedComplete = true;
    CComBSTR marked;
    try {
        marked = transform(sources.markedUrl.c_str(), markedComplete);
    } catch (const _com_error&) {
        markedComplete = false;
    } catch (long) {
        markedComplete = false;
    }
    std::shared_ptr<FragmentText> holed;
    if (markedComplete && View(marked).find(u"<%") == std::u16string_view::npos) holed = WithHoles(View(marked));
    if (holed && Filled(*holed, sources.values) != fragment->text) holed.reset();
    if (!holed) {
        holed = std::make_shared<FragmentText>();
        holed->renderEachTime = true;
    }
    sources.kept->Keep(section, version, std::move(key), std::move(holed));
    return fragment;
}

// The file of a section under the stylesheet directory.
std::u16string SectionPath(int section)
{
    std::u16string path;
    if (section >= 0 && section < static_cast<int>(std::size(kApplicationSections)))
        path += kApplicationSections[section];
    path += u".xslt";
    return path;
}

// ---------------------------------------------------------------------------
// The fragments of the page.

// <script> that saves the view: the page language and the token in script strings, the id as a number.
std::u16string BuildSaveViewScript(CAnalysisPlugin& plugin, IUnknown* request, ClientData* client)
{
    const std::u16string token = RequireLogonToken(plugin, request);
    std::u16string text = u"<script language=\"JavaScript\">function SaveView(){ showSaveViewDialog('";
    text += Take(EncodeForJavaScript(plugin.PageLanguage));
    text += u"','";
    text += EncodeForJavaScript(token).str();
    text += u"',";
    text += WholeNumberOrNothing(ReadPostValue(client, u"id").value_or(std::u16string()));
    text += u"); }</script>";
    return text;
}

std::u16string BuildViewerHead(CAnalysisPlugin& plugin, IUnknown* request, ClientData* client)
{
    CComBSTR title;
    ThrowIfFailed(plugin.get_Title(&title));
    std::u16string text = u"<HEAD><TITLE>";
    text += Take(EncodeForHTML(title));
    text += u"</TITLE><NOSCRIPT>";
    text += EncodeForHTML(ResourceString(kStringScriptingRequired)).str();
    text += u"</NOSCRIPT><% OLAP.RenderIncludes(\"\") %>";
    text += BuildSaveViewScript(plugin, request, client);
    text += u"</HEAD>";
    return text;
}

// True when the object says that its connection's credentials are supplied.
bool CredentialsSupplied(CAnalysisPlugin& plugin)
{
    CComVariant value;
    const HRESULT hr = plugin.get_Property(CComBSTR(u"OLAPCredentialsSupplied"), &value);
    // A property that is not there is no error of the page.
    SetErrorInfo(0, nullptr);
    if (FAILED(hr)) return false;
    CComVariant truth;
    if (FAILED(VariantChangeType(&truth, &value, 0, VT_BOOL))) return false;
    return truth.boolVal != VARIANT_FALSE;
}

std::u16string BuildProjectFetch(CAnalysisPlugin& plugin, IUnknown* request, ClientData* client, LONG objectId)
{
    std::u16string text = CredentialsSupplied(plugin)
                              ? u"<% var needLogon = false; OLAP.FetchProjectForObject("
                              : u"<% var needLogon = OLAP.FetchProjectForObject2(";
    text += Decimal(objectId);
    text += u",'";
    text += EncodeForJavaScript(RequireLogonToken(plugin, request)).str();
    text += u"'); if(needLogon) {";
    CComBSTR redirect;
    plugin.BuildLogonRedirect(request, client, &redirect);
    text += Text(redirect);
    text += u" }else{%>";
    return text;
}

// The script that clears the OLAP object's undo stacks when the user comes to
// another page than the one last shown in this session.
std::u16string BuildPageChangeScript(CAnalysisPlugin& plugin, IUnknown* request, LONG page)
{
    CComPtr<SessionData> session = AskFacet<SessionData>(request);
    if (!session) return {};
    CComBSTR base;
    plugin.MakeSessionKeyBase(&base);
    const CComBSTR key((Text(base) + u":CurrentPageNo").c_str());
    CComVariant stored;
    bool same = false;
    if (SUCCEEDED(session->GetValue(key, &stored))) {
        CComVariant number;
        same = SUCCEEDED(VariantChangeType(&number, &stored, 0, VT_I4)) && number.lVal == page;
    }
    if (same) return {};
    ThrowIfFailed(session->SetValue(key, CComVariant(static_cast<LONG>(page))));
    return u"\r\n<% if( OLAP(\"Application\") ) { OLAP(\"Application\").ClearUndoStacks() } %>\r\n";
}

std::u16string BuildGetViewCall(const std::u16string& name, const OLECHAR* part, const OLECHAR* viewId, bool xml)
{
    std::u16string text = u"<% if(redraw){Response.Write(OLAP.GetView(\"";
    text += EncodeForJavaScript(name).str();
    text += u"\", \"";
    text += part;
    text += xml ? u"\", \"text/enc-html\", \"" : u"\", \"text/html\", \"";
    text += viewId;
    text += u"\"))}%>";
    return text;
}

std::u16string RenderComponentView(const std::u16string& name, std::u16string_view kind, bool xml)
{
    if (kind == u"Table" || kind == u"Worksheet") return BuildGetViewCall(name, u"Table", u"Worksheet", xml);
    if (kind == u"Chart") return BuildGetViewCall(name, u"Chart", u"Chart", xml);
    if (kind == u"DimensionExplorer") return BuildGetViewCall(name, u"DimensionExplorer", u"DimensionExplorer", xml);
    if (kind == u"FieldPicker") {
        std::u16string call = BuildGetViewCall(name, u"FieldPicker", u"FieldPicker", xml);
        return xml ? call : u"<DIV>" + call + u"</DIV>";
    }
    if (kind == u"Navigator") return BuildGetViewCall(name, u"Orientation", u"Navigator", xml);
    if (kind == u"SectionNavigator") return BuildGetViewCall(name, u"Orientation", u"SectionNavigator", xml);
    return {};
}

Fragment RenderLabel(const std::u16string& name, IXMLDOMElement* definition, PageSources& sources,
                     const std::u16string& height, const std::u16string& width)
{
    return RenderDefinition(
        definition, name, kSectionLabel, sources, {height, width},
        [&](const OLECHAR*) {
            return std::vector<RenderAttribute>{{u"Height", CComVariant(height.c_str())},
                                                {u"Width", CComVariant(width.c_str())},
                                                {u"LabelName", CComVariant(name.c_str())}};
        },
        true, false);
}

Fragment RenderTransitionButton(const std::u16string& name, IXMLDOMElement* definition, PageSources& sources)
{
    const std::u16string objectId = Decimal(sources.objectId);
    // What the stylesheet reads besides the definition (the lookups made once); a write that fails leaves the
    // attribute out. The key holds the view URL with its markers: what of the URL is not the request's own.
    struct Found {
        CComBSTR source;
        LONG position = 0;
    };
    std::optional<Found> found;
    return RenderDefinition(
        definition, name, kSectionTransition, sources, {sources.markedUrl, objectId},
        [&](const OLECHAR* url) {
            if (!found) {
                Found looked;
                CAnalysisPlugin::FindLinkSource(CComBSTR(name.c_str()), sources.document, &looked.source);
                const std::optional<std::u16string> target = ReadAttribute(definition, u"PageToGoto");
                looked.position = CAnalysisPlugin::FindPagePositionByTitle(
                    CComBSTR(target.value_or(std::u16string()).c_str()), sources.document);
                found = std::move(looked);
            }
            return std::vector<RenderAttribute>{
                {u"PagePosition", CComVariant(found->position)},
                {u"ApplicationURL", CComVariant(url)},
                {u"SourceViewpoint", CComVariant(found->source.m_str ? found->source.m_str : u"")},
                {u"project", CComVariant(sources.objectId)}};
        },
        false, true);
}

void RenderComponentDiv(IXMLDOMElement* child, PageSources& sources, bool xml, PageText& text)
{
    CComBSTR tagName;
    ThrowIfFailed(child->get_tagName(&tagName));
    if (View(tagName) != u"Component") return;

    const std::u16string name = ReadAttribute(child, u"Name").value_or(std::u16string());
    const CComPtr<IXMLDOMElement> definition = ComponentDefinition(sources.document, name);
    CComBSTR kindName;
    ThrowIfFailed(definition->get_baseName(&kindName));
    const std::u16string_view kind = View(kindName);

    // The top is a whole number (the toolbar's height is added to it); the
    // sizes and the left are decimal numbers, written as they are given.
    // Anything else fails the page.
    const std::int64_t top = static_cast<std::int64_t>(ReadWholeNumberAttribute(child, u"Top")) + kComponentTopOffset;
    const std::u16string height = ReadDecimalAttribute(child, u"Height");
    const std::u16string width = ReadDecimalAttribute(child, u"Width");
    const std::u16string left = ReadDecimalAttribute(child, u"Left");
    const bool bordered = ReadAttribute(definition, u"BorderStyle").value_or(u"0") == u"1";

    if (xml) {
        if (kind == u"TransitionButtonCtl" || kind == u"Label") return;
        text += RenderComponentView(name, kind, xml);
        return;
    }

    text += u"<DIV STYLE=\"position:absolute;width:";
    text += width;
    text += u"px; height:";
    text += height;
    text += u"px;top:";
    text += Decimal(top);
    text += u"px;left:";
    text += left;
    text += u"px;";
    text += u"\"ID=\"";
    text += EncodeForHTML(name).str();
    text += u"_div\" ";
    if (bordered) text += u"class=\"PM-CompBorder\" ";
    text += u">";
    if (kind == u"TransitionButtonCtl")
        text += RenderTransitionButton(name, definition, sources);
    else if (kind == u"Label")
        text += RenderLabel(name, definition, sources, height, width);
    else
        text += RenderComponentView(name, kind, xml);
    text += u"</DIV>";
}

std::u16string BuildBadPageRedirect(CAnalysisPlugin& plugin, IUnknown* request)
{
    CComBSTR root;
    plugin.BuildServerRootUrl(request, &root);
    std::u16string url = Text(root);
    url += u"/styles/shared/incorrectpageno_";
    url += Take(EncodeForURL(plugin.PageLanguage));
    url += u".html";
    return u"<% Response.Clear(); Response.Redirect(\"" + EncodeForJavaScript(url).str() + u"\");Response.End(); %>";
}

// The form that the OLAP client's scripts post their calls through. The
// fragment is left empty when the request has no ClientData (E_UNEXPECTED) or a
// step fails (the failure is returned).
HRESULT BuildCommandForm(CAnalysisPlugin& plugin, IUnknown* request, std::u16string& form)
{
    form.clear();
    if (!AskFacet<ClientData>(request)) return E_UNEXPECTED;
    return GuardEntryPoint(kPluginErrorPrefix, kBuildCommandFormLine, [&]() -> HRESULT {
        CComBSTR requestUrl;
        plugin.BuildRequestUrl(request, &requestUrl);
        const std::u16string token = RequireLogonToken(plugin, request);
        std::u16string text =
            u"<FORM METHOD=\"POST\" ID=\"Submit\" NAME=\"Submit\" ACTION=\"\"> \t         "
            u"<INPUT ID=\"call\" NAME=\"call\" TYPE=\"hidden\"></INPUT> \t\t\t "
            u"<INPUT ID=\"call_id\" NAME=\"call_id\" TYPE=\"hidden\" VALUE=\"0\"></INPUT> \t\t\t "
            u"<INPUT ID=\"lastrequest\" NAME=\"lastrequest\" TYPE=\"hidden\" VALUE=\"";
        text += Take(EncodeForHTML(requestUrl));
        text += u"\"></INPUT> \t\t\t <INPUT TYPE='HIDDEN' NAME='PXNLOGONTOKEN' VALUE=\"";
        text += EncodeForHTML(token).str();
        text += u"\"></INPUT></FORM>";
        form = std::move(text);
        return S_OK;
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Choosing the answer.

void CAnalysisPlugin::ViewReport(IUnknown* request)
{
    RememberPreviewFlag(request);
    CComBSTR page;
    if (UsesActiveXViewer() && !IsWebGenerated(request)) {
        CComBSTR token;
        ThrowIfFailed(GetLogonToken(request, &token));
        BuildActiveXViewerPage(&page);
    } else {
        CComPtr<ClientData> client = RequireFacet<ClientData>(request);
        // One copy of the report document serves the logon check and the page.
        CComPtr<IXMLDOMDocument> document;
        LoadReportXml(request, &document, false);
        if (NeedsLogonPrompt(request, client, document))
            BuildLogonRedirectPage(request, client, &page);
        else
            RenderViewer(request, client, document, &page);
    }
    WriteDesktopPage(request, page);
}

void CAnalysisPlugin::RememberPreviewFlag(IUnknown* request)
{
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComPtr<SessionData> session = RequireFacet<SessionData>(request);
    const std::optional<std::u16string> preview = ReadPostValue(client, u"preview");
    CComVariant flag(preview && *preview == u"true");
    ThrowIfFailed(session->SetValue(CComBSTR(u"preview"), flag));
}

bool CAnalysisPlugin::UsesActiveXViewer()
{
    if (!m_pInfoObject) Throw(E_POINTER);
    CComPtr<ISZelmontSession> session;
    if (FAILED(GetRepositorySession(&session)) || !session) return false;
    CComPtr<ISUserInfo> info;
    if (FAILED(session->get_UserInfo(&info)) || !info) return false;
    CComPtr<ISZelmontUserInfo> user;
    if (FAILED(info->QueryInterface(ISZelmontUserInfo::kIID, reinterpret_cast<void**>(&user))) || !user)
        return false;
    CComBSTR settings;
    if (FAILED(user->GetSettingValue(CComBSTR(u"desktopsettings"), &settings))) return false;
    const std::u16string text = Text(settings);
    if (text.empty()) return false;

    // Names and values alternate, split at "&" and "=" alike.
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == u'&' || text[at] == u'=') {
            parts.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        if (parts[i] == u"Quenvari_vwr") return parts[i + 1] == u"0";
    return false;
}

void CAnalysisPlugin::BuildActiveXViewerPage(BSTR* page)
{
    if (!page) Throw(E_POINTER);
    *page = nullptr;
    QorLib301::SResString filled(LoadResourceTemplate(kAnalysisCollection, kTemplateActiveXViewer, 0));

    std::u16string classId = kDefaultClassId;
    std::u16string codeBase = kDefaultCodeBase;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRichClientKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        auto read = [&](const OLECHAR* name) {
            DWORD type = 0;
            DWORD size = 0;
            if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
                return std::u16string();
            std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
            DWORD room = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
            if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &room) !=
                    ERROR_SUCCESS ||
                type != REG_SZ)
                return std::u16string();
            return std::u16string(buffer.data());
        };
        const std::u16string configuredClassId = read(u"CLASSID");
        const std::u16string configuredCodeBase = read(u"CODEBASE");
        RegCloseKey(key);
        // Both or neither: a class id without its code base cannot be loaded.
        if (!configuredClassId.empty() && !configuredCodeBase.empty()) {
            classId = configuredClassId;
            codeBase = configuredCodeBase;
        }
    }
    // Both stand between the quotes of script strings of the template.
    filled << EncodeForJavaScript(classId) << EncodeForJavaScript(codeBase);
    *page = Allocate(filled.getString().view());
}

// ---------------------------------------------------------------------------
// The logon check.

bool CAnalysisPlugin::NeedsLogonPrompt(IUnknown* request, ClientData* client)
{
    return NeedsLogonPrompt(request, client, nullptr);
}

bool CAnalysisPlugin::NeedsLogonPrompt(IUnknown* request, ClientData* client, IXMLDOMDocument* held)
{
    CComPtr<SessionData> session = RequireFacet<SessionData>(request);
    CComVariant justSaved;
    if (SUCCEEDED(session->GetValue(CComBSTR(u"justSaved"), &justSaved)) && justSaved.vt == VT_BOOL &&
        justSaved.boolVal == VARIANT_TRUE)
        return false;

    CComPtr<IXMLDOMDocument> document(held);
    if (!document) LoadReportXml(request, &document, false);
    CComBSTR uri;
    // A report without a stored connection has no URI: its type comes from the object alone.
    ReadStoredConnectionUri(document, &uri);
    ConnectionUriHelper connection;
    ThrowIfFailed(connection.Create(uri));
    const LONG type = connection.ResolveAuthenticationType(m_pInfoObject);
    const bool prompt = type == kAuthenticationPrompt && !UriHasUser(uri);
    ThrowIfFailed(session->SetValue(CComBSTR(u"AuthenticationType"), CComVariant(type)));
    if (!prompt) return false;

    const std::u16string id = ReadPostValue(client, u"id").value_or(std::u16string());
    // A session value as a text; a value that cannot become one fails.
    auto readText = [&](const std::u16string& name, CComVariant& value, CComVariant& text) {
        session->GetValue(CComBSTR(name.c_str()), &value);
        ThrowIfFailed(VariantChangeType(&text, &value, 0, VT_BSTR));
    };
    CComVariant storedUser;
    CComVariant user;
    readText(u"OLAPUser:" + id, storedUser, user);
    {
        // The password is read as the user is, but the check needs only the
        // user: no copy of the password outlives this block.
        CComVariant storedPassword;
        CComVariant password;
        struct Wipe {
            VARIANT& value;
            ~Wipe()
            {
                if (value.vt != VT_BSTR || !value.bstrVal) return;
                volatile OLECHAR* characters = value.bstrVal;
                for (UINT i = 0, n = SysStringLen(value.bstrVal); i < n; ++i) characters[i] = 0;
            }
        } wipeStored{storedPassword}, wipeConverted{password};
        readText(u"OLAPPwd:" + id, storedPassword, password);
    }
    LogonPassword.Empty();
    LogonUser.Attach(user.bstrVal);
    user.vt = VT_EMPTY;
    return LogonUser.Length() == 0;
}

void CAnalysisPlugin::BuildLogonRedirectPage(IUnknown* request, ClientData* client, BSTR* page)
{
    if (!page) Throw(E_POINTER);
    *page = nullptr;
    CComBSTR redirect;
    BuildLogonRedirect(request, client, &redirect);
    std::u16string text = u"<% @language=JavaScript codepage=";
    text += kCodePage;
    text += u"%><% Response.Clear(); ";
    text += Text(redirect);
    text += u" Response.End(); %>";
    *page = Allocate(text);
}

HRESULT CAnalysisPlugin::ReadStoredConnectionUri(IXMLDOMDocument* document, BSTR* uri)
{
    if (!document || !uri) Throw(E_POINTER);
    *uri = nullptr;
    // A request's copy of the cached report has it from what is kept beside that report.
    RequestReports::Copy* copy = RequestReports::Find(document);
    const StoredConnection found = copy ? copy->Report().Connection() : StoredConnectionOf(document);
    if (found.thrown) found.thrown.Raise();
    if (FAILED(found.returned)) return found.returned;
    UnscrambleUri(found.scrambled.c_str(), uri);
    return S_OK;
}

bool CAnalysisPlugin::UriHasUser(BSTR uri)
{
    ConnectionUriHelper connection;
    CComPtr<IConnectionParameters> parameters = ConnectionParameters(connection, uri);
    CComPtr<IConnectionParameter> user;
    if (FAILED(parameters->GetParameter(CComVariant(u"USER"), &user)) || !user) return false;
    CComVariant value;
    if (FAILED(user->get_Value(&value)) || value.vt != VT_BSTR) return false;
    return SysStringLen(value.bstrVal) > 0;
}

// ---------------------------------------------------------------------------
// The script viewer.

namespace {

void AppendViewerPageBody(CAnalysisPlugin& plugin, IUnknown* request, ClientData* client, IXMLDOMDocument* document,
                          IXMLDOMElement* pageElement, LONG page, bool xml, PageText& text);

// The page of a page number, or (nothing) of a text that is not a whole number,
// which no page carries.
void BuildViewerPageFor(CAnalysisPlugin& plugin, IUnknown* request, IXMLDOMDocument* document,
                        std::optional<LONG> page, BSTR* text)
{
    if (!text) Throw(E_POINTER);
    *text = nullptr;
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    const bool xml = CAnalysisPlugin::IsXmlRequested(client);
    CComPtr<IXMLDOMElement> pageElement;
    const bool found = page && CAnalysisPlugin::FindPageByPosition(document, *page, &pageElement) && pageElement;
    PageText result;
    if (xml) {
        result += u"<?xml version=\"1.0\" encoding=\"";
        result += kCharset;
        result += u"\"?><components>";
    }
    result += u"<% @language=JavaScript codepage=";
    result += kCodePage;
    result += u"%><% Response.Expires = 0;";
    result += u"var OLAP = Server.CreateObject(\"";
    result += kOlapManagerProgId;
    result += u"\");";
    result += u"Session.CodePage = ";
    result += kCodePage;
    result += u";%>";
    if (found)
        AppendViewerPageBody(plugin, request, client, document, pageElement, *page, xml, result);
    else
        result += BuildBadPageRedirect(plugin, request);
    *text = result.Take();
}

}  // namespace

void CAnalysisPlugin::RenderViewer(IUnknown* request, ClientData* client, BSTR* page)
{
    RenderViewer(request, client, nullptr, page);
}

void CAnalysisPlugin::RenderViewer(IUnknown* request, ClientData* client, IXMLDOMDocument* held, BSTR* page)
{
    if (!page) Throw(E_POINTER);
    *page = nullptr;
    CComPtr<IXMLDOMDocument> document(held);
    if (!document) LoadReportXml(request, &document, false);
    if (!document) Throw(E_POINTER);
    CComPtr<IXMLDOMElement> root;
    ThrowIfFailed(document->get_documentElement(&root));
    if (!root) Throw(E_POINTER);
    CComBSTR rootName;
    ThrowIfFailed(root->get_baseName(&rootName));
    const std::u16string kind = Text(rootName);

    if (kind == u"OLAPApplication" || kind == u"OLAPSavedView") {
        std::optional<std::u16string> number = ReadPostValue(client, u"Page");
        if (!number) {
            CComBSTR start;
            if (SUCCEEDED(DetermineStartPage(document, request, &start)) && start.Length() > 0)
                number = Text(start);
            else
                number = u"1";
        }
        BuildViewerPageFor(*this, request, document, ParseWholeNumber(*number), page);
        return;
    }
    if (kind == u"OLAPView") {
        std::u16string text = u"<% response.write \"<DIV Style='font-weight:bold' class='PM-Font'>";
        text += EncodeForJavaScript(EncodeForHTML(ResourceString(kStringPreviousVersionView))).str();
        text += u"</DIV>\" %>";
        *page = Allocate(text);
        return;
    }
    Throw(E_INVALIDARG);
}

void CAnalysisPlugin::BuildViewerPage(IUnknown* request, IXMLDOMDocument* document, LONG page, BSTR* text)
{
    BuildViewerPageFor(*this, request, document, page, text);
}

void CAnalysisPlugin::BuildViewerPageBody(IUnknown* request, ClientData* client, IXMLDOMDocument* document,
                                          IXMLDOMElement* pageElement, LONG page, bool xml, BSTR* body)
{
    if (!body) Throw(E_POINTER);
    *body = nullptr;
    if (!client || !document || !pageElement) Throw(E_POINTER);
    PageText text;
    AppendViewerPageBody(*this, request, client, document, pageElement, page, xml, text);
    *body = text.Take();
}

namespace {

void AppendViewerPageBody(CAnalysisPlugin& plugin, IUnknown* request, ClientData* client, IXMLDOMDocument* document,
                          IXMLDOMElement* pageElement, LONG page, bool xml, PageText& text)
{
    if (!xml) {
        text += u"<% Response.ContentType = \"text/html; CHARSET=";
        text += kCharset;
        text += u"\"%>";
        text += u"<HTML>";
        text += BuildViewerHead(plugin, request, client);
        text += u"<BODY>";
        text += u"<div id=\"LoadingScreen\" style=\"z-index:99;position:absolute;width:10000px;height:100%;"
                u"background-color:white;visibility:visible;cursor:wait\"></div>";
    } else {
        text += u"<% Response.ContentType = \"text/xml; CHARSET=";
        text += kCharset;
        text += u"\"%>";
    }
    // The object's id, read once: the project fetch and every transition button write it.
    const LONG objectId = ObjectId(plugin);
    text += BuildProjectFetch(plugin, request, client, objectId);
    text += u"\r\n";

    if (!xml) {
        text += u"<% \t\t\t\t\t\tvar coHandleParamAllOK = 0; \t\t\t\t\t\tvar coHandleParamMoreNeeded = 1; "
                u"\t\t\t\t\t\tvar coHandleParamError = 2;  \t\t\t\t\t\tvar handleParamStatus = "
                u"OLAP.CheckParameters('";
        text += EncodeForJavaScript(DefaultViewpoint(pageElement)).str();
        text += u"'); if( handleParamStatus == coHandleParamMoreNeeded){ %>";
        std::u16string form;
        BuildCommandForm(plugin, request, form);
        text += form;
        text += u"<script language='JavaScript'> InvokeSetParametersDialog(";
        text += WholeNumberOrNothing(RequirePostValue(client, u"id"));
        text += u"); </script>";
        text += u"<%} else if(handleParamStatus == coHandleParamError){";
        CComBSTR root;
        plugin.BuildServerRootUrl(request, &root);
        std::u16string missing = Text(root);
        missing += u"/styles/shared/paramsmissing_";
        missing += Take(EncodeForURL(plugin.PageLanguage));
        missing += u".html";
        text += u"Response.Redirect(\"";
        text += EncodeForJavaScript(missing).str();
        text += u"\");";
        text += u"} else if( handleParamStatus == coHandleParamAllOK){ %>";
    }

    text += u"<% var redraw = OLAP.HandleCommands() %>";
    text += u"\r\n<% if( OLAP(\"Application\") ) { OLAP(\"Application\").ChangePage(";
    text += Decimal(page);
    text += u") } %>\r\n";

    const std::u16string pageChange = BuildPageChangeScript(plugin, request, page);
    if (!xml) {
        text += u"<div id=\"Application_div\" style=\"display:none\"><%Response.Write(OLAP.GetView(\"Application\", "
                u"\"Application\", \"text/html\", \"Application\"))%>\r\n</div>";
        text += pageChange;
        text += u"<div id=\"ToolBar_div\" style=\"height: ";
        text += kToolbarHeight;
        text += u"px\"><%Response.Write(OLAP.GetView(\"ToolBar\", \"application\", \"text/html\", "
                u"\"toolbar\"))%></div>";
    } else {
        text += u"<%Response.Write(OLAP.GetView(\"Application\", \"Application\", \"text/enc-html\", "
                u"\"Application\"))%>\r\n";
        text += pageChange;
        text += u"<%Response.Write(OLAP.GetView(\"ToolBar\", \"application\", \"text/enc-html\", \"toolbar\"))%>";
    }

    const ViewUrlValues values = ReadViewUrlValues(plugin, request);
    const CComBSTR viewUrl(ViewUrlOf(values.postedId, values.logonToken, values.saveViews).c_str());
    RequestReports::Copy* copy = RequestReports::Find(document);
    PageSources sources{document,
                        {},
                        objectId,
                        viewUrl,
                        copy ? &copy->Report().Fragments() : nullptr,
                        {values.postedId, values.logonToken},
                        ViewUrlOf(kMarkers[FragmentText::kPostedId], kMarkers[FragmentText::kLogonToken],
                                  values.saveViews)};
    text.SetValues(sources.values);
    // The element children in document order (the page changes nothing while
    // it reads them): one pass over them, not a walk from the first child for
    // each of them as a live list's items would be.
    CComPtr<IXMLDOMNodeList> children;
    ThrowIfFailed(pageElement->selectNodes(CComBSTR(u"*"), &children));
    LONG count = 0;
    if (children && SUCCEEDED(children->get_length(&count)) && count > 0)
        text.Reserve(kComponentOwnChars * static_cast<std::size_t>(count));
    for (;;) {
        CComPtr<IXMLDOMNode> node;
        if (!children || children->nextNode(&node) != S_OK || !node) break;
        CComPtr<IXMLDOMElement> child;
        ThrowIfFailed(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&child)));
        RenderComponentDiv(child, sources, xml, text);
    }

    if (!xml) {
        text += u"<script language=\"JavaScript\">function finalize() {\t\t\t\t\t\t\tRepositionForTitle();"
                u"\t\t\t\t\t\t\tif (PageInit) PageInit();\t\t\t};";
        text += u"PageInit = window.onload; window.onload = finalize;</script>";
        text += u"<% }; %>";
        text += u"<% }; %>";
        text += u"</BODY></HTML>";
    } else {
        text += u"<% }; %>";
        text += u"</components>";
    }
}

}  // namespace

namespace {

// The stylesheets of the sections, kept for the process by their file: a page
// gets a document loaded from the kept one, which shares its content (and so
// the form its content compiles to) until either changes. Before a load the
// file's status is read (device, inode, size, modification and change times);
// when it is what it was the last time the bytes were compared, and that change
// time lay well in the past then (so a later write cannot carry the same times),
// the kept document is used without reading the file. Otherwise the file is
// read and compared with what it held when the kept document was made: a file
// whose bytes differ is loaded again, and a file that cannot be read is never
// kept (it loads, and fails, as it always does).
class KeptStylesheets {
public:
    // The kept stylesheet of the file under the stylesheet directory (null
    // when the file cannot be read: such a file is never kept).
    KeptStylesheet Find(const std::u16string& path)
    {
        CComBSTR directory;
        ThrowIfFailed(GetStylesheetPath(&directory));
        const std::u16string file = Text(directory) + path;
        // Read before the bytes: a write after it changes the status that the next load sees.
        const std::optional<Stamp> stamp = StampOf(file);
        if (stamp && stamp->settled) {
            std::shared_lock<std::shared_mutex> guard(m_mutex);
            const auto found = m_kept.find(file);
            if (found != m_kept.end() && found->second.stamp && *found->second.stamp == *stamp)
                return found->second.kept;
        }
        const std::optional<std::string> bytes = BytesOf(file);
        if (!bytes) return {};
        {
            std::lock_guard<std::shared_mutex> guard(m_mutex);
            const auto found = m_kept.find(file);
            if (found != m_kept.end() && found->second.bytes == *bytes) {
                found->second.stamp = SettledOnly(stamp);
                return found->second.kept;
            }
        }
        // Kept under the bytes read before it was loaded: a file written meanwhile is loaded again next time.
        KeptStylesheet kept{LoadStylesheet(path), 0, false};
        kept.keepsFragments = !ReadsOtherFiles(kept.document);
        std::lock_guard<std::shared_mutex> guard(m_mutex);
        kept.version = ++m_versions;
        m_kept.insert_or_assign(file, Entry{*bytes, SettledOnly(stamp), kept});
        return kept;
    }

    // A document of its own for a page, loaded from the kept one (whose content it shares).
    static CComPtr<IXMLDOMDocument> CopyOf(IXMLDOMDocument* kept)
    {
        CComPtr<IXMLDOMDocument> copy = NewDocument();
        ThrowIfFailed(copy->put_async(VARIANT_FALSE));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ThrowIfFailed(copy->load(CComVariant(static_cast<IDispatch*>(kept)), &loaded));
        if (loaded == VARIANT_FALSE) Throw(E_FAIL);
        return copy;
    }

    CComPtr<IXMLDOMDocument> Load(const std::u16string& path)
    {
        const KeptStylesheet kept = Find(path);
        if (!kept.document) return LoadStylesheet(path);
        return CopyOf(kept.document);
    }

private:
    // A file's status as far as a change of its content shows in it.
    struct Stamp {
        DWORD volume = 0;
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // 100-nanosecond intervals since 1601
        std::int64_t changed = 0;   // 100-nanosecond intervals since 1601
        // The change time lay this far behind the clock when the status was read.
        bool settled = false;

        bool operator==(const Stamp& other) const
        {
            return volume == other.volume && index == other.index && size == other.size &&
                   modified == other.modified && changed == other.changed;
        }
    };

    // A write within the same tick of the file system's clock may leave every time as it was: only a status
    // whose change time is older than this is trusted to tell a later write.
    static constexpr std::chrono::seconds kSettled{3};

    // An open file, closed with the object.
    class OpenFile {
    public:
        explicit OpenFile(const std::u16string& file)
            : m_handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
        {
        }
        ~OpenFile()
        {
            if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        }
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        HANDLE Handle() const { return m_handle; }
        bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

    private:
        HANDLE m_handle;
    };

    static std::optional<Stamp> StampOf(const std::u16string& file)
    {
        const OpenFile open(file);
        BY_HANDLE_FILE_INFORMATION information{};
        FILE_BASIC_INFO times{};
        if (!open.IsOpen() || !GetFileInformationByHandle(open.Handle(), &information) ||
            !GetFileInformationByHandleEx(open.Handle(), FileBasicInfo, &times, sizeof times) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        const auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
        Stamp stamp{information.dwVolumeSerialNumber, wide(information.nFileIndexHigh, information.nFileIndexLow),
                    wide(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime.QuadPart,
                    times.ChangeTime.QuadPart};
        // The clock in the same unit: 100-nanosecond intervals since 1601-01-01.
        using Intervals = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
        constexpr Intervals kFrom1601To1970 = std::chrono::seconds(11644473600LL);
        const std::int64_t now =
            (std::chrono::duration_cast<Intervals>(std::chrono::system_clock::now().time_since_epoch()) +
             kFrom1601To1970)
                .count();
        const std::int64_t margin = std::chrono::duration_cast<Intervals>(kSettled).count();
        stamp.settled = stamp.changed < now - margin && stamp.modified < now - margin;
        return stamp;
    }

    // What an entry keeps of a status read just before its bytes were compared: nothing unless it is settled.
    static std::optional<Stamp> SettledOnly(const std::optional<Stamp>& stamp)
    {
        if (stamp && stamp->settled) return stamp;
        return std::nullopt;
    }

    struct Entry {
        std::string bytes;
        std::optional<Stamp> stamp;  // the settled status the bytes were last found equal under
        KeptStylesheet kept;
    };

    // Whether a stylesheet may read files besides itself (xsl:import,
    // xsl:include, document()) or makes what no input holds (generate-id()):
    // then what it renders may change while neither its file nor its input
    // does. Read from its text, generously: a name that merely looks like one
    // of these counts too.
    static bool ReadsOtherFiles(IXMLDOMDocument* stylesheet)
    {
        CComBSTR xml;
        if (FAILED(stylesheet->get_xml(&xml))) return true;
        const std::u16string_view text = View(xml);
        const auto called = [&](std::u16string_view name) {
            for (std::size_t at = text.find(name); at != std::u16string_view::npos; at = text.find(name, at + 1)) {
                std::size_t next = at + name.size();
                while (next < text.size() && (text[next] == u' ' || text[next] == u'\t' || text[next] == u'\r' ||
                                              text[next] == u'\n'))
                    ++next;
                if (next < text.size() && text[next] == u'(') return true;
            }
            return false;
        };
        const auto element = [&](std::u16string_view name) {
            for (std::size_t at = text.find(name); at != std::u16string_view::npos; at = text.find(name, at + 1))
                if (at > 0 && (text[at - 1] == u':' || text[at - 1] == u'<')) return true;
            return false;
        };
        return called(u"document") || called(u"generate-id") || element(u"import") || element(u"include");
    }

    // The bytes of a stylesheet's file; nothing when it cannot be read.
    static std::optional<std::string> BytesOf(const std::u16string& file)
    {
        const OpenFile open(file);
        if (!open.IsOpen()) return std::nullopt;
        std::string bytes;
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(open.Handle(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
            if (read == 0) return bytes;
            bytes.append(buffer, read);
        }
    }

    std::shared_mutex m_mutex;
    std::unordered_map<std::u16string, Entry> m_kept;
    std::uint64_t m_versions = 0;
};

KeptStylesheets& TheKeptStylesheets()
{
    static KeptStylesheets kept;
    return kept;
}

}  // namespace

desktop::PageStylesheets::Section& desktop::PageStylesheets::Found(int section)
{
    Section& found = m_sections[section];
    if (!found.found) {
        found.kept = TheKeptStylesheets().Find(SectionPath(section));
        found.found = true;
    }
    return found;
}

IXMLDOMDocument* desktop::PageStylesheets::Stylesheet(int section)
{
    Section& found = Found(section);
    if (!found.loaded) {
        if (found.kept.document)
            found.loaded = KeptStylesheets::CopyOf(found.kept.document);
        else
            CAnalysisPlugin::LoadApplicationStylesheet(section, &found.loaded);
    }
    return found.loaded;
}

std::optional<std::uint64_t> desktop::PageStylesheets::KeepingVersion(int section)
{
    const Section& found = Found(section);
    if (!found.kept.document || !found.kept.keepsFragments) return std::nullopt;
    return found.kept.version;
}

void CAnalysisPlugin::LoadApplicationStylesheet(int section, IXMLDOMDocument** stylesheet)
{
    if (!stylesheet) Throw(E_POINTER);
    *stylesheet = nullptr;
    *stylesheet = TheKeptStylesheets().Load(SectionPath(section)).Detach();
}

bool CAnalysisPlugin::IsXmlRequested(ClientData* client)
{
    const std::optional<std::u16string> xml = ReadPostValue(client, u"xml");
    return xml && *xml == u"true";
}

// ---------------------------------------------------------------------------
// URLs of the request.

void CAnalysisPlugin::BuildServerRootUrl(IUnknown* request, BSTR* url)
{
    if (!url) Throw(E_POINTER);
    *url = nullptr;
    CComPtr<ClientData> client = AskFacet<ClientData>(request);
    if (!client) {
        *url = Allocate(u"");
        return;
    }
    CComBSTR protocol;
    ThrowIfFailed(client->GetProtocol(&protocol));
    CComBSTR host;
    BuildHostAndPort(request, &host);
    *url = Allocate(Text(protocol) + u"://" + Text(host));
}

void CAnalysisPlugin::BuildHostAndPort(IUnknown* request, BSTR* text)
{
    if (!text) Throw(E_POINTER);
    *text = nullptr;
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComBSTR server;
    ThrowIfFailed(client->GetServerName(&server));
    LONG port = 0;
    ThrowIfFailed(client->GetServerPort(&port));
    std::u16string result = Text(server);
    if (port != 80) result += u":" + Decimal(port);
    *text = Allocate(result);
}

void CAnalysisPlugin::BuildRequestUrl(IUnknown* request, BSTR* url)
{
    if (!url) Throw(E_POINTER);
    *url = nullptr;
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComBSTR root;
    BuildServerRootUrl(request, &root);
    CComBSTR script;
    ThrowIfFailed(client->GetScriptName(&script));
    CComBSTR pathInfo;
    ThrowIfFailed(client->GetPathInfo(&pathInfo));
    CComBSTR query;
    ThrowIfFailed(client->GetQueryString(&query));
    std::u16string result = Text(root) + Text(script) + Text(pathInfo);
    if (query.Length() > 0) result += u"?" + Text(query);
    *url = Allocate(result);
}
