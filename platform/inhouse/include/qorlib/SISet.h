// QorLib301::SISet<T>: the in-house ordered set, ascending by operator<.
#pragma once

#include <cstddef>
#include <set>

namespace QorLib301 {

template <class T>
class SISet {
public:
    using const_iterator = typename std::set<T>::const_iterator;

    // False (and nothing changes) when the item is present.
    bool insert(const T& item) { return m_items.insert(item).second; }
    bool contains(const T& item) const { return m_items.find(item) != m_items.end(); }
    const_iterator find(const T& item) const { return m_items.find(item); }
    // False when the item was absent.
    bool remove(const T& item) { return m_items.erase(item) != 0; }
    void removeAll() noexcept { m_items.clear(); }

    std::size_t size() const noexcept { return m_items.size(); }
    std::size_t getSize() const noexcept { return m_items.size(); }
    bool isEmpty() const noexcept { return m_items.empty(); }

    // Ascending order.
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }

private:
    std::set<T> m_items;
};

}  // namespace QorLib301
