// IXMLDOMNode: XPath selections, XSLT transformations and the elements of a name.
#include <vector>

#include "convert.h"
#include "document.h"
#include "lists.h"
#include "xpath.h"
#include "xslt.h"

namespace msxml::detail::node {
namespace {

// The nodes that the expression selects from self; the caller holds the lock.
HRESULT Select(const NodeRef& self, BSTR expression, std::vector<xmlNodePtr>& found)
{
    std::string reason;
    if (!detail::SelectNodes(self.tree->doc, self.node, Utf8(expression), found, reason)) return Fail(E_FAIL, reason);
    return S_OK;
}

}  // namespace

HRESULT SelectNodes(INodeInternal* object, BSTR expression, IXMLDOMNodeList** nodes)
{
    if (nodes == nullptr) return E_POINTER;
    *nodes = nullptr;
    auto [lock, self] = Enter(object);
    std::vector<xmlNodePtr> found;
    if (HRESULT hr = Select(self, expression, found); FAILED(hr)) return hr;
    std::vector<CComPtr<IXMLDOMNode>> objects;
    objects.reserve(found.size());
    for (xmlNodePtr n : found)
        if (auto object = self.doc->Wrap(self.tree, n)) objects.push_back(std::move(object));
    *nodes = new SnapshotList(std::move(objects));
    return S_OK;
}

HRESULT SelectSingleNode(INodeInternal* object, BSTR expression, IXMLDOMNode** node)
{
    if (node == nullptr) return E_POINTER;
    *node = nullptr;
    auto [lock, self] = Enter(object);
    std::vector<xmlNodePtr> found;
    if (HRESULT hr = Select(self, expression, found); FAILED(hr)) return hr;
    for (xmlNodePtr n : found)
        if (auto object = self.doc->Wrap(self.tree, n)) return OutNode(object, node);
    return S_FALSE;
}

HRESULT TransformNode(INodeInternal* object, IXMLDOMNode* stylesheet, BSTR* output)
{
    if (output == nullptr) return E_POINTER;
    *output = nullptr;
    CComPtr<INodeInternal> styleObject;
    if (!Resolve(stylesheet, styleObject)) return E_INVALIDARG;
    xmlDocPtr sourceCopy = nullptr;
    xmlDocPtr styleCopy = nullptr;
    CompiledStylesheetPtr compiled;
    TreePtr styleTree;  // a frozen tree that keeps what its content compiles to
    bool allowDocument = false;
    {
        auto locks = Document::LockBoth(*object->Owner(), *styleObject->Owner());
        NodeRef self = object->Self();
        NodeRef style = styleObject->Self();
        sourceCopy = CopyForTransform(self.node);
        // A whole document as stylesheet is compiled once: its tree is frozen (a change of the document copies it
        // first) and keeps the compiled form for the next transformation with it.
        if (style.node->type == XML_DOCUMENT_NODE && style.tree->Freeze()) {
            styleTree = style.tree;
            compiled = styleTree->Stylesheet();
        }
        if (!compiled) styleCopy = CopyForTransform(style.node);
        allowDocument = style.doc->AllowsDocumentFunction();
    }
    if (sourceCopy == nullptr || (!compiled && styleCopy == nullptr)) {
        if (sourceCopy != nullptr) xmlFreeDoc(sourceCopy);
        if (styleCopy != nullptr) xmlFreeDoc(styleCopy);
        return E_OUTOFMEMORY;
    }
    std::string text, reason;
    if (!compiled) {
        compiled = CompileStylesheet(styleCopy, reason);
        if (!compiled) {
            xmlFreeDoc(sourceCopy);
            return Fail(E_FAIL, reason);
        }
        if (styleTree) styleTree->KeepStylesheet(compiled);
    }
    if (!Transform(sourceCopy, *compiled, allowDocument, text, reason)) return Fail(E_FAIL, reason);
    return OutBstr(text, output);
}

namespace {

// The elements under root (all, or those of the qualified name) in document order.
std::vector<xmlNodePtr> ElementsUnder(xmlNodePtr root, const std::string& wanted, bool all)
{
    std::vector<xmlNodePtr> found;
    xmlNodePtr n = HasChildrenOfItsOwn(root) ? root->children : nullptr;
    while (n != nullptr) {
        if (n->type == XML_ELEMENT_NODE && (all || HasQName(n, wanted))) found.push_back(n);
        if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
            n = n->children;
            continue;
        }
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n == root) n = nullptr;
        }
        if (n != nullptr) n = n->next;
    }
    return found;
}

}  // namespace

HRESULT ElementsByTagName(INodeInternal* object, BSTR name, IXMLDOMNodeList** elements)
{
    if (elements == nullptr) return E_POINTER;
    *elements = nullptr;
    std::string wanted = Utf8(name);
    bool all = wanted == "*";
    auto [lock, self] = Enter(object);
    // Those of a whole document are kept with its tree: asked again, they take no walk of the tree.
    std::shared_ptr<const std::vector<xmlNodePtr>> under;
    if (self.node->type == XML_DOCUMENT_NODE) {
        // The node by a name of its own: a lambda may not capture a structured binding (clang before 16).
        const xmlNodePtr document = self.node;
        under = self.tree->Kept<std::vector<xmlNodePtr>>("elements named " + wanted, [&] {
            return std::make_shared<const std::vector<xmlNodePtr>>(ElementsUnder(document, wanted, all));
        });
    } else {
        under = std::make_shared<const std::vector<xmlNodePtr>>(ElementsUnder(self.node, wanted, all));
    }
    std::vector<CComPtr<IXMLDOMNode>> found;
    found.reserve(under->size());
    for (xmlNodePtr n : *under) found.push_back(self.doc->Wrap(self.tree, n));
    *elements = new SnapshotList(std::move(found));
    return S_OK;
}

}  // namespace msxml::detail::node
