// Inside the in-house library: the resource manager's table of collections.
#pragma once

namespace QorLib301::detail {
// Lets go of the manager's references to every collection it opened.
void DropCollections();
}  // namespace QorLib301::detail
