#include "desktop/PageLookups.h"

#include "desktop/DesktopRequest.h"
#include "server/AnalysisPlugin.h"
#include "server/ExtendedComError.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace desktop {

IXMLDOMElement* PageLookups::Component(const std::u16string& name)
{
    if (!m_indexed) Index();
    const auto found = m_components.find(name);
    if (found == m_components.end()) Throw(E_POINTER);
    return found->second;
}

IXMLDOMDocument* PageLookups::Stylesheet(int section)
{
    const auto found = m_stylesheets.find(section);
    if (found != m_stylesheets.end()) return found->second;
    CComPtr<IXMLDOMDocument> stylesheet;
    CAnalysisPlugin::LoadApplicationStylesheet(section, &stylesheet);
    return m_stylesheets.emplace(section, stylesheet).first->second;
}

void PageLookups::Index()
{
    CComPtr<IXMLDOMNodeList> nodes;
    ThrowIfFailed(m_document->selectNodes(CComBSTR(u"/OLAPApplication/Components/*"), &nodes));
    m_indexed = true;
    if (!nodes) return;
    const CComBSTR nameAttribute(u"Name");
    for (;;) {
        CComPtr<IXMLDOMNode> node;
        if (nodes->nextNode(&node) != S_OK || !node) break;
        CComPtr<IXMLDOMElement> element;
        if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element)
            continue;
        CComVariant name;
        if (element->getAttribute(nameAttribute, &name) != S_OK || name.vt != VT_BSTR) continue;
        m_components.try_emplace(Text(name.bstrVal), element);
    }
}

}  // namespace desktop
