#include "serialize.h"

#include <libxml/xmlsave.h>

namespace msxml::detail {
namespace {

std::string SaveTree(xmlNodePtr node)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr) return {};
    xmlDocPtr doc = node->doc;
    // Attribute values of a document without a declared encoding would otherwise get character references. A
    // shared document says UTF-8 already (Tree::Freeze) and is never written here.
    const xmlChar* savedEncoding = nullptr;
    xmlChar* utf8 = nullptr;
    if (doc != nullptr && !xmlStrEqual(doc->encoding, BAD_CAST "UTF-8")) {
        savedEncoding = doc->encoding;
        utf8 = xmlStrdup(BAD_CAST "UTF-8");
        doc->encoding = utf8;
    }
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save != nullptr) {
        xmlSaveTree(save, node);
        xmlSaveClose(save);
    }
    if (utf8 != nullptr) {
        doc->encoding = savedEncoding;
        xmlFree(utf8);
    }
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}

// libxml2 writes a namespace name as it is, where an attribute value has its '&' and '<' escaped: a name that
// holds either would be written as markup that no parser reads. Such a name is written from a copy of the tree
// (the tree itself may be read by other threads at once) that holds it escaped.

bool NameNeedsEscapes(const xmlChar* name)
{
    return name != nullptr && (xmlStrchr(name, '&') != nullptr || xmlStrchr(name, '<') != nullptr);
}

// Whether a namespace declaration in list, or below it, has a name that needs escapes; only list's first node
// when alone.
bool HoldsNameToEscape(xmlNodePtr list, bool alone)
{
    for (xmlNodePtr n = list; n != nullptr; n = alone ? nullptr : n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next)
            if (NameNeedsEscapes(ns->href)) return true;
        if (HoldsNameToEscape(n->children, false)) return true;
    }
    return false;
}

// Gives each namespace declaration in list, or below it, whose name needs escapes the name escaped; false when
// memory runs out.
bool EscapeNames(xmlNodePtr list, bool alone)
{
    for (xmlNodePtr n = list; n != nullptr; n = alone ? nullptr : n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
            if (!NameNeedsEscapes(ns->href)) continue;
            std::string escaped;
            for (const xmlChar* c = ns->href; *c != 0; ++c) {
                if (*c == '&') escaped += "&amp;";
                else if (*c == '<') escaped += "&lt;";
                else escaped += static_cast<char>(*c);
            }
            xmlChar* name = xmlStrdup(BAD_CAST escaped.c_str());
            if (name == nullptr) return false;
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = name;
        }
        if (!EscapeNames(n->children, false)) return false;
    }
    return true;
}

// Each top-level node of the document followed by "\r\n".
std::string SaveDocument(xmlDocPtr doc)
{
    std::string text;
    for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
        text += SaveTree(child);
        text += "\r\n";
    }
    return text;
}

}  // namespace

std::string SerializeNode(xmlNodePtr node)
{
    if (node == nullptr) return {};
    if (node->type == XML_DOCUMENT_NODE) return SerializeDocument(reinterpret_cast<xmlDocPtr>(node), false, false);
    if (node->type == XML_ELEMENT_NODE && HoldsNameToEscape(node, true)) {
        xmlNodePtr copy = xmlDocCopyNode(node, nullptr, 1);
        if (copy == nullptr || !EscapeNames(copy, true)) {
            if (copy != nullptr) xmlFreeNode(copy);
            return {};
        }
        std::string text = SaveTree(copy);
        xmlFreeNode(copy);
        return text;
    }
    std::string text = SaveTree(node);
    if (node->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ') text.erase(0, 1);
    return text;
}

std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration, bool encodingUtf8)
{
    std::string text;
    if (withDeclaration) {
        text = "<?xml version=\"1.0\"";
        if (encodingUtf8) text += " encoding=\"UTF-8\"";
        if (doc->standalone == 1) text += " standalone=\"yes\"";
        if (doc->standalone == 0) text += " standalone=\"no\"";
        text += "?>\r\n";
    }
    if (!HoldsNameToEscape(doc->children, false)) return text + SaveDocument(doc);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    if (copy == nullptr || !EscapeNames(copy->children, false)) {
        if (copy != nullptr) xmlFreeDoc(copy);
        return {};
    }
    text += SaveDocument(copy);
    xmlFreeDoc(copy);
    return text;
}

}  // namespace msxml::detail
