// tracking-host run with the component's dialogs and its export: scripts of
// the dialogs (and bad ones), the settings button of a panel entry, commands
// through the frame, the export end to end into a directory, the overwrite
// question and an injected fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DelimitedText.h"
#include "HostRun.h"
#include "TrackingFixture.h"
#include "TrackingHost.h"

namespace {

using testsupport::HostRun;
using testsupport::ReadFile;
using tracking_test::ScratchDirectory;

// tracking-host run with the options and steps.
HostRun RunWith(const std::vector<std::string>& args)
{
    // The steps go after the subcommand "run" and the given options. For example, {"--fail",
    // "open", "command", "33051"} becomes run --fail open command 33051, so each test lists only
    // options and steps.
    std::vector<std::string> all{"run"};
    all.insert(all.end(), args.begin(), args.end());
    // The host is built on the two streams that RunInProcess hands the lambda, and Run's return
    // value is what the tests read as run.status.
    return testsupport::RunInProcess([&](std::ostream& out, std::ostream& err) {
        tracking_host::TrackingHost host(out, err);
        return host.Run(all);
    });
}

// A Windows path as the host writes it inside a quoted text: its backslashes doubled.
std::string Doubled(const std::string& path)
{
    std::string doubled;
    // Only backslashes change, each one written twice: C:\a\b becomes C:\\a\\b, and every other
    // character is copied as it is.
    for (const char c : path) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return doubled;
}

// The index of the first line that starts with the text, or -1.
long Find(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind(start, 0) can only match at position 0, so this is a prefix test and not a search
    // inside the line. An empty start matches the first line.
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&start](const std::string& line) { return line.rfind(start, 0) == 0; });
    // The index is a long so that -1 can mark absence. Several tests compare these indices to
    // check the order in which lines were printed.
    return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
}

// Every bad --script or --fail option must be refused before any step runs: status 2, the message
// on the error stream, and nothing on the output.
TEST(TrackingHostDialogs, BadScriptsAndFaultsAreUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // In order, the cases are: no "=", an ID that is not a number, an unknown action, select
    // without its item, tick with an extra argument, a backslash at the end of a text, an empty
    // action between two semicolons, and an unknown fault name.
    const Case cases[] = {
        {{"--script", "14020"}, "--script takes ID=ACTIONS, not 14020"},
        {{"--script", "x=ok"}, "--script takes ID=ACTIONS, not x=ok"},
        {{"--script", "14020=frobnicate 1"}, "bad script for dialog 14020 (frobnicate 1): bad script action"},
        {{"--script", "14020=select 14028"}, "bad script for dialog 14020"},
        {{"--script", "14020=ok;tick 14023 x"}, "bad script for dialog 14020"},
        {{"--script", "14020=text 14021 a\\b"}, "a backslash must be followed by"},
        {{"--script", "14020=ok;;ok"}, "an action is empty"},
        {{"--fail", "everything"}, "--fail takes create-directory, start-session, open or close, not everything"},
    };
    for (const Case& c : cases) {
        // The calculate step would print lines if the options had been accepted, so an empty
        // output shows that the run stopped before its first step.
        std::vector<std::string> args = c.args;
        args.push_back("calculate");
        const HostRun run = RunWith(args);
        // Status 2 is kept for refused options; in the other tests a failed step or a reported
        // error gives status 1.
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.OutLines().empty());
    }
}

TEST(TrackingHostDialogs, ExportsTheSampleIntoTheDirectoryInBothFormats)
{
    ScratchDirectory out;
    // Item 0 of control 14028 writes "Open field.txt" and item 1 writes "Open field
    // (Statistics).xls". Both runs write into the same directory, so both files are checked once
    // the loop has ended.
    for (const char* format : {"0", "1"}) {
        const HostRun run = RunWith({"--export-directory", out.Native(), "--script",
                                 std::string("14020=show 14028;select 14028 ") + format + ";ok", "calculate", "command",
                                 "33051"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = run.OutLines();
        // Each index must be non-negative and larger than the one before. That fixes the order:
        // the dialog opens, the combo box is shown, the dialog closes with ok, the file is
        // written, a component is notified, and only then does success box 9003 appear.
        const long opened = Find(lines, "dialog 14020 \"Export statistics\"");
        const long shown = Find(lines, "control 14028 0 \"Delimited text\" selected");
        const long closed = Find(lines, "dialog 14020 -> ok");
        const long file = Find(lines, "export-file ");
        const long notified = Find(lines, "component-notify 14 4 1 1 1 \"");
        const long told = Find(lines, "message-box 9003 14044 flags 64,1 -> ok");
        EXPECT_TRUE(opened >= 0 && opened < shown && shown < closed && closed < file && file < notified &&
                    notified < told)
            << opened << " " << shown << " " << closed << " " << file << " " << notified << " " << told;
    }
    // The text form ends its lines with CR LF, and the sheet form is XML with a worksheet named
    // Statistics.
    const std::string text = ReadFile(std::filesystem::path(out.Native()) / "Open field.txt");
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    const std::string sheet = ReadFile(std::filesystem::path(out.Native()) / "Open field (Statistics).xls");
    EXPECT_NE(sheet.find("<Worksheet ss:Name=\"Statistics\">"), std::string::npos) << sheet.substr(0, 400);

    // Again, declining to overwrite: nothing written, nothing notified.
    const auto before = std::filesystem::last_write_time(std::filesystem::path(out.Native()) / "Open field.txt");
    // The directory already holds the text file from the loop, so the overwrite question 9004
    // appears, and --answer gives it "no".
    const HostRun again = RunWith({"--export-directory", out.Native(), "--answer", "9004=no", "--script",
                               "14020=select 14028 0;ok", "command", "33051"});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<std::string> lines = again.OutLines();
    // The question shows with flags 4,6 and is answered no. After that no file line, no
    // notification and no success box may follow.
    EXPECT_GE(Find(lines, "message-box 9004 14104 flags 4,6 -> no"), 0);
    EXPECT_EQ(Find(lines, "export-file"), -1);
    EXPECT_EQ(Find(lines, "component-notify"), -1);
    EXPECT_EQ(Find(lines, "message-box 9003"), -1);
    // An unchanged write time shows that declining left the earlier file untouched, not merely
    // rewritten with the same bytes.
    EXPECT_EQ(std::filesystem::last_write_time(std::filesystem::path(out.Native()) / "Open field.txt"), before);
}

TEST(TrackingHostDialogs, AnExperimentsNameNeverTakesTheExportOutOfItsDirectory)
{
    namespace fs = std::filesystem;
    // The sample experiment is changed only in its name, and the export names its file after that
    // name.
    const std::string sample = ReadFile(tracking_host::DefaultExperimentFile());
    const std::string named = "experiment \"Open field\"";
    ASSERT_NE(sample.find(named), std::string::npos);
    struct Case {
        const char* name;  // as the experiment file writes it
        const char* file;
    };
    // Each name must end up as one file directly in the out directory. For example, "C:x" becomes
    // "C_x.txt" and "/abs" becomes "_abs.txt"; "." and ".." become "_.txt" and "__.txt".
    const Case cases[] = {
        {"../../escaped1", "___.._escaped1"},  // a name with a dot keeps it as its extension
        {"..\\\\x", "___x.txt"},
        {"C:x", "C_x.txt"},
        {"/abs", "_abs.txt"},
        {".", "_.txt"},
        {"..", "__.txt"},
        {"...", "___.txt"},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const fs::path root(scratch.Native());
        // The export directory sits two levels below the scratch root, so a name such as
        // "../../escaped1" that climbed out would land inside the scratch root, where the
        // recursive listing still finds it.
        fs::create_directories(root / "exp" / "out");
        std::string text = sample;
        // Only the first occurrence is replaced; the ASSERT above guarantees that there is one.
        text.replace(text.find(named), named.size(), std::string("experiment \"") + c.name + "\"");
        std::ofstream(root / "exp" / "hostile.exp") << text;
        const HostRun run = RunWith({"--experiment", (root / "exp" / "hostile.exp").string(), "--export-directory",
                                     (root / "exp" / "out").string(), "--script", "14020=select 14028 0;ok", "command",
                                     "33051"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_GE(Find(run.OutLines(), "export-file "), 0) << c.name;
        std::vector<std::string> files;
        // Every regular file under the whole root is listed, relative and sorted, so a file
        // written anywhere else, or a second file, makes the comparison fail.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"exp/hostile.exp", std::string("exp/out/") + c.file})) << c.name;
    }
}

TEST(TrackingHostDialogs, TheExportFileLineNamesTheFileWrittenWithItsControlCharactersEscaped)
{
    namespace fs = std::filesystem;
    const std::string sample = ReadFile(tracking_host::DefaultExperimentFile());
    const std::string named = "experiment \"Open field\"";
    ASSERT_NE(sample.find(named), std::string::npos);
    ScratchDirectory scratch;
    std::string text = sample;
    // The name holds ESC [2J and BEL, which the file system accepts in a file name but which must
    // not reach the host's output raw.
    text.replace(text.find(named), named.size(), "experiment \"a\x1B[2Jb\x07\"");
    // The file is opened in binary so that the name's control bytes and the line ends are written
    // unchanged.
    std::ofstream(scratch.File("names.exp"), std::ios::binary) << text;
    fs::create_directories(scratch.File("out"));
    const HostRun run = RunWith({"--experiment", scratch.File("names.exp"), "--export-directory", scratch.File("out"),
                                 "--script", "14020=select 14028 0;ok", "command", "33051"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.File("out")))
        files.push_back(entry.path().filename().string());
    // The file on disk keeps the raw control characters; only the printed line escapes them.
    EXPECT_EQ(files, (std::vector<std::string>{"a\x1B[2Jb\x07.txt"}));
    const std::vector<std::string> lines = run.OutLines();
    // The escaped form is \x with two upper-case hex digits (\x1B, \x07), and it follows the
    // Windows form of the scratch path.
    EXPECT_GE(Find(lines, "export-file " + scratch.Windows() + "\\out\\a\\x1B[2Jb\\x07.txt"), 0) << run.out;
    // The output contains no raw ESC anywhere, not just on the export-file line.
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
}

TEST(TrackingHostDialogs, AFailedOpenIsReportedWithTheFile)
{
    ScratchDirectory out;
    // --fail open makes opening the export's file fail. The script only presses ok, so the
    // dialog's defaults choose the text file.
    const HostRun run =
        RunWith({"--export-directory", out.Native(), "--fail", "open", "--script", "14020=ok", "command", "33051"});
    EXPECT_EQ(run.status, 1);
    // A reported error gives status 1 and this fixed text; the details are on the error line in
    // the output.
    EXPECT_EQ(run.err, "tracking-host: the component reported an error (its error line is printed above)\n");
    const std::vector<std::string> lines = run.OutLines();
    const long error = Find(lines, "error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ");
    ASSERT_GE(error, 0);
    // The error line names the file that could not be opened: its text contains the file name
    // followed by a closing quote.
    EXPECT_NE(lines[static_cast<std::size_t>(error)].find("Open field.txt\""), std::string::npos);
    EXPECT_EQ(Find(lines, "component-notify"), -1);
    EXPECT_EQ(Find(lines, "message-box 9003"), -1);
    // After a failed open nothing is left in the directory and no success is announced.
    EXPECT_TRUE(std::filesystem::is_empty(out.Native()));
}

TEST(TrackingHostDialogs, AnErrorTheComponentReportsFailsTheRunOnceItsStepsAreDone)
{
    ScratchDirectory out;
    // "file" is a regular file used as an export directory. "written" already holds an export, so
    // the overwrite question appears there.
    std::ofstream(out.File("file")) << "not a folder";
    std::filesystem::create_directories(out.File("empty"));
    std::filesystem::create_directories(out.File("written"));
    std::ofstream(out.File("written/Open field.txt")) << "an earlier export";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* error;  // the start of the error line; null: none, and the run succeeds
    };
    // The second case answers yes to creating the directory, but the path is a file, so the export
    // fails with a different code than a failed open. The third gives no answer to 14100, and the
    // fourth declines to overwrite.
    const Case cases[] = {
        {"the export's file does not open", {"--export-directory", out.File("empty"), "--fail", "open"}, "error 0xE02A38A7 "},
        {"the export's folder is a file", {"--export-directory", out.File("file"), "--answer", "14100=yes"},
         "error 0xE02A38A5 "},
        // Declining to create the folder cancels the export, which is no failure.
        {"the folder declined", {"--export-directory", out.File("none")}, nullptr},
        {"the file not overwritten", {"--export-directory", out.File("written"), "--answer", "9004=no"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        // "grid" comes after the export command so that the test can see whether the steps after
        // an error still run.
        for (const char* step : {"--script", "14020=select 14028 0;ok", "command", "33051", "grid"}) args.push_back(step);
        const HostRun run = RunWith(args);
        const std::vector<std::string> lines = run.OutLines();
        // Find returns -1 when there is no error line, and then the grid check below only needs
        // the grid line to exist.
        const long error = Find(lines, "error ");
        // The steps after the error still run: the grid is shown.
        EXPECT_GT(Find(lines, "grid 16 57 "), error) << c.name;
        if (c.error) {
            EXPECT_EQ(run.status, 1) << c.name;
            // The first error line must be the expected one, so no other error line is printed
            // before it.
            EXPECT_EQ(error, Find(lines, c.error)) << c.name << "\n" << run.out;
            EXPECT_EQ(run.err, "tracking-host: the component reported an error (its error line is printed above)\n")
                << c.name;
        } else {
            EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
            EXPECT_EQ(error, -1) << c.name;
            EXPECT_EQ(run.err, "") << c.name;
        }
    }
}

TEST(TrackingHostDialogs, TheBrowseButtonTakesThePathAnswer)
{
    ScratchDirectory out, other;
    // Clicking 14022 opens the path dialog, which --path answers. The export then goes to "other"
    // rather than to the --export-directory.
    const HostRun run = RunWith({"--export-directory", out.Native(), "--path", other.Windows(), "--script",
                             "14020=click 14022;ok", "command", "33051"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The path dialog is opened with IDs 14101 and 14102 and the experiment's name.
    EXPECT_GE(Find(run.OutLines(), "path-dialog 14101 14102 \"Open field\" -> \""), 0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(other.Native()) / "Open field.txt"));
    // The directory given with --export-directory stays empty, since the browsed path replaced it.
    EXPECT_TRUE(std::filesystem::is_empty(out.Native()));
}

TEST(TrackingHostDialogs, SettingsOfAPanelEntryOpenTheHeaderItemsDialog)
{
    // Unticking every item of 14005 makes the dialog's exchange fail. The host shows tooltip 14031
    // and the dialog ends as cancelled, yet the run still succeeds.
    const HostRun refused = RunWith({"--script", "14004=untick 14005 *;ok", "settings", "Results"});
    ASSERT_EQ(refused.status, 0) << refused.err;
    const std::vector<std::string> lines = refused.OutLines();
    const long opened = Find(lines, "dialog 14004 \"Results\"");
    const long failed = Find(lines, "exchange-failed 14004");
    const long tooltip = Find(lines, "tooltip 14031 ");
    const long closed = Find(lines, "dialog 14004 -> cancel");
    // The required order is: the dialog opens, the tooltip is shown, the exchange fails, and the
    // dialog closes.
    EXPECT_TRUE(opened >= 0 && opened < tooltip && tooltip < failed && failed < closed);
    // The tooltip line must end in " 2000"; substr takes the line's last five characters.
    EXPECT_EQ(lines[static_cast<std::size_t>(tooltip)].substr(lines[static_cast<std::size_t>(tooltip)].size() - 5), " 2000");

    // Without a script for dialog 14004 the dialog is cancelled, and nothing fails.
    const HostRun none = RunWith({"settings", "Results"});  // no script: cancelled
    EXPECT_GE(Find(none.OutLines(), "dialog 14004 -> cancel"), 0);

    // A panel entry that does not exist is a failed step with status 1, not a usage error with
    // status 2.
    const HostRun missing = RunWith({"settings", "Nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the panel has no entry \"Nothing\""), std::string::npos);
}

TEST(TrackingHostDialogs, CommandsGoThroughTheFrameUpdateHandlerFirst)
{
    // With the profile "Empty" made current, the frame's update handler disables 33051. The
    // command is refused without opening dialog 14020, and the run still succeeds.
    const HostRun disabled = RunWith({"--script", "14020=ok", "current", "parameter", "Empty", "command", "33051"});
    ASSERT_EQ(disabled.status, 0) << disabled.err;
    EXPECT_EQ(disabled.OutLines().back(), "command 33051 disabled");
    EXPECT_EQ(Find(disabled.OutLines(), "dialog 14020"), -1);

    // A command that no handler takes, and a command that is not a number, each fail the step with
    // status 1.
    const HostRun unknown = RunWith({"command", "40000"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("nothing takes command 40000"), std::string::npos);
    EXPECT_EQ(RunWith({"command", "x"}).status, 1);

    // A script that cannot be carried out cancels its dialog and fails the step.
    const HostRun broken = RunWith({"--script", "14020=click 999", "command", "33051", "calculate"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("the script of dialog 14020 failed"), std::string::npos) << broken.err;
    const std::vector<std::string> lines = broken.OutLines();
    // The dialog ends as cancelled, and no line starting with "action 10190" appears.
    EXPECT_GE(Find(lines, "dialog 14020 -> cancel"), 0);
    EXPECT_EQ(Find(lines, "action 10190"), -1);
}

TEST(TrackingHostDialogs, AMessageBoxLineSaysWhatTheBoxShowsWithItsArgumentEscaped)
{
    ScratchDirectory scratch;
    const std::string missing = scratch.File("new\x1B[2J");
    // The directory does not exist and its name holds ESC [2J; answering yes to 14100 creates it,
    // and the export goes on.
    const HostRun run = RunWith({"--export-directory", missing, "--answer", "14100=yes", "--script",
                                 "14020=select 14028 0;ok", "command", "33051"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The path's backslashes are doubled inside the quoted text, but the escape is appended
    // afterwards, since \x1B is the host's own escape and not a backslash of the path. For a
    // scratch path C:\t this gives C:\\t\\new\x1B[2J.
    const std::string directory = Doubled(scratch.Windows() + "\\new") + "\\x1B[2J";
    const std::vector<std::string> lines = run.OutLines();
    // The same escaped directory appears both as the box's quoted argument and inside its text.
    EXPECT_GE(Find(lines, "message-box - 14100 flags 4 -> yes \"" + directory + "\" text \"The directory " + directory +
                              " does not exist. Do you want to create it?\""),
              0)
        << run.out;
    EXPECT_GE(Find(lines, "message-box 9003 14044 flags 64,1 -> ok text \"The table was exported.\""), 0) << run.out;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
}

// A quote, CR or LF typed as the delimiter is refused: the experiment keeps its delimiter (the
// sample's ";"), and the file, with a parameter label that holds a quote, reads back as the table.
TEST(TrackingHostDialogs, ADelimiterThatWouldBreakTheTextFileIsRefusedAndTheOldOneStays)
{
    namespace fs = std::filesystem;
    const std::string sample = ReadFile(tracking_host::DefaultExperimentFile());
    const std::string labelled = "distance-moved \"Distance moved\"";
    ASSERT_NE(sample.find(labelled), std::string::npos);
    std::string text = sample;
    // In the experiment file, x\"y is the label x"y, a quote that the delimited text must escape.
    text.replace(text.find(labelled), labelled.size(), "distance-moved \"x\\\"y\"");
    ScratchDirectory scratch;
    std::ofstream(scratch.File("quote.exp"), std::ios::binary) << text;
    // Each call exports into a fresh directory and returns the text file. An empty typed value
    // adds no text action, so the experiment's own delimiter is used.
    const auto exported = [&](const std::string& typed) {
        ScratchDirectory out;
        const std::string script = "14020=select 14028 0;" + (typed.empty() ? "" : "text 14024 " + typed + ";") + "ok";
        const HostRun run = RunWith({"--experiment", scratch.File("quote.exp"), "--export-directory", out.Native(),
                                     "--script", script, "calculate", "command", "33051"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GE(Find(run.OutLines(), "export-file "), 0) << run.out;
        return ReadFile(fs::path(out.Native()) / "Open field.txt");
    };
    const std::string kept = exported("");
    // The file is read back with ";", the sample's delimiter. Equal field counts in every row, and
    // x"y found as a whole field, show that the quote in the label was escaped correctly.
    const std::vector<std::vector<std::string>> table = testsupport::ReadDelimitedText(kept, ';');
    ASSERT_GT(table.size(), 3u) << kept;
    bool labelFound = false;
    for (const auto& row : table) {
        EXPECT_EQ(row.size(), table[0].size()) << kept;
        labelFound = labelFound || std::find(row.begin(), row.end(), "x\"y") != row.end();
    }
    EXPECT_TRUE(labelFound) << kept;
    // Typing a quote, CR or LF must leave the file byte for byte the same as with no typing. On
    // failure the message names the character by its code.
    for (const char* typed : {"\"", "\r", "\n"}) EXPECT_EQ(exported(typed), kept) << static_cast<int>(*typed);
    EXPECT_NE(exported(","), kept);  // a delimiter that is taken changes the file
}

// TAB, CR and LF of a text are written as every other control character, \xHH, whichever line
// shows it: the input box's answer, the combo box item that lists it, the grid's cell.
TEST(TrackingHostDialogs, ControlCharactersOfATextAreWrittenInOneFormOnEveryLine)
{
    const std::string sample = ReadFile(tracking_host::DefaultExperimentFile());
    const std::string trial = "trial 1 \"Trial 1\"";
    ASSERT_NE(sample.find(trial), std::string::npos);
    std::string text = sample;
    // The trial's label gets a real TAB where the sample has a space.
    text.replace(text.find(trial), trial.size(), "trial 1 \"Trial\t1\"");
    ScratchDirectory scratch;
    std::ofstream(scratch.File("tab.exp"), std::ios::binary) << text;
    // The input box is answered with a TAB, CR LF and ESC. The script clicks 14003 to open the
    // input box, lists 14001, then cancels; the grid and the menu step show the trial label and
    // the typed name.
    const HostRun run = RunWith({"--experiment", scratch.File("tab.exp"), "--input", "a\tb\r\nc\x1B", "--script",
                                 "14002=click 14003;show 14001;cancel", "grid", "calculate", "menu", "5", "12", "33905"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Every control character, TAB, CR and LF included, is written as \x with two upper-case hex
    // digits.
    const std::string name = "\"a\\x09b\\x0D\\x0Ac\\x1B\"";
    const std::vector<std::string> lines = run.OutLines();
    EXPECT_GE(Find(lines, "input-box 14019 14020 -> " + name), 0) << run.out;
    // Some line listing control 14001 must carry the typed name in its escaped form.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&name](const std::string& line) {
        return line.rfind("control 14001 ", 0) == 0 && line.find(name) != std::string::npos;
    })) << run.out;
    // The grid separates its cells with real TABs, so the TAB in the label must appear escaped for
    // the cell to stay one field.
    EXPECT_NE(run.out.find("\t\"Trial\\x091\"\t"), std::string::npos) << run.out;
}

TEST(TrackingHostDialogs, AScriptThatFailsInADialogOfTheContextMenuFailsTheMenuStep)
{
    // The profile dialog opened from the menu has no item 9: the menu step fails, as settings
    // does, and the run ends there (the settings step after it does not run).
    const HostRun run = RunWith({"--script", "14002=select 14001 9;ok", "menu", "5", "12", "33905", "settings", "Results"});
    EXPECT_EQ(run.status, 1);
    // The error stream holds exactly two lines: the script's failure with its cause, then the
    // failed step.
    EXPECT_EQ(run.err,
              "tracking-host: the script of dialog 14002 failed: dialog 14002: select 14001 9: control 14001 has no "
              "item 9\ntracking-host: a dialog script failed\n");
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(Find(lines, "menu-pick 33905"), 0);
    // The cancelled dialog is the last line printed; nothing follows the failed menu step.
    EXPECT_EQ(lines.back(), "dialog 14002 -> cancel");
    EXPECT_EQ(Find(lines, "dialog 14004"), -1);
}

// The lines of the grid step (from its grid line to its heights line).
std::vector<std::string> GridLines(const std::vector<std::string>& lines, long from = 0)
{
    // Find searches a copy of the lines from "from" on, so the start it returns counts from
    // "from", and the loop below adds both.
    const long start = Find(std::vector<std::string>(lines.begin() + from, lines.end()), "grid ");
    if (start < 0) return {};
    std::vector<std::string> grid;
    // The slice runs from the grid line through the first line starting with "heights " after it,
    // or to the end if there is none.
    for (auto it = lines.begin() + from + start; it != lines.end(); ++it) {
        grid.push_back(*it);
        if (it->rfind("heights ", 0) == 0) break;
    }
    return grid;
}

TEST(TrackingHostDialogs, DeletingTheCurrentProfileInTheSelectDialogLeavesTheExperimentWithoutOne)
{
    // The host tells the components at once, as current parameter none does: the grid loses the
    // deleted profile's columns, there and after the next activation, and the export is off.
    const HostRun run = RunWith({"--script", "14002=select 14001 0;click 14014;ok", "calculate", "menu", "5", "12",
                                 "33905", "grid", "deactivate", "activate", "grid", "command", "33051"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = run.OutLines();
    const long opened = Find(lines, "dialog 14002 \"Select parameter profile\"");
    // The host notification must come while the dialog is still open, between its opening and its
    // ok.
    const long told = Find(lines, "host-notify 12 67");
    const long closed = Find(lines, "dialog 14002 -> ok");
    EXPECT_TRUE(opened >= 0 && opened < told && told < closed) << run.out;
    // The very next line is notify 1001, so the components are told at once.
    EXPECT_EQ(lines[static_cast<std::size_t>(told) + 1], "notify 1001");
    // The deleted profile's column label appears nowhere in the output.
    EXPECT_EQ(run.out.find("Distance moved"), std::string::npos) << run.out;
    EXPECT_EQ(lines.back(), "command 33051 disabled");

    // A separate run that makes no parameter profile current gives the grid to compare with.
    const std::vector<std::string> none = GridLines(RunWith({"current", "parameter", "none", "grid"}).OutLines());
    ASSERT_FALSE(none.empty());
    const std::vector<std::string> shown = GridLines(lines);
    EXPECT_EQ(shown, none);
    EXPECT_EQ(GridLines(lines, Find(lines, "heights ") + 1), none);
}

}  // namespace
