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

CComBSTR LinkSourceOf(IXMLDOMElement* link)
{
    if (!link) Throw(E_NOINTERFACE);
    CComVariant value;
    ThrowIfFailed(link->getAttribute(CComBSTR(u"SourceName"), &value));
    CComVariant text;
    ThrowIfFailed(VariantChangeType(&text, &value, 0, VT_BSTR));
    return CComBSTR(text.bstrVal);
}

LONG PagePositionOf(IXMLDOMElement* page)
{
    if (!page) Throw(E_POINTER);
    CComVariant value;
    ThrowIfFailed(page->getAttribute(CComBSTR(u"Position"), &value));
    CComVariant number;
    ThrowIfFailed(VariantChangeType(&number, &value, 0, VT_I4));
    return number.lVal;
}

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
