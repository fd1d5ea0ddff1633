// IXMLDOMNode: inserting, removing, replacing and cloning nodes.
#include "convert.h"
#include "document.h"
#include "entities.h"

namespace msxml::detail::node {

namespace {

// The node that an object of this library stands for now; the caller holds its document's lock.
xmlNodePtr NodeNow(IXMLDOMNode* object)
{
    CComPtr<INodeInternal> internal;
    return Resolve(object, internal) ? internal->Self().node : nullptr;
}

}  // namespace

// Puts child under self before ref (null: at the end), in the place of replacing when that is given (replacing
// is then ref); a node of another tree, or of another document, is copied. The caller holds the locks of both
// documents, taken in one step (Document::LockBoth): taking one and then the other lets two threads that move
// nodes between the same two documents in opposite directions wait for each other forever.
HRESULT InsertLocked(INodeInternal* selfObject, INodeInternal* childObject, xmlNodePtr ref, xmlNodePtr replacing,
                     IXMLDOMNode** outNewChild)
{
    NodeRef self = selfObject->Self();
    NodeRef child = childObject->Self();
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
    bool sameTree = child.doc == self.doc && child.tree == self.tree;
    if (sameTree) {
        for (xmlNodePtr p = self.node; p != nullptr; p = p->parent)
            if (p == child.node) return Fail(E_FAIL, "a node cannot be inserted below itself");
        if (ref == child.node) return OutNode(self.doc->Wrap(self.tree, child.node), outNewChild);
    }
    if (self.node->type == XML_DOCUMENT_NODE) {
        xmlNodePtr n = child.node;
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_ENTITY_REF_NODE)
            return Fail(E_FAIL, "text cannot stand at the top of a document");
        xmlNodePtr root = xmlDocGetRootElement(self.tree->doc);
        if (n->type == XML_ELEMENT_NODE && root != nullptr && !(sameTree && root == n) && root != replacing)
            return Fail(E_FAIL, "a document has only one document element");
    }
    if (self.tree->Frozen()) {
        // The change needs a private tree; ref moves to the copy with an object of its own.
        const bool replacingRef = replacing != nullptr && replacing == ref;
        CComPtr<IXMLDOMNode> refHolder = self.doc->Wrap(self.tree, ref);
        if (HRESULT hr = ToChange(selfObject, self); FAILED(hr)) return hr;
        child = childObject->Self();
        ref = refHolder ? NodeNow(refHolder) : nullptr;
        if (replacingRef) replacing = ref;
        sameTree = child.doc == self.doc && child.tree == self.tree;
    }
    Tree& tree = *self.tree;
    xmlNodePtr n = child.node;
    if (!sameTree) {
        // The copy holds what the references in it stand for: this tree need not declare those entities. What a
        // reference alone stands for may be more than one node, or none.
        if (n->type == XML_ENTITY_REF_NODE)
            return Fail(E_FAIL, "an entity reference cannot be inserted into another document");
        n = CopyNodeInto(child.node, tree.doc, 1);
        if (n == nullptr) return E_OUTOFMEMORY;
    } else if (n->parent != nullptr) {
        tree.Unlink(n);
    }
    tree.Link(self.node, n, ref);
    if (outNewChild != nullptr) return OutNode(self.doc->Wrap(self.tree, n), outNewChild);
    return S_OK;
}

// Puts child in the place of old, a child of self, and hands old out; the caller holds both documents' locks.
HRESULT ReplaceLocked(INodeInternal* selfObject, INodeInternal* childObject, xmlNodePtr old, IXMLDOMNode** outOldChild)
{
    // An object for old keeps track of it should the insertion copy a shared tree.
    NodeRef before = selfObject->Self();
    CComPtr<IXMLDOMNode> oldHolder = before.doc->Wrap(before.tree, old);
    HRESULT hr = InsertLocked(selfObject, childObject, old, old, nullptr);
    if (FAILED(hr)) return hr;
    NodeRef self = selfObject->Self();
    self.tree->Unlink(NodeNow(oldHolder));
    return outOldChild != nullptr ? OutNode(oldHolder, outOldChild) : S_OK;
}

HRESULT AppendChild(INodeInternal* self, IXMLDOMNode* newChild, IXMLDOMNode** outNewChild)
{
    if (outNewChild != nullptr) *outNewChild = nullptr;
    CComPtr<INodeInternal> child;
    if (!Resolve(newChild, child)) return E_INVALIDARG;
    auto locks = Document::LockBoth(*self->Owner(), *child->Owner());
    return InsertLocked(self, child, nullptr, nullptr, outNewChild);
}

HRESULT InsertBefore(INodeInternal* self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild)
{
    if (outNewChild != nullptr) *outNewChild = nullptr;
    CComPtr<INodeInternal> refObject;
    if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
        IUnknown* object = refChild.vt == VT_UNKNOWN ? refChild.punkVal : refChild.pdispVal;
        if (object != nullptr && !Resolve(object, refObject)) return E_INVALIDARG;
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
        return E_INVALIDARG;
    }
    CComPtr<INodeInternal> child;
    if (!Resolve(newChild, child)) return E_INVALIDARG;
    auto locks = Document::LockBoth(*self->Owner(), *child->Owner());
    xmlNodePtr ref = nullptr;
    if (refObject) {
        // A node of another document is no child of this node; its lock is not needed to tell.
        if (refObject->Owner() != self->Owner()) return E_INVALIDARG;
        NodeRef refNode = refObject->Self();
        NodeRef selfNode = self->Self();
        if (refNode.tree != selfNode.tree) return E_INVALIDARG;
        ref = refNode.node;
        if (ref->parent != selfNode.node || ref->type == XML_ATTRIBUTE_NODE)
            return Fail(E_INVALIDARG, "the reference node is not a child of this node");
    }
    return InsertLocked(self, child, ref, nullptr, outNewChild);
}

HRESULT RemoveChild(INodeInternal* selfObject, IXMLDOMNode* child, IXMLDOMNode** outOldChild)
{
    if (outOldChild != nullptr) *outOldChild = nullptr;
    CComPtr<INodeInternal> oldObject;
    if (!Resolve(child, oldObject)) return E_INVALIDARG;
    if (oldObject->Owner() != selfObject->Owner()) return Fail(E_INVALIDARG, "the node is not a child of this node");
    auto [lock, self] = Enter(selfObject);
    NodeRef old = oldObject->Self();
    if (old.tree != self.tree || old.node->parent != self.node || old.node->type == XML_ATTRIBUTE_NODE)
        return Fail(E_INVALIDARG, "the node is not a child of this node");
    if (old.node->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be removed");
    if (HRESULT hr = ToChange(selfObject, self); FAILED(hr)) return hr;
    old = oldObject->Self();
    self.tree->Unlink(old.node);
    if (outOldChild != nullptr) return OutNode(self.doc->Wrap(self.tree, old.node), outOldChild);
    return S_OK;
}

HRESULT ReplaceChild(INodeInternal* self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild)
{
    if (outOldChild != nullptr) *outOldChild = nullptr;
    CComPtr<INodeInternal> oldObject;
    if (!Resolve(oldChild, oldObject)) return E_INVALIDARG;
    CComPtr<INodeInternal> fresh;
    if (!Resolve(newChild, fresh)) return E_INVALIDARG;
    if (oldObject->Owner() != self->Owner()) return Fail(E_INVALIDARG, "the node to replace is not a child of this node");
    auto locks = Document::LockBoth(*self->Owner(), *fresh->Owner());
    NodeRef selfNode = self->Self();
    NodeRef old = oldObject->Self();
    if (old.tree != selfNode.tree || old.node->parent != selfNode.node || old.node->type == XML_ATTRIBUTE_NODE)
        return Fail(E_INVALIDARG, "the node to replace is not a child of this node");
    if (old.node->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be replaced");
    NodeRef freshNode = fresh->Self();
    if (freshNode.doc == old.doc && freshNode.node == old.node) return OutNode(old.holder, outOldChild);
    return ReplaceLocked(self, fresh, old.node, outOldChild);
}

HRESULT CloneNode(INodeInternal* object, VARIANT_BOOL deep, IXMLDOMNode** clone)
{
    if (clone == nullptr) return E_POINTER;
    *clone = nullptr;
    auto [lock, self] = Enter(object);
    xmlNodePtr n = self.node;
    if (n->type == XML_DOCUMENT_NODE) {
        TreePtr copy;
        if (deep) {
            // A deep clone of a document shares the tree as a load from it does.
            copy = self.doc->TreeToShare();
        } else if (xmlDocPtr empty = xmlCopyDoc(self.tree->doc, 0)) {
            copy = std::make_shared<Tree>(empty, self.tree->hadDeclaration);
        }
        if (!copy) return E_OUTOFMEMORY;
        return self.doc->NewWithSettings(std::move(copy), IXMLDOMNode::kIID, reinterpret_cast<void**>(clone));
    }
    if (n->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be cloned");
    // The clone belongs to this document's tree: a shared tree is copied first.
    if (HRESULT hr = ToChange(object, self); FAILED(hr)) return hr;
    n = self.node;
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
