// Benchmarks of the tracking component on a table of 1,000 x 1,000 values
// (support/LargeExperiment.h, calculated before anything is timed), shown in
// the results grid as the host opens the component:
//
//   BM_GridFill     a full refresh (1001) of the grid, against a plain loop
//                   writing the same values' "%.4G" texts with std::to_chars
//                   into a reserved vector of texts (counter x_plain).
//   BM_GridSort     command 33901 on a selected data column, its refresh
//                   included, on 12,500 to 99,996 rows (fitted complexity).
//   BM_OpenExperiment  the document set up over an experiment of 6,250 to
//                   99,996 tracks (the most of one parameter that the reader
//                   accepts) and shown in the grid: headers built and the
//                   first full refresh (fitted complexity).
//   BM_ExportText   the exporter writing the table as delimited text (/1 with
//                   rows and columns swapped), against a plain buffered write
//                   of the same values in the export service's number form
//                   (std::to_chars) and delimiter (/1 a line per column, from
//                   the values in memory) (counter x_plain).
//   BM_Smoothing    the samples of a track of 150,000 read through an input
//                   profile smoothing over windows of 3 to 2^31 - 1 samples,
//                   against a plain running sum of the same windows (counter
//                   x_running): the cost does not grow with the window.
//   BM_GridMemory   the peak of live heap bytes (counted by this program's
//                   operator new and delete) during one full refresh, against
//                   the bytes of the vector of texts (counter x_values).
//
// The ratios to a floor are of the thread's CPU time, the floor timed in the
// same run on the same thread (support/FloorRatio.h).
//
// bench/README.md gives the goals and the figures.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "FloorRatio.h"
#include "LargeExperiment.h"
#include "OpenedComponent.h"
#include "QMVAnaCmChangeManager.h"
#include "QMVAnaExporter.h"
#include "QMVAnaGrid.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaStatValue.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVInps.h"
#include "exportservice/QMEpoSManager.h"
#include "trackinghost/Hooks.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace {

// Live heap bytes of the program, counted by operator new and delete below
// (the usable size of each block), and their peak since the last ResetPeak.
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};

void CountAllocation(void* block)
{
    const int64_t live = g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed) +
                         static_cast<int64_t>(malloc_usable_size(block));
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

int64_t LiveBytes() { return g_liveBytes.load(std::memory_order_relaxed); }
void ResetPeak() { g_peakBytes.store(LiveBytes(), std::memory_order_relaxed); }
int64_t PeakBytes() { return g_peakBytes.load(std::memory_order_relaxed); }

// The analysis document over a large experiment, shown in the results grid as
// the host opens the component (OpenedComponent.h), then calculated unless
// asked not to.
class LargeDocument : public tracking_component::OpenedComponent {
public:
    LargeDocument(int tracks, int parameters, bool calculate = true)
        : LargeDocument(large_experiment::Make(tracks, parameters), parameters, calculate)
    {
    }
    LargeDocument(std::unique_ptr<QMVExperiment> experiment, int parameters, bool calculate)
        : OpenedComponent(std::move(experiment)), m_parameters(parameters)
    {
        // The exporter asks before it overwrites the file of the last iteration.
        trackinghost::hooks::SetMessageBoxAnswer(9004, 6);
        if (calculate) Document().OnCalculateRequest();
    }

    // A full refresh, as the document's 1001 fires it.
    void FireHeadersChanged() const { Document().GetChangeManager()->NotifyHeadersChanged(&Document()); }

    // Every value of the table in row order, as the exporter writes it.
    std::vector<double> Values() const
    {
        const QMVAnaGridHeaderManager& manager = *Document().GetHeaderManager();
        const QMVAnaGridGeometry geometry(&manager);
        const QMVAnasServices& anas = *Experiment().GetAnasServices();
        std::vector<double> values;
        values.reserve(std::size_t(geometry.dataRows) * geometry.dataColumns);
        for (uint32_t r = 0; r < geometry.dataRows; ++r)
            for (uint32_t c = 0; c < geometry.dataColumns; ++c) {
                const QMVAnaGridCell cell = manager.GetCell(geometry.independentVariableColumns + c, r);
                // The statistics header offers every statistic; only the selected ones have values.
                if (!anas.GetParameter(1, cell.parameter)->IsStatisticsSelected(cell.statistic)) continue;
                const auto statistics = anas.GetStatistics(1, 1, 1, Document().GetDataOutput(cell), cell.parameter);
                values.push_back(QMVAnaStatValue(*statistics, cell.statistic, cell.pin, cell.timeBin,
                                                 manager.GetUnits()->GetConversionFactor(cell))
                                     .GetValue());
            }
        return values;
    }
    // The columns with values: five statistics of each parameter.
    uint32_t Columns() const { return static_cast<uint32_t>(m_parameters * large_experiment::kStatisticsPerParameter); }

private:
    int m_parameters;
};

// One large document at a time (the one asked for last): a new size replaces
// the old one. main lets it go before the host's statics go.
std::unique_ptr<LargeDocument> g_large;

LargeDocument& Large(int tracks = large_experiment::kTracks, int parameters = large_experiment::kParameters)
{
    static std::pair<int, int> size;
    if (!g_large || size != std::make_pair(tracks, parameters)) {
        g_large.reset();
        g_large = std::make_unique<LargeDocument>(tracks, parameters);
        size = {tracks, parameters};
    }
    return *g_large;
}

// The floor of a fill: every value's "%.4G" text written the fastest plain way
// (std::to_chars with four significant digits, its letters in capitals) and
// kept in a reserved vector of texts.
std::vector<std::string> PlainTexts(const std::vector<double>& values)
{
    std::vector<std::string> texts;
    texts.reserve(values.size());
    char buffer[32];
    for (double value : values) {
        char* const end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4).ptr;
        for (char* c = buffer; c != end; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        texts.emplace_back(buffer, end);
    }
    return texts;
}

// Whether the floor writes the texts that "%.4G" writes (what the grid shows).
bool SameTextsAsPrintf(const std::vector<double>& values, const std::vector<std::string>& texts)
{
    char buffer[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int length = std::snprintf(buffer, sizeof buffer, "%.4G", values[i]);
        if (texts[i] != std::string_view(buffer, static_cast<std::size_t>(length))) return false;
    }
    return true;
}

// A scratch directory of this machine, removed at exit.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tracking-bench-XXXXXX").string();
        m_native = mkdtemp(pattern.data()) ? pattern : std::string(".");
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_native, ec);
    }
    std::string Native(const std::string& name) const { return (std::filesystem::path(m_native) / name).string(); }
    std::string Windows(const std::string& name) const { return win::ToAnsi(win::paths::FromNative(Native(name))); }

private:
    std::string m_native;
};

// The floor of an export: the values in the service's number form (the
// shortest text that reads back as the value, std::to_chars), joined by the
// delimiter, a line per row, written through one buffered file.
void PlainWrite(const std::string& path, const std::vector<double>& values, uint32_t columns, char delimiter)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::string line;
    char buffer[64];
    for (std::size_t i = 0; i < values.size(); i += columns) {
        line.clear();
        for (uint32_t c = 0; c < columns && i + c < values.size(); ++c) {
            if (c != 0) line += delimiter;
            line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i + c]).ptr);
        }
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
}

// The floor of a swapped export: the same, a line per column (the values of a
// column, one from each row), read from the values in memory.
void PlainWriteSwapped(const std::string& path, const std::vector<double>& values, uint32_t columns, char delimiter)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::string line;
    char buffer[64];
    for (uint32_t c = 0; c < columns; ++c) {
        line.clear();
        for (std::size_t i = c; i < values.size(); i += columns) {
            if (i != c) line += delimiter;
            line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
        }
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
}

// Whether the floor writes each value as the export service does.
bool SameTextsAsService(const std::vector<double>& values)
{
    char buffer[64];
    for (double value : values)
        if (QMEpoSManager::NumberText(value) != std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr))
            return false;
    return true;
}

void BM_GridFill(benchmark::State& state)
{
    LargeDocument& large = Large();
    if (!large.Grid()) {
        state.SkipWithError("no grid view");
        return;
    }
    const std::vector<double> values = large.Values();
    if (!SameTextsAsPrintf(values, PlainTexts(values))) {
        state.SkipWithError("the floor's texts are not those of \"%.4G\"");
        return;
    }
    FloorRatio ratio("plain", [&] { benchmark::DoNotOptimize(PlainTexts(values)); });
    for (auto _ : state)
        ratio.Iteration(state, [&] {
            large.FireHeadersChanged();
            return true;
        });
    ratio.Report(state);
    state.counters["values"] = static_cast<double>(values.size());
}
// CPU time, as the ratio.
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond);

// Opening an experiment of N tracks (one parameter): the document made and
// started, the frame and grid view made, the view subscribed and the component
// activated, which builds the headers and makes the grid's first full refresh
// (before any calculation: every value is "not yet calculated"). The experiment
// is read before and the document let go after the timed part. CPU time, with
// the fitted complexity.
void BM_OpenExperiment(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    // Another size's document goes first: one large document at a time.
    g_large.reset();
    uint32_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each opening starts from a heap given back to the system, whatever ran before it: the
        // memory an opening takes is then new to the process for every size alike.
        malloc_trim(0);
        std::unique_ptr<QMVExperiment> experiment = large_experiment::Make(tracks, 1);
        state.ResumeTiming();
        auto opened = std::make_unique<LargeDocument>(std::move(experiment), 1, false);
        state.PauseTiming();
        if (!opened->Grid()) {
            state.SkipWithError("no grid view");
            break;
        }
        rows = opened->Grid()->m_geometry.dataRows;
        opened.reset();
        state.ResumeTiming();
    }
    if (rows != static_cast<uint32_t>(tracks)) state.SkipWithError("the grid does not show a row per track");
    state.SetComplexityN(tracks);
    state.counters["rows"] = rows;
}
// Rows of one parameter (five data columns) sorted by its first column, the total.
// Timed and fitted on CPU time: one thread, and a loaded machine would bend a fit of real time.
void BM_GridSort(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    LargeDocument& large = Large(rows, 1);
    QMVAnaGrid* grid = large.Grid();
    if (!grid) {
        state.SkipWithError("no grid view");
        return;
    }
    const ROWCOL column = grid->m_geometry.firstDataColumn;
    for (auto _ : state) {
        state.PauseTiming();
        grid->SelectColumn(column);
        state.ResumeTiming();
        grid->SendMessage(WM_COMMAND, MAKEWPARAM(33901, 0), 0);
    }
    if (grid->m_sortColumn != column) state.SkipWithError("the command did not sort");
    state.SetComplexityN(rows);
    state.counters["rows"] = rows;
}

// The export as delimited text, rows and columns swapped when the argument is 1.
void BM_ExportText(benchmark::State& state)
{
    const bool swap = state.range(0) != 0;
    LargeDocument& large = Large();
    const std::vector<double> values = large.Values();
    const uint32_t columns = large.Columns();
    Scratch scratch;
    QMVAnasExportSettingsStatistics settings;
    settings.path = scratch.Windows("Large");
    settings.textFormat = true;
    settings.delimiter = '\t';
    settings.swapRowsColumns = swap;
    if (!SameTextsAsService(values)) {
        state.SkipWithError("the floor's texts are not the export service's");
        return;
    }
    FloorRatio ratio("plain", [&] {
        if (swap)
            PlainWriteSwapped(scratch.Native("plain.txt"), values, columns, '\t');
        else
            PlainWrite(scratch.Native("plain.txt"), values, columns, '\t');
    });
    for (auto _ : state)
        ratio.Iteration(state, [&] {
            QMVAnaExporter exporter(&large.Document(), settings);
            benchmark::DoNotOptimize(exporter.Export());
            return true;
        });
    ratio.Report(state);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(scratch.Native("Large.txt")));
    state.counters["values"] = static_cast<double>(values.size());
}
// CPU time, as the ratio (the file's writes are the thread's system time).
BENCHMARK(BM_ExportText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The samples of one track of 150,000 samples read through an input profile
// that smooths them over a window of N samples, against the plain running sum
// of the same windows (add the sample that enters, subtract the one that
// leaves) written into a new vector as GetSamples writes its answer.
std::vector<QMVInpsSample> RunningMeans(const std::vector<QMVInpsSample>& raw, int64_t window)
{
    const int64_t n = static_cast<int64_t>(raw.size()), half = window / 2;
    std::vector<QMVInpsSample> smoothed(raw.size());
    double x = 0.0, y = 0.0;
    int64_t from = 0, to = -1;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t first = std::max<int64_t>(0, i - half), last = std::min<int64_t>(n - 1, i - half + window - 1);
        for (; to < last; ++to) {
            x += raw[static_cast<std::size_t>(to + 1)].x;
            y += raw[static_cast<std::size_t>(to + 1)].y;
        }
        for (; from < first; ++from) {
            x -= raw[static_cast<std::size_t>(from)].x;
            y -= raw[static_cast<std::size_t>(from)].y;
        }
        const double count = static_cast<double>(last - first + 1);
        smoothed[static_cast<std::size_t>(i)] = {raw[static_cast<std::size_t>(i)].time, x / count, y / count};
    }
    return smoothed;
}

void BM_Smoothing(benchmark::State& state)
{
    const auto window = static_cast<LONG>(state.range(0));
    const Zor::TrackId track(1, 1, 1);
    std::vector<QMVInpsSample> raw;
    for (int i = 0; i < 150000; ++i)
        raw.push_back({0.04 * i, 50.0 + 40.0 * std::sin(i * 0.001) + (i % 7) * 0.1, 50.0 + 40.0 * std::cos(i * 0.0013)});
    QMVInpsServices inps;
    inps.AddTrack(track, raw);
    inps.AddInputProfile(1, "Smoothed", window);
    // The two agree (a running sum within the error that its subtractions leave).
    const std::vector<QMVInpsSample> smoothed = inps.GetSamples(1, track), running = RunningMeans(raw, window);
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (std::fabs(smoothed[i].x - running[i].x) > 1e-6 || std::fabs(smoothed[i].y - running[i].y) > 1e-6) {
            state.SkipWithError("the smoothed samples are not the running means");
            return;
        }
    FloorRatio ratio("running", [&] { benchmark::DoNotOptimize(RunningMeans(raw, window).data()); });
    for (auto _ : state)
        ratio.Iteration(state, [&] {
            benchmark::DoNotOptimize(inps.GetSamples(1, track).data());
            return true;
        });
    ratio.Report(state);
    state.counters["samples"] = static_cast<double>(raw.size());
}
// Windows summed directly (3, 8) and by blocks (9 up to wider than the track).
BENCHMARK(BM_Smoothing)->Arg(3)->Arg(8)->Arg(9)->Arg(1001)->Arg(150000)->Arg(2147483647)->Unit(benchmark::kMillisecond);

// One full refresh of the emptied grid: its peak of live heap bytes above the
// bytes live before it, against the peak of building the vector of texts the
// same way.
void BM_GridMemory(benchmark::State& state)
{
    LargeDocument& large = Large();
    if (!large.Grid()) {
        state.SkipWithError("no grid view");
        return;
    }
    const std::vector<double> values = large.Values();
    int64_t refreshPeak = 0, textsPeak = 0, retained = 0;
    for (auto _ : state) {
        // From an empty grid, so that the cells the refresh fills count too.
        state.PauseTiming();
        large.Grid()->SetRowCount(0);
        large.Grid()->SetColCount(0);
        state.ResumeTiming();
        const int64_t before = LiveBytes();
        ResetPeak();
        large.FireHeadersChanged();
        refreshPeak = std::max(refreshPeak, PeakBytes() - before);
        retained = LiveBytes() - before;

        state.PauseTiming();
        const int64_t textsBefore = LiveBytes();
        ResetPeak();
        {
            const std::vector<std::string> texts = PlainTexts(values);
            benchmark::DoNotOptimize(texts.data());
        }
        textsPeak = std::max(textsPeak, PeakBytes() - textsBefore);
        state.ResumeTiming();
    }
    state.counters["peak_mb"] = static_cast<double>(refreshPeak) / 1e6;
    state.counters["values_mb"] = static_cast<double>(textsPeak) / 1e6;
    state.counters["retained_mb"] = static_cast<double>(retained) / 1e6;
    state.counters["x_values"] = textsPeak > 0 ? static_cast<double>(refreshPeak) / static_cast<double>(textsPeak) : 0.0;
}
BENCHMARK(BM_GridMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Last: these replace the large document by documents of their sizes.
// Up to the most tracks the reader accepts.
BENCHMARK(BM_OpenExperiment)->Arg(6250)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(large_experiment::kMostTracks)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSort)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(large_experiment::kMostTracks)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

// The counting heap of BM_GridMemory. (The compiler takes the free below for
// one of a block from new: these are the functions that pair them.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    CountAllocation(block);
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    void* block = std::malloc(size ? size : 1);
    if (block) CountAllocation(block);
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept
{
    if (!block) return;
    g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_large.reset();
    return 0;
}
