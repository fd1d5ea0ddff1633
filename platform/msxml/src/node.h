// What the document and the node objects share: the way from an interface to its libxml2 node, and
// IXMLDOMNode's methods, written once as functions of that node (node.cpp: names, values and walks; edit.cpp:
// inserting, removing, replacing and cloning; select.cpp: XPath, XSLT and the element lists).
#pragma once

#include <libxml/tree.h>

#include "msxml/msxml.h"
#include "object.h"
#include "tree.h"

namespace msxml::detail {

class Document;

// A node as the objects reach it: the object that keeps it alive, its document and tree, the libxml2 node.
struct NodeRef {
    CComPtr<IXMLDOMNode> holder;
    Document* doc = nullptr;
    TreePtr tree;
    xmlNodePtr node = nullptr;
};

// Reaches the node behind an interface of this library.
struct INodeInternal : IUnknown {
    static constexpr IID kIID = MakeGuid("5E2A7F10-3C4B-4D8E-9A61-2B7C0D9E4F35");
    virtual NodeRef Self() = 0;

protected:
    ~INodeInternal() = default;
};

// The node of an object of this library; false for null and for anyone else's object.
bool Resolve(IUnknown* object, NodeRef& out);

// An out parameter of a node: S_FALSE and null for no node.
HRESULT OutNode(const CComPtr<IXMLDOMNode>& node, IXMLDOMNode** out);
template <class Q>
HRESULT OutAs(const CComPtr<IXMLDOMNode>& node, Q** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!node) return S_FALSE;
    return node->QueryInterface(Q::kIID, reinterpret_cast<void**>(out));
}

namespace node {
HRESULT NodeName(const NodeRef& self, BSTR* name);
HRESULT BaseName(const NodeRef& self, BSTR* name);
HRESULT NodeType(const NodeRef& self, DOMNodeType* type);
HRESULT NodeValue(const NodeRef& self, VARIANT* value);
HRESULT Text(const NodeRef& self, BSTR* text);
HRESULT PutText(const NodeRef& self, BSTR text);
HRESULT Xml(const NodeRef& self, BSTR* xml);
HRESULT ParentNode(const NodeRef& self, IXMLDOMNode** parent);
HRESULT ChildNodes(INodeInternal* self, IXMLDOMNodeList** children);
HRESULT FirstChild(const NodeRef& self, IXMLDOMNode** child);
HRESULT Attributes(INodeInternal* self, IXMLDOMNamedNodeMap** attributes);
HRESULT OwnerDocument(const NodeRef& self, IXMLDOMDocument** document);

HRESULT AppendChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode** outNewChild);
HRESULT InsertBefore(const NodeRef& self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild);
HRESULT RemoveChild(const NodeRef& self, IXMLDOMNode* child, IXMLDOMNode** outOldChild);
HRESULT ReplaceChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild);
HRESULT CloneNode(const NodeRef& self, VARIANT_BOOL deep, IXMLDOMNode** clone);
// The two above with the locks of both documents held (Document::LockBoth).
HRESULT InsertLocked(const NodeRef& self, const NodeRef& child, xmlNodePtr ref, xmlNodePtr replacing,
                     IXMLDOMNode** outNewChild);
HRESULT ReplaceLocked(const NodeRef& self, const NodeRef& child, xmlNodePtr old, IXMLDOMNode** outOldChild);

HRESULT SelectNodes(const NodeRef& self, BSTR expression, IXMLDOMNodeList** nodes);
HRESULT SelectSingleNode(const NodeRef& self, BSTR expression, IXMLDOMNode** node);
HRESULT TransformNode(const NodeRef& self, IXMLDOMNode* stylesheet, BSTR* output);
HRESULT ElementsByTagName(const NodeRef& self, BSTR name, IXMLDOMNodeList** elements);
}  // namespace node

// IXMLDOMNode on the node that Self gives, for the document and the node objects alike.
template <class... Interfaces>
class NodeMethods : public Object<Interfaces..., INodeInternal> {
public:
    HRESULT get_nodeName(BSTR* name) override { return node::NodeName(this->Self(), name); }
    HRESULT get_baseName(BSTR* name) override { return node::BaseName(this->Self(), name); }
    HRESULT get_nodeType(DOMNodeType* type) override { return node::NodeType(this->Self(), type); }
    HRESULT get_nodeValue(VARIANT* value) override { return node::NodeValue(this->Self(), value); }
    HRESULT get_text(BSTR* text) override { return node::Text(this->Self(), text); }
    HRESULT put_text(BSTR text) override { return node::PutText(this->Self(), text); }
    HRESULT get_xml(BSTR* xml) override { return node::Xml(this->Self(), xml); }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return node::ParentNode(this->Self(), parent); }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override { return node::ChildNodes(this, children); }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return node::FirstChild(this->Self(), child); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override { return node::Attributes(this, attributes); }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override
    {
        return node::OwnerDocument(this->Self(), document);
    }
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        return node::AppendChild(this->Self(), newChild, outNewChild);
    }
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override
    {
        return node::InsertBefore(this->Self(), newChild, refChild, outNewChild);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) override
    {
        return node::RemoveChild(this->Self(), child, outOldChild);
    }
    HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override
    {
        return node::ReplaceChild(this->Self(), newChild, oldChild, outOldChild);
    }
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override
    {
        return node::CloneNode(this->Self(), deep, clone);
    }
    HRESULT selectNodes(BSTR expression, IXMLDOMNodeList** nodes) override
    {
        return node::SelectNodes(this->Self(), expression, nodes);
    }
    HRESULT selectSingleNode(BSTR expression, IXMLDOMNode** node) override
    {
        return node::SelectSingleNode(this->Self(), expression, node);
    }
    HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) override
    {
        return node::TransformNode(this->Self(), stylesheet, output);
    }
    // IXMLDOMDocument's and IXMLDOMElement's.
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        return node::ElementsByTagName(this->Self(), name, elements);
    }
};

}  // namespace msxml::detail
