// Handle maps of the general library: an ordered map from a handle to a value,
// whose new handles come from a generator that several maps may share.
//
// A generator hands out handles from its first value upward (0, 1, 2, ...). The
// arithmetic is done on the handle's unsigned form, so it wraps without
// overflowing; the invalid value is never handed out: after the highest
// handle below it numbering starts again at the first value. A handle still in
// use is skipped, so a freed handle comes back only after the numbering has
// gone round.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/make_shared.hpp>
#include <cstddef>
#include <map>
#include <type_traits>
#include <vector>

#include "win/types.h"

template <class H>
class QMGenHmHandleGenerator {
public:
    QMGenHmHandleGenerator(H invalid, H first) : m_invalid(invalid), m_first(first), m_current(invalid) {}
    virtual ~QMGenHmHandleGenerator() = default;

    H GetInvalid() const { return m_invalid; }
    H GetFirst() const { return m_first; }
    H GetCurrent() const { return m_current; }
    // Sets where numbering goes on from (the next candidate is the one after it).
    void SetCurrent(H current) { m_current = current; }

    // Counts a request for a new handle (the tidy generator may restart numbering here).
    virtual void CountRequest() {}

    // The next candidate, which also becomes the current value: the first value
    // when numbering has not started, else the one after the current value,
    // skipping the invalid value.
    H Step()
    {
        using U = std::make_unsigned_t<H>;
        if (m_current == m_invalid) {
            m_current = m_first;
        } else {
            H next = static_cast<H>(static_cast<U>(static_cast<U>(m_current) + U(1)));
            if (next == m_invalid) next = m_first;
            m_current = next;
        }
        return m_current;
    }

    // Back to the start: the next candidate is the first value.
    void Restart() { m_current = m_invalid; }

private:
    H m_invalid;
    H m_first;
    H m_current;
};

// A generator that can restart its numbering every so many requests (never
// with interval 0, the only interval the component uses).
template <class H>
class QMGenHmHandleGeneratorTidy : public QMGenHmHandleGenerator<H> {
public:
    QMGenHmHandleGeneratorTidy(H invalid = H(-1), H first = H(0), unsigned long tidyInterval = 0)
        : QMGenHmHandleGenerator<H>(invalid, first), m_tidyInterval(tidyInterval)
    {
    }
    void CountRequest() override
    {
        ++m_requests;
        if (m_tidyInterval != 0 && m_requests % m_tidyInterval == 0) Tidy();
    }
    void Tidy() { this->Restart(); }
    unsigned long GetRequestCount() const { return m_requests; }

private:
    unsigned long m_requests = 0;
    unsigned long m_tidyInterval;
};

// Destroys a value that leaves a handle map: deletes a pointer, leaves any other value to its own destructor.
template <class V>
struct QMGenHmDelete {
    void operator()(V& value) const
    {
        if constexpr (std::is_pointer_v<V>) {
            delete value;
            value = nullptr;
        }
    }
};

template <class H, class V, class D = QMGenHmDelete<V>, class G = QMGenHmHandleGeneratorTidy<H>>
class QMGenHmHandleMap {
public:
    using Map = std::map<H, V>;
    using const_iterator = typename Map::const_iterator;
    using Generator = G;

    explicit QMGenHmHandleMap(V defaultValue = V(), boost::shared_ptr<G> generator = boost::shared_ptr<G>())
        : m_default(std::move(defaultValue)), m_generator(generator ? generator : boost::make_shared<G>())
    {
    }
    QMGenHmHandleMap(const QMGenHmHandleMap&) = delete;
    QMGenHmHandleMap& operator=(const QMGenHmHandleMap&) = delete;

    virtual ~QMGenHmHandleMap() { DestroyAll(); }

    virtual void SetHandleGenerator(const QMGenHmHandleMap& other) { m_generator = other.m_generator; }
    virtual void Clear() { DestroyAll(); }
    virtual bool IsEmpty() const { return m_map.empty(); }
    virtual std::size_t Size() const { return m_map.size(); }
    virtual const_iterator Begin() const { return m_map.begin(); }
    virtual const_iterator End() const { return m_map.end(); }
    virtual H GetFirstHandle() const { return m_generator->GetFirst(); }
    virtual std::vector<H> GetHandles() const
    {
        std::vector<H> handles;
        handles.reserve(m_map.size());
        for (const auto& [handle, value] : m_map) handles.push_back(handle);
        return handles;
    }
    virtual std::vector<V> GetValues() const
    {
        std::vector<V> values;
        values.reserve(m_map.size());
        for (const auto& [handle, value] : m_map) values.push_back(value);
        return values;
    }

    // The next free handle: the generator's next candidate, moved past every
    // handle in use that it meets.
    virtual H NewHandle()
    {
        m_generator->CountRequest();
        H candidate = m_generator->Step();
        if (m_map.empty() || candidate < m_map.begin()->first || candidate > m_map.rbegin()->first)
            return candidate;
        // At most one step more than there are handles in use: one of them is free.
        for (std::size_t steps = 0; steps <= m_map.size() && m_map.count(candidate) != 0; ++steps)
            candidate = m_generator->Step();
        return candidate;
    }

    virtual bool Contains(H handle) const { return m_map.count(handle) != 0; }
    virtual bool Find(H handle, V* value = nullptr) const
    {
        auto it = m_map.find(handle);
        if (it == m_map.end()) return false;
        if (value) *value = it->second;
        return true;
    }
    virtual V Get(H handle)
    {
        auto it = m_map.find(handle);
        return it == m_map.end() ? m_default : it->second;
    }
    // Inserts the handle, or replaces the value of a present handle (the old value is destroyed).
    virtual bool Set(H handle, const V& value)
    {
        auto it = m_map.find(handle);
        if (it == m_map.end()) {
            m_map.emplace(handle, value);
            OnAfterInsert(handle);
            return true;
        }
        if (!SameValue(it->second, value)) {
            D()(it->second);
            it->second = value;
        }
        OnAfterReplace(handle);
        return true;
    }
    virtual H Add(const V& value)
    {
        const H handle = NewHandle();
        Set(handle, value);
        return handle;
    }
    virtual bool Remove(H handle)
    {
        auto it = m_map.find(handle);
        if (it == m_map.end()) return false;
        OnBeforeRemove(handle);
        it = m_map.find(handle);  // the hook may have changed the map
        if (it == m_map.end()) return false;
        V value = it->second;
        m_map.erase(it);
        D()(value);
        return true;
    }
    virtual bool Insert(H handle, const V& value)
    {
        if (m_map.count(handle) != 0) return false;
        m_map.emplace(handle, value);
        OnAfterInsert(handle);
        return true;
    }
    virtual V Get(H handle) const
    {
        auto it = m_map.find(handle);
        return it == m_map.end() ? m_default : it->second;
    }

    // The generator, for a test that starts numbering elsewhere.
    G& GetGenerator() { return *m_generator; }
    // Direct access for the change manager's walk (does not take a copy).
    const_iterator LowerBound(H handle) const { return m_map.lower_bound(handle); }
    const_iterator UpperBound(H handle) const { return m_map.upper_bound(handle); }

protected:
    virtual void OnAfterInsert(H) {}
    virtual void OnBeforeRemove(H) {}
    virtual void OnAfterReplace(H) {}

private:
    static bool SameValue(const V& a, const V& b)
    {
        if constexpr (std::is_pointer_v<V>)
            return a == b;
        else
            return false;
    }
    void DestroyAll()
    {
        Map taken;
        taken.swap(m_map);
        for (auto& [handle, value] : taken) D()(value);
    }

    Map m_map;
    V m_default;
    boost::shared_ptr<G> m_generator;
};
