// The lists of nodes: selectNodes' and getElementsByTagName's (the nodes found then), childNodes and
// attributes (live: found again on every call).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "document.h"

namespace msxml::detail {

// The nodes found by a selection (snapshotlist.cpp).
class SnapshotList final : public Object<IXMLDOMNodeList> {
public:
    explicit SnapshotList(std::vector<CComPtr<IXMLDOMNode>> nodes) : nodes_(std::move(nodes)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT get_item(LONG index, IXMLDOMNode** node) override;
    HRESULT get_length(LONG* length) override;
    HRESULT nextNode(IXMLDOMNode** node) override;
    HRESULT reset() override;

private:
    ~SnapshotList() override = default;
    const std::vector<CComPtr<IXMLDOMNode>> nodes_;
    size_t next_ = 0;
    std::mutex mutex_;
};

// A live run of siblings under the node of an owner: items and length walk the run anew on every call.
template <class Iface>
class LiveRun : public Object<Iface> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        bool known = riid == IUnknown::kIID || riid == IDispatch::kIID || riid == Iface::kIID;
        return Answer(known ? static_cast<Iface*>(this) : nullptr, ppv);
    }
    HRESULT get_item(LONG index, IXMLDOMNode** item) override
    {
        if (item == nullptr) return E_POINTER;
        *item = nullptr;
        auto [lock, owner] = Enter(owner_);
        xmlNodePtr n = First(owner.node);
        for (LONG i = 0; n != nullptr && i < index; ++i) n = n->next;
        if (index < 0 || n == nullptr) return S_FALSE;
        return OutNode(owner.doc->Wrap(owner.tree, n), item);
    }
    HRESULT get_length(LONG* length) override
    {
        if (length == nullptr) return E_POINTER;
        auto [lock, owner] = Enter(owner_);
        LONG n = 0;
        for (xmlNodePtr c = First(owner.node); c != nullptr; c = c->next) ++n;
        *length = n;
        return S_OK;
    }

protected:
    explicit LiveRun(INodeInternal* owner) : owner_(owner) {}
    ~LiveRun() override = default;
    // The first of the run under the owner's node; the caller holds the lock.
    virtual xmlNodePtr First(xmlNodePtr owner) = 0;

private:
    const CComPtr<INodeInternal> owner_;
};

// The children of a node (childlist.cpp).
class ChildList final : public LiveRun<IXMLDOMNodeList> {
public:
    explicit ChildList(INodeInternal* parent) : LiveRun(parent) {}
    HRESULT nextNode(IXMLDOMNode** item) override;
    HRESULT reset() override;

private:
    ~ChildList() override = default;
    xmlNodePtr First(xmlNodePtr owner) override;
    std::atomic<LONG> next_{0};
};

// The attributes of an element (attributemap.cpp).
class AttributeMap final : public LiveRun<IXMLDOMNamedNodeMap> {
public:
    explicit AttributeMap(INodeInternal* element) : LiveRun(element) {}

private:
    ~AttributeMap() override = default;
    xmlNodePtr First(xmlNodePtr owner) override;
};

}  // namespace msxml::detail
