// Internal entities. The parser leaves each reference to an internal entity in the tree as an entity reference
// node, in attribute values as in content, and keeps what the entity stands for as the children of its
// declaration; every reading of a value (text, XPath) expands the references through those. Parsing refuses a
// document with a reference that cannot be expanded, and gives each attribute value that holds one its whole
// value as one text (parse.cpp), so every reference of a loaded document can be expanded, and only content holds
// them. What is here keeps that true where trees are copied: a copy of a document keeps what its entities stand
// for, and a copy of a node for another document, or for a transformation, holds what its references stand for in
// their place.
#pragma once

#include <libxml/entities.h>
#include <libxml/tree.h>

namespace msxml::detail {

// How deep entity references are followed inside one another, wherever they are expanded or counted.
inline constexpr int kMaxEntityDepth = 40;

// The entity that a reference of doc by that name expands to: a predefined one, or an internal one whose content
// the parser read (or that stands for nothing). Null for an undeclared entity and for an external one, which is
// never loaded.
xmlEntityPtr ExpandableEntity(xmlDocPtr doc, const xmlChar* name);

// A copy of doc (xmlCopyDoc) whose internal entities stand for what those of doc do: xmlCopyDtd copies only their
// declarations. Null when memory runs out.
xmlDocPtr CopyDocument(xmlDocPtr doc);
// The same for copy, which holds a copy of doc's internal subset already; false when memory runs out.
bool CopyEntityContent(xmlDocPtr doc, xmlDocPtr copy);

// A copy of node (xmlDocCopyNode) for target, another document or another tree, whose entity references are
// replaced by what they stand for in node's document: target need not declare those entities, or may declare
// others of the same names. Null when memory runs out; node is no entity reference itself.
xmlNodePtr CopyNodeInto(xmlNodePtr node, xmlDocPtr target, int extended);

// Gives each attribute in list and below it whose value holds entity references its whole value as one text,
// the references expanded: a value of many pieces is read (by libxml2 too, for XPath) in time that grows with
// their number times its length. A namespace declaration whose name holds references (the parser leaves them
// in it as written, and an ampersand as "&#38;") gets the name they stand for. false when memory runs out.
bool ExpandAttributeValues(xmlDocPtr doc, xmlNodePtr list);

// Whether a namespace name as the parser left it holds references.
bool HoldsReferences(const xmlChar* namespaceName);
// The name as text and entity reference nodes of doc (null when it is empty, or memory runs out).
xmlNodePtr NamespaceNamePieces(xmlDocPtr doc, const xmlChar* namespaceName);

// Replaces every entity reference in list and below it (attribute values included) by a copy of what it stands
// for in from, for target, the document that list belongs to; an attribute whose value held a reference holds its
// whole value as one text. false when memory runs out (some references may then be left).
bool ExpandReferences(xmlNodePtr list, xmlDocPtr from, xmlDocPtr target);

}  // namespace msxml::detail
