// The heaviest experiment files the tracking host's reader accepts: each holds
// the reader's counts at their limits, and grows beyond one of them when asked
// (the reader then refuses it). The host's memory test runs them within the
// reader's promise, the tracking benchmark times them.
//
// Header-only.
#pragma once

#include <cstddef>
#include <string>

namespace heaviest_experiments {

// Points p0, p1, ... of a distance to points.
inline std::string Points(int points)
{
    std::string text;
    for (int i = 0; i < points; ++i) text += " point \"p" + std::to_string(i) + "\" " + std::to_string(i) + " 0";
    return text;
}

// Samples of a track from 0 to its end, n of them.
inline std::string Samples(double end, int n)
{
    std::string text = "samples";
    for (int i = 0; i < n; ++i)
        text += " " + std::to_string(end * i / (n - 1)) + " " + std::to_string(i % 7) + " " + std::to_string(i % 5);
    return text + "\n";
}

// What a shape may be grown by: each makes the reader refuse it.
enum class Beyond { Nothing, Cells, Bins, Statistics, Labels, Objects, Bytes, Columns, SystemValues, SampleValues };

// The text made a file of 64 MiB (one byte more when asked) by a comment.
inline std::string FilledToTheByteLimit(std::string text, Beyond beyond)
{
    const std::size_t bytes = (std::size_t(64) << 20) + (beyond == Beyond::Bytes ? 1 : 0);
    if (text.size() + 2 <= bytes) text += "#" + std::string(bytes - text.size() - 2, 'c') + "\n";
    return text;
}

// Everything at its limit at once: a track of 100 s cut into milliseconds, read through three input profiles
// (100,000 rows of 192 statistic columns, two variables and five labels: 19,900,796 cells; 3 x 3,200,003
// statistics), the row labels' names as long as 200,000,000 characters of labels allow, a second data
// profile of results that select nothing up to 199,999 objects, and a comment that makes the file 64 MiB.
inline std::string EverythingAtOnce(Beyond beyond)
{
    const std::string trialName(beyond == Beyond::Labels ? 650 : 649, 'T');
    std::string text = "experiment \"" + std::string(1000, 'E') + "\"\n"
                       "trial 1 \"" + trialName + "\"\narena 1 \"" + std::string(400, 'A') +
                       "\"\nsubject 1 \"" + std::string(400, 'S') + "\"\n"
                       "variable 7001 \"Treatment\" user\nvariable 7002 \"Duration\" system 5012\n";
    if (beyond == Beyond::Cells) text += "variable 7003 \"More\" user\n";
    text += "input-profile 1 \"I1\"\ninput-profile 2 \"I2\" smoothing 3\ninput-profile 3 \"I3\" smoothing 5\n";
    if (beyond == Beyond::Statistics) text += "input-profile 4 \"I4\"\n";
    text += "data-profile 1 \"D\"\nresult 1 \"" + std::string(400, 'R') + "\" interval 0.001\n"
            "parameter-profile 1 \"P\"\nparameter 0 distance-to-point \"X\" statistics total,mean,sd,min,max,count" +
            Points(32) + "\n" + "track 1 1 1 duration " + (beyond == Beyond::Bins ? "100.001" : "100") + "\n" +
            "value 7001 \"" + std::string(100, 'v') + "\"\n" + Samples(100, 2000);
    // Objects so far: the trial, arena, subject, two variables, the value, the track, three input, two data and
    // one parameter profile, the parameter and its 32 points, the result: 47; each result of data profile 2
    // and the trial it lists make two more.
    text += "data-profile 2 \"Other\"\n";
    // (Left out, as is the comment below, where another count is grown: they add to none of the others, and would
    // only make the text slower to read.)
    const int results = beyond == Beyond::Nothing ? 99976 : beyond == Beyond::Objects ? 99977 : 0;
    for (int i = 1; i <= results; ++i) text += "result " + std::to_string(i) + " \"\" trials 2\n";
    text += "current input 1 data 1 parameter 1\n";
    if (beyond != Beyond::Nothing && beyond != Beyond::Bytes) return text;
    return FilledToTheByteLimit(text, beyond);
}

// The most rows: 19 subjects of a track of 80.9 s cut into milliseconds (1,537,100 rows of one parameter's six
// statistics, two variables and five labels: 19,982,352 cells), as long a trial name as the labels allow.
inline std::string MostRows(Beyond beyond)
{
    std::string text = "trial 1 \"" + std::string(beyond == Beyond::Labels ? 74 : 73, 'T') + "\"\narena 1 \"A\"\n";
    for (int i = 1; i <= 19; ++i) text += "subject " + std::to_string(i) + " \"S" + std::to_string(i) + "\"\n";
    text += "variable 7001 \"Treatment\" user\nvariable 7002 \"Duration\" system 5012\n"
            "input-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.001\n"
            "parameter-profile 1 \"P\"\nparameter 0 distance-moved \"D\" statistics total,mean,sd,min,max,count\n";
    for (int i = 1; i <= 19; ++i) {
        text += "track 1 1 " + std::to_string(i) + " duration " + (beyond == Beyond::Cells && i == 19 ? "81" : "80.9") +
                "\nvalue 7001 \"v" + std::to_string(i % 3) + "\"\n" + Samples(80.9, 200);
    }
    return text + "current input 1 data 1 parameter 1\n";
}

// The most columns: a distance to 16,665 points (99,990 statistic columns) over 195 rows (a track of 0.195 s
// cut into milliseconds: 19,899,005 cells), labelled as long as the labels allow.
inline std::string MostColumns(Beyond beyond)
{
    return "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ninput-profile 1 \"I\"\ndata-profile 1 \"D\"\n"
           "result 1 \"R\" interval 0.001\nparameter-profile 1 \"P\"\nparameter 0 distance-to-point \"" +
           std::string(beyond == Beyond::Labels ? 1963 : 1962, 'L') + "\" statistics total,mean,sd,min,max,count" +
           Points(beyond == Beyond::Columns ? 16666 : 16665) + "\ntrack 1 1 1 duration 0.195\n" + Samples(0.195, 196) +
           "current input 1 data 1 parameter 1\n";
}

// What makes the component open an experiment: an output of each profile's, current.
inline const std::string kOneOutput = "input-profile 1 \"I\"\ndata-profile 1 \"D\"\nresult 1 \"R\"\nparameter-profile 1 \"P\"\n"
                                      "parameter 0 distance-moved \"D\"\ncurrent input 1 data 1 parameter 1\n";

// The most characters of values of system variables that the host's description lists: one track and 10,000
// system variables of its trial's name, 20,000 characters (each a euro sign, three bytes of UTF-8 and of the
// description, one of the component's text): a description of 600 MB of a 359 KB file.
inline std::string MostSystemValues(Beyond beyond)
{
    std::string name;
    for (int i = 0; i < (beyond == Beyond::SystemValues ? 20001 : 20000); ++i) name += "\xE2\x82\xAC";
    std::string text = "trial 1 \"" + name + "\"\narena 1 \"A\"\nsubject 1 \"S\"\n";
    for (int i = 1; i <= 10000; ++i) text += "variable " + std::to_string(i) + " \"V\" system 5000\n";
    return text + "track 1 1 1\n" + kOneOutput;
}

// The longest texts of characters that Windows-1252 lacks or leaves undefined, in a file of 64 MiB: an
// experiment named with 15,000,000 times U+0081, an undefined byte (two bytes of UTF-8, one of the component's
// text, written \x81 by the host), and a trial named with 11,000,000 times U+4E00 (three bytes of UTF-8, a '?'
// of the component's text).
inline std::string UnconvertedNames(Beyond beyond)
{
    std::string text = "experiment \"";
    text.reserve(std::size_t(64) << 20);
    for (int i = 0; i < 15000000; ++i) text += "\xC2\x81";
    text += "\"\ntrial 1 \"";
    for (int i = 0; i < 11000000; ++i) text += "\xE4\xB8\x80";
    return FilledToTheByteLimit(text + "\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1\n" + kOneOutput, beyond);
}

// The most values a calculation takes: one track of 5,000,000 samples (at whole seconds) under 40 turn angles,
// 200,000,000 values, in a file of 59 MB.
inline std::string MostSampleValues(Beyond beyond)
{
    std::string text = "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ninput-profile 1 \"I\"\ndata-profile 1 \"D\"\n"
                       "result 1 \"R\"\nparameter-profile 1 \"P\"\n";
    for (int i = 0; i < 40; ++i)
        text += "parameter " + std::to_string(i) + " turn-angle \"A" + std::to_string(i) +
                "\" statistics total,mean,sd,min,max,count\n";
    text += "track 1 1 1\n";
    const int samples = beyond == Beyond::SampleValues ? 5000001 : 5000000;
    for (int i = 0; i < samples; ++i) {
        text += (i % 1000 == 0 ? "samples " : " ") + std::to_string(i) + " " + std::to_string(i % 7) + " " +
                std::to_string(i % 5);
        if (i % 1000 == 999 || i + 1 == samples) text += "\n";
    }
    return text + "current input 1 data 1 parameter 1\n";
}

}  // namespace heaviest_experiments
