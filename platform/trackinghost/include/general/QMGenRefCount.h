// The host's intrusive reference count: the interface every reference-counted
// framework object answers, and its one implementation. A new object starts
// with no reference; the first boost::intrusive_ptr that takes it adds one, and
// the last release deletes it. A class may start with one reference of its own
// (QMGenRefCountImpl's protected constructor) when it hands out a pointer that
// the receiver adopts without adding one.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "win/types.h"

class QMIGenRefCount {
public:
    virtual LONG AddRef() const = 0;
    virtual LONG Release() const = 0;

protected:
    virtual ~QMIGenRefCount() = default;
};

template <class Interface>
class QMGenRefCountImpl : public Interface {
public:
    LONG AddRef() const override { return ++m_count; }
    LONG Release() const override
    {
        const LONG left = --m_count;
        if (left == 0) delete this;
        return left;
    }
    LONG GetRefCount() const { return m_count; }

protected:
    QMGenRefCountImpl() = default;
    explicit QMGenRefCountImpl(LONG initialCount) : m_count(initialCount) {}
    // A copy is a new object: it starts without references of its own.
    QMGenRefCountImpl(const QMGenRefCountImpl& other) : Interface(other) {}
    QMGenRefCountImpl& operator=(const QMGenRefCountImpl&) { return *this; }
    ~QMGenRefCountImpl() override = default;

private:
    mutable LONG m_count = 0;
};

using QMGenRefCount = QMGenRefCountImpl<QMIGenRefCount>;

// boost::intrusive_ptr finds these by argument-dependent lookup.
inline void intrusive_ptr_add_ref(const QMIGenRefCount* p) { p->AddRef(); }
inline void intrusive_ptr_release(const QMIGenRefCount* p) { p->Release(); }
