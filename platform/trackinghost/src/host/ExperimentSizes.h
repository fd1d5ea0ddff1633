// What an experiment makes the host and the component build, counted as the
// experiment file is read (ExperimentFile.cpp), so that whatever the reader
// accepts is calculated and shown within 2 GB and a minute of one core. Each
// count is what the host and the component really hold; the limits were taken
// from measurements of their worst cases (samples/experiments/FORMAT.md lists
// them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "experiment/QMVDsls.h"
#include "experiment/Zor.h"
#include "general/QMGenTime.h"
#include "win/types.h"

namespace trackinghost {

// A track as messages name it: "TRIAL ARENA SUBJECT".
std::string TrackText(const Zor::TrackId& track);

// The sizes of what an experiment asks for, kept up to date statement by
// statement. Every count only grows as statements come, so the statement after
// which one is beyond its limit is the one that crosses it. An answer is empty
// while every count is within its limit, else the refusal's text; NamedLine
// then gives the line of the statement refused. A track is counted when it
// ends (its samples and duration known), and a result that selects it read
// after its own line is named in its stead: it is the later statement of the two.
class ExperimentSizes {
public:
    struct Track {
        Zor::TrackId id;
        QMGenTimeDiff duration;
        int64_t samples = 0;
        std::size_t line = 0;
    };

    std::size_t NamedLine() const { return m_named; }

    std::string AddTrack(const Track& track);
    std::string AddResult(LONG data, const QMVDslsResultDefinition& definition, std::size_t line);
    // A given output of a result for a track, both known: refused unless the result selects the track.
    std::string AddOutput(LONG data, LONG result, const Zor::TrackId& id, std::size_t line);
    std::string AddInputProfile(LONG id, std::size_t line);
    std::string AddParameter(LONG profile, LONG id, LONG pins, std::size_t line);
    std::string AddVariable(LONG id, std::size_t line);

private:
    struct Result {
        LONG data;
        QMVDslsResultDefinition definition;
        QMVDslsAdmSinkInfo info;
        std::size_t line;
    };
    // Per data profile: its results, the trials, arenas and subjects of its
    // outputs' tracks and the most bins of a track that one of its results selects.
    struct DataProfile {
        int64_t results = 0;
        std::set<LONG> trials, arenas, subjects;
        int64_t bins = 0;
    };
    struct ParameterProfile {
        int64_t parameters = 0;
        int64_t pins = 0;  // the widest parameter's
    };
    // Outputs, their bins and their tracks' samples.
    struct Outputs {
        int64_t outputs = 0;
        int64_t bins = 0;
        int64_t samples = 0;
    };

    static std::string ResultName(const Result& result);
    // The refusal of a result that cuts a track into too many bins, or into bins that end after the longest
    // time the host keeps; empty for bins within both.
    static std::string CheckBins(const Result& result, const Track& track, int64_t bins);

    // Tests whether the result selects the track, and counts what that implies: an output of each input profile.
    std::string Select(Result& result, const Track& track);
    // The data profile's grid lays out a row for each result, trial, arena and subject, in each time bin.
    void CountRows(const DataProfile& profile);
    // Implied outputs (their bins, their samples) are made for every input profile; given ones only for theirs.
    int64_t OverInputProfiles(int64_t implied, int64_t given) const;
    // The refusal of the statement that brings a count beyond its limit ("what" names it); empty while none is.
    std::string Check(const std::string& what) const;

    std::vector<Track> m_tracks;
    std::map<Zor::TrackId, std::size_t> m_trackAt;
    std::vector<Result> m_results;
    std::map<std::pair<LONG, LONG>, std::size_t> m_resultAt;  // by data profile and handle
    std::map<LONG, DataProfile> m_data;
    std::map<LONG, ParameterProfile> m_parameters;
    int64_t m_inputs = 0;
    Outputs m_implied;  // for each input profile
    Outputs m_given;
    int64_t m_rows = 0;     // of the data profile with the most
    int64_t m_columns = 0;  // of the parameter profile with the most
    int64_t m_parameterCount = 0;
    int64_t m_pinCount = 0;
    int64_t m_valuesPerSample = 0;
    int64_t m_variables = 0;
    int64_t m_selections = 0;
    std::size_t m_named = 0;
};

}  // namespace trackinghost
