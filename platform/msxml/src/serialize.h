// Serialisation: the UTF-8 markup of a node or a document as `xml` and `save` write it.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace msxml::detail {

// The markup of a node (no declaration); a document as SerializeDocument without a declaration.
std::string SerializeNode(xmlNodePtr node);
// The declaration when asked for (naming UTF-8 when encodingUtf8), then each top-level node followed by "\r\n".
std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration, bool encodingUtf8);

}  // namespace msxml::detail
