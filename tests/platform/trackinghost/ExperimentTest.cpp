// The experiment: read from its text form (bad files refused with the line),
// its services' answers, the calculator, the modifier (ownership, refusals,
// hints), asynchronous jobs and the host's notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "ExperimentRefusal.h"
#include "TrackingFixture.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/QMVExpModifierAnas.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"
#include "framework/QMVZcfCmChangeManagers.h"

namespace {

using testsupport::ExperimentRefusal;
using tracking_test::kSmallExperiment;
using tracking_test::ScratchDirectory;
using tracking_test::TrackingTest;

// The small experiment's only track, written as its file's track line gives it (track 1 1 1).
// Trials, tracks and outputs are compared against it throughout.
const Zor::TrackId kTrack(1, 1, 1);

// A statistic of the small experiment's one output, calculated now.
std::pair<bool, double> Statistic(QMVExperiment& e, LONG data, LONG parameter, Pars::StatisticsType s, LONG pin,
                                  int64_t bin)
{
    // GetAnasServices and GetDslsServices hand back the experiment's own services, so the returned
    // statistic comes from the experiment as read. Profile 1 is used throughout, as the small
    // experiment's only input profile in use.
    QMVAnasServices* anas = e.GetAnasServices();
    // Takes the first output of input profile 1 and the given data profile, and reads the
    // statistic from it. at(0) throws when the pair has no output, so a test that asks for a
    // profile without outputs fails loudly rather than reading past the end.
    const LONG output = e.GetDslsServices()->GetOutputHandles(1, data).at(0);
    // Calculate works the parameter's statistics out for that output on every call. Get then picks
    // one statistic for one pin and one time bin, and answers false in its first member when that
    // combination has no value.
    return anas->Calculate(1, data, output, *anas->GetParameter(1, parameter))->Get(s, pin, bin);
}

// Checks what the reader builds from the small experiment: names, track, durations, profiles,
// outputs and one parameter's pins and statistics.
TEST_F(TrackingTest, ReadsTheSmallExperiment)
{
    auto e = Read(kSmallExperiment);
    EXPECT_EQ(e->GetName(), "Small");
    EXPECT_EQ(e->GetInpsServices()->GetTrackIds(), std::vector<Zor::TrackId>{kTrack});
    EXPECT_EQ(e->GetInpsServices()->GetTrackDuration(kTrack), QMGenTimeDiff::FromSeconds(4));
    EXPECT_EQ(e->GetDslsServices()->GetCurrentDataProfileHandle(), 1);
    // Parameter profile 1 holds handles 0 to 3. Profile 2, named "Empty" below, holds none, and
    // asking for its handles gives an empty list rather than an error.
    EXPECT_EQ(e->GetAnasServices()->GetParameterHandles(1), (std::vector<LONG>{0, 1, 2, 3}));
    EXPECT_TRUE(e->GetAnasServices()->GetParameterHandles(2).empty());
    EXPECT_EQ(e->GetAnasServices()->GetParameterProfilesInfo(),
              (std::vector<std::pair<LONG, std::string>>{{1, "P"}, {2, "Empty"}}));
    // One output per pair of input and data profile, result and track.
    EXPECT_EQ(e->GetDslsServices()->GetOutputHandles(1, 1), std::vector<LONG>{0});
    // Output handles count across the whole experiment rather than per data profile: data profile
    // 1's generated output is 0 and data profile 2's is 1.
    EXPECT_EQ(e->GetDslsServices()->GetOutputHandles(1, 2), std::vector<LONG>{1});
    const QMVDslsOutputInfo info = e->GetDslsServices()->GetOutputInfo(1);
    EXPECT_EQ(info.GetResultHandle(), 1);
    EXPECT_EQ(info.GetTrackId(), kTrack);
    // Unknown output handles, above the range (7) or the none value (-1), give an info whose
    // result handle is -1 and whose track id is the default one, instead of throwing.
    EXPECT_EQ(e->GetDslsServices()->GetOutputInfo(7).GetResultHandle(), -1);
    EXPECT_EQ(e->GetDslsServices()->GetOutputInfo(-1).GetTrackId(), Zor::TrackId());
    const QMVParsParameter* to = e->GetAnasServices()->GetParameter(1, 3);
    ASSERT_NE(to, nullptr);
    // Two pins, 0 and 1; pin 1 is named "X". Asking for pin 2, one past the end, gives an empty
    // name rather than failing.
    EXPECT_EQ(to->GetPinCount(), 2);
    EXPECT_EQ(to->GetPinName(1), "X");
    EXPECT_EQ(to->GetPinName(2), "");
    EXPECT_TRUE(to->IsStatisticsSelected(Pars::StatMean));
    EXPECT_FALSE(to->IsStatisticsSelected(Pars::StatTotal));
}

// Calculates each of the six statistics of the small experiment's parameters over the whole track
// (data profile 1, bin 0).
TEST_F(TrackingTest, CalculatesTheSixStatistics)
{
    auto e = Read(kSmallExperiment);
    struct Case {
        LONG parameter;
        Pars::StatisticsType statistic;
        LONG pin;
        bool valid;
        double value;
    };
    // Parameter 0 is the distance moved, one value per step between the five samples.
    // CutsTracksIntoTimeBins shows t = 1 gives 5 and t = 4 gives 8, so t = 2 and t = 3 give 0 and
    // 5. Total 18, count 4, mean 4.5. The squared deviations are 0.25 + 20.25 + 0.25 + 12.25 = 33,
    // divided by count − 1 = 3, giving the sample deviation sqrt(11).
    const Case cases[] = {
        {0, Pars::StatTotal, 0, true, 18.0},
        {0, Pars::StatCount, 0, true, 4.0},
        {0, Pars::StatMean, 0, true, 4.5},
        {0, Pars::StatMinimum, 0, true, 0.0},
        {0, Pars::StatMaximum, 0, true, 8.0},
        {0, Pars::StatStandardDeviation, 0, true, std::sqrt(11.0)},
        {1, Pars::StatMean, 0, true, 4.5},  // one second between samples
        {2, Pars::StatCount, 0, true, 2.0},
        {2, Pars::StatMinimum, 0, true, 0.0},
        {2, Pars::StatMaximum, 0, true, 90.0 + std::atan2(4.0, 3.0) * 180.0 / M_PI},
        {3, Pars::StatTotal, 0, true, 26.0},
        {3, Pars::StatMean, 1, true, 4.8},
        {3, Pars::StatMean, 2, false, 0.0},  // no such pin
    };
    // The value is compared only when the statistic is valid, because an invalid answer's second
    // member carries nothing to check.
    for (const Case& c : cases) {
        const auto [valid, value] = Statistic(*e, 1, c.parameter, c.statistic, c.pin, 0);
        EXPECT_EQ(valid, c.valid) << c.parameter << " " << c.statistic << " " << c.pin;
        if (c.valid) {
            EXPECT_NEAR(value, c.value, 1e-9) << c.parameter << " " << c.statistic << " " << c.pin;
        }
    }
}

// Cuts the track into time bins and checks bin counts at the edges and the statistics per bin.
TEST_F(TrackingTest, CutsTracksIntoTimeBins)
{
    auto e = Read(kSmallExperiment);
    // Result 1 of data profile 2, a two-second interval with no start time.
    const QMVDslsAdmSinkInfo sink = e->GetDslsServices()->GetSinkInfo(2, 1);
    EXPECT_EQ(sink.GetName(), "Two s");
    EXPECT_TRUE(sink.GetIntervalInfo().first);
    EXPECT_EQ(sink.GetIntervalInfo().second, QMGenTimeDiff::FromSeconds(2));
    EXPECT_FALSE(sink.GetStartTime().first);
    // Bins are counted by rounding up. 4 s / 2 s is exactly 2, while 4.5 s gives 2.25 and so 3: a
    // partly filled last bin still counts. A zero duration has no bins at all.
    EXPECT_EQ(sink.CalculateNumberOfBins(QMGenTimeDiff::FromSeconds(4)), 2);
    EXPECT_EQ(sink.CalculateNumberOfBins(QMGenTimeDiff::FromSeconds(4.5)), 3);
    EXPECT_EQ(sink.CalculateNumberOfBins(QMGenTimeDiff()), 0);
    // Data profile 1's result gives one bin even at zero duration, where the interval result above
    // gives 0. An unknown result (9) gives 0.
    EXPECT_EQ(e->GetDslsServices()->GetSinkInfo(1, 1).CalculateNumberOfBins(QMGenTimeDiff()), 1);
    EXPECT_EQ(e->GetDslsServices()->GetSinkInfo(2, 9).CalculateNumberOfBins(QMGenTimeDiff::FromSeconds(60)), 0);
    // Windows and intervals near the largest time the host keeps count without overflowing.
    QMVDslsResultDefinition longest;
    // Worked at the reader's limit of 9e12 seconds. 9e12 / 8e12 = 1.125, which rounds up to 2
    // bins, while an interval equal to the window gives exactly 1. Neither count overflows the
    // host's time type.
    longest.intervalSeconds = 8e12;
    EXPECT_EQ(QMVDslsAdmSinkInfo(longest).CalculateNumberOfBins(QMGenTimeDiff::FromSeconds(9e12)), 2);
    longest.intervalSeconds = 9e12;
    EXPECT_EQ(QMVDslsAdmSinkInfo(longest).CalculateNumberOfBins(QMGenTimeDiff::FromSeconds(9e12)), 1);

    // Distances moved at t = 1 | 2, 3, 4 (the window's end belongs to the last bin).
    EXPECT_EQ(Statistic(*e, 2, 0, Pars::StatTotal, 0, 0), std::make_pair(true, 5.0));
    // Bin 1 holds the distances at t = 2, 3 and 4 (0 + 5 + 8 in some order) = 13; bin 0 holds only
    // t = 1, hence 5.
    EXPECT_EQ(Statistic(*e, 2, 0, Pars::StatTotal, 0, 1), std::make_pair(true, 13.0));
    // The sample deviation divides by count − 1, so a bin with a single value has none and answers
    // false.
    EXPECT_EQ(Statistic(*e, 2, 0, Pars::StatStandardDeviation, 0, 0).first, false);  // one value
    // A 4-second track cut in 2-second intervals has bins 0 and 1 only, so bin 2 is invalid rather
    // than zero.
    EXPECT_EQ(Statistic(*e, 2, 0, Pars::StatTotal, 0, 2).first, false);
    EXPECT_EQ(Statistic(*e, 2, 3, Pars::StatTotal, 0, 1), std::make_pair(true, 21.0));
}

// Results limited to a window by start and stop times, and results that select only some trials.
TEST_F(TrackingTest, ResultsWithStartAndStopAndSelections)
{
    // Appends a third data profile. Its result 1 keeps only t = 1 to 3. Its result 2 selects trial
    // 2, which the small experiment lacks.
    auto e = Read(std::string(kSmallExperiment) + R"(data-profile 3 "Window"
result 1 "From 1 to 3" start 1 stop 3
result 2 "Other trial" trials 2
)");
    const QMVDslsAdmSinkInfo sink = e->GetDslsServices()->GetSinkInfo(3, 1);
    // A result without an interval gives one bin from start to stop, whatever the track's
    // duration.
    EXPECT_EQ(sink.CalculateNumberOfBins(QMGenTimeDiff::FromSeconds(4)), 1);
    // Times outside the window give bin -1. The stop time itself still belongs to bin 0, while 3.5
    // lies past it.
    EXPECT_EQ(sink.GetBinOf(QMGenTimeDiff::FromSeconds(0.5), QMGenTimeDiff::FromSeconds(4)), -1);
    EXPECT_EQ(sink.GetBinOf(QMGenTimeDiff::FromSeconds(3), QMGenTimeDiff::FromSeconds(4)), 0);
    EXPECT_EQ(sink.GetBinOf(QMGenTimeDiff::FromSeconds(3.5), QMGenTimeDiff::FromSeconds(4)), -1);
    // Distances moved at t = 1, 2, 3 count.
    EXPECT_EQ(Statistic(*e, 3, 0, Pars::StatTotal, 0, 0), std::make_pair(true, 10.0));
    // Result 2 selects only trial 2, so it keeps no track; result 1 keeps the one track; an
    // unknown result 9 gives a null pointer.
    EXPECT_TRUE(e->GetDslsServices()->GetSinkResults(3, 2)->GetTracksSelected().empty());
    EXPECT_EQ(e->GetDslsServices()->GetSinkResults(3, 1)->GetTracksSelected(), std::vector<Zor::TrackId>{kTrack});
    EXPECT_FALSE(e->GetDslsServices()->GetSinkResults(3, 9));
    // A result without tracks makes no output.
    EXPECT_EQ(e->GetDslsServices()->GetOutputHandles(1, 3).size(), 1u);
}

// Smoothing by a window of samples centred on each one, as the second input profile asks.
TEST_F(TrackingTest, SmoothingAveragesPositions)
{
    // Input profile 2 smooths with a window of 3. Profile 1, unsmoothed, keeps the raw positions,
    // as the last check shows.
    auto e = Read(std::string(kSmallExperiment) + "input-profile 2 \"Smooth\" smoothing 3\n");
    const auto samples = e->GetInpsServices()->GetSamples(2, kTrack);
    ASSERT_EQ(samples.size(), 5u);
    // With window 3, the first sample of sample i's window is i − 1. At i = 0 the window is
    // clipped to samples 0 and 1, and the mean divides by 2, not 3.
    EXPECT_DOUBLE_EQ(samples[0].x, 1.5);  // (0 + 3) / 2 at the start
    EXPECT_DOUBLE_EQ(samples[2].x, 4.0);  // (3 + 3 + 6) / 3
    EXPECT_DOUBLE_EQ(samples[2].y, 16.0 / 3.0);
    EXPECT_DOUBLE_EQ(samples[4].y, 4.0);  // (8 + 0) / 2 at the end
    EXPECT_EQ(e->GetInpsServices()->GetSamples(1, kTrack)[2].x, 3.0);
}

// The smoothed track of an input profile with the window given.
std::vector<QMVInpsSample> SmoothedTrack(const std::vector<QMVInpsSample>& raw, LONG window)
{
    // Builds an input service holding only the given track and one smoothing profile, so the
    // smoothing is checked without reading any file.
    QMVInpsServices inps;
    inps.AddTrack(kTrack, raw);
    inps.AddInputProfile(1, "Smooth", window);
    return inps.GetSamples(1, kTrack);
}

// The mean of the window of sample i, summed in the track's order; with bound, how far a
// sum in another order can be from it (twice the error bound of a sum of as many values).
QMVInpsSample WindowMean(const std::vector<QMVInpsSample>& raw, LONG window, std::size_t i, QMVInpsSample* bound = nullptr)
{
    // The window of sample i starts at i − window / 2 (integer division) and holds window samples.
    // For example, window 3 at i = 5 covers 4 to 6, and window 4 at i = 5 covers 3 to 6. Ends past
    // the track are clipped, so the divisor shrinks instead of padding.
    const int64_t first = static_cast<int64_t>(i) - window / 2;
    const int64_t from = std::max<int64_t>(0, first);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(raw.size()) - 1, first + window - 1);
    // xSize and ySize add the magnitudes, since a sum's rounding error is bounded by epsilon times
    // the sum of |values|, not by the sum itself.
    double x = 0.0, y = 0.0, xSize = 0.0, ySize = 0.0;
    for (int64_t k = from; k <= to; ++k) {
        x += raw[static_cast<std::size_t>(k)].x;
        y += raw[static_cast<std::size_t>(k)].y;
        xSize += std::fabs(raw[static_cast<std::size_t>(k)].x);
        ySize += std::fabs(raw[static_cast<std::size_t>(k)].y);
    }
    const double count = static_cast<double>(to - from + 1);
    // The time coordinate gets no tolerance; only positions are averaged.
    if (bound) *bound = {0.0, 2 * std::numeric_limits<double>::epsilon() * xSize, 2 * std::numeric_limits<double>::epsilon() * ySize};
    // The smoothed sample keeps sample i's own time.
    return {raw[i].time, x / count, y / count};
}

// True when sample lies in the same clipped window that WindowMean sums for sample i. It uses the
// same start (i − window / 2) and end, so the two stay in step.
bool WindowHolds(std::size_t size, LONG window, std::size_t i, std::size_t sample)
{
    const int64_t first = static_cast<int64_t>(i) - window / 2;
    return std::max<int64_t>(0, first) <= static_cast<int64_t>(sample) &&
           static_cast<int64_t>(sample) <= std::min<int64_t>(static_cast<int64_t>(size) - 1, first + window - 1);
}

// Compares every smoothed position with the mean of its window, for many track lengths and
// windows.
TEST(Smoothing, EveryPositionIsTheMeanOfTheWindowCentredOnIt)
{
    // Tracks of 2 to 40 samples, windows of 2 to beyond twice the track. Whole positions:
    // every sum is exact, so each mean is the very number, whatever the order of the sums.
    // Positions as measured (tenths of a cm): windows of up to 8 samples give the sums
    // in the track's order to the last bit, as they always did; wider ones as near to them
    // as a sum in any order is.
    for (const bool whole : {true, false})
        for (std::size_t n = 2; n <= 40; n += n < 13 ? 1 : 9) {
            // n runs from 2 to 13 one at a time, then 22, 31 and 40: the step becomes 9 once n
            // reaches 13.
            std::vector<QMVInpsSample> raw;
            for (std::size_t i = 0; i < n; ++i) {
                // x cycles through −2 to 2 as (7i mod 5) − 2, and y is i². The measured form maps
                // them to 50.8 + 0.7x and 57.2 − 0.3y, decimals that binary cannot hold exactly.
                const double x = static_cast<double>((i * 7) % 5) - 2.0, y = static_cast<double>(i * i);
                raw.push_back({0.5 * static_cast<double>(i), whole ? x : 50.8 + x * 0.7, whole ? y : 57.2 - y * 0.3});
            }
            // The largest LONG makes every window cover the whole track; the rest go from 2 up to
            // beyond twice the track, so every clipped edge case appears.
            std::vector<LONG> windows{std::numeric_limits<LONG>::max()};
            for (LONG w = 2; w <= static_cast<LONG>(2 * n + 2); ++w) windows.push_back(w);
            for (LONG window : windows) {
                const std::vector<QMVInpsSample> smoothed = SmoothedTrack(raw, window);
                ASSERT_EQ(smoothed.size(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    QMVInpsSample bound;
                    const QMVInpsSample mean = WindowMean(raw, window, i, &bound);
                    EXPECT_EQ(smoothed[i].time, raw[i].time);
                    // Exact equality is required where the sums are exact or the window is at most
                    // 8; wider windows of measured positions get the summing bound instead.
                    if (whole || window <= 8) {
                        EXPECT_EQ(smoothed[i].x, mean.x) << n << " samples, window " << window << ", sample " << i;
                        EXPECT_EQ(smoothed[i].y, mean.y) << n << " samples, window " << window << ", sample " << i;
                    } else {
                        EXPECT_NEAR(smoothed[i].x, mean.x, bound.x) << n << " samples, window " << window << ", sample " << i;
                        EXPECT_NEAR(smoothed[i].y, mean.y, bound.y) << n << " samples, window " << window << ", sample " << i;
                    }
                }
            }
        }
}

// A huge position must not leave an error in the means of windows that do not contain it.
TEST(Smoothing, APositionFarFromTheOthersLeavesNoErrorBehind)
{
    // A running sum that subtracts what leaves the window would keep nothing of the small
    // positions next to 1e17 (its rounding step is 16) and give wrong means after it.
    std::vector<QMVInpsSample> raw;
    // x runs 0, 1, 2, 3 again and again and y is always 1. Sample 2 is then made ±1e17.
    for (int i = 0; i < 80; ++i) raw.push_back({static_cast<double>(i), static_cast<double>(i % 4), 1.0});
    raw[2].x = 1e17;
    raw[2].y = -1e17;
    // Even and odd windows, from the narrowest to 33, over 80 samples, so many windows both before
    // and after sample 2 exclude it.
    for (LONG window : {2, 3, 8, 9, 20, 33}) {
        const std::vector<QMVInpsSample> smoothed = SmoothedTrack(raw, window);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Windows containing sample 2 are skipped: their means are dominated by 1e17 and are
            // not what this test checks.
            if (WindowHolds(raw.size(), window, i, 2)) continue;
            EXPECT_EQ(smoothed[i].x, WindowMean(raw, window, i).x) << "window " << window << ", sample " << i;
            // Every y outside sample 2 is 1.0, and k ones divided by k is exactly 1.0. Any
            // leftover of ±1e17 would show at once.
            EXPECT_EQ(smoothed[i].y, 1.0) << "window " << window << ", sample " << i;
        }
    }
}

// One window over the whole of a long track must give every sample the track's mean.
TEST(Smoothing, AWindowWiderThanALongTrackGivesItsMeanEverywhere)
{
    // 100,000 samples under the widest window: every window is the whole track. (Summed
    // again for each sample, this took minutes.)
    std::vector<QMVInpsSample> raw;
    double x = 0.0, y = 0.0;
    for (int i = 0; i < 100000; ++i) {
        // x is i mod 1000 and y is 37i mod 997. All are whole numbers whose totals stay far below
        // 2^53; x sums to 100 × 499500 = 49950000. The reference sums are therefore exact in any
        // order, and the comparison can be exact.
        raw.push_back({0.01 * i, static_cast<double>(i % 1000), static_cast<double>((i * 37) % 997)});
        x += raw.back().x;
        y += raw.back().y;
    }
    const std::vector<QMVInpsSample> smoothed = SmoothedTrack(raw, std::numeric_limits<LONG>::max());
    ASSERT_EQ(smoothed.size(), raw.size());
    std::size_t wrong = 0;
    for (const QMVInpsSample& sample : smoothed)
        if (sample.x != x / 100000.0 || sample.y != y / 100000.0) ++wrong;
    EXPECT_EQ(wrong, 0u);
}

// Explicit output lines for one pair of profiles and a result are kept in the file's order,
// repeats included.
TEST_F(TrackingTest, ExplicitOutputsKeepTheirOrderAndRepeats)
{
    // Adds trial 2 with track 2 1 1 and three output lines. Each gives input profile, data
    // profile, result and a track's three ids, naming tracks 2, 1 and 2 for input profile 1, data
    // profile 1, result 1.
    auto e = Read(std::string(kSmallExperiment) + R"(trial 2 "T2"
track 2 1 1
samples 0 0 0 1 1 1
output 1 1 1 2 1 1
output 1 1 1 1 1 1
output 1 1 1 2 1 1
)");
    const auto outputs = e->GetDslsServices()->GetOutputHandles(1, 1);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(e->GetDslsServices()->GetOutputInfo(outputs[0]).GetTrackId(), Zor::TrackId(2, 1, 1));
    EXPECT_EQ(e->GetDslsServices()->GetOutputInfo(outputs[1]).GetTrackId(), kTrack);
    EXPECT_EQ(e->GetDslsServices()->GetOutputInfo(outputs[2]).GetTrackId(), Zor::TrackId(2, 1, 1));
    // The other pair still gets generated outputs (both tracks).
    EXPECT_EQ(e->GetDslsServices()->GetOutputHandles(1, 2).size(), 2u);
}

// Each bad text must be refused, and the message must name the line that is wrong.
TEST_F(TrackingTest, RefusesBadFilesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"bogus", "<text>:1: unknown statement bogus"},
        {"\n\ntrial 1 Trial", "<text>:3: expected trial's name in double quotes, found Trial"},
        {"trial x \"T\"", "<text>:1: bad trial id: x"},
        {"trial -1 \"T\"", "<text>:1: bad trial id: -1 stands for none"},
        {"trial 1 \"T\"\ntrial 1 \"U\"", "<text>:2: trial 1 twice"},
        {"trial 1 \"T", "<text>:1: a text is not closed"},
        {"trial 1 \"T\\n\"", "<text>:1: unknown escape \\n in a text"},
        {"experiment \"x\" extra", "<text>:1: unexpected extra"},
        {"track 1 1 1", "<text>:1: unknown trial 1"},
        {"samples 0 0 0", "<text>:1: samples before any track"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\nsamples 0 0 0 1 1 1 1 2 2",
         "<text>:5: sample times must increase"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\nsamples 0 0", "<text>:5: missing sample's y"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\ntrack 1 1 1", "<text>:5: track 1 1 1 twice"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration -3", "<text>:4: bad duration: negative"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\nvalue 7 \"x\"", "<text>:5: unknown variable 7"},
        {"variable 5 \"Trial\" system 5000\ntrial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\nvalue 5 \"x\"",
         "<text>:6: variable 5 is a system variable: its values are the host's"},
        {"variable 5 \"V\" weird", "<text>:1: unknown variable kind weird"},
        {"result 1 \"R\"", "<text>:1: a result before any data profile"},
        {"data-profile 1 \"D\"\nresult 1 \"R\" interval 0", "<text>:2: an interval must be above 0"},
        {"data-profile 1 \"D\"\nresult 1 \"R\" trials 1,,2", "<text>:2: bad trial ids: 1,,2"},
        {"parameter 0 velocity \"V\"", "<text>:1: a parameter before any parameter profile"},
        {"parameter-profile 1 \"P\"\nparameter 0 flying \"V\"", "<text>:2: unknown parameter type flying"},
        {"parameter-profile 1 \"P\"\nparameter 0 velocity \"V\" statistics mean,median",
         "<text>:2: unknown statistic median"},
        {"parameter-profile 1 \"P\"\nparameter 0 velocity \"V\" point \"O\" 0 0", "<text>:2: only a distance to point has points"},
        {"units cm s furlong", "<text>:1: unknown rotation unit furlong"},
        {"read-only maybe", "<text>:1: expected yes or no for read-only, found maybe"},
        {"input-profile 1 \"I\" smoothing 0", "<text>:1: bad smoothing window 0"},
        {"\ncurrent data 5", "<text>:2: unknown current data profile 5"},
        {"current data five", "<text>:1: bad current data profile five"},
        {"current", "<text>:1: missing a current profile"},
        {"input-profile 1 \"I\"\noutput 1 1 1 1 1 1", "<text>:2: unknown trial 1"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\ninput-profile 1 \"I\"\ndata-profile 1 \"D\"\n"
         "result 1 \"R\"\noutput 1 1 2 1 1 1",
         "<text>:8: unknown result 2 of data profile 1"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\ninput-profile 1 \"I\"\ndata-profile 1 \"D\"\n"
         "result 1 \"R\"\ndata-profile 2 \"E\"\noutput 1 2 1 1 1 1",
         "<text>:9: unknown result 1 of data profile 2"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\nsamples 1e999 0 0",
         "<text>:5: bad sample time: 1e999"},
        {"trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration 9.1e12",
         "<text>:4: bad duration: above 9e12 seconds"},
        {"data-profile 1 \"D\"\nresult 1 \"R\" start 1e300", "<text>:2: bad start time: above 9e12 seconds"},
    };
    // Read must throw ExperimentFileError. Reaching ADD_FAILURE means the text was accepted, and
    // another exception type escapes and fails the test.
    for (const Case& c : cases) {
        try {
            Read(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const trackinghost::ExperimentFileError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.text;
        }
    }
}

// One track of a duration and a result of an interval over it (and a window, when given), the result on line 7.
std::string BinsExperiment(const std::string& duration, const std::string& interval, const std::string& window = "")
{
    return "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration " + duration +
           "\nsamples 0 0 0 1 1 1\ndata-profile 1 \"D\"\nresult 1 \"R\" interval " + interval + window +
           "\ninput-profile 1 \"I\"\n";
}

// Refuses a result that would cut a track into more than 100000 time bins, and names the result's
// line.
TEST(ExperimentFile, RefusesAResultOfMoreTimeBinsThanTheLimitOnItsLine)
{
    struct Case {
        std::string text;
        const char* message;  // null: read
    };
    // 100 s / 0.000999 s ≈ 100100.1, which rounds up to 100101 bins, one step over the limit.
    const std::string refused100101 = "<text>:7: result 1 of data profile 1 cuts track 1 1 1 into 100101 time bins, "
                                      "more than the limit of 100000 time bins per result";
    // 100 s / 0.001 s = 100000 bins, exactly the limit, is read. 9e12 / 1e-6 = 9e18 still fits a
    // signed 64-bit count, so the message prints it whole. start 50 stop 100 leaves 50 s, or 50000
    // bins, while stop 100.001 gives 100001.
    const Case cases[] = {
        {BinsExperiment("100", "0.001"), nullptr},  // the limit itself
        {BinsExperiment("100", "0.000999"), refused100101.c_str()},
        {BinsExperiment("100000", "0.001"),
         "<text>:7: result 1 of data profile 1 cuts track 1 1 1 into 100000000 time bins, more than the limit of "
         "100000 time bins per result"},
        {BinsExperiment("9e12", "0.000001"),
         "<text>:7: result 1 of data profile 1 cuts track 1 1 1 into 9000000000000000000 time bins, more than the "
         "limit of 100000 time bins per result"},
        // The window counts, not the track: a short window of fine bins, a stop before the end.
        {BinsExperiment("100000", "0.001", " start 50 stop 100"), nullptr},
        {BinsExperiment("100000", "0.001", " stop 100.001"),
         "<text>:7: result 1 of data profile 1 cuts track 1 1 1 into 100001 time bins, more than the limit of 100000 "
         "time bins per result"},
        // A result that selects no track asks for no bins.
        {BinsExperiment("100000", "0.001", " trials 2"), nullptr},
    };
    // A case with a null message must read without throwing. A throw is compared with "read",
    // which can never match a real message, so an unexpected refusal fails too.
    for (const Case& c : cases) {
        try {
            trackinghost::ReadExperimentText(c.text);
            EXPECT_EQ(c.message, nullptr) << c.text;
        } catch (const trackinghost::ExperimentFileError& error) {
            EXPECT_EQ(error.what(), std::string(c.message ? c.message : "read")) << c.text;
        }
    }
}

// Refuses files that cannot be read and sets the experiment's directories.
TEST(ExperimentFile, RefusesFilesThatCannotBeReadAndSetsDirectories)
{
    ScratchDirectory scratch;
    // A missing file and a path that is a directory are both refused with the reader's own
    // exception type.
    EXPECT_THROW(trackinghost::ReadExperimentFile(scratch.File("missing.exp")), trackinghost::ExperimentFileError);
    EXPECT_THROW(trackinghost::ReadExperimentFile(scratch.Native()), trackinghost::ExperimentFileError);
    // The written file ends with a relative directory 7.
    std::ofstream(scratch.File("small.exp")) << kSmallExperiment << "directory 7 \"sub\"\n";
    auto e = trackinghost::ReadExperimentFile(scratch.File("small.exp"));
    // Directories are given in backslash form: the experiment's is the file's folder, export
    // defaults to its "Export" subfolder, and a relative directory is joined with a backslash.
    EXPECT_EQ(e->GetDirectory(Expbs::DirExperiment), scratch.Windows());
    EXPECT_EQ(e->GetDirectory(Expbs::DirExport), scratch.Windows() + "\\Export");
    EXPECT_EQ(e->GetDirectory(static_cast<Expbs::Directory>(7)), scratch.Windows() + "\\sub");
    auto windows = trackinghost::ReadExperimentText("directory 8 \"C:\\\\out\"");
    EXPECT_EQ(windows->GetDirectory(Expbs::DirExport), "C:\\out");

    // A file of more than 64 MiB is refused before it is read (this one of a GiB has no bytes on the disk),
    // and a text of more bytes too; a comment of 64 MiB is read.
    const std::string big = scratch.File("big.exp");
    // The file is created empty and then extended to 1 GiB, so its size is checked without ever
    // writing a gigabyte.
    std::ofstream(big, std::ios::binary).close();
    std::filesystem::resize_file(big, uintmax_t(1) << 30);
    // 67108864 bytes is 64 MiB. Both the file path and the text form report the actual size before
    // this phrase.
    const std::string refusal = " bytes, more than the limit of 67108864 bytes of an experiment file";
    try {
        trackinghost::ReadExperimentFile(big);
        ADD_FAILURE() << "read";
    } catch (const trackinghost::ExperimentFileError& error) {
        EXPECT_EQ(std::string(error.what()), big + ": 1073741824" + refusal);
    }
    // "#" plus 64 MiB − 1 characters makes exactly 67108864 bytes, the largest text accepted. The
    // appended character brings it to 67108865, one byte over.
    std::string comment = "#" + std::string((size_t(64) << 20) - 1, 'c');
    EXPECT_NO_THROW(trackinghost::ReadExperimentText(comment));
    comment += 'c';
    try {
        trackinghost::ReadExperimentText(comment);
        ADD_FAILURE() << "read";
    } catch (const trackinghost::ExperimentFileError& error) {
        EXPECT_EQ(std::string(error.what()), "<text>: 67108865" + refusal);
    }
}

// Reads the sample experiment shipped with the sources: six tracks, two data profiles and a
// semicolon delimiter.
TEST(ExperimentFile, ReadsTheSample)
{
    auto e = trackinghost::ReadExperimentFile(ANALYSIS_SOURCE_DIR "/samples/experiments/open-field.exp");
    EXPECT_EQ(e->GetName(), "Open field");
    EXPECT_EQ(e->GetInpsServices()->GetTrackIds().size(), 6u);
    EXPECT_EQ(e->GetDslsServices()->GetDataProfileHandles(), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(e->GetAnasServices()->GetParameterProfilesInfo().back().second, "Empty");
    EXPECT_EQ(e->GetExportSettings().GetDelimiter(), ";");
}

// Storage variables of each kind, their values for one track, and the typed views of them.
TEST_F(TrackingTest, StorageVariablesGiveValuesAndTypedViews)
{
    // Declares one variable of each kind: user, system, dependent and hidden. Only user variables
    // 1 and 2 get values in the file; system variables take theirs from the trial and track.
    auto e = Read(std::string(R"(trial 1 "T1" date 2024-03-04
arena 1 "A1"
subject 1 "Rat"
variable 1 "Treatment" user
variable 2 "Weight" user unit "g"
variable 3 "Trial" system 5000
variable 4 "Duration" system 5012 unit "s"
variable 5 "Calculated" dependent
variable 6 "Hidden" hidden off
track 1 1 1 duration 75.5
value 1 "Saline"
value 2 312
samples 0 0 0
)"));
    QMVStvServices* stv = e->GetStvServices();
    // User values come back as written, and the system variable shows the trial's name. A duration
    // of 75.5 s shows as "0:01:15", in whole seconds. The dependent variable has no value, so its
    // text is empty.
    EXPECT_EQ(stv->GetStvValue(1, kTrack).GetAsStringRep(), "Saline");
    EXPECT_EQ(stv->GetStvValue(2, kTrack).GetAsStringRep(), "312");
    EXPECT_EQ(stv->GetStvValue(3, kTrack).GetAsStringRep(), "T1");
    EXPECT_EQ(stv->GetStvValueConst(4, kTrack).GetAsStringRep(), "0:01:15");
    EXPECT_EQ(stv->GetStvValue(5, kTrack).GetAsStringRep(), "");
    // An unknown track gives an Empty value rather than an error.
    EXPECT_EQ(stv->GetStvValue(1, Zor::TrackId(9, 9, 9)).GetType(), QMStvValue::Empty);
    EXPECT_EQ(stv->GetSysvValue(Stv::SysvTrialDate, kTrack).GetAsStringRep(), "2024-03-04");
    QMGenTimeDiff duration;
    // Convert fills the target and answers true only when the value holds a time difference. On a
    // text value it answers false and leaves the target as it was.
    EXPECT_TRUE(QMStvValueDataConvert<QMStvValue::TimeDiff>::Convert(stv->GetSysvValue(Stv::SysvTrackDuration, kTrack), duration));
    EXPECT_EQ(duration, QMGenTimeDiff::FromSeconds(75.5));
    QMGenTimeDiff untouched = QMGenTimeDiff::FromSeconds(1);
    EXPECT_FALSE(QMStvValueDataConvert<QMStvValue::TimeDiff>::Convert(QMStvValue::FromText("x"), untouched));
    EXPECT_EQ(untouched, QMGenTimeDiff::FromSeconds(1));

    EXPECT_EQ(stv->GetStv(2)->GetUnitText(), "g");
    // Variable 6, declared "hidden off", is not valid. An undeclared id gives a null pointer.
    EXPECT_FALSE(stv->GetStv(6)->IsValid());
    EXPECT_EQ(stv->GetStv(9), nullptr);
    // The typed view is a tuple of four pointers, one per kind (user, system, dependent, hidden).
    // Only the slot matching the variable's kind is set, as the next checks show for ids 1, 4, 5
    // and 6.
    const QMStvStorageVariableTypesConst user = stv->GetStv(1, true);
    EXPECT_NE(user.get<0>(), nullptr);
    EXPECT_EQ(user.get<1>(), nullptr);
    const QMStvStorageVariableTypesConst system = stv->GetStv(4, true);
    ASSERT_NE(system.get<1>(), nullptr);
    EXPECT_EQ(system.get<1>()->GetTypeSysv(), Stv::SysvTrackDuration);
    EXPECT_NE(stv->GetStv(5, true).get<2>(), nullptr);
    EXPECT_NE(stv->GetStv(6, true).get<3>(), nullptr);
    // Infos list the six variables in declaration order, so index 1 is the second declared.
    const auto infos = stv->GetAllStvInfos();
    ASSERT_EQ(infos.size(), 6u);
    EXPECT_EQ(infos[1].name, "Weight");
}

// A date, a trial's or a variable's value, is a calendar day written YYYY-MM-DD (leap days of leap years only);
// any other is refused on its line, as every other bad value is.
TEST(ExperimentFile, ADateIsACalendarDayWrittenYearMonthDay)
{
    // Accepted: ordinary days, a leap day of a year divisible by 4, a leap day of a century year
    // divisible by 400, and the first and last four-digit days.
    const char* const days[] = {"2024-03-04", "2024-02-29", "2000-02-29", "2023-02-28", "0001-01-01",
                                "9999-12-31", "2024-04-30", "1999-12-31"};
    const std::string track = "arena 1 \"A\"\nsubject 1 \"S\"\nvariable 7 \"D\" user\ntrack 1 1 1\n";
    // Each day is read twice, as the trial's date and as a user variable's value. The value is
    // typed Date and both read back exactly as written.
    for (const std::string day : days) {
        auto e = trackinghost::ReadExperimentText("trial 1 \"T\" date " + day + "\n" + track + "value 7 date " + day);
        EXPECT_EQ(e->GetTrlsServices()->GetTrialDate(1), day);
        EXPECT_EQ(e->GetStvServices()->GetStvValue(7, kTrack).GetType(), QMStvValue::Date) << day;
        EXPECT_EQ(e->GetStvServices()->GetStvValue(7, kTrack).GetAsStringRep(), day);
    }
    // Refused: months and days out of range, a leap day in a non-leap year or in a century not
    // divisible by 400, year zero, fields not zero-padded or too long, other separators, signs,
    // stray characters, times and undivided digits.
    const char* const notDays[] = {
        "banana", "2024-13-01", "2024-00-10", "2024-01-00", "2024-01-32", "2024-02-30", "2023-02-29", "1900-02-29",
        "2024-04-31", "0000-01-01", "2024-1-05", "2024-01-5", "24-01-05", "02024-01-05", "2024/01/05", "2024-01-05x",
        "-024-01-05", "+024-01-05", "2024-0x-05", "2024-03-04\xC3\xB6", "2024-03-0\xD9\xA4",
        "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-03-04", "2024-03-04T10:00", "20240304"};
    for (const std::string notDay : notDays) {
        const std::string refusal = ": bad date: " + notDay + " (a calendar day written YYYY-MM-DD)";
        EXPECT_EQ(ExperimentRefusal("trial 1 \"T\u00F6\" date " + notDay), "<text>:1" + refusal);
        EXPECT_EQ(ExperimentRefusal("trial 1 \"T\"\n" + track + "value 7 date " + notDay), "<text>:6" + refusal);
    }
}

// Values of different kinds sort by kind, and numbers of either type sort by value.
TEST(StorageValues, OrderNumbersByValueAndKindsApart)
{
    // A default value is Empty, and it sorts before everything else.
    const QMStvValue empty;
    const QMStvValue two = QMStvValue::FromInteger(2);
    const QMStvValue twoAndHalf = QMStvValue::FromDouble(2.5);
    const QMStvValue ten = QMStvValue::FromInteger(10);
    const QMStvValue text = QMStvValue::FromText("10");
    const QMStvValue time = QMStvValue::FromTimeDiff(QMGenTimeDiff::FromSeconds(1));
    EXPECT_TRUE(empty < two);
    EXPECT_TRUE(two < twoAndHalf);
    EXPECT_TRUE(twoAndHalf < ten);
    EXPECT_TRUE(ten < text);  // numbers before texts
    EXPECT_TRUE(text < time);
    EXPECT_FALSE(ten < ten);
    // A whole and a real number of the same value stand in the same place.
    EXPECT_FALSE(QMStvValue::FromDouble(2.0) < two);
    EXPECT_FALSE(two < QMStvValue::FromDouble(2.0));
    // 0.125 is exact in binary, so its text is the shortest decimal, with no trailing digits.
    EXPECT_EQ(QMStvValue::FromDouble(0.125).GetAsStringRep(), "0.125");
}

// Statistics come back null for unknown handles, empty when none are stored, and filled once
// calculated.
TEST_F(TrackingTest, StatisticsAreNullEmptyOrCalculated)
{
    auto e = Read(kSmallExperiment);
    QMVAnasServices* anas = e->GetAnasServices();
    EXPECT_FALSE(anas->GetStatistics(1, 1, 1, 0, 9));   // no such parameter
    EXPECT_FALSE(anas->GetStatistics(1, 2, 1, 0, 0));   // output 0 is not of data profile 2
    EXPECT_FALSE(anas->GetStatistics(1, 1, 1, 42, 0));  // no such output
    // Known handles with nothing stored give a non-null empty object, unlike the unknown handles
    // above, which give null.
    ASSERT_TRUE(anas->GetStatistics(1, 1, 1, 0, 0));
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 0)->IsEmpty());

    // Storing a pointer keeps that very object: the check compares pointers. Storing nullptr
    // removes it, and reading falls back to an empty object again.
    auto stored = boost::shared_ptr<QMVAnasStatistics>(new QMVAnasStatistics(1, 1));
    stored->Add(0, 0, 2.5);
    anas->StoreStatistics(1, 1, 1, 0, 0, stored);
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 0), stored);
    anas->StoreStatistics(1, 1, 1, 0, 0, nullptr);
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 0)->IsEmpty());

    // CalculateOutput stores what it calculates, so the same handles now give parameter 0's total
    // of 18, as in CalculatesTheSixStatistics.
    anas->CalculateOutput(1, 1, 1, 0);
    auto statistics = anas->GetStatistics(1, 1, 1, 0, 0);
    ASSERT_TRUE(statistics);
    EXPECT_FALSE(statistics->IsEmpty());
    EXPECT_TRUE(statistics->HasData(0, 0));
    EXPECT_FALSE(statistics->HasData(1, 0));
    EXPECT_FALSE(statistics->HasData(0, 1));
    // Only pin 0, bin 0 has data; other pins and bins, including -1, report none instead of
    // failing.
    EXPECT_FALSE(statistics->HasData(-1, 0));
    EXPECT_EQ(statistics->Get(Pars::StatTotal, 0, 0), std::make_pair(true, 18.0));
}

// The mean and standard deviation of values of any size: the running sums are scaled, so
// that values whose squares overflow still give the deviation, and ordinary values give the
// same numbers as unscaled sums do (to the last bit).
TEST(Statistics, TheMeanAndDeviationOfValuesOfAnySize)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> values;
        std::pair<bool, double> mean;
        std::pair<bool, double> deviation;
    };
    // Worked "growing" case: the mean is about 2.5e299, the deviations about −2.5e299 three times
    // and 7.5e299 once. Their squares sum to 75e598 and, divided by 3, give 25e598, whose root is
    // 5e299. The squares themselves lie far beyond the largest double. For "0 and 1e200",
    // deviations of ±5e199 give sqrt(5e399 / 1) = sqrt(0.5) × 1e200.
    const Case cases[] = {
        {"ordinary", {3, 4, 8, 0.1}, {true, 3.775}, {true, 3.266369034060093}},
        {"one", {2.5}, {true, 2.5}, {false, 0.0}},
        {"0 and 1e200", {0, 1e200}, {true, 5e199}, {true, std::sqrt(0.5) * 1e200}},
        {"1e200 and 0", {1e200, 0}, {true, 5e199}, {true, std::sqrt(0.5) * 1e200}},
        {"growing", {1, 1e100, 1e200, 1e300}, {true, 2.5e299}, {true, 5e299}},
        {"opposite", {-1e300, 1e300}, {true, 0.0}, {true, std::sqrt(2.0) * 1e300}},
        {"largest", {kMax, kMax, kMax}, {true, kMax}, {true, 0.0}},
        // A deviation beyond the largest double is infinite.
        {"too wide", {-kMax, kMax}, {true, 0.0}, {true, kInfinity}},
        {"tiny", {1e-300, 3e-300}, {true, 2e-300}, {true, std::sqrt(2.0) * 1e-300}},
        // Infinite values: the mean is the infinity, between the minimum and the maximum; the
        // deviations from it are no number, and so is all of a NaN's.
        {"two infinities", {kInfinity, kInfinity}, {true, kInfinity}, {true, kNaN}},
        {"infinity among others", {1, kInfinity, 2}, {true, kInfinity}, {true, kNaN}},
        {"minus infinity", {-kInfinity, 5}, {true, -kInfinity}, {true, kNaN}},
        {"one infinity", {kInfinity}, {true, kInfinity}, {false, 0.0}},
        {"both infinities", {kInfinity, -kInfinity}, {true, kNaN}, {true, kNaN}},
        {"not a number", {1, kNaN, 2}, {true, kNaN}, {true, kNaN}},
    };
    for (const Case& c : cases) {
        QMVAnasStatistics statistics(1, 1);
        for (double value : c.values) statistics.Add(0, 0, value);
        const auto mean = statistics.Get(Pars::StatMean, 0, 0);
        const auto deviation = statistics.Get(Pars::StatStandardDeviation, 0, 0);
        EXPECT_EQ(mean.first, c.mean.first) << c.name;
        EXPECT_EQ(deviation.first, c.deviation.first) << c.name;
        // NaN never compares equal, so expected NaNs are checked with isnan, and the min/max bound
        // is skipped for them.
        if (mean.first && c.mean.first && std::isnan(c.mean.second)) {
            EXPECT_TRUE(std::isnan(mean.second)) << c.name;
        } else if (mean.first && c.mean.first) {
            EXPECT_DOUBLE_EQ(mean.second, c.mean.second) << c.name;
            // The mean must lie between minimum and maximum. For "largest", three values of kMax
            // have a mean of kMax, not the infinity a plain sum would reach.
            const double minimum = statistics.Get(Pars::StatMinimum, 0, 0).second;
            const double maximum = statistics.Get(Pars::StatMaximum, 0, 0).second;
            EXPECT_TRUE(minimum <= mean.second && mean.second <= maximum) << c.name;
        }
        if (deviation.first && c.deviation.first && std::isnan(c.deviation.second)) {
            EXPECT_TRUE(std::isnan(deviation.second)) << c.name;
        } else if (deviation.first && c.deviation.first) {
            EXPECT_DOUBLE_EQ(deviation.second, c.deviation.second) << c.name;
        }
    }

    // Values below the scale's limit are summed as they are: Welford's sums of the plain values.
    const double values[] = {50.8, 52.6, 1e-3, 7e12, 3.3, 1e100};
    // Worked with the first two values. 50.8 gives mean 50.8 and m2 0. 52.6 gives delta 1.8, mean
    // 51.7 and m2 = 1.8 × 0.9 = 1.62, so the deviation is sqrt(1.62 / 1) ≈ 1.273. Each step must
    // match to the last bit.
    QMVAnasStatistics statistics(1, 1);
    double mean = 0.0, m2 = 0.0;
    int count = 0;
    for (double value : values) {
        statistics.Add(0, 0, value);
        const double delta = value - mean;
        mean += delta / ++count;
        m2 += delta * (value - mean);
        EXPECT_EQ(statistics.Get(Pars::StatMean, 0, 0).second, mean) << value;
        if (count > 1) {
            EXPECT_EQ(statistics.Get(Pars::StatStandardDeviation, 0, 0).second, std::sqrt(m2 / (count - 1))) << value;
        }
    }
}

// Stored statistics are kept per profiles, output and parameter, and clearing removes exactly the
// matching entries.
TEST_F(TrackingTest, StatisticsAreKeptPerProfilesOutputAndParameterAndClearedSo)
{
    auto e = Read(kSmallExperiment);
    QMVAnasServices* anas = e->GetAnasServices();
    // Each make() is a separate object, so EXPECT_EQ on the pointers checks the very object
    // stored, not equal contents.
    const auto make = [] { return boost::shared_ptr<QMVAnasStatistics>(new QMVAnasStatistics(1, 1)); };
    // Output 0 is of data profile 1, output 1 of data profile 2; parameters stored out of order.
    const auto p3 = make(), p1 = make(), p0 = make(), binned = make(), elsewhere = make();
    anas->StoreStatistics(1, 1, 1, 0, 3, p3);
    anas->StoreStatistics(1, 1, 1, 0, 1, p1);
    anas->StoreStatistics(1, 1, 1, 0, 0, p0);
    anas->StoreStatistics(1, 2, 1, 1, 0, binned);
    anas->StoreStatistics(1, 1, 1, -5, 0, elsewhere);  // kept, though no output has that handle
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 3), p3);
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 1), p1);
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 0), p0);
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 2)->IsEmpty());
    EXPECT_EQ(anas->GetStatistics(1, 2, 1, 1, 0), binned);
    // The entry under output -5 is kept, but reading checks the output first and, finding none,
    // answers null.
    EXPECT_FALSE(anas->GetStatistics(1, 1, 1, -5, 0));

    const auto replaced = make();
    // Storing under an occupied key replaces the earlier object.
    anas->StoreStatistics(1, 1, 1, 0, 1, replaced);
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 1), replaced);

    // Worked count: after the replacement, five entries are stored. Clearing parameter 1 of
    // profile 1 removes one. Clearing data profile 2 removes the binned one. -1 matches any, so
    // the last clear removes the remaining p3, p0 and the -5 entry: 3.
    EXPECT_EQ(anas->ClearParameterStatistics(1, 1), 1u);
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 1)->IsEmpty());
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 3), p3);
    EXPECT_EQ(anas->ClearParameterStatistics(2, 0), 0u);
    EXPECT_EQ(anas->ClearStatistics(-1, 2, -1), 1u);
    EXPECT_TRUE(anas->GetStatistics(1, 2, 1, 1, 0)->IsEmpty());
    EXPECT_EQ(anas->GetStatistics(1, 1, 1, 0, 0), p0);
    EXPECT_EQ(anas->ClearStatistics(2, -1, -1), 0u);
    EXPECT_EQ(anas->ClearStatistics(-1, -1, -1), 3u);
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 0)->IsEmpty());
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 3)->IsEmpty());
}

// An output's parameters are calculated together, those that give the same values (of one type, with the same
// points, whatever their labels and points' names) once: each parameter's statistics are still those that
// calculating it alone gives.
TEST_F(TrackingTest, AnOutputsParametersGetWhatEachAloneGets)
{
    std::string text = kSmallExperiment;
    // Cuts profile 1's parameter lines, from "parameter 0 " up to "parameter-profile 2", and puts
    // eight in their place. 0 and 1 share points under other labels and names, 2 differs in its
    // second point, 3 has fewer points, and 6 and 7 are two turn angles.
    const std::string parameters = text.substr(text.find("parameter 0 "), text.find("parameter-profile 2") -
                                                                              text.find("parameter 0 "));
    text.replace(text.find(parameters), parameters.size(),
                 "parameter 0 distance-to-point \"To\" point \"O\" 0 0 point \"X\" 6 0\n"
                 "parameter 1 distance-to-point \"Same\" point \"Here\" 0 0 point \"There\" 6 0\n"
                 "parameter 2 distance-to-point \"Other\" point \"O\" 0 0 point \"Y\" 0 6\n"
                 "parameter 3 distance-to-point \"Fewer\" point \"O\" 0 0\n"
                 "parameter 4 distance-moved \"Dist\"\nparameter 5 velocity \"Vel\"\n"
                 "parameter 6 turn-angle \"Turn\"\nparameter 7 turn-angle \"Turn too\"\n");
    auto e = Read(text);
    QMVAnasServices* anas = e->GetAnasServices();
    ASSERT_EQ(anas->GetParameterHandles(1).size(), 8u);
    // All eight are calculated together and stored. Each is then calculated alone for output 0 and
    // compared.
    anas->CalculateOutput(1, 1, 1, 0);
    for (LONG parameter : anas->GetParameterHandles(1)) {
        SCOPED_TRACE(parameter);
        const auto kept = anas->GetStatistics(1, 1, 1, 0, parameter);
        const auto alone = anas->Calculate(1, 1, 0, *anas->GetParameter(1, parameter));
        ASSERT_EQ(kept->GetPinCount(), alone->GetPinCount());
        // Every pin and each of the six statistics must match exactly, not just nearly.
        for (LONG pin = 0; pin < alone->GetPinCount(); ++pin)
            for (Pars::StatisticsType statistic : QMVParsStatisticsInfo::GetStatistics())
                EXPECT_EQ(kept->Get(statistic, pin, 0), alone->Get(statistic, pin, 0)) << pin << " " << statistic;
    }
}

// Starts each test from a freshly read small experiment, with the modifier and analysis services
// taken from it.
class ModifierTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        experiment = Read(kSmallExperiment);
        modifier = experiment->GetModifierAnas();
        anas = experiment->GetAnasServices();
        // Drops the lines recorded while reading, so each test's Lines checks see only what the
        // test itself caused.
        Lines();
    }
    std::unique_ptr<QMVExperiment> experiment;
    QMVExpModifierAnas* modifier = nullptr;
    QMVAnasServices* anas = nullptr;
};

// The modifier takes a parameter only when it answers true; refused calls leave it with the
// caller.
TEST_F(ModifierTest, TakesAParameterOnlyWhenItAnswersTrue)
{
    // Copy returns a raw pointer handed straight to SetParameter. Because the call answers true
    // the modifier takes it, and the test never deletes it.
    auto* copy = anas->GetParameterFactory()->Copy(*anas->GetParameter(1, 0));
    copy->SetLabel("Changed");
    Exp::Hint<bool> set = modifier->SetParameter(1, 0, copy);
    EXPECT_TRUE(set.GetValue());
    EXPECT_EQ(anas->GetParameter(1, 0)->GetLabel(), "Changed");
    // One notification, that parameter profile 1 changed.
    ASSERT_EQ(set.GetHint().GetNotifications().size(), 1u);
    EXPECT_EQ(set.GetHint().GetNotifications()[0].code, Expbs::NotifyParameterProfileChanged);
    EXPECT_EQ(set.GetHint().GetNotifications()[0].handle, 1);

    // Refused: an unknown handle or profile, and anything while read-only. The caller keeps the parameter.
    std::unique_ptr<QMVParsParameter> kept(anas->GetParameterFactory()->Create(Pars::ParVelocity, 2));
    // kept stays in a unique_ptr because every refused call leaves the parameter with the caller.
    // It is released only to the AddParameter call that succeeds.
    EXPECT_FALSE(modifier->SetParameter(1, 9, kept.get()).GetValue());
    EXPECT_FALSE(modifier->SetParameter(7, 0, kept.get()).GetValue());
    EXPECT_FALSE(modifier->AddParameter(7, kept.get()).GetValue());
    experiment->SetReadOnly(true);
    EXPECT_FALSE(modifier->SetParameter(1, 0, kept.get()).GetValue());
    EXPECT_FALSE(modifier->AddParameter(1, kept.get()).GetValue());
    EXPECT_FALSE(modifier->DeleteParameter(1, 0).GetValue());
    EXPECT_EQ(modifier->NewParameterProfile("x").GetValue(), -1);
    // A call refused for read-only carries an empty hint as well as false.
    EXPECT_TRUE(modifier->SetParameter(1, 0, kept.get()).GetHint().IsEmpty());
    experiment->SetReadOnly(false);

    EXPECT_TRUE(modifier->AddParameter(2, kept.release()).GetValue());
    EXPECT_EQ(anas->GetParameterHandles(2), std::vector<LONG>{0});
    // Create's parameter carries its default label and has the maximum selected among its
    // statistics.
    EXPECT_EQ(anas->GetParameter(2, 0)->GetLabel(), "Velocity");
    EXPECT_TRUE(anas->GetParameter(2, 0)->IsStatisticsSelected(Pars::StatMaximum));
    // The modifier records each call with its arguments and answer; the first recorded is the
    // SetParameter above.
    EXPECT_EQ(Lines("modifier").front(), "modifier SetParameter 1 0 -> true");
}

TEST_F(ModifierTest, ChangingAParameterDropsItsStatistics)
{
    // Output 0 is calculated first so that there are statistics to drop.
    anas->CalculateOutput(1, 1, 1, 0);
    EXPECT_FALSE(anas->GetStatistics(1, 1, 1, 0, 0)->IsEmpty());
    // Replacing parameter 0, even with an identical copy, drops only parameter 0's statistics.
    // Parameter 1's go only when the output is deleted.
    EXPECT_TRUE(modifier->SetParameter(1, 0, anas->GetParameterFactory()->Copy(*anas->GetParameter(1, 0))).GetValue());
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 0)->IsEmpty());
    EXPECT_FALSE(anas->GetStatistics(1, 1, 1, 0, 1)->IsEmpty());
    EXPECT_TRUE(modifier->DeleteOutput(1, 1, 1).GetValue());
    EXPECT_TRUE(anas->GetStatistics(1, 1, 1, 0, 1)->IsEmpty());
}

TEST_F(ModifierTest, CreatesDeletesAndSelectsProfiles)
{
    // Profiles 1 and 2 exist, so the new profile gets handle 3.
    Exp::Hint<LONG> created = modifier->NewParameterProfile("New");
    EXPECT_EQ(created.GetValue(), 3);
    EXPECT_EQ(anas->GetParameterProfilesInfo().back(), std::make_pair(LONG(3), std::string("New")));

    EXPECT_EQ(modifier->SetCurrentParameterProfile(3).GetHint().GetNotifications().size(), 1u);
    EXPECT_EQ(anas->GetCurrentParameterProfileHandle(), 3);
    // An unknown profile is refused with an empty hint, and the current profile stays 3.
    EXPECT_TRUE(modifier->SetCurrentParameterProfile(99).GetHint().IsEmpty());
    EXPECT_EQ(anas->GetCurrentParameterProfileHandle(), 3);

    // Deleting the current profile leaves none current and tells the components at once (the
    // component calls it directly, which fires no hint); the hint tells of the removal.
    Lines();
    // Deleting the current profile sets the current handle to -1 and sends one host notification
    // directly, besides the hint.
    Exp::Hint<bool> deleted = modifier->DeleteParameterProfile(3);
    EXPECT_TRUE(deleted.GetValue());
    EXPECT_EQ(deleted.GetHint().GetNotifications().size(), 1u);
    EXPECT_EQ(anas->GetCurrentParameterProfileHandle(), -1);
    EXPECT_EQ(Lines("host-notify"), std::vector<std::string>{"host-notify 12 67"});
    EXPECT_FALSE(modifier->DeleteParameterProfile(3).GetValue());
    // Another profile than the current one: nothing to tell.
    EXPECT_TRUE(modifier->DeleteParameterProfile(2).GetValue());
    // A new profile is made current so that deleting another profile, 1, can be checked to leave
    // the current one alone and to notify nothing.
    const LONG again = modifier->NewParameterProfile("Again").GetValue();
    EXPECT_EQ(modifier->SetCurrentParameterProfile(again).GetHint().GetNotifications().size(), 1u);
    EXPECT_TRUE(modifier->DeleteParameterProfile(1).GetValue());
    EXPECT_EQ(anas->GetCurrentParameterProfileHandle(), again);
    EXPECT_TRUE(Lines("host-notify").empty());
}

// Calculation jobs notify the host only when the last of them has run.
TEST_F(ModifierTest, CalculationJobsNotifyWhenTheLastOneHasRun)
{
    // Data profile 2 has a single output (handle 1), so one job. Nothing is calculated or notified
    // until Run is called.
    Exp::Hint<QMVExpModifierAnas::Jobs> calculation = modifier->Calculate(1, 2, 1);
    ASSERT_EQ(calculation.GetValue().size(), 1u);
    EXPECT_TRUE(Lines("host-notify").empty());
    EXPECT_TRUE(anas->GetStatistics(1, 2, 1, 1, 0)->IsEmpty());
    calculation.GetValue()[0]->Run();
    EXPECT_TRUE(calculation.GetValue()[0]->IsDone());
    EXPECT_EQ(Lines("host-notify"), std::vector<std::string>{"host-notify 12 65"});
    // The job stored bin 1's total of 13, the same as calculating directly.
    EXPECT_EQ(anas->GetStatistics(1, 2, 1, 1, 0)->Get(Pars::StatTotal, 0, 1), std::make_pair(true, 13.0));
    // A second Run finds the job done and neither calculates nor notifies again.
    calculation.GetValue()[0]->Run();  // once only
    EXPECT_TRUE(Lines("host-notify").empty());

    // Missing profiles: no job, no notification. No outputs: complete at once.
    EXPECT_TRUE(modifier->Calculate(-1, 1, 1).GetValue().empty());
    EXPECT_TRUE(Lines("host-notify").empty());
    // Data profile 5 has no results and so no outputs. The calculation has no job, yet reports
    // completion at once.
    experiment->GetDslsServices()->AddDataProfile(5, "No results");
    EXPECT_TRUE(modifier->Calculate(1, 5, 1).GetValue().empty());
    EXPECT_EQ(Lines("host-notify"), std::vector<std::string>{"host-notify 12 65"});
}

// A job run after its experiment has gone completes without calculating or notifying.
TEST_F(ModifierTest, JobsOutlivingTheirExperimentDoNothing)
{
    // The jobs are taken before the experiment is destroyed, and Run is called only afterwards.
    QMVExpModifierAnas::Jobs jobs = modifier->Calculate(1, 1, 1).GetValue();
    experiment.reset();
    ASSERT_EQ(jobs.size(), 1u);
    jobs[0]->Run();
    EXPECT_TRUE(jobs[0]->IsDone());
    EXPECT_TRUE(Lines("host-notify").empty());
}

// Changes made through the experiment reach the subscribers registered for them and the host.
TEST_F(TrackingTest, HostChangesNotifyTheirSubscribers)
{
    auto e = Read(kSmallExperiment);
    // Subscriptions are keyed by experiment and service. The address of owner identifies them for
    // Unregister, which removes them all.
    QMVZcfCmSrvChangeManager* srv = QMVZcfCmSrvChangeManager::Instance();
    std::vector<std::string> heard;
    int owner = 0;
    srv->Register<void()>(Expbs::NotifyDataProfileCurrent, QMVZcfCmSrvChangeManager::Key(e.get(), Expbs::SrvDsls),
                          boost::function<void()>([&] { heard.push_back("data"); }), &owner);
    srv->Register<void(Expbs::Cm)>(Expbs::NotifySettingsChanged,
                                   QMVZcfCmSrvChangeManager::Key(e.get(), Expbs::SrvSettings),
                                   boost::function<void(Expbs::Cm)>([&](Expbs::Cm kind) {
                                       heard.push_back("settings " + std::to_string(kind));
                                   }),
                                   &owner);
    // Profiles 2 and -1 are accepted and each is heard once; the unknown profile 9 is refused
    // silently.
    EXPECT_TRUE(e->ChangeCurrentDataProfile(2));
    EXPECT_FALSE(e->ChangeCurrentDataProfile(9));
    EXPECT_TRUE(e->ChangeCurrentDataProfile(-1));
    QMVExpbsUnits units;
    units.length = QMMathUnits::LuMillimeter;
    // The first change of units is heard as "settings 11"; the second, with the same units,
    // changes nothing and sends nothing.
    e->ChangeUnits(units);
    e->ChangeUnits(units);  // unchanged: nothing
    e->ChangeReadOnly(true);
    // The input profile change reaches only the host, since nothing subscribed to it.
    EXPECT_TRUE(e->ChangeCurrentInputProfile(-1));
    EXPECT_EQ(heard, (std::vector<std::string>{"data", "data", "settings 11", "settings 3"}));
    EXPECT_EQ(Lines("host-notify"), (std::vector<std::string>{"host-notify 11 55", "host-notify 11 55",
                                                              "host-notify 0 2", "host-notify 0 2",
                                                              "host-notify 10 52"}));
    // The first Unregister finds the registrations and removes them; the second finds none.
    EXPECT_TRUE(QMVZcfCmSrvChangeManager::Unregister(&owner));
    EXPECT_FALSE(QMVZcfCmSrvChangeManager::Unregister(&owner));
}

// An interface is a view of its experiment: copies read and change the same experiment.
TEST_F(TrackingTest, TheInterfaceIsAViewOfItsExperiment)
{
    auto e = Read(kSmallExperiment);
    // The copy refers to the same experiment and modifier, so the checks below read the
    // experiment's current state.
    QMVExpAnaInterface a(e.get());
    const QMVExpAnaInterface copy = a;
    EXPECT_EQ(copy.GetExperiment(), e.get());
    EXPECT_EQ(copy.GetModifier(), e->GetModifierAnas());
    EXPECT_EQ(copy.GetCurrentInputProfileHandle(), 1);
    EXPECT_EQ(copy.GetCurrentDataProfileHandle(), 1);
    EXPECT_EQ(copy.GetCurrentParameterProfileHandle(), 1);
    EXPECT_EQ(copy.GetExperimentName(), "Small");
    EXPECT_FALSE(copy.IsReadOnlyExperiment());
    e->SetReadOnly(true);
    // Read through its base interface, the copy sees the read-only flag set afterwards on the
    // experiment.
    const QMVExpInterfaceExpbs& expbs = copy;
    EXPECT_TRUE(expbs.IsReadOnlyExperiment());
    // Export settings are the experiment's own, so a change through the const copy shows on the
    // experiment. An empty delimiter is refused and the old one kept.
    copy.GetExportSettings().SetDelimiter(",");
    EXPECT_EQ(e->GetExportSettings().GetDelimiter(), ",");
    EXPECT_FALSE(e->GetExportSettings().SetDelimiter(""));
    EXPECT_EQ(e->GetExportSettings().GetDelimiter(), ",");
}

// Unit texts and conversion factors for registered units and for units composed from them.
TEST(Units, GiveTextsAndFactorsOfRegisteredAndComposedUnits)
{
    // A new registry names length cm and time s, and converts with factor 1.
    QMVBaseUnit registry;
    QMVBaseUnit::Unit velocity = QMVBaseUnit::Base(QMVBaseUnit::DimLength);
    velocity[QMVBaseUnit::DimTime] = -1;
    // The zero unit has no text. A negative power alone is written as 1 over the unit.
    EXPECT_EQ(registry.ToString(QMVBaseUnit::Zero()), "");
    EXPECT_EQ(registry.ToString(velocity), "cm/s");
    EXPECT_EQ(registry.ToString(QMVBaseUnit::Base(QMVBaseUnit::DimLength, 2)), "cm^2");
    EXPECT_EQ(registry.ToString(QMVBaseUnit::Base(QMVBaseUnit::DimTime, -1)), "1/s");
    EXPECT_EQ(registry.Convert(velocity, 2.0), 2.0);

    // Registers mm for length, with the factor from the internal distance unit, and min for time,
    // with the factor from seconds.
    registry.RegisterCustomUnit(QMVBaseUnit::Base(QMVBaseUnit::DimLength), "mm",
                                QMMathUnits::LengthConversionFactor(Zor::g_luInternalDistanceUnit, QMMathUnits::LuMillimeter));
    registry.RegisterCustomUnit(QMVBaseUnit::Base(QMVBaseUnit::DimTime), "min",
                                QMMathUnits::TimeConversionFactor(QMMathUnits::TuSecond, QMMathUnits::TuMinute));
    EXPECT_EQ(registry.ToString(velocity), "mm/min");
    // Worked: the length factor counts once and the time factor, 1/60, with power −1, so 10 /
    // (1/60) = 600.
    EXPECT_DOUBLE_EQ(registry.Convert(velocity, 1.0), 600.0);  // 1 cm/s = 600 mm/min
    // Registering again replaces.
    registry.RegisterCustomUnit(QMVBaseUnit::Base(QMVBaseUnit::DimLength), "m", 0.01);
    EXPECT_EQ(registry.ToString(QMVBaseUnit::Base(QMVBaseUnit::DimLength)), "m");
    // Length alone now converts by 0.01: 250 cm gives 2.5 m.
    EXPECT_DOUBLE_EQ(registry.Convert(QMVBaseUnit::Base(QMVBaseUnit::DimLength), 250.0), 2.5);
    // A unit registered as a whole takes its own text and factor.
    registry.RegisterCustomUnit(velocity, "speed", 3.0);
    // A registration for velocity as a whole overrides composition from its parts: its own text,
    // and a factor of 3 instead of the composed one.
    EXPECT_EQ(registry.ToString(velocity), "speed");
    EXPECT_DOUBLE_EQ(registry.Convert(velocity, 2.0), 6.0);

    EXPECT_EQ(QMMathUnits::LengthUnitGetText(QMMathUnits::LuCentimeter, true), "cm");
    EXPECT_EQ(QMMathUnits::TimeUnitGetText(QMMathUnits::TuMinute, false), "minute");
    // A rotation unit outside the known ones gives empty text rather than failing.
    EXPECT_EQ(QMMathUnits::RotationUnitGetText(static_cast<QMMathUnits::RotationUnit>(9), true), "");
    EXPECT_NEAR(QMMathUnits::RotationConversionFactor(QMMathUnits::RuDegree, QMMathUnits::RuRadian), M_PI / 180.0, 1e-15);
    EXPECT_DOUBLE_EQ(QMMathUnits::TimeConversionFactor(QMMathUnits::TuSecond, QMMathUnits::TuSecond), 1.0);
}

// The parameter catalogue's groups and names, the statistics' units, and the parameters the
// factory makes.
TEST(Parameters, CatalogueGroupsAndNamesTypes)
{
    QMVParsEnumerator* catalogue = QMVParsEnumerator::Instance();
    EXPECT_EQ(catalogue->GetGroups().size(), 3u);
    // GetIds takes a bitset of groups: movement holds distance moved and velocity, location holds
    // distance to point.
    EXPECT_EQ(catalogue->GetIds(std::bitset<6>(Pars::GroupMovement), 0),
              (std::vector<Pars::ParameterType>{Pars::ParDistanceMoved, Pars::ParVelocity}));
    EXPECT_EQ(catalogue->GetIds(std::bitset<6>(Pars::GroupLocation), 0),
              std::vector<Pars::ParameterType>{Pars::ParDistanceToPoint});
    EXPECT_EQ(catalogue->GetNameFromId(Pars::ParTurnAngle), "Turn angle");
    EXPECT_EQ(catalogue->GetNameFromId(Pars::GroupPathShape), "Path shape");
    EXPECT_EQ(QMVParsStatisticsInfo::GetStatistics().size(), 6u);
    EXPECT_EQ(QMVParsStatisticsInfo::GetName(Pars::StatStandardDeviation), "Standard deviation");
    const QMVBaseUnit::Unit length = QMVBaseUnit::Base(QMVBaseUnit::DimLength);
    EXPECT_EQ(QMVParsStatisticsInfo::GetUnit(length, Pars::StatMean), length);
    // A statistic keeps its parameter's unit, except the count, which has none.
    EXPECT_EQ(QMVParsStatisticsInfo::GetUnit(length, Pars::StatCount), QMVBaseUnit::Zero());
    QMVExpbsParameterFactory factory;
    // ParNone makes no parameter, and the factory returns null.
    EXPECT_EQ(factory.Create(Pars::ParNone, 2), nullptr);
    // Distance to point made with 0 has no statistics selected and one pin, "Centre".
    std::unique_ptr<QMVParsParameter> bare(factory.Create(Pars::ParDistanceToPoint, 0));
    EXPECT_TRUE(bare->GetSelectedStatistics().empty());
    EXPECT_EQ(bare->GetPinCount(), 1);
    EXPECT_EQ(bare->GetPinName(0), "Centre");
}

// The property editor answers from queued answers and records each call.
TEST_F(TrackingTest, TheEditorAnswersFromTheScriptAndIsRecorded)
{
    QMVParsParameter parameter(Pars::ParVelocity, "Velocity");
    QMVParPropContext context;
    context.viewMode = 2;
    context.showStatistics = true;
    // Answers are used in order: accept with label "Speed", then accept without changing the
    // label.
    trackinghost::hooks::QueueEditorAnswer({true, std::string("Speed")});
    trackinghost::hooks::QueueEditorAnswer({true, std::nullopt});
    EXPECT_TRUE(QMVParParameter::EditProperties(&parameter, context));
    EXPECT_EQ(parameter.GetLabel(), "Speed");
    context.readOnly = true;
    context.showStatistics = false;
    // The second call uses the second answer; the third finds the queue empty and answers false.
    EXPECT_TRUE(QMVParParameter::EditProperties(&parameter, context));
    EXPECT_FALSE(QMVParParameter::EditProperties(&parameter, context));  // none left
    // Each record gives the label before editing, then the context's read-only flag, view mode and
    // statistics flag, as 0 2 1 and then 1 2 0, and the answer.
    EXPECT_EQ(Lines("editor"), (std::vector<std::string>{"editor \"Velocity\" context 0 2 1 -> yes",
                                                         "editor \"Speed\" context 1 2 0 -> yes",
                                                         "editor \"Speed\" context 1 2 0 -> no"}));
}

}  // namespace
