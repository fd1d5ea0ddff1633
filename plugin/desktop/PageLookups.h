// What the components of one viewer page look up in the report document: the
// component definitions by name, gathered in one walk of the definitions (the
// first definition of a name wins, as FindComponent finds it), and the
// stylesheets of the stylesheet directory's sections, each loaded once for the
// page and kept under its own section number.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "atl/atlcomcli.h"
#include "msxml/msxml.h"

namespace desktop {

class PageLookups {
public:
    explicit PageLookups(IXMLDOMDocument* document) : m_document(document) {}

    IXMLDOMDocument* Document() const { return m_document; }

    // The definition of the named component; E_POINTER (thrown) when the
    // document defines none.
    IXMLDOMElement* Component(const std::u16string& name);

    // The stylesheet of the section (CAnalysisPlugin::LoadApplicationStylesheet),
    // loaded on first use; its failure is thrown.
    IXMLDOMDocument* Stylesheet(int section);

private:
    void Index();

    IXMLDOMDocument* m_document;
    bool m_indexed = false;
    std::unordered_map<std::u16string, ATL::CComPtr<IXMLDOMElement>> m_components;
    std::map<int, ATL::CComPtr<IXMLDOMDocument>> m_stylesheets;
};

}  // namespace desktop
