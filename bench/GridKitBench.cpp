// The grid kit's covered cells, the way the results grid covers its label
// cells: a header label's block widened one column at a time over its N
// columns (the pins of one parameter, each a block of its statistics), a row
// label's block lengthened one row at a time over N rows, and N small blocks
// down one column. Each with its fitted complexity (goal: N log N or better).
#include <benchmark/benchmark.h>

#include <memory>

#include "gridkit/grid.h"

namespace {

// A grid of the given counts; made and let go outside the timed part.
std::unique_ptr<CGXGridCore> MakeGrid(ROWCOL rows, ROWCOL columns)
{
    auto grid = std::make_unique<CGXGridCore>();
    grid->SetParam(new CGXGridParam);
    grid->SetRowCount(rows);
    grid->SetColCount(columns);
    return grid;
}

template <class Cover>
void Run(benchmark::State& state, ROWCOL rows, ROWCOL columns, Cover cover)
{
    const auto n = static_cast<ROWCOL>(state.range(0));
    std::size_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CGXGridCore> grid = MakeGrid(rows, columns);
        state.ResumeTiming();
        cover(*grid, n);
        state.PauseTiming();
        blocks = grid->GetCoveredCells().size();
        grid.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.counters["blocks"] = static_cast<double>(blocks);
}

// Row 1: one parameter's label over N columns; row 2: its pins, each over six statistics.
void BM_CoverWidening(benchmark::State& state)
{
    const auto n = static_cast<ROWCOL>(state.range(0));
    Run(state, 2, n, [](CGXGridCore& grid, ROWCOL columns) {
        for (ROWCOL c = 2; c <= columns; ++c) {
            grid.SetCoveredCellsRowCol(1, 1, 1, c);
            const ROWCOL pinStart = (c - 1) / 6 * 6 + 1;
            if (c != pinStart) grid.SetCoveredCellsRowCol(2, pinStart, 2, c);
        }
    });
}
BENCHMARK(BM_CoverWidening)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Complexity()->Unit(benchmark::kMillisecond);

// Column 1: one result's label over N rows.
void BM_CoverLengthening(benchmark::State& state)
{
    const auto n = static_cast<ROWCOL>(state.range(0));
    Run(state, n, 2, [](CGXGridCore& grid, ROWCOL rows) {
        for (ROWCOL r = 2; r <= rows; ++r) grid.SetCoveredCellsRowCol(1, 1, r, 1);
    });
}
BENCHMARK(BM_CoverLengthening)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Complexity()->Unit(benchmark::kMillisecond);

// Column 1: N groups of two rows (a label over each pair of rows), top to bottom.
void BM_CoverGroups(benchmark::State& state)
{
    const auto n = static_cast<ROWCOL>(state.range(0));
    Run(state, 2 * n, 2, [](CGXGridCore& grid, ROWCOL groups) {
        for (ROWCOL g = 0; g < groups; ++g) grid.SetCoveredCellsRowCol(2 * g + 1, 1, 2 * g + 2, 1);
    });
}
BENCHMARK(BM_CoverGroups)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
