// The ratio of a measured operation to its floor, both timed on the
// benchmark's own thread in the same run: the floor runs back to back in a
// block of its own just before the timed loop (when the FloorRatio is made)
// and in another just after it (Report), each block at least kMinRuns runs and
// kMinSeconds long; the operations run back to back in the loop between them.
// Both are timed in the thread's CPU time, which other work on a shared
// machine changes far less than the time on the clock.
//
// The floor does not run between the operations: a floor that parses a large
// document frees some 100,000 small chunks, and glibc gathers them at the next
// request of a large chunk. When the floor and the operation alternate, that
// work falls into whichever of the two asks first, and, since each leaves
// chunks that the other's frees cannot merge with, grows to hundreds of
// milliseconds (on a secondary thread the heap is handed back to the system
// after each floor instead, and the next floor takes its pages back one by
// one). Run back to back, each pays for its own frees as it does in a loop of
// its own.
//
//   FloorRatio ratio("floor", [&] { ParseOnce(xml); });
//   for (auto _ : state)
//       if (!ratio.Iteration(state, [&] { return Operation(); })) return;
//   ratio.Report(state);   // counters x_floor (operation / floor) and floor_ms (one floor)
//
// A floor (or an operation) of which only a part counts times that part
// itself: a floor that returns a double gives the seconds of thread CPU time
// that count, or a negative number when it failed (its block ends there, and
// Report sets no counter); Measured adds an operation timed by the caller.
//
// Header-only.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

class FloorRatio {
public:
    static constexpr int kMinRuns = 3;
    static constexpr double kMinSeconds = 0.25;

    // The floor is named in the counters: x_<name> and <name>_ms. Its first block runs here.
    template <class Floor>
    FloorRatio(std::string name, Floor floor) : m_name(std::move(name)), m_floor(SelfTimed(std::move(floor)))
    {
        TimeFloor();
    }

    // Runs the operation and times it; the operation's result.
    template <class Operation>
    bool Iteration(benchmark::State&, Operation&& operation)
    {
        const double start = ThreadSeconds();
        const bool ok = operation();
        Measured(ThreadSeconds() - start);
        return ok;
    }

    // Counts one operation that took so many seconds of the thread's CPU time.
    void Measured(double seconds)
    {
        m_measured += seconds;
        ++m_operations;
    }

    // Whether a run of the floor failed.
    bool Failed() const { return m_failed; }

    // The CPU time of the calling thread, in seconds.
    static double ThreadSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    // Runs the floor's second block (the timed loop is over) and sets the counters.
    void Report(benchmark::State& state)
    {
        TimeFloor();
        if (m_failed || m_operations == 0 || m_floorRuns == 0) return;
        const double operation = m_measured / static_cast<double>(m_operations);
        const double floor = m_floorTime / static_cast<double>(m_floorRuns);
        if (floor > 0) state.counters["x_" + m_name] = operation / floor;
        state.counters[m_name + "_ms"] = floor * 1000.0;
    }

private:
    // The floor as one that gives the seconds that count: a floor that returns nothing is timed whole.
    template <class Floor>
    static std::function<double()> SelfTimed(Floor floor)
    {
        if constexpr (std::is_same_v<std::invoke_result_t<Floor&>, double>) {
            return floor;
        } else {
            return [floor = std::move(floor)]() mutable {
                const double start = ThreadSeconds();
                floor();
                return ThreadSeconds() - start;
            };
        }
    }

    void TimeFloor()
    {
        double block = 0;
        for (int runs = 0; !m_failed && (runs < kMinRuns || block < kMinSeconds); ++runs) {
            const double seconds = m_floor();
            if (seconds < 0) {
                m_failed = true;
                break;
            }
            block += seconds;
            ++m_floorRuns;
        }
        m_floorTime += block;
    }

    const std::string m_name;
    const std::function<double()> m_floor;
    bool m_failed = false;
    double m_measured = 0;
    double m_floorTime = 0;
    long m_operations = 0;
    long m_floorRuns = 0;
};
