// What an experiment file makes the host and the component build, bounded as
// it is read: hostile files, each small, whose outputs, grid, statistics or
// sample values reach far beyond what their tracks seem to ask, refused at the
// statement that crosses a limit; and the reader's hostile values and line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExperimentRefusal.h"
#include "HostileExperiments.h"
#include "TrackingFixture.h"
#include "experiment/QMStv.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExpSettingsEpo.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"

namespace {

using tracking_test::kSmallExperiment;
using testsupport::ExperimentRefusal;

TEST(ExperimentSizes, HostileFilesAreRefusedAtTheStatementThatCrossesALimit)
{
    for (const hostile_experiments::HostileFile& file : hostile_experiments::HostileFiles()) {
        if (file.refusal.empty()) {
            EXPECT_EQ(ExperimentRefusal(file.text), "read") << file.name;
            continue;
        }
        ASSERT_NE(file.line, 0u) << file.name;
        EXPECT_EQ(ExperimentRefusal(file.text), "<text>:" + std::to_string(file.line) + ": " + file.refusal) << file.name;
    }
}

// The fuzzer's seeds hold the hostile files as the table gives them; with ANALYSIS_WRITE_FUZZ_CORPUS set the
// table's files are written there first (after a change of the table).
TEST(ExperimentSizes, TheFuzzersSeedsHoldEachHostileFile)
{
    const std::filesystem::path seeds = std::filesystem::path(ANALYSIS_SOURCE_DIR) / "fuzz/corpus/experiment_file";
    const bool write = std::getenv("ANALYSIS_WRITE_FUZZ_CORPUS") != nullptr;
    for (const hostile_experiments::HostileFile& file : hostile_experiments::HostileFiles()) {
        if (write) std::ofstream(seeds / file.name, std::ios::binary) << file.text;
        std::ifstream in(seeds / file.name, std::ios::binary);
        std::ostringstream seed;
        seed << in.rdbuf();
        EXPECT_TRUE(in.is_open() && seed.str() == file.text)
            << (seeds / file.name).string() << " is not the table's file: ANALYSIS_WRITE_FUZZ_CORPUS=1 "
            << "trackinghost_tests --gtest_filter=ExperimentSizes.TheFuzzersSeedsHoldEachHostileFile writes it";
    }
}

// Each count of the bound at its limit is read; one more is refused, named by the statement that crosses it.
TEST(ExperimentSizes, EachLimitHoldsItsCountExactly)
{
    using hostile_experiments::People;
    struct Case {
        const char* what;
        std::string atLimit;
        std::string beyond;
        std::string refusal;  // of beyond, after "<text>:"
    };
    const std::string distance = "parameter-profile 1 \"P\"\nparameter 0 distance-moved \"D\"\n";
    // A distance to n points.
    const auto points = [](int n) {
        std::string text = "parameter-profile 1 \"P\"\nparameter 0 distance-to-point \"P\"";
        for (int i = 0; i < n; ++i) text += " point \"p\" " + std::to_string(i) + " 0";
        return text + "\n";
    };
    // 19 subjects of one track of the duration each, cut into milliseconds: (19 x bins + 4) rows of
    // 6 statistics and 5 labels.
    const auto grid = [&](const std::string& duration) {
        std::string text = People(19) + distance + "data-profile 1 \"D\"\nresult 1 \"R\" interval 0.001\n";
        for (int i = 1; i <= 19; ++i) text += "track 1 1 " + std::to_string(i) + " duration " + duration + "\n";
        return text;
    };
    // 500 tracks under 400 results, one input profile: 200,000 outputs, and those given.
    const auto outputs = [](int given) {
        std::string text = People(500) + "input-profile 1 \"I\"\n";
        for (int i = 1; i <= 500; ++i) text += "track 1 1 " + std::to_string(i) + " duration 1\n";
        text += "data-profile 1 \"D\"\n";
        for (int i = 1; i <= 400; ++i) text += "result " + std::to_string(i) + " \"R\"\n";
        for (int i = 0; i < given; ++i) text += "output 1 1 1 1 1 1\n";
        return text;
    };
    // The implied output and 99 given of one track cut into milliseconds: 100 x bins statistics and 300.
    const auto statistics = [&](const std::string& duration) {
        std::string text = People(1) + distance + "input-profile 1 \"I\"\ndata-profile 1 \"D\"\n"
                                                  "result 1 \"R\" interval 0.001\ntrack 1 1 1 duration " + duration + "\n";
        for (int i = 0; i < 99; ++i) text += "output 1 1 1 1 1 1\n";
        return text;
    };
    // 200 outputs of a track of n samples, for a parameter of 1,000 pins.
    const auto values = [&](int samples) {
        std::string text = People(1) + points(1000) + "input-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\"\n"
                                                      "track 1 1 1\nsamples";
        for (int i = 0; i < samples; ++i) text += " " + std::to_string(i) + " 0 0";
        text += "\n";
        for (int i = 0; i < 199; ++i) text += "output 1 1 1 1 1 1\n";
        return text;
    };
    // Results that select no track, each tested against each track.
    const auto tests = [](int tracks) {
        std::string text = People(tracks);
        for (int i = 1; i <= tracks; ++i) text += "track 1 1 " + std::to_string(i) + "\n";
        text += "data-profile 1 \"D\"\n";
        for (int i = 1; i <= 4000; ++i) text += "result " + std::to_string(i) + " \"R\" trials 2\n";
        return text;
    };
    // 5,000 variables, a value of each for each track.
    const auto variables = [](int tracks) {
        std::string text = People(tracks);
        for (int i = 1; i <= 5000; ++i) text += "variable " + std::to_string(i) + " \"V\" user\n";
        for (int i = 1; i <= tracks; ++i) text += "track 1 1 " + std::to_string(i) + "\n";
        return text;
    };
    // A track of the longest time cut into three bins from the start: the last ends at the start and 3 x 3e12.
    const auto binEnds = [](const std::string& start) {
        return People(1) + "data-profile 1 \"D\"\nresult 1 \"R\" interval 3000000000000 start " + start +
               "\ntrack 1 1 1 duration 9000000000000\n";
    };
    // Objects: trials 1..n.
    const auto objects = [](int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) text += "trial " + std::to_string(i) + " \"T\"\n";
        return text;
    };
    // 100,000 rows (a track of 100 s cut into milliseconds), each showing the result's, the trial's, the arena's,
    // the subject's and the bin's labels (1 + 1 + 1 + n + 33 characters), and a variable's value (24, or its
    // longest text).
    const auto rowLabels = [](int subjectName, int value) {
        return "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"" + std::string(subjectName, 'S') +
               "\"\nvariable 1 \"V\" user\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.001\n"
               "track 1 1 1 duration 100\nvalue 1 \"" + std::string(value, 'v') + "\"\n";
    };
    // A distance to 16,665 points of empty names, labelled n characters: 99,990 columns each showing the label,
    // the pin's name and the statistic (n + 0 + 32 characters).
    const auto columnLabels = [](int label) {
        std::string text = "parameter-profile 1 \"P\"\nparameter 0 distance-to-point \"" + std::string(label, 'L') + "\"";
        for (int i = 0; i < 16665; ++i) text += " point \"\" 0 0";
        return text + "\n";
    };
    // A trial named with n characters (and its date when given), 50 system variables of each of two types and 200
    // tracks, each of its own subject named with m characters: the description lists each variable's value for
    // each track, 200 x 50 x (the values of the two types) characters.
    const auto described = [](int trialName, const std::string& date, const char* first, const char* second,
                              int subjectName) {
        std::string text = "trial 1 \"" + std::string(trialName, 'T') + "\"" + (date.empty() ? "" : " date " + date) +
                           "\narena 1 \"A\"\n";
        for (int i = 1; i <= 100; ++i) text += "variable " + std::to_string(i) + " \"V\" system " + (i <= 50 ? first : second) + "\n";
        for (int i = 1; i <= 200; ++i)
            text += "subject " + std::to_string(i) + " \"" + std::string(subjectName, 'S') + "\"\ntrack 1 1 " + std::to_string(i) + "\n";
        return text;
    };
    // A result whose list names trials 1..n.
    const auto listed = [](int n) {
        std::string text = "trial 1 \"T\"\ndata-profile 1 \"D\"\nresult 1 \"R\" trials 1";
        for (int i = 2; i <= n; ++i) text += "," + std::to_string(i);
        return text + "\n";
    };
    const std::string kLabels = " characters of labels (each row's result, trial, arena, subject, time bin and values "
                                "of variables, each column's parameter, pin and statistic), more than the limit of "
                                "200000000 characters";
    const std::string kDescribed = " characters of values of system variables (each system variable of each track: "
                                   "the names of its trial, arena and subject, its trial's date, the host's short "
                                   "values), more than the limit of 200000000 characters";
    const Case cases[] = {
        {"objects", objects(200000), objects(200001),
         "200001: trial 200001 brings the experiment to 200001 objects (trials, arenas, subjects, variables, values, "
         "tracks, profiles, results and the ids they list, parameters and their points, outputs), more than the limit "
         "of 200000 objects"},
        {"row labels", rowLabels(1940, 24), rowLabels(1941, 24), "7: track 1 1 1 brings the experiment's grid to 200100000" + kLabels},
        {"values shown in rows", rowLabels(1, 1963), rowLabels(1, 1964),
         "7: track 1 1 1 brings the experiment's grid to 200100000" + kLabels},
        {"column labels", columnLabels(1968), columnLabels(1969),
         "2: parameter 0 of parameter profile 1 brings the experiment's grid to 200079990" + kLabels},
        {"time bins' end", binEnds("0"), binEnds("0.000001"),
         "6: result 1 of data profile 1 cuts track 1 1 1 into time bins that end after 9e12 seconds, the longest time "
         "the host keeps"},
        {"grid cells", grid("95.693"), grid("95.694"),
         "44: track 1 1 19 brings the experiment's grid to 20000090 cells (1818190 rows of 11 cells), more than the "
         "limit of 20000000 cells"},
        {"grid columns", People(1) + points(16665), People(1) + points(16666),
         "5: parameter 0 of parameter profile 1 brings the experiment's grid to 100001 columns (each statistic of each "
         "parameter at each pin, each variable and each label), more than the limit of 100000 columns"},
        {"outputs", outputs(0), outputs(1),
         "1405: output of result 1 of data profile 1 for track 1 1 1 brings the experiment to 200001 outputs (those "
         "given and those its results imply for each input profile), more than the limit of 200000 outputs"},
        {"statistics", statistics("99.997"), statistics("99.998"),
         "108: output of result 1 of data profile 1 for track 1 1 1 brings the experiment's calculation to 10000100 "
         "statistics (each pin of each parameter in each time bin of each output, and three for each parameter of "
         "each output), more than the limit of 10000000 statistics"},
        {"sample values", values(1000), values(1001),
         "209: output of result 1 of data profile 1 for track 1 1 1 brings the experiment's calculation to 200200000 "
         "values (each sample of each output for each pin of each parameter), more than the limit of 200000000 values"},
        {"track tests", tests(5000), tests(5001),
         "10006: result 1 of data profile 1 and track 1 1 5001 make 20000001 tests of a track by a result, more than "
         "the limit of 20000000 (results times tracks)"},
        {"values of system variables: the trial's name", described(10000, "", "5000", "5000", 1),
         described(10001, "", "5000", "5000", 1), "502: track 1 1 200 brings the experiment's description to 200020000" + kDescribed},
        {"values of system variables: the subject's name", described(1, "", "5002", "5002", 10000),
         described(1, "", "5002", "5002", 10001), "502: track 1 1 200 brings the experiment's description to 200020000" + kDescribed},
        {"values of system variables: the trial's date", described(19990, "2024-03-04", "5000", "5003", 1),
         described(19991, "2024-03-04", "5000", "5003", 1),
         "502: track 1 1 200 brings the experiment's description to 200010000" + kDescribed},
        {"values of system variables: the host's short values", described(19983, "", "5000", "5012", 1),
         described(19984, "", "5000", "5012", 1),
         "502: track 1 1 200 brings the experiment's description to 200010000" + kDescribed},
        {"ids of a list", listed(199997), listed(200001),
         "3: a list of more than 200000 trial ids, more than the limit of 200000 objects of an experiment"},
        {"variable values", variables(4000), variables(4001),
         "13004: track 1 1 4001 brings the experiment to 20005000 values of variables (each variable of each track), "
         "more than the limit of 20000000 values"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExperimentRefusal(c.atLimit), "read") << c.what;
        EXPECT_EQ(ExperimentRefusal(c.beyond), "<text>:" + c.refusal) << c.what;
    }
}

// A count beyond 64 bits is beyond its limit, not a count that wrapped to a small one: 20,000 tracks of as many
// trials, arenas and subjects, each too short for the 13 results' window, make no bin; one track of 100,000 s
// then gives each result 99,990 bins, 13 x 20,000 cubed x 99,990 rows.
TEST(ExperimentSizes, ACountBeyond64BitsIsRefusedAsBeyondItsLimit)
{
    std::string text;
    for (int i = 1; i <= 20000; ++i) {
        const std::string id = std::to_string(i);
        text += "trial " + id + " \"T\"\narena " + id + " \"A\"\nsubject " + id + " \"S\"\n";
    }
    text += "data-profile 1 \"D\"\n";
    for (int i = 1; i <= 13; ++i) text += "result " + std::to_string(i) + " \"R\" start 10 interval 1\n";
    for (int i = 1; i <= 20000; ++i) {
        const std::string id = std::to_string(i);
        text += "track " + id + " " + id + " " + id + " duration 1\n";
    }
    text += "track 1 1 2 duration 100000\n";
    EXPECT_EQ(ExperimentRefusal(text), "<text>:80015: track 1 1 2 brings the experiment's grid to more than 9223372036854775807 "
                             "cells (more than 9223372036854775807 rows of 5 cells), more than the limit of 20000000 "
                             "cells");
}

// A time value is bounded as every other time is; a NUL, a CR alone and a quote as delimiter are
// read as the file means them, or refused with a message that says why.
TEST(ExperimentFile, HostileValuesAndLineEnds)
{
    const std::string track = "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\nvariable 7002 \"W\" user\ntrack 1 1 1\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string kBadDelimiter = "an export delimiter cannot be empty or hold a NUL, a double quote, CR or LF";
    const Case cases[] = {
        {track + "value 7002 time 1e300", "<text>:6: bad time: above 9e12 seconds"},
        {track + "value 7002 time -1e300", "<text>:6: bad time: above 9e12 seconds"},
        {track + "value 7002 time 9.1e12", "<text>:6: bad time: above 9e12 seconds"},
        {track + "value 7002 time 9e12", "read"},
        {track + "value 7002 time -5", "read"},
        // A NUL is written \x00, with the rest of the line.
        {std::string("experiment \"x\"\nfoo\0bar baz\n", 26), "<text>:2: unknown statement foo\\x00bar"},
        {std::string("trial 1 \"T\0U\" date\n", 19), "<text>:1: missing date"},
        {std::string("experiment \"x\" \0\n", 17), "<text>:1: unexpected \\x00"},
        // The delimiter of the text export: a quote or a line end would cut the table apart, and none at all
        // would run the cells together.
        {"export delimiter \"\\\"\"", "<text>:1: " + kBadDelimiter},
        {"export delimiter \"a\\\"b\"", "<text>:1: " + kBadDelimiter},
        {"export delimiter \"\r\"", "<text>:1: a text is not closed"},
        {"export delimiter \"\n\"", "<text>:1: a text is not closed"},
        {"export delimiter \"\"", "<text>:1: " + kBadDelimiter},
        // A NUL would be taken for no delimiter at all.
        {std::string("export delimiter \"\0\"", 20), "<text>:1: " + kBadDelimiter},
        {std::string("export delimiter \";\0\"", 21), "<text>:1: " + kBadDelimiter},
        {"export delimiter \"|\"", "read"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExperimentRefusal(c.text), c.message) << c.text;
}

TEST(ExperimentFile, ACarriageReturnAloneEndsALineAsCrLfAndLfDo)
{
    const std::string lf = kSmallExperiment;
    std::string cr = lf, crlf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string mixed;  // each line end another one
    int k = 0;
    for (const char c : lf) mixed += c != '\n' ? std::string(1, c) : (++k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\r" : "\n");
    for (const std::string& text : {cr, crlf, mixed}) {
        auto e = trackinghost::ReadExperimentText(text);
        EXPECT_EQ(e->GetName(), "Small");
        EXPECT_EQ(e->GetInpsServices()->GetTrackIds().size(), 1u);
        EXPECT_EQ(e->GetInpsServices()->GetSampleCount(Zor::TrackId(1, 1, 1)), 5u);
        EXPECT_EQ(e->GetDslsServices()->GetDataProfileHandles(), (std::vector<LONG>{1, 2}));
        EXPECT_EQ(e->GetDslsServices()->GetCurrentDataProfileHandle(), 1);
    }
    // Lines are counted by each end: an empty line between two CRs is a line.
    EXPECT_EQ(ExperimentRefusal("experiment \"x\"\r\rbogus\r"), "<text>:3: unknown statement bogus");
    EXPECT_EQ(ExperimentRefusal("experiment \"x\"\r\n\rbogus"), "<text>:3: unknown statement bogus");
}

}  // namespace
