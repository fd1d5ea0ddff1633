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

namespace {

struct Position {
    double x = 0.0;
    double y = 0.0;
};

// A centred moving mean of the positions; times stay as they are. The window of
// sample i holds the samples from i - window / 2 on, window of them, cut at the
// track's ends.

// Windows of up to this many samples are summed directly, in the track's order:
// no dearer than the blocks below, and the sums are those of every earlier version.
constexpr LONG kSummedDirectly = 8;

std::vector<QMVInpsSample> SmoothedDirectly(const std::vector<QMVInpsSample>& raw, LONG window)
{
    const std::ptrdiff_t half = window / 2;
    const auto n = static_cast<std::ptrdiff_t>(raw.size());
    std::vector<QMVInpsSample> smoothed(raw.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - half);
        const std::ptrdiff_t to = std::min<std::ptrdiff_t>(n - 1, i - half + window - 1);
        Position sum;
        for (std::ptrdiff_t k = from; k <= to; ++k) {
            sum.x += raw[static_cast<std::size_t>(k)].x;
            sum.y += raw[static_cast<std::size_t>(k)].y;
        }
        const double count = static_cast<double>(to - from + 1);
        smoothed[static_cast<std::size_t>(i)] = {raw[static_cast<std::size_t>(i)].time, sum.x / count, sum.y / count};
    }
    return smoothed;
}

// Wider windows take time in proportion to the track, whatever the window: the
// track is cut into blocks as wide as the window (one block when the window is
// wider than the track), so that every window is the end of one block followed
// by the start of the next, or the start of a block (from the track's first
// sample, or a whole block), or the end of the track's last block. The sums of
// the blocks' ends are made once, from the back; the sum of a block's start
// runs on as the windows move. Each sample is added twice in all, and nothing
// is subtracted, so that a position far from the others leaves no error in the
// windows that no longer hold it. (A window's sum may differ from the one in
// the track's order in its last bit.)
std::vector<QMVInpsSample> SmoothedByBlocks(const std::vector<QMVInpsSample>& raw, LONG window)
{
    const std::size_t n = raw.size();
    const std::size_t width = std::min(static_cast<std::size_t>(window), n);
    const std::ptrdiff_t half = window / 2;
    const auto last = static_cast<std::ptrdiff_t>(n) - 1;

    // ends[k]: the sum of sample k and those after it in its block.
    std::vector<Position> ends(n);
    for (std::size_t stop = n; stop > 0;) {
        const std::size_t block = (stop - 1) / width * width;
        Position sum;
        for (std::size_t k = stop; k-- > block;) {
            sum.x = raw[k].x + sum.x;
            sum.y = raw[k].y + sum.y;
            ends[k] = sum;
        }
        stop = block;
    }

    std::vector<QMVInpsSample> smoothed(n);
    Position start;  // the sum of the samples from startBlock up to next (excluded)
    std::size_t startBlock = n;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(i) - half;
        const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, first));
        const auto to = static_cast<std::size_t>(std::min<std::ptrdiff_t>(last, first + window - 1));
        const std::size_t block = to / width * width;
        if (block != startBlock) {
            startBlock = block;
            start = Position();
            next = block;
        }
        for (; next <= to; ++next) {
            start.x += raw[next].x;
            start.y += raw[next].y;
        }
        Position sum = start;  // the window starts the block
        if (from < block) {    // the end of the block before, and the start of this one
            sum.x = ends[from].x + start.x;
            sum.y = ends[from].y + start.y;
        } else if (from > block) {  // the end of the track's last block
            sum = ends[from];
        }
        const double count = static_cast<double>(to - from + 1);
        smoothed[i] = {raw[i].time, sum.x / count, sum.y / count};
    }
    return smoothed;
}

}  // namespace

std::vector<QMVInpsSample> QMVInpsServices::GetSamples(LONG inputProfile, const Zor::TrackId& track) const
{
    auto it = m_tracks.find(track);
    if (it == m_tracks.end()) return {};
    const std::vector<QMVInpsSample>& raw = it->second.samples;
    const LONG window = GetSmoothing(inputProfile);
    if (window <= 1 || raw.size() < 2) return raw;
    return window <= kSummedDirectly ? SmoothedDirectly(raw, window) : SmoothedByBlocks(raw, window);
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
