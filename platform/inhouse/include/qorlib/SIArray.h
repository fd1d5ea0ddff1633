// QorLib301::SIArray<T>: the in-house growable array.
#pragma once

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

    void removeAt(std::size_t index)
    {
        if (index >= m_items.size()) throw std::out_of_range("SIArray::removeAt");
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void removeAll() noexcept { m_items.clear(); }

    auto begin() noexcept { return m_items.begin(); }
    auto end() noexcept { return m_items.end(); }
    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }

private:
    std::vector<T> m_items;
};

}  // namespace QorLib301
