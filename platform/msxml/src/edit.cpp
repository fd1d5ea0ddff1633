// IXMLDOMNode: inserting, removing, replacing and cloning nodes.
#include "convert.h"
#include "document.h"

namespace msxml::detail::node {

// Puts child under self before ref (null: at the end), in the place of replacing when that is given (replacing
// is then ref); a node of another tree is copied. The caller holds the locks of both documents, taken in one step
// (Document::LockBoth): taking one and then the other lets two threads that move nodes between the same two
// documents in opposite directions wait for each other forever.
HRESULT InsertLocked(const NodeRef& self, const NodeRef& child, xmlNodePtr ref, xmlNodePtr replacing,
                     IXMLDOMNode** outNewChild)
{
    if (!HasChildrenOfItsOwn(self.node)) return Fail(E_FAIL, "this node cannot have children");
    switch (child.node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE: break;
    default: return Fail(E_FAIL, "this kind of node cannot be inserted as a child");
    }
    Tree& tree = *self.tree;
    bool sameTree = child.tree == self.tree;
    xmlNodePtr n = child.node;
    if (sameTree) {
        for (xmlNodePtr p = self.node; p != nullptr; p = p->parent)
            if (p == n) return Fail(E_FAIL, "a node cannot be inserted below itself");
        if (ref == n) return OutNode(self.doc->Wrap(self.tree, n), outNewChild);
    }
    if (self.node->type == XML_DOCUMENT_NODE) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_ENTITY_REF_NODE)
            return Fail(E_FAIL, "text cannot stand at the top of a document");
        xmlNodePtr root = xmlDocGetRootElement(tree.doc);
        if (n->type == XML_ELEMENT_NODE && root != nullptr && root != n && root != replacing)
            return Fail(E_FAIL, "a document has only one document element");
    }
    if (!sameTree) {
        n = xmlDocCopyNode(child.node, tree.doc, 1);
        if (n == nullptr) return E_OUTOFMEMORY;
    } else if (n->parent != nullptr) {
        tree.Unlink(n);
    }
    tree.Link(self.node, n, ref);
    if (outNewChild != nullptr) return OutNode(self.doc->Wrap(self.tree, n), outNewChild);
    return S_OK;
}

// Puts child in the place of old, a child of self, and hands old out; the caller holds both documents' locks.
HRESULT ReplaceLocked(const NodeRef& self, const NodeRef& child, xmlNodePtr old, IXMLDOMNode** outOldChild)
{
    HRESULT hr = InsertLocked(self, child, old, old, nullptr);
    if (FAILED(hr)) return hr;
    self.tree->Unlink(old);
    if (outOldChild != nullptr) return OutNode(self.doc->Wrap(self.tree, old), outOldChild);
    return S_OK;
}

HRESULT AppendChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode** outNewChild)
{
    if (outNewChild != nullptr) *outNewChild = nullptr;
    NodeRef child;
    if (!Resolve(newChild, child)) return E_INVALIDARG;
    auto locks = Document::LockBoth(*self.doc, *child.doc);
    return InsertLocked(self, child, nullptr, nullptr, outNewChild);
}

HRESULT InsertBefore(const NodeRef& self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild)
{
    if (outNewChild != nullptr) *outNewChild = nullptr;
    xmlNodePtr ref = nullptr;
    NodeRef refNode;
    if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
        IUnknown* object = refChild.vt == VT_UNKNOWN ? refChild.punkVal : refChild.pdispVal;
        if (object != nullptr) {
            if (!Resolve(object, refNode) || refNode.tree != self.tree) return E_INVALIDARG;
            ref = refNode.node;
        }
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
        return E_INVALIDARG;
    }
    NodeRef child;
    if (!Resolve(newChild, child)) return E_INVALIDARG;
    auto locks = Document::LockBoth(*self.doc, *child.doc);
    if (ref != nullptr && (ref->parent != self.node || ref->type == XML_ATTRIBUTE_NODE))
        return Fail(E_INVALIDARG, "the reference node is not a child of this node");
    return InsertLocked(self, child, ref, nullptr, outNewChild);
}

HRESULT RemoveChild(const NodeRef& self, IXMLDOMNode* child, IXMLDOMNode** outOldChild)
{
    if (outOldChild != nullptr) *outOldChild = nullptr;
    NodeRef old;
    if (!Resolve(child, old)) return E_INVALIDARG;
    auto lock = self.doc->Lock();
    if (old.tree != self.tree || old.node->parent != self.node || old.node->type == XML_ATTRIBUTE_NODE)
        return Fail(E_INVALIDARG, "the node is not a child of this node");
    if (old.node->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be removed");
    self.tree->Unlink(old.node);
    if (outOldChild != nullptr) return OutNode(self.doc->Wrap(self.tree, old.node), outOldChild);
    return S_OK;
}

HRESULT ReplaceChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild)
{
    if (outOldChild != nullptr) *outOldChild = nullptr;
    NodeRef old;
    if (!Resolve(oldChild, old)) return E_INVALIDARG;
    NodeRef fresh;
    if (!Resolve(newChild, fresh)) return E_INVALIDARG;
    auto locks = Document::LockBoth(*self.doc, *fresh.doc);
    if (old.tree != self.tree || old.node->parent != self.node || old.node->type == XML_ATTRIBUTE_NODE)
        return Fail(E_INVALIDARG, "the node to replace is not a child of this node");
    if (old.node->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be replaced");
    if (fresh.node == old.node) return OutNode(old.holder, outOldChild);
    return ReplaceLocked(self, fresh, old.node, outOldChild);
}

HRESULT CloneNode(const NodeRef& self, VARIANT_BOOL deep, IXMLDOMNode** clone)
{
    if (clone == nullptr) return E_POINTER;
    *clone = nullptr;
    auto lock = self.doc->Lock();
    xmlNodePtr n = self.node;
    if (n->type == XML_DOCUMENT_NODE) {
        xmlDocPtr copy = xmlCopyDoc(self.tree->doc, deep ? 1 : 0);
        if (copy == nullptr) return E_OUTOFMEMORY;
        return self.doc->NewWithSettings(copy, self.tree->hadDeclaration, IXMLDOMNode::kIID,
                                         reinterpret_cast<void**>(clone));
    }
    if (n->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be cloned");
    xmlNodePtr copy = nullptr;
    if (n->type == XML_ATTRIBUTE_NODE) {
        xmlAttrPtr attr = xmlNewDocProp(self.tree->doc, BAD_CAST QName(n).c_str(), nullptr);
        if (attr != nullptr) SetAttrValue(attr, AttrValue(reinterpret_cast<xmlAttrPtr>(n)));
        copy = reinterpret_cast<xmlNodePtr>(attr);
    } else {
        copy = xmlDocCopyNode(n, self.tree->doc, deep || n->type != XML_ELEMENT_NODE ? 1 : 2);
    }
    if (copy == nullptr) return E_OUTOFMEMORY;
    self.tree->Adopt(copy);
    return OutNode(self.doc->Wrap(self.tree, copy), clone);
}

}  // namespace msxml::detail::node
