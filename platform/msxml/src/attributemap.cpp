#include "lists.h"

namespace msxml::detail {

// An attribute starts like a node (libxml2 lays them out alike up to prev).
xmlNodePtr AttributeMap::First(xmlNodePtr owner) { return reinterpret_cast<xmlNodePtr>(owner->properties); }

}  // namespace msxml::detail
