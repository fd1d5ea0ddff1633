#include "desktop/CachedReport.h"

#include <iterator>
#include <utility>

#include "desktop/DesktopRequest.h"
#include "server/ExtendedComError.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop::Throw;

namespace desktop {

namespace {

// What f throws, as a Failure; none when it returns.
template <class F>
Failure Capture(F&& f)
{
    try {
        f();
    } catch (const _com_error& error) {
        return Failure{error.Error(), true};
    } catch (long hr) {
        return Failure{static_cast<HRESULT>(hr), false};
    }
    return {};
}

// The text of the element's attribute; nothing when it is not there (or is no text).
std::optional<std::u16string> AttributeText(IXMLDOMElement* element, const CComBSTR& name)
{
    CComVariant value;
    if (element->getAttribute(name, &value) != S_OK || value.vt != VT_BSTR) return std::nullopt;
    return Text(value.bstrVal);
}

// Each candidate of the key that has the attribute, with its text and place, in document order. A failed
// selection is thrown.
template <class F>
void ForEachCandidate(IXMLDOMDocument* document, const ElementKey& key, std::vector<LONG>& counts, F&& visit)
{
    CComPtr<IXMLDOMNodeList> parents;
    ThrowIfFailed(document->selectNodes(CComBSTR(key.parents), &parents));
    if (!parents) Throw(E_FAIL);
    const CComBSTR candidatesPath(key.candidates);
    const CComBSTR attribute(key.attribute);
    for (LONG parentPlace = 0;; ++parentPlace) {
        CComPtr<IXMLDOMNode> parent;
        if (parents->nextNode(&parent) != S_OK || !parent) break;
        CComPtr<IXMLDOMNodeList> candidates;
        ThrowIfFailed(parent->selectNodes(candidatesPath, &candidates));
        if (!candidates) Throw(E_FAIL);
        LONG position = 0;
        for (;; ++position) {
            CComPtr<IXMLDOMNode> node;
            if (candidates->nextNode(&node) != S_OK || !node) break;
            CComPtr<IXMLDOMElement> element;
            if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element)
                continue;
            if (std::optional<std::u16string> text = AttributeText(element, attribute))
                visit(element.p, std::move(*text), Place{parentPlace, position});
        }
        counts.push_back(position);
    }
}

// The attribute of an element converted to type; no element fails with
// `none`, a missing attribute or a failed conversion is thrown.
CComVariant ConvertedAttribute(IXMLDOMElement* element, HRESULT none, const OLECHAR* name, VARTYPE type)
{
    if (!element) Throw(none);
    CComVariant value;
    ThrowIfFailed(element->getAttribute(CComBSTR(name), &value));
    CComVariant converted;
    ThrowIfFailed(VariantChangeType(&converted, &value, 0, type));
    return converted;
}

// The path of numbers that selects a candidate at its place from the document.
std::u16string PathOf(const ElementKey& key, Place place)
{
    std::u16string path = u"(";
    path += key.parents;
    path += u")[";
    path += Decimal(static_cast<std::int64_t>(place.parent) + 1);
    path += u"]/";
    path += key.candidates;
    path += u"[";
    path += Decimal(static_cast<std::int64_t>(place.position) + 1);
    path += u"]";
    return path;
}

// The path from a candidate to the one so many candidates after it (or before it).
std::u16string SiblingPathOf(const ElementKey& key, LONG distance)
{
    std::u16string path = distance > 0 ? u"following-sibling::" : u"preceding-sibling::";
    path += key.candidates;
    path += u"[";
    path += Decimal(distance > 0 ? distance : -static_cast<std::int64_t>(distance));
    path += u"]";
    return path;
}

// Candidates this close to one found before are reached from sibling to sibling, the others by a path.
constexpr LONG kSiblingSteps = 8;

thread_local RequestReports* t_requestReports = nullptr;

}  // namespace

void Failure::Raise() const
{
    if (comError) ThrowIfFailed(hr);
    Throw(hr);
}

CComPtr<IXMLDOMElement> WalkForElement(IXMLDOMDocument* document, const ElementKey& key, std::u16string_view value)
{
    if (!document) Throw(E_POINTER);
    std::u16string path = key.parents;
    path += u'/';
    path += key.candidates;
    CComPtr<IXMLDOMNodeList> nodes;
    ThrowIfFailed(document->selectNodes(CComBSTR(path.c_str()), &nodes));
    if (!nodes) Throw(E_FAIL);
    const CComBSTR attribute(key.attribute);
    for (;;) {
        CComPtr<IXMLDOMNode> node;
        if (nodes->nextNode(&node) != S_OK || !node) return {};
        CComPtr<IXMLDOMElement> element;
        if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element) continue;
        CComVariant text;
        if (element->getAttribute(attribute, &text) == S_OK && text.vt == VT_BSTR && View(text.bstrVal) == value)
            return element;
    }
}

CComBSTR LinkSourceOf(IXMLDOMElement* link)
{
    return CComBSTR(ConvertedAttribute(link, E_NOINTERFACE, u"SourceName", VT_BSTR).bstrVal);
}

LONG PagePositionOf(IXMLDOMElement* page) { return ConvertedAttribute(page, E_POINTER, u"Position", VT_I4).lVal; }

StoredConnection StoredConnectionOf(IXMLDOMDocument* document)
{
    StoredConnection stored;
    stored.thrown = Capture([&] {
        if (!document) Throw(E_POINTER);
        CComPtr<IXMLDOMNodeList> wrappers;
        ThrowIfFailed(document->getElementsByTagName(CComBSTR(u"CubeWrapper"), &wrappers));
        LONG count = 0;
        if (!wrappers || FAILED(wrappers->get_length(&count)) || count == 0) {
            stored.returned = E_FAIL;
            return;
        }
        CComPtr<IXMLDOMNode> first;
        ThrowIfFailed(wrappers->get_item(0, &first));
        CComPtr<IXMLDOMElement> element;
        if (!first || FAILED(first->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) ||
            !element)
            Throw(E_UNEXPECTED);
        CComVariant value;
        ThrowIfFailed(element->getAttribute(CComBSTR(u"EncryptedURI"), &value));
        if (value.vt != VT_BSTR) Throw(E_UNEXPECTED);
        stored.scrambled = Text(value.bstrVal);
    });
    return stored;
}

ReportIndex::ReportIndex(IXMLDOMDocument* document)
{
    if (!document) Throw(E_POINTER);
    for (const auto& indexed : {std::pair{&kComponentByName, &components}, std::pair{&kPageByPosition, &pagesByPosition}}) {
        Elements& elements = *indexed.second;
        ForEachCandidate(document, *indexed.first, elements.candidates,
                         [&](IXMLDOMElement*, std::u16string&& text, Place place) {
                             elements.first.try_emplace(std::move(text), place);
                         });
    }
    // The first link of a destination and the first page of a title give the answer; the others are passed over.
    std::vector<LONG> counts;
    ForEachCandidate(document, kLinkByDestination, counts, [&](IXMLDOMElement* link, std::u16string&& text, Place) {
        if (linkSources.count(text) != 0) return;
        Answer<std::u16string> answer;
        answer.failure = Capture([&] { answer.value = Text(LinkSourceOf(link)); });
        linkSources.emplace(std::move(text), std::move(answer));
    });
    ForEachCandidate(document, kPageByTitle, counts, [&](IXMLDOMElement* page, std::u16string&& text, Place) {
        if (pagePositions.count(text) != 0) return;
        Answer<LONG> answer;
        answer.failure = Capture([&] { answer.value = PagePositionOf(page); });
        pagePositions.emplace(std::move(text), answer);
    });
}

// ---------------------------------------------------------------------------
// The copies of a request.

RequestReports::RequestReports() : m_outer(t_requestReports) { t_requestReports = this; }

RequestReports::~RequestReports() { t_requestReports = m_outer; }

void RequestReports::Add(IXMLDOMDocument* copy, CCachedReport* report)
{
    if (!t_requestReports || !copy || !report) return;
    t_requestReports->m_copies.push_back(std::make_unique<Copy>(copy, report));
}

void RequestReports::Forget(IXMLDOMDocument* document)
{
    // An outer request's copy is hidden while an inner one is open, but stays a copy when it closes.
    for (RequestReports* reports = t_requestReports; reports; reports = reports->m_outer)
        std::erase_if(reports->m_copies,
                      [&](const std::unique_ptr<Copy>& held) { return held->m_document.p == document; });
}

RequestReports::Copy* RequestReports::Find(IXMLDOMDocument* document)
{
    if (!t_requestReports || !document) return nullptr;
    for (const auto& copy : t_requestReports->m_copies)
        if (copy->m_document.p == document) return copy.get();
    return nullptr;
}

std::optional<CComPtr<IXMLDOMElement>> RequestReports::Copy::Element(const ElementKey& key, std::u16string_view value)
{
    const ReportIndex& index = m_report->Index();
    const ReportIndex::Elements* elements = nullptr;
    if (&key == &kComponentByName)
        elements = &index.components;
    else if (&key == &kPageByPosition)
        elements = &index.pagesByPosition;
    else
        return std::nullopt;
    const auto found = elements->first.find(std::u16string(value));
    if (found == elements->first.end()) return CComPtr<IXMLDOMElement>();
    CComPtr<IXMLDOMElement> element = Resolve(key, *elements, found->second);
    // The element is where the index places it only in a copy that holds what it was loaded with.
    if (!element || AttributeText(element, CComBSTR(key.attribute)) != value) return std::nullopt;
    return element;
}

CComPtr<IXMLDOMElement> RequestReports::Copy::Resolve(const ElementKey& key, const ReportIndex::Elements& elements,
                                                      Place place)
{
    if (place.parent < 0 || static_cast<std::size_t>(place.parent) >= elements.candidates.size()) return {};
    auto& found = m_found[{&key, place.parent}];
    const auto after = found.lower_bound(place.position);
    if (after != found.end() && after->first == place.position) return after->second;

    // A path takes a step for each candidate it passes: it starts at the nearest candidate found already, or at
    // the document. (However the candidates of a page are asked for, the steps of all paths to those of one parent
    // stay within the candidates times the logarithm of their number.)
    IXMLDOMNode* from = m_document;
    LONG steps = place.position + 1;
    LONG distance = 0;
    if (after != found.end() && after->first - place.position < steps) {
        steps = after->first - place.position;
        from = after->second;
        distance = -steps;
    }
    if (after != found.begin()) {
        const auto before = std::prev(after);
        if (place.position - before->first < steps) {
            steps = place.position - before->first;
            from = before->second;
            distance = steps;
        }
    }
    CComPtr<IXMLDOMElement> element;
    if (distance != 0 && steps <= kSiblingSteps && std::u16string_view(key.candidates) == u"*") {
        // A few elements away: from sibling to sibling, passing over what is no element.
        CComPtr<IXMLDOMNode> node(from);
        for (LONG passed = 0; passed < steps;) {
            CComPtr<IXMLDOMNode> sibling;
            if ((distance > 0 ? node->get_nextSibling(&sibling) : node->get_previousSibling(&sibling)) != S_OK ||
                !sibling)
                return {};
            node = sibling;
            element.Release();
            if (SUCCEEDED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) && element)
                ++passed;
        }
    } else {
        const std::u16string path = distance == 0 ? PathOf(key, place) : SiblingPathOf(key, distance);
        CComPtr<IXMLDOMNode> node;
        if (from->selectSingleNode(CComBSTR(path.c_str()), &node) != S_OK || !node) return {};
        if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)))) element.Release();
    }
    if (!element) return {};
    found.emplace_hint(after, place.position, element);
    return element;
}

}  // namespace desktop

// ---------------------------------------------------------------------------
// What is kept beside a cached document.

CComPtr<CCachedReport> CCachedReport::Make(IXMLDOMDocument* cached)
{
    if (!cached) Throw(E_POINTER);
    ATL::CComObject<CCachedReport>* made = nullptr;
    ThrowIfFailed(ATL::CComObject<CCachedReport>::CreateInstance(&made));
    CComPtr<CCachedReport> report(made);
    report->m_source = cached;
    ThrowIfFailed(cached->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&report->m_identity)));
    return report;
}

CComPtr<CCachedReport> CCachedReport::Of(const VARIANT& value, IXMLDOMDocument* cached)
{
    if ((value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) || !value.punkVal || !cached) return {};
    CComPtr<ICachedReport> kept;
    if (FAILED(value.punkVal->QueryInterface(ICachedReport::kIID, reinterpret_cast<void**>(&kept))) || !kept)
        return {};
    CComPtr<CCachedReport> report(static_cast<CCachedReport*>(kept.p));
    CComPtr<IUnknown> identity;
    if (FAILED(cached->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
        identity != report->m_identity)
        return {};
    return report;
}

const desktop::ReportIndex& CCachedReport::Index()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_index) m_index = std::make_unique<const desktop::ReportIndex>(m_source);
    return *m_index;
}

const desktop::StoredConnection& CCachedReport::Connection()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_connection)
        m_connection = std::make_unique<const desktop::StoredConnection>(desktop::StoredConnectionOf(m_source));
    return *m_connection;
}
