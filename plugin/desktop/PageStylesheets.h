// The stylesheets of the stylesheet directory's sections that one viewer page
// uses: each loaded on its first use (CAnalysisPlugin::LoadApplicationStylesheet)
// and kept for the page under its section number.
#pragma once

#include <map>

#include "atl/atlcomcli.h"
#include "msxml/msxml.h"

namespace desktop {

class PageStylesheets {
public:
    // The stylesheet of the section; its failure to load is thrown.
    IXMLDOMDocument* Stylesheet(int section);

private:
    std::map<int, ATL::CComPtr<IXMLDOMDocument>> m_stylesheets;
};

}  // namespace desktop
