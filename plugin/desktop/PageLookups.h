// What the components of one viewer page look up in the report document: the
// component definitions by name, the links by destination and the pages by
// title, and the stylesheets of the stylesheet directory's sections.
//
// Elements are found through the document's index of an attribute's values
// (IXMLDOMElementIndex): the first element of a value wins, as a walk over the
// candidates in document order finds it. The document builds that index once
// and keeps it with its content, which the request's copy shares with the
// report document cached in the web session: a warm page walks none of the
// document's definitions, links or pages. A stylesheet is loaded once for the
// page and kept under its own section number.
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
inline constexpr ElementKey kPageByPosition{u"OLAPApplication/Pages/Page", u"Position"};

// The first candidate whose attribute is exactly value (a case-sensitive
// comparison of the whole text), from the document's index; null when none
// is. A failed selection, or a document without the index, is thrown.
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
    // The elements found for this page by the values they were found for,
    // held for the page (null: none has the value).
    class Found {
    public:
        explicit Found(const ElementKey& key) : m_key(key) {}
        IXMLDOMElement* Find(IXMLDOMDocument* document, const std::u16string& value);

    private:
        const ElementKey m_key;
        std::unordered_map<std::u16string, ATL::CComPtr<IXMLDOMElement>> m_found;
    };

    IXMLDOMDocument* m_document;
    Found m_components;
    Found m_links;
    Found m_pageTitles;
    std::map<int, ATL::CComPtr<IXMLDOMDocument>> m_stylesheets;
};

}  // namespace desktop
