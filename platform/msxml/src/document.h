// DOMDocument40: the document object. It holds the tree of what it loaded last, the lock that every access
// to that tree, or to a tree it held before, takes, and the node objects that stand for the nodes of those trees.
//
// A document loaded from another one (load with a document, save into a document, a deep cloneNode of a
// document) shares the other's tree while neither changes: the tree is frozen, and the first change through
// either document gives that document a private copy (ToChange), to which its node objects move. Each document
// keeps its own node objects, so identity, ownerDocument and every result are those of a deep copy.
//
// What a walk over a tree found (the elements of a name) is kept with the tree: the documents that share a frozen
// tree share it, and a change gives the changing side a tree of its own without it (a private tree drops it at each
// change).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "node.h"
#include "parse.h"

namespace msxml::detail {

class NodeObject;

class Document final : public NodeMethods<IXMLDOMDocument2> {
public:
    // An empty document, or one over a tree.
    Document();
    explicit Document(TreePtr tree);

    // The lock of this document's trees; LockBoth takes the locks of two documents (or one) in one ordered step,
    // which is how every operation that reaches two documents locks them.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    static std::scoped_lock<std::recursive_mutex, std::recursive_mutex> LockBoth(Document& a, Document& b)
    {
        return std::scoped_lock<std::recursive_mutex, std::recursive_mutex>(a.mutex_, b.mutex_);
    }

    // The object of node n of tree with a reference: this document for its own document node, else the node's
    // object. Null for no node. The caller holds the lock.
    CComPtr<IXMLDOMNode> Wrap(const TreePtr& tree, xmlNodePtr n);
    // The node objects of this document by their node; the caller holds the lock. NodeObject keeps the entries.
    std::unordered_map<xmlNodePtr, NodeObject*>& Objects() { return objects_; }
    bool HasObject(xmlNodePtr n) const { return objects_.count(n) != 0; }
    // Gives this document a private copy of tree, a frozen tree it reads, and moves the objects that stand for its
    // nodes there; the caller holds the lock. E_OUTOFMEMORY when no copy could be made.
    HRESULT PrivatizeTree(const TreePtr& tree);
    // Frees the detached subtree that holds n (of tree) once none of its nodes has an object; the caller holds
    // the lock.
    void CollectDetached(const TreePtr& tree, xmlNodePtr n);
    // Whether stylesheets held by this document may read with document(); the caller holds the lock.
    bool AllowsDocumentFunction() const { return allowDocumentFunction_; }
    // A new document over tree with this document's settings; the caller holds the lock.
    HRESULT NewWithSettings(TreePtr tree, REFIID riid, void** ppv) const;
    // The tree that a document loaded from this one starts with: this document's own tree, frozen so that both
    // read it, or (when it holds detached nodes, which are this document's alone) a deep copy. Null when memory
    // runs out. The caller holds the lock.
    TreePtr TreeToShare();

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // INodeInternal
    Document* Owner() override { return this; }
    NodeRef Self() override;
    // IXMLDOMDocument
    HRESULT get_documentElement(IXMLDOMElement** element) override;
    HRESULT putref_documentElement(IXMLDOMElement* element) override;
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override;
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
    ~Document() override = default;
    // The limits of what this document loads.
    ParseLimits Limits();
    // Takes what a load gave: its tree, or an empty one and the parse error; Take a tree that is there already.
    HRESULT Finish(ParseOutcome outcome, const std::string& url, VARIANT_BOOL* success);
    HRESULT Take(TreePtr tree, const std::string& url, VARIANT_BOOL* success);
    // Whether any of this document's objects stands for a node of tree.
    bool HoldsObjectsOf(const TreePtr& tree) const;

    std::recursive_mutex mutex_;
    TreePtr tree_;
    std::unordered_map<xmlNodePtr, NodeObject*> objects_;
    bool allowDocumentFunction_ = false;
    ParseLimits limits_;
    ParseOutcome lastError_;
    std::string lastUrl_;
};

}  // namespace msxml::detail
