// The object of every node but a document's own: IXMLDOMNode, and IXMLDOMElement for an element or
// IXMLDOMAttribute for an attribute. One node has at most one object at a time, found again through the node
// (_private); one class for every kind keeps that way free of casts through unrelated types.
#pragma once

#include "document.h"

namespace msxml::detail {

class NodeObject final : public NodeMethods<IXMLDOMElement, IXMLDOMAttribute> {
public:
    // The object of n, a node of tree other than its document node, with a reference: the one it has, or a new one.
    // The caller holds doc's lock.
    static CComPtr<IXMLDOMNode> Of(Document* doc, const TreePtr& tree, xmlNodePtr n);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // INodeInternal
    NodeRef Self() override;
    // IXMLDOMElement (element.cpp)
    HRESULT get_tagName(BSTR* name) override { return get_nodeName(name); }
    HRESULT getAttribute(BSTR name, VARIANT* value) override;
    HRESULT setAttribute(BSTR name, VARIANT value) override;
    HRESULT removeAttribute(BSTR name) override;
    // IXMLDOMAttribute
    HRESULT get_name(BSTR* name) override { return get_nodeName(name); }
    HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }

private:
    NodeObject(Document* doc, TreePtr tree, xmlNodePtr node);
    ~NodeObject() override;
    IXMLDOMNode* AsNode() { return static_cast<IXMLDOMElement*>(this); }

    const CComPtr<Document> doc_;
    TreePtr tree_;
    const xmlNodePtr node_;
};

}  // namespace msxml::detail
