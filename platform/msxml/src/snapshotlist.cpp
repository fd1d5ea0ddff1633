/*
 * A node list over a fixed vector of node objects taken when the list was made: item and length
 * read the vector directly, while nextNode and reset share one cursor that a mutex guards.
 */
#include "lists.h"

namespace msxml::detail {

HRESULT SnapshotList::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    bool known = riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMNodeList::kIID;
    return Answer(known ? static_cast<IXMLDOMNodeList*>(this) : nullptr, ppv);
}

HRESULT SnapshotList::get_item(LONG index, IXMLDOMNode** node)
{
    if (node == nullptr) return E_POINTER;
    // An index below zero or past the end gives S_FALSE and a null node; for a list of three,
    // index 3 does.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) {
        *node = nullptr;
        return S_FALSE;
    }
    return OutNode(nodes_[static_cast<size_t>(index)], node);
}

HRESULT SnapshotList::get_length(LONG* length)
{
    if (length == nullptr) return E_POINTER;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
}

HRESULT SnapshotList::nextNode(IXMLDOMNode** node)
{
    if (node == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (next_ >= nodes_.size()) {
        *node = nullptr;
        return S_FALSE;
    }
    return OutNode(nodes_[next_++], node);
}

HRESULT SnapshotList::reset()
{
    std::lock_guard lock(mutex_);
    next_ = 0;
    return S_OK;
}

}  // namespace msxml::detail
