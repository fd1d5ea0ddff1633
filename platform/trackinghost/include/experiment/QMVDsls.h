// Data selection services: data profiles, their results (sinks) with the time
// bins they cut tracks into, and the outputs (one per result and selected
// track, for each input profile) that calculations fill.
//
// Time bins of a result: the window runs from its start time (0 when none) to
// its stop time or the track's end, whichever comes first (the track's end when
// no stop time is set). Without an interval the window is one bin; with one it
// is cut into ceil(window / interval) bins, the last one possibly shorter; an
// empty window has no bins.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "experiment/Zor.h"
#include "general/QMGenTime.h"
#include "win/types.h"

class QMVExperiment;

// A result as the experiment defines it. Empty id sets select every trial, arena or subject.
struct QMVDslsResultDefinition {
    LONG handle = -1;
    std::string name;
    std::optional<double> intervalSeconds;
    std::optional<double> startSeconds;
    std::optional<double> stopSeconds;
    std::set<LONG> trials;
    std::set<LONG> arenas;
    std::set<LONG> subjects;

    bool Selects(const Zor::TrackId& track) const;
};

class QMVDslsAdmSinkInfo {
public:
    QMVDslsAdmSinkInfo() = default;
    explicit QMVDslsAdmSinkInfo(const QMVDslsResultDefinition& result);

    // False for the information of an unknown result (no name, no bins).
    bool IsValid() const { return m_valid; }
    const std::string& GetName() const { return m_name; }
    // (whether the result has an interval, the interval)
    std::pair<bool, QMGenTimeDiff> GetIntervalInfo() const { return m_interval; }
    std::pair<bool, QMGenTimeDiff> GetStartTime() const { return m_start; }
    std::pair<bool, QMGenTimeDiff> GetStopTime() const { return m_stop; }
    // The number of bins of a track of that duration (see above); 0 for an unknown result.
    int64_t CalculateNumberOfBins(const QMGenTimeDiff& duration) const;
    // The bin a time of a track of that duration falls into; -1 when outside the window.
    int64_t GetBinOf(const QMGenTimeDiff& time, const QMGenTimeDiff& duration) const;

private:
    bool m_valid = false;
    std::string m_name;
    std::pair<bool, QMGenTimeDiff> m_interval{false, QMGenTimeDiff()};
    std::pair<bool, QMGenTimeDiff> m_start{false, QMGenTimeDiff()};
    std::pair<bool, QMGenTimeDiff> m_stop{false, QMGenTimeDiff()};
};

class QMVDslsAdmExprResult {
public:
    explicit QMVDslsAdmExprResult(std::vector<Zor::TrackId> tracks) : m_tracks(std::move(tracks)) {}
    // The tracks the result selects, ascending.
    const std::vector<Zor::TrackId>& GetTracksSelected() const { return m_tracks; }

private:
    std::vector<Zor::TrackId> m_tracks;
};

class QMVDslsOutputInfo {
public:
    QMVDslsOutputInfo() = default;
    QMVDslsOutputInfo(LONG input, LONG data, LONG result, const Zor::TrackId& track)
        : m_input(input), m_data(data), m_result(result), m_track(track)
    {
    }
    LONG GetInputProfileHandle() const { return m_input; }
    LONG GetDataProfileHandle() const { return m_data; }
    LONG GetResultHandle() const { return m_result; }
    const Zor::TrackId& GetTrackId() const { return m_track; }

private:
    LONG m_input = -1;
    LONG m_data = -1;
    LONG m_result = -1;
    Zor::TrackId m_track;
};

class QMVDslsServices {
public:
    explicit QMVDslsServices(QMVExperiment& experiment) : m_experiment(experiment) {}

    LONG GetCurrentDataProfileHandle() const { return m_current; }
    std::vector<LONG> GetDataProfileHandles() const;
    bool HasDataProfile(LONG handle) const { return m_profiles.count(handle) != 0; }
    std::string GetDataProfileName(LONG handle) const;

    // The results of a data profile, in their order; empty for an unknown profile.
    std::vector<LONG> GetSinkHandles(LONG data) const;
    QMVDslsAdmSinkInfo GetSinkInfo(LONG data, LONG result) const;
    // The tracks a result selects (null for an unknown result).
    boost::shared_ptr<QMVDslsAdmExprResult> GetSinkResults(LONG data, LONG result) const;
    // The outputs of an input and a data profile, in their order.
    std::vector<LONG> GetOutputHandles(LONG input, LONG data) const;
    // An output's information; an unknown output has result -1 and track (-1, -1, -1).
    QMVDslsOutputInfo GetOutputInfo(LONG output) const;

    // Building the experiment (no notification).
    bool AddDataProfile(LONG handle, std::string name);
    bool SetCurrentDataProfileHandle(LONG handle);
    bool AddResult(LONG data, QMVDslsResultDefinition result);
    // Adds an output of an input and a data profile; its handle.
    LONG AddOutput(LONG input, LONG data, LONG result, const Zor::TrackId& track);
    // For every pair of an input and a data profile that has no outputs yet:
    // one output per result (in order) and track it selects (ascending).
    void GenerateOutputs();

private:
    struct Profile {
        std::string name;
        std::vector<QMVDslsResultDefinition> results;
        std::map<LONG, std::size_t> resultAt;  // by handle
    };
    const QMVDslsResultDefinition* FindResult(LONG data, LONG result) const;
    std::vector<Zor::TrackId> SelectedTracks(const QMVDslsResultDefinition& result) const;

    QMVExperiment& m_experiment;
    std::map<LONG, Profile> m_profiles;
    LONG m_current = -1;
    std::vector<QMVDslsOutputInfo> m_outputs;  // by handle
    std::map<std::pair<LONG, LONG>, std::vector<LONG>> m_outputsOf;
};
