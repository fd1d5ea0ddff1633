// DOMDocument40 and its node objects: plain COM objects over libxml2 trees.
//
// Ownership: a Tree owns one libxml2 document and the subtrees that are not
// linked into it (removed or newly created nodes). A node object holds its
// Document (the COM object, for the lock and ownerDocument) and its Tree; the
// libxml2 node points back at its object through _private, so one node has one
// object at a time. A detached subtree is freed when its last node object goes,
// the rest with the Tree. Every access to a tree holds the Document's lock.
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "win/codepage.h"
#include "files.h"
#include "libraries.h"
#include "parse.h"
#include "serialize.h"
#include "text.h"
#include "xpath.h"
#include "xslt.h"
#include "com/processclass.h"

namespace msxml::detail {
namespace {

// ---------------------------------------------------------------- small helpers

template <class T>
class ComPtr {
public:
    // A minimal owning COM pointer: copying adds a reference, moving takes it over, destruction
    // releases it.
    ComPtr() = default;
    ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() { if (p_) p_->Release(); }
    // Taking the argument by value and swapping serves copy and move alike, and self-assignment
    // keeps the count right.
    ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
    // Takes over a reference the caller already holds, with no AddRef: used where new or TryAddRef
    // has counted one already.
    static ComPtr Adopt(T* p) { ComPtr r; r.p_ = p; return r; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The caller receives the reference and must release it.
    T* Detach() { T* p = p_; p_ = nullptr; return p; }
    // Releases what is held first, so an out-parameter call cannot leak it, then gives the empty
    // slot to be filled.
    T** Receive() { if (p_) { p_->Release(); p_ = nullptr; } return &p_; }

private:
    T* p_ = nullptr;
};

// SysStringLen bounds the view, so embedded null characters are kept; a null BSTR reads as empty.
std::string Utf8(BSTR text) { return text == nullptr ? std::string() : win::ToUtf8(std::u16string_view(text, SysStringLen(text))); }
// libxml2 strings are UTF-8 already, so this only copies.
std::string Utf8(const xmlChar* text) { return text == nullptr ? std::string() : reinterpret_cast<const char*>(text); }

// An empty string gives an empty BSTR, not null, so a null result is taken as out of memory.
HRESULT OutBstr(const std::string& utf8, BSTR* out)
{
    if (out == nullptr) return E_POINTER;
    std::u16string wide = win::FromUtf8(utf8);
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// out is initialised first, so after a failure it holds VT_EMPTY and clearing it is harmless.
HRESULT OutVariantText(const std::string& utf8, VARIANT* out)
{
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    BSTR text = nullptr;
    HRESULT hr = OutBstr(utf8, &text);
    if (FAILED(hr)) return hr;
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return S_OK;
}

// The text of a VARIANT argument (VariantChangeType to VT_BSTR).
HRESULT VariantText(const VARIANT& value, std::string& out)
{
    if (value.vt == VT_BSTR) {
        out = Utf8(value.bstrVal);
        return S_OK;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Example: VT_I4 42 converts to "42"; the converted BSTR is copied to UTF-8 and then freed by
    // VariantClear.
    HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    out = Utf8(converted.bstrVal);
    VariantClear(&converted);
    return S_OK;
}

// Sets the calling thread's error object to the reason and gives hr back.
HRESULT Fail(HRESULT hr, const std::string& reason)
{
    // Both interfaces are released by hand on every path once obtained.
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create != nullptr) {
        std::u16string description = win::FromUtf8(reason);
        std::u16string source = u"msxml";
        create->SetDescription(description.data());
        create->SetSource(source.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IErrorInfo::kIID, reinterpret_cast<void**>(&info))) && info != nullptr) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hr;
}

// The prefix comes from the node's namespace, not its stored name: element b in a namespace with
// prefix a gives "a:b", and a default namespace, whose prefix is null, gives "b".
std::string QName(xmlNodePtr n)
{
    std::string name = Utf8(n->name);
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr && n->ns->prefix != nullptr)
        return Utf8(n->ns->prefix) + ":" + name;
    return name;
}

// Only elements and the document node have child lists the DOM shows; attributes count as
// childless even though libxml2 keeps their value as text children.
bool HasChildrenOfItsOwn(xmlNodePtr n) { return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE; }

// ---------------------------------------------------------------- trees

struct Tree {
    // The libxml2 document, freed with the Tree.
    xmlDocPtr doc = nullptr;
    // Whether the parsed text had an XML declaration; get_xml passes it on so a document written
    // out keeps or omits one.
    bool hadDeclaration = false;
    // Roots of subtrees that are not linked into doc but still belong to this Tree; a set keeps
    // each root once however often it is inserted.
    std::set<xmlNodePtr> detached;

    explicit Tree(xmlDocPtr d, bool declaration = false) : doc(d), hadDeclaration(declaration) {}
    // Not copyable: two Trees would free the same document.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree()
    {
        // Detached subtrees are freed before the document they were made in, since their names may
        // live in the document's dictionary, which xmlFreeDoc frees.
        for (xmlNodePtr n : detached) FreeSubtree(n);
        xmlFreeDoc(doc);
    }

    // An attribute root is freed as an attribute, anything else with its descendants by
    // xmlFreeNode.
    static void FreeSubtree(xmlNodePtr n)
    {
        if (n->type == XML_ATTRIBUTE_NODE)
            xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
        else
            xmlFreeNode(n);
    }

    // True when n, one of its attributes or anything below it has an object in _private; only
    // elements are descended into, and an attribute's own text children are not checked.
    static bool HasObjects(xmlNodePtr n)
    {
        if (n->_private != nullptr) return true;
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                if (a->_private != nullptr) return true;
            for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
                if (HasObjects(c)) return true;
        }
        return false;
    }

    // A detached root, or for a linked node the document node, since a root element's parent is
    // the document.
    static xmlNodePtr RootOf(xmlNodePtr n)
    {
        while (n->parent != nullptr) n = n->parent;
        return n;
    }

    // Frees the detached subtree that holds n once no object refers into it.
    void CollectDetached(xmlNodePtr n)
    {
        // A linked node climbs to the document node, which is never in detached, so nothing linked
        // is freed. Example: a removed element E with text child T; when T's object goes, RootOf
        // gives E, and E is freed only if no object remains on E, T or E's attributes.
        xmlNodePtr root = RootOf(n);
        auto found = detached.find(root);
        if (found == detached.end() || HasObjects(root)) return;
        detached.erase(found);
        FreeSubtree(root);
    }

    // Takes n out of its place; it becomes a detached root.
    void Unlink(xmlNodePtr n)
    {
        if (n->parent != nullptr) {
            if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE)
                xmlDOMWrapRemoveNode(nullptr, doc, n, 0);  // keeps namespace references valid
            // xmlDOMWrapRemoveNode may already have unlinked n, so the parent is checked again
            // before xmlUnlinkNode.
            if (n->parent != nullptr) xmlUnlinkNode(n);
        }
        // Every unlinked node becomes a detached root, including one that had no parent to begin
        // with.
        detached.insert(n);
    }

    // Links child under parent before ref (null: at the end), without merging text nodes.
    void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref)
    {
        // child must already be unlinked, since its sibling pointers are overwritten; erasing it
        // from detached ends the Tree's separate ownership, as it now goes with the tree it joins.
        detached.erase(child);
        child->parent = parent;
        // Before ref: child takes ref's old previous sibling, and becomes the first child when ref
        // was first.
        if (ref != nullptr) {
            child->next = ref;
            child->prev = ref->prev;
            if (ref->prev != nullptr) ref->prev->next = child;
            else parent->children = child;
            ref->prev = child;
        } else {
            // At the end: child follows the old last child, or is the only child when the list was
            // empty.
            child->next = nullptr;
            child->prev = parent->last;
            if (parent->last != nullptr) parent->last->next = child;
            else parent->children = child;
            parent->last = child;
        }
        // After a move an element's namespace pointers may refer to declarations of its old place;
        // reconciliation declares on the element whatever its new place lacks.
        if (child->type == XML_ELEMENT_NODE) xmlDOMWrapReconcileNamespaces(nullptr, child, 0);
    }

    // Appends at the end of the attribute list, which is walked because libxml2 keeps no last
    // pointer for attributes.
    void LinkAttribute(xmlNodePtr element, xmlAttrPtr attr)
    {
        detached.erase(reinterpret_cast<xmlNodePtr>(attr));
        attr->parent = element;
        attr->next = nullptr;
        attr->prev = nullptr;
        if (element->properties == nullptr) {
            element->properties = attr;
        } else {
            xmlAttrPtr last = element->properties;
            while (last->next != nullptr) last = last->next;
            last->next = attr;
            attr->prev = last;
        }
    }
};
using TreePtr = std::shared_ptr<Tree>;

// Version 1.0 and no children: what a new document starts with and what a failed load leaves.
TreePtr EmptyTree() { return std::make_shared<Tree>(xmlNewDoc(BAD_CAST "1.0")); }

// Replaces the attribute's children with one text node holding value as it is, with no entity
// parsing: "a & b" stays literal text. If the text node cannot be made, the attribute is left with
// no value.
void SetAttrValue(xmlAttrPtr attr, const std::string& value)
{
    xmlFreeNodeList(attr->children);
    attr->children = attr->last = nullptr;
    xmlNodePtr text = xmlNewDocText(attr->doc, BAD_CAST value.c_str());
    if (text == nullptr) return;
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = attr->last = text;
}

// xmlNodeListGetString with 1 joins the text children and expands entity references; the result is
// the caller's, freed once copied.
std::string AttrValue(xmlAttrPtr attr)
{
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string text = Utf8(value);
    xmlFree(value);
    return text;
}

// Matches the qualified name as written (prefix:local), not the namespace URI; the first match
// wins, and a non-element has none.
xmlAttrPtr FindAttr(xmlNodePtr element, const std::string& qname)
{
    if (element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next)
        if (QName(reinterpret_cast<xmlNodePtr>(a)) == qname) return a;
    return nullptr;
}

// Namespace declarations live in nsDef, not with the attributes: "xmlns:a" searches prefix "a",
// and "xmlns" the default declaration, whose null prefix reads as empty.
xmlNsPtr FindNamespaceDeclaration(xmlNodePtr element, const std::string& qname)
{
    if (element->type != XML_ELEMENT_NODE) return nullptr;
    std::string prefix;
    if (qname == "xmlns") prefix.clear();
    else if (qname.rfind("xmlns:", 0) == 0) prefix = qname.substr(6);
    else return nullptr;
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next)
        if (Utf8(ns->prefix) == prefix) return ns;
    return nullptr;
}

// ---------------------------------------------------------------- objects

class Document;

struct NodeRef {
    // tree keeps the libxml2 memory alive and doc names the lock to take before touching node.
    ComPtr<IXMLDOMNode> holder;  // keeps the object (and so the node) alive
    Document* doc = nullptr;
    TreePtr tree;
    xmlNodePtr node = nullptr;
};

// Reaches the implementation behind a node interface of this library.
struct INodeInternal : IUnknown {
    static constexpr IID kIID = MakeGuid("5E2A7F10-3C4B-4D8E-9A61-2B7C0D9E4F35");
    // Gives the node this object stands for; callers lock doc before using node.
    virtual NodeRef Self() = 0;

protected:
    ~INodeInternal() = default;
};

// Foreign objects, null and objects with no node all give false; the interface is released at
// once, and out.holder keeps the object alive instead.
bool Resolve(IUnknown* object, NodeRef& out)
{
    if (object == nullptr) return false;
    INodeInternal* internal = nullptr;
    if (FAILED(object->QueryInterface(INodeInternal::kIID, reinterpret_cast<void**>(&internal))) || internal == nullptr)
        return false;
    out = internal->Self();
    internal->Release();
    return out.node != nullptr;
}

// The type stored in a node's _private, so Wrap can find a node's existing object from the bare
// xmlNodePtr.
struct WrapperBase {
    virtual IXMLDOMNode* AsNode() = 0;
    // Starts at 1: the creator's reference, which Wrap hands out with Adopt.
    std::atomic<ULONG> refs{1};
    // An object found through _private may already have hit zero and be waiting for its lock in
    // Destroy, so it is revived only while the count is non-zero; on zero Wrap makes a new object.
    bool TryAddRef()
    {
        ULONG n = refs.load();
        while (n != 0)
            if (refs.compare_exchange_weak(n, n + 1)) return true;
        return false;
    }

protected:
    ~WrapperBase() = default;
};

struct Locks {
    // second stays empty when only one document is involved.
    std::unique_lock<std::recursive_mutex> first, second;
};

// The node methods shared by the document and every node object; each reaches its node through
// Self, which the concrete class supplies.
template <class Iface>
class NodeImpl : public Iface, public INodeInternal {
public:
    // IDispatch: no type information.
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        // Late binding is not offered: no type information, and name lookup and Invoke give
        // E_NOTIMPL.
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT get_nodeName(BSTR* name) override;
    HRESULT get_baseName(BSTR* name) override;
    HRESULT get_nodeType(DOMNodeType* type) override;
    HRESULT get_nodeValue(VARIANT* value) override;
    HRESULT get_text(BSTR* text) override;
    HRESULT put_text(BSTR text) override;
    HRESULT get_xml(BSTR* xml) override;
    HRESULT get_parentNode(IXMLDOMNode** parent) override;
    HRESULT get_childNodes(IXMLDOMNodeList** children) override;
    HRESULT get_firstChild(IXMLDOMNode** child) override;
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override;
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override;
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override;
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override;
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) override;
    HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override;
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override;
    HRESULT selectNodes(BSTR expression, IXMLDOMNodeList** nodes) override;
    HRESULT selectSingleNode(BSTR expression, IXMLDOMNode** node) override;
    HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) override;

protected:
    // Objects are deleted only through their own Release.
    ~NodeImpl() = default;
    // Shared by the getElementsByTagName of documents and elements.
    HRESULT ElementsByTagName(BSTR name, IXMLDOMNodeList** elements);
};

class Document final : public NodeImpl<IXMLDOMDocument2> {
public:
    // Every document starts from an empty tree and runs InitLibraries.
    Document() : tree_(EmptyTree()) { InitLibraries(); }

    // Recursive, so code that already holds it may lock it again.
    std::recursive_mutex mutex;
    // Copied into documents made by cloneNode, and read from the stylesheet's document by
    // transformNode.
    bool allowDocumentFunction = false;

    // The object of a node; the caller holds the lock.
    ComPtr<IXMLDOMNode> Wrap(const TreePtr& tree, xmlNodePtr n);
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mutex); }
    static Locks LockBoth(Document* a, Document* b)
    {
        Locks locks;
        // The same document, or none for b, takes one lock; two documents are locked together by
        // std::lock, which cannot deadlock whatever order a and b come in.
        if (b == nullptr || a == b) {
            locks.first = std::unique_lock<std::recursive_mutex>(a->mutex);
        } else {
            std::lock(a->mutex, b->mutex);
            locks.first = std::unique_lock<std::recursive_mutex>(a->mutex, std::adopt_lock);
            locks.second = std::unique_lock<std::recursive_mutex>(b->mutex, std::adopt_lock);
        }
        return locks;
    }
    TreePtr CurrentTree()
    {
        // The pointer copy stays valid after the lock is dropped, even if a load replaces tree_.
        auto lock = Lock();
        return tree_;
    }
    void Replace(TreePtr tree)
    {
        auto lock = Lock();
        // The old Tree lives on while node objects still hold it.
        tree_ = std::move(tree);
    }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // Every document interface answers with the IXMLDOMDocument2 base, so all share one
        // identity; on E_NOINTERFACE *ppv stays null.
        if (riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMNode::kIID ||
            riid == IXMLDOMDocument::kIID || riid == IXMLDOMDocument2::kIID)
            *ppv = static_cast<IXMLDOMDocument2*>(this);
        else if (riid == INodeInternal::kIID)
            *ppv = static_cast<INodeInternal*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // refs_ starts at 1, the reference of whoever created the document.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    NodeRef Self() override
    {
        // Locked so the tree and its document node are read as one pair, even during a concurrent
        // load.
        auto lock = Lock();
        return NodeRef{ComPtr<IXMLDOMNode>(static_cast<IXMLDOMDocument2*>(this)), this, tree_,
                       reinterpret_cast<xmlNodePtr>(tree_->doc)};
    }

    // IXMLDOMDocument
    HRESULT get_documentElement(IXMLDOMElement** element) override;
    HRESULT putref_documentElement(IXMLDOMElement* element) override;
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        return ElementsByTagName(name, elements);
    }
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override;
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override;
    HRESULT save(VARIANT destination) override;
    HRESULT get_parseError(IXMLDOMParseError** error) override;
    // Loading is always synchronous, never validates and never resolves anything outside the document.
    HRESULT put_async(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_validateOnParse(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_resolveExternals(VARIANT_BOOL) override { return S_OK; }
    // IXMLDOMDocument2
    HRESULT setProperty(BSTR name, VARIANT value) override;
    HRESULT getProperty(BSTR name, VARIANT* value) override;

private:
    ~Document() = default;
    HRESULT Finish(ParseOutcome outcome, const std::string& url, VARIANT_BOOL* success);

    // The document's own counter, separate from the WrapperBase count that node objects use.
    std::atomic<ULONG> refs_{1};
    // Replaced whole by each load; objects on the old tree keep it alive through their own
    // TreePtr.
    TreePtr tree_;
    // What get_parseError reports; cleared by each successful load.
    ParseOutcome lastError_;
    // The URL of the last load, reported only alongside a failure.
    std::string lastUrl_;
};

template <class Iface>
class NodeWrapper : public NodeImpl<Iface>, public WrapperBase {
public:
    // Holding the document means a node object keeps its document, and with it the lock, alive
    // after the caller releases the document.
    NodeWrapper(Document* doc, TreePtr tree, xmlNodePtr node) : doc_(doc), tree_(std::move(tree)), node_(node) {}

    IXMLDOMNode* AsNode() override { return static_cast<Iface*>(this); }
    // No lock is needed: doc_, tree_ and node_ are set once at construction and only dropped in
    // Destroy.
    NodeRef Self() override { return NodeRef{ComPtr<IXMLDOMNode>(AsNode()), doc_.get(), tree_, node_}; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // Iface::kIID lets an element object answer as IXMLDOMElement and an attribute object as
        // IXMLDOMAttribute; a plain object answers only as a node.
        if (riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMNode::kIID || riid == Iface::kIID)
            *ppv = static_cast<Iface*>(this);
        else if (riid == INodeInternal::kIID)
            *ppv = static_cast<INodeInternal*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The WrapperBase counter, so TryAddRef in Wrap and these calls count the same references.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG n = --refs;
        // Destroy rather than delete: the node's back pointer must first be cleared under the
        // document's lock.
        if (n == 0) Destroy();
        return n;
    }

protected:
    virtual ~NodeWrapper() = default;

    ComPtr<Document> doc_;
    TreePtr tree_;
    xmlNodePtr node_;

private:
    void Destroy()
    {
        // Moving doc_ into a local keeps the document, and so its mutex, alive until after delete
        // this.
        ComPtr<Document> doc = std::move(doc_);
        {
            auto lock = doc->Lock();
            // Wrap may already have put a newer object in _private after this one hit zero; the
            // pointer is cleared only when it is still this object.
            if (node_->_private == static_cast<WrapperBase*>(this)) node_->_private = nullptr;
            // This may free node_, so node_ is not touched afterwards.
            tree_->CollectDetached(node_);
            // Dropped under the lock, so a last reference frees the Tree while the lock is held.
            tree_.reset();
        }
        // Runs after the lock is released; the local doc then drops its reference, which may
        // delete the document.
        delete this;
    }
};

class ElementObject final : public NodeWrapper<IXMLDOMElement> {
public:
    using NodeWrapper::NodeWrapper;
    // The tag name is the qualified name, prefix included.
    HRESULT get_tagName(BSTR* name) override { return get_nodeName(name); }
    HRESULT getAttribute(BSTR name, VARIANT* value) override;
    HRESULT setAttribute(BSTR name, VARIANT value) override;
    HRESULT removeAttribute(BSTR name) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        return ElementsByTagName(name, elements);
    }

private:
    ~ElementObject() override = default;
};

class AttributeObject final : public NodeWrapper<IXMLDOMAttribute> {
public:
    using NodeWrapper::NodeWrapper;
    HRESULT get_name(BSTR* name) override { return get_nodeName(name); }
    // The attribute's value is its joined text children.
    HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }

private:
    ~AttributeObject() override = default;
};

class PlainObject final : public NodeWrapper<IXMLDOMNode> {
public:
    using NodeWrapper::NodeWrapper;

private:
    // Text, comments, processing instructions and other nodes without an interface of their own.
    ~PlainObject() override = default;
};

ComPtr<IXMLDOMNode> Document::Wrap(const TreePtr& tree, xmlNodePtr n)
{
    // Namespace declarations are not xmlNode structures and get no object.
    if (n == nullptr || n->type == XML_NAMESPACE_DECL) return {};
    // The document node of the current tree gives this document; the document node of an older
    // tree falls through and gets a PlainObject.
    if (n == reinterpret_cast<xmlNodePtr>(tree->doc) && tree == tree_)
        return ComPtr<IXMLDOMNode>(static_cast<IXMLDOMDocument2*>(this));
    // Reusing the existing object keeps identity: one node gives one COM pointer while its object
    // lives.
    if (auto existing = static_cast<WrapperBase*>(n->_private); existing != nullptr && existing->TryAddRef())
        return ComPtr<IXMLDOMNode>::Adopt(existing->AsNode());
    WrapperBase* object = nullptr;
    // The object type follows the node type: elements and attributes get their own interfaces,
    // everything else a plain node.
    if (n->type == XML_ELEMENT_NODE)
        object = new ElementObject(this, tree, n);
    else if (n->type == XML_ATTRIBUTE_NODE)
        object = new AttributeObject(this, tree, n);
    else
        object = new PlainObject(this, tree, n);
    // This also replaces the pointer of a dying object, whose Destroy then sees it is no longer
    // the one in _private.
    n->_private = object;
    // The new object's initial count of 1 becomes the caller's reference.
    return ComPtr<IXMLDOMNode>::Adopt(object->AsNode());
}

template <class Q>
HRESULT OutAs(const ComPtr<IXMLDOMNode>& node, Q** out)
{
    // No node gives S_FALSE and null; QueryInterface adds the caller's reference, and fails for a
    // node without Q, such as an attribute asked for as an element.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!node) return S_FALSE;
    return node->QueryInterface(Q::kIID, reinterpret_cast<void**>(out));
}

HRESULT OutNode(const ComPtr<IXMLDOMNode>& node, IXMLDOMNode** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!node) return S_FALSE;
    *out = ComPtr<IXMLDOMNode>(node).Detach();
    return S_OK;
}

// ---------------------------------------------------------------- lists

#define MSXML_DISPATCH_STUBS                                                                                       \
    HRESULT GetTypeInfoCount(UINT* count) override                                                                 \
    {                                                                                                              \
        if (count == nullptr) return E_POINTER;                                                                    \
        *count = 0;                                                                                                \
        return S_OK;                                                                                               \
    }                                                                                                              \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                                    \
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }                   \
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

// Only IUnknown, IDispatch and Iface answer, all with one pointer, and refs_ starting at 1 counts
// the creator's reference.
#define MSXML_REFCOUNT(Iface)                                                                                      \
    HRESULT QueryInterface(REFIID riid, void** ppv) override                                                       \
    {                                                                                                              \
        if (ppv == nullptr) return E_POINTER;                                                                      \
        *ppv = nullptr;                                                                                            \
        if (riid != IUnknown::kIID && riid != IDispatch::kIID && riid != Iface::kIID) return E_NOINTERFACE;        \
        *ppv = static_cast<Iface*>(this);                                                                          \
        AddRef();                                                                                                  \
        return S_OK;                                                                                               \
    }                                                                                                              \
    ULONG AddRef() override { return ++refs_; }                                                                    \
    ULONG Release() override                                                                                       \
    {                                                                                                              \
        ULONG n = --refs_;                                                                                         \
        if (n == 0) delete this;                                                                                   \
        return n;                                                                                                  \
    }                                                                                                              \
    std::atomic<ULONG> refs_{1};

// A fixed list (selectNodes, getElementsByTagName).
class SnapshotList final : public IXMLDOMNodeList {
public:
    // The objects found when the list was made: later changes to the tree neither add nor drop
    // items, though each item stays a live node object.
    explicit SnapshotList(std::vector<ComPtr<IXMLDOMNode>> nodes) : nodes_(std::move(nodes)) {}
    MSXML_REFCOUNT(IXMLDOMNodeList)
    MSXML_DISPATCH_STUBS
    HRESULT get_item(LONG index, IXMLDOMNode** node) override
    {
        if (node == nullptr) return E_POINTER;
        // mutex_ guards next_; nodes_ never changes after construction, which is why get_length
        // reads it unlocked.
        std::lock_guard<std::mutex> lock(mutex_);
        // Both signs are checked; out of range gives S_FALSE and null.
        if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) {
            *node = nullptr;
            return S_FALSE;
        }
        return OutNode(nodes_[static_cast<size_t>(index)], node);
    }
    HRESULT get_length(LONG* length) override
    {
        if (length == nullptr) return E_POINTER;
        *length = static_cast<LONG>(nodes_.size());
        return S_OK;
    }
    HRESULT nextNode(IXMLDOMNode** node) override
    {
        if (node == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        // Once next_ reaches the size, every nextNode gives S_FALSE until reset.
        if (next_ >= nodes_.size()) {
            *node = nullptr;
            return S_FALSE;
        }
        return OutNode(nodes_[next_++], node);
    }
    HRESULT reset() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next_ = 0;
        return S_OK;
    }

private:
    ~SnapshotList() = default;
    std::vector<ComPtr<IXMLDOMNode>> nodes_;
    size_t next_ = 0;
    std::mutex mutex_;
};

// What childNodes and attributes share: the items of a live run of siblings
// under one owner node, found again on every call, with a cursor for nextNode.
template <class Iface>
class LiveRun : public Iface {
public:
    MSXML_REFCOUNT(Iface)
    MSXML_DISPATCH_STUBS
    HRESULT get_item(LONG index, IXMLDOMNode** item) override
    {
        if (item == nullptr) return E_POINTER;
        *item = nullptr;
        // The owner is found again on every call, so the list follows the tree: removing the first
        // child shifts every index down by one.
        NodeRef owner = Owner();
        auto lock = owner.doc->Lock();
        xmlNodePtr n = First(owner.node);
        // Walks index steps from the first item; a negative index skips the walk and then fails.
        // Example: with three children, index 3 walks off the end, n is null, and the result is
        // S_FALSE.
        for (LONG i = 0; n != nullptr && i < index; ++i) n = n->next;
        if (index < 0 || n == nullptr) return S_FALSE;
        // Wrap gives the item's existing object when it has one.
        return OutNode(owner.doc->Wrap(owner.tree, n), item);
    }
    HRESULT get_length(LONG* length) override
    {
        if (length == nullptr) return E_POINTER;
        NodeRef owner = Owner();
        auto lock = owner.doc->Lock();
        LONG n = 0;
        // Counted anew on each call by walking the whole run.
        for (xmlNodePtr c = First(owner.node); c != nullptr; c = c->next) ++n;
        *length = n;
        return S_OK;
    }

protected:
    virtual ~LiveRun() = default;
    // The owner node, found again on each call.
    virtual NodeRef Owner() = 0;
    // The first of the run under the owner; the caller holds the lock.
    virtual xmlNodePtr First(xmlNodePtr owner) = 0;
};

// The live children of a node (childNodes).
class ChildList final : public LiveRun<IXMLDOMNodeList> {
public:
    // Holding the owner's object keeps its node and tree alive as long as the list.
    explicit ChildList(ComPtr<INodeInternal> parent) : parent_(std::move(parent)) {}
    HRESULT nextNode(IXMLDOMNode** item) override
    {
        // The cursor is an index into the current children; it advances only on S_OK, so at the
        // end it stays put and each further call gives S_FALSE.
        HRESULT hr = get_item(next_.load(), item);
        if (hr == S_OK) ++next_;
        return hr;
    }
    HRESULT reset() override
    {
        next_ = 0;
        return S_OK;
    }

private:
    ~ChildList() override = default;
    NodeRef Owner() override { return parent_->Self(); }
    // Text, attribute and other nodes report no children here, so their childNodes list is empty.
    xmlNodePtr First(xmlNodePtr owner) override { return HasChildrenOfItsOwn(owner) ? owner->children : nullptr; }
    ComPtr<INodeInternal> parent_;
    std::atomic<LONG> next_{0};
};

// The live attributes of an element.
class AttributeMap final : public LiveRun<IXMLDOMNamedNodeMap> {
public:
    // Made only by get_attributes from its own QueryInterface, so element_ is always one of this
    // library's element objects. Namespace declarations sit in nsDef and do not appear among the
    // items.
    explicit AttributeMap(ComPtr<IXMLDOMElement> element) : element_(std::move(element)) {}

private:
    ~AttributeMap() override = default;
    NodeRef Owner() override
    {
        NodeRef ref;
        Resolve(element_.get(), ref);
        return ref;
    }
    // An attribute starts like a node (libxml2 lays them out alike up to prev).
    xmlNodePtr First(xmlNodePtr owner) override { return reinterpret_cast<xmlNodePtr>(owner->properties); }
    ComPtr<IXMLDOMElement> element_;
};

class ParseErrorObject final : public IXMLDOMParseError {
public:
    // A snapshot of one load's outcome; later loads do not change an object already handed out.
    ParseErrorObject(ParseOutcome error, std::string url) : error_(std::move(error)), url_(std::move(url)) {}
    MSXML_REFCOUNT(IXMLDOMParseError)
    MSXML_DISPATCH_STUBS
    HRESULT get_errorCode(LONG* code) override { return Out(error_.errorCode, code); }
    HRESULT get_url(BSTR* url) override { return OutBstr(url_, url); }
    HRESULT get_reason(BSTR* reason) override { return OutBstr(error_.reason, reason); }
    HRESULT get_srcText(BSTR* text) override { return OutBstr(error_.srcText, text); }
    HRESULT get_line(LONG* line) override { return Out(error_.line, line); }
    HRESULT get_linepos(LONG* column) override { return Out(error_.linepos, column); }
    HRESULT get_filepos(LONG* position) override { return Out(error_.filepos, position); }

private:
    ~ParseErrorObject() = default;
    // Writes one numeric field of the outcome, or E_POINTER for a null out.
    static HRESULT Out(LONG value, LONG* out)
    {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }
    ParseOutcome error_;
    std::string url_;
};

// ---------------------------------------------------------------- node methods

template <class Iface>
HRESULT NodeImpl<Iface>::get_nodeName(BSTR* name)
{
    if (name == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    xmlNodePtr n = self.node;
    // Fixed names for text, CDATA, comment and document nodes, the qualified name otherwise:
    // "xsl:template" for an element, the target for a processing instruction.
    switch (n->type) {
    case XML_TEXT_NODE: return OutBstr("#text", name);
    case XML_CDATA_SECTION_NODE: return OutBstr("#cdata-section", name);
    case XML_COMMENT_NODE: return OutBstr("#comment", name);
    case XML_DOCUMENT_NODE: return OutBstr("#document", name);
    default: return OutBstr(QName(n), name);
    }
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_baseName(BSTR* name)
{
    if (name == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    xmlNodePtr n = self.node;
    // The local part without its prefix, since libxml2 keeps the prefix on the namespace; text,
    // comments and the document node give an empty string.
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE: return OutBstr(Utf8(n->name), name);
    default: return OutBstr("", name);
    }
}

// libxml2 node types with no counterpart in this list, such as declarations inside a DTD, give
// NODE_INVALID.
DOMNodeType TypeOf(xmlNodePtr n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    default: return NODE_INVALID;
    }
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_nodeType(DOMNodeType* type)
{
    if (type == nullptr) return E_POINTER;
    // No lock: a node's type is fixed when it is made.
    NodeRef self = Self();
    *type = TypeOf(self.node);
    return S_OK;
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_nodeValue(VARIANT* value)
{
    if (value == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    xmlNodePtr n = self.node;
    // Attributes give their joined text, text-like nodes their content; elements, documents and
    // the rest give VT_NULL with S_FALSE.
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

template <class Iface>
HRESULT NodeImpl<Iface>::get_text(BSTR* text)
{
    if (text == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    return OutBstr(NodeText(self.node), text);
}

template <class Iface>
HRESULT NodeImpl<Iface>::put_text(BSTR text)
{
    std::string value = Utf8(text);
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    xmlNodePtr n = self.node;
    switch (n->type) {
    case XML_ELEMENT_NODE: {
        // Each child is unlinked and offered for freeing at once: one without an object is freed,
        // one with an object lives on detached.
        while (n->children != nullptr) {
            xmlNodePtr child = n->children;
            self.tree->Unlink(child);
            self.tree->CollectDetached(child);
        }
        // An empty string leaves the element with no children rather than an empty text node.
        if (!value.empty()) {
            xmlNodePtr textNode = xmlNewDocText(self.tree->doc, BAD_CAST value.c_str());
            if (textNode == nullptr) return E_OUTOFMEMORY;
            self.tree->Link(n, textNode, nullptr);
        }
        return S_OK;
    }
    // The attribute gets one text child with the value as literal text.
    case XML_ATTRIBUTE_NODE: SetAttrValue(reinterpret_cast<xmlAttrPtr>(n), value); return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    // The new content replaces the old as it is.
    case XML_PI_NODE: xmlNodeSetContent(n, BAD_CAST value.c_str()); return S_OK;
    // Documents, DTDs and other nodes refuse, with the reason set on the thread.
    default: return Fail(E_FAIL, "the text of this node cannot be set");
    }
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_xml(BSTR* xml)
{
    if (xml == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    // The document node writes the whole tree, with a declaration only when the parse saw one; any
    // other node writes just its own subtree.
    if (self.node->type == XML_DOCUMENT_NODE)
        return OutBstr(SerializeDocument(self.tree->doc, self.tree->hadDeclaration, false), xml);
    return OutBstr(SerializeNode(self.node), xml);
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_parentNode(IXMLDOMNode** parent)
{
    if (parent == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    // Attributes and the document node report no parent, although libxml2 sets an attribute's
    // parent to its element; a detached root also gives S_FALSE, and a root element gives the
    // document object while its tree is current.
    if (self.node->type == XML_ATTRIBUTE_NODE || self.node->type == XML_DOCUMENT_NODE) return OutNode({}, parent);
    return OutNode(self.doc->Wrap(self.tree, self.node->parent), parent);
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_childNodes(IXMLDOMNodeList** children)
{
    if (children == nullptr) return E_POINTER;
    *children = new ChildList(ComPtr<INodeInternal>(static_cast<INodeInternal*>(this)));
    return S_OK;
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_firstChild(IXMLDOMNode** child)
{
    if (child == nullptr) return E_POINTER;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    // Nodes that cannot have children report none, and an empty child list gives S_FALSE with
    // null.
    return OutNode(HasChildrenOfItsOwn(self.node) ? self.doc->Wrap(self.tree, self.node->children) : nullptr, child);
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_attributes(IXMLDOMNamedNodeMap** attributes)
{
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    ComPtr<IXMLDOMElement> element;
    // Only objects answering as IXMLDOMElement have attributes; others give S_FALSE and null. The
    // map keeps the element interface, and so the element, alive.
    if (FAILED(static_cast<Iface*>(this)->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.Receive())))) return S_FALSE;
    *attributes = new AttributeMap(std::move(element));
    return S_OK;
}

template <class Iface>
HRESULT NodeImpl<Iface>::get_ownerDocument(IXMLDOMDocument** document)
{
    if (document == nullptr) return E_POINTER;
    *document = nullptr;
    NodeRef self = Self();
    // The document node has no owner document; every other node, linked or detached, reports the
    // document whose lock it uses.
    if (self.node->type == XML_DOCUMENT_NODE) return S_FALSE;
    return self.doc->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(document));
}

// Puts child under self before ref (null: at the end), in the place of replacing when that is given (replacing
// is then ref); a node of another tree is copied. The caller holds the locks of both documents, taken in one step
// (Document::LockBoth): taking one and then the other lets two threads that move nodes between the same two
// documents in opposite directions wait for each other forever.
HRESULT InsertLocked(const NodeRef& self, const NodeRef& child, xmlNodePtr ref, xmlNodePtr replacing,
                     IXMLDOMNode** outNewChild)
{
    // Only elements and the document node take children.
    if (!HasChildrenOfItsOwn(self.node)) return Fail(E_FAIL, "this node cannot have children");
    // Attributes, documents, DTDs and fragments are refused; a fragment's children are not moved
    // over one by one.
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
        // Walks self's ancestors, since inserting n under itself or a descendant would make a
        // cycle: moving A under its grandchild C finds A on C's parent chain.
        for (xmlNodePtr p = self.node; p != nullptr; p = p->parent)
            if (p == n) return Fail(E_FAIL, "a node cannot be inserted below itself");
        // Inserting a node before itself leaves it in place and just hands it out.
        if (ref == n) return OutNode(self.doc->Wrap(self.tree, n), outNewChild);
    }
    if (self.node->type == XML_DOCUMENT_NODE) {
        // The document node takes no text or entity references and at most one element: a second
        // root is refused unless it is the root itself or replaces it.
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_ENTITY_REF_NODE)
            return Fail(E_FAIL, "text cannot stand at the top of a document");
        xmlNodePtr root = xmlDocGetRootElement(tree.doc);
        if (n->type == XML_ELEMENT_NODE && root != nullptr && root != n && root != replacing)
            return Fail(E_FAIL, "a document has only one document element");
    }
    if (!sameTree) {
        // A node of another tree is deep-copied into this one; the original stays where it was,
        // and what is handed out is the copy's object.
        n = xmlDocCopyNode(child.node, tree.doc, 1);
        if (n == nullptr) return E_OUTOFMEMORY;
    } else if (n->parent != nullptr) {
        // A node of this tree moves: it is unlinked first, since Link overwrites its sibling
        // pointers, while a detached node needs no unlinking.
        tree.Unlink(n);
    }
    // Link also takes n out of detached, so from here it goes with the tree it joined.
    tree.Link(self.node, n, ref);
    if (outNewChild != nullptr) return OutNode(self.doc->Wrap(self.tree, n), outNewChild);
    return S_OK;
}

// Puts child in the place of old, a child of self, and hands old out; the caller holds both documents' locks.
HRESULT ReplaceLocked(const NodeRef& self, const NodeRef& child, xmlNodePtr old, IXMLDOMNode** outOldChild)
{
    // The new child goes in before old, with old named as the node being replaced so an element
    // may take the root's place; old is then unlinked and stays as a detached root.
    HRESULT hr = InsertLocked(self, child, old, old, nullptr);
    if (FAILED(hr)) return hr;
    self.tree->Unlink(old);
    // Wrap hands old out with its existing object if it has one.
    if (outOldChild != nullptr) return OutNode(self.doc->Wrap(self.tree, old), outOldChild);
    return S_OK;
}

template <class Iface>
HRESULT NodeImpl<Iface>::appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild)
{
    if (outNewChild != nullptr) *outNewChild = nullptr;
    NodeRef self = Self();
    NodeRef child;
    // Resolved before locking, since the child's document is only known afterwards.
    if (!Resolve(newChild, child)) return E_INVALIDARG;
    // child.doc may be another document; LockBoth takes both locks at once.
    auto locks = Document::LockBoth(self.doc, child.doc);
    return InsertLocked(self, child, nullptr, nullptr, outNewChild);
}

template <class Iface>
HRESULT NodeImpl<Iface>::insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild)
{
    if (outNewChild != nullptr) *outNewChild = nullptr;
    NodeRef self = Self();
    xmlNodePtr ref = nullptr;
    NodeRef refNode;
    // An empty or null reference means append; an object must resolve to a node of this tree.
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
    auto locks = Document::LockBoth(self.doc, child.doc);
    // The parent check needs the lock, so it runs after LockBoth; attributes are refused because
    // their parent pointer is their element.
    if (ref != nullptr && (ref->parent != self.node || ref->type == XML_ATTRIBUTE_NODE))
        return Fail(E_INVALIDARG, "the reference node is not a child of this node");
    return InsertLocked(self, child, ref, nullptr, outNewChild);
}

template <class Iface>
HRESULT NodeImpl<Iface>::removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild)
{
    if (outOldChild != nullptr) *outOldChild = nullptr;
    NodeRef self = Self();
    NodeRef old;
    if (!Resolve(child, old)) return E_INVALIDARG;
    // Only this document's lock: the removed node stays in this tree as a detached root.
    auto lock = self.doc->Lock();
    if (old.tree != self.tree || old.node->parent != self.node || old.node->type == XML_ATTRIBUTE_NODE)
        return Fail(E_INVALIDARG, "the node is not a child of this node");
    if (old.node->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be removed");
    // Only unlinked: it is freed once its last object goes, through Destroy.
    self.tree->Unlink(old.node);
    if (outOldChild != nullptr) return OutNode(self.doc->Wrap(self.tree, old.node), outOldChild);
    return S_OK;
}

template <class Iface>
HRESULT NodeImpl<Iface>::replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild)
{
    if (outOldChild != nullptr) *outOldChild = nullptr;
    NodeRef self = Self();
    NodeRef old;
    if (!Resolve(oldChild, old)) return E_INVALIDARG;
    NodeRef fresh;
    if (!Resolve(newChild, fresh)) return E_INVALIDARG;
    // Locks this document and the new child's; whether old belongs to this tree is checked after.
    auto locks = Document::LockBoth(self.doc, fresh.doc);
    if (old.tree != self.tree || old.node->parent != self.node || old.node->type == XML_ATTRIBUTE_NODE)
        return Fail(E_INVALIDARG, "the node to replace is not a child of this node");
    if (old.node->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be replaced");
    // Replacing a node with itself changes nothing and hands it back.
    if (fresh.node == old.node) return OutNode(old.holder, outOldChild);
    return ReplaceLocked(self, fresh, old.node, outOldChild);
}

HRESULT NewDocumentFrom(xmlDocPtr doc, bool hadDeclaration, const Document* settings, REFIID riid, void** ppv);

template <class Iface>
HRESULT NodeImpl<Iface>::cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone)
{
    if (clone == nullptr) return E_POINTER;
    *clone = nullptr;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    xmlNodePtr n = self.node;
    if (n->type == XML_DOCUMENT_NODE) {
        // With 0 xmlCopyDoc copies only the document node itself, so a shallow clone of a document
        // has no children.
        xmlDocPtr copy = xmlCopyDoc(self.tree->doc, deep ? 1 : 0);
        if (copy == nullptr) return E_OUTOFMEMORY;
        // The copy becomes a new document with this one's document() setting; its Tree takes
        // ownership of copy.
        return NewDocumentFrom(copy, self.tree->hadDeclaration, self.doc, IXMLDOMNode::kIID,
                               reinterpret_cast<void**>(clone));
    }
    if (n->type == XML_DTD_NODE) return Fail(E_FAIL, "the document type cannot be cloned");
    xmlNodePtr copy = nullptr;
    if (n->type == XML_ATTRIBUTE_NODE) {
        // An attribute is rebuilt from its qualified name and value instead of copied: the name
        // "a:b" becomes the clone's plain name with no namespace, and the value goes in as literal
        // text.
        xmlAttrPtr attr = xmlNewDocProp(self.tree->doc, BAD_CAST QName(n).c_str(), nullptr);
        if (attr != nullptr) SetAttrValue(attr, AttrValue(reinterpret_cast<xmlAttrPtr>(n)));
        copy = reinterpret_cast<xmlNodePtr>(attr);
    } else {
        // Mode 2 copies an element with its attributes and namespaces but no children, mode 1
        // copies everything; non-elements are always copied whole, so a shallow clone of a text
        // node keeps its text.
        copy = xmlDocCopyNode(n, self.tree->doc, deep || n->type != XML_ELEMENT_NODE ? 1 : 2);
    }
    if (copy == nullptr) return E_OUTOFMEMORY;
    // The clone is a detached root of this tree, linked nowhere until inserted.
    self.tree->detached.insert(copy);
    return OutNode(self.doc->Wrap(self.tree, copy), clone);
}

template <class Iface>
HRESULT NodeImpl<Iface>::selectNodes(BSTR expression, IXMLDOMNodeList** nodes)
{
    if (nodes == nullptr) return E_POINTER;
    *nodes = nullptr;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    std::vector<xmlNodePtr> found;
    std::string reason;
    // Evaluated with this node as the context; a bad expression gives E_FAIL with SelectNodes'
    // reason.
    if (!SelectNodes(self.tree->doc, self.node, Utf8(expression), found, reason))
        return Fail(E_FAIL, reason);
    std::vector<ComPtr<IXMLDOMNode>> objects;
    objects.reserve(found.size());
    for (xmlNodePtr n : found)
        if (auto object = self.doc->Wrap(self.tree, n)) objects.push_back(std::move(object));
    *nodes = new SnapshotList(std::move(objects));
    return S_OK;
}

template <class Iface>
HRESULT NodeImpl<Iface>::selectSingleNode(BSTR expression, IXMLDOMNode** node)
{
    if (node == nullptr) return E_POINTER;
    *node = nullptr;
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    std::vector<xmlNodePtr> found;
    std::string reason;
    if (!SelectNodes(self.tree->doc, self.node, Utf8(expression), found, reason))
        return Fail(E_FAIL, reason);
    for (xmlNodePtr n : found)
        if (auto object = self.doc->Wrap(self.tree, n)) return OutNode(object, node);
    return S_FALSE;
}

template <class Iface>
HRESULT NodeImpl<Iface>::transformNode(IXMLDOMNode* stylesheet, BSTR* output)
{
    if (output == nullptr) return E_POINTER;
    *output = nullptr;
    NodeRef self = Self();
    NodeRef style;
    if (!Resolve(stylesheet, style)) return E_INVALIDARG;
    xmlDocPtr sourceCopy = nullptr;
    xmlDocPtr styleCopy = nullptr;
    bool allowDocument = true;
    {
        // The copies are made under both locks and the transform runs on them unlocked, so a long
        // transform holds up neither document.
        auto locks = Document::LockBoth(self.doc, style.doc);
        sourceCopy = CopyForTransform(self.node);
        styleCopy = CopyForTransform(style.node);
        // The document() switch comes from the stylesheet's document, not the source's.
        allowDocument = style.doc->allowDocumentFunction;
    }
    // If one copy failed, the other is freed before returning.
    if (sourceCopy == nullptr || styleCopy == nullptr) {
        if (sourceCopy != nullptr) xmlFreeDoc(sourceCopy);
        if (styleCopy != nullptr) xmlFreeDoc(styleCopy);
        return E_OUTOFMEMORY;
    }
    std::string text, reason;
    if (!Transform(sourceCopy, styleCopy, allowDocument, text, reason)) return Fail(E_FAIL, reason);
    return OutBstr(text, output);
}

template <class Iface>
HRESULT NodeImpl<Iface>::ElementsByTagName(BSTR name, IXMLDOMNodeList** elements)
{
    if (elements == nullptr) return E_POINTER;
    *elements = nullptr;
    std::string wanted = Utf8(name);
    // "*" matches every element; otherwise names compare as qualified names, so "a:item" matches
    // only elements written with prefix a.
    bool all = wanted == "*";
    NodeRef self = Self();
    auto lock = self.doc->Lock();
    std::vector<ComPtr<IXMLDOMNode>> found;
    // Descendants in document order.
    xmlNodePtr n = HasChildrenOfItsOwn(self.node) ? self.node->children : nullptr;
    while (n != nullptr) {
        // Matches are collected in preorder, and this node itself is never among them.
        if (n->type == XML_ELEMENT_NODE && (all || QName(n) == wanted)) found.push_back(self.doc->Wrap(self.tree, n));
        // The walk descends into elements only, so the children of other nodes are not searched.
        if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
            n = n->children;
            continue;
        }
        // At a last sibling it climbs until a node with a next sibling, stopping at this node so
        // the walk never leaves its subtree. Example: under R with children A (holding B) and C,
        // the order is A, B, then up from B to A and on to C.
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n == self.node) n = nullptr;
        }
        if (n != nullptr) n = n->next;
    }
    *elements = new SnapshotList(std::move(found));
    return S_OK;
}

// ---------------------------------------------------------------- element and attribute methods

HRESULT ElementObject::getAttribute(BSTR name, VARIANT* value)
{
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    std::string qname = Utf8(name);
    auto lock = doc_->Lock();
    // An attribute of that name comes first; otherwise "xmlns" and "xmlns:p" read the URI of their
    // declaration.
    if (xmlAttrPtr a = FindAttr(node_, qname)) return OutVariantText(AttrValue(a), value);
    if (xmlNsPtr ns = FindNamespaceDeclaration(node_, qname)) return OutVariantText(Utf8(ns->href), value);
    // Neither found gives VT_NULL with S_FALSE.
    value->vt = VT_NULL;
    return S_FALSE;
}

HRESULT ElementObject::setAttribute(BSTR name, VARIANT value)
{
    std::string qname = Utf8(name);
    if (qname.empty() || xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0)
        return Fail(E_INVALIDARG, "not a valid attribute name: " + qname);
    std::string text;
    // Any VARIANT with a text form is accepted: VT_I4 42 becomes "42".
    HRESULT hr = VariantText(value, text);
    if (FAILED(hr)) return hr;
    auto lock = doc_->Lock();
    // An existing attribute of the same qualified name keeps its place and takes the new text.
    if (xmlAttrPtr a = FindAttr(node_, qname)) {
        SetAttrValue(a, text);
        return S_OK;
    }
    // Namespace declarations go to nsDef: an existing one gets the new URI, else one is added; the
    // URI strings are libxml2's, so xmlFree and xmlStrdup match.
    if (qname == "xmlns" || qname.rfind("xmlns:", 0) == 0) {
        if (xmlNsPtr ns = FindNamespaceDeclaration(node_, qname)) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = xmlStrdup(BAD_CAST text.c_str());
        } else {
            std::string prefix = qname == "xmlns" ? std::string() : qname.substr(6);
            // An empty prefix is the default namespace, which libxml2 marks with a null prefix.
            xmlNewNs(node_, BAD_CAST text.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
        }
        return S_OK;
    }
    xmlAttrPtr attr = nullptr;
    auto colon = qname.find(':');
    // A prefix declared in scope makes a namespaced attribute; an undeclared prefix falls back to
    // a plain attribute whose name contains the colon.
    if (colon != std::string::npos) {
        xmlNsPtr ns = xmlSearchNs(tree_->doc, node_, BAD_CAST qname.substr(0, colon).c_str());
        if (ns != nullptr) attr = xmlNewNsProp(node_, ns, BAD_CAST qname.substr(colon + 1).c_str(), nullptr);
    }
    if (attr == nullptr) attr = xmlNewProp(node_, BAD_CAST qname.c_str(), nullptr);
    if (attr == nullptr) return E_OUTOFMEMORY;
    // The value goes in as literal text.
    SetAttrValue(attr, text);
    return S_OK;
}

HRESULT ElementObject::removeAttribute(BSTR name)
{
    std::string qname = Utf8(name);
    auto lock = doc_->Lock();
    xmlAttrPtr a = FindAttr(node_, qname);
    // A missing attribute is not an error: S_FALSE. Namespace declarations are not found by
    // FindAttr and cannot be removed here.
    if (a == nullptr) return S_FALSE;
    xmlNodePtr n = reinterpret_cast<xmlNodePtr>(a);
    // Unlinked, then freed at once unless an object still stands for it, in which case it lives on
    // detached.
    tree_->Unlink(n);
    tree_->CollectDetached(n);
    return S_OK;
}

// ---------------------------------------------------------------- document methods

HRESULT NewDocumentFrom(xmlDocPtr doc, bool hadDeclaration, const Document* settings, REFIID riid, void** ppv)
{
    // Adopt takes the reference new gave; the empty tree the document starts with is replaced at
    // once.
    ComPtr<Document> document = ComPtr<Document>::Adopt(new Document());
    document->Replace(std::make_shared<Tree>(doc, hadDeclaration));
    if (settings != nullptr) {
        document->allowDocumentFunction = settings->allowDocumentFunction;
    }
    // If QueryInterface fails, the ComPtr's release frees the new document, and doc with its Tree.
    return document->QueryInterface(riid, ppv);
}

HRESULT Document::get_documentElement(IXMLDOMElement** element)
{
    if (element == nullptr) return E_POINTER;
    auto lock = Lock();
    // The root element, or S_FALSE and null when the document has none.
    return OutAs(Wrap(tree_, xmlDocGetRootElement(tree_->doc)), element);
}

HRESULT Document::putref_documentElement(IXMLDOMElement* element)
{
    // Self's NodeRef holds the tree the change works on.
    NodeRef self = Self();
    NodeRef fresh;
    if (!Resolve(element, fresh)) return E_INVALIDARG;
    auto locks = LockBoth(this, fresh.doc);
    xmlNodePtr root = xmlDocGetRootElement(self.tree->doc);
    // No root yet: the element is appended to the document node.
    if (root == nullptr) return InsertLocked(self, fresh, nullptr, nullptr, nullptr);
    if (fresh.node == root) return S_OK;
    ComPtr<IXMLDOMNode> replaced;
    // The old root comes out into replaced and is dropped on return; an object of its own keeps it
    // alive as a detached root.
    return ReplaceLocked(self, fresh, root, replaced.Receive());
}

HRESULT Document::createElement(BSTR tagName, IXMLDOMElement** element)
{
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    std::string name = Utf8(tagName);
    if (name.empty() || xmlValidateQName(BAD_CAST name.c_str(), 0) != 0)
        return Fail(E_INVALIDARG, "not a valid element name: " + name);
    auto lock = Lock();
    // No namespace is attached at creation, even for a prefixed name.
    xmlNodePtr n = xmlNewDocNode(tree_->doc, nullptr, BAD_CAST name.c_str(), nullptr);
    if (n == nullptr) return E_OUTOFMEMORY;
    // The new element is a detached root of the current tree until it is inserted.
    tree_->detached.insert(n);
    return OutAs(Wrap(tree_, n), element);
}

HRESULT Document::Finish(ParseOutcome outcome, const std::string& url, VARIANT_BOOL* success)
{
    auto lock = Lock();
    lastUrl_ = url;
    if (outcome.doc != nullptr) {
        // The Tree takes over the parsed document, and the null in outcome.doc leaves it the only
        // holder.
        tree_ = std::make_shared<Tree>(outcome.doc, outcome.hadDeclaration);
        outcome.doc = nullptr;
        lastError_ = ParseOutcome{};
        if (success != nullptr) *success = VARIANT_TRUE;
        return S_OK;
    }
    // A failed load leaves the document empty.
    tree_ = EmptyTree();
    // The failure is kept for get_parseError, and the result is S_FALSE with success false.
    lastError_ = std::move(outcome);
    if (success != nullptr) *success = VARIANT_FALSE;
    return S_FALSE;
}

HRESULT Document::load(VARIANT source, VARIANT_BOOL* success)
{
    if (success != nullptr) *success = VARIANT_FALSE;
    const VARIANT* v = &source;
    // A VARIANT passed by reference to a VARIANT is unwrapped one level.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
    switch (v->vt) {
    case VT_BSTR: {
        std::u16string_view path(v->bstrVal != nullptr ? v->bstrVal : u"", v->bstrVal != nullptr ? SysStringLen(v->bstrVal) : 0);
        std::string url = win::ToUtf8(path);
        std::string native, reason, bytes;
        ParseOutcome failure;
        // A path that cannot be resolved is reported as a parse error, not as a failed HRESULT.
        if (!ResolveLocalPath(path, native, reason)) {
            failure.errorCode = kErrorAccessDenied;
            failure.reason = reason;
            return Finish(std::move(failure), url, success);
        }
        if (!ReadFileBytes(native, bytes)) {
            failure.errorCode = kErrorFileNotFound;
            failure.reason = "the file " + url + " cannot be read";
            return Finish(std::move(failure), url, success);
        }
        // The whole file is in memory before it is parsed.
        return Finish(ParseBytes(bytes.data(), bytes.size(), native.c_str(), nullptr, false), url, success);
    }
    case VT_ARRAY | VT_UI1:
    case VT_BYREF | VT_ARRAY | VT_UI1: {
        SAFEARRAY* array = (v->vt & VT_BYREF) != 0 ? (v->pparray != nullptr ? *v->pparray : nullptr) : v->parray;
        if (array == nullptr || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
            return E_INVALIDARG;
        // Inclusive bounds in 64-bit arithmetic: lower 0 and upper 9 give 10 bytes, upper below
        // lower gives 0.
        size_t size = upper >= lower ? static_cast<size_t>(static_cast<int64_t>(upper) - lower + 1) : 0;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) return E_INVALIDARG;
        // The data is unlocked right after parsing, whatever the outcome.
        ParseOutcome outcome = ParseBytes(static_cast<const char*>(data), size, nullptr, nullptr, false);
        SafeArrayUnaccessData(array);
        return Finish(std::move(outcome), std::string(), success);
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* object = v->vt == VT_UNKNOWN ? v->punkVal : v->pdispVal;
        NodeRef other;
        // Only a document of this library loads this way; any other object, or a non-document
        // node, gives E_INVALIDARG.
        if (!Resolve(object, other) || other.node->type != XML_DOCUMENT_NODE) return E_INVALIDARG;
        ParseOutcome outcome;
        {
            auto locks = LockBoth(this, other.doc);
            // The other document's tree is deep-copied under both locks, then goes through Finish
            // like a parsed result, clearing the parse error and recording no URL.
            outcome.doc = xmlCopyDoc(other.tree->doc, 1);
            outcome.hadDeclaration = other.tree->hadDeclaration;
        }
        // Only a failed copy ends here, with success still false.
        if (outcome.doc == nullptr) return E_OUTOFMEMORY;
        return Finish(std::move(outcome), std::string(), success);
    }
    default: return E_INVALIDARG;
    }
}

HRESULT Document::loadXML(BSTR xml, VARIANT_BOOL* success)
{
    if (success != nullptr) *success = VARIANT_FALSE;
    // The BSTR becomes UTF-8, and the parser is told that encoding.
    std::string utf8 = Utf8(xml);
    // The text is UTF-16: whatever encoding its declaration names does not apply.
    return Finish(ParseBytes(utf8.data(), utf8.size(), nullptr, "UTF-8", false, nullptr, XML_PARSE_IGNORE_ENC),
                  std::string(), success);
}

HRESULT Document::save(VARIANT destination)
{
    const VARIANT* v = &destination;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
    // Saving into a document has that document load this one, and ok false becomes E_FAIL.
    if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
        IUnknown* object = v->vt == VT_UNKNOWN ? v->punkVal : v->pdispVal;
        ComPtr<IXMLDOMDocument> target;
        if (object == nullptr ||
            FAILED(object->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(target.Receive()))))
            return E_INVALIDARG;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_UNKNOWN;
        // The VARIANT borrows this pointer without AddRef and is never cleared.
        self.punkVal = static_cast<IXMLDOMDocument2*>(this);
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = target->load(self, &ok);
        return FAILED(hr) ? hr : (ok ? S_OK : E_FAIL);
    }
    if (v->vt != VT_BSTR) return E_INVALIDARG;
    std::u16string_view path(v->bstrVal != nullptr ? v->bstrVal : u"", v->bstrVal != nullptr ? SysStringLen(v->bstrVal) : 0);
    std::string native, reason;
    // An empty path is refused before resolution.
    if (path.empty()) return E_INVALIDARG;
    if (!ResolveLocalPath(path, native, reason)) return Fail(E_ACCESSDENIED, reason);
    std::string text;
    {
        // The text is built under the lock and the file written after it is released.
        auto lock = Lock();
        if (xmlDocGetRootElement(tree_->doc) == nullptr) return Fail(E_FAIL, "the document is empty");
        text = SerializeDocument(tree_->doc, true, true);
    }
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (file == nullptr) return Fail(E_ACCESSDENIED, "cannot write " + native);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs even after a short write, and a failed close counts as a failed write.
    written = std::fclose(file) == 0 && written;
    return written ? S_OK : Fail(E_FAIL, "cannot write " + native);
}

HRESULT Document::get_parseError(IXMLDOMParseError** error)
{
    if (error == nullptr) return E_POINTER;
    auto lock = Lock();
    // The error object gets only the fields it reports; the outcome's doc is left out.
    ParseOutcome copy;
    copy.errorCode = lastError_.errorCode;
    copy.reason = lastError_.reason;
    copy.srcText = lastError_.srcText;
    copy.line = lastError_.line;
    copy.linepos = lastError_.linepos;
    copy.filepos = lastError_.filepos;
    *error = new ParseErrorObject(std::move(copy), lastError_.errorCode != 0 ? lastUrl_ : std::string());
    return S_OK;
}

HRESULT Document::setProperty(BSTR name, VARIANT value)
{
    std::string property = Utf8(name);
    auto lock = Lock();
    if (property == "AllowDocumentFunction") {
        VARIANT converted;
        VariantInit(&converted);
        // Any value that converts to VT_BOOL is accepted, and any non-zero result means true.
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_BOOL))) return E_INVALIDARG;
        allowDocumentFunction = converted.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    // AllowDocumentFunction is the only property known here.
    return Fail(E_INVALIDARG, "unknown property: " + property);
}

HRESULT Document::getProperty(BSTR name, VARIANT* value)
{
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    std::string property = Utf8(name);
    auto lock = Lock();
    if (property == "AllowDocumentFunction") {
        value->vt = VT_BOOL;
        value->boolVal = allowDocumentFunction ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    return Fail(E_INVALIDARG, "unknown property: " + property);
}

// ---------------------------------------------------------------- registration

com::ProcessClass& TheClass()
{
    // A function-local static, made once on first use, so registration at load time and
    // RegisterClasses share one object.
    static com::ProcessClass processClass(CLSID_DOMDocument40, &CreateDocument, CLSCTX_INPROC_SERVER);
    return processClass;
}

// Registers the class when the library is loaded.
const bool g_registeredAtLoad = [] {
    // Runs during static initialization when the library is loaded; the result is kept in the flag
    // and the load goes on whether or not Register succeeded.
    InitLibraries();
    return SUCCEEDED(TheClass().Register());
}();

}  // namespace
}  // namespace msxml::detail

namespace msxml {

// Registers the shared class object again on request.
HRESULT RegisterClasses() { return detail::TheClass().Register(); }

HRESULT CreateDocument(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    try {
        // The document starts with one reference; QueryInterface adds the caller's and Release
        // drops the first, so on failure the object is freed.
        auto* document = new detail::Document();
        HRESULT hr = document->QueryInterface(riid, ppv);
        document->Release();
        return hr;
    } catch (const std::bad_alloc&) {
        // Only allocation failure is caught, from the document object or the empty tree it builds.
        return E_OUTOFMEMORY;
    }
}

}  // namespace msxml
