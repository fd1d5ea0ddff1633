// What the components of one viewer page look up in the report document: the
// component definitions by name, the links by destination and the pages by
// title, each gathered in one walk of its elements on first use (the first
// element of a value wins, as FindComponent, FindLinkSource and
// FindPagePositionByTitle find it), and the stylesheets of the stylesheet
// directory's sections, each loaded once for the page and kept under its own
// section number. A page of n components thus reads each part of the document
// once, not once per component.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "atl/atlcomcli.h"
#include "msxml/msxml.h"

namespace desktop {

// Elements of a report document found by the text of an attribute: the
// candidates that a path selects (in document order) and the attribute.
struct ElementKey {
    const OLECHAR* path;
    const OLECHAR* attribute;
};
inline constexpr ElementKey kComponentByName{u"/OLAPApplication/Components/*", u"Name"};
inline constexpr ElementKey kLinkByDestination{u"OLAPApplication/Links/*", u"DestinationName"};
inline constexpr ElementKey kPageByTitle{u"OLAPApplication/Pages/*", u"Title"};

// The first candidate whose attribute is exactly value (a case-sensitive
// comparison of the whole text), found by a walk that ends there; null when
// none is. A failed selection is thrown.
ATL::CComPtr<IXMLDOMElement> FirstElementWith(IXMLDOMDocument* document, const ElementKey& key,
                                              std::u16string_view value);

// What a transition button reads of the link and of the page it found: the
// link's SourceName (none found: E_NOINTERFACE) and the page's Position as a
// number (none found: E_POINTER); a missing attribute or a failed conversion
// is thrown.
ATL::CComBSTR LinkSourceOf(IXMLDOMElement* link);
LONG PagePositionOf(IXMLDOMElement* page);

class PageLookups {
public:
    explicit PageLookups(IXMLDOMDocument* document);

    IXMLDOMDocument* Document() const { return m_document; }

    // The definition of the named component; E_POINTER (thrown) when the
    // document defines none.
    IXMLDOMElement* Component(const std::u16string& name);
    // The source of the link to the named component, as FindLinkSource.
    ATL::CComBSTR LinkSource(const std::u16string& destination);
    // The position of the page of that title, as FindPagePositionByTitle.
    LONG PagePosition(const std::u16string& title);

    // The stylesheet of the section (CAnalysisPlugin::LoadApplicationStylesheet),
    // loaded on first use; its failure is thrown.
    IXMLDOMDocument* Stylesheet(int section);

private:
    // The first element of each value of an attribute among the elements
    // that a path selects, gathered in one walk on first use.
    class FirstOfEachValue {
    public:
        explicit FirstOfEachValue(const ElementKey& key) : m_key(key) {}
        // Null when no element has the value.
        IXMLDOMElement* Find(IXMLDOMDocument* document, const std::u16string& value);

    private:
        const ElementKey m_key;
        bool m_gathered = false;
        std::unordered_map<std::u16string, ATL::CComPtr<IXMLDOMElement>> m_first;
    };

    IXMLDOMDocument* m_document;
    FirstOfEachValue m_components;
    FirstOfEachValue m_links;
    FirstOfEachValue m_pageTitles;
    std::map<int, ATL::CComPtr<IXMLDOMDocument>> m_stylesheets;
};

}  // namespace desktop
