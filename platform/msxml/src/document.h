// DOMDocument40: the document object. It holds the tree of what it loaded last and the lock that every access
// to that tree, or to a tree it held before, takes.
#pragma once

#include <mutex>
#include <string>

#include "node.h"
#include "parse.h"

namespace msxml::detail {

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
    // Whether stylesheets held by this document may read with document(); the caller holds the lock.
    bool AllowsDocumentFunction() const { return allowDocumentFunction_; }
    // A new document over doc with this document's settings; the caller holds the lock.
    HRESULT NewWithSettings(xmlDocPtr doc, bool hadDeclaration, REFIID riid, void** ppv) const;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // INodeInternal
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
    // Takes what a load gave: its tree, or an empty one and the parse error.
    HRESULT Finish(ParseOutcome outcome, const std::string& url, VARIANT_BOOL* success);

    std::recursive_mutex mutex_;
    TreePtr tree_;
    bool allowDocumentFunction_ = false;
    ParseLimits limits_;
    ParseOutcome lastError_;
    std::string lastUrl_;
};

}  // namespace msxml::detail
