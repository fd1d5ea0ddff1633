/*
 * Builds the DOM text of a node: leaf nodes give their own content, text nodes trimmed, while
 * other nodes gather the text and CDATA pieces beneath them, expanding entity references, and join
 * the trimmed pieces.
 */
#include "text.h"

#include <vector>

#include "entities.h"

namespace msxml::detail {
namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void CollectText(xmlDocPtr doc, xmlNodePtr list, std::vector<std::string>& pieces, int depth)
{
    // Each nested entity expansion raises depth by one, so entities nested past kMaxEntityDepth
    // stop being expanded; elements do not raise it.
    if (depth > kMaxEntityDepth) return;
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (n->content != nullptr) pieces.emplace_back(reinterpret_cast<const char*>(n->content));
            break;
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
            CollectText(doc, n->children, pieces, depth);
            break;
        case XML_ENTITY_REF_NODE: {
            xmlEntityPtr ent = ExpandableEntity(doc, n->name);
            // A reference that ExpandableEntity refuses contributes nothing.
            if (ent == nullptr) break;
            if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                if (ent->content != nullptr) pieces.emplace_back(reinterpret_cast<const char*>(ent->content));
            } else {
                CollectText(doc, ent->children, pieces, depth + 1);
            }
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

std::string NodeText(xmlNodePtr node)
{
    if (node == nullptr) return {};
    switch (node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        if (node->type == XML_TEXT_NODE) {
            size_t b = 0, e = text.size();
            while (b < e && IsWhite(text[b])) ++b;
            while (e > b && IsWhite(text[e - 1])) --e;
            text = text.substr(b, e - b);
        }
        return text;
    }
    default:
        break;
    }
    std::vector<std::string> pieces;
    if (node->type == XML_ENTITY_REF_NODE) {
        // A shallow copy with next cleared lets CollectText expand just this reference without
        // walking on to its siblings.
        xmlNode copy = *node;
        copy.next = nullptr;
        CollectText(node->doc, &copy, pieces, 0);
    } else {
        CollectText(node->doc, node->children, pieces, 0);
    }
    std::string result;
    bool pendingSpace = false;
    for (auto& p : pieces) {
        size_t b = 0, e = p.size();
        while (b < e && IsWhite(p[b])) ++b;
        while (e > b && IsWhite(p[e - 1])) --e;
        if (b == e) {
            if (!p.empty()) pendingSpace = true;
            continue;
        }
        // A blank joins two pieces only when white space lay between them: trailing space of the
        // previous piece, a piece of white space alone, or leading space of this one. Pieces "a "
        // and "b" give "a b"; "a" and "b" give "ab".
        if (!result.empty() && (pendingSpace || b > 0)) result += ' ';
        result.append(p, b, e - b);
        pendingSpace = e < p.size();
    }
    return result;
}

}  // namespace msxml::detail
