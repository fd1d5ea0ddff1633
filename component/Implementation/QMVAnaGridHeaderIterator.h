// A position along one axis of the results grid, as a header counts it: a
// small value record, copied freely. A plain iterator walks one header's
// items (every item, or only the checked ones) and ends after its count; a
// nested one counts the positions of this header and every header inside it
// on its axis, and never ends by itself: its user bounds the walk.
#pragma once

#include <cstdint>

class QMVAnaGridHeaderIterator {
public:
    QMVAnaGridHeaderIterator() = default;
    QMVAnaGridHeaderIterator(bool allItems, bool nested, uint32_t count)
        : m_allItems(allItems), m_nested(nested), m_count(count)
    {
    }

    // One step on; false (and the position unchanged) past the end of a plain iterator.
    bool Next()
    {
        const int32_t next = m_position + 1;
        if (m_nested || (next >= 0 && static_cast<uint32_t>(next) < m_count)) {
            m_position = next;
            return true;
        }
        return false;
    }
    void Advance(int32_t steps) { m_position += steps; }
    bool IsValid() const { return m_position != -1; }
    uint32_t GetCount() const { return m_count; }

    int32_t GetPosition() const { return m_position; }
    bool IsAllItems() const { return m_allItems; }
    bool IsNested() const { return m_nested; }

private:
    int32_t m_position = -1;
    bool m_allItems = false;
    bool m_nested = false;
    uint32_t m_count = 0;
};
