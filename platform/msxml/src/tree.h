// The libxml2 trees behind the DOM objects and what the objects read off their nodes.
//
// Ownership lives here alone: a Tree owns one libxml2 document and the subtrees that are not linked into it
// (removed nodes, nodes created for it). Node objects hold the Tree they belong to; a detached subtree is freed
// when the last object that refers into it goes, the rest with the Tree.
//
// A Tree is private to one document object, or shared: a document loaded from another document shares the
// other's tree instead of copying it. A shared tree is frozen: nothing changes it again, so any number of
// documents read it at once, each under its own lock only, and each finds its own node objects for its nodes.
// The first change through one of them gives that document a private copy first (PrivateCopy). The caller of
// every member of a private tree holds the lock of the one document it belongs to.
//
// What a walk over a tree's content found (the elements of a name) is kept
// with the tree for the next walk of the same kind (Kept): on a frozen tree for as long as the tree lives, since
// its content never changes, and on a private tree until its next change (Changed).
#pragma once

#include <libxml/tree.h>
#include <libxml/dict.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "msxml/msxml.h"

namespace msxml::detail {

class Tree;
using TreePtr = std::shared_ptr<Tree>;
class CompiledStylesheet;

class Tree {
public:
    explicit Tree(xmlDocPtr doc, bool hadDeclaration = false, xmlDictPtr namesFrom = nullptr)
        : doc(doc), hadDeclaration(hadDeclaration), namesFrom_(namesFrom)
    {
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree();

    // Takes n out of its place; it becomes a detached root.
    void Unlink(xmlNodePtr n);
    // Links child (a detached root) under parent before ref (null: at the end), without merging text nodes.
    void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref);
    // Keeps a node made for this tree that is linked nowhere yet.
    void Adopt(xmlNodePtr n) { detached_.insert(n); }
    // Frees the detached subtree that holds n once no node of it has an object (hasObject).
    void CollectDetached(xmlNodePtr n, const std::function<bool(xmlNodePtr)>& hasObject);

    // Sharing. Freeze makes the tree shareable: it succeeds when the tree holds no detached subtree (those are
    // its one document's alone), and it is done once, by the one document that holds the tree, under its lock.
    bool Frozen() const { return frozen_.load(std::memory_order_acquire); }
    bool Freeze();
    // A private tree with the content of this one (detached subtrees are not copied). Each node of `wanted` (nodes
    // of this tree that objects stand for) is mapped to its copy in `copies`; a node found nowhere is left out.
    // Null when memory runs out. The copy of a frozen tree takes the names of its elements and attributes from the
    // dictionary that this tree's names came from (nothing writes to it once the tree is frozen) instead of a
    // string of its own for each: the copy's own dictionary looks there first.
    TreePtr PrivateCopy(const std::unordered_set<xmlNodePtr>& wanted,
                        std::unordered_map<xmlNodePtr, xmlNodePtr>& copies) const;
    // Up to this many wanted nodes are found in the copy from their places in the original; more by one walk of
    // both.
    static constexpr std::size_t kFoundByPlace = 64;
    // What a frozen tree compiles to as a stylesheet, kept for the next transformation with it (its content
    // never changes); null until KeepStylesheet. Any thread may call both.
    std::shared_ptr<const CompiledStylesheet> Stylesheet() const;
    void KeepStylesheet(std::shared_ptr<const CompiledStylesheet> compiled);

    // What make found on this tree's content under key, made on the first call and kept while the content stays as
    // it is; null (and nothing kept) when make gives null. Several threads may call it on a frozen tree: one makes,
    // the others wait for it. Keys name the kind of walk too: each key always holds the same type.
    template <class T, class Make>
    std::shared_ptr<const T> Kept(const std::string& key, Make&& make)
    {
        std::lock_guard<std::mutex> guard(keptMutex_);
        if (auto found = kept_.find(key); found != kept_.end()) return std::static_pointer_cast<const T>(found->second);
        std::shared_ptr<const T> made = make();
        if (made) kept_.emplace(key, made);
        return made;
    }
    // The content of this private tree is about to change or has changed: what was kept of it goes. Every change
    // of a tree's nodes, attributes, texts or namespace declarations calls it (ToChange, Link, Unlink).
    void Changed();

    xmlDocPtr const doc;
    const bool hadDeclaration;  // the parsed source had an XML declaration

private:
    // The dictionary that this tree's own dictionary looks names up in first (a copy's), or null: a copy of a copy
    // looks in the same one, so that dictionaries do not chain from copy to copy. The document's dictionary holds
    // a reference to it.
    xmlDictPtr const namesFrom_;
    std::set<xmlNodePtr> detached_;
    std::atomic<bool> frozen_{false};
    mutable std::mutex stylesheetMutex_;
    std::shared_ptr<const CompiledStylesheet> stylesheet_;
    std::mutex keptMutex_;
    std::unordered_map<std::string, std::shared_ptr<const void>> kept_;
};

// A tree with an empty document.
TreePtr EmptyTree();

// Facts of a node.
std::string QName(xmlNodePtr n);  // prefix:name of elements and attributes, the name of others
bool HasQName(xmlNodePtr n, const std::string& qname);  // QName(n) == qname, without building it
DOMNodeType TypeOf(xmlNodePtr n);
bool HasChildrenOfItsOwn(xmlNodePtr n);  // elements and documents

// Attributes of an element by qualified name; namespace declarations ("xmlns", "xmlns:p") are not attributes.
xmlAttrPtr FindAttr(xmlNodePtr element, const std::string& qname);
xmlNsPtr FindNamespaceDeclaration(xmlNodePtr element, const std::string& qname);
std::string AttrValue(xmlAttrPtr attr);
void SetAttrValue(xmlAttrPtr attr, const std::string& value);

}  // namespace msxml::detail
