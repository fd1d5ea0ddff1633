// QorLib301::CRefCount: an intrusive reference count, base of objects that are
// shared by counted pointers. The count starts at 1 (the creator's reference);
// release destroys the object when the count falls to 0. The count changes
// atomically, so references may be taken and dropped on any thread.
#pragma once

#include <atomic>

#include "win/types.h"

namespace QorLib301 {

class CRefCount {
public:
    CRefCount() noexcept = default;
    // A copy is a new object with its own single reference.
    CRefCount(const CRefCount&) noexcept {}
    CRefCount& operator=(const CRefCount&) noexcept { return *this; }

    // Give the count after the change.
    virtual LONG addRef() noexcept { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    virtual LONG release()
    {
        const LONG count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) delete this;
        return count;
    }
    virtual ~CRefCount() = default;

    LONG getRefCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<LONG> m_refCount{1};
};

// Hooks for boost::intrusive_ptr. Construct the pointer with add_ref = false to take
// over the creator's reference.
inline void intrusive_ptr_add_ref(CRefCount* p) noexcept { p->addRef(); }
inline void intrusive_ptr_release(CRefCount* p) { p->release(); }

}  // namespace QorLib301
