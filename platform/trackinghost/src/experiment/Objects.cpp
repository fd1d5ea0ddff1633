/*
 * Keeps trials (name and date), arenas and subjects in memory, keyed by LONG id. Adding never
 * overwrites, and a lookup of an unknown id gives an empty string.
 */
#include "experiment/QMVObjects.h"

namespace {
// Ids in the map's iteration order, with room reserved for all of them up front.
template <class Map>
std::vector<LONG> Keys(const Map& map)
{
    std::vector<LONG> keys;
    keys.reserve(map.size());
    for (const auto& [id, value] : map) keys.push_back(id);
    return keys;
}
}  // namespace

bool QMVTrlsServices::AddTrial(LONG id, std::string name, std::string date)
{
    // emplace leaves an existing entry alone, so a duplicate id returns false and the first name
    // and date stay.
    return m_trials.emplace(id, Trial{std::move(name), std::move(date)}).second;
}

std::vector<LONG> QMVTrlsServices::GetTrialIds() const { return Keys(m_trials); }

std::string QMVTrlsServices::GetTrialName(LONG id) const
{
    auto it = m_trials.find(id);
    // An unknown id and a trial stored with an empty name both give "".
    return it == m_trials.end() ? std::string() : it->second.name;
}

std::string QMVTrlsServices::GetTrialDate(LONG id) const
{
    auto it = m_trials.find(id);
    return it == m_trials.end() ? std::string() : it->second.date;
}

// Same rule as trials: a duplicate id returns false and keeps the first name.
bool QMVAsServices::AddArena(LONG id, std::string name) { return m_arenas.emplace(id, std::move(name)).second; }
std::vector<LONG> QMVAsServices::GetArenaIds() const { return Keys(m_arenas); }
std::string QMVAsServices::GetArenaName(LONG id) const
{
    auto it = m_arenas.find(id);
    return it == m_arenas.end() ? std::string() : it->second;
}

bool QMVObjsServices::AddSubject(LONG id, std::string name) { return m_subjects.emplace(id, std::move(name)).second; }
std::vector<LONG> QMVObjsServices::GetSubjectIds() const { return Keys(m_subjects); }
std::string QMVObjsServices::GetSubjectName(LONG id) const
{
    auto it = m_subjects.find(id);
    return it == m_subjects.end() ? std::string() : it->second;
}
