// Benchmarks of the tracking component on a table of 1,000 x 1,000 values
// (support/LargeExperiment.h, calculated before anything is timed):
//
//   BM_ExportText   the exporter writing the table as delimited text, against a
//                   plain buffered write of the same values in the export
//                   service's number form and delimiter (counter x_plain).
//
// bench/README.md gives the goals and the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LargeExperiment.h"
#include "QMVAnaDoc.h"
#include "QMVAnaExporter.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaStatValue.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVExpInterface.h"
#include "exportservice/QMEpoSManager.h"
#include "framework/QMVZcfInterface.h"
#include "trackinghost/Hooks.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The analysis document over the large experiment, active, calculated.
class LargeDocument {
public:
    LargeDocument() : m_experiment(large_experiment::Make())
    {
        trackinghost::hooks::Reset();
        trackinghost::hooks::SetJobsDoneInHandleAction(true);
        // The exporter asks before it overwrites the file of the last iteration.
        trackinghost::hooks::SetMessageBoxAnswer(9004, 6);
        m_document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
        m_document->OnStartComponent();
        m_document->OnActivateComponent();
        m_document->OnCalculateRequest();
    }
    ~LargeDocument()
    {
        m_document.reset();
        trackinghost::hooks::Reset();
    }
    QMVAnaDoc& Document() const { return *m_document; }

    // Every value of the table in row order, as the exporter writes it.
    std::vector<double> Values() const
    {
        const QMVAnaGridHeaderManager& manager = *m_document->GetHeaderManager();
        const QMVAnaGridGeometry geometry(&manager);
        const QMVAnasServices& anas = *m_experiment->GetAnasServices();
        std::vector<double> values;
        values.reserve(std::size_t(geometry.dataRows) * geometry.dataColumns);
        for (uint32_t r = 0; r < geometry.dataRows; ++r)
            for (uint32_t c = 0; c < geometry.dataColumns; ++c) {
                const QMVAnaGridCell cell = manager.GetCell(geometry.independentVariableColumns + c, r);
                // The statistics header offers every statistic; only the selected ones have values.
                if (!anas.GetParameter(1, cell.parameter)->IsStatisticsSelected(cell.statistic)) continue;
                const auto statistics = anas.GetStatistics(1, 1, 1, m_document->GetDataOutput(cell), cell.parameter);
                values.push_back(QMVAnaStatValue(*statistics, cell.statistic, cell.pin, cell.timeBin,
                                                 manager.GetUnits()->GetConversionFactor(cell))
                                     .GetValue());
            }
        return values;
    }
    // The columns with values: five statistics of each parameter.
    uint32_t Columns() const { return large_experiment::kParameters * large_experiment::kStatisticsPerParameter; }

private:
    QMVZcfHostInterface m_framework;
    std::unique_ptr<QMVExperiment> m_experiment;
    std::unique_ptr<QMVAnaDoc> m_document;
};

LargeDocument& Large()
{
    static LargeDocument large;
    return large;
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

// The floor of an export: the values in the service's number form, joined by
// the delimiter, a line per row, written through one buffered file.
void PlainWrite(const std::string& path, const std::vector<double>& values, uint32_t columns, char delimiter)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::string line;
    for (std::size_t i = 0; i < values.size(); i += columns) {
        line.clear();
        for (uint32_t c = 0; c < columns && i + c < values.size(); ++c) {
            if (c != 0) line += delimiter;
            line += QMEpoSManager::NumberText(values[i + c]);
        }
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
}

void BM_ExportText(benchmark::State& state)
{
    LargeDocument& large = Large();
    const std::vector<double> values = large.Values();
    const uint32_t columns = large.Columns();
    Scratch scratch;
    QMVAnasExportSettingsStatistics settings;
    settings.path = scratch.Windows("Large");
    settings.textFormat = true;
    settings.delimiter = '\t';
    double exportSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            QMVAnaExporter exporter(&large.Document(), settings);
            benchmark::DoNotOptimize(exporter.Export());
        }
        exportSeconds += Seconds(Clock::now() - start);

        state.PauseTiming();
        const Clock::time_point plainStart = Clock::now();
        PlainWrite(scratch.Native("plain.txt"), values, columns, '\t');
        plainSeconds += Seconds(Clock::now() - plainStart);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainSeconds / iterations * 1000.0;
    state.counters["x_plain"] = plainSeconds > 0.0 ? exportSeconds / plainSeconds : 0.0;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(scratch.Native("Large.txt")));
    state.counters["values"] = static_cast<double>(values.size());
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
