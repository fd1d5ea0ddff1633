// The tracking host's command lines: the experiment command on the sample and
// on bad files, usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostRun.h"
#include "HostileExperiments.h"
#include "RefusingStream.h"
#include "TrackingFixture.h"
#include "TrackingHost.h"
#include "afxwin.h"
#include "framework/QMCfwDocViewManager.h"
#include "general/QMGenModule.h"
#include "trackinghost/Hooks.h"

namespace {

using testsupport::HostRun;
using tracking_test::ScratchDirectory;

HostRun RunHost(const std::vector<std::string>& args)
{
    return testsupport::RunInProcess([&](std::ostream& out, std::ostream& err) {
        tracking_host::TrackingHost host(out, err);
        return host.Run(args);
    });
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(TrackingHost, DescribesTheSampleExperiment)
{
    const HostRun run = RunHost({"experiment"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = run.OutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "experiment \"Open field\" read-only no units cm s deg");
    EXPECT_TRUE(Has(lines, "data-profile 2 \"Per 20 s\""));
    EXPECT_TRUE(Has(lines, "result 2 1 \"All tracks\" interval 20 tracks 6"));
    EXPECT_TRUE(Has(lines, "track 3 2 2 samples 71 duration 35"));
    EXPECT_TRUE(Has(lines, "parameter-profile 2 \"Empty\" parameters 0"));
    EXPECT_TRUE(Has(lines, "variable 7005 \"Trial date\" system 5003"));
    EXPECT_TRUE(Has(lines, "output 0 input 1 data 1 result 1 track 1 1 1"));
    EXPECT_EQ(run.err, "");
    // The same with the file named.
    EXPECT_EQ(RunHost({"experiment", "--experiment", tracking_host::DefaultExperimentFile()}).out, run.out);
}

TEST(TrackingHost, BadExperimentFilesEndWithAMessageNamingThem)
{
    ScratchDirectory scratch;
    struct Case {
        const char* name;
        const char* content;  // null: no file
        const char* message;
    };
    const Case cases[] = {
        {"missing.exp", nullptr, "missing.exp: cannot be read"},
        {"statement.exp", "experiment \"x\"\nfrobnicate\n", "statement.exp:2: unknown statement frobnicate"},
        {"track.exp", "track 1 1 1\n", "track.exp:1: unknown trial 1"},
        {"quote.exp", "experiment \"x\n", "quote.exp:1: a text is not closed"},
        {"current.exp", "current parameter 3\n", "current.exp:1: unknown current parameter profile 3"},
        {"bins.exp",
         "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration 1000\ndata-profile 1 \"D\"\n"
         "result 3 \"R\" interval 0.001\n",
         "bins.exp:6: result 3 of data profile 1 cuts track 1 1 1 into 1000000 time bins, more than the limit of "
         "100000 time bins per result"},
        // Each result within its limit, together beyond the experiment's grid: 3 results x 2 subjects x 60,000
        // bins are rows, each a cell for each of the 6 statistics of 3 parameters at 3 pins (the widest profile)
        // and 5 labels. The second track ends with the file, after the results: the last of them is named with it.
        {"total.exp",
         "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\nsubject 2 \"S2\"\ntrack 1 1 1 duration 60\n"
         "track 1 1 2 duration 60\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.01 subjects 1\n"
         "result 2 \"R\" interval 0.001\nresult 3 \"R\" interval 0.001\n"
         "parameter-profile 1 \"Narrow\"\nparameter 0 distance-moved \"D\" statistics total\n"
         "parameter-profile 2 \"Wide\"\nparameter 0 distance-moved \"D\" statistics total,mean,sd,min,max\n"
         "parameter 1 distance-to-point \"P\" statistics total,mean,sd,min,max point \"a\" 0 0 point \"b\" 1 1 point \"c\" 2 2\n"
         "parameter 2 velocity \"V\"\n",
         "total.exp:10: result 3 of data profile 1 with track 1 1 2 brings the experiment's grid to 21240236 cells "
         "(360004 rows of 59 cells), more than the limit of 20000000 cells"},

        // An interval the host would keep as none (its times are whole microseconds), as 0 is refused.
        {"zero.exp", "data-profile 1 \"D\"\nresult 1 \"R\" interval 0\n", "zero.exp:2: an interval must be above 0"},
        {"tiny.exp", "data-profile 1 \"D\"\nresult 1 \"R\" interval 1e-300\n",
         "tiny.exp:2: an interval must be at least 0.000001 seconds, the host's time resolution"},
        {"submicro.exp", "data-profile 1 \"D\"\nresult 1 \"R\" interval 4e-7\n",
         "submicro.exp:2: an interval must be at least 0.000001 seconds, the host's time resolution"},
        // Control characters of the file reach the terminal as \xHH.
        {"escape.exp", "experiment \"x\"\n\033]0;T\007\033[2J\n", "escape.exp:2: unknown statement \\x1B]0;T\\x07\\x1B[2J"},
        {"c1.exp", "\xC2\x9B" "2J\n", "c1.exp:1: unknown statement \\x9B" "2J"},
        // A byte-order mark starts a file only.
        {"mark.exp", "experiment \"x\"\n\xEF\xBB\xBFtrial 1 \"T\"\n", "mark.exp:2: unknown statement \xEF\xBB\xBFtrial"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.File(c.name);
        if (c.content) std::ofstream(path) << c.content;
        const HostRun run = RunHost({"experiment", "--experiment", path});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "tracking-host: bad experiment " + scratch.Native() + "/" + c.message + "\n") << c.name;
    }
    const HostRun directory = RunHost({"experiment", "--experiment", scratch.Native()});
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.err.find("is a directory"), std::string::npos);
}

// The text with its first line that is the line replaced.
std::string Replaced(std::string text, const std::string& line, const std::string& replacement)
{
    const std::size_t at = text.find("\n" + line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) text.replace(at + 1, line.size(), replacement);
    return text;
}

std::string SampleText() { return testsupport::ReadFile(tracking_host::DefaultExperimentFile()); }

// The number of the first line of the text that is the line (0: none).
std::size_t LineOf(const std::string& text, const std::string& line)
{
    const std::size_t at = text.find("\n" + line + "\n");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1, '\n')) + 1;
}

TEST(TrackingHost, AByteOrderMarkStartsAFileAsAWindowsEditorSavesIt)
{
    ScratchDirectory scratch;
    const std::string file = scratch.File("marked.exp");
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" << SampleText();
    const HostRun marked = RunHost({"experiment", "--experiment", file});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.err, "");
    // The sample's experiment, in another folder.
    const auto notDirectory = [](const std::string& line) { return line.rfind("directory ", 0) != 0; };
    std::vector<std::string> lines = marked.OutLines(), sample = RunHost({"experiment"}).OutLines();
    lines.erase(std::stable_partition(lines.begin(), lines.end(), notDirectory), lines.end());
    sample.erase(std::stable_partition(sample.begin(), sample.end(), notDirectory), sample.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "experiment \"Open field\" read-only no units cm s deg");
    EXPECT_EQ(lines, sample);
}

TEST(TrackingHost, ControlCharactersOfTheFileReachTheTerminalEscaped)
{
    ScratchDirectory scratch;
    std::filesystem::create_directories(scratch.File("dir\x1B[2J"));
    const std::string file = scratch.File("dir\x1B[2J/names.exp");
    std::string text = Replaced(SampleText(), "experiment \"Open field\"", "experiment \"Open\x1B]0;T\x07 field\"");
    text = Replaced(text, "trial 1 \"Trial 1\" date 2024-03-04", "trial 1 \"Trial\x1B[2J 1\" date 2024-03-04");
    text = Replaced(text, "parameter-profile 2 \"Empty\"", "parameter-profile 2 \"Em\x7Fpty\"");
    std::ofstream(file, std::ios::binary) << text;

    const HostRun listed = RunHost({"experiment", "--experiment", file});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto lines = listed.OutLines();
    EXPECT_TRUE(Has(lines, "experiment \"Open\\x1B]0;T\\x07 field\" read-only no units cm s deg")) << listed.out;
    EXPECT_TRUE(Has(lines, "trial 1 \"Trial\\x1B[2J 1\" date 2024-03-04"));
    EXPECT_TRUE(Has(lines, "parameter-profile 2 \"Em\\x7Fpty\" parameters 0"));
    EXPECT_TRUE(Has(lines, "directory 0 " + scratch.Windows() + "\\dir\\x1B[2J"));
    // A run's lines (the grid's cells) and its messages (a name typed on the command line).
    const HostRun run = RunHost({"run", "--experiment", file, "grid", "current", "input", "x\x1B[2Jy"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\t\"Trial\\x1B[2J 1\"\t"), std::string::npos);
    EXPECT_EQ(run.err, "tracking-host: the experiment has no input profile \"x\\x1B[2Jy\"\n");
    for (const HostRun& printed : {listed, run})
        for (const char c : printed.out + printed.err)
            EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

// Values and line ends of a file that the host once took wrongly: a NUL cut the message, a CR alone
// made the file one comment line, a time of 1e300 seconds was shown as a negative time, a quote as
// the export's delimiter was taken.
TEST(TrackingHost, HostileValuesAndLineEndsAreReadAsMeantOrRefusedWithAMessage)
{
    ScratchDirectory scratch;
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        {"nul.exp", std::string("experiment \"x\"\nfoo\0bar\n", 24), "nul.exp:2: unknown statement foo\\x00bar"},
        {"time.exp", Replaced(SampleText(), "value 7002 315", "value 7002 time 1e300"),
         "time.exp:27: bad time: above 9e12 seconds"},
        {"quote.exp", Replaced(SampleText(), "export delimiter \";\" format 1 swap no", "export delimiter \"\\\"\""),
         "quote.exp:6: an export delimiter cannot be empty or hold a NUL, a double quote, CR or LF"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.File(c.name);
        std::ofstream(path, std::ios::binary) << c.content;
        const HostRun run = RunHost({"experiment", "--experiment", path});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "tracking-host: bad experiment " + scratch.Native() + "/" + c.message + "\n") << c.name;
    }
    // The sample saved with CR line ends, as older Mac editors save it, is the sample.
    std::string text = SampleText();
    std::replace(text.begin(), text.end(), '\n', '\r');
    const std::string file = scratch.File("mac.exp");
    std::ofstream(file, std::ios::binary) << text;
    const HostRun mac = RunHost({"experiment", "--experiment", file});
    EXPECT_EQ(mac.status, 0) << mac.err;
    std::vector<std::string> lines = mac.OutLines(), sample = RunHost({"experiment"}).OutLines();
    const auto notDirectory = [](const std::string& line) { return line.rfind("directory ", 0) != 0; };
    lines.erase(std::stable_partition(lines.begin(), lines.end(), notDirectory), lines.end());
    sample.erase(std::stable_partition(sample.begin(), sample.end(), notDirectory), sample.end());
    EXPECT_EQ(lines, sample);
}

// The hostile files of the bound, each far beyond what its tracks seem to ask, are refused as they are
// read, with nothing shown, in a host given little memory; those within it are calculated and shown.
TEST(TrackingHostProgram, HostileExperimentsAreRefusedBeforeAnythingIsBuilt)
{
    ScratchDirectory scratch;
    for (const hostile_experiments::HostileFile& hostile : hostile_experiments::HostileFiles()) {
        const std::string file = scratch.File(hostile.name);
        std::ofstream(file, std::ios::binary) << hostile.text;
        if (hostile.refusal.empty()) {
            const HostRun run = testsupport::RunProgramBoundedTo(
                400, {TRACKING_HOST, "run", "--experiment", file, "calculate", "grid"});
            EXPECT_EQ(run.status, 0) << hostile.name << ": " << run.err.substr(0, 2000);
            EXPECT_NE(run.out.find("notify 1002\n"), std::string::npos) << hostile.name;
            continue;
        }
        const std::size_t line = hostile.line;
        ASSERT_NE(line, 0u) << hostile.name;
        for (const char* command : {"run", "experiment"}) {
            const HostRun run = testsupport::RunProgramBoundedTo(400, {TRACKING_HOST, command, "--experiment", file});
            EXPECT_EQ(run.status, 1) << hostile.name << " " << command;
            EXPECT_EQ(run.out, "") << hostile.name << " " << command;
            EXPECT_EQ(run.err, "tracking-host: bad experiment " + file + ":" + std::to_string(line) + ": " +
                                   hostile.refusal + "\n")
                << hostile.name << " " << command;
        }
    }
}

TEST(TrackingHostProgram, AnExperimentOfTooManyTimeBinsIsRefusedBeforeItsBinsAreBuilt)
{
    // One track of 100,000 seconds cut into milliseconds: 10^8 time bins.
    ScratchDirectory scratch;
    const std::string file = scratch.File("many-bins.exp");
    std::ofstream(file) << "# One result asks for 10^8 bins of a millisecond.\n"
                           "experiment \"Many bins\"\n"
                           "trial 1 \"T1\"\n"
                           "arena 1 \"A1\"\n"
                           "subject 1 \"S1\"\n"
                           "track 1 1 1 duration 100000\n"
                           "samples 0 0 0  1 3 4\n"
                           "input-profile 1 \"Raw\"\n"
                           "data-profile 1 \"Fine\"\n"
                           "result 1 \"Milliseconds\" interval 0.001\n"
                           "parameter-profile 1 \"P\"\n"
                           "parameter 0 distance-moved \"Dist\" statistics total\n"
                           "current input 1 data 1 parameter 1\n";
    const std::string message = "tracking-host: bad experiment " + file +
                                ":10: result 1 of data profile 1 cuts track 1 1 1 into 100000000 time bins, more than "
                                "the limit of 100000 time bins per result\n";
    for (const char* command : {"run", "experiment"}) {
        const HostRun run = testsupport::RunProgramBoundedTo(400, {TRACKING_HOST, command, "--experiment", file});
        EXPECT_EQ(run.status, 1) << command << ": " << run.err.substr(0, 2000);
        EXPECT_EQ(run.err, message) << command;
        EXPECT_EQ(run.out, "") << command;
    }
    // The sample runs within the same limit.
    const HostRun sample = testsupport::RunProgramBoundedTo(400, {TRACKING_HOST, "run", "calculate", "grid"});
    EXPECT_EQ(sample.status, 0) << sample.err.substr(0, 2000);
    EXPECT_NE(sample.out.find("notify 1002"), std::string::npos);
}

TEST(TrackingHostProgram, AnExperimentWhoseResultsTogetherAskForTooManyTimeBinsIsRefused)
{
    // The sample's whole-track result cut into 0.6 ms: just under 100,000 bins for each of its six
    // tracks, within the limit per result; the grid crosses each of them with every trial, arena and
    // subject, 1,200,000 rows. Its first parameter makes them 72,000,000 cells (gigabytes).
    ScratchDirectory scratch;
    const std::string whole = "result 1 \"All tracks\"";
    struct Case {
        const char* name;
        std::string text;
        std::string line;  // of the statement named
        std::string named;
    };
    std::string every = SampleText();
    for (std::size_t at = every.find(" interval 20"); at != std::string::npos; at = every.find(" interval 20", at))
        every.replace(at, 12, " interval 0.0006");
    every = Replaced(every, whole, whole + " interval 0.0006");
    const Case cases[] = {
        {"one.exp", Replaced(SampleText(), whole, whole + " interval 0.0006"),
         "parameter 0 distance-moved \"Distance moved\" statistics total,mean", "parameter 0 of parameter profile 1"},
        // The results of the second data profile, already beyond the limit without a parameter.
        {"every.exp", every, "result 2 \"Arena 1\" interval 20 arenas 1", "result 2 of data profile 2"},
    };
    for (const Case& c : cases) {
        const std::string file = scratch.File(c.name);
        std::ofstream(file, std::ios::binary) << c.text;
        const std::string message = "tracking-host: bad experiment " + file + ":" +
                                    std::to_string(LineOf(SampleText(), c.line)) + ": " + c.named +
                                    " brings the experiment's grid to ";
        for (const char* command : {"run", "experiment"}) {
            const std::vector<std::string> args = {TRACKING_HOST, command, "--experiment", file, "calculate", "panel"};
            const HostRun run = testsupport::RunProgramBoundedTo(400, std::string(command) == "run"
                                                                          ? args
                                                                          : std::vector<std::string>(args.begin(), args.begin() + 4));
            EXPECT_EQ(run.status, 1) << c.name << " " << command << ": " << run.err.substr(0, 2000);
            EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err.substr(0, 2000);
            EXPECT_NE(run.err.find(", more than the limit of 20000000 cells\n"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "") << c.name << " " << command;
        }
    }
    // A fine but sane interval, about 1,000 bins a track, is calculated and shown within the same limit.
    const std::string fine = scratch.File("fine.exp");
    std::ofstream(fine, std::ios::binary) << Replaced(SampleText(), whole, whole + " interval 0.06");
    const HostRun run = testsupport::RunProgramBoundedTo(400, {TRACKING_HOST, "run", "--experiment", fine, "calculate", "panel"});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_NE(run.out.find("notify 1002\n"), std::string::npos);
    EXPECT_NE(run.out.find("panel \"Units\" shown\n"), std::string::npos);
    // More bins than the sample's whole limit, each a row of few cells, are read: the bound is on the
    // cells, so that an experiment of many tracks (a row each) still opens.
    const std::string narrow = scratch.File("narrow.exp");
    std::ofstream(narrow, std::ios::binary)
        << "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration 60\ndata-profile 1 \"D\"\n"
           "result 1 \"R\" interval 0.0006\nresult 2 \"R\" interval 0.0006\nresult 3 \"R\" interval 0.0006\n"
           "parameter-profile 1 \"P\"\nparameter 0 distance-moved \"D\" statistics total\n";
    const HostRun listed = testsupport::RunProgram({TRACKING_HOST, "experiment", "--experiment", narrow});
    EXPECT_EQ(listed.status, 0) << listed.err.substr(0, 2000);
    EXPECT_NE(listed.out.find("interval 0.0006"), std::string::npos) << listed.out.substr(0, 2000);
}

HostRun RunWithMemory(unsigned megabytes, const std::vector<std::string>& command)
{
    return testsupport::RunProgramWithThrowingAllocation(MEMORY_LIMIT_LIBRARY, megabytes, command);
}

TEST(TrackingHostProgram, MemoryThatRunsOutInARunEndsItWithAMessage)
{
    // Within the limits (about 99,500 bins), but more than the memory the host is given.
    ScratchDirectory scratch;
    const std::string whole = "result 1 \"All tracks\"";
    const std::string file = scratch.File("near.exp");
    std::ofstream(file, std::ios::binary) << Replaced(SampleText(), whole, whole + " interval 0.0036");
    const HostRun run = RunWithMemory(250, {TRACKING_HOST, "run", "--experiment", file, "calculate", "panel"});
    EXPECT_EQ(run.status, 1) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.rfind("tracking-host: out of memory ", 0), 0u) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("terminate"), std::string::npos);
    // The sample runs within that memory.
    const HostRun sample = RunWithMemory(250, {TRACKING_HOST, "run", "calculate", "panel"});
    EXPECT_EQ(sample.status, 0) << sample.err.substr(0, 2000);
    EXPECT_EQ(sample.err, "");
}

// The program given megabytes by memory_limit_library.cpp in every build, its memory staying short for the
// shortFor allocations asked for after the first the limit refused.
HostRun RunWithShortMemory(unsigned megabytes, unsigned shortFor, const std::vector<std::string>& command)
{
    return testsupport::RunProgramWithThrowingNew(MEMORY_LIMIT_LIBRARY, megabytes, command,
                                                  {"ANALYSIS_MEMORY_SHORT_FOR=" + std::to_string(shortFor)});
}

// Memory still short after it ran out: the message asks for none, and a closing that runs short as well
// (3: unsubscribing the views, then destroying the frame, one part each time; 10: the same, the rest left
// while memory stays short) ends the run with one message in all and no abort.
TEST(TrackingHostProgram, MemoryThatStaysShortWhileTheComponentClosesEndsTheRunWithOneMessage)
{
    ScratchDirectory scratch;
    const std::string whole = "result 1 \"All tracks\"";
    const std::string file = scratch.File("near.exp");
    std::ofstream(file, std::ios::binary) << Replaced(SampleText(), whole, whole + " interval 0.0036");
    for (unsigned shortFor : {0u, 1u, 3u, 10u}) {
        const HostRun run =
            RunWithShortMemory(150, shortFor, {TRACKING_HOST, "run", "--experiment", file, "calculate", "panel"});
        EXPECT_EQ(run.status, 1) << shortFor << ": " << run.err.substr(0, 2000);
        EXPECT_EQ(run.err, "tracking-host: out of memory while opening the analysis component\n") << shortFor;
    }
}

// An experiment too big for the memory the host has is refused while it is read, by every command that reads it.
TEST(TrackingHostProgram, AnExperimentTooBigForTheMemoryEndsTheCommandWithAMessage)
{
    ScratchDirectory scratch;
    const std::string file = scratch.File("long-name.exp");
    std::ofstream(file, std::ios::binary) << "experiment \"" << std::string(48 << 20, 'x') << "\"\n";
    for (const char* command : {"experiment", "run"}) {
        const HostRun run = RunWithShortMemory(16, 0, {TRACKING_HOST, command, "--experiment", file});
        EXPECT_EQ(run.status, 1) << command << ": " << run.err.substr(0, 2000);
        EXPECT_EQ(run.err, "tracking-host: out of memory while reading the experiment\n") << command;
        EXPECT_EQ(run.out, "") << command;
    }
}

TEST(TrackingHost, LoadsTheComponentRegistersItsTemplateAndUnloadsIt)
{
    const HostRun run = RunHost({"load", COMPONENT_LIBRARY});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "extension-modules 1\n"
              "modules 1\n"
              "template 14 resource 14001 document CDocument frame QMVZcfComponentFrameWnd view QMVAnaGrid\n"
              "modules 0\n");
    EXPECT_EQ(run.err, "");
    // The library beside the host by default (bin/component/ here too), and again: nothing was left behind.
    EXPECT_EQ(RunHost({"load"}).out, run.out);

    const HostRun missing = RunHost({"load", "/nonexistent/libanalysis.so"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the component library /nonexistent/libanalysis.so cannot be loaded"), std::string::npos);
    EXPECT_EQ(missing.out, "");
}

// Nothing of a run is left: no module, no template, no main window, no recording.
void ExpectClosed()
{
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), 0u);
    EXPECT_TRUE(QMCfwDocViewManager::Instance()->GetComponentIds().empty());
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_FALSE(trackinghost::hooks::IsRecording());
}

TEST(TrackingHostRun, OpensTheComponentOverTheSampleAndPrintsWhatHappens)
{
    struct Case {
        std::vector<std::string> args;
        const char* out;
        int status = 0;  // 1 after an error the component reported
    };
    const Case cases[] = {
        // Activation builds the headers once.
        {{"run"}, "notify 1001\n"},
        // The calculation does not end inside the action: the progress dialog runs it.
        {{"run", "calculate"}, "notify 1001\naction 10190\nprogress-dialog\nhost-notify 12 65\nnotify 1002\n"},
        {{"run", "clear"}, "notify 1001\naction 10191\nhost-notify 12 65\nnotify 1002\n"},
        // Inactive, the document only notes the change; the next activation asks and rebuilds.
        {{"run", "--answer", "9000=yes", "deactivate", "current", "parameter", "Empty", "activate"},
         "notify 1001\nhost-notify 12 67\nmessage-box 9000 14002 flags 4,6 -> yes text \"The current parameter "
         "profile has no parameters. Do you want to define parameters now?\"\nnotify 1001\nposted-command 33095\n"},
        {{"run", "deactivate", "current", "parameter", "Empty", "activate"},
         "notify 1001\nhost-notify 12 67\nmessage-box 9000 14002 flags 4,6 -> no text \"The current parameter "
         "profile has no parameters. Do you want to define parameters now?\"\nnotify 1001\n"},
        {{"run", "current", "data", "none", "deactivate", "activate"},
         "notify 1001\nhost-notify 11 55\n"
         "error 0xA02A36B0 .\\Implementation\\QMVAnaDoc 230 virtual void QMVAnaDoc::OnActivateComponent()\n",
         1},
        // Active, a structure change rebuilds at once; settings other than units change nothing.
        {{"run", "current", "data", "Per 20 s", "units", "mm", "min", "rad", "read-only", "yes"},
         "notify 1001\nhost-notify 11 55\nnotify 1001\nhost-notify 0 2\nnotify 1001\nhost-notify 0 2\n"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.status == 0 ? ""
                                         : "tracking-host: the component reported an error (its error line is "
                                           "printed above)\n");
        EXPECT_EQ(run.out, c.out) << c.args.back();
        ExpectClosed();
    }
}

TEST(TrackingHostRun, AStepThatFailsEndsTheRunWithTheDocumentClosed)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "frobnicate", "calculate"}, "tracking-host: unknown step frobnicate"},
        {{"run", "current", "data", "Nope", "calculate"}, "tracking-host: the experiment has no data profile \"Nope\""},
        {{"run", "current", "subject", "x"}, "tracking-host: current takes input, data or parameter"},
        {{"run", "current", "input"}, "tracking-host: current input needs a profile name or none"},
        {{"run", "units", "cm", "s"}, "tracking-host: units needs a length, a time and a rotation unit"},
        {{"run", "units", "cm", "fortnight", "deg"}, "tracking-host: unknown time unit fortnight"},
        {{"run", "read-only", "maybe"}, "tracking-host: read-only takes yes or no"},
        {{"run", "click", "99", "1"}, "tracking-host: the grid has no cell 99 1 (rows 0..16, columns 0..57)"},
        {{"run", "menu", "1", "999"}, "tracking-host: the grid has no cell 1 999"},
        {{"run", "click", "1"}, "tracking-host: click needs a row and a column"},
        {{"run", "show", "Nope", "yes"}, "tracking-host: the panel has no entry \"Nope\""},
        {{"run", "show", "Units"}, "tracking-host: show takes a title, then yes or no"},
        {{"run", "deactivate", "panel"}, "tracking-host: the analysis component shows no panel"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        // The steps before it ran, none after it.
        EXPECT_EQ(run.out, "notify 1001\n") << c.message;
        ExpectClosed();
    }

    ScratchDirectory scratch;
    const HostRun missing = RunHost({"run", "--experiment", scratch.File("missing.exp"), "calculate"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("bad experiment"), std::string::npos);
    EXPECT_EQ(missing.out, "");
}

// The grid steps on the sample experiment, as a user would drive the grid.
TEST(TrackingHostRun, ShowsDrivesAndSortsTheGrid)
{
    // Labels, units and the not-yet-calculated cells; the kit's layout.
    HostRun run = RunHost({"run", "grid"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = run.OutLines();
    ASSERT_GE(lines.size(), 21u);
    EXPECT_EQ(lines[1], "grid 16 57 frozen 4 5 read-only yes enabled yes");
    EXPECT_EQ(lines[2].rfind("hidden-columns 0 1 5 8 9 10 11 13 ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("0 hidden\t.\t.", 0), 0u);
    EXPECT_NE(lines[4].find("\t\"Independent variables\"\t<\t<\t<\t\"Distance moved\"\t<"), std::string::npos);
    EXPECT_NE(lines[6].find("\t\"Treatment\"\t\"Body weight\"\t.\t.\t\"Count\"\t\"Maximum\"\t\"Mean\""), std::string::npos);
    EXPECT_EQ(lines[7].rfind("4\t.\t^\t^\t^\t^\t^\t.\t\"g\"\t.\t\"s\"\t.\t\"cm\"", 0), 0u);
    EXPECT_EQ(lines[8].rfind("5\t.\t.\t\"Trial 1\"\t\"Arena 1\"\t\"Rat A\"\t.\t\"Saline\"\t\"315\"\t.\t.\t.\t.\t\"not yet calculated\"", 0), 0u);
    EXPECT_EQ(lines[9].rfind("6 hidden\t", 0), 0u);
    EXPECT_EQ(lines[20].rfind("widths 0 0 49 49 35 0 66 80 0 0 0 0 126 ", 0), 0u);
    EXPECT_EQ(lines[21], "heights 0 20 20 20 20 20 0 0 20 0 20 20 0 20 0 0 20");

    // Calculated: the numbers in their form; a sort from a data cell marks its column.
    run = RunHost({"run", "calculate", "menu", "5", "12", "33901", "colours", "grid"});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = run.OutLines();
    EXPECT_TRUE(Has(lines, "menu 33903:off 33901:on 33902:on 33905:on 33900:on"));
    EXPECT_TRUE(Has(lines, "menu-pick 33901"));
    EXPECT_TRUE(Has(lines, "5\t.\t.\t.\t.\t.\t.\tH\tH\t.\t.\tE\tE\tO\tE\tE\tW\tE\tE\tE\tE\tE\tE\tE\tE\tW\tW\tE\tE\tE\tE\tW\tW\tE\tE\tE\tE\tW\tE\tE\tE\tE\tE\tE\tE\tE\tE\tE\tW\tW\tE\tW\tE\tE\tE\tE\tE\tE\tE"));
    const std::string sorted = "5\t.\t.\t\"Trial 3\"\t\"Arena 1\"\t\"Rat A\"\t.\t\"Saline\"\t\"321\"\t.\t.\t.\t.\t\"2.949\"\t.\t.\t\"353.8\"";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(sorted, 0) == 0; }))
        << run.out;

    // The panel, and the units row hidden from it.
    run = RunHost({"run", "panel", "show", "Units", "no", "grid"});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = run.OutLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 11),
              (std::vector<std::string>{"panel \"Results\" hidden settings", "panel \"Trials\" shown settings",
                                        "panel \"Arenas\" shown settings", "panel \"Subjects\" shown settings",
                                        "panel \"Time bins\" hidden", "panel \"Parameters\" shown settings",
                                        "panel \"Pins\" shown", "panel \"Statistic\" shown",
                                        "panel \"Units\" shown", "panel \"Independent variables\" shown settings"}));
    EXPECT_EQ(lines[11], "notify 1001");
    EXPECT_EQ(lines[18].rfind("4 hidden\t", 0), 0u);

    // The parameter editor from a statistic label, for the current data cell.
    run = RunHost({"run", "--editor", "yes:label=X", "click", "5", "12", "menu", "3", "12", "33903", "grid"});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = run.OutLines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              (std::vector<std::string>{"notify 1001", "menu 33903:on 33901:checked 33902:on 33905:on 33900:on",
                                        "menu-pick 33903", "editor \"Distance moved\" context 0 2 1 -> yes",
                                        "action 10190", "host-notify 12 66", "notify 1001"}));
    EXPECT_NE(lines[10].find("\t\"X\"\t<"), std::string::npos) << lines[10];

    // A disabled entry sends nothing; a read-only experiment disables the grid.
    run = RunHost({"run", "menu", "5", "5", "33903", "read-only", "yes", "grid"});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = run.OutLines();
    EXPECT_TRUE(Has(lines, "menu-pick 33903 disabled"));
    EXPECT_TRUE(Has(lines, "grid 16 57 frozen 4 5 read-only yes enabled no"));
    ExpectClosed();

    // A command the menu does not have: the menu is shown, then the run ends.
    run = RunHost({"run", "menu", "5", "12", "4242", "grid"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "notify 1001\nmenu 33903:off 33901:on 33902:on 33905:on 33900:on\n");
    EXPECT_EQ(run.err, "tracking-host: the menu has no command 4242\n");
    ExpectClosed();
}

// The cell of a grid printed by the grid step: row and column as the kit counts them.
std::string GridCell(const std::vector<std::string>& lines, unsigned row, unsigned column)
{
    const std::string start = std::to_string(row) + "\t";
    for (const std::string& line : lines) {
        if (line.rfind(start, 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
        return column + 1 < cells.size() ? cells[column + 1] : std::string("(none)");
    }
    return "(no row)";
}

TEST(TrackingHostRun, TheStatisticsOfHugeAndInfiniteMovesStayWithinTheirRange)
{
    // Subject 1 moves 0 and 1e200 cm; subject 2 moves 1e308 cm and then farther than the largest
    // double: an infinite move. Columns: count, maximum, mean, minimum, deviation, total.
    ScratchDirectory scratch;
    const std::string file = scratch.File("huge.exp");
    std::ofstream(file) << "trial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S1\"\nsubject 2 \"S2\"\n"
                           "track 1 1 1\nsamples 0 0 0  1 0 0  2 1e200 0\n"
                           "track 1 1 2\nsamples 0 0 0  1 1e308 0  2 -1e308 0\n"
                           "input-profile 1 \"Raw\"\ndata-profile 1 \"D\"\nresult 1 \"R\"\n"
                           "parameter-profile 1 \"P\"\nparameter 0 distance-moved \"Dist\" statistics total,mean,sd,min,max\n"
                           "current input 1 data 1 parameter 1\n";
    const HostRun run = RunHost({"run", "--experiment", file, "calculate", "grid"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(GridCell(lines, 3, 10), "\"Standard deviation\"") << run.out;
    EXPECT_EQ(GridCell(lines, 5, 8), "\"5E+199\"");
    EXPECT_EQ(GridCell(lines, 5, 10), "\"7.071E+199\"");
    EXPECT_EQ(GridCell(lines, 6, 7), "\"INF\"");
    EXPECT_EQ(GridCell(lines, 6, 8), "\"INF\"");
    EXPECT_EQ(GridCell(lines, 6, 9), "\"1E+308\"");
    EXPECT_EQ(GridCell(lines, 6, 10), "\"NAN\"");
}

TEST(TrackingHostRun, NewUnitsRebuildTheGridAtOnceAndAreTakenAtTheNextActivation)
{
    // Row 4 holds the units, row 5 the first track; columns 12 and 48 are the means of the
    // distance moved and of the velocity, 36 the mean turn angle.
    struct Case {
        std::vector<std::string> steps;
        const char* distance;
        const char* velocity;
        const char* turn;
        const char* mean;
    };
    const Case cases[] = {
        // Active: the headers are rebuilt, the units stay those of the activation.
        {{"calculate", "units", "mm", "min", "rad", "grid"}, "\"cm\"", "\"cm/s\"", "\"deg\"", "\"3.195\""},
        // Inactive: the next activation takes the new units and rebuilds.
        {{"calculate", "deactivate", "units", "mm", "min", "rad", "activate", "grid"}, "\"mm\"", "\"mm/min\"",
         "\"rad\"", "\"31.95\""},
        // Active, then activated again: the next rebuild shows them.
        {{"calculate", "units", "mm", "min", "rad", "deactivate", "activate", "current", "input", "Raw", "grid"},
         "\"mm\"", "\"mm/min\"", "\"rad\"", "\"31.95\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"run"};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        const HostRun run = RunHost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = run.OutLines();
        const std::string name = c.steps[2] + " " + c.steps.back();
        EXPECT_EQ(GridCell(lines, 4, 12), c.distance) << name;
        EXPECT_EQ(GridCell(lines, 4, 48), c.velocity) << name;
        EXPECT_EQ(GridCell(lines, 4, 36), c.turn) << name;
        EXPECT_EQ(GridCell(lines, 5, 12), c.mean) << name;
        ExpectClosed();
    }
}

TEST(TrackingHostRun, TheParameterEditorTakesTheCurrentCellsColumnInWhateverRow)
{
    // The column of the mean distance moved: a data cell, the units cell, a label; a column without
    // a parameter (an independent variable's) opens nothing.
    const std::string editor = "editor \"Distance moved\" context 0 2 0 -> no";
    struct Case {
        const char* row;
        const char* column;
        bool opens;
    };
    for (const Case& c : {Case{"5", "12", true}, Case{"4", "12", true}, Case{"3", "12", true}, Case{"1", "12", true},
                          Case{"4", "7", false}, Case{"5", "7", false}}) {
        const HostRun run = RunHost({"run", "--editor", "no", "click", c.row, c.column, "menu", "1", "12", "33903"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = run.OutLines();
        ASSERT_GE(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[2], "menu-pick 33903");
        EXPECT_EQ(Has(lines, editor), c.opens) << c.row << " " << c.column << "\n" << run.out;
        EXPECT_EQ(lines.size(), c.opens ? 4u : 3u) << run.out;
        ExpectClosed();
    }
}

TEST(TrackingHostRun, OptionsComeBeforeTheSteps)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "--answer", "9000"}, 2, "--answer takes ID=yes or ID=no, not 9000"},
        {{"run", "--answer", "x=yes"}, 2, "--answer takes ID=yes or ID=no, not x=yes"},
        {{"run", "--answer", "9000=maybe"}, 2, "--answer takes ID=yes or ID=no, not 9000=maybe"},
        {{"run", "--answer"}, 2, "--answer needs a value"},
        {{"run", "--bogus", "x"}, 2, "unknown option --bogus"},
        {{"run", "--editor", "maybe"}, 2, "--editor takes yes, yes:label=TEXT or no, not maybe"},
        // After the first step an option is a step.
        {{"run", "activate", "--answer", "9000=yes"}, 1, "unknown step --answer"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ExpectClosed();
    }
}

// A failure that escapes a command (here the output refusing the usage) ends the run with one message
// and status 1, never an abort.
TEST(TrackingHost, AFailureThatEscapesACommandEndsTheRunWithAMessage)
{
    testsupport::RefusingStream out;
    std::ostringstream err;
    tracking_host::TrackingHost host(out, err);
    EXPECT_EQ(host.Run({"--help"}), 1);
    const std::string text = err.str();
    EXPECT_EQ(text.rfind("tracking-host: ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(TrackingHost, UsageErrorsAndUnknownCommands)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "usage: tracking-host"},
        {{"experiment", "--experiment"}, 2, "--experiment needs a file"},
        {{"experiment", "--bogus"}, 2, "unknown option --bogus"},
        {{"experiment", "extra"}, 2, "experiment takes no argument extra"},
        {{"frobnicate"}, 1, "unknown command frobnicate"},
        {{"load", "a.so", "b.so"}, 2, "load takes a library and no option"},
        {{"load", "--experiment", "x.exp"}, 2, "load takes a library and no option"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunHost({"--help"}).status, 0);
}

}  // namespace
