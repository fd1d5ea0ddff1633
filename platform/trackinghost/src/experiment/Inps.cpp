#include "experiment/QMVInps.h"

#include <algorithm>

std::vector<LONG> QMVInpsServices::GetInputProfileHandles() const
{
    std::vector<LONG> handles;
    for (const auto& [handle, profile] : m_profiles) handles.push_back(handle);
    return handles;
}

std::string QMVInpsServices::GetInputProfileName(LONG handle) const
{
    auto it = m_profiles.find(handle);
    return it == m_profiles.end() ? std::string() : it->second.name;
}

LONG QMVInpsServices::GetSmoothing(LONG handle) const
{
    auto it = m_profiles.find(handle);
    return it == m_profiles.end() ? 1 : it->second.smoothing;
}

std::vector<Zor::TrackId> QMVInpsServices::GetTrackIds() const
{
    std::vector<Zor::TrackId> ids;
    for (const auto& [id, track] : m_tracks) ids.push_back(id);
    return ids;
}

std::vector<QMVInpsSample> QMVInpsServices::GetSamples(LONG inputProfile, const Zor::TrackId& track) const
{
    auto it = m_tracks.find(track);
    if (it == m_tracks.end()) return {};
    const std::vector<QMVInpsSample>& raw = it->second.samples;
    const LONG window = GetSmoothing(inputProfile);
    if (window <= 1 || raw.size() < 2) return raw;
    // A centred moving mean of the positions; times stay as they are.
    const std::ptrdiff_t half = window / 2;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(raw.size());
    std::vector<QMVInpsSample> smoothed(raw.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - half);
        const std::ptrdiff_t to = std::min<std::ptrdiff_t>(n - 1, i - half + window - 1);
        double x = 0.0, y = 0.0;
        for (std::ptrdiff_t k = from; k <= to; ++k) {
            x += raw[static_cast<std::size_t>(k)].x;
            y += raw[static_cast<std::size_t>(k)].y;
        }
        const double count = static_cast<double>(to - from + 1);
        smoothed[static_cast<std::size_t>(i)] = {raw[static_cast<std::size_t>(i)].time, x / count, y / count};
    }
    return smoothed;
}

std::size_t QMVInpsServices::GetSampleCount(const Zor::TrackId& track) const
{
    auto it = m_tracks.find(track);
    return it == m_tracks.end() ? 0 : it->second.samples.size();
}

QMGenTimeDiff QMVInpsServices::GetTrackDuration(const Zor::TrackId& track) const
{
    auto it = m_tracks.find(track);
    if (it == m_tracks.end()) return QMGenTimeDiff();
    if (it->second.duration) return QMGenTimeDiff::FromSeconds(*it->second.duration);
    if (it->second.samples.empty()) return QMGenTimeDiff();
    return QMGenTimeDiff::FromSeconds(it->second.samples.back().time);
}

bool QMVInpsServices::AddInputProfile(LONG handle, std::string name, LONG smoothing)
{
    if (handle == -1) return false;
    return m_profiles.emplace(handle, Profile{std::move(name), smoothing < 1 ? 1 : smoothing}).second;
}

bool QMVInpsServices::SetCurrentInputProfileHandle(LONG handle)
{
    if (handle != -1 && !HasInputProfile(handle)) return false;
    m_current = handle;
    return true;
}

bool QMVInpsServices::AddTrack(const Zor::TrackId& track, std::vector<QMVInpsSample> samples,
                               std::optional<double> durationSeconds)
{
    return m_tracks.emplace(track, Track{std::move(samples), durationSeconds}).second;
}
