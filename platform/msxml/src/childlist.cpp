/*
 * nextNode hands out the child at the cursor through get_item and advances only on S_OK; reset
 * rewinds to zero.
 */
#include "lists.h"

namespace msxml::detail {

HRESULT ChildList::nextNode(IXMLDOMNode** item)
{
    HRESULT hr = get_item(next_.load(), item);
    if (hr == S_OK) ++next_;
    return hr;
}

HRESULT ChildList::reset()
{
    next_ = 0;
    return S_OK;
}

xmlNodePtr ChildList::First(xmlNodePtr owner) { return HasChildrenOfItsOwn(owner) ? owner->children : nullptr; }

}  // namespace msxml::detail
