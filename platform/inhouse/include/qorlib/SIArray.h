// QorLib301::SIArray<T>: the in-house growable array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace QorLib301 {

template <class T>
class SIArray {
public:
    SIArray() = default;
    SIArray(std::initializer_list<T> items) : m_items(items) {}

    // Appends a copy of the item; gives its index.
    std::size_t add(const T& item)
    {
        m_items.push_back(item);
        return m_items.size() - 1;
    }
    std::size_t add(T&& item)
    {
        m_items.push_back(std::move(item));
        return m_items.size() - 1;
    }

    std::size_t size() const noexcept { return m_items.size(); }
    std::size_t getSize() const noexcept { return m_items.size(); }
    bool isEmpty() const noexcept { return m_items.empty(); }

    // Element access checks the index: one outside the array throws std::out_of_range.
    T& operator[](std::size_t index) { return m_items.at(index); }
    const T& operator[](std::size_t index) const { return m_items.at(index); }
    T& getAt(std::size_t index) { return m_items.at(index); }
    const T& getAt(std::size_t index) const { return m_items.at(index); }
    void setAt(std::size_t index, const T& item) { m_items.at(index) = item; }

    // Removes count items from index on; later items move down. A run that does not lie
    // wholly inside the array throws std::out_of_range and removes nothing.
    void removeAt(std::size_t index, std::size_t count = 1)
    {
        if (index > m_items.size() || count > m_items.size() - index) throw std::out_of_range("SIArray::removeAt");
        const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(index);
        m_items.erase(first, first + static_cast<std::ptrdiff_t>(count));
    }
    // Inserts before index (index == size appends); beyond that throws std::out_of_range.
    void insertAt(std::size_t index, const T& item)
    {
        if (index > m_items.size()) throw std::out_of_range("SIArray::insertAt");
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), item);
    }
    // Removes all items; the reserved capacity stays.
    void removeAll() noexcept { m_items.clear(); }

    // Sets the number of items: 0 removes all (capacity stays); fewer drops the items from
    // newSize on; more appends default items. When newSize exceeds the capacity, the array
    // reserves the larger of newSize and capacity plus growBy first; growBy -1 means the
    // item count / 8, but at least 4 and at most 1024.
    void setSize(std::size_t newSize, std::ptrdiff_t growBy = -1)
    {
        if (newSize == 0) {
            m_items.clear();
            return;
        }
        if (newSize > m_items.capacity()) {
            std::size_t grow = growBy < 0 ? std::min<std::size_t>(std::max<std::size_t>(m_items.size() / 8, 4), 1024)
                                          : static_cast<std::size_t>(growBy);
            m_items.reserve(std::max(newSize, m_items.capacity() + grow));
        }
        m_items.resize(newSize);
    }
    std::size_t getCapacity() const noexcept { return m_items.capacity(); }

    // The index of the first item equal to item, or -1.
    std::ptrdiff_t find(const T& item) const
    {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == item) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }

    T* data() noexcept { return m_items.data(); }
    const T* data() const noexcept { return m_items.data(); }

    auto begin() noexcept { return m_items.begin(); }
    auto end() noexcept { return m_items.end(); }
    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }

private:
    std::vector<T> m_items;
};

}  // namespace QorLib301
