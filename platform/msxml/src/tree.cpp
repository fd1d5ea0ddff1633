#include "tree.h"

#include "convert.h"

namespace msxml::detail {
namespace {

void FreeSubtree(xmlNodePtr n)
{
    if (n->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
    else
        xmlFreeNode(n);
}

bool HasObjects(xmlNodePtr n)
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

xmlNodePtr RootOf(xmlNodePtr n)
{
    while (n->parent != nullptr) n = n->parent;
    return n;
}

}  // namespace

Tree::~Tree()
{
    for (xmlNodePtr n : detached_) FreeSubtree(n);
    xmlFreeDoc(doc);
}

void Tree::CollectDetached(xmlNodePtr n)
{
    xmlNodePtr root = RootOf(n);
    auto found = detached_.find(root);
    if (found == detached_.end() || HasObjects(root)) return;
    detached_.erase(found);
    FreeSubtree(root);
}

void Tree::Unlink(xmlNodePtr n)
{
    if (n->parent != nullptr) {
        if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE)
            xmlDOMWrapRemoveNode(nullptr, doc, n, 0);  // keeps namespace references valid
        if (n->parent != nullptr) xmlUnlinkNode(n);
    }
    detached_.insert(n);
}

void Tree::Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref)
{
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

xmlAttrPtr FindAttr(xmlNodePtr element, const std::string& qname)
{
    if (element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next)
        if (QName(reinterpret_cast<xmlNodePtr>(a)) == qname) return a;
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
