#include "nodeobject.h"

namespace msxml::detail {

NodeObject::NodeObject(Document* doc, TreePtr tree, xmlNodePtr node) : doc_(doc), tree_(std::move(tree)), node_(node) {}

NodeObject::~NodeObject()
{
    // Another thread may have found this object through the node since the last reference went: it got none
    // (TryAddRef) and made the node a new object.
    auto lock = doc_->Lock();
    if (node_->_private == this) node_->_private = nullptr;
    tree_->CollectDetached(node_);
    tree_.reset();
}

CComPtr<IXMLDOMNode> NodeObject::Of(Document* doc, const TreePtr& tree, xmlNodePtr n)
{
    CComPtr<IXMLDOMNode> result;
    auto* existing = static_cast<NodeObject*>(n->_private);
    if (existing != nullptr && existing->TryAddRef()) {
        result.Attach(existing->AsNode());
        return result;
    }
    auto* object = new NodeObject(doc, tree, n);
    n->_private = object;
    result.Attach(object->AsNode());
    return result;
}

HRESULT NodeObject::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    IUnknown* found = nullptr;
    if (riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMNode::kIID)
        found = AsNode();
    else if (riid == IXMLDOMElement::kIID && node_->type == XML_ELEMENT_NODE)
        found = static_cast<IXMLDOMElement*>(this);
    else if (riid == IXMLDOMAttribute::kIID && node_->type == XML_ATTRIBUTE_NODE)
        found = static_cast<IXMLDOMAttribute*>(this);
    else if (riid == INodeInternal::kIID)
        found = static_cast<INodeInternal*>(this);
    return Answer(found, ppv);
}

NodeRef NodeObject::Self() { return NodeRef{CComPtr<IXMLDOMNode>(AsNode()), doc_, tree_, node_}; }

}  // namespace msxml::detail
