#include "tree.h"

#include <algorithm>

#include <string_view>
#include <utility>
#include <vector>

#include "convert.h"
#include "entities.h"

namespace msxml::detail {
namespace {

void FreeSubtree(xmlNodePtr n)
{
    if (n->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
    else
        xmlFreeNode(n);
}

bool HasObjects(xmlNodePtr n, const std::function<bool(xmlNodePtr)>& hasObject)
{
    if (hasObject(n)) return true;
    if (n->type == XML_ELEMENT_NODE) {
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
            if (hasObject(reinterpret_cast<xmlNodePtr>(a))) return true;
        for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
            if (HasObjects(c, hasObject)) return true;
    }
    return false;
}

xmlNodePtr RootOf(xmlNodePtr n)
{
    while (n->parent != nullptr) n = n->parent;
    return n;
}

// Whether a node's children are nodes of the tree that an object can stand for: an entity reference's
// "children" are its entity's declaration, an attribute's the pieces of its value.
bool WalkChildren(xmlNodePtr n)
{
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DTD_NODE;
}

}  // namespace

Tree::~Tree()
{
    for (xmlNodePtr n : detached_) FreeSubtree(n);
    xmlFreeDoc(doc);
}

void Tree::CollectDetached(xmlNodePtr n, const std::function<bool(xmlNodePtr)>& hasObject)
{
    if (Frozen()) return;  // a frozen tree has no detached subtree
    xmlNodePtr root = RootOf(n);
    auto found = detached_.find(root);
    if (found == detached_.end() || HasObjects(root, hasObject)) return;
    detached_.erase(found);
    FreeSubtree(root);
}

bool Tree::Freeze()
{
    if (Frozen()) return true;
    if (!detached_.empty()) return false;
    // Readers must find nothing to write: serialisation asks for UTF-8 (and would set it for the time it writes),
    // and a copy of a node in the xml namespace asks the document for its declaration of that namespace (and
    // would add it).
    if (!xmlStrEqual(doc->encoding, BAD_CAST "UTF-8")) {
        xmlFree(const_cast<xmlChar*>(doc->encoding));
        doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    }
    xmlSearchNs(doc, reinterpret_cast<xmlNodePtr>(doc), BAD_CAST "xml");
    frozen_.store(true, std::memory_order_release);
    return true;
}

std::shared_ptr<const CompiledStylesheet> Tree::Stylesheet() const
{
    std::lock_guard<std::mutex> guard(stylesheetMutex_);
    return stylesheet_;
}

void Tree::KeepStylesheet(std::shared_ptr<const CompiledStylesheet> compiled)
{
    std::lock_guard<std::mutex> guard(stylesheetMutex_);
    if (Frozen() && !stylesheet_) stylesheet_ = std::move(compiled);
}

void Tree::Changed()
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    kept_.clear();
}

namespace {

// The node of the copy that stands where n stands in the original: the same attribute of the copy of its element,
// or the child of the same place under the copy of its parent. Null when the two differ in shape there. Copies
// found on the way are kept in `copies` (the document's own included).
xmlNodePtr CopyAtSamePlace(xmlNodePtr n, std::unordered_map<xmlNodePtr, xmlNodePtr>& copies)
{
    if (const auto found = copies.find(n); found != copies.end()) return found->second;
    if (n->parent == nullptr) return nullptr;
    xmlNodePtr parent = CopyAtSamePlace(n->parent, copies);
    if (parent == nullptr) return nullptr;
    xmlNodePtr at = nullptr;
    if (n->type == XML_ATTRIBUTE_NODE) {
        if (parent->type != XML_ELEMENT_NODE) return nullptr;
        xmlAttrPtr a = n->parent->properties, b = parent->properties;
        for (; a != nullptr && b != nullptr && reinterpret_cast<xmlNodePtr>(a) != n; a = a->next, b = b->next) {
        }
        if (a == nullptr || b == nullptr) return nullptr;
        at = reinterpret_cast<xmlNodePtr>(b);
    } else {
        if (!WalkChildren(n->parent) || !WalkChildren(parent)) return nullptr;
        xmlNodePtr c = n->parent->children, d = parent->children;
        for (; c != nullptr && d != nullptr && c != n; c = c->next, d = d->next) {
        }
        if (c == nullptr || d == nullptr) return nullptr;
        at = d;
    }
    if (at->type != n->type) return nullptr;
    copies.emplace(n, at);
    return at;
}

// What CopyDocument(doc) makes, but with a dictionary of the copy's own that looks names up in `names` first: the
// copies of the nodes take the names found there instead of a string of their own each (nodes copied into a document
// with a dictionary take their names from it), and free none of them. Null when memory runs out.
xmlDocPtr CopyWithNamesFrom(xmlDocPtr doc, xmlDictPtr names)
{
    xmlDocPtr copy = xmlCopyDoc(doc, 0);  // the document node's own settings
    if (copy == nullptr) return nullptr;
    copy->dict = xmlDictCreateSub(names);
    if (copy->dict == nullptr) {
        xmlFreeDoc(copy);
        return nullptr;
    }
    auto failed = [copy] {
        xmlFreeDoc(copy);
        return nullptr;
    };
    if (doc->intSubset != nullptr) {
        copy->intSubset = xmlCopyDtd(doc->intSubset);
        if (copy->intSubset == nullptr) return failed();
        xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(copy->intSubset), copy);
        copy->intSubset->parent = copy;
    }
    // (The copy of the xml namespace's declaration is null: the copy makes its own when asked, as xmlCopyDoc's does.)
    if (doc->oldNs != nullptr) copy->oldNs = xmlCopyNamespaceList(doc->oldNs);
    xmlNodePtr last = nullptr;
    for (xmlNodePtr n = doc->children; n != nullptr; n = n->next) {
        xmlNodePtr c = nullptr;
        if (n->type == XML_DTD_NODE) {
            if (copy->intSubset == nullptr) {
                copy->intSubset = xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(n));
                if (copy->intSubset == nullptr) return failed();
                xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(copy->intSubset), copy);
            }
            c = reinterpret_cast<xmlNodePtr>(copy->intSubset);
        } else {
            c = xmlDocCopyNode(n, copy, 1);
            if (c == nullptr) return failed();
        }
        c->parent = reinterpret_cast<xmlNodePtr>(copy);
        c->next = nullptr;
        c->prev = last;
        if (last != nullptr) last->next = c;
        else copy->children = c;
        last = c;
    }
    copy->last = last;
    if (!CopyEntityContent(doc, copy)) return failed();
    return copy;
}

}  // namespace

TreePtr Tree::PrivateCopy(const std::unordered_set<xmlNodePtr>& wanted,
                          std::unordered_map<xmlNodePtr, xmlNodePtr>& copies) const
{
    copies.clear();
    // Only a frozen tree's dictionary is left alone by its document from now on.
    xmlDictPtr names = Frozen() ? (namesFrom_ != nullptr ? namesFrom_ : doc->dict) : nullptr;
    xmlDocPtr copy = names != nullptr ? CopyWithNamesFrom(doc, names) : CopyDocument(doc);
    if (copy == nullptr) return nullptr;
    auto tree = std::make_shared<Tree>(copy, hadDeclaration, names);
    if (wanted.empty()) return tree;
    // A few wanted nodes are found from their places: up to the document, along their siblings.
    if (wanted.size() <= kFoundByPlace) {
        std::unordered_map<xmlNodePtr, xmlNodePtr> found{{reinterpret_cast<xmlNodePtr>(doc),
                                                          reinterpret_cast<xmlNodePtr>(copy)}};
        bool all = true;
        for (xmlNodePtr n : wanted) all = all && CopyAtSamePlace(n, found) != nullptr;
        if (all) {
            for (xmlNodePtr n : wanted) copies.emplace(n, found.at(n));
            return tree;
        }
    }
    // Otherwise the copy has the shape of the original: walk both at once, in document order, to find the copies
    // of the wanted nodes.
    std::vector<std::pair<xmlNodePtr, xmlNodePtr>> pending;
    pending.emplace_back(reinterpret_cast<xmlNodePtr>(doc), reinterpret_cast<xmlNodePtr>(copy));
    while (!pending.empty() && copies.size() < wanted.size()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (wanted.count(from) != 0) copies.emplace(from, to);
        if (from->type == XML_ELEMENT_NODE) {
            xmlAttrPtr a = from->properties, b = to->properties;
            for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
                if (wanted.count(reinterpret_cast<xmlNodePtr>(a)) != 0)
                    copies.emplace(reinterpret_cast<xmlNodePtr>(a), reinterpret_cast<xmlNodePtr>(b));
        }
        if (!WalkChildren(from)) continue;
        const std::size_t first = pending.size();
        xmlNodePtr c = from->children, d = to->children;
        for (; c != nullptr && d != nullptr && c->type == d->type; c = c->next, d = d->next) pending.emplace_back(c, d);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    return tree;
}

void Tree::Unlink(xmlNodePtr n)
{
    Changed();
    if (n->parent != nullptr) {
        if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE)
            xmlDOMWrapRemoveNode(nullptr, doc, n, 0);  // keeps namespace references valid
        if (n->parent != nullptr) xmlUnlinkNode(n);
    }
    detached_.insert(n);
}

void Tree::Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref)
{
    Changed();
    detached_.erase(child);
    child->parent = parent;
    if (ref != nullptr) {
        child->next = ref;
        child->prev = ref->prev;
        if (ref->prev != nullptr) ref->prev->next = child;
        else parent->children = child;
        ref->prev = child;
    } else {
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last != nullptr) parent->last->next = child;
        else parent->children = child;
        parent->last = child;
    }
    if (child->type == XML_ELEMENT_NODE) xmlDOMWrapReconcileNamespaces(nullptr, child, 0);
}

TreePtr EmptyTree() { return std::make_shared<Tree>(xmlNewDoc(BAD_CAST "1.0")); }

std::string QName(xmlNodePtr n)
{
    std::string name = Utf8(n->name);
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr && n->ns->prefix != nullptr)
        return Utf8(n->ns->prefix) + ":" + name;
    return name;
}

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

bool HasChildrenOfItsOwn(xmlNodePtr n) { return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE; }

bool HasQName(xmlNodePtr n, const std::string& qname)
{
    const char* name = reinterpret_cast<const char*>(n->name);
    if (name == nullptr) return false;
    std::string_view rest(qname);
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr && n->ns->prefix != nullptr) {
        std::string_view prefix(reinterpret_cast<const char*>(n->ns->prefix));
        if (rest.size() <= prefix.size() || rest.substr(0, prefix.size()) != prefix || rest[prefix.size()] != ':')
            return false;
        rest.remove_prefix(prefix.size() + 1);
    }
    return rest == name;
}

xmlAttrPtr FindAttr(xmlNodePtr element, const std::string& qname)
{
    if (element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next)
        if (HasQName(reinterpret_cast<xmlNodePtr>(a), qname)) return a;
    return nullptr;
}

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

std::string AttrValue(xmlAttrPtr attr)
{
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string text = Utf8(value);
    xmlFree(value);
    return text;
}

void SetAttrValue(xmlAttrPtr attr, const std::string& value)
{
    xmlFreeNodeList(attr->children);
    attr->children = attr->last = nullptr;
    xmlNodePtr text = xmlNewDocText(attr->doc, BAD_CAST value.c_str());
    if (text == nullptr) return;
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = attr->last = text;
}

}  // namespace msxml::detail
