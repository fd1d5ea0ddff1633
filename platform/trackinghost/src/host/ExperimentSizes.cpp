#include "ExperimentSizes.h"

#include <algorithm>

namespace trackinghost {

namespace {

// The most time bins that one result may cut one track into.
constexpr int64_t kTimeBinLimit = 100000;
// Outputs, given or implied, over every pair of input and data profile: each is
// a calculation job, statistics and a line of the experiment's description.
constexpr int64_t kOutputLimit = 200000;
// Cells of the grid of the widest pair of profiles: each data row (a result,
// trial, arena and subject for each time bin) has a cell for each column (each
// statistic of each pin of each parameter), each independent variable and
// each label.
constexpr int64_t kGridCellLimit = 20000000;
// A column of the grid costs some hundred bytes besides its cells (its width, its styles).
constexpr int64_t kGridColumnLimit = 100000;
// Statistics the calculation keeps over every profile: a cell for each pin of
// each parameter in each bin of each output, and a record per output and parameter
// that holds them, which weighs as much as three cells.
constexpr int64_t kStatisticsLimit = 10000000;
constexpr int64_t kRecordWeight = 3;
// Values the calculation takes from the samples: each sample of each output's
// track, for each pin of each parameter.
constexpr int64_t kSampleValueLimit = 200000000;
// A result is tested against each track to find what it selects, and each
// track's description shows a value of each variable.
constexpr int64_t kSelectionLimit = 20000000;
constexpr int64_t kShownValueLimit = 20000000;
// The grid's row labels beside the columns (results, trials, arenas, subjects and time bins), and
// its column labels (parameters, pins and statistics) and units above the rows.
constexpr int64_t kRowLabelColumns = 5;
constexpr int64_t kLabelRows = 4;
// The longest time the host keeps, in microseconds (9e12 seconds): a result's bins end within it.
constexpr int64_t kLongestTime = 9000000000000000000;
// Characters of the labels the grid and the export show: each row's labels (its result, trial, arena,
// subject and time bin) and values of variables, each column's labels.
constexpr int64_t kLabelCharacterLimit = 200000000;
// Characters of the values of system variables that the host's description of an experiment lists, each
// system variable for each track (a name of the trial, arena or subject on every track of it).
constexpr int64_t kDescribedValueLimit = 200000000;
// The longest label of a time bin ("2500000000:00:00-2500000000:00:00", the longest times the host keeps), of
// a statistic with its unit, and the longest text of a system variable's value other than a trial's date (a
// track's duration, "-2500000000:00:00").
constexpr int64_t kBinLabel = 33;
constexpr int64_t kStatisticLabel = 32;
constexpr int64_t kSystemValue = 17;
// The system variables the grid shows no column of (names, the trial's id, the track's start and state), and
// the trial's date.
constexpr int32_t kUnshownSystemTypes[] = {5000, 5001, 5002, 5004, 5005, 5006};
constexpr int32_t kTrialDate = 5003;
// The system variables of the trial's, the arena's and the subject's name.
constexpr int32_t kSystemNames[] = {5000, 5001, 5002};
// Every statistic a parameter may show is a column of the grid.
constexpr int64_t kStatisticColumns = 6;

// Counts that cannot wrap: a count beyond 64 bits is as good as any other beyond a limit.
int64_t Plus(int64_t a, int64_t b)
{
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}
int64_t Times(int64_t a, int64_t b)
{
    int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}
std::string CountText(int64_t count)
{
    return count == INT64_MAX ? "more than " + std::to_string(INT64_MAX) : std::to_string(count);
}

}  // namespace

std::string TrackText(const Zor::TrackId& t)
{
    return std::to_string(t.GetTrial()) + " " + std::to_string(t.GetArena()) + " " + std::to_string(t.GetSubject());
}

std::string ExperimentSizes::CheckFileSize(int64_t bytes)
{
    if (bytes <= kFileByteLimit) return std::string();
    return std::to_string(bytes) + " bytes, more than the limit of " + std::to_string(kFileByteLimit) +
           " bytes of an experiment file";
}

std::string ExperimentSizes::AddNamed(Named kind, LONG id, std::size_t nameBytes, std::size_t line,
                                      std::size_t dateBytes)
{
    m_named = line;
    ++m_objects;
    m_longestDate = std::max(m_longestDate, static_cast<int64_t>(dateBytes));
    m_names[static_cast<int>(kind)][id] = static_cast<int64_t>(nameBytes);
    if (kind == Named::Trial) m_dates[id] = static_cast<int64_t>(dateBytes);
    static const char* const kKinds[] = {"trial ", "arena ", "subject "};
    return Check(kKinds[static_cast<int>(kind)] + std::to_string(id));
}

std::string ExperimentSizes::AddObject(const std::string& what, std::size_t line)
{
    m_named = line;
    ++m_objects;
    return Check(what);
}

std::string ExperimentSizes::AddTrack(const Track& track)
{
    m_named = track.line;
    ++m_objects;
    m_trackAt[track.id] = m_tracks.size();
    m_tracks.push_back(track);
    const LONG ids[3] = {track.id.GetTrial(), track.id.GetArena(), track.id.GetSubject()};
    for (int kind = 0; kind < 3; ++kind) {
        const auto found = m_names[kind].find(ids[kind]);
        if (found != m_names[kind].end()) m_trackNames[kind] = Plus(m_trackNames[kind], found->second);
    }
    if (const auto date = m_dates.find(ids[0]); date != m_dates.end()) m_trackDates = Plus(m_trackDates, date->second);
    for (Result& result : m_results) {
        if (std::string crossed = Select(result, track); !crossed.empty()) return crossed;
    }
    // A result read after the track's line is named with it.
    std::string what = "track " + TrackText(track.id);
    for (const Result& result : m_results)
        if (result.line == m_named && m_named != track.line) what = ResultName(result) + " with " + what;
    return Check(what);
}

std::string ExperimentSizes::AddResult(LONG data, const QMVDslsResultDefinition& definition, std::size_t line)
{
    m_named = line;
    m_resultAt.emplace(std::make_pair(data, definition.handle), m_results.size());
    m_results.push_back(Result{data, definition, QMVDslsAdmSinkInfo(definition), line});
    m_objects = Plus(m_objects, 1 + static_cast<int64_t>(definition.trials.size() + definition.arenas.size() +
                                                         definition.subjects.size()));
    DataProfile& profile = m_data[data];
    ++profile.results;
    profile.resultName = std::max(profile.resultName, static_cast<int64_t>(definition.name.size()));
    Result& result = m_results.back();
    for (const Track& track : m_tracks) {
        if (std::string crossed = Select(result, track); !crossed.empty()) return crossed;
    }
    CountRows(profile);
    return Check(ResultName(result));
}

std::string ExperimentSizes::AddOutput(LONG data, LONG result, const Zor::TrackId& id, std::size_t line)
{
    m_named = line;
    const auto found = m_resultAt.find({data, result});
    const auto at = m_trackAt.find(id);
    if (found == m_resultAt.end() || at == m_trackAt.end()) return std::string();
    const Result& r = m_results[found->second];
    const Track& track = m_tracks[at->second];
    // The grid lays out the bins of the tracks a result selects: an output of another track would not be shown.
    if (!r.definition.Selects(track.id))
        return "output of " + ResultName(r) + " for track " + TrackText(track.id) +
               ": the result does not select that track";
    // The track's bins and rows were counted when the result was found to select it.
    ++m_objects;
    ++m_given.outputs;
    m_given.bins = Plus(m_given.bins, r.info.CalculateNumberOfBins(track.duration));
    m_given.samples = Plus(m_given.samples, track.samples);
    return Check("output of " + ResultName(r) + " for track " + TrackText(track.id));
}

std::string ExperimentSizes::AddInputProfile(LONG id, std::size_t line)
{
    m_named = line;
    ++m_objects;
    ++m_inputs;
    return Check("input profile " + std::to_string(id));
}

std::string ExperimentSizes::AddParameter(LONG profile, LONG id, LONG pins, std::size_t labelBytes,
                                          std::size_t pinNameBytes, std::size_t line)
{
    m_named = line;
    // The parameter and each of its points.
    m_objects = Plus(m_objects, 1 + std::max<int64_t>(0, pins));
    ParameterProfile& p = m_parameters[profile];
    ++p.parameters;
    p.pins = std::max<int64_t>(p.pins, pins);
    p.label = std::max(p.label, static_cast<int64_t>(labelBytes));
    p.pinName = std::max(p.pinName, static_cast<int64_t>(pinNameBytes));
    const int64_t columns = Times(Times(p.parameters, p.pins), kStatisticColumns);
    m_columns = std::max(m_columns, columns);
    // A column shows its parameter's label, its pin's name and its statistic with its unit.
    m_columnLabels = std::max(m_columnLabels, Times(columns, Plus(Plus(p.label, p.pinName), kStatisticLabel)));
    ++m_parameterCount;
    m_pinCount = Plus(m_pinCount, pins);
    m_valuesPerSample = Plus(m_valuesPerSample, std::max<int64_t>(1, pins));
    return Check("parameter " + std::to_string(id) + " of parameter profile " + std::to_string(profile));
}

std::string ExperimentSizes::AddVariable(LONG id, int32_t systemType, std::size_t line)
{
    m_named = line;
    ++m_objects;
    ++m_variables;
    // A system variable's values are the host's: the longest a date of the trials, or a short text.
    int64_t shown = 0;
    if (systemType >= kSystemNames[0] && systemType <= kSystemNames[2])
        ++m_nameVariables[systemType - kSystemNames[0]];
    else if (systemType != 0 && systemType != kTrialDate)
        ++m_shortSystemVariables;
    if (systemType == kTrialDate)
        ++m_dateVariables;
    else if (systemType != 0 && std::find(std::begin(kUnshownSystemTypes), std::end(kUnshownSystemTypes), systemType) ==
                                    std::end(kUnshownSystemTypes))
        shown = kSystemValue;
    m_valueText[id] = shown;
    m_valueTexts = Plus(m_valueTexts, shown);
    return Check("variable " + std::to_string(id));
}

std::string ExperimentSizes::AddValue(LONG variable, std::size_t textBytes, std::size_t line)
{
    m_named = line;
    ++m_objects;
    // Each row shows the value of its track: the longest value of a variable counts for every row.
    int64_t& longest = m_valueText[variable];
    if (static_cast<int64_t>(textBytes) > longest) {
        m_valueTexts = Plus(m_valueTexts, static_cast<int64_t>(textBytes) - longest);
        longest = static_cast<int64_t>(textBytes);
    }
    return Check("value of variable " + std::to_string(variable));
}

std::string ExperimentSizes::ResultName(const Result& result)
{
    return "result " + std::to_string(result.definition.handle) + " of data profile " + std::to_string(result.data);
}

std::string ExperimentSizes::CheckBins(const Result& result, const Track& track, int64_t bins)
{
    if (bins > kTimeBinLimit)
        return ResultName(result) + " cuts track " + TrackText(track.id) + " into " + std::to_string(bins) +
               " time bins, more than the limit of " + std::to_string(kTimeBinLimit) + " time bins per result";
    // The last bin ends an interval after its start, which may be after the track's end.
    const auto [hasInterval, interval] = result.info.GetIntervalInfo();
    if (!hasInterval || bins == 0) return std::string();
    const auto [hasStart, start] = result.info.GetStartTime();
    int64_t length = 0, end = 0;
    if (!__builtin_mul_overflow(bins, interval.GetMicroseconds(), &length) &&
        !__builtin_add_overflow(hasStart ? start.GetMicroseconds() : 0, length, &end) && end <= kLongestTime)
        return std::string();
    return ResultName(result) + " cuts track " + TrackText(track.id) +
           " into time bins that end after 9e12 seconds, the longest time the host keeps";
}

std::string ExperimentSizes::Select(Result& result, const Track& track)
{
    if (++m_selections > kSelectionLimit) {
        m_named = std::max(result.line, track.line);
        return ResultName(result) + " and track " + TrackText(track.id) + " make " + std::to_string(m_selections) +
               " tests of a track by a result, more than the limit of " + std::to_string(kSelectionLimit) +
               " (results times tracks)";
    }
    if (!result.definition.Selects(track.id)) return std::string();
    m_named = std::max({m_named, result.line, track.line});
    const int64_t bins = result.info.CalculateNumberOfBins(track.duration);
    if (std::string bad = CheckBins(result, track, bins); !bad.empty()) {
        m_named = std::max(result.line, track.line);
        return bad;
    }
    ++m_implied.outputs;
    m_implied.bins = Plus(m_implied.bins, bins);
    m_implied.samples = Plus(m_implied.samples, track.samples);
    DataProfile& profile = m_data[result.data];
    AddRowsOf(profile, track.id);
    profile.bins = std::max(profile.bins, bins);
    CountRows(profile);
    return std::string();
}

void ExperimentSizes::AddRowsOf(DataProfile& profile, const Zor::TrackId& track)
{
    const auto name = [this](Named kind, LONG id) {
        const std::map<LONG, int64_t>& names = m_names[static_cast<int>(kind)];
        const auto found = names.find(id);
        return found == names.end() ? int64_t(0) : found->second;
    };
    if (profile.trials.insert(track.GetTrial()).second)
        profile.trialName = std::max(profile.trialName, name(Named::Trial, track.GetTrial()));
    if (profile.arenas.insert(track.GetArena()).second)
        profile.arenaName = std::max(profile.arenaName, name(Named::Arena, track.GetArena()));
    if (profile.subjects.insert(track.GetSubject()).second)
        profile.subjectName = std::max(profile.subjectName, name(Named::Subject, track.GetSubject()));
}

void ExperimentSizes::CountRows(const DataProfile& p)
{
    const int64_t rows = Times(Times(Times(Times(p.results, static_cast<int64_t>(p.trials.size())),
                                           static_cast<int64_t>(p.arenas.size())),
                                     static_cast<int64_t>(p.subjects.size())),
                               p.bins);
    m_rows = std::max(m_rows, rows);
    const int64_t labels = Plus(Plus(Plus(Plus(p.resultName, p.trialName), p.arenaName), p.subjectName), kBinLabel);
    m_rowLabels = std::max(m_rowLabels, Times(rows, labels));
}

int64_t ExperimentSizes::OverInputProfiles(int64_t implied, int64_t given) const
{ return Plus(Times(m_inputs, implied), given); }

std::string ExperimentSizes::Check(const std::string& what) const
{
    const int64_t outputs = OverInputProfiles(m_implied.outputs, m_given.outputs);
    if (outputs > kOutputLimit)
        return what + " brings the experiment to " + CountText(outputs) +
               " outputs (those given and those its results imply for each input profile), more than the limit "
               "of " + std::to_string(kOutputLimit) + " outputs";
    const int64_t width = Plus(Plus(m_columns, m_variables), kRowLabelColumns);
    if (width > kGridColumnLimit)
        return what + " brings the experiment's grid to " + CountText(width) +
               " columns (each statistic of each parameter at each pin, each variable and each label), more "
               "than the limit of " + std::to_string(kGridColumnLimit) + " columns";
    // A grid without a data row is not built; one with rows has its label and units rows too.
    const int64_t height = m_rows == 0 ? 0 : Plus(m_rows, kLabelRows);
    const int64_t cells = Times(height, width);
    if (cells > kGridCellLimit)
        return what + " brings the experiment's grid to " + CountText(cells) + " cells (" + CountText(height) +
               " rows of " + CountText(width) + " cells), more than the limit of " +
               std::to_string(kGridCellLimit) + " cells";
    const int64_t statistics = Plus(Times(OverInputProfiles(m_implied.bins, m_given.bins), m_pinCount),
                                    Times(Times(outputs, m_parameterCount), kRecordWeight));
    if (statistics > kStatisticsLimit)
        return what + " brings the experiment's calculation to " + CountText(statistics) +
               " statistics (each pin of each parameter in each time bin of each output, and three for each "
               "parameter of each output), more than the limit of " + std::to_string(kStatisticsLimit) + " statistics";
    const int64_t values = Times(OverInputProfiles(m_implied.samples, m_given.samples), m_valuesPerSample);
    if (values > kSampleValueLimit)
        return what + " brings the experiment's calculation to " + CountText(values) +
               " values (each sample of each output for each pin of each parameter), more than the limit of " +
               std::to_string(kSampleValueLimit) + " values";
    const int64_t shown = Times(static_cast<int64_t>(m_tracks.size()), m_variables);
    if (shown > kShownValueLimit)
        return what + " brings the experiment to " + CountText(shown) +
               " values of variables (each variable of each track), more than the limit of " +
               std::to_string(kShownValueLimit) + " values";
    // The rows show the values of the variables too (a bound: the rows of the profile with the most).
    const int64_t valueTexts = Plus(m_valueTexts, Times(m_dateVariables, std::max(kSystemValue, m_longestDate)));
    const int64_t labels = Plus(Plus(m_rowLabels, Times(m_rows, valueTexts)), m_columnLabels);
    if (labels > kLabelCharacterLimit)
        return what + " brings the experiment's grid to " + CountText(labels) +
               " characters of labels (each row's result, trial, arena, subject, time bin and values of variables, "
               "each column's parameter, pin and statistic), more than the limit of " +
               std::to_string(kLabelCharacterLimit) + " characters";
    int64_t described = Times(m_trackDates, m_dateVariables);
    for (int kind = 0; kind < 3; ++kind)
        described = Plus(described, Times(m_trackNames[kind], m_nameVariables[kind]));
    described = Plus(described, Times(Times(static_cast<int64_t>(m_tracks.size()), m_shortSystemVariables), kSystemValue));
    if (described > kDescribedValueLimit)
        return what + " brings the experiment's description to " + CountText(described) +
               " characters of values of system variables (each system variable of each track: the names of its "
               "trial, arena and subject, its trial's date, the host's short values), more than the limit of " +
               std::to_string(kDescribedValueLimit) + " characters";
    if (m_objects > kObjectLimit)
        return what + " brings the experiment to " + CountText(m_objects) +
               " objects (trials, arenas, subjects, variables, values, tracks, profiles, results and the ids they "
               "list, parameters and their points, outputs), more than the limit of " + std::to_string(kObjectLimit) +
               " objects";
    return std::string();
}

}  // namespace trackinghost
