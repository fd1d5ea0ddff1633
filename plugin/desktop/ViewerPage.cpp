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
// checked: one that could open a server-script block fails the page. The
// fragments rendered for transition buttons and labels are kept beside the
// session's cached report (KeptFragments.h), the sections' stylesheets for
// the process (PageStylesheets.cpp).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The sections of the stylesheet directory's "Application" folder that the
// page renders with, by number (PageStylesheets).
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

// A fragment made by a stylesheet: one that could open a server-script block
// of the page fails it.
Fragment CheckedFragment(BSTR fragment)
{
    if (View(fragment).find(u"<%") != std::u16string_view::npos) Throw(E_UNEXPECTED);
    auto checked = std::make_shared<FragmentText>();
    checked->text.assign(View(fragment));
    return checked;
}

// The text of a page as it is built: the page's own text in one buffer, and
// the fragments made by stylesheets standing between its runs, as they are
// (shared with what keeps them). The page is written out once, at the end,
// into the BSTR that goes to the response, allocated at its exact size.
class PageText {
public:
    PageText() { m_own.reserve(kPageOwnChars); }

    // Room for so many more characters of the page's own text.
    void Reserve(std::size_t more) { m_own.reserve(m_own.size() + more); }

    PageText& operator+=(std::u16string_view text)
    {
        m_own.append(text);
        return *this;
    }
    PageText& operator+=(const Fragment& fragment)
    {
        if (!fragment || fragment->text.empty()) return *this;
        m_fragmentChars += fragment->text.size();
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
            at = std::copy(placed.fragment->text.begin(), placed.fragment->text.end(), at);
        }
        own(m_own.size());
        return text;
    }

private:
    struct Placed {
        std::size_t at;  // where it stands in the page's own text
        Fragment fragment;
    };
    std::u16string m_own;
    std::vector<Placed> m_fragments;
    std::size_t m_fragmentChars = 0;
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
    // How many times the page has rendered each definition with the same
    // values so far, by section and RenderingKey.
    std::map<std::pair<int, std::u16string>, unsigned> renderings = {};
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

// The definition, copied into a document of its own, completed with the
// attributes of this rendering and transformed with the stylesheet of the
// section. The attributes are set on that copy only: the request's document
// stays as it was loaded (and keeps sharing the cached document's tree). A
// failed write is thrown when every attribute is needed, and otherwise leaves
// the attribute out. attributes() makes the attributes (and the lookups that
// give them, throwing their failures).
//
// A page that places one definition twice with the same values (a label at
// the same size, a button) renders each placement of its own: the first from
// the definition alone, each later one from the definition followed by a
// comment that gives its number among them, so that no two share a node, nor
// an id that generate-id() makes of one.
//
// On a request's copy of the cached report, the rendering is first looked for
// among the fragments kept beside the cached report (KeptFragments), under the
// definition's name and `keyed`: the exact text of every attribute that comes
// from the request or the placement (and the placement's number after the
// first). The other attributes come from the cached document alone, found by
// the definition's name, so that they are what they were when the fragment was
// kept. Only when it is not found is the definition transformed; a rendering
// that left an attribute out is not kept.
template <class Attributes>
Fragment RenderDefinition(IXMLDOMElement* definition, std::u16string_view name, int section, PageSources& sources,
                          std::initializer_list<std::u16string_view> keyed, Attributes&& attributes, bool allNeeded)
{
    if (!definition) Throw(E_POINTER);
    std::u16string key = RenderingKey(name, keyed);
    const unsigned placement = ++sources.renderings[{section, key}];
    if (placement > 1) key += RenderingKey(Decimal(placement), {});
    // The version under which the rendering is kept; none (0) when it is not.
    std::uint64_t version = 0;
    if (sources.kept) {
        if (const std::optional<std::uint64_t> keeping = sources.stylesheets.KeepingVersion(section)) {
            if (Fragment found = sources.kept->Find(section, *keeping, key)) return found;
            version = *keeping;
        }
    }
    const std::vector<RenderAttribute> values = attributes();
    CComPtr<IXMLDOMDocument> copy;
    const CComPtr<IXMLDOMElement> clone = DetachedCopy(definition, sources, copy);
    bool complete = true;
    for (const RenderAttribute& attribute : values) {
        const HRESULT hr = clone->setAttribute(CComBSTR(attribute.name), attribute.value);
        if (allNeeded) ThrowIfFailed(hr);
        complete = complete && SUCCEEDED(hr);
    }
    if (placement > 1) {
        // The comment, made in a document of its own (inserting it copies it).
        const CComPtr<IXMLDOMDocument> holder = NewDocument();
        VARIANT_BOOL loaded = VARIANT_FALSE;
        const std::u16string markup = u"<!--placement " + Decimal(placement) + u"--><p/>";
        ThrowIfFailed(holder->loadXML(CComBSTR(markup.c_str()), &loaded));
        CComPtr<IXMLDOMNode> comment;
        if (loaded != VARIANT_FALSE) ThrowIfFailed(holder->get_firstChild(&comment));
        if (!comment) Throw(E_FAIL);
        ThrowIfFailed(copy->appendChild(comment, nullptr));
    }
    CComBSTR text;
    ThrowIfFailed(copy->transformNode(sources.stylesheets.Stylesheet(section), &text));
    Fragment fragment = CheckedFragment(text);
    if (version != 0 && complete) sources.kept->Keep(section, version, std::move(key), fragment);
    return fragment;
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
        [&] {
            return std::vector<RenderAttribute>{{u"Height", CComVariant(height.c_str())},
                                                {u"Width", CComVariant(width.c_str())},
                                                {u"LabelName", CComVariant(name.c_str())}};
        },
        true);
}

Fragment RenderTransitionButton(const std::u16string& name, IXMLDOMElement* definition, PageSources& sources)
{
    // What the stylesheet reads besides the definition; a write that fails leaves the attribute out. The view URL
    // (with the request's own logon token and posted id) and the object's id are keyed as they are written; the
    // link's source and the target page's position are found in the cached document by the definition's name.
    const OLECHAR* url = sources.viewUrl ? sources.viewUrl : u"";
    const std::u16string objectId = Decimal(sources.objectId);
    return RenderDefinition(
        definition, name, kSectionTransition, sources, {url, objectId},
        [&] {
            CComBSTR source;
            CAnalysisPlugin::FindLinkSource(CComBSTR(name.c_str()), sources.document, &source);
            const std::optional<std::u16string> target = ReadAttribute(definition, u"PageToGoto");
            const LONG position = CAnalysisPlugin::FindPagePositionByTitle(
                CComBSTR(target.value_or(std::u16string()).c_str()), sources.document);
            return std::vector<RenderAttribute>{{u"PagePosition", CComVariant(position)},
                                                {u"ApplicationURL", CComVariant(url)},
                                                {u"SourceViewpoint", CComVariant(source.m_str ? source.m_str : u"")},
                                                {u"project", CComVariant(sources.objectId)}};
        },
        false);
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

    CComBSTR viewUrl;
    plugin.BuildViewUrl(request, &viewUrl);
    RequestReports::Copy* copy = RequestReports::Find(document);
    PageSources sources{document, {}, objectId, viewUrl, copy ? &copy->Report().Fragments() : nullptr};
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
