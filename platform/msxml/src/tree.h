// The libxml2 trees behind the DOM objects and what the objects read off their nodes.
//
// Ownership lives here alone: a Tree owns one libxml2 document and the subtrees that are not linked into it
// (removed nodes, nodes created for it). Node objects hold the Tree they belong to; a libxml2 node points at its
// one node object through _private, which is how a detached subtree knows it is still referenced. A detached
// subtree is freed when the last object that refers into it goes, the rest with the Tree. The caller of every
// member holds the lock of the document the tree belongs to.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <set>
#include <string>

#include "msxml/msxml.h"

namespace msxml::detail {

class Tree {
public:
    explicit Tree(xmlDocPtr doc, bool hadDeclaration = false) : doc(doc), hadDeclaration(hadDeclaration) {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree();

    // Takes n out of its place; it becomes a detached root.
    void Unlink(xmlNodePtr n);
    // Links child (a detached root) under parent before ref (null: at the end), without merging text nodes.
    void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref);
    // Keeps a node made for this tree that is linked nowhere yet.
    void Adopt(xmlNodePtr n) { detached_.insert(n); }
    // Frees the detached subtree that holds n once no node object refers into it.
    void CollectDetached(xmlNodePtr n);

    xmlDocPtr const doc;
    const bool hadDeclaration;  // the parsed source had an XML declaration

private:
    std::set<xmlNodePtr> detached_;
};
using TreePtr = std::shared_ptr<Tree>;

// A tree with an empty document.
TreePtr EmptyTree();

// Facts of a node.
std::string QName(xmlNodePtr n);  // prefix:name of elements and attributes, the name of others
DOMNodeType TypeOf(xmlNodePtr n);
bool HasChildrenOfItsOwn(xmlNodePtr n);  // elements and documents

// Attributes of an element by qualified name; namespace declarations ("xmlns", "xmlns:p") are not attributes.
xmlAttrPtr FindAttr(xmlNodePtr element, const std::string& qname);
xmlNsPtr FindNamespaceDeclaration(xmlNodePtr element, const std::string& qname);
std::string AttrValue(xmlAttrPtr attr);
void SetAttrValue(xmlAttrPtr attr, const std::string& value);

}  // namespace msxml::detail
