// QorLib301::SSimpleBuffer: a growable byte buffer that a producer fills in
// place. getBuffer(n) hands out room for n bytes (the bytes held so far are
// kept, up to n); the producer writes into it and then says with
// releaseBuffer(m) how many of those bytes are the content. Until then the
// content is what it was before getBuffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "win/types.h"

namespace QorLib301 {

class SSimpleBuffer {
public:
    SSimpleBuffer() = default;

    // Writable room for size bytes, valid until the next getBuffer, releaseBuffer
    // or clear; it starts with the content held so far (cut to size).
    // getBuffer(0) gives a valid (non-null) pointer too.
    BYTE* getBuffer(std::size_t size)
    {
        m_room.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, m_bytes.size())));
        m_room.resize(std::max<std::size_t>(size, 1));
        m_roomSize = size;
        m_pending = true;
        return m_room.data();
    }

    // The first size bytes of the room handed out by the last getBuffer become
    // the content; a size beyond that room is cut to it. Without a pending
    // getBuffer nothing changes.
    void releaseBuffer(std::size_t size)
    {
        if (!m_pending) return;
        m_room.resize(std::min(size, m_roomSize));
        m_bytes.swap(m_room);
        m_room.clear();
        m_roomSize = 0;
        m_pending = false;
    }

    std::size_t getSize() const noexcept { return m_bytes.size(); }
    bool isEmpty() const noexcept { return m_bytes.empty(); }
    const BYTE* data() const noexcept { return m_bytes.data(); }
    BYTE* data() noexcept { return m_bytes.data(); }

    // Empties the content and drops any pending room.
    void clear() noexcept
    {
        m_bytes.clear();
        m_room.clear();
        m_roomSize = 0;
        m_pending = false;
    }

private:
    std::vector<BYTE> m_bytes;
    std::vector<BYTE> m_room;
    std::size_t m_roomSize = 0;
    bool m_pending = false;
};

}  // namespace QorLib301
