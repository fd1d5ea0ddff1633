// A DOM that counts the nodes its reader visits: wrappers around the
// stand-in's documents, nodes and lists that pass every call on, hand out
// wrapped nodes and lists, and count what each read costs as the lists are
// built: a live list (childNodes, attributes) is walked from its first node
// for each item and for its length, a selection visits every node it finds
// once and hands them out one visit each, a step to a first child or to the
// next sibling is one visit, and so is an attribute read.
// A reader that goes over n children by index of a live list visits about
// n * n / 2 nodes; one that reads them in one pass about n.
//
// A node the reader hands back to a wrapped node (to append, replace, ...) is
// unwrapped first. DomClass puts counting documents in place of
// DOMDocument40 for code that makes its own.
#pragma once

#include <atomic>
#include <utility>

#include "SingleInterfaceObject.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "com/serverclass.h"
#include "msxml/msxml.h"

namespace testsupport {

// Shared by every wrapper made from one document or element. It is atomic, so increments from
// several threads are not lost.
struct DomVisits {
    std::atomic<long> nodes{0};
};

namespace countingdom {

using ATL::CComPtr;

// Declared ahead because Hand and the wrappers use them before Node and Document are complete.
inline IXMLDOMNode* Unwrap(IXMLDOMNode* node);
inline CComPtr<IXMLDOMNode> Wrap(IXMLDOMNode* node, DomVisits* visits);

// Wraps a node that an inner call returned and hands it to the caller as interface Out. *out is
// cleared first, so the caller sees null when nothing was found. A failed QueryInterface on the
// wrapper takes precedence; otherwise the inner HRESULT, S_FALSE included, is passed on. Hand adds
// no visits itself.
template <class Out>
HRESULT Hand(IXMLDOMNode* node, HRESULT hr, DomVisits* visits, Out** out)
{
    *out = nullptr;
    if (!node) return hr;
    CComPtr<IXMLDOMNode> wrapped = Wrap(node, visits);
    const HRESULT asked = wrapped->QueryInterface(Out::kIID, reinterpret_cast<void**>(out));
    return FAILED(asked) ? asked : hr;
}

// A list of the nodes that a selection found: one visit per node found, one
// per node handed out.
class Selection final : public SingleInterfaceObject<IXMLDOMNodeList> {
public:
    // The whole length is charged at construction, one visit per node the selection found, whether
    // or not the reader goes on to read them.
    Selection(CComPtr<IXMLDOMNodeList> inner, DomVisits* visits) : inner_(std::move(inner)), visits_(visits)
    {
        LONG length = 0;
        inner_->get_length(&length);
        visits_->nodes += length;
    }
    HRESULT get_item(LONG index, IXMLDOMNode** node) override
    {
        if (!node) return E_POINTER;
        // Each item costs one visit whatever its index, unlike in a live list.
        ++visits_->nodes;
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = inner_->get_item(index, &found);
        return Hand(found, hr, visits_, node);
    }
    // Reading the length is free, because the cost was paid when the selection was built.
    HRESULT get_length(LONG* length) override { return inner_->get_length(length); }
    HRESULT nextNode(IXMLDOMNode** node) override
    {
        if (!node) return E_POINTER;
        // A call past the last node still costs a visit.
        ++visits_->nodes;
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = inner_->nextNode(&found);
        return Hand(found, hr, visits_, node);
    }
    HRESULT reset() override { return inner_->reset(); }

private:
    CComPtr<IXMLDOMNodeList> inner_;
    DomVisits* visits_;
};

// A live list: an item costs the walk from the first node to it, the length
// the walk over all of them.
template <class List>
class LiveRun : public SingleInterfaceObject<List> {
public:
    // Used for both child lists and attribute maps, which share get_item and get_length.
    LiveRun(CComPtr<List> inner, DomVisits* visits) : inner_(std::move(inner)), visits_(visits) {}
    HRESULT get_item(LONG index, IXMLDOMNode** node) override
    {
        if (!node) return E_POINTER;
        // Item i costs i + 1 visits. Reading items 0 to n-1 one by one therefore costs n(n+1)/2,
        // which for n = 100 is 5050.
        visits_->nodes += index + 1;
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = inner_->get_item(index, &found);
        return Hand(found, hr, visits_, node);
    }
    HRESULT get_length(LONG* length) override
    {
        const HRESULT hr = inner_->get_length(length);
        // Each length read walks the whole list again, so a loop that asks for the length on every
        // pass pays n more per step.
        if (SUCCEEDED(hr)) visits_->nodes += *length;
        return hr;
    }

private:
    CComPtr<List> inner_;
    DomVisits* visits_;
};

// The children of a node; the next node is found as an item is.
class LiveChildren final : public LiveRun<IXMLDOMNodeList> {
public:
    using LiveRun::LiveRun;
    // nextNode reuses get_item, so the k-th call costs k visits. Any result other than S_OK leaves
    // the cursor in place.
    HRESULT nextNode(IXMLDOMNode** node) override
    {
        const HRESULT hr = get_item(next_, node);
        if (hr == S_OK) ++next_;
        return hr;
    }
    HRESULT reset() override
    {
        // Only this wrapper's cursor moves; the inner list's own cursor is never used.
        next_ = 0;
        return S_OK;
    }

private:
    LONG next_ = 0;
};

// The attributes of an element.
class LiveAttributes final : public LiveRun<IXMLDOMNamedNodeMap> {
public:
    using LiveRun::LiveRun;
};

// What nodes and documents both pass on: the node calls go to node_.
template <class I>
class NodeBase : public SingleInterfaceObject<I> {
public:
    // All node calls go to node_, while visits_ is shared and not owned.
    NodeBase(CComPtr<IXMLDOMNode> node, DomVisits* visits) : node_(std::move(node)), visits_(visits) {}
    // Unwrap uses this to give the inner node back to inner calls.
    IXMLDOMNode* Inner() const { return node_; }

    HRESULT get_nodeName(BSTR* name) override { return node_->get_nodeName(name); }
    HRESULT get_baseName(BSTR* name) override { return node_->get_baseName(name); }
    HRESULT get_nodeType(DOMNodeType* type) override { return node_->get_nodeType(type); }
    HRESULT get_nodeValue(VARIANT* value) override { return node_->get_nodeValue(value); }
    HRESULT get_text(BSTR* text) override { return node_->get_text(text); }
    HRESULT put_text(BSTR text) override { return node_->put_text(text); }
    HRESULT get_xml(BSTR* xml) override { return node_->get_xml(xml); }
    // A parent is handed out wrapped, but looking it up costs no visit.
    HRESULT get_parentNode(IXMLDOMNode** parent) override
    {
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = node_->get_parentNode(&found);
        return Hand(found, hr, visits_, parent);
    }
    // A non-null list is wrapped as a live list whatever the HRESULT, while a null one leaves
    // *children null. The inner HRESULT is returned either way.
    HRESULT get_childNodes(IXMLDOMNodeList** children) override
    {
        CComPtr<IXMLDOMNodeList> list;
        const HRESULT hr = node_->get_childNodes(&list);
        *children = list ? CComPtr<IXMLDOMNodeList>(new LiveChildren(list, visits_)).Detach() : nullptr;
        return hr;
    }
    HRESULT get_firstChild(IXMLDOMNode** child) override
    {
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = node_->get_firstChild(&found);
        // A step to a first child counts only when a child exists.
        if (found) ++visits_->nodes;
        return Hand(found, hr, visits_, child);
    }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override
    {
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = node_->get_nextSibling(&found);
        if (found) ++visits_->nodes;
        return Hand(found, hr, visits_, sibling);
    }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override
    {
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = node_->get_previousSibling(&found);
        if (found) ++visits_->nodes;
        return Hand(found, hr, visits_, sibling);
    }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override
    {
        CComPtr<IXMLDOMNamedNodeMap> map;
        const HRESULT hr = node_->get_attributes(&map);
        *attributes = map ? CComPtr<IXMLDOMNamedNodeMap>(new LiveAttributes(map, visits_)).Detach() : nullptr;
        return hr;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override { return node_->get_ownerDocument(document); }
    // The new child is unwrapped because the inner DOM expects its own nodes, not a wrapper.
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        return node_->appendChild(Unwrap(newChild), outNewChild);
    }
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override
    {
        // A reference child given as an object becomes the inner node before the call. A null or
        // other VARIANT is passed through unchanged.
        if ((refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) && refChild.punkVal) {
            CComPtr<IXMLDOMNode> reference;
            // The VARIANT may hold IUnknown or IDispatch rather than the node interface, and
            // Unwrap needs an IXMLDOMNode.
            refChild.punkVal->QueryInterface(IXMLDOMNode::kIID, reinterpret_cast<void**>(&reference));
            // Built by hand and not cleared: it borrows the reference held by reference, which
            // lives until the call returns.
            VARIANT inner;
            inner.vt = VT_UNKNOWN;
            inner.punkVal = Unwrap(reference);
            return node_->insertBefore(Unwrap(newChild), inner, outNewChild);
        }
        return node_->insertBefore(Unwrap(newChild), refChild, outNewChild);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) override
    {
        return node_->removeChild(Unwrap(child), outOldChild);
    }
    HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override
    {
        return node_->replaceChild(Unwrap(newChild), Unwrap(oldChild), outOldChild);
    }
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override { return node_->cloneNode(deep, clone); }
    // A selection is charged in full when it is made, one visit per node found.
    HRESULT selectNodes(BSTR expression, IXMLDOMNodeList** nodes) override
    {
        CComPtr<IXMLDOMNodeList> list;
        const HRESULT hr = node_->selectNodes(expression, &list);
        *nodes = list ? CComPtr<IXMLDOMNodeList>(new Selection(list, visits_)).Detach() : nullptr;
        return hr;
    }
    HRESULT selectSingleNode(BSTR expression, IXMLDOMNode** node) override
    {
        CComPtr<IXMLDOMNode> found;
        const HRESULT hr = node_->selectSingleNode(expression, &found);
        // A single selected node costs one visit, like a step.
        if (found) ++visits_->nodes;
        return Hand(found, hr, visits_, node);
    }
    HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) override
    {
        return node_->transformNode(Unwrap(stylesheet), output);
    }

protected:
    CComPtr<IXMLDOMNode> node_;
    DomVisits* visits_;
};

// Any node but a document; it answers as an element when it is one.
class Node final : public NodeBase<IXMLDOMElement> {
public:
    // element_ is set only when the inner node is an element, and that decides whether the wrapper
    // answers for IXMLDOMElement.
    Node(CComPtr<IXMLDOMNode> node, DomVisits* visits) : NodeBase(std::move(node), visits)
    {
        node_->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(&element_));
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown, IDispatch and the node interface are answered for every node, and the element
        // interface only for elements. All of them return the same IXMLDOMElement-typed this.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IXMLDOMNode::kIID &&
            !(element_ && iid == IXMLDOMElement::kIID))
            return E_NOINTERFACE;
        *out = static_cast<IXMLDOMElement*>(this);
        AddRef();
        return S_OK;
    }
    // Element calls on a non-element return E_UNEXPECTED instead of calling through a null
    // element_.
    HRESULT get_tagName(BSTR* name) override { return element_ ? element_->get_tagName(name) : E_UNEXPECTED; }
    HRESULT getAttribute(BSTR name, VARIANT* value) override
    {
        // Every attribute read costs one visit, even when it fails or finds nothing.
        ++visits_->nodes;
        return element_ ? element_->getAttribute(name, value) : E_UNEXPECTED;
    }
    HRESULT setAttribute(BSTR name, VARIANT value) override
    {
        return element_ ? element_->setAttribute(name, value) : E_UNEXPECTED;
    }
    HRESULT removeAttribute(BSTR name) override { return element_ ? element_->removeAttribute(name) : E_UNEXPECTED; }
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        if (!element_) return E_UNEXPECTED;
        CComPtr<IXMLDOMNodeList> list;
        const HRESULT hr = element_->getElementsByTagName(name, &list);
        *elements = list ? CComPtr<IXMLDOMNodeList>(new Selection(list, visits_)).Detach() : nullptr;
        return hr;
    }

private:
    CComPtr<IXMLDOMElement> element_;
};

class Document final : public NodeBase<IXMLDOMDocument2> {
public:
    // The document is passed to NodeBase as its node too, so node calls and document calls reach
    // the same inner object.
    Document(CComPtr<IXMLDOMDocument2> document, DomVisits* visits)
        : NodeBase(CComPtr<IXMLDOMNode>(document.p), visits), document_(std::move(document))
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IXMLDOMNode::kIID &&
            iid != IXMLDOMDocument::kIID && iid != IXMLDOMDocument2::kIID)
            return E_NOINTERFACE;
        *out = static_cast<IXMLDOMDocument2*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT get_documentElement(IXMLDOMElement** element) override
    {
        CComPtr<IXMLDOMElement> found;
        const HRESULT hr = document_->get_documentElement(&found);
        return Hand(found, hr, visits_, element);
    }
    // The new root is unwrapped and asked for its element interface. A null or non-element leaves
    // inner null, and the inner document decides what that means.
    HRESULT putref_documentElement(IXMLDOMElement* element) override
    {
        CComPtr<IXMLDOMElement> inner;
        if (IXMLDOMNode* node = Unwrap(element))
            node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(&inner));
        return document_->putref_documentElement(inner);
    }
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override
    {
        return document_->createElement(tagName, element);
    }
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        CComPtr<IXMLDOMNodeList> list;
        const HRESULT hr = document_->getElementsByTagName(name, &list);
        *elements = list ? CComPtr<IXMLDOMNodeList>(new Selection(list, visits_)).Detach() : nullptr;
        return hr;
    }
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override { return document_->load(source, success); }
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override { return document_->loadXML(xml, success); }
    HRESULT save(VARIANT destination) override { return document_->save(destination); }
    HRESULT get_parseError(IXMLDOMParseError** error) override { return document_->get_parseError(error); }
    HRESULT put_async(VARIANT_BOOL async) override { return document_->put_async(async); }
    HRESULT put_validateOnParse(VARIANT_BOOL validate) override { return document_->put_validateOnParse(validate); }
    HRESULT put_resolveExternals(VARIANT_BOOL resolve) override { return document_->put_resolveExternals(resolve); }
    HRESULT setProperty(BSTR name, VARIANT value) override { return document_->setProperty(name, value); }
    HRESULT getProperty(BSTR name, VARIANT* value) override { return document_->getProperty(name, value); }

private:
    CComPtr<IXMLDOMDocument2> document_;
};

// Wrappers are recognized by their C++ type, so only the Node and Document made here are
// unwrapped; anything else is passed on as it is.
inline IXMLDOMNode* Unwrap(IXMLDOMNode* node)
{
    if (auto* wrapped = dynamic_cast<Node*>(node)) return wrapped->Inner();
    if (auto* wrapped = dynamic_cast<Document*>(node)) return wrapped->Inner();
    return node;
}

inline CComPtr<IXMLDOMNode> Wrap(IXMLDOMNode* node, DomVisits* visits)
{
    // Already-wrapped nodes come back as they are, so wrappers never nest and one Unwrap always
    // reaches the inner node.
    if (!node || dynamic_cast<Node*>(node) || dynamic_cast<Document*>(node)) return CComPtr<IXMLDOMNode>(node);
    CComPtr<IXMLDOMDocument2> document;
    // Documents are recognized by IXMLDOMDocument2, and every other node, element or not, becomes
    // a Node.
    if (SUCCEEDED(node->QueryInterface(IXMLDOMDocument2::kIID, reinterpret_cast<void**>(&document))) && document)
        return CComPtr<IXMLDOMNode>(static_cast<IXMLDOMDocument2*>(new Document(document, visits)));
    return CComPtr<IXMLDOMNode>(static_cast<IXMLDOMElement*>(new Node(CComPtr<IXMLDOMNode>(node), visits)));
}

}  // namespace countingdom

// A counting document over a new DOMDocument40.
inline ATL::CComPtr<IXMLDOMDocument> CountingDocument(DomVisits& visits)
{
    ATL::CComPtr<IXMLDOMDocument2> inner;
    // When the DOM cannot be created, an empty pointer is returned instead of throwing.
    if (FAILED(msxml::CreateDocument(IXMLDOMDocument2::kIID, reinterpret_cast<void**>(&inner))) || !inner) return {};
    return ATL::CComPtr<IXMLDOMDocument>(new countingdom::Document(inner, &visits));
}

// A counting element in place of a stand-in element.
inline ATL::CComPtr<IXMLDOMElement> CountingElement(IXMLDOMElement* element, DomVisits& visits)
{
    ATL::CComPtr<IXMLDOMElement> wrapped;
    // Wrapping an element that is already wrapped returns it as is, so its visits are not counted
    // twice.
    countingdom::Wrap(element, &visits)->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(&wrapped));
    return wrapped;
}

// While it lives, DOMDocument40 made through class activation is a counting
// document that counts into visits.
class CountingDomClass {
public:
    explicit CountingDomClass(DomVisits& visits)
    {
        // Static because Create receives no object to carry it. The last instance constructed
        // decides where every created document counts, and destroying any instance clears it.
        s_visits = &visits;
        const com::ServerClass classes[] = {{&CLSID_DOMDocument40, &Create}};
        ATL::CComPtr<IUnknown> factory;
        // If the class object cannot be made, nothing is registered, and cookie_ stays 0, which
        // Registered reports.
        if (SUCCEEDED(com::GetServerClassObject(classes, CLSID_DOMDocument40, IUnknown::kIID,
                                                reinterpret_cast<void**>(&factory))))
            CoRegisterClassObject(CLSID_DOMDocument40, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    }
    CountingDomClass(const CountingDomClass&) = delete;
    CountingDomClass& operator=(const CountingDomClass&) = delete;
    ~CountingDomClass()
    {
        // A class is revoked only after it was registered.
        if (cookie_ != 0) CoRevokeClassObject(cookie_);
        s_visits = nullptr;
    }
    bool Registered() const { return cookie_ != 0; }

private:
    static HRESULT Create(REFIID iid, void** out)
    {
        ATL::CComPtr<IXMLDOMDocument> document = CountingDocument(*s_visits);
        // Gives E_FAIL when the DOM cannot be created. Otherwise the new document is asked for the
        // requested interface, and the local reference is released on return.
        if (!document) return E_FAIL;
        return document->QueryInterface(iid, out);
    }

    static inline DomVisits* s_visits = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace testsupport
