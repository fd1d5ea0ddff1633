// The host's base library: the id of one track (one subject in one arena of one trial).
#pragma once

#include <compare>
#include <functional>

#include "win/types.h"

namespace Zor {

class TrackId {
public:
    TrackId() = default;
    TrackId(LONG trial, LONG arena, LONG subject) : m_trial(trial), m_arena(arena), m_subject(subject) {}
    LONG GetTrial() const { return m_trial; }
    LONG GetArena() const { return m_arena; }
    LONG GetSubject() const { return m_subject; }
    // Ordered by trial, then arena, then subject.
    auto operator<=>(const TrackId&) const = default;
    bool operator==(const TrackId&) const = default;

private:
    LONG m_trial = -1;
    LONG m_arena = -1;
    LONG m_subject = -1;
};

}  // namespace Zor
