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

}  // namespace

std::string SerializeNode(xmlNodePtr node)
{
    if (node == nullptr) return {};
    if (node->type == XML_DOCUMENT_NODE) return SerializeDocument(reinterpret_cast<xmlDocPtr>(node), false, false);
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
    for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
        text += SaveTree(child);
        text += "\r\n";
    }
    return text;
}

}  // namespace msxml::detail
