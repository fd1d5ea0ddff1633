#include "entities.h"

#include <libxml/hash.h>

#include <string>

namespace msxml::detail {
namespace {

// Gives each internal entity of copy without content a copy of the content of its namesake in doc.
struct EntityContentCopy {
    xmlDocPtr doc;
    xmlDocPtr copy;
    bool failed = false;
};

void CopyOneEntityContent(void* payload, void* data, const xmlChar* name)
{
    auto entity = static_cast<xmlEntityPtr>(payload);
    auto& job = *static_cast<EntityContentCopy*>(data);
    if (job.failed || entity->etype != XML_INTERNAL_GENERAL_ENTITY || entity->children != nullptr) return;
    xmlEntityPtr original = xmlGetDocEntity(job.doc, name);
    if (original == nullptr || original->etype != XML_INTERNAL_GENERAL_ENTITY || original->children == nullptr) return;
    xmlNodePtr content = xmlDocCopyNodeList(job.copy, original->children);
    if (content == nullptr) {
        job.failed = true;
        return;
    }
    entity->children = content;
    for (xmlNodePtr n = content; n != nullptr; n = n->next) {
        n->parent = reinterpret_cast<xmlNodePtr>(entity);
        entity->last = n;
    }
    entity->owner = 1;  // freed with the declaration
}

// Puts the list from first on in the place of n (in content or in an attribute's value) and frees n; a null list
// only takes n out.
void PutInPlaceOf(xmlNodePtr n, xmlNodePtr first)
{
    xmlNodePtr last = first;
    for (xmlNodePtr r = first; r != nullptr; r = r->next) {
        r->parent = n->parent;
        last = r;
    }
    xmlNodePtr before = n->prev;
    xmlNodePtr after = n->next;
    if (first == nullptr) {
        first = after;
        last = before;
    } else {
        first->prev = before;
        last->next = after;
    }
    if (before != nullptr) before->next = first;
    else if (n->parent != nullptr) n->parent->children = first;
    if (after != nullptr) after->prev = last;
    else if (n->parent != nullptr) n->parent->last = last;
    n->prev = n->next = nullptr;
    n->parent = nullptr;
    xmlFreeNode(n);
}

// The text of an attribute value's pieces, its references expanded in from. An entity that an attribute value
// references holds no markup (the parser refuses a '<' there): text and references only.
void AppendValueText(xmlDocPtr from, xmlNodePtr list, std::string& out, int depth)
{
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content != nullptr) out += reinterpret_cast<const char*>(n->content);
        } else if (n->type == XML_ENTITY_REF_NODE && depth < kMaxEntityDepth) {
            xmlEntityPtr entity = ExpandableEntity(from, n->name);
            if (entity == nullptr) continue;
            if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                if (entity->content != nullptr) out += reinterpret_cast<const char*>(entity->content);
            } else {
                AppendValueText(from, entity->children, out, depth + 1);
            }
        }
    }
}

bool HoldsReference(xmlNodePtr list)
{
    for (xmlNodePtr n = list; n != nullptr; n = n->next)
        if (n->type == XML_ENTITY_REF_NODE) return true;
    return false;
}

// Gives an attribute value of the element that holds a reference its whole value, expanded in from, as one text
// of target.
bool ExpandValues(xmlNodePtr element, xmlDocPtr from, xmlDocPtr target, int depth)
{
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
        if (!HoldsReference(a->children)) continue;
        std::string value;
        AppendValueText(from, a->children, value, depth);
        xmlNodePtr text = xmlNewDocText(target, BAD_CAST value.c_str());
        if (text == nullptr) return false;
        xmlFreeNodeList(a->children);
        text->parent = reinterpret_cast<xmlNodePtr>(a);
        a->children = a->last = text;
    }
    return true;
}

// The elements of an entity were read where none of the document's namespace declarations was in scope:
// libxml2 declares each prefix it could not bind on the element that uses it, with no namespace name (a null
// href), and points the element's descendants and attributes of that prefix at that declaration (the element
// itself at none). Where the entity is referenced its prefixes are bound: this gives those declarations the
// namespace that is in scope at context, the place of the reference (or, for a node copied away from its
// declarations, on the document element of from), so that what the entity stands for reads as its text would
// read in that place.
void BindEntityPrefixes(xmlNodePtr first, xmlNodePtr stop, xmlNodePtr context, xmlDocPtr from)
{
    for (xmlNodePtr n = first; n != nullptr && n != stop; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr unbound = n->nsDef; unbound != nullptr; unbound = unbound->next) {
            if (unbound->href != nullptr || xmlStrEqual(unbound->prefix, BAD_CAST "xml")) continue;
            xmlNsPtr bound = context != nullptr ? xmlSearchNs(context->doc, context, unbound->prefix) : nullptr;
            if (bound == nullptr || bound->href == nullptr) {
                xmlNodePtr root = xmlDocGetRootElement(from);
                bound = root != nullptr ? xmlSearchNs(from, root, unbound->prefix) : nullptr;
            }
            if (bound == nullptr || bound->href == nullptr) continue;
            unbound->href = xmlStrdup(bound->href);
            if (n->ns == nullptr) n->ns = unbound;
        }
        BindEntityPrefixes(n->children, nullptr, context, from);
    }
}

// ExpandReferences for the nodes from first up to stop (null: the end of the list).
bool ExpandRun(xmlNodePtr first, xmlNodePtr stop, xmlDocPtr from, xmlDocPtr target, int depth)
{
    for (xmlNodePtr n = first; n != nullptr && n != stop;) {
        xmlNodePtr next = n->next;
        if (n->type == XML_ENTITY_REF_NODE) {
            // Parsing refused what cannot be expanded; anything else stays as it is.
            xmlEntityPtr entity = depth < kMaxEntityDepth ? ExpandableEntity(from, n->name) : nullptr;
            if (entity != nullptr) {
                // An internal entity without content stands for nothing.
                xmlNodePtr content = nullptr;
                if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                    content = xmlNewDocText(target, entity->content);
                    if (content == nullptr) return false;
                } else if (entity->children != nullptr) {
                    content = xmlDocCopyNodeList(target, entity->children);
                    if (content == nullptr) return false;
                }
                xmlNodePtr context = n->parent;
                PutInPlaceOf(n, content);
                BindEntityPrefixes(content, next, context, from);
                // What the entity stands for may hold references of its own.
                if (content != nullptr && !ExpandRun(content, next, from, target, depth + 1)) return false;
            }
        } else if (n->type == XML_ELEMENT_NODE) {
            if (!ExpandValues(n, from, target, depth) || !ExpandRun(n->children, nullptr, from, target, depth))
                return false;
        }
        n = next;
    }
    return true;
}

}  // namespace

xmlEntityPtr ExpandableEntity(xmlDocPtr doc, const xmlChar* name)
{
    xmlEntityPtr entity = doc != nullptr ? xmlGetDocEntity(doc, name) : nullptr;
    if (entity == nullptr) return nullptr;
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return entity;
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) return nullptr;
    // Content that the parser never read stands for nothing it could tell.
    if (entity->children == nullptr && entity->content != nullptr && entity->content[0] != 0) return nullptr;
    return entity;
}

bool CopyEntityContent(xmlDocPtr doc, xmlDocPtr copy)
{
    if (copy->intSubset == nullptr || copy->intSubset->entities == nullptr) return true;
    EntityContentCopy job{doc, copy};
    xmlHashScan(static_cast<xmlHashTablePtr>(copy->intSubset->entities), CopyOneEntityContent, &job);
    return !job.failed;
}

xmlDocPtr CopyDocument(xmlDocPtr doc)
{
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    if (copy != nullptr && !CopyEntityContent(doc, copy)) {
        xmlFreeDoc(copy);
        return nullptr;
    }
    return copy;
}

xmlNodePtr CopyNodeInto(xmlNodePtr node, xmlDocPtr target, int extended)
{
    xmlNodePtr copy = xmlDocCopyNode(node, target, extended);
    if (copy == nullptr || node->type != XML_ELEMENT_NODE) return copy;
    if (!ExpandRun(copy, nullptr, node->doc, target, 0)) {
        xmlFreeNode(copy);
        return nullptr;
    }
    return copy;
}

bool HoldsReferences(const xmlChar* namespaceName)
{
    return namespaceName != nullptr && xmlStrchr(namespaceName, '&') != nullptr;
}

xmlNodePtr NamespaceNamePieces(xmlDocPtr doc, const xmlChar* namespaceName)
{
    return xmlStringGetNodeList(doc, namespaceName);
}

bool ExpandAttributeValues(xmlDocPtr doc, xmlNodePtr list)
{
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (!ExpandValues(n, doc, doc, 0)) return false;
        for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
            if (!HoldsReferences(ns->href)) continue;
            xmlNodePtr pieces = NamespaceNamePieces(doc, ns->href);
            if (pieces == nullptr) return false;
            std::string name;
            AppendValueText(doc, pieces, name, 0);
            xmlFreeNodeList(pieces);
            xmlChar* expanded = xmlStrdup(BAD_CAST name.c_str());
            if (expanded == nullptr) return false;
            // The declaration's elements and attributes point at it, and so take the name too.
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = expanded;
        }
        if (!ExpandAttributeValues(doc, n->children)) return false;
    }
    return true;
}

bool ExpandReferences(xmlNodePtr list, xmlDocPtr from, xmlDocPtr target)
{
    return ExpandRun(list, nullptr, from, target, 0);
}

}  // namespace msxml::detail
