// The text of a node as the DOM's `text` gives it.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace msxml::detail {

// The descendant text (internal entities expanded): white space at the ends of each text piece is dropped, and
// pieces that white space separated are joined by one blank.
std::string NodeText(xmlNodePtr node);

}  // namespace msxml::detail
