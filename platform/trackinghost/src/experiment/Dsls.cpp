/*
 * Keeps data profiles, each holding result definitions that pick tracks by trial, arena and
 * subject, and turns them into one output per input profile, data profile, result and selected
 * track. Each profile stores its results in a vector plus a map from result handle to vector
 * index, and AddResult keeps the two in step so that FindResult can look results up by handle.
 * QMVDslsAdmSinkInfo turns a result's optional start, stop and interval seconds into time bins
 * over a track's duration. GenerateOutputs reads the input profiles and track ids from the
 * experiment's input services, and AddOutput makes each output's handle its index in m_outputs.
 */
#include "experiment/QMVDsls.h"

#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"

bool QMVDslsResultDefinition::Selects(const Zor::TrackId& track) const
{
    // An empty set in any of the three criteria matches every value; a track is selected only when
    // all three criteria match.
    return (trials.empty() || trials.count(track.GetTrial())) && (arenas.empty() || arenas.count(track.GetArena())) &&
           (subjects.empty() || subjects.count(track.GetSubject()));
}

// Only the optional fields that are set fill their pairs, each flagged true; the unset ones keep
// their default.
QMVDslsAdmSinkInfo::QMVDslsAdmSinkInfo(const QMVDslsResultDefinition& result) : m_valid(true), m_name(result.name)
{
    if (result.intervalSeconds) m_interval = {true, QMGenTimeDiff::FromSeconds(*result.intervalSeconds)};
    if (result.startSeconds) m_start = {true, QMGenTimeDiff::FromSeconds(*result.startSeconds)};
    if (result.stopSeconds) m_stop = {true, QMGenTimeDiff::FromSeconds(*result.stopSeconds)};
}

int64_t QMVDslsAdmSinkInfo::CalculateNumberOfBins(const QMGenTimeDiff& duration) const
{
    if (!m_valid) return 0;
    const int64_t begin = m_start.first ? m_start.second.GetMicroseconds() : 0;
    int64_t end = duration.GetMicroseconds();
    // The stop can only shorten the window to before the duration, never lengthen it.
    if (m_stop.first && m_stop.second.GetMicroseconds() < end) end = m_stop.second.GetMicroseconds();
    // With no interval, or a non-positive one, there is exactly one bin; this check comes before
    // the empty-window test, so even an empty window gives 1.
    if (!m_interval.first || m_interval.second.GetMicroseconds() <= 0) return 1;
    if (end <= begin) return 0;
    const int64_t step = m_interval.second.GetMicroseconds();
    const int64_t window = end - begin;
    // This rounds up, so a partial last bin counts: begin 0 s, end 25 s and step 10 s give 2 + 1 =
    // 3 bins.
    return window / step + (window % step != 0 ? 1 : 0);
}

int64_t QMVDslsAdmSinkInfo::GetBinOf(const QMGenTimeDiff& time, const QMGenTimeDiff& duration) const
{
    if (!m_valid) return -1;
    const int64_t begin = m_start.first ? m_start.second.GetMicroseconds() : 0;
    int64_t end = duration.GetMicroseconds();
    if (m_stop.first && m_stop.second.GetMicroseconds() < end) end = m_stop.second.GetMicroseconds();
    const int64_t t = time.GetMicroseconds();
    // Both ends of the window are inclusive; times outside it fall in no bin.
    if (t < begin || t > end) return -1;
    if (!m_interval.first || m_interval.second.GetMicroseconds() <= 0) return 0;
    const int64_t bins = CalculateNumberOfBins(duration);
    // Zero bins means the window is empty, for example begin equal to end, so even t == begin has
    // no bin.
    if (bins == 0) return -1;
    // With begin 0 s, end 20 s and step 10 s there are 2 bins, and t = 20 s gives bin 2, which the
    // clamp below turns into 1.
    const int64_t bin = (t - begin) / m_interval.second.GetMicroseconds();
    // The window's end belongs to the last bin.
    return bin >= bins ? bins - 1 : bin;
}

std::vector<LONG> QMVDslsServices::GetDataProfileHandles() const
{
    std::vector<LONG> handles;
    for (const auto& [handle, profile] : m_profiles) handles.push_back(handle);
    return handles;
}

std::string QMVDslsServices::GetDataProfileName(LONG handle) const
{
    auto it = m_profiles.find(handle);
    return it == m_profiles.end() ? std::string() : it->second.name;
}

const QMVDslsResultDefinition* QMVDslsServices::FindResult(LONG data, LONG result) const
{
    auto it = m_profiles.find(data);
    if (it == m_profiles.end()) return nullptr;
    auto at = it->second.resultAt.find(result);
    // The pointer refers into the results vector, so a later push_back in AddResult can reallocate
    // the vector and invalidate it.
    return at == it->second.resultAt.end() ? nullptr : &it->second.results[at->second];
}

std::vector<LONG> QMVDslsServices::GetSinkHandles(LONG data) const
{
    std::vector<LONG> handles;
    auto it = m_profiles.find(data);
    if (it == m_profiles.end()) return handles;
    for (const QMVDslsResultDefinition& r : it->second.results) handles.push_back(r.handle);
    return handles;
}

QMVDslsAdmSinkInfo QMVDslsServices::GetSinkInfo(LONG data, LONG result) const
{
    const QMVDslsResultDefinition* r = FindResult(data, result);
    // Unknown data or result handles give a default-constructed sink info.
    return r ? QMVDslsAdmSinkInfo(*r) : QMVDslsAdmSinkInfo();
}

std::vector<Zor::TrackId> QMVDslsServices::SelectedTracks(const QMVDslsResultDefinition& result) const
{
    std::vector<Zor::TrackId> tracks;
    for (const Zor::TrackId& track : m_experiment.GetInpsServices()->GetTrackIds())
        if (result.Selects(track)) tracks.push_back(track);
    return tracks;
}

boost::shared_ptr<QMVDslsAdmExprResult> QMVDslsServices::GetSinkResults(LONG data, LONG result) const
{
    const QMVDslsResultDefinition* r = FindResult(data, result);
    if (!r) return boost::shared_ptr<QMVDslsAdmExprResult>();
    // Unknown handles give a null pointer; otherwise the tracks are selected afresh from the
    // current track ids.
    return boost::shared_ptr<QMVDslsAdmExprResult>(new QMVDslsAdmExprResult(SelectedTracks(*r)));
}

std::vector<LONG> QMVDslsServices::GetOutputHandles(LONG input, LONG data) const
{
    auto it = m_outputsOf.find({input, data});
    return it == m_outputsOf.end() ? std::vector<LONG>() : it->second;
}

QMVDslsOutputInfo QMVDslsServices::GetOutputInfo(LONG output) const
{
    // Output handles are indices into m_outputs, as AddOutput assigns them, so anything out of
    // range gives a default info.
    if (output < 0 || static_cast<std::size_t>(output) >= m_outputs.size()) return QMVDslsOutputInfo();
    return m_outputs[static_cast<std::size_t>(output)];
}

bool QMVDslsServices::AddDataProfile(LONG handle, std::string name)
{
    // -1 is reserved to mean no profile, since SetCurrentDataProfileHandle uses it to clear the
    // current one. A duplicate handle returns false and leaves the existing profile as it is.
    if (handle == -1) return false;
    return m_profiles.emplace(handle, Profile{std::move(name), {}, {}}).second;
}

bool QMVDslsServices::SetCurrentDataProfileHandle(LONG handle)
{
    // -1 is always accepted and clears the current profile.
    if (handle != -1 && !HasDataProfile(handle)) return false;
    m_current = handle;
    return true;
}

bool QMVDslsServices::AddResult(LONG data, QMVDslsResultDefinition result)
{
    auto it = m_profiles.find(data);
    // Fails for an unknown profile, the reserved handle -1, or a result handle already in this
    // profile.
    if (it == m_profiles.end() || result.handle == -1 || FindResult(data, result.handle)) return false;
    // The index is recorded before push_back, so it equals the new element's position.
    it->second.resultAt.emplace(result.handle, it->second.results.size());
    it->second.results.push_back(std::move(result));
    return true;
}

LONG QMVDslsServices::AddOutput(LONG input, LONG data, LONG result, const Zor::TrackId& track)
{
    const LONG handle = static_cast<LONG>(m_outputs.size());
    m_outputs.emplace_back(input, data, result, track);
    m_outputsOf[{input, data}].push_back(handle);
    return handle;
}

void QMVDslsServices::GenerateOutputs()
{
    // What each result selects is the same for every input profile: it is looked for once.
    std::map<std::pair<LONG, LONG>, std::vector<Zor::TrackId>> selected;
    for (LONG input : m_experiment.GetInpsServices()->GetInputProfileHandles())
        for (const auto& [data, profile] : m_profiles) {
            // Pairs that already have outputs are skipped, so a repeated call adds outputs only
            // for new pairs; results added later to a data profile get no outputs for inputs
            // already generated.
            if (m_outputsOf.count({input, data})) continue;
            for (const QMVDslsResultDefinition& result : profile.results) {
                // The cache key is the data profile and result handle, so each result's track
                // selection is computed only on the first input profile.
                auto [tracks, added] = selected.try_emplace({data, result.handle});
                if (added) tracks->second = SelectedTracks(result);
                for (const Zor::TrackId& track : tracks->second) AddOutput(input, data, result.handle, track);
            }
        }
}
