// The object of every node but a document's own: IXMLDOMNode, and IXMLDOMElement for an element or
// IXMLDOMAttribute for an attribute. A node has at most one object of a document at a time, found again through
// the document's table of objects; one class for every kind keeps that way free of casts through unrelated types.
#pragma once

#include "document.h"

namespace msxml::detail {

class NodeObject final : public NodeMethods<IXMLDOMElement, IXMLDOMAttribute> {
public:
    // The object of n, a node of tree other than its document node, with a reference: the one doc has, or a new
    // one. The caller holds doc's lock.
    static CComPtr<IXMLDOMNode> Of(Document* doc, const TreePtr& tree, xmlNodePtr n);

    // Where the node went when its document took a private copy of the tree; the caller holds the lock.
    void MovedTo(const TreePtr& tree, xmlNodePtr node);
    const TreePtr& TreeHeld() const { return tree_; }
    xmlNodePtr NodeHeld() const { return node_; }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // INodeInternal
    Document* Owner() override { return doc_; }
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
    // Both change only under doc_'s lock, when the document moves to a private copy of a shared tree.
    TreePtr tree_;
    xmlNodePtr node_;
    const xmlElementType type_;  // the same in every copy
};

}  // namespace msxml::detail
