// Small experiment files that ask the tracking host for far more than their
// tracks seem to: each case of the reader's bound, with the statement that
// crosses a limit and the refusal's text after "FILE:LINE: " (empty: the file
// is read, and within the bound). The reader's and the host's tests share
// them, and the experiment file fuzzer starts from them: its seeds
// (fuzz/corpus/experiment_file/) hold each of these files under its name, as a
// test of the reader checks (run with ANALYSIS_WRITE_FUZZ_CORPUS=1, that test
// writes them there after a change of the table).
#pragma once

#include <string>
#include <vector>

namespace hostile_experiments {

struct HostileFile {
    std::string name;
    std::string text;
    std::size_t line = 0;  // of the statement refused; 0: read
    std::string refusal;
};

// The number (from 1) of the n-th line of the text that is the line; 0: none.
inline std::size_t LineNumber(const std::string& text, const std::string& line, int n = 1)
{
    std::size_t number = 0, start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++number;
        if (text.compare(start, end - start, line) == 0 && --n == 0) return number;
        start = end + 1;
    }
    return 0;
}

// One trial and arena, subjects 1..n.
inline std::string People(int subjects)
{
    std::string text = "trial 1 \"T\"\narena 1 \"A\"\n";
    for (int i = 1; i <= subjects; ++i) text += "subject " + std::to_string(i) + " \"S" + std::to_string(i) + "\"\n";
    return text;
}

inline std::vector<HostileFile> HostileFiles()
{
    std::vector<HostileFile> files;
    const std::string profile = "parameter-profile 1 \"P\"\nparameter 0 distance-moved \"D\" statistics total,mean\n";

    // Subjects with tracks of unequal length: the grid has a row for every subject in every bin of the
    // longest track. Three of 1 s, 1 ms and 1 ms at 1 ms make 3,000 rows, and are read; one of 100 s
    // beside 99 of 1 ms make 10,000,000.
    {
        std::string text = People(3) + "input-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.001\n" + profile +
                           "track 1 1 1 duration 1\nsamples 0 0 0 0.5 1 1 1 2 2\ntrack 1 1 2 duration 0.001\n"
                           "track 1 1 3 duration 0.001\ncurrent input 1 data 1 parameter 1\n";
        files.push_back({"three-subjects.exp", text, 0, ""});
        text = People(100) + "input-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.001\n" + profile +
               "track 1 1 1 duration 100\nsamples 0 0 0 50 1 1 100 2 2\n";
        for (int i = 2; i <= 100; ++i) text += "track 1 1 " + std::to_string(i) + " duration 0.001\n";
        files.push_back({"hundred-subjects.exp", text, LineNumber(text, "track 1 1 19 duration 0.001"),
                         "track 1 1 19 brings the experiment's grid to 20900044 cells (1900004 rows of 11 cells), more "
                         "than the limit of 20000000 cells"});
    }
    // Trials, arenas and subjects 1..2048 with one track each: 2,048 cubed rows, which a 32-bit count wraps to 0.
    {
        std::string text;
        for (int i = 1; i <= 2048; ++i) {
            const std::string id = std::to_string(i);
            text += "trial " + id + " \"T\"\narena " + id + " \"A\"\nsubject " + id + " \"S\"\n";
        }
        text += "input-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\"\n" + profile;
        for (int i = 1; i <= 2048; ++i) {
            const std::string id = std::to_string(i);
            text += "track " + id + " " + id + " " + id + " duration 1\n";
        }
        files.push_back({"cubed.exp", text, LineNumber(text, "track 123 123 123 duration 1"),
                         "track 123 123 123 brings the experiment's grid to 20469581 cells (1860871 rows of 11 cells), "
                         "more than the limit of 20000000 cells"});
    }
    // A distance to 600 points beside 599 other parameters: a column for each statistic of each
    // parameter at each of the widest parameter's pins, 2,160,000 columns.
    {
        std::string text = People(1) + "track 1 1 1 duration 1\ninput-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\"\n"
                                       "parameter-profile 1 \"P\"\nparameter 0 distance-to-point \"P\"";
        for (int i = 0; i < 600; ++i) text += " point \"p\" " + std::to_string(i) + " 0";
        text += "\n";
        for (int i = 1; i < 600; ++i) text += "parameter " + std::to_string(i) + " velocity \"V\"\n";
        files.push_back({"wide.exp", text, LineNumber(text, "parameter 27 velocity \"V\""),
                         "parameter 27 of parameter profile 1 brings the experiment's grid to 100805 columns (each "
                         "statistic of each parameter at each pin, each variable and each label), more than the limit "
                         "of 100000 columns"});
    }
    // 3,000 tracks and 3,000 results whose window starts after every track: no bin, 9,000,000 outputs
    // (the last track is counted as it ends, after the results: 2,999 tracks a result until then).
    {
        std::string text = People(3000) + "input-profile 1 \"I\"\n";
        for (int i = 1; i <= 3000; ++i) text += "track 1 1 " + std::to_string(i) + " duration 1\n";
        text += "data-profile 1 \"D\"\n";
        for (int i = 1; i <= 3000; ++i) text += "result " + std::to_string(i) + " \"R\" start 100\n";
        files.push_back({"late-windows.exp", text, LineNumber(text, "result 67 \"R\" start 100"),
                         "result 67 of data profile 1 brings the experiment to 200933 outputs (those given and those "
                         "its results imply for each input profile), more than the limit of 200000 outputs"});
    }
    // An output of a track that its result does not select: the grid lays out the bins of the selected
    // tracks alone, so the output's would not be shown.
    {
        const std::string head = People(1) + "input-profile 1 \"I\"\ndata-profile 1 \"D\"\n";
        std::string text =
            head + "result 1 \"R\" interval 0.000001 trials 2\n" + profile + "track 1 1 1 duration 1000\noutput 1 1 1 1 1 1\n";
        files.push_back({"unselected.exp", text, LineNumber(text, "output 1 1 1 1 1 1"),
                         "output of result 1 of data profile 1 for track 1 1 1: the result does not select that track"});
        // The same output 3,000 times over a track of 10 s at 1 ms: 30,000,000 bins besides the implied output's
        // (10,003 statistics an output: a bin's and three for the record of the parameter).
        text = head + "result 1 \"R\" interval 0.001\n" + profile + "track 1 1 1 duration 10\n";
        for (int i = 0; i < 3000; ++i) text += "output 1 1 1 1 1 1\n";
        files.push_back({"repeated.exp", text, LineNumber(text, "output 1 1 1 1 1 1", 999),
                         "output of result 1 of data profile 1 for track 1 1 1 brings the experiment's calculation to "
                         "10003000 statistics (each pin of each parameter in each time bin of each output, and three "
                         "for each parameter of each output), more than the limit of 10000000 statistics"});
    }
    // Times each within the 9e12 seconds the host keeps, whose sum is not: the second bin of the window from
    // 4e12 seconds ends at 1e13.
    {
        std::string text = People(1) + "input-profile 1 \"I\"\ndata-profile 1 \"D\"\n"
                                       "result 1 \"R\" start 4000000000000 interval 3000000000000\n" +
                           profile + "track 1 1 1 duration 9000000000000\ncurrent input 1 data 1 parameter 1\n";
        files.push_back({"time-sums.exp", text, LineNumber(text, "track 1 1 1 duration 9000000000000"),
                         "result 1 of data profile 1 cuts track 1 1 1 into time bins that end after 9e12 seconds, the "
                         "longest time the host keeps"});
    }
    // A trial and an arena named with 10,000 characters each, and 50 system variables of each name: the
    // experiment's description lists each variable's value for each track, 1,000,000 characters a track.
    // 201 tracks of it would be 201,000,000 characters, of a file of 25 KB.
    {
        std::string text = "trial 1 \"" + std::string(10000, 'T') + "\"\narena 1 \"" + std::string(10000, 'A') + "\"\n";
        for (int i = 1; i <= 100; ++i)
            text += "variable " + std::to_string(i) + " \"V\" system " + (i <= 50 ? "5000" : "5001") + "\n";
        for (int i = 1; i <= 201; ++i) text += "subject " + std::to_string(i) + " \"S\"\ntrack 1 1 " + std::to_string(i) + "\n";
        files.push_back({"system-names.exp", text, LineNumber(text, "track 1 1 201"),
                         "track 1 1 201 brings the experiment's description to 201000000 characters of values of "
                         "system variables (each system variable of each track: the names of its trial, arena and "
                         "subject, its trial's date, the host's short values), more than the limit of 200000000 "
                         "characters"});
    }
    return files;
}

// Hostile files too large for the fuzzer's seeds, each refused within the reader's promise of memory (the host's
// memory test reads them).
inline std::vector<HostileFile> LargeHostileFiles()
{
    // A line of 64 MiB of 44,739,242 tokens, a word and an empty text in turn (they need no blank between them).
    std::string tokens;
    tokens.reserve(std::size_t(64) << 20);
    while (tokens.size() + 4 <= (std::size_t(64) << 20)) tokens += "a\"\"";
    return {{"many-tokens.exp", tokens + "\n", 1, "unknown statement a"}};
}

}  // namespace hostile_experiments
