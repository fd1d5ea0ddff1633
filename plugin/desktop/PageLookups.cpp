#include "desktop/PageLookups.h"

#include "desktop/DesktopRequest.h"
#include "server/AnalysisPlugin.h"
#include "server/ExtendedComError.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace desktop {

namespace {

// Walks the candidates of key in document order with the text of their
// attribute; candidates without it are passed over. visit returns false to
// end the walk. A failed selection is thrown.
template <class Visit>
void ForEachCandidate(IXMLDOMDocument* document, const ElementKey& key, Visit&& visit)
{
    CComPtr<IXMLDOMNodeList> nodes;
    ThrowIfFailed(document->selectNodes(CComBSTR(key.path), &nodes));
    if (!nodes) return;
    const CComBSTR attributeName(key.attribute);
    for (;;) {
        CComPtr<IXMLDOMNode> node;
        if (nodes->nextNode(&node) != S_OK || !node) return;
        CComPtr<IXMLDOMElement> element;
        if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element)
            continue;
        CComVariant value;
        if (element->getAttribute(attributeName, &value) != S_OK || value.vt != VT_BSTR) continue;
        if (!visit(element, View(value.bstrVal))) return;
    }
}

}  // namespace

CComPtr<IXMLDOMElement> FirstElementWith(IXMLDOMDocument* document, const ElementKey& key, std::u16string_view value)
{
    CComPtr<IXMLDOMElement> found;
    ForEachCandidate(document, key, [&](IXMLDOMElement* element, std::u16string_view text) {
        if (text != value) return true;
        found = element;
        return false;
    });
    return found;
}

namespace {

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

}  // namespace

CComBSTR LinkSourceOf(IXMLDOMElement* link)
{
    return CComBSTR(ConvertedAttribute(link, E_NOINTERFACE, u"SourceName", VT_BSTR).bstrVal);
}

LONG PagePositionOf(IXMLDOMElement* page) { return ConvertedAttribute(page, E_POINTER, u"Position", VT_I4).lVal; }

PageLookups::PageLookups(IXMLDOMDocument* document)
    : m_document(document),
      m_components(kComponentByName),
      m_links(kLinkByDestination),
      m_pageTitles(kPageByTitle)
{
}

IXMLDOMElement* PageLookups::Component(const std::u16string& name)
{
    IXMLDOMElement* found = m_components.Find(m_document, name);
    if (!found) Throw(E_POINTER);
    return found;
}

CComBSTR PageLookups::LinkSource(const std::u16string& destination)
{
    return LinkSourceOf(m_links.Find(m_document, destination));
}

LONG PageLookups::PagePosition(const std::u16string& title)
{
    return PagePositionOf(m_pageTitles.Find(m_document, title));
}

IXMLDOMDocument* PageLookups::Stylesheet(int section)
{
    const auto found = m_stylesheets.find(section);
    if (found != m_stylesheets.end()) return found->second;
    CComPtr<IXMLDOMDocument> stylesheet;
    CAnalysisPlugin::LoadApplicationStylesheet(section, &stylesheet);
    return m_stylesheets.emplace(section, stylesheet).first->second;
}

IXMLDOMElement* PageLookups::FirstOfEachValue::Find(IXMLDOMDocument* document, const std::u16string& value)
{
    if (!m_gathered) {
        if (!document) Throw(E_POINTER);
        ForEachCandidate(document, m_key, [this](IXMLDOMElement* element, std::u16string_view text) {
            m_first.try_emplace(std::u16string(text), element);
            return true;
        });
        m_gathered = true;
    }
    const auto found = m_first.find(value);
    return found != m_first.end() ? found->second.p : nullptr;
}

}  // namespace desktop
