// XPath 1.0 selections.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace msxml::detail {

// The nodes that the expression selects from context (namespace nodes left out); false with a reason when the
// expression fails or selects no node set.
bool SelectNodes(xmlDocPtr doc, xmlNodePtr context, const std::string& expression, std::vector<xmlNodePtr>& out,
                 std::string& reason);

}  // namespace msxml::detail
