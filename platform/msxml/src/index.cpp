// IXMLDOMElementIndex: elements found by the text of an attribute, through an index of the document's tree that
// is kept with the tree (Tree::Kept) until its content changes.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert.h"
#include "document.h"
#include "win/codepage.h"
#include "xpath.h"

namespace msxml::detail {
namespace {

// The first element of each text of the attribute, among the nodes a path selects, in document order.
using FirstByText = std::unordered_map<std::u16string, xmlNodePtr>;

std::string IndexKey(const std::string& path, const std::string& attribute)
{
    // The length keeps apart paths and attributes that would run together.
    return "element index " + std::to_string(path.size()) + ":" + path + attribute;
}

std::shared_ptr<const FirstByText> BuildIndex(const Tree& tree, const std::string& path, const std::string& attribute,
                                              std::string& reason)
{
    std::vector<xmlNodePtr> selected;
    if (!SelectNodes(tree.doc, reinterpret_cast<xmlNodePtr>(tree.doc), path, selected, reason)) return nullptr;
    auto index = std::make_shared<FirstByText>();
    index->reserve(selected.size());
    for (xmlNodePtr n : selected) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // As getAttribute reads it: the attribute, else a namespace declaration of that name.
        std::string text;
        if (xmlAttrPtr a = FindAttr(n, attribute))
            text = AttrValue(a);
        else if (xmlNsPtr ns = FindNamespaceDeclaration(n, attribute))
            text = Utf8(ns->href);
        else
            continue;
        index->try_emplace(win::FromUtf8(text), n);
    }
    return index;
}

}  // namespace

HRESULT Document::selectElementByAttribute(BSTR path, BSTR attribute, BSTR value, IXMLDOMElement** element)
{
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    const std::string expression = Utf8(path);
    const std::string name = Utf8(attribute);
    const std::u16string wanted(value != nullptr ? std::u16string_view(value, SysStringLen(value)) : std::u16string_view());
    auto lock = Lock();
    const TreePtr tree = tree_;
    std::string reason;
    const std::shared_ptr<const FirstByText> index = tree->Kept<FirstByText>(
        IndexKey(expression, name), [&] { return BuildIndex(*tree, expression, name, reason); });
    if (!index) return Fail(E_FAIL, reason);
    const auto found = index->find(wanted);
    if (found == index->end()) return S_FALSE;
    return OutAs(Wrap(tree, found->second), element);
}

}  // namespace msxml::detail
