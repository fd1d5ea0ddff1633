#include "experiment/QMVAnas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>

#include "experiment/QMStv.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "framework/QMVZcfCmChangeManagers.h"

const char* const QMVAnasDelimiters::ms_szNotYetCalculated = "not yet calculated";
const char* const QMVAnasDelimiters::ms_szCannotCalculate = "cannot calculate";

// --- statistics -------------------------------------------------------------

QMVAnasStatistics::QMVAnasStatistics(LONG pins, int64_t bins)
    : m_pins(pins < 0 ? 0 : pins), m_bins(bins < 0 ? 0 : bins),
      m_cells(static_cast<std::size_t>(m_pins) * static_cast<std::size_t>(m_bins))
{
}

bool QMVAnasStatistics::HasData(LONG pin, int64_t bin) const
{
    return pin >= 0 && pin < m_pins && bin >= 0 && bin < m_bins;
}

const QMVAnasStatistics::Cell* QMVAnasStatistics::Find(LONG pin, int64_t bin) const
{
    if (!HasData(pin, bin)) return nullptr;
    return &m_cells[static_cast<std::size_t>(pin) * static_cast<std::size_t>(m_bins) + static_cast<std::size_t>(bin)];
}

namespace {

// The values are scaled by a power of two chosen by the largest of them, 2^m to 2^(m+1):
// values of ordinary size (m from -kScaledLimit to kScaledLimit - 1) are not scaled at all;
// larger ones down to below 2^kScaledLimit, so that their deviations stay below twice that
// and the sum of their squares (of fewer than 2^63 values) far below the largest double;
// smaller ones up to [1, 2), so that their squares do not vanish.
constexpr int kScaledLimit = 400;

// The magnitudes that ScaleExponent leaves unscaled: 2^-kScaledLimit up to (not including) 2^kScaledLimit.
constexpr double kSmallestUnscaled = 0x1p-400;
constexpr double kLargestUnscaled = 0x1p400;
static_assert(kScaledLimit == 400);

int ScaleExponent(double value)
{
    const int m = std::ilogb(value);
    if (m >= kScaledLimit) return m - (kScaledLimit - 1);
    if (m < -kScaledLimit) return m;
    return 0;
}

}  // namespace

void QMVAnasStatistics::Add(LONG pin, int64_t bin, double value)
{
    Cell* cell = const_cast<Cell*>(Find(pin, bin));
    if (!cell) return;
    ++cell->count;
    cell->sum += value;
    if (cell->count == 1) {
        cell->min = cell->max = value;
    } else {
        cell->min = std::min(cell->min, value);
        cell->max = std::max(cell->max, value);
    }
    if (!std::isfinite(value)) {
        cell->nonFinite |= std::isnan(value) ? kNotANumber : value > 0 ? kPlusInfinity : kMinusInfinity;
        return;
    }
    // Once a value is not finite, the running mean and deviation are never read again.
    if (cell->nonFinite) return;
    double scaled = value;
    // Values of ordinary size among values of ordinary size (the common case) are taken as they are.
    const double magnitude = std::fabs(value);
    if (cell->exponent != 0 || (value != 0.0 && !(magnitude >= kSmallestUnscaled && magnitude < kLargestUnscaled))) {
        // A value larger than those before may raise the scale: a power of two, which changes
        // no digit of what is scaled again.
        if (value != 0.0) {
            const int exponent = ScaleExponent(value);
            if (exponent > cell->exponent) {
                const int shift = cell->exponent - exponent;
                cell->mean = std::ldexp(cell->mean, shift);
                cell->m2 = std::ldexp(cell->m2, 2 * shift);
                cell->exponent = exponent;
            }
        }
        scaled = std::ldexp(value, -cell->exponent);
    }
    // Welford's running mean and sum of squared deviations, of the scaled values.
    const double delta = scaled - cell->mean;
    cell->mean += delta / static_cast<double>(cell->count);
    cell->m2 += delta * (scaled - cell->mean);
}

std::pair<bool, double> QMVAnasStatistics::Get(Pars::StatisticsType statistic, LONG pin, int64_t bin) const
{
    const Cell* cell = Find(pin, bin);
    if (!cell) return {false, 0.0};
    switch (statistic) {
    case Pars::StatTotal: return {true, cell->sum};
    case Pars::StatCount: return {true, static_cast<double>(cell->count)};
    case Pars::StatMean:
        if (cell->count < 1) return {false, 0.0};
        switch (cell->nonFinite) {
        case 0: return {true, std::ldexp(cell->mean, cell->exponent)};
        case kPlusInfinity: return {true, std::numeric_limits<double>::infinity()};
        case kMinusInfinity: return {true, -std::numeric_limits<double>::infinity()};
        default: return {true, std::numeric_limits<double>::quiet_NaN()};  // both infinities, or a NaN
        }
    case Pars::StatMinimum: return {cell->count >= 1, cell->count >= 1 ? cell->min : 0.0};
    case Pars::StatMaximum: return {cell->count >= 1, cell->count >= 1 ? cell->max : 0.0};
    case Pars::StatStandardDeviation:
        if (cell->count < 2) return {false, 0.0};
        // The deviations from an infinite mean, or of a NaN, are no number.
        if (cell->nonFinite) return {true, std::numeric_limits<double>::quiet_NaN()};
        return {true, std::ldexp(std::sqrt(cell->m2 / static_cast<double>(cell->count - 1)), cell->exponent)};
    }
    return {false, 0.0};
}

// --- parameter profiles -----------------------------------------------------

std::vector<LONG> QMVAnasParameterProfile::GetParameterHandles() const
{
    std::vector<LONG> handles;
    handles.reserve(m_parameters.size());
    for (const auto& [handle, parameter] : m_parameters) handles.push_back(handle);
    return handles;
}

const QMVParsParameter* QMVAnasParameterProfile::GetParameter(LONG handle) const
{
    auto it = m_byHandle.find(handle);
    return it == m_byHandle.end() ? nullptr : it->second;
}

LONG QMVAnasParameterProfile::Add(std::unique_ptr<QMVParsParameter> parameter)
{
    LONG handle = 0;
    for (const auto& [h, p] : m_parameters) handle = std::max(handle, h + 1);
    m_byHandle.emplace(handle, parameter.get());
    m_parameters.emplace_back(handle, std::move(parameter));
    return handle;
}

bool QMVAnasParameterProfile::Insert(LONG handle, std::unique_ptr<QMVParsParameter> parameter)
{
    if (handle == -1 || !parameter || GetParameter(handle)) return false;
    // A handle whose parameter was replaced by none keeps answering none, as the first of its entries.
    m_byHandle.emplace(handle, parameter.get());
    m_parameters.emplace_back(handle, std::move(parameter));
    return true;
}

bool QMVAnasParameterProfile::Replace(LONG handle, std::unique_ptr<QMVParsParameter> parameter)
{
    for (auto& [h, p] : m_parameters)
        if (h == handle) {
            p = std::move(parameter);
            m_byHandle[handle] = p.get();
            return true;
        }
    return false;
}

bool QMVAnasParameterProfile::Remove(LONG handle)
{
    auto it = std::find_if(m_parameters.begin(), m_parameters.end(), [handle](const auto& p) { return p.first == handle; });
    if (it == m_parameters.end()) return false;
    m_parameters.erase(it);
    m_byHandle.erase(handle);
    // Another entry of the same handle (inserted over one replaced by none) answers from now on.
    for (const auto& [h, p] : m_parameters)
        if (h == handle) {
            m_byHandle.emplace(h, p.get());
            break;
        }
    return true;
}

// --- jobs -------------------------------------------------------------------

void QMVExpbsAsyncJob::Run()
{
    if (m_done) return;
    m_done = true;
    DoRun();
}

// The jobs of one calculation share a batch; the last one to run tells the
// experiment that the calculation is complete. A batch outlives its
// experiment only detached (the services detach it when they go).
struct QMVAnasServices::Batch {
    QMVAnasServices* services = nullptr;
    LONG input = -1;
    LONG data = -1;
    LONG profile = -1;
    std::size_t left = 0;

    void JobDone()
    {
        if (left > 0) --left;
        if (left == 0 && services) Complete();
    }
    void Complete()
    {
        QMVExperiment& experiment = services->m_experiment;
        services = nullptr;
        QMVZcfCmSrvChangeManager::Instance()->Notify(&experiment, Expbs::SrvAnas, Expbs::NotifyCalculationComplete);
    }
};

class QMVAnasServices::Job : public QMVExpbsAsyncJob {
public:
    Job(std::shared_ptr<Batch> batch, LONG output) : m_batch(std::move(batch)), m_output(output) {}
    std::string GetDescription() const override { return "calculate output " + std::to_string(m_output); }

protected:
    void DoRun() override
    {
        if (m_batch->services)
            m_batch->services->CalculateOutput(m_batch->input, m_batch->data, m_batch->profile, m_output);
        m_batch->JobDone();
    }

private:
    std::shared_ptr<Batch> m_batch;
    LONG m_output;
};

// --- services ---------------------------------------------------------------

QMVAnasServices::QMVAnasServices(QMVExperiment& experiment) : m_experiment(experiment) {}

QMVAnasServices::~QMVAnasServices()
{
    for (const std::weak_ptr<Batch>& weak : m_batches)
        if (std::shared_ptr<Batch> batch = weak.lock()) batch->services = nullptr;
}

const QMVAnasParameterProfile* QMVAnasServices::GetParameterProfile(LONG profile) const
{
    auto it = m_profiles.find(profile);
    return it == m_profiles.end() ? nullptr : it->second.get();
}

QMVAnasParameterProfile* QMVAnasServices::FindParameterProfile(LONG profile)
{
    auto it = m_profiles.find(profile);
    return it == m_profiles.end() ? nullptr : it->second.get();
}

std::vector<LONG> QMVAnasServices::GetParameterHandles(LONG profile) const
{
    const QMVAnasParameterProfile* p = GetParameterProfile(profile);
    return p ? p->GetParameterHandles() : std::vector<LONG>();
}

const QMVParsParameter* QMVAnasServices::GetParameter(LONG profile, LONG handle) const
{
    const QMVAnasParameterProfile* p = GetParameterProfile(profile);
    return p ? p->GetParameter(handle) : nullptr;
}

std::vector<std::pair<LONG, std::string>> QMVAnasServices::GetParameterProfilesInfo() const
{
    std::vector<std::pair<LONG, std::string>> info;
    for (const auto& [handle, profile] : m_profiles) info.emplace_back(handle, profile->GetName());
    return info;
}

QMVExpbsParameterFactory* QMVAnasServices::GetParameterFactory() const
{
    return m_experiment.GetExpbsParameterFactory();
}

namespace {

// Outputs with handles from 0 up to this many are kept in a list by handle.
constexpr LONG kListedOutputs = 1 << 22;

auto ParameterLess = [](const std::pair<LONG, boost::shared_ptr<QMVAnasStatistics>>& entry, LONG parameter) {
    return entry.first < parameter;
};

}  // namespace

const QMVAnasServices::ParameterStatistics* QMVAnasServices::ProfileStatistics::Find(LONG output) const
{
    if (output >= 0 && output < kListedOutputs)
        return static_cast<std::size_t>(output) < byOutput.size() ? &byOutput[static_cast<std::size_t>(output)] : nullptr;
    auto it = otherOutputs.find(output);
    return it == otherOutputs.end() ? nullptr : &it->second;
}

QMVAnasServices::ParameterStatistics& QMVAnasServices::ProfileStatistics::Make(LONG output)
{
    if (output < 0 || output >= kListedOutputs) return otherOutputs[output];
    if (static_cast<std::size_t>(output) >= byOutput.size()) byOutput.resize(static_cast<std::size_t>(output) + 1);
    return byOutput[static_cast<std::size_t>(output)];
}

void QMVAnasServices::SetStatistics(LONG input, LONG data, LONG profile, LONG output, LONG parameter,
                                    boost::shared_ptr<QMVAnasStatistics> statistics)
{
    if (!statistics) {
        auto block = m_statistics.find(ProfileKey(input, data, profile));
        ParameterStatistics* entries = block == m_statistics.end() ? nullptr : block->second.Find(output);
        if (!entries) return;
        auto at = std::lower_bound(entries->begin(), entries->end(), parameter, ParameterLess);
        if (at != entries->end() && at->first == parameter) entries->erase(at);
        return;
    }
    ParameterStatistics& entries = m_statistics[ProfileKey(input, data, profile)].Make(output);
    // A calculation stores the parameters in order: appending is the common case.
    if (entries.empty() || entries.back().first < parameter) {
        entries.emplace_back(parameter, std::move(statistics));
        return;
    }
    auto at = std::lower_bound(entries.begin(), entries.end(), parameter, ParameterLess);
    if (at != entries.end() && at->first == parameter)
        at->second = std::move(statistics);
    else
        entries.emplace(at, parameter, std::move(statistics));
}

boost::shared_ptr<QMVAnasStatistics> QMVAnasServices::GetStatistics(LONG input, LONG data, LONG profile,
                                                                    LONG output, LONG parameter) const
{
    const QMVDslsOutputInfo info = m_experiment.GetDslsServices()->GetOutputInfo(output);
    if (info.GetResultHandle() == -1 || info.GetInputProfileHandle() != input || info.GetDataProfileHandle() != data ||
        !GetParameter(profile, parameter))
        return boost::shared_ptr<QMVAnasStatistics>();
    auto block = m_statistics.find(ProfileKey(input, data, profile));
    if (block != m_statistics.end())
        if (const ParameterStatistics* entries = block->second.Find(output)) {
            // Parameters counted from 0 stand at their place.
            const auto place = static_cast<std::size_t>(parameter);
            if (parameter >= 0 && place < entries->size() && (*entries)[place].first == parameter)
                return (*entries)[place].second;
            auto at = std::lower_bound(entries->begin(), entries->end(), parameter, ParameterLess);
            if (at != entries->end() && at->first == parameter) return at->second;
        }
    static const boost::shared_ptr<QMVAnasStatistics> empty(new QMVAnasStatistics());
    return empty;
}

bool QMVAnasServices::AddParameterProfile(LONG handle, std::string name)
{
    if (handle == -1 || m_profiles.count(handle)) return false;
    m_profiles.emplace(handle, std::make_unique<QMVAnasParameterProfile>(handle, std::move(name)));
    return true;
}

LONG QMVAnasServices::NewParameterProfile(std::string name)
{
    const LONG handle = m_profiles.empty() ? 0 : m_profiles.rbegin()->first + 1;
    AddParameterProfile(handle, std::move(name));
    return handle;
}

bool QMVAnasServices::RemoveParameterProfile(LONG profile)
{
    if (m_profiles.erase(profile) == 0) return false;
    ClearStatistics(-1, -1, profile);
    if (m_current == profile) m_current = -1;
    return true;
}

bool QMVAnasServices::SetCurrentParameterProfileHandle(LONG handle)
{
    if (handle != -1 && !m_profiles.count(handle)) return false;
    m_current = handle;
    return true;
}

namespace {

double Distance(const QMVInpsSample& a, const QMVInpsSample& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The parameter's values of a track: (pin, time of the sample, value).
template <class Sink>
void ForEachValue(const QMVParsParameter& parameter, const std::vector<QMVInpsSample>& samples, Sink sink)
{
    switch (parameter.GetType()) {
    case Pars::ParDistanceMoved:
        for (std::size_t i = 1; i < samples.size(); ++i) sink(0, samples[i].time, Distance(samples[i - 1], samples[i]));
        break;
    case Pars::ParVelocity:
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const double dt = samples[i].time - samples[i - 1].time;
            if (dt > 0) sink(0, samples[i].time, Distance(samples[i - 1], samples[i]) / dt);
        }
        break;
    case Pars::ParTurnAngle: {
        // Heading changes between consecutive moves of non-zero length.
        bool haveHeading = false;
        double heading = 0.0;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const double dx = samples[i].x - samples[i - 1].x;
            const double dy = samples[i].y - samples[i - 1].y;
            if (dx == 0.0 && dy == 0.0) continue;
            const double next = std::atan2(dy, dx);
            if (haveHeading) {
                double turn = next - heading;
                while (turn > std::numbers::pi) turn -= 2.0 * std::numbers::pi;
                while (turn < -std::numbers::pi) turn += 2.0 * std::numbers::pi;
                sink(0, samples[i].time, std::fabs(turn) * 180.0 / std::numbers::pi);
            }
            heading = next;
            haveHeading = true;
        }
        break;
    }
    case Pars::ParDistanceToPoint: {
        const auto& points = parameter.GetPoints();
        for (const QMVInpsSample& s : samples)
            for (std::size_t p = 0; p < points.size(); ++p)
                sink(static_cast<LONG>(p), s.time, std::hypot(s.x - points[p].x, s.y - points[p].y));
        break;
    }
    default:
        break;
    }
}

// What an output's statistics are calculated from: its track's samples as its input profile gives them, and
// the time bins of its result for the track's duration.
struct OutputSamples {
    QMVDslsAdmSinkInfo sink;
    QMGenTimeDiff duration;
    std::vector<QMVInpsSample> samples;
};

OutputSamples ReadOutput(const QMVExperiment& experiment, LONG input, LONG data, LONG output)
{
    OutputSamples read;
    const QMVDslsOutputInfo info = experiment.GetDslsServices()->GetOutputInfo(output);
    read.sink = experiment.GetDslsServices()->GetSinkInfo(data, info.GetResultHandle());
    // The track's duration as its storage variable gives it.
    QMStvValueDataConvert<QMStvValue::TimeDiff>::Convert(
        experiment.GetStvServices()->GetSysvValue(Stv::SysvTrackDuration, info.GetTrackId()), read.duration);
    read.samples = experiment.GetInpsServices()->GetSamples(input, info.GetTrackId());
    return read;
}

boost::shared_ptr<QMVAnasStatistics> Summarise(const OutputSamples& output, const QMVParsParameter& parameter)
{
    auto statistics = boost::shared_ptr<QMVAnasStatistics>(
        new QMVAnasStatistics(parameter.GetPinCount(), output.sink.CalculateNumberOfBins(output.duration)));
    // The pins of a sample share its time, and so its bin.
    double binTime = std::numeric_limits<double>::quiet_NaN();
    int64_t bin = -1;
    ForEachValue(parameter, output.samples, [&](LONG pin, double time, double value) {
        if (!(time == binTime)) {
            bin = output.sink.GetBinOf(QMGenTimeDiff::FromSeconds(time), output.duration);
            binTime = time;
        }
        if (bin >= 0) statistics->Add(pin, bin, value);
    });
    return statistics;
}

// What a parameter's values are made of: its type, its pins and the places of its points (bit for bit). Two
// parameters of the same make have the same values, and so the same statistics, whatever their labels.
using ParameterMake = std::tuple<Pars::ParameterType, LONG, std::vector<uint64_t>>;

ParameterMake MakeOf(const QMVParsParameter& parameter)
{
    ParameterMake make{parameter.GetType(), parameter.GetPinCount(), {}};
    if (parameter.GetType() != Pars::ParDistanceToPoint) return make;
    std::vector<uint64_t>& places = std::get<2>(make);
    for (const QMVParsParameter::Point& point : parameter.GetPoints())
        places.insert(places.end(), {std::bit_cast<uint64_t>(point.x), std::bit_cast<uint64_t>(point.y)});
    return make;
}

}  // namespace

boost::shared_ptr<QMVAnasStatistics> QMVAnasServices::Calculate(LONG input, LONG data, LONG output,
                                                                const QMVParsParameter& parameter) const
{
    return Summarise(ReadOutput(m_experiment, input, data, output), parameter);
}

void QMVAnasServices::StoreStatistics(LONG input, LONG data, LONG profile, LONG output, LONG parameter,
                                      boost::shared_ptr<QMVAnasStatistics> statistics)
{
    SetStatistics(input, data, profile, output, parameter, std::move(statistics));
}

void QMVAnasServices::CalculateOutput(LONG input, LONG data, LONG profile, LONG output)
{
    const QMVAnasParameterProfile* p = GetParameterProfile(profile);
    if (!p) return;
    // What the output had goes first, so that calculating it again takes no more memory than the first time.
    auto block = m_statistics.find(ProfileKey(input, data, profile));
    if (block != m_statistics.end())
        if (ParameterStatistics* entries = block->second.Find(output)) ParameterStatistics().swap(*entries);
    const OutputSamples read = ReadOutput(m_experiment, input, data, output);
    // Parameters of the same make share one calculation, and the statistics it gives (which nothing changes
    // once they are made).
    std::map<ParameterMake, boost::shared_ptr<QMVAnasStatistics>> made;
    for (LONG handle : p->GetParameterHandles()) {
        const QMVParsParameter& parameter = *p->GetParameter(handle);
        boost::shared_ptr<QMVAnasStatistics>& statistics = made[MakeOf(parameter)];
        if (!statistics) statistics = Summarise(read, parameter);
        SetStatistics(input, data, profile, output, handle, statistics);
    }
}

std::size_t QMVAnasServices::ClearStatistics(LONG input, LONG data, LONG profile)
{
    std::size_t cleared = 0;
    for (auto it = m_statistics.begin(); it != m_statistics.end();) {
        const auto& [i, d, p] = it->first;
        if ((input == -1 || i == input) && (data == -1 || d == data) && (profile == -1 || p == profile)) {
            for (const ParameterStatistics& entries : it->second.byOutput) cleared += entries.size();
            for (const auto& [output, entries] : it->second.otherOutputs) cleared += entries.size();
            it = m_statistics.erase(it);
        } else {
            ++it;
        }
    }
    return cleared;
}

std::size_t QMVAnasServices::ClearParameterStatistics(LONG profile, LONG parameter)
{
    std::size_t cleared = 0;
    const auto clear = [&](ParameterStatistics& entries) {
        auto at = std::lower_bound(entries.begin(), entries.end(), parameter, ParameterLess);
        if (at == entries.end() || at->first != parameter) return;
        entries.erase(at);
        ++cleared;
    };
    for (auto& [key, block] : m_statistics) {
        if (std::get<2>(key) != profile) continue;
        for (ParameterStatistics& entries : block.byOutput) clear(entries);
        for (auto& [output, entries] : block.otherOutputs) clear(entries);
    }
    return cleared;
}

std::vector<boost::intrusive_ptr<QMVExpbsAsyncJob>> QMVAnasServices::MakeCalculationJobs(LONG input, LONG data,
                                                                                         LONG profile)
{
    std::vector<boost::intrusive_ptr<QMVExpbsAsyncJob>> jobs;
    auto batch = std::make_shared<Batch>();
    batch->services = this;
    batch->input = input;
    batch->data = data;
    batch->profile = profile;
    const std::vector<LONG> outputs = m_experiment.GetDslsServices()->GetOutputHandles(input, data);
    batch->left = outputs.size();
    // Forget batches that are gone.
    m_batches.erase(std::remove_if(m_batches.begin(), m_batches.end(), [](const auto& w) { return w.expired(); }),
                    m_batches.end());
    m_batches.push_back(batch);
    for (LONG output : outputs) jobs.emplace_back(new Job(batch, output));
    if (outputs.empty()) batch->Complete();
    return jobs;
}
