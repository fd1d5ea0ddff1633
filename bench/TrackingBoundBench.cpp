// The time of the heaviest experiments the tracking host's reader accepts
// (tests/support/HeaviestExperiments.h: everything at its limit at once, the
// most rows, the most columns), each step as the host takes it:
//
//   BM_HeaviestSession/<shape>  the file's text read into an experiment, the
//       component opened over it (headers built, the grid's first full
//       refresh), the calculation in the current profiles with the grid's
//       refill, and the rows sorted by the first data column (command 33901)
//       with its refresh. Counters: each step's thread CPU time in seconds
//       (read_s, open_s, calculate_s, sort_s; the promise: each within a
//       minute) and x_plain, the session's CPU time over its floor's.
//
// The floor does the same work the fastest plain way, on the same data, timed
// in the same run on the same thread (support/FloorRatio.h): the text split
// into its lines and words; each cell of the grid given its text (a view of
// its row's or column's label, of the marker of a value not yet calculated);
// each sample's value for each pin of the parameters accumulated into its
// bin's six statistics, and each value written as "%.4G" with std::to_chars;
// the rows stably sorted by the first column's values and each row's labels
// written again in that order.
//
// With --light (the test command's run of each benchmark function, which takes
// minutes on these shapes under the sanitizers) the session runs on the sample
// experiment instead, in seconds: its figures say nothing.
//
// bench/README.md gives the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "FloorRatio.h"
#include "HeaviestExperiments.h"
#include "OpenedComponent.h"
#include "QMVAnaGrid.h"
#include "QMVAnaGridGeometry.h"
#include "QMVAnaGridHeaderManager.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "mfc/ui.h"
#include "trackinghost/ExperimentFile.h"

namespace {

using heaviest_experiments::Beyond;

struct Shape {
    const char* name;
    std::string (*text)(Beyond);
};

const Shape kShapes[] = {
    {"everything at once", heaviest_experiments::EverythingAtOnce},
    {"most rows", heaviest_experiments::MostRows},
    {"most columns", heaviest_experiments::MostColumns},
};

// --light: the sample experiment in place of each shape.
bool g_light = false;

std::string SampleExperiment(Beyond)
{
    std::ifstream file(ANALYSIS_SOURCE_DIR "/samples/experiments/open-field.exp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The component opened over an experiment as the host opens it, closed as the host closes it.
class Session : public tracking_component::OpenedComponent {
public:
    using OpenedComponent::OpenedComponent;

    QMVAnaGridGeometry Geometry() const { return QMVAnaGridGeometry(Document().GetHeaderManager()); }

    // Sorts the rows by the first data column, as its context menu's command 33901 does.
    void Sort()
    {
        const QMVAnaGridGeometry g = Geometry();
        mfc::QueueMenuPick(33901);
        Grid()->ClickRowCol(g.firstDataRow, g.firstDataColumn, TRUE);
        mfc::PumpMessages();
    }
};

// What the floor works on: the file's text, the grid's size, and the samples, bins and points of each output
// of the current profiles.
struct FloorData {
    std::string text;
    uint32_t rows = 0, columns = 0;
    struct Output {
        std::vector<QMVInpsSample> samples;
        int64_t bins = 0;
        double start = 0, interval = 0;
    };
    std::vector<Output> outputs;
    std::vector<std::pair<double, double>> points;  // of the parameters, one pin each (one for a distance moved)
};

FloorData Gather(const std::string& text, const Session& session)
{
    FloorData data;
    data.text = text;
    const QMVAnaGridGeometry g = session.Geometry();
    data.rows = g.dataRows;
    data.columns = g.dataColumns + g.independentVariableColumns + g.rowHeaderLevels;
    const QMVExperiment& experiment = session.Experiment();
    const QMVDslsServices& dsls = *experiment.GetDslsServices();
    const LONG input = experiment.GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG dataProfile = dsls.GetCurrentDataProfileHandle();
    for (LONG output : dsls.GetOutputHandles(input, dataProfile)) {
        const QMVDslsOutputInfo info = dsls.GetOutputInfo(output);
        const QMVDslsAdmSinkInfo sink = dsls.GetSinkInfo(dataProfile, info.GetResultHandle());
        FloorData::Output o;
        o.samples = experiment.GetInpsServices()->GetSamples(input, info.GetTrackId());
        o.bins = sink.CalculateNumberOfBins(experiment.GetInpsServices()->GetTrackDuration(info.GetTrackId()));
        o.start = sink.GetStartTime().first ? sink.GetStartTime().second.GetSeconds() : 0;
        o.interval = sink.GetIntervalInfo().first ? sink.GetIntervalInfo().second.GetSeconds() : 0;
        data.outputs.push_back(std::move(o));
    }
    const QMVAnasServices& anas = *experiment.GetAnasServices();
    const LONG profile = anas.GetCurrentParameterProfileHandle();
    for (LONG handle : anas.GetParameterHandles(profile)) {
        const QMVParsParameter* parameter = anas.GetParameter(profile, handle);
        if (!parameter) continue;
        if (parameter->GetPoints().empty()) data.points.emplace_back(NAN, NAN);
        for (const QMVParsParameter::Point& point : parameter->GetPoints()) data.points.emplace_back(point.x, point.y);
    }
    return data;
}

// A bin's six statistics, as a plain accumulation keeps them.
struct Statistics {
    int64_t count = 0;
    double sum = 0, min = 0, max = 0, mean = 0, m2 = 0;
};

// The session's work done the plainest way (see the top of the file).
void PlainSession(const FloorData& data)
{
    // The text's lines and words.
    std::vector<std::string_view> words;
    for (std::size_t start = 0; start < data.text.size();) {
        std::size_t end = data.text.find('\n', start);
        if (end == std::string::npos) end = data.text.size();
        const std::string_view line(data.text.data() + start, end - start);
        if (!line.starts_with('#'))
            for (std::size_t w = 0; w < line.size();) {
                const std::size_t blank = std::min(line.find(' ', w), line.size());
                if (blank > w) words.push_back(line.substr(w, blank - w));
                w = blank + 1;
            }
        start = end + 1;
    }
    benchmark::DoNotOptimize(words.data());
    // Each cell's text: a view of its label or of the marker.
    static const std::string label = "label", marker = "not yet calculated";
    std::vector<std::string_view> cells(std::size_t(data.rows) * data.columns);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = i % data.columns < 7 ? label : marker;
    benchmark::DoNotOptimize(cells.data());
    // The statistics of each pin in each bin, then each value's text.
    std::vector<std::array<char, 16>> texts(cells.size());
    std::size_t written = 0;
    for (const FloorData::Output& output : data.outputs) {
        std::vector<Statistics> bins(static_cast<std::size_t>(std::max<int64_t>(output.bins, 1)) * data.points.size());
        for (std::size_t s = 1; s < output.samples.size(); ++s) {
            const QMVInpsSample& sample = output.samples[s];
            const double at = output.interval > 0 ? (sample.time - output.start) / output.interval : 0;
            const auto bin = static_cast<std::size_t>(std::clamp<double>(at, 0, static_cast<double>(std::max<int64_t>(output.bins, 1) - 1)));
            for (std::size_t p = 0; p < data.points.size(); ++p) {
                const auto [x, y] = data.points[p];
                const double value = std::isnan(x) ? std::hypot(sample.x - output.samples[s - 1].x, sample.y - output.samples[s - 1].y)
                                                   : std::hypot(sample.x - x, sample.y - y);
                Statistics& b = bins[p * static_cast<std::size_t>(std::max<int64_t>(output.bins, 1)) + bin];
                ++b.count;
                b.sum += value;
                b.min = b.count == 1 ? value : std::min(b.min, value);
                b.max = b.count == 1 ? value : std::max(b.max, value);
                const double delta = value - b.mean;
                b.mean += delta / static_cast<double>(b.count);
                b.m2 += delta * (value - b.mean);
            }
        }
        for (const Statistics& b : bins)
            for (double value : {b.sum, b.mean, std::sqrt(b.m2), b.min, b.max, static_cast<double>(b.count)}) {
                std::array<char, 16>& text = texts[written++ % texts.size()];
                std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4);
            }
    }
    benchmark::DoNotOptimize(texts.data());
    // The rows sorted by their first value, their labels written again in that order.
    std::vector<uint32_t> order(data.rows);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&texts, &data](uint32_t a, uint32_t b) {
        return texts[std::size_t(a) * data.columns % texts.size()][0] < texts[std::size_t(b) * data.columns % texts.size()][0];
    });
    for (std::size_t r = 0; r < order.size(); ++r)
        for (uint32_t c = 0; c < 7 && c < data.columns; ++c) cells[r * data.columns + c] = label;
    benchmark::DoNotOptimize(cells.data());
}

void BM_HeaviestSession(benchmark::State& state)
{
    const Shape shape = g_light ? Shape{"the sample experiment", SampleExperiment} : kShapes[state.range(0)];
    state.SetLabel(shape.name);
    const std::string text = shape.text(Beyond::Nothing);
    FloorData data;
    {
        Session session(trackinghost::ReadExperimentText(text));
        if (!session.Grid()) {
            state.SkipWithError("no grid view");
            return;
        }
        data = Gather(text, session);
    }
    FloorRatio ratio("plain", [&] { PlainSession(data); });
    double read = 0, open = 0, calculate = 0, sort = 0;
    for (auto _ : state) {
        double start = FloorRatio::ThreadSeconds();
        std::unique_ptr<QMVExperiment> experiment = trackinghost::ReadExperimentText(text);
        read = FloorRatio::ThreadSeconds() - start;
        start = FloorRatio::ThreadSeconds();
        auto session = std::make_unique<Session>(std::move(experiment));
        open = FloorRatio::ThreadSeconds() - start;
        start = FloorRatio::ThreadSeconds();
        session->Calculate();
        calculate = FloorRatio::ThreadSeconds() - start;
        start = FloorRatio::ThreadSeconds();
        session->Sort();
        sort = FloorRatio::ThreadSeconds() - start;
        ratio.Measured(read + open + calculate + sort);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    ratio.Report(state);
    state.counters["read_s"] = read;
    state.counters["open_s"] = open;
    state.counters["calculate_s"] = calculate;
    state.counters["sort_s"] = sort;
}
// One session a run: each takes seconds.
BENCHMARK(BM_HeaviestSession)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--light") == 0) {
            g_light = true;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
