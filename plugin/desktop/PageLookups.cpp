/*
 * Finds elements of the report document through its attribute index and remembers, for one page,
 * what each lookup returned. PageLookups holds three Found caches, one for each ElementKey. Each
 * maps a value to the element found for it, null included, so a repeated name costs one hash
 * lookup. Stylesheets are cached in the same way by section number. A lookup that finds nothing
 * surfaces in different ways: Component throws E_POINTER, while LinkSource and PagePosition pass
 * the null on and the converters throw.
 */
#include "desktop/PageLookups.h"

#include "desktop/DesktopRequest.h"
#include "server/AnalysisPlugin.h"
#include "server/ExtendedComError.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace desktop {

CComPtr<IXMLDOMElement> FirstElementWith(IXMLDOMDocument* document, const ElementKey& key, std::u16string_view value)
{
    if (!document) Throw(E_POINTER);
    CComPtr<IXMLDOMElementIndex> index;
    ThrowIfFailed(document->QueryInterface(IID_IXMLDOMElementIndex, reinterpret_cast<void**>(&index)));
    if (!index) Throw(E_NOINTERFACE);
    CComPtr<IXMLDOMElement> found;
    ThrowIfFailed(index->selectElementByAttribute(CComBSTR(key.path), CComBSTR(key.attribute), CComBSTR(value), &found));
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
    // With flags 0, an attribute text such as "3" converts to VT_I4 3, while text such as "x"
    // fails the conversion and is thrown.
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
    // A failed load throws before this line, so a failing section is never cached and is tried
    // again on the next call.
    return m_stylesheets.emplace(section, stylesheet).first->second;
}

IXMLDOMElement* PageLookups::Found::Find(IXMLDOMDocument* document, const std::u16string& value)
{
    const auto known = m_found.find(value);
    if (known != m_found.end()) return known->second;
    // Null results are cached too, so a value that the document lacks is searched for in the index
    // only once for each page.
    return m_found.emplace(value, FirstElementWith(document, m_key, value)).first->second;
}

}  // namespace desktop
