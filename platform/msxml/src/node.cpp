// IXMLDOMNode: names, values, text, markup and the walks to parent, children and attributes.
#include "convert.h"
#include "document.h"
#include "lists.h"
#include "serialize.h"
#include "text.h"

namespace msxml::detail {

// Clears out first, so a failure leaves it empty; true only when the object answers INodeInternal
// with a non-null pointer.
bool Resolve(IUnknown* object, CComPtr<INodeInternal>& out)
{
    out.Release();
    if (object == nullptr) return false;
    return SUCCEEDED(object->QueryInterface(&out)) && out;
}

// The owner document's lock is taken before Self is read, so the tree and node are read under it.
// The lock lives in the result and must outlive any use of self.
Entered Enter(INodeInternal* object)
{
    Entered entered{object->Owner()->Lock(), {}};
    entered.self = object->Self();
    return entered;
}

// A frozen tree is copied for this document before any change, and the node is looked up again
// because the old reference still points into the frozen tree. If Self still names a frozen tree,
// the change is refused.
HRESULT ToChange(INodeInternal* object, NodeRef& ref)
{
    if (ref.tree->Frozen()) {
        if (HRESULT hr = ref.doc->PrivatizeTree(ref.tree); FAILED(hr)) return hr;
        ref = object->Self();
        if (ref.tree->Frozen()) return Fail(E_FAIL, "the node was not found in the copy of its document");
    }
    // What was found on the tree before no longer holds.
    ref.tree->Changed();
    return S_OK;
}

// entered is filled even when ToChange fails, so the lock stays held until the caller's Entered
// goes.
HRESULT EnterToChange(INodeInternal* object, Entered& entered)
{
    entered = Enter(object);
    return ToChange(object, entered.self);
}

// A missing node (no parent, no sibling) gives S_FALSE and a null out.
HRESULT OutNode(const CComPtr<IXMLDOMNode>& node, IXMLDOMNode** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!node) return S_FALSE;
    return node.CopyTo(out);
}

namespace node {

// Text, CDATA, comment and document nodes get fixed names; every other type gets QName.
HRESULT NodeName(INodeInternal* object, BSTR* name)
{
    if (name == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    xmlNodePtr n = self.node;
    switch (n->type) {
    case XML_TEXT_NODE: return OutBstr("#text", name);
    case XML_CDATA_SECTION_NODE: return OutBstr("#cdata-section", name);
    case XML_COMMENT_NODE: return OutBstr("#comment", name);
    case XML_DOCUMENT_NODE: return OutBstr("#document", name);
    default: return OutBstr(QName(n), name);
    }
}

// Only these types have a base name; every other type gets an empty string with S_OK rather than
// S_FALSE.
HRESULT BaseName(INodeInternal* object, BSTR* name)
{
    if (name == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    xmlNodePtr n = self.node;
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE: return OutBstr(Utf8(n->name), name);
    default: return OutBstr("", name);
    }
}

HRESULT NodeType(INodeInternal* object, DOMNodeType* type)
{
    if (type == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    *type = TypeOf(self.node);
    return S_OK;
}

// Elements, documents and the other unlisted types give VT_NULL with S_FALSE.
HRESULT NodeValue(INodeInternal* object, VARIANT* value)
{
    if (value == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    xmlNodePtr n = self.node;
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: return OutVariantText(AttrValue(reinterpret_cast<xmlAttrPtr>(n)), value);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return OutVariantText(Utf8(n->content), value);
    default:
        VariantInit(value);
        value->vt = VT_NULL;
        return S_FALSE;
    }
}

HRESULT Text(INodeInternal* object, BSTR* text)
{
    if (text == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    return OutBstr(NodeText(self.node), text);
}

HRESULT PutText(INodeInternal* object, BSTR text)
{
    // Converted before the lock is taken.
    std::string value = Utf8(text);
    Entered entered;
    if (HRESULT hr = EnterToChange(object, entered); FAILED(hr)) return hr;
    // Read after EnterToChange, which may have moved the node to a private copy of the tree.
    const NodeRef& self = entered.self;
    xmlNodePtr n = self.node;
    switch (n->type) {
    case XML_ELEMENT_NODE: {
        // Children are unlinked one at a time through the tree and handed to CollectDetached
        // rather than freed here.
        while (n->children != nullptr) {
            xmlNodePtr child = n->children;
            self.tree->Unlink(child);
            self.doc->CollectDetached(self.tree, child);
        }
        // Empty text leaves the element with no children, not with an empty text node.
        if (!value.empty()) {
            xmlNodePtr textNode = xmlNewDocText(self.tree->doc, BAD_CAST value.c_str());
            if (textNode == nullptr) return E_OUTOFMEMORY;
            self.tree->Link(n, textNode, nullptr);
        }
        return S_OK;
    }
    case XML_ATTRIBUTE_NODE: SetAttrValue(reinterpret_cast<xmlAttrPtr>(n), value); return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: xmlNodeSetContent(n, BAD_CAST value.c_str()); return S_OK;
    // Documents, entity references and the other unlisted types are refused.
    default: return Fail(E_FAIL, "the text of this node cannot be set");
    }
}

HRESULT Xml(INodeInternal* object, BSTR* xml)
{
    if (xml == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    if (self.node->type == XML_DOCUMENT_NODE)
        return OutBstr(SerializeDocument(self.tree->doc, self.tree->hadDeclaration, false), xml);
    return OutBstr(SerializeNode(self.node), xml);
}

HRESULT ParentNode(INodeInternal* object, IXMLDOMNode** parent)
{
    if (parent == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    // Attributes and the document have no parent here.
    if (self.node->type == XML_ATTRIBUTE_NODE || self.node->type == XML_DOCUMENT_NODE) return OutNode({}, parent);
    return OutNode(self.doc->Wrap(self.tree, self.node->parent), parent);
}

HRESULT ChildNodes(INodeInternal* object, IXMLDOMNodeList** children)
{
    if (children == nullptr) return E_POINTER;
    *children = new ChildList(object);
    return S_OK;
}

HRESULT FirstChild(INodeInternal* object, IXMLDOMNode** child)
{
    if (child == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    // node->children is used only when HasChildrenOfItsOwn holds; otherwise there is no first
    // child.
    return OutNode(HasChildrenOfItsOwn(self.node) ? self.doc->Wrap(self.tree, self.node->children) : nullptr, child);
}

HRESULT Sibling(INodeInternal* object, bool next, IXMLDOMNode** sibling)
{
    if (sibling == nullptr) return E_POINTER;
    auto [lock, self] = Enter(object);
    if (self.node->type == XML_ATTRIBUTE_NODE || self.node->type == XML_DOCUMENT_NODE) return OutNode({}, sibling);
    // next picks the following sibling, otherwise the preceding one.
    return OutNode(self.doc->Wrap(self.tree, next ? self.node->next : self.node->prev), sibling);
}

HRESULT Attributes(INodeInternal* object, IXMLDOMNamedNodeMap** attributes)
{
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    // The lock is let go at the end of this statement, before the map is made; the map reads the
    // attributes anew on each call.
    if (Enter(object).self.node->type != XML_ELEMENT_NODE) return S_FALSE;
    *attributes = new AttributeMap(object);
    return S_OK;
}

HRESULT OwnerDocument(INodeInternal* object, IXMLDOMDocument** document)
{
    if (document == nullptr) return E_POINTER;
    *document = nullptr;
    Document* owner = object->Owner();
    // The document node has no owner document here; for any other node the owner is asked for
    // IXMLDOMDocument.
    if (Enter(object).self.node->type == XML_DOCUMENT_NODE) return S_FALSE;
    return owner->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(document));
}

}  // namespace node
}  // namespace msxml::detail
