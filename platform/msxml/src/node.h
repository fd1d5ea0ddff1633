// What the document and the node objects share: the way from an interface to its libxml2 node, and
// IXMLDOMNode's methods, written once as functions of that node (node.cpp: names, values and walks; edit.cpp:
// inserting, removing, replacing and cloning; select.cpp: XPath, XSLT and the element lists).
#pragma once

#include <libxml/tree.h>

#include <mutex>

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
    // The document the object belongs to; it never changes.
    virtual Document* Owner() = 0;
    // The node now. The caller holds the lock of Owner(): the first change of a document that shares its tree
    // moves the document's nodes to a private copy of that tree.
    virtual NodeRef Self() = 0;

protected:
    ~INodeInternal() = default;
};

// The object of this library behind an interface; false for null and for anyone else's object.
bool Resolve(IUnknown* object, CComPtr<INodeInternal>& out);

// A node under its document's lock: Enter for reading; EnterToChange makes the node's tree private to its
// document first (ToChange), and its result says whether that worked.
struct Entered {
    std::unique_lock<std::recursive_mutex> lock;
    NodeRef self;
};
Entered Enter(INodeInternal* object);
HRESULT EnterToChange(INodeInternal* object, Entered& entered);
// Makes ref's tree private to its document, copying a shared one (ref is the object's node again afterwards), and
// drops what was kept of the tree's content (Tree::Changed): every change of a node starts here. The caller holds
// the document's lock.
HRESULT ToChange(INodeInternal* object, NodeRef& ref);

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
HRESULT NodeName(INodeInternal* self, BSTR* name);
HRESULT BaseName(INodeInternal* self, BSTR* name);
HRESULT NodeType(INodeInternal* self, DOMNodeType* type);
HRESULT NodeValue(INodeInternal* self, VARIANT* value);
HRESULT Text(INodeInternal* self, BSTR* text);
HRESULT PutText(INodeInternal* self, BSTR text);
HRESULT Xml(INodeInternal* self, BSTR* xml);
HRESULT ParentNode(INodeInternal* self, IXMLDOMNode** parent);
HRESULT ChildNodes(INodeInternal* self, IXMLDOMNodeList** children);
HRESULT FirstChild(INodeInternal* self, IXMLDOMNode** child);
HRESULT Sibling(INodeInternal* self, bool next, IXMLDOMNode** sibling);
HRESULT Attributes(INodeInternal* self, IXMLDOMNamedNodeMap** attributes);
HRESULT OwnerDocument(INodeInternal* self, IXMLDOMDocument** document);

HRESULT AppendChild(INodeInternal* self, IXMLDOMNode* newChild, IXMLDOMNode** outNewChild);
HRESULT InsertBefore(INodeInternal* self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild);
HRESULT RemoveChild(INodeInternal* self, IXMLDOMNode* child, IXMLDOMNode** outOldChild);
HRESULT ReplaceChild(INodeInternal* self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild);
HRESULT CloneNode(INodeInternal* self, VARIANT_BOOL deep, IXMLDOMNode** clone);
// Puts child under self (which may change) before ref (null: at the end), in the place of replacing when that is
// given, or in the place of old handing old out; the caller holds the locks of both documents, taken in one step
// (Document::LockBoth).
HRESULT InsertLocked(INodeInternal* self, INodeInternal* child, xmlNodePtr ref, xmlNodePtr replacing,
                     IXMLDOMNode** outNewChild);
HRESULT ReplaceLocked(INodeInternal* self, INodeInternal* child, xmlNodePtr old, IXMLDOMNode** outOldChild);

HRESULT SelectNodes(INodeInternal* self, BSTR expression, IXMLDOMNodeList** nodes);
HRESULT SelectSingleNode(INodeInternal* self, BSTR expression, IXMLDOMNode** node);
HRESULT TransformNode(INodeInternal* self, IXMLDOMNode* stylesheet, BSTR* output);
HRESULT ElementsByTagName(INodeInternal* self, BSTR name, IXMLDOMNodeList** elements);
}  // namespace node

// IXMLDOMNode on the node that Self gives, for the document and the node objects alike.
template <class... Interfaces>
class NodeMethods : public Object<Interfaces..., INodeInternal> {
public:
    HRESULT get_nodeName(BSTR* name) override { return node::NodeName(this, name); }
    HRESULT get_baseName(BSTR* name) override { return node::BaseName(this, name); }
    HRESULT get_nodeType(DOMNodeType* type) override { return node::NodeType(this, type); }
    HRESULT get_nodeValue(VARIANT* value) override { return node::NodeValue(this, value); }
    HRESULT get_text(BSTR* text) override { return node::Text(this, text); }
    HRESULT put_text(BSTR text) override { return node::PutText(this, text); }
    HRESULT get_xml(BSTR* xml) override { return node::Xml(this, xml); }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return node::ParentNode(this, parent); }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override { return node::ChildNodes(this, children); }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return node::FirstChild(this, child); }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override { return node::Sibling(this, false, sibling); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return node::Sibling(this, true, sibling); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override { return node::Attributes(this, attributes); }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override
    {
        return node::OwnerDocument(this, document);
    }
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        return node::AppendChild(this, newChild, outNewChild);
    }
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override
    {
        return node::InsertBefore(this, newChild, refChild, outNewChild);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) override
    {
        return node::RemoveChild(this, child, outOldChild);
    }
    HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override
    {
        return node::ReplaceChild(this, newChild, oldChild, outOldChild);
    }
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override
    {
        return node::CloneNode(this, deep, clone);
    }
    HRESULT selectNodes(BSTR expression, IXMLDOMNodeList** nodes) override
    {
        return node::SelectNodes(this, expression, nodes);
    }
    HRESULT selectSingleNode(BSTR expression, IXMLDOMNode** node) override
    {
        return node::SelectSingleNode(this, expression, node);
    }
    HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) override
    {
        return node::TransformNode(this, stylesheet, output);
    }
    // IXMLDOMDocument's and IXMLDOMElement's.
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        return node::ElementsByTagName(this, name, elements);
    }
};

}  // namespace msxml::detail
