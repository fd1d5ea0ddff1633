/*
 * Gives every node but a document node one COM object per document, kept in the document's table
 * keyed by its libxml2 node. Of, under the document's lock, hands out that object or a new one.
 * The destructor takes its own entry back out, and MovedTo points it at the node's copy when the
 * document makes a shared tree private.
 */
#include "nodeobject.h"

namespace msxml::detail {

NodeObject::NodeObject(Document* doc, TreePtr tree, xmlNodePtr node)
    : doc_(doc), tree_(std::move(tree)), node_(node), type_(node->type)
{
}

NodeObject::~NodeObject()
{
    // Another thread may have found this object through the document's table since the last reference went: it
    // got none (TryAddRef) and made the node a new object.
    auto lock = doc_->Lock();
    auto& objects = doc_->Objects();
    // Erases only its own entry; a newer object made for the same node keeps its place.
    if (auto found = objects.find(node_); found != objects.end() && found->second == this) objects.erase(found);
    doc_->CollectDetached(tree_, node_);
    tree_.reset();
}

CComPtr<IXMLDOMNode> NodeObject::Of(Document* doc, const TreePtr& tree, xmlNodePtr n)
{
    CComPtr<IXMLDOMNode> result;
    auto& objects = doc->Objects();
    auto found = objects.find(n);
    // TryAddRef fails for an object whose last reference is gone; insert_or_assign then replaces
    // its entry.
    if (found != objects.end() && found->second->TryAddRef()) {
        result.Attach(found->second->AsNode());
        return result;
    }
    auto* object = new NodeObject(doc, tree, n);
    objects.insert_or_assign(n, object);
    result.Attach(object->AsNode());
    return result;
}

void NodeObject::MovedTo(const TreePtr& tree, xmlNodePtr node)
{
    tree_ = tree;
    node_ = node;
}

HRESULT NodeObject::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    IUnknown* found = nullptr;
    // IUnknown comes from the same pointer as IXMLDOMNode, so COM identity comparisons hold.
    if (riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMNode::kIID)
        found = AsNode();
    else if (riid == IXMLDOMElement::kIID && type_ == XML_ELEMENT_NODE)
        found = static_cast<IXMLDOMElement*>(this);
    else if (riid == IXMLDOMAttribute::kIID && type_ == XML_ATTRIBUTE_NODE)
        found = static_cast<IXMLDOMAttribute*>(this);
    else if (riid == INodeInternal::kIID)
        found = static_cast<INodeInternal*>(this);
    return Answer(found, ppv);
}

// holder keeps this object alive for as long as the NodeRef is in use.
NodeRef NodeObject::Self() { return NodeRef{CComPtr<IXMLDOMNode>(AsNode()), doc_, tree_, node_}; }

}  // namespace msxml::detail
