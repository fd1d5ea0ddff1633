// QorLib301::SIMap<K, V>: the in-house ordered map (keys ordered by operator<).
#pragma once

#include <cstddef>
#include <map>
#include <utility>

namespace QorLib301 {

template <class K, class V>
class SIMap {
public:
    using iterator = typename std::map<K, V>::iterator;
    using const_iterator = typename std::map<K, V>::const_iterator;

    // Inserts the pair; false (and nothing changes) when the key is present.
    bool insert(const K& key, const V& value) { return m_items.emplace(key, value).second; }
    // Inserts or overwrites.
    void setAt(const K& key, const V& value) { m_items.insert_or_assign(key, value); }
    // Copies the value of the key into value; false (value unchanged) when absent.
    bool lookup(const K& key, V& value) const
    {
        const auto it = m_items.find(key);
        if (it == m_items.end()) return false;
        value = it->second;
        return true;
    }
    bool contains(const K& key) const { return m_items.find(key) != m_items.end(); }
    iterator find(const K& key) { return m_items.find(key); }
    const_iterator find(const K& key) const { return m_items.find(key); }
    // The value of the key, inserted as V() when absent.
    V& operator[](const K& key) { return m_items[key]; }
    // Removes the key; false when it was absent.
    bool remove(const K& key) { return m_items.erase(key) != 0; }
    void removeAll() noexcept { m_items.clear(); }

    std::size_t size() const noexcept { return m_items.size(); }
    std::size_t getSize() const noexcept { return m_items.size(); }
    bool isEmpty() const noexcept { return m_items.empty(); }

    iterator begin() noexcept { return m_items.begin(); }
    iterator end() noexcept { return m_items.end(); }
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }

private:
    std::map<K, V> m_items;
};

}  // namespace QorLib301
