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

    // What names a row of the grid shows a label of.
    enum class Named { Trial, Arena, Subject };

    // Objects the experiment holds, each some hundred bytes: trials, arenas, subjects, variables, values,
    // tracks, profiles, results (and each id their lists name), parameters (and each of their points) and outputs.
    static constexpr int64_t kObjectLimit = 200000;
    // The most bytes of an experiment file: it is read whole.
    static constexpr int64_t kFileByteLimit = int64_t(64) << 20;
    // The refusal of a file of that many bytes; empty within the limit.
    static std::string CheckFileSize(int64_t bytes);

    std::size_t NamedLine() const { return m_named; }
    // The grid counted: the data rows of the data profile with the most, the data columns of the parameter
    // profile with the most, the variables.
    int64_t Rows() const { return m_rows; }
    int64_t Columns() const { return m_columns; }
    int64_t Variables() const { return m_variables; }

    // A trial, arena or subject and the bytes of its name (and of a trial's date).
    std::string AddNamed(Named kind, LONG id, std::size_t nameBytes, std::size_t line, std::size_t dateBytes = 0);
    // Another object of the experiment that the statement on the line makes (a data or parameter profile).
    std::string AddObject(const std::string& what, std::size_t line);
    std::string AddTrack(const Track& track);
    std::string AddResult(LONG data, const QMVDslsResultDefinition& definition, std::size_t line);
    // A given output of a result for a track, both known: refused unless the result selects the track.
    std::string AddOutput(LONG data, LONG result, const Zor::TrackId& id, std::size_t line);
    std::string AddInputProfile(LONG id, std::size_t line);
    // A parameter, the bytes of its label and of its longest pin name (a point's).
    std::string AddParameter(LONG profile, LONG id, LONG pins, std::size_t labelBytes, std::size_t pinNameBytes,
                             std::size_t line);
    // A variable; a system variable's type (0 for another kind): its values are the host's.
    std::string AddVariable(LONG id, int32_t systemType, std::size_t line);
    // A value of a variable for a track, and the bytes of the text the grid shows of it.
    std::string AddValue(LONG variable, std::size_t textBytes, std::size_t line);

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
        // The longest name of its results, and of the trials, arenas and subjects in its rows.
        int64_t resultName = 0, trialName = 0, arenaName = 0, subjectName = 0;
    };
    struct ParameterProfile {
        int64_t parameters = 0;
        int64_t pins = 0;  // the widest parameter's
        // The longest label of its parameters and the longest name of their pins.
        int64_t label = 0, pinName = 0;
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
    // The data profile's grid lays out a row for each result, trial, arena and subject, in each time bin; each
    // row shows a label of each.
    void CountRows(const DataProfile& profile);
    // The profile takes in the trial, arena and subject of a track that one of its results selects.
    void AddRowsOf(DataProfile& profile, const Zor::TrackId& track);
    // Implied outputs (their bins, their samples) are made for every input profile; given ones only for theirs.
    int64_t OverInputProfiles(int64_t implied, int64_t given) const;
    // The refusal of the statement that brings a count beyond its limit ("what" names it); empty while none is.
    std::string Check(const std::string& what) const;

    // The bytes of the names of the trials, arenas and subjects, and of the trials' dates.
    std::map<LONG, int64_t> m_names[3];
    std::map<LONG, int64_t> m_dates;
    // What the host's description of the experiment lists of each track's system variables: the system
    // variables of names (by Named) and of the trial's date, and the sums over the tracks of their names' and
    // dates' bytes; the system variables of short values.
    int64_t m_nameVariables[3] = {};
    int64_t m_trackNames[3] = {};
    int64_t m_trackDates = 0;
    int64_t m_shortSystemVariables = 0;
    // The longest text of each variable's values given, and their sum; the system variables of the trials'
    // dates (whose values are the longest date's) and the longest date.
    std::map<LONG, int64_t> m_valueText;
    int64_t m_valueTexts = 0;
    int64_t m_dateVariables = 0;
    int64_t m_longestDate = 0;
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
    // The characters of the labels the rows show (each row's result, trial, arena, subject and bin) and of
    // the columns' labels, of the profile with the most of each.
    int64_t m_rowLabels = 0;
    int64_t m_columnLabels = 0;
    int64_t m_objects = 0;
    int64_t m_parameterCount = 0;
    int64_t m_pinCount = 0;
    int64_t m_valuesPerSample = 0;
    int64_t m_variables = 0;
    int64_t m_selections = 0;
    std::size_t m_named = 0;
};

}  // namespace trackinghost
