/*
 * Runs the report-host program end to end, mostly as a child through the ReportHostTest fixture's
 * Run, and checks its exit status, its standard output and the tagged lines of its error stream
 * such as "result:", "object:", "event:" and "stored:". Every run gets --registry with a file in
 * the fixture's directory, and that file carries registrations and settings from one run to the
 * next, so tests that need the plug-in register it first. A failing command is often followed by a
 * "registry" listing compared with one taken before, to show it changed nothing. ParseOptions,
 * Main and ResultText are also called directly. Status 2 marks bad usage, 1 a failure and 0
 * success.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "HostRun.h"
#include "RefusingStream.h"
#include "ReportHost.h"
#include "ReportHostFixture.h"
#include "ResultNames.h"
#include "reportserver/objectmodel.h"
#include "win/windows.h"

namespace {

using hosttest::ErrLine;
using hosttest::ErrLines;
using hosttest::HostRun;
using testsupport::Has;
using hosttest::ReportHostTest;

// The lines of a text, sorted.
std::vector<std::string> Lines(const std::string& text)
{
    // Sorting makes the comparison ignore the order in which a listing prints its lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(ReportHostTest, ListsTheEntryPointsALibraryExports)
{
    // Each of the four entry points is printed padded to one column and marked found or missing,
    // so the fixture library is expected to export only DllMain and DllGetClassObject.
    HostRun run = Run({"exports", FIXTURE_LIBRARY, "--registry", Registry()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("DllMain             found"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DllGetClassObject   found"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DllCanUnloadNow     missing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DllRegisterServer   missing"), std::string::npos) << run.out;
    // The library is named by its Windows path, as the server sees it.
    EXPECT_NE(run.out.find("library Z:\\"), std::string::npos) << run.out;
}

TEST_F(ReportHostTest, ALibraryThatDoesNotLoadFailsTheCommand)
{
    // A path that names no file cannot be loaded: status 1, not the usage status 2.
    HostRun run = Run({"exports", (m_dir / "no-such-library.so").string(), "--registry", Registry()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot be loaded"), std::string::npos) << run.err;
}

TEST_F(ReportHostTest, BadUsageIsRefused)
{
    // No arguments, a command without its library, an unknown command, --registry without its file
    // and an unknown option are each bad usage.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"exports"},
        {"no-such-command", "x"},
        {"exports", FIXTURE_LIBRARY, "--registry"},
        {"exports", FIXTURE_LIBRARY, "--unknown-option"},
    };
    for (const auto& args : cases) {
        HostRun run = Run(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    }
}

TEST_F(ReportHostTest, TheRegistryIsKeptBetweenRuns)
{
    // What one run leaves in the registry, the next finds again.
    HKEY key = nullptr;
    // The key is created in this process's registry through the Win32 calls, then saved to the
    // file the host is given.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD value = 7;
    ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Saving must come before Clear, or the value would exist only in memory and the host would
    // never see it.
    ASSERT_TRUE(win::registry::Save(Registry()));
    win::registry::Clear();

    // The host reads the file and writes it back; the value has to survive that round trip.
    ASSERT_EQ(Run({"exports", FIXTURE_LIBRARY, "--registry", Registry()}).status, 0);
    // Cleared again so that what is read below comes from the file alone.
    win::registry::Clear();
    ASSERT_TRUE(win::registry::Load(Registry()));
    // size starts as the buffer's size: RegQueryValueExW reads it as the room it may fill and sets
    // it to what it wrote.
    DWORD read = 0, size = sizeof read, type = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(read, 7u);
}

TEST_F(ReportHostTest, AMissingRegistryFileIsCreated)
{
    // The subdirectory does not exist yet, so the host has to create it; --registry also stands
    // before the library, so options may precede the positional argument.
    const std::string file = (m_dir / "sub" / "registry.txt").string();
    ASSERT_EQ(Run({"exports", "--registry", file, FIXTURE_LIBRARY}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ReportHostTest, AnUnreadableRegistryFileStopsTheHost)
{
    {
        // The inner scope closes the stream, so the text is flushed before the host reads the
        // file.
        std::ofstream bad(Registry());
        bad << "this is not a registry file\n";
    }
    HostRun run = Run({"exports", FIXTURE_LIBRARY, "--registry", Registry()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
}

TEST_F(ReportHostTest, SetValuesAreKeptAndPrintedSorted)
{
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product";
    // Setting a value under Stylesheet creates that key and every key above it, which the listing
    // below shows as their own lines.
    ASSERT_EQ(Run({"set", key + "\\Stylesheet", "Path", "C:\\styles", "--registry", Registry()}).status, 0);
    ASSERT_EQ(Run({"set-dword", "--registry", Registry(), key, "Logging", "3"}).status, 0);
    // HKLM is accepted for HKEY_LOCAL_MACHINE, and "@" names the key's default value.
    ASSERT_EQ(Run({"set", "HKLM\\SOFTWARE\\Maker\\Product", "@", "default text", "--registry", Registry()}).status, 0);
    // A hex number is accepted for a DWORD and printed back in decimal: 0xFFFFFFFF as 4294967295.
    ASSERT_EQ(Run({"set-dword", key, "Big", "0xFFFFFFFF", "--registry", Registry()}).status, 0);

    HostRun run = Run({"registry", "--registry", Registry()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The installed system classes come first (HKEY_CLASSES_ROOT), among them the DOM document's.
    EXPECT_NE(run.out.find("HKEY_CLASSES_ROOT\\Msxml2.DOMDocument.4.0\\CLSID\t@\t"
                           "{88D969C0-F192-11D4-A65F-0040963251E5}\n"),
              std::string::npos)
        << run.out;
    // Each key has a line of its own followed by its values as name, tab, data; "@" sorts before
    // "Big" and "Logging" because '@' precedes the letters, and a key's values come before its
    // subkeys.
    EXPECT_EQ(run.out,
              InstalledRegistry() +
              "HKEY_LOCAL_MACHINE\\SOFTWARE\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\t@\tdefault text\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\tBig\t4294967295\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\tLogging\t3\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\\Stylesheet\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\\Stylesheet\tPath\tC:\\styles\n");
}

TEST_F(ReportHostTest, RegistryTextsAndALibrarysNameArePrintedWithTheirControlCharactersEscaped)
{
    // The key, the value name and the data each carry a control character: ESC, BEL and TAB.
    ASSERT_EQ(Run({"set", "HKLM\\SOFTWARE\\Odd\x1B[2J", "N\x07", "a\tb\x1B]0;T", "--registry", Registry()}).status, 0);
    const HostRun listed = Run({"registry", "--registry", Registry()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Each control character is printed as \x and two uppercase hex digits, the tab inside the
    // data as \x09, so the tabs that separate the fields stay unambiguous.
    EXPECT_NE(listed.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd\\x1B[2J\tN\\x07\ta\\x09b\\x1B]0;T\n"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find('\x1B'), std::string::npos);
    // An unknown root is bad usage, and the message quotes the root with its ESC escaped.
    const HostRun refused = Run({"set", "HKEY_NOWHERE\x1B[2J\\SOFTWARE", "N", "x", "--registry", Registry()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("report-host: HKEY_NOWHERE\\x1B[2J\\SOFTWARE is no registry key"), std::string::npos)
        << refused.err;
    // A library path that does not load is named escaped in the failure message as well.
    const HostRun missing = Run({"exports", "/no\x1B[2J.so", "--registry", Registry()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("report-host: /no\\x1B[2J.so cannot be loaded"), std::string::npos) << missing.err;
}

TEST_F(ReportHostTest, BadValuesAreRefusedAndChangeNothing)
{
    // A known value first, so the listing taken afterwards shows whether any refused command
    // touched it.
    ASSERT_EQ(Run({"set-dword", "HKLM\\SOFTWARE\\Kept", "N", "1", "--registry", Registry()}).status, 0);
    const std::string before = Run({"registry", "--registry", Registry()}).out;
    // -1 is negative, 4294967296 is 2^32 and does not fit a DWORD, "12abc" has trailing text, ""
    // is no number, HKEY_NOWHERE is no root, a bare root has no subkey, and the last case has no
    // value.
    const std::vector<std::vector<std::string>> cases = {
        {"set-dword", "HKLM\\SOFTWARE\\Kept", "N", "-1"},
        {"set-dword", "HKLM\\SOFTWARE\\Kept", "N", "4294967296"},
        {"set-dword", "HKLM\\SOFTWARE\\Kept", "N", "12abc"},
        {"set-dword", "HKLM\\SOFTWARE\\Kept", "N", ""},
        {"set", "HKEY_NOWHERE\\SOFTWARE", "N", "x"},
        {"set", "HKLM", "N", "x"},
        {"set", "HKLM\\SOFTWARE\\Kept", "N"},
    };
    for (auto args : cases) {
        args.insert(args.end(), {"--registry", Registry()});
        EXPECT_EQ(Run(args).status, 2) << ::testing::PrintToString(args);
    }
    // Every refused case left the registry exactly as the baseline listing showed it.
    EXPECT_EQ(Run({"registry", "--registry", Registry()}).out, before);
}

TEST_F(ReportHostTest, RegistersAndUnregistersThePlugInLibrary)
{
    HostRun run = Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The output is the HRESULT that the library's registration function returned.
    EXPECT_EQ(run.out, "DllRegisterServer: 0x00000000\n");

    // The registration is kept in the registry file for the next run.
    win::registry::Clear();
    // Clearing first means the listing can only show what the register run wrote to the file.
    run = Run({"registry", "--registry", Registry()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string helperKey = "HKEY_CLASSES_ROOT\\CLSID\\{6FE3E4BE-0BE8-4531-B701-5BBFBBC06FA6}";
    const std::string pluginKey = "HKEY_CLASSES_ROOT\\CLSID\\{C912FADD-813D-4E12-BFC6-BD63FEAC062B}";
    // The helper's in-process server, the plug-in's version, the helper's CurVer and the type
    // library must each be present after registration.
    EXPECT_NE(run.out.find(helperKey + "\\InprocServer32\tThreadingModel\tBoth\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(pluginKey + "\\Version\t@\t11.5\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("HKEY_CLASSES_ROOT\\VantorZelmont.AnalysisHelper\\CurVer\t@\t"
                           "VantorZelmont115.AnalysisHelper.1\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("HKEY_CLASSES_ROOT\\TypeLib\\{FDBF74B3-F2AA-4BA5-B5E1-E9DC371149BE}\\1.0\n"),
              std::string::npos)
        << run.out;

    win::registry::Clear();
    // --registry before the library again: the position of the option does not matter.
    run = Run({"unregister", "--registry", Registry(), ANALYSIS_LIBRARY});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "DllUnregisterServer: 0x00000000\n");
    win::registry::Clear();
    run = Run({"registry", "--registry", Registry()});
    // The shared keys stay (CLSID and TypeLib are among the installed keys anyway).
    std::vector<std::string> expected = Lines(InstalledRegistry());
    expected.push_back("HKEY_CLASSES_ROOT\\Interface");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Lines(run.out), expected);
}

TEST_F(ReportHostTest, RegisteringPrintsTheEventsOfTheRun)
{
    // With logging on and no stylesheet directory set, loading the plug-in reports it.
    ASSERT_EQ(Run({"set-dword", "HKLM\\SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate", "Logging", "1",
                   "--registry", Registry()})
                  .status,
              0);
    // The event log starts empty, so the output below holds only the entry of this register run.
    win::eventlog::Clear();
    HostRun run = Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The event line gives source, type, category, the event id in hex and the message, after the
    // registration result.
    EXPECT_EQ(run.out,
              "DllRegisterServer: 0x00000000\n"
              "event: source \"Vantor OLAP Client\" type 1 category 513 id 0xC2011000 "
              "\"Analysis Plugin: Unexpected Error at line: 349\"\n");

    // "events" prints what this run recorded.
    run = Run({"events", "--registry", Registry()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"Analysis Plugin: Unexpected Error at line: 349\"\n"), std::string::npos) << run.out;
    // Once the log is cleared, "events" succeeds and prints nothing.
    win::eventlog::Clear();
    run = Run({"events", "--registry", Registry()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(ReportHostTest, RegisteringALibraryThatCannotBeRegisteredFails)
{
    // The listing taken before, so the end of the test can show that no failed attempt changed the
    // registry.
    const std::string before = Run({"registry", "--registry", Registry()}).out;
    // The fixture exports no registration functions; a missing library does not load.
    for (const std::string command : {"register", "unregister"}) {
        // The fixture library loads but exports neither registration function: status 1 with "does
        // not export Dll".
        HostRun run = Run({command, FIXTURE_LIBRARY, "--registry", Registry()});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find("does not export Dll"), std::string::npos) << run.err;
        run = Run({command, (m_dir / "no-such-library.so").string(), "--registry", Registry()});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find("cannot be loaded"), std::string::npos) << run.err;
    }
    // register takes exactly one library and events takes no argument; both are usage errors.
    EXPECT_EQ(Run({"register", "a", "b", "--registry", Registry()}).status, 2);
    EXPECT_EQ(Run({"events", "x", "--registry", Registry()}).status, 2);
    EXPECT_EQ(Run({"registry", "--registry", Registry()}).out, before);
}

// The lines of an output, without the event lines every command ends with.
std::vector<std::string> OutputLines(const std::string& out)
{
    // Unlike Lines, OutputLines keeps the order of the output and only drops the lines that start
    // with "event: ".
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("event: ", 0) != 0) lines.push_back(line);
    return lines;
}

TEST_F(ReportHostTest, DescribesThePlugInObjectOfAReport)
{
    ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    struct Case {
        const char* name;
        bool instance;
        std::vector<std::string> actions;
    };
    // The report has three actions, each as id, name and a number; the instance lists none.
    const Case cases[] = {
        {"report", false, {"action\t-10000\tView\t13", "action\t999\tSaved Views\t4", "action\t-10003\tProperties\t12"}},
        {"instance", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"object", "--registry", Registry(), "--report", SAMPLE_REPORT};
        // Inserted right after the command word, so --instance reaches the parser as an option of
        // "object".
        if (c.instance) args.insert(args.begin() + 1, "--instance");
        const HostRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = OutputLines(run.out);

        // The report's id as the helper gives it, the same on every helper line.
        std::string reportId;
        for (const std::string& line : lines)
            if (const auto at = line.find("\treportID="); line.rfind("helper-action\t", 0) == 0 && at != std::string::npos) {
                // 10 is the length of "\treportID=", so the substring starts at the id itself.
                reportId = line.substr(at + 10);
                break;
            }
        ASSERT_FALSE(reportId.empty()) << run.out;
        // The id must be digits only, with at least one digit checked just above.
        EXPECT_EQ(reportId.find_first_not_of("0123456789"), std::string::npos) << reportId;

        // The expected output: the case's actions, then the extension and name lines, then the six
        // helper lines in this order, each ending with the same reportID.
        std::vector<std::string> expected = c.actions;
        expected.insert(expected.end(), {"extension\t*.zqt", "name\tQuenvari"});
        for (const char* helper : {"View\trequiredAction=0", "SavedView\trequiredAction=999",
                                   "Properties\trequiredAction=-10003", "NewOlapReport\trequiredAction=0",
                                   "NewOlapConnection\trequiredAction=0", "upload\trequiredAction=0"})
            expected.push_back(std::string("helper-action\t") + helper + "\treportID=" + reportId);
        // A fresh report is in no category.
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(ReportHostTest, DescribingAnObjectFailsClearlyAndKeepsTheRegistry)
{
    const std::string missing = (m_dir / "no-such-report.zqt").string();
    // Without registration the report is read first, then the class is looked up.
    HostRun run = Run({"object", "--report", SAMPLE_REPORT, "--registry", Registry()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("VantorZelmont115.Analysis.1 is not registered"), std::string::npos) << run.err;
    EXPECT_TRUE(OutputLines(run.out).empty()) << run.out;

    ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    const std::string before = Run({"registry", "--registry", Registry()}).out;
    // A missing file and a directory both give the same "cannot be read" message and status 1.
    for (const std::string& report : {missing, m_dir.string()}) {
        run = Run({"object", "--report", report, "--registry", Registry()});
        EXPECT_EQ(run.status, 1) << report;
        EXPECT_NE(run.err.find("the report file " + report + " cannot be read"), std::string::npos) << run.err;
        EXPECT_TRUE(OutputLines(run.out).empty()) << run.out;
    }

    // Bad usage: no report, a stray argument, the object options with another command.
    const std::vector<std::vector<std::string>> usage = {
        {"object"},
        {"object", "--instance"},
        {"object", "extra", "--report", SAMPLE_REPORT},
        {"registry", "--report", SAMPLE_REPORT},
        {"events", "--instance"},
        {"object", "--report"},
    };
    for (auto args : usage) {
        // --registry goes right after the command word, so each case fails for the rest of its
        // arguments only.
        args.insert(args.begin() + 1, {"--registry", Registry()});
        EXPECT_EQ(Run(args).status, 2) << ::testing::PrintToString(args);
    }
    // None of the refused or failed runs changed the registry file.
    EXPECT_EQ(Run({"registry", "--registry", Registry()}).out, before);
}

// ---------------------------------------------------------------------------
// The page command.

std::string Sample(const std::string& name) { return std::string(SAMPLE_REPORTS) + "/" + name + ".zqt"; }

TEST_F(ReportHostTest, ParsesThePageCommandsOptions)
{
    std::vector<std::string> args = {"page",        "--report",  "r.zqt",        "--page",      "-10003",
                                     "--id",        "1001",      "--extra",      "7",           "--post",
                                     "xml=true",    "--post",    "q=a=b",        "--named",     "N=",
                                     "--session",   "S=1",       "--body",       "body.xml",    "--user",
                                     "bob",         "--view",    "v1.zqt",       "--view",      "v2.zqt",
                                     "--parent",    "p.zqt",     "--instance"};
    reporthost::Options options;
    std::string error;
    ASSERT_TRUE(reporthost::ParseOptions(args, options, error)) << error;
    // ParseOptions removes every option it consumes, leaving only the command word.
    EXPECT_EQ(args, std::vector<std::string>{"page"});
    EXPECT_EQ(options.reportFile, "r.zqt");
    // A negative page number is read as an int: "-10003" gives -10003.
    EXPECT_EQ(options.page, -10003);
    EXPECT_EQ(options.objectId, 1001);
    EXPECT_EQ(options.extra, 7);
    // A value keeps every "=" after the first; an empty value is a value.
    EXPECT_EQ(options.posted, (std::vector<reporthost::NameValue>{{"xml", "true"}, {"q", "a=b"}}));
    EXPECT_EQ(options.named, (std::vector<reporthost::NameValue>{{"N", ""}}));
    EXPECT_EQ(options.session, (std::vector<reporthost::NameValue>{{"S", "1"}}));
    EXPECT_EQ(options.bodyFile, "body.xml");
    EXPECT_EQ(options.user, "bob");
    // Repeated --view options are all kept, in the order given.
    EXPECT_EQ(options.viewFiles, (std::vector<std::string>{"v1.zqt", "v2.zqt"}));
    EXPECT_EQ(options.parentFile, "p.zqt");
    EXPECT_TRUE(options.instance);
    // The options in the order given, for the messages of bad usage.
    EXPECT_EQ(options.optionsGiven,
              (std::vector<std::string>{"--report", "--page", "--id", "--extra", "--post", "--post", "--named", "--session",
                                        "--body", "--user", "--view", "--view", "--parent", "--instance"}));
}

TEST_F(ReportHostTest, BadPageUsageIsRefused)
{
    const std::string report = SAMPLE_REPORT;
    // 2147483648 is one more than the largest 32-bit int, "-" has no digits and "+1" has a sign
    // the parser refuses; a pair needs a name and an "=", and --named "", --session and --user
    // lack their values.
    const std::vector<std::vector<std::string>> cases = {
        {"page", "--page", "0"},                            // no report
        {"page", "--report", report},                       // no page
        {"page", "--report", report, "--page"},             // page without a value
        {"page", "--report", report, "--page", "zero"},
        {"page", "--report", report, "--page", "1.5"},
        {"page", "--report", report, "--page", "2147483648"},
        {"page", "--report", report, "--page", "-"},
        {"page", "--report", report, "--page", "0", "--id", "x"},
        {"page", "--report", report, "--page", "0", "--extra", "+1"},
        {"page", "--report", report, "--page", "0", "--post", "novalue"},
        {"page", "--report", report, "--page", "0", "--post", "=value"},
        {"page", "--report", report, "--page", "0", "--named", ""},
        {"page", "--report", report, "--page", "0", "--session"},
        {"page", "--report", report, "--page", "0", "--user"},
        {"page", "--report", report, "--page", "0", "stray"},
        {"object", "--report", report, "--page", "0"},      // page options with another command
        {"registry", "--view", report},
        {"events", "--post", "a=b"},
    };
    for (auto args : cases) {
        args.insert(args.end(), {"--registry", Registry()});
        const HostRun run = Run(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        // Usage errors write nothing to standard output; the message goes to the error stream.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // The message for a missing report names the option that is needed.
    const HostRun run = Run({"page", "--page", "0", "--registry", Registry()});
    EXPECT_NE(run.err.find("page needs --report FILE"), std::string::npos) << run.err;
}

TEST_F(ReportHostTest, APageOfFilesThatCannotBeUsedFailsClearly)
{
    ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    const std::string before = Run({"registry", "--registry", Registry()}).out;
    const std::string missing = (m_dir / "missing.zqt").string();
    // A report whose comment names the saved-view element is still a report.
    const std::string report = (m_dir / "commented.zqt").string();
    {
        std::ofstream out(report);
        // The comment mentions OLAPSavedView but the root element is OLAPApplication, so the file
        // is a report, and given as --view it is refused as no saved view.
        out << "<?xml version=\"1.0\"?><!-- not an <OLAPSavedView> --><!DOCTYPE x><OLAPApplication/>";
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Unreadable files fail with status 1; a saved view without --parent, or a report given a
    // parent, is bad usage with status 2; a saved view used as the parent is a failure with status
    // 1.
    const Case cases[] = {
        {{"--report", missing}, 1, "the report file " + missing + " cannot be read"},
        {{"--report", m_dir.string()}, 1, "the report file " + m_dir.string() + " cannot be read"},
        {{"--report", SAMPLE_REPORT, "--view", missing}, 1, "the saved view file " + missing + " cannot be read"},
        {{"--report", SAMPLE_REPORT, "--body", missing}, 1, "the body file " + missing + " cannot be read"},
        {{"--report", Sample("sales-overview-emea"), "--parent", missing}, 1,
         "the report file " + missing + " cannot be read"},
        {{"--report", Sample("sales-overview-emea")}, 2, "is a saved view: name its report with --parent FILE"},
        {{"--report", SAMPLE_REPORT, "--parent", Sample("budget")}, 2, "is a report, not a saved view"},
        {{"--report", Sample("sales-overview-emea"), "--parent", Sample("sales-overview-emea")}, 1,
         "is a saved view itself, not a report"},
        {{"--report", SAMPLE_REPORT, "--view", report}, 1, report + " is no saved view"},
        {{"--report", SAMPLE_REPORT, "--id", "999"}, 1, "there is no object with the id 999"},
    };
    for (const Case& c : cases) {
        // Every case asks for page -1, and its own options follow.
        std::vector<std::string> args = {"page", "--page", "-1", "--registry", Registry()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostRun run = Run(args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << ::testing::PrintToString(args) << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        // No result line: each case is refused before the plug-in is asked for the page.
        EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    }
    EXPECT_EQ(Run({"registry", "--registry", Registry()}).out, before);

    // Without registration there is no plug-in class to create.
    std::filesystem::remove(Registry());
    const HostRun run = Run({"page", "--report", SAMPLE_REPORT, "--page", "0", "--registry", Registry()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("VantorZelmont115.Analysis.1 is not registered"), std::string::npos) << run.err;
}

// A failure that escapes a command (here the output stream's: it throws when a write fails) ends the run with
// one line and status 1, never an abort.
TEST(ReportHostMain, AFailureThatEscapesACommandEndsTheRunWithAMessage)
{
    // The output stream throws on its first write, and --help writes to it, so the failure escapes
    // the command inside Main.
    testsupport::RefusingStream out;
    std::ostringstream err;
    EXPECT_EQ(reporthost::Main({"--help"}, out, err), 1);
    const std::string text = err.str();
    EXPECT_EQ(text.rfind("report-host: ", 0), 0u) << text;
    // Exactly one newline: the whole failure is reported on a single line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// ResultText writes the code as 0x and eight uppercase hex digits, then its name in parentheses
// when it knows one; S_OK stays bare.
TEST(ReportHostResults, AResultIsItsCodeThenItsName)
{
    struct Case {
        HRESULT hr;
        std::string text;
    };
    const Case cases[] = {
        {S_OK, "0x00000000"},  // as every earlier line of a success
        {S_FALSE, "0x00000001 (S_FALSE)"},
        {E_FAIL, "0x80004005 (E_FAIL)"},
        {E_INVALIDARG, "0x80070057 (E_INVALIDARG)"},
        {E_POINTER, "0x80004003 (E_POINTER)"},
        {E_NOINTERFACE, "0x80004002 (E_NOINTERFACE)"},
        {E_OUTOFMEMORY, "0x8007000E (E_OUTOFMEMORY)"},
        {E_ACCESSDENIED, "0x80070005 (E_ACCESSDENIED)"},
        {E_NOTIMPL, "0x80004001 (E_NOTIMPL)"},
        {E_UNEXPECTED, "0x8000FFFF (E_UNEXPECTED)"},
        {DISP_E_TYPEMISMATCH, "0x80020005 (DISP_E_TYPEMISMATCH)"},
        {REGDB_E_CLASSNOTREG, "0x80040154 (REGDB_E_CLASSNOTREG)"},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "0x80070003 (HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))"},
        {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), "0x800700B7 (HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))"},
        {HRESULT_FROM_WIN32(1234), "0x800704D2 (HRESULT_FROM_WIN32(1234))"},
        // One code, two names: the plug-in's collections and the repository share it.
        {SI_E_PROPERTY_NOT_FOUND, "0x80042A37 (E_SDK_ITEM_NOT_FOUND or SI_E_PROPERTY_NOT_FOUND)"},
        // A code without a name stays as it was.
        {static_cast<HRESULT>(0x80041E01u), "0x80041E01"},
        {static_cast<HRESULT>(0x00000002), "0x00000002"},
    };
    for (const Case& c : cases) EXPECT_EQ(reporthost::ResultText(c.hr), c.text);
}

TEST_F(ReportHostTest, AFailedRequestNamesItsResultAndHowToSeeThePlugInsEventLogEntry)
{
    ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    // The fault makes ISInfoObject::get_Files fail with 0x80070057, and the plug-in answers the
    // page with E_FAIL.
    const std::vector<std::string> failing = {"page",    "--report", SAMPLE_REPORT, "--page", "998", "--fault",
                                              "ISInfoObject::get_Files=0x80070057", "--registry", Registry()};
    HostRun run = Run(failing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ErrLine(run.err, "result"), "0x80004005 (E_FAIL)") << run.err;
    // With logging off the plug-in records no event, so the host adds a line telling how to switch
    // logging on.
    EXPECT_TRUE(ErrLines(run.err, "event").empty()) << run.err;
    // The line gives the command that turns logging on, in the registry of the run.
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate";
    // The key and the registry path are quoted with single quotes, so the command can be pasted
    // into a shell even with the space in the key.
    EXPECT_TRUE(Has(run.err, "report-host: logging is off; to see the plug-in's own event-log entry (as \"event:\" "
                             "lines), run report-host set-dword '" + key + "' Logging 1 --registry '" + Registry() +
                                 "' and this command again\n"))
        << run.err;

    // With logging on, the entry is there and the line is not.
    ASSERT_EQ(Run({"set-dword", key, "Logging", "1", "--registry", Registry()}).status, 0);
    run = Run(failing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ErrLine(run.err, "result"), "0x80004005 (E_FAIL)") << run.err;
    EXPECT_EQ(ErrLines(run.err, "event").size(), 1u) << run.err;
    EXPECT_FALSE(Has(run.err, "logging is off")) << run.err;

    // A request that succeeds has no word about logging, whatever the setting.
    ASSERT_EQ(Run({"set-dword", key, "Logging", "0", "--registry", Registry()}).status, 0);
    run = Run({"page", "--report", SAMPLE_REPORT, "--page", "998", "--registry", Registry()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << run.err;
    EXPECT_FALSE(Has(run.err, "logging is off")) << run.err;
}

TEST_F(ReportHostTest, PageMinus10003WritesNothingAndLeavesTheRegistryAsItWas)
{
    ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    const std::string before = Run({"registry", "--registry", Registry()}).out;
    // Page -10003 succeeds but writes no page output and no mime-type line.
    const HostRun run = Run({"page", "--report", SAMPLE_REPORT, "--page", "-10003", "--registry", Registry()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << run.err;
    // The report gets id 1000 and is named after its file's stem.
    EXPECT_EQ(ErrLine(run.err, "object"), "1000 report sales-overview") << run.err;
    EXPECT_FALSE(ErrLine(run.err, "mime-type")) << run.err;
    // The stylesheet directory the host pointed the plug-in at is not kept.
    EXPECT_EQ(Run({"registry", "--registry", Registry()}).out, before);
}

// Registers the plug-in before each test; Page serves one page of the sample report with its EMEA
// saved view, the caller's options after the page id.
class ReportHostPageTest : public ReportHostTest {
protected:
    void SetUp() override
    {
        ReportHostTest::SetUp();
        ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    }

    // The page command on the sample report with its saved view.
    HostRun Page(const std::string& page, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"page",   "--registry", Registry(), "--report", Sample("sales-overview"),
                                         "--view", Sample("sales-overview-emea"), "--page", page};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }
};

// The first line of the script pages: JavaScript with code page 65001, which is UTF-8.
constexpr const char* kScriptPageStart = "<% @language=JavaScript codepage=65001%>";

TEST_F(ReportHostPageTest, ServesTheFormsOfAReportExactlyAsWritten)
{
    struct Case {
        const char* page;
        const char* action;
    };
    // Page -4 posts its form with action -4004 and page -1 with action -4001.
    for (const Case& c : {Case{"-4", "-4004"}, Case{"-1", "-4001"}}) {
        SCOPED_TRACE(c.page);
        const HostRun run = Page(c.page);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << run.err;
        // The output is the page alone: the objects, events and result went to the error stream.
        EXPECT_EQ(run.out.rfind("<SCRIPT>", 0), 0u) << run.out;
        // And it must end with </FORM>, seven characters, with nothing after it, not even a
        // newline.
        EXPECT_EQ(run.out.substr(run.out.size() - 7), "</FORM>") << run.out;
        // The form's URL carries the report's id 1000 and the host's default logon token, with
        // each & written as &amp;.
        EXPECT_NE(run.out.find(std::string("<FORM id=\"nameForm\" method=\"Post\" action=\"infoobject.zpg?action=") +
                               c.action + "&amp;id=1000&amp;PXNLOGONTOKEN=report-host-token\">"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("sales-overview"), std::string::npos) << run.out;
        // The report comes first as 1000 and its saved view as 1001, one line each.
        EXPECT_NE(run.err.find("object: 1000 report sales-overview\nobject: 1001 saved-view sales-overview-emea\n"),
                  std::string::npos)
            << run.err;
    }
    // The rename form offers the new name's field.
    EXPECT_NE(Page("-4").out.find("newName"), std::string::npos);
}

TEST_F(ReportHostPageTest, TheRequestCarriesTheGivenValues)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string action;
    };
    // A posted id and token win over the host's; a lower-case session name still fills
    // PXNLOGONTOKEN; a posted saveviews=false still gives saveviews=true; --id 1001 makes the
    // saved view the object; and user bob changes nothing in the URL.
    const Case cases[] = {
        {"a posted id and token replace the host's",
         {"--post", "id=77", "--post", "PXNLOGONTOKEN=posted"},
         "action=-4001&amp;id=77&amp;PXNLOGONTOKEN=posted"},
        {"a named token", {"--named", "PXNLOGONTOKEN=named"}, "action=-4001&amp;id=1000&amp;PXNLOGONTOKEN=named"},
        {"a token of the session", {"--session", "pxnlogontoken=kept"},
         "action=-4001&amp;id=1000&amp;PXNLOGONTOKEN=kept"},
        {"a posted saveviews", {"--post", "saveviews=false"},
         "action=-4001&amp;id=1000&amp;PXNLOGONTOKEN=report-host-token&amp;saveviews=true"},
        {"the saved view as the object", {"--id", "1001"},
         "action=-4001&amp;id=1001&amp;PXNLOGONTOKEN=report-host-token"},
        {"a user who is no administrator", {"--user", "bob"},
         "action=-4001&amp;id=1000&amp;PXNLOGONTOKEN=report-host-token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = Page("-1", c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        // The closing quote anchors the match at the end of the action URL, so nothing may follow
        // the expected parameters.
        EXPECT_NE(run.out.find("infoobject.zpg?" + c.action + "\""), std::string::npos) << run.out;
    }
    // The delete form of the saved view names the view.
    EXPECT_NE(Page("-1", {"--id", "1001"}).out.find("sales-overview-emea"), std::string::npos);
}

TEST_F(ReportHostPageTest, TheStylesheetSettingOfTheRegistryIsRespected)
{
    const std::string key = "HKLM\\SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate\\Stylesheet";
    // The path in the Windows form the plug-in reads, with Z: before a directory that does not
    // exist.
    const std::string nowhere = "Z:" + (m_dir / "no-stylesheets").string();
    ASSERT_EQ(Run({"set", key, "Path", nowhere, "--registry", Registry()}).status, 0);
    const std::string before = Run({"registry", "--registry", Registry()}).out;
    const HostRun run = Page("-1");
    // The plug-in cannot find its stylesheets: status 1, no page and a failing result.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::optional<std::string> result = ErrLine(run.err, "result");
    ASSERT_TRUE(result) << run.err;
    EXPECT_NE(*result, "0x00000000");
    // The setting stays as it was: the host does not replace a stylesheet path already set in the
    // registry.
    EXPECT_EQ(Run({"registry", "--registry", Registry()}).out, before);
}

// The main road of a report as the platform runs it; each page answers once its part of the plug-in is in.
TEST_F(ReportHostPageTest, ServesTheDesktopPagesOfTheSampleReports)
{
    HostRun run = Page("0");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << run.err;
    EXPECT_EQ(run.out.rfind(kScriptPageStart, 0), 0u) << run.out.substr(0, 200);
    EXPECT_NE(run.out.find("<HTML>"), std::string::npos);

    // With xml=true posted, page 0 answers with the components XML instead of the HTML page.
    run = Page("0", {"--post", "xml=true"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><components>", 0), 0u)
        << run.out.substr(0, 200);
    EXPECT_EQ(run.out.find("<HTML>"), std::string::npos);

    run = Page("998");
    EXPECT_EQ(run.status, 0) << run.err;
    // Page 998 returns the report's own XML with the mime-type line, and the test requires that no
    // NUL byte be in it.
    EXPECT_EQ(ErrLine(run.err, "mime-type"), "text/xml; charset=utf-8") << run.err;
    EXPECT_NE(run.out.find("<OLAPApplication"), std::string::npos) << run.out.substr(0, 200);
    EXPECT_NE(run.out.find("<CubeWrapper Name=\"SalesCube\""), std::string::npos);
    EXPECT_EQ(run.out.find('\0'), std::string::npos);

    // Page 999 is a script page that names the saved view.
    run = Page("999");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(kScriptPageStart, 0), 0u) << run.out.substr(0, 200);
    EXPECT_NE(run.out.find("sales-overview-emea"), std::string::npos) << run.out;

    // The saved view, opened over its report.
    run = Run({"page", "--registry", Registry(), "--report", Sample("sales-overview-emea"), "--parent",
               Sample("sales-overview"), "--page", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(kScriptPageStart, 0), 0u) << run.out.substr(0, 200);
    EXPECT_NE(run.err.find("object: 1000 report sales-overview\nobject: 1001 saved-view sales-overview-emea\n"),
              std::string::npos)
        << run.err;

    // The two form pages also succeed in the same registry after the others ran.
    for (const std::string page : {"-4", "-1"}) {
        run = Page(page);
        EXPECT_EQ(run.status, 0) << page << "\n" << run.err;
    }
}

}  // namespace

namespace {

TEST_F(ReportHostTest, ParsesTheAdminCommandsOptions)
{
    std::vector<std::string> args = {"admin",     "--report",     "r.zqt",   "--cmd",         "props",
                                     "--repository", "repo.txt",   "--setting", "PXN_ADMIN_OBJSPERPAGE=25",
                                     "--cookie",  "sortingOrder=DESC", "--cookie", "EMBED=1",  "--server-var",
                                     "KMX_CUSTOMURL_PATH=custom/", "--user", "ann"};
    reporthost::Options options;
    std::string error;
    ASSERT_TRUE(reporthost::ParseOptions(args, options, error)) << error;
    // As for page, every option is consumed and only "admin" is left.
    EXPECT_EQ(args, std::vector<std::string>{"admin"});
    EXPECT_EQ(options.command, "props");
    EXPECT_EQ(options.repository, "repo.txt");
    // page is optional for admin and stays empty unless --page is given.
    EXPECT_FALSE(options.page.has_value());
    EXPECT_EQ(options.settings, (std::vector<reporthost::NameValue>{{"PXN_ADMIN_OBJSPERPAGE", "25"}}));
    EXPECT_EQ(options.cookies, (std::vector<reporthost::NameValue>{{"sortingOrder", "DESC"}, {"EMBED", "1"}}));
    EXPECT_EQ(options.serverVariables, (std::vector<reporthost::NameValue>{{"KMX_CUSTOMURL_PATH", "custom/"}}));
    EXPECT_EQ(options.user, "ann");
    EXPECT_EQ(options.optionsGiven, (std::vector<std::string>{"--report", "--cmd", "--repository", "--setting", "--cookie",
                                                              "--cookie", "--server-var", "--user"}));
}

TEST_F(ReportHostTest, BadAdminUsageIsRefused)
{
    const std::string report = SAMPLE_REPORT;
    struct Case {
        std::vector<std::string> args;
        std::string message;  // a part of the message, when the host gives one
    };
    // admin serves only the three admin pages; --cmd and a posted cmd conflict in either order and
    // in any case of the name; folders 999, 400 and 112 are not in the sample repository, and with
    // --repository none there is no folder at all.
    const Case cases[] = {
        {{"admin"}, "admin needs --report FILE"},
        {{"admin", "--report", report, "stray"}, "admin takes no argument stray"},
        {{"admin", "--report", report, "--page", "0"}, "admin serves the pages -10005, -10007 and -7, not 0"},
        {{"admin", "--report", report, "--page", "-1"}, "not -1"},
        {{"admin", "--report", report, "--cmd", "props", "--post", "cmd=other"}, "--cmd and --post cmd=... both"},
        {{"admin", "--report", report, "--post", "CMD=other", "--cmd", "props"}, "--cmd and --post cmd=... both"},
        {{"admin", "--report", report, "--cmd"}, ""},
        {{"admin", "--report", report, "--cmd", ""}, "--cmd needs a word"},
        {{"admin", "--report", report, "--cmd", "a", "--cmd", "b"}, "--cmd is given twice"},
        {{"admin", "--report", report, "--repository", ""}, "--repository needs a file name"},
        {{"admin", "--report", report, "--repository", "a", "--repository", "b"}, "--repository is given twice"},
        {{"admin", "--report", report, "--setting", "novalue"}, "--setting needs NAME=VALUE"},
        {{"admin", "--report", report, "--cookie", "=1"}, "--cookie needs NAME=VALUE"},
        {{"admin", "--report", report, "--server-var", "x"}, "--server-var needs NAME=VALUE"},
        {{"page", "--report", report, "--page", "0", "--cmd", "props"}, "--cmd, --repository and --folder belong to admin"},
        {{"page", "--report", report, "--page", "0", "--repository", "none"}, "belong to admin"},
        {{"page", "--report", report, "--page", "0", "--folder", "111"}, "belong to admin"},
        {{"admin", "--report", report, "--folder", "x"}, "--folder needs a whole number"},
        {{"admin", "--report", report, "--folder", "999"}, "the repository has no folder 999 for --folder"},
        {{"admin", "--report", report, "--folder", "400"}, "the repository has no folder 400"},
        {{"admin", "--report", report, "--folder", "112"}, "the repository has no folder 112"},
        {{"admin", "--report", report, "--repository", "none", "--folder", "111"}, "no folder 111"},
        {{"admin", "--report", report, "--name", "a", "--name", "b"}, "--name is given twice"},
        {{"admin", "--report", report, "--fault", "IDepotix::Commit"}, "--fault needs NAME=HRESULT"},
        {{"admin", "--report", report, "--fault", "IDepotix::Commit=0x1"}, "with a failure code"},
        {{"admin", "--report", report, "--fault", "IDepotix::Commit=0x800040050"}, "with a failure code"},
        {{"admin", "--report", report, "--fault", "IDepotix::Commit=E_FAIL"}, "with a failure code"},
        {{"admin", "--report", report, "--fault", "=0x80004005"}, "with a failure code"},
        {{"admin", "--report", report, "--save-files", ""}, "--save-files needs a directory"},
        {{"object", "--report", report, "--cookie", "a=b"}, ""},
        {{"object", "--report", report, "--show-state"}, ""},
        {{"registry", "--setting", "a=b"}, ""},
    };
    for (Case c : cases) {
        c.args.insert(c.args.end(), {"--registry", Registry()});
        const HostRun run = Run(c.args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(run.out.empty()) << run.out;
        // An empty expected message matches any error text, so those cases check only the status
        // and the empty output.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << run.err;
        EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    }
}

// Registers the plug-in before each test; Admin runs the admin command on the sample report with
// the caller's options after it.
class ReportHostAdminTest : public ReportHostTest {
protected:
    void SetUp() override
    {
        ReportHostTest::SetUp();
        ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    }

    HostRun Admin(std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"admin", "--registry", Registry(), "--report", SAMPLE_REPORT};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }

    // Each call overwrites the same repository.txt in the fixture's directory and returns its
    // path.
    std::string WriteRepository(const std::string& text)
    {
        const std::string file = (m_dir / "repository.txt").string();
        std::ofstream(file) << text;
        return file;
    }
};

// The exit status follows the plug-in's result.
void ExpectResultAndStatus(const HostRun& run)
{
    const std::optional<std::string> result = ErrLine(run.err, "result");
    ASSERT_TRUE(result) << run.err;
    // substr(2) skips the "0x"; stoul stops at the space before any "(NAME)", so "0x80004005
    // (E_FAIL)" gives 0x80004005, bit 31 is set, and status 1 is expected.
    const unsigned long code = std::stoul(result->substr(2), nullptr, 16);
    EXPECT_EQ(run.status, code & 0x80000000ul ? 1 : 0) << run.err;
}

TEST_F(ReportHostAdminTest, RunsOverTheSampleRepository)
{
    const HostRun run = Admin();
    const std::optional<std::string> repository = ErrLine(run.err, "repository");
    ASSERT_TRUE(repository) << run.err;
    // The line names the sample repository file followed by its count of objects.
    EXPECT_NE(repository->find("samples/repository/console.txt "), std::string::npos) << *repository;
    EXPECT_EQ(repository->substr(repository->size() - 8), " objects") << *repository;
    // The repository line comes before the result: the repository is loaded before the plug-in is
    // asked.
    EXPECT_LT(run.err.find("repository: "), run.err.find("result: ")) << run.err;
    EXPECT_EQ(ErrLine(run.err, "object"), "1000 report sales-overview") << run.err;
    ExpectResultAndStatus(run);

    // Every admin route, with the request's values, goes to the plug-in.
    for (const std::string page : {"-10005", "-10007", "-7"}) {
        // The same set of request values on each admin page; only the rule that the status follows
        // the result is checked.
        const HostRun routed = Admin({"--page", page, "--cmd", "props", "--user", "ann", "--setting",
                                      "PXN_ADMIN_OBJSPERPAGE=5", "--cookie", "EMBED=1", "--server-var",
                                      "KMX_CUSTOMURL_PATH=custom/"});
        ExpectResultAndStatus(routed);
    }
}

TEST_F(ReportHostAdminTest, WithoutRepositoryOrWithItsOwn)
{
    // With --repository none the line says none, and the report still gets id 1000.
    HostRun run = Admin({"--repository", "none"});
    EXPECT_EQ(ErrLine(run.err, "repository"), "none") << run.err;
    EXPECT_EQ(ErrLine(run.err, "object"), "1000 report sales-overview") << run.err;
    ExpectResultAndStatus(run);

    // The reports come after the repository's highest id, in its reports folder.
    const std::string file = WriteRepository("user 1 administrator admin\nobject 1500 0 P Top\nreports 1500\n");
    run = Admin({"--repository", file, "--user", "somebody"});
    // The repository file holds one object; the report gets the next id after it, 1500 + 1 = 1501.
    EXPECT_EQ(ErrLine(run.err, "repository"), file + " 1 objects") << run.err;
    EXPECT_EQ(ErrLine(run.err, "object"), "1501 report sales-overview") << run.err;
    ExpectResultAndStatus(run);
}

TEST_F(ReportHostAdminTest, ABadRepositoryNamesItsLineAndServesNothing)
{
    const std::string file = WriteRepository("user 1 administrator admin\nobject 100 7 P Top\n");
    const HostRun run = Admin({"--repository", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("report-host: " + file + ":2: object 100: the parent 7 is no object of the file"),
              std::string::npos)
        << run.err;
    // No object line, no result and no output: nothing is served from a repository that does not
    // load.
    EXPECT_FALSE(ErrLine(run.err, "object")) << run.err;
    EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    EXPECT_TRUE(run.out.empty());

    const HostRun missing = Admin({"--repository", (m_dir / "missing.txt").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.txt:0: the file cannot be read"), std::string::npos) << missing.err;
}

TEST_F(ReportHostTest, ParsesTheStateAndFaultOptions)
{
    // A fault's code may be hex, a negative decimal or an unsigned decimal; --name "" is kept as
    // an empty name, not refused.
    std::vector<std::string> args = {"admin",   "--report",      "r.zqt",  "--name",  "",  "--description", "a b",
                                     "--folder", "111",          "--fault", "PageOutput::WriteText=0x80004005",
                                     "--fault", "IDepotix::Commit=-2147024891", "--fault", "Query=2147500037",
                                     "--show-state", "--save-files", "out"};
    reporthost::Options options;
    std::string error;
    ASSERT_TRUE(reporthost::ParseOptions(args, options, error)) << error;
    EXPECT_EQ(args, std::vector<std::string>{"admin"});
    EXPECT_EQ(options.name, "");
    EXPECT_EQ(options.description, "a b");
    EXPECT_EQ(options.folder, 111);
    // -2147024891 and 2147500037 are read as the 32-bit codes 0x80070005 and 0x80004005: 2^31 +
    // 0x4005 = 2147500037.
    EXPECT_EQ(options.faults, (std::vector<reporthost::Fault>{{"PageOutput::WriteText", static_cast<int32_t>(0x80004005)},
                                                              {"IDepotix::Commit", static_cast<int32_t>(0x80070005)},
                                                              {"Query", static_cast<int32_t>(0x80004005)}}));
    EXPECT_TRUE(options.showState);
    EXPECT_EQ(options.saveFilesDir, "out");
    EXPECT_EQ(options.optionsGiven,
              (std::vector<std::string>{"--report", "--name", "--description", "--folder", "--fault", "--fault", "--fault",
                                        "--show-state", "--save-files"}));
}

// The admin pages of a report, end to end through the built plug-in.
class ReportHostAdminPagesTest : public ReportHostAdminTest {
protected:
    // Whole-line match over tagged lines, unlike testsupport::Has, which finds a part of a text.
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ReportHostAdminPagesTest, TheFramesetTheRightsTabTheWizardAndTheThumbnail)
{
    HostRun run = Admin();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto breadcrumb = run.out.find("<frame name=\"ReportBreadCrumb\"");
    const auto tabs = run.out.find("<frame name=\"ReportTabs\"");
    ASSERT_NE(breadcrumb, std::string::npos) << run.out;
    ASSERT_NE(tabs, std::string::npos) << run.out;
    // The search is limited to the text between the two frame tags, so path2 must be in the
    // breadcrumb frame itself; in the script the &amp; of the URL appears as \x26amp;.
    EXPECT_NE(run.out.substr(breadcrumb, tabs - breadcrumb).find("cmd=path2\\x26amp;id=1000"), std::string::npos);
    EXPECT_NE(run.out.substr(tabs).find("cmd=tabf\\x26amp;id=1000\\x26amp;tab=prop"), std::string::npos);

    run = Admin({"--page", "-10007"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("cmd=rights_tab\\x26amp;id=1000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("admin.zpg?server=\\x26amp;service=ZRDAdmin\\x26amp;page=report\\x26amp;cmd=rights"
                           "\\x26amp;id=1000\""),
              std::string::npos)
        << run.out;

    run = Admin({"--page", "-7"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The wizard's frameset holds the path, folder, categories and submit frames.
    for (const std::string frame : {"ReportPath", "Folder", "ObjectCategories", "SubmitFrame"})
        EXPECT_NE(run.out.find("<frame name=\"" + frame + "\""), std::string::npos) << frame;
    // The new-object page posts no "id" of its own: the chooser starts at the top.
    EXPECT_NE(run.out.find("obtype=VantorZelmont.Analysis\\x26amp;cmd=newl\\x26amp;id=0"), std::string::npos);

    run = Admin({"--cmd", "thumbnail"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The thumbnail is the GIF itself, 2287 bytes starting with its signature, and has no
    // mime-type line.
    EXPECT_EQ(run.out.size(), 2287u);
    EXPECT_EQ(run.out.rfind("GIF89a", 0), 0u);
    EXPECT_FALSE(ErrLine(run.err, "mime-type")) << run.err;
}

TEST_F(ReportHostAdminPagesTest, TheBreadcrumbOfAFolderThreeLevelsDeep)
{
    const HostRun run = Admin({"--folder", "111", "--cmd", "path2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Folder 111 lies in 110, which lies in 100; the links must appear in that order, the last one
    // with cmd=rpttp.
    const auto samples = run.out.find("id=100\">Report Samples</a>");
    const auto sales = run.out.find("id=110\">Sales</a>");
    const auto europe = run.out.find("id=111&amp;cmd=rpttp\">Europe</a>");
    ASSERT_NE(samples, std::string::npos) << run.out;
    EXPECT_LT(samples, sales);
    EXPECT_LT(sales, europe);
    EXPECT_NE(europe, std::string::npos);

    // At the top there is no trail; a folder with markup in its name shows it as text.
    HostRun top = Admin({"--folder", "0", "--cmd", "path2", "--show-state"});
    ASSERT_EQ(top.status, 0) << top.err;
    EXPECT_EQ(top.out.find("infoobject.zpg"), std::string::npos) << top.out;
    // At the top the stored report's parent is 0, and --show-state writes it as a stored line.
    EXPECT_TRUE(Has(ErrLines(top.err, "stored"), "1000 SI_PARENTID=0")) << top.err;
    HostRun labs = Admin({"--folder", "300", "--cmd", "path2"});
    // The folder's name is HTML-encoded: &, < and > become &amp;, &lt; and &gt;.
    EXPECT_NE(labs.out.find("id=300&amp;cmd=rpttp\">R&amp;D &lt;Labs&gt;</a>"), std::string::npos) << labs.out;
}

TEST_F(ReportHostAdminPagesTest, EachWordOfTheReportsPagesIsServed)
{
    struct Case {
        std::string word;
        std::string written;
    } const cases[] = {
        {"tabf", "name=\"ReportTabFrame\""},
        {"prop_tab", "<div class=\"clsTabs\">Properties</div>"},
        {"prop", "<form name=\"reportprop\""},
        {"refresh", "name=\"ReportTabFrame\""},
        {"rights_tab", "checkuserrights()"},
        {"corpcat_tab", "<div class=\"clsTabs\">Categories</div>"},
        {"perscat_tab", "<a class=\"clsSubTabs\" target=\"_parent\""},
    };
    for (const Case& c : cases) {
        const HostRun run = Admin({"--cmd", c.word});
        EXPECT_EQ(run.status, 0) << c.word << "\n" << run.err;
        EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << c.word;
        EXPECT_NE(run.out.find(c.written), std::string::npos) << c.word << "\n" << run.out;
    }
    // An unknown word writes nothing and succeeds.
    HostRun run = Admin({"--cmd", "Prop"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");

    // The rights tab through "tabf": the platform's rights page in the work area, the taller strip row.
    run = Admin({"--cmd", "tabf", "--post", "tab=rights"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The rights tab through tabf has the column header row and the platform's rights page in its
    // work area.
    EXPECT_NE(run.out.find("var withColHead = true;"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cmd=rights_tab\\x26amp;id=1000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("page=report\\x26amp;cmd=rights\\x26amp;id=1000\""), std::string::npos) << run.out;

    // Page -7 with a posted command goes to the same dispatcher as the admin page.
    run = Admin({"--page", "-7", "--cmd", "prop_tab", "--post", "id=1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("<div class=\"clsTabs\">Properties</div>"), std::string::npos) << run.out;
}

TEST_F(ReportHostAdminPagesTest, UpdateStoresTheTitleAndShowsItInTheState)
{
    // --show-state writes the stored properties, the stored file with its size in bytes, and the
    // session values as tagged lines.
    HostRun run = Admin({"--cmd", "updateprop", "--post", "title=New", "--post", "desc=D", "--show-state"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto stored = ErrLines(run.err, "stored");
    EXPECT_TRUE(Has(stored, "1000 SI_NAME=New")) << run.err;
    EXPECT_TRUE(Has(stored, "1000 SI_DESCRIPTION=D")) << run.err;
    EXPECT_TRUE(Has(ErrLines(run.err, "stored-file"), "1000 sales-overview.zqt " +
                                                          std::to_string(std::filesystem::file_size(SAMPLE_REPORT))));
    EXPECT_TRUE(Has(ErrLines(run.err, "session"), "BrowserLanguage=en")) << run.err;
    EXPECT_NE(run.out.find("name=\"ReportTaskPad\""), std::string::npos);

    // A refused commit: the notice, nothing stored.
    run = Admin({"--cmd", "updateprop", "--post", "title=New", "--post", "desc=D", "--show-state", "--fault",
                 "IDepotix::Commit=0x80070005"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("clsNoticeText"), std::string::npos) << run.out;
    stored = ErrLines(run.err, "stored");
    EXPECT_TRUE(Has(stored, "1000 SI_NAME=sales-overview")) << run.err;
    EXPECT_FALSE(Has(stored, "1000 SI_DESCRIPTION=D")) << run.err;
}

TEST_F(ReportHostAdminPagesTest, TheObjectLineWritesTheNamesControlCharactersEscaped)
{
    // ESC and BEL in --name come out as \x1B and \x07, and no raw ESC remains in the error stream.
    const HostRun run = Admin({"--name", "Q\x1B[2J\x07 1", "--cmd", "prop"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(ErrLines(run.err, "object"), "1000 report Q\\x1B[2J\\x07 1")) << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
}

TEST_F(ReportHostAdminPagesTest, StoredReportsCarryOwnerTimesNameAndDescription)
{
    const std::string view = std::string(SAMPLE_REPORTS) + "/sales-overview-emea.zqt";
    // The stored lines escape the tab and newline of the description as \x09 and \x0A but keep the
    // quotes of the name as they are.
    const HostRun run = Admin({"--name", "Q1 \"all\"", "--description", "line\tone\nline two", "--view", view,
                               "--show-state", "--cmd", "prop"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto stored = ErrLines(run.err, "stored");
    EXPECT_TRUE(Has(stored, "1000 SI_NAME=Q1 \"all\"")) << run.err;
    EXPECT_TRUE(Has(stored, "1000 SI_DESCRIPTION=line\\x09one\\x0Aline two")) << run.err;
    for (const std::string id : {"1000", "1001"}) {
        EXPECT_TRUE(Has(stored, id + " SI_OWNER=administrator")) << run.err;
        const auto created = std::find_if(stored.begin(), stored.end(),
                                          [&](const std::string& l) { return l.rfind(id + " SI_CREATION_TIME=", 0) == 0; });
        ASSERT_NE(created, stored.end()) << run.err;
        // " SI_CREATION_TIME=" is 18 characters, then a 19-character time: id "1000" gives 4 + 18
        // + 19 = 41.
        EXPECT_EQ(created->size(), id.size() + 18 + 19) << *created;  // yyyy-mm-ddThh:mm:ss
        EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                                [&](const std::string& l) { return l.rfind(id + " SI_UPDATE_TS=", 0) == 0; }));
    }
    // The saved view belongs to the report, not to the report's folder.
    EXPECT_TRUE(Has(stored, "1001 SI_PARENTID=1000")) << run.err;
    // The form shows the name and description, HTML-encoded.
    EXPECT_NE(run.out.find("value=\"Q1 &quot;all&quot;\""), std::string::npos) << run.out;
    // In the textarea the tab and newline stay raw; only the input's value needed its quotes
    // encoded.
    EXPECT_NE(run.out.find(">line\tone\nline two</textarea>"), std::string::npos);
}

TEST_F(ReportHostAdminPagesTest, FaultsGoToTheRequestOrThePlatformAndFilesAreSaved)
{
    // With every page write failing, nothing reaches the output and the error-log line names the
    // handler that could not send its page.
    HostRun run = Admin({"--fault", "PageOutput::WriteText=0x80004005"});
    EXPECT_EQ(run.out, "");
    const std::optional<std::string> log = ErrLine(run.err, "error-log");
    ASSERT_TRUE(log) << run.err;
    EXPECT_NE(log->find("CAnalysisAdminPage::HandleOpenReport The page could not be sent"), std::string::npos) << *log;

    // A refused repository query is shown to the user on the breadcrumb page itself.
    run = Admin({"--cmd", "path2", "--fault", "IDepotix::Query=0x80070005"});
    EXPECT_NE(run.out.find("Access is denied"), std::string::npos) << run.out;

    const std::string saved = (m_dir / "saved").string();
    // Even a request that writes no page saves the report as 1000.zqt, byte for byte the sample.
    run = Admin({"--save-files", saved, "--cmd", "Prop"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string a = testsupport::ReadFile(SAMPLE_REPORT);
    const std::string b = testsupport::ReadFile(saved + "/1000.zqt");
    // The check on a being non-empty keeps two unreadable files from passing as equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);

    // A directory that cannot be made fails the command.
    std::ofstream(m_dir / "file") << "x";
    run = Admin({"--save-files", (m_dir / "file" / "sub").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << run.err;
}

}  // namespace

// The data-source pages and the saved views through the admin command: the
// OLAP data sources of a file, faults of the OLAP client, saved views with
// names, posted files and several requests on one web session.
namespace {

// The data-source file sits one directory above the sample reports.
const std::string kDataSources = std::string(SAMPLE_REPORTS) + "/../datasources.xml";

// The parts of a text between "request: N" lines of the error stream, by N (0: before the first).
std::vector<std::string> RequestParts(const std::string& err)
{
    // Part 0 holds what comes before the first "request: " line; each such line starts a new part
    // and is not kept, so three requests give four parts.
    std::vector<std::string> parts(1);
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("request: ", 0) == 0) parts.emplace_back();
        else parts.back() += line + "\n";
    }
    return parts;
}

TEST_F(ReportHostTest, ThenStartsTheNextRequestsOptions)
{
    // Options after each --then fill the next entry of options.then; run-wide ones such as
    // --olap-fault, --view-named and --session go to the top level wherever they stand.
    std::vector<std::string> args = {"admin",        "--report",    "r.zqt",        "--cmd",      "cubeprop",
                                     "--data-sources", "ds.xml",   "--then",       "--cmd",      "updatecube",
                                     "--post-file",  "xml=form.xml", "--out",      "o.html",     "--olap-fault",
                                     "Open=0x80004005", "--then",  "--id",         "1001",       "--view-named",
                                     "Other=v.zqt",  "--session",   "S=1"};
    reporthost::Options options;
    std::string error;
    ASSERT_TRUE(reporthost::ParseOptions(args, options, error)) << error;
    EXPECT_EQ(args, std::vector<std::string>{"admin"});
    EXPECT_EQ(options.command, "cubeprop");
    EXPECT_EQ(options.dataSourcesFile, "ds.xml");
    ASSERT_EQ(options.then.size(), 2u);
    EXPECT_EQ(options.then[0].command, "updatecube");
    EXPECT_EQ(options.then[0].postFiles, (std::vector<reporthost::NameValue>{{"xml", "form.xml"}}));
    EXPECT_EQ(options.then[0].outFile, "o.html");
    EXPECT_EQ(options.then[1].objectId, 1001);
    // The second request after --then gives no --cmd, so its command stays empty.
    EXPECT_FALSE(options.then[1].command);
    // The options of the run hold for every request, wherever they stand.
    EXPECT_EQ(options.olapFaults, (std::vector<reporthost::Fault>{{"Open", static_cast<int32_t>(0x80004005)}}));
    EXPECT_EQ(options.namedViews, (std::vector<reporthost::NameValue>{{"Other", "v.zqt"}}));
    EXPECT_EQ(options.session, (std::vector<reporthost::NameValue>{{"S", "1"}}));

    const std::string report = SAMPLE_REPORT;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each request is checked on its own: a second --cmd after --then, a non-admin page or a
    // conflicting cmd in a later request, and a later page request without --page, which the
    // message counts from 1 as request 2.
    const Case bad[] = {
        {{"admin", "--report", report, "--olap-fault", "Open=1"}, "--olap-fault needs NAME=HRESULT with a failure code"},
        {{"admin", "--report", report, "--olap-fault", "Open=0x8000400G"}, "--olap-fault needs NAME=HRESULT"},
        {{"admin", "--report", report, "--post-file", "xml="}, "--post-file needs NAME=FILE"},
        {{"admin", "--report", report, "--view-named", "=v.zqt"}, "--view-named needs NAME=VALUE"},
        {{"admin", "--report", report, "--then", "--cmd", "a", "--cmd", "b"}, "--cmd is given twice"},
        {{"admin", "--report", report, "--then", "--page", "0"}, "admin serves the pages -10005, -10007 and -7, not 0"},
        {{"admin", "--report", report, "--then", "--cmd", "x", "--post", "cmd=y"}, "--cmd and --post cmd=... both"},
        {{"page", "--report", report, "--page", "0", "--then", "--extra", "1"}, "page needs --page ID in every request: request 2 has none"},
        {{"page", "--report", report, "--page", "0", "--then", "--page", "0", "--cmd", "x"}, "belong to admin"},
        {{"object", "--report", report, "--then"}, ""},
    };
    for (Case c : bad) {
        c.args.insert(c.args.end(), {"--registry", Registry()});
        const HostRun run = Run(c.args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << run.err;
        EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    }
}

TEST_F(ReportHostAdminTest, TheDataSourcePageListsTheCubesOfTheAnsweringSource)
{
    HostRun run = Admin({"--data-sources", kDataSources, "--cmd", "cubeprop"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The file holds one source, counted on the data-sources line.
    EXPECT_EQ(ErrLine(run.err, "data-sources"), kDataSources + " 1 sources") << run.err;
    EXPECT_NE(run.out.find("<form name=\"cubeprop\" method=\"post\" target=\"target_frame\" "
                           "action=\"infoobject.zpg?action=-10005&amp;cmd=updatecube&amp;tab=cubeprop&amp;id=1000\">"),
              std::string::npos)
        << run.out;
    // Sales and Returns are offered as choice1 and choice2 in that order; Budget must not appear,
    // since only the cubes of the answering source are listed.
    for (const std::string cube : {"Sales", "Returns"})
        EXPECT_NE(run.out.find("name=\"CUBE\" id=\"choice" + std::string(cube == "Sales" ? "1" : "2") + "\" value=\"" +
                               cube + "\""),
                  std::string::npos)
            << run.out;
    EXPECT_EQ(run.out.find("Budget"), std::string::npos) << run.out;

    // Without the file nothing answers: the cubes cannot be listed, which the
    // logon page says as well.
    run = Admin({"--cmd", "cubeprop"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("cannot be listed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("value=\"Returns\""), std::string::npos) << run.out;
    run = Admin({"--cmd", "odbologon"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("<td colspan=\"2\">The cubes cannot be listed: the data source does not answer.</td>"),
              std::string::npos)
        << run.out;

    // A broken file names its place and serves nothing.
    const std::string broken = (m_dir / "broken.xml").string();
    // The file stops inside an open element; the message names the file and a line, and no request
    // is served.
    std::ofstream(broken) << "<DataSources>\n<DataSource provider=\"odbo\">\n";
    run = Admin({"--data-sources", broken, "--cmd", "cubeprop"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("report-host: the data-source file " + broken + ": line "), std::string::npos) << run.err;
    EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST_F(ReportHostAdminTest, FileNamesOfTheCommandLineInMessagesHaveTheirControlCharactersEscaped)
{
    // The ESC is in the file's name on disk; the message shows it as \x1B.
    const std::string broken = (m_dir / "bro\x1B[2Jken.xml").string();
    std::ofstream(broken) << "<DataSources>\n";
    HostRun run = Admin({"--data-sources", broken, "--cmd", "cubeprop"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("report-host: the data-source file " + m_dir.string() + "/bro\\x1B[2Jken.xml: "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;

    // The output file's directory does not exist, so --out cannot be written; the ESC in the
    // directory's name is escaped in the message.
    run = Admin({"--out", (m_dir / "no\x1B[2J" / "o.html").string(), "--cmd", "prop"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("report-host: the output file " + m_dir.string() + "/no\\x1B[2J/o.html cannot be written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
}

// Every message that names a file, a library or a text of the run escapes the control characters in it: no raw
// ESC or CR of a name reaches the output.
TEST_F(ReportHostAdminTest, EveryMessageThatNamesAnInputEscapesItsControlCharacters)
{
    namespace fs = std::filesystem;
    // odd is what goes into each file name; shown is how every message must write it, CR as \x0D.
    const std::string odd = "\x1B[2J\r";
    const std::string shown = "\\x1B[2J\\x0D";
    const auto path = [&](const std::string& stem, const std::string& extension) {
        // Returns the real path and the text the message must contain, with the same stem and
        // extension.
        return std::pair{(m_dir / (stem + odd + extension)).string(), m_dir.string() + "/" + stem + shown + extension};
    };
    const auto [garbled, garbledShown] = path("garbled", ".txt");
    std::ofstream(garbled) << "not a registry\n";
    const auto [unwritable, unwritableShown] = path("unwritable", ".txt");
    // A directory occupies the registry file's name plus .tmp; the case expects the registry file
    // then cannot be written.
    fs::create_directory(unwritable + ".tmp");
    const auto [library, libraryShown] = path("lib", ".so");
    // A copy of the fixture library, which loads but exports no registration function.
    fs::copy_file(FIXTURE_LIBRARY, library);
    const auto [missing, missingShown] = path("missing", ".zqt");
    const auto [report, reportShown] = path("report", ".zqt");
    fs::copy_file(SAMPLE_REPORT, report);
    const auto [view, viewShown] = path("view", ".xml");
    // A file whose root is OLAPSavedView, so used as the parent it is a saved view, not a report.
    std::ofstream(view) << "<OLAPSavedView/>";
    const auto [repository, repositoryShown] = path("repository", ".txt");
    std::ofstream(repository) << "garbage\n";

    const std::string sample = SAMPLE_REPORT;
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the command, --registry given when the case has its own
        std::string message;
    };
    const Case cases[] = {
        {"a registry file that cannot be read",
         {"registry", "--registry", garbled},
         "report-host: the registry file " + garbledShown + " cannot be read\n"},
        {"a registry file that cannot be written",
         {"set", "HKLM\\SOFTWARE\\Kept", "N", "x", "--registry", unwritable},
         "report-host: the registry file " + unwritableShown + " cannot be written\n"},
        {"a library without the export",
         {"register", library, "--registry", Registry()},
         "report-host: " + libraryShown + " does not export DllRegisterServer\n"},
        {"the object's report file",
         {"object", "--report", missing, "--registry", Registry()},
         "report-host: the report file " + missingShown + " cannot be read\n"},
        {"the page's report file",
         {"page", "--report", missing, "--page", "1", "--registry", Registry()},
         "report-host: the report file " + missingShown + " cannot be read\n"},
        {"a saved view file that cannot be read",
         {"page", "--report", sample, "--view", missing, "--page", "1", "--registry", Registry()},
         "report-host: the saved view file " + missingShown + " cannot be read\n"},
        {"a saved view file that holds a report",
         {"page", "--report", sample, "--view", report, "--page", "1", "--registry", Registry()},
         "report-host: " + reportShown + " is no saved view (its root element is not OLAPSavedView)\n"},
        {"a parent that is a saved view",
         {"page", "--report", view, "--parent", view, "--page", "1", "--registry", Registry()},
         "report-host: " + viewShown + " is a saved view itself, not a report\n"},
        {"a repository that does not parse",
         {"admin", "--report", sample, "--repository", repository, "--registry", Registry()},
         "report-host: " + repositoryShown + ":1: "},
        {"an upload that cannot be read",
         {"page", "--report", sample, "--page", "-7", "--upload", missing, "--registry", Registry()},
         "report-host: the uploaded file " + missingShown + " cannot be read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        // Neither a raw ESC nor a raw CR may reach either stream.
        for (const char raw : {'\x1B', '\r'}) {
            EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find(raw), std::string::npos) << run.out;
        }
    }
}

TEST_F(ReportHostAdminTest, TheConnectionTestAlertsItsOutcomeBeforeTheFrameset)
{
    struct Case {
        std::vector<std::string> options;
        std::string alert;
    };
    // The test succeeds with the data-source file, fails without one, and fails when the OLAP
    // client's Open is made to fail.
    const Case cases[] = {
        {{"--data-sources", kDataSources}, "alert(\"Connected Successfully\");"},
        {{}, "alert(\"Connection Failed\");"},
        {{"--data-sources", kDataSources, "--olap-fault", "IConnectionUriHelper::Open=0x80004005"},
         "alert(\"Connection Failed\");"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        // The posted form with test="true" makes updatecube a connection test.
        options.insert(options.end(), {"--cmd", "updatecube", "--post", "xml=<x test=\"true\"/>"});
        const HostRun run = Admin(options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::size_t alert = run.out.find(c.alert);
        EXPECT_NE(alert, std::string::npos) << run.out;
        // The alert has to come before the frameset in the page.
        EXPECT_LT(alert, run.out.find("<frameset")) << run.out;
    }
}

TEST_F(ReportHostAdminTest, RequestsAfterThenShareTheWebSession)
{
    // The test keeps the tested connection for the next showing of the data-source page only.
    const std::string form = (m_dir / "form.xml").string();
    std::ofstream(form) << "<x test=\"true\"/>";
    const std::string first = (m_dir / "first.html").string();

    // A request of an object that is not there: none is served.
    const HostRun run = Admin({"--data-sources", kDataSources, "--cmd", "updatecube", "--post-file", "xml=" + form,
                               "--then", "--cmd", "cubeprop", "--id", "999999"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("there is no object with the id 999999"), std::string::npos) << run.err;
    EXPECT_FALSE(ErrLine(run.err, "result")) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;

    // The first request's page goes to first.html through --out; the second and third write to
    // standard output.
    const HostRun served = Admin({"--data-sources", kDataSources, "--cmd", "updatecube", "--post-file",
                                  "xml=" + form, "--out", first, "--then", "--cmd", "cubeprop", "--then", "--cmd",
                                  "updatecube"});
    EXPECT_EQ(served.status, 1) << served.err;  // the last posts no "xml"
    const std::vector<std::string> servedParts = RequestParts(served.err);
    // One part before the first request and one per request: 1 + 3 = 4.
    ASSERT_EQ(servedParts.size(), 4u) << served.err;
    EXPECT_NE(servedParts[1].find("result: 0x00000000"), std::string::npos) << servedParts[1];
    EXPECT_NE(servedParts[2].find("result: 0x00000000"), std::string::npos) << servedParts[2];
    EXPECT_NE(servedParts[3].find("result: 0x80004005"), std::string::npos) << servedParts[3];
    const std::string firstPage = testsupport::ReadFile(first);
    EXPECT_NE(firstPage.find("alert(\"Connected Successfully\");"), std::string::npos) << firstPage;
    // The later pages in standard output carry no alert: the test's outcome is shown once, on the
    // first page.
    EXPECT_EQ(served.out.find("alert("), std::string::npos) << served.out;
    EXPECT_NE(served.out.find("<form name=\"cubeprop\""), std::string::npos) << served.out;
}

// A test, a change of the data source, then the logon form, on one web
// session: the logon form starts from the change, which the saved report keeps.
TEST_F(ReportHostAdminTest, AConnectionTestDoesNotUndoALaterChange)
{
    const std::string saved = (m_dir / "saved").string();
    // A test, then a change of SERVER to olap2, then the logon tab, all on one session;
    // --save-files keeps the report as it stands after the last request.
    const HostRun run =
        Admin({"--data-sources", kDataSources, "--cmd", "updatecube", "--post", "xml=<x test=\"true\"/>", "--then",
               "--cmd", "updatecube", "--post", "xml=<x SERVER=\"olap2\"/>", "--then", "--cmd", "updatecube", "--post",
               "xml=<x tab=\"datasource_logon_tab\" AuthenticationType=\"atDoNotPromptForCredentials\"/>",
               "--save-files", saved});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> parts = RequestParts(run.err);
    ASSERT_EQ(parts.size(), 4u) << run.err;
    for (std::size_t i = 1; i < parts.size(); ++i)
        EXPECT_NE(parts[i].find("result: 0x00000000"), std::string::npos) << parts[i];

    // The saved report read back: its data-source form shows the change.
    const HostRun shown = Run({"admin", "--registry", Registry(), "--report", saved + "/1000.zqt", "--cmd", "cubeprop"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("name=\"SERVER\" id=\"item2\" onchange=\"InputChanged(this, 'item2')\" type=\"text\" "
                             "value=\"olap2\""),
              std::string::npos)
        << shown.out;
}

TEST_F(ReportHostAdminTest, DeleteViewListsTheOtherViewsByTheirNames)
{
    const std::string view = std::string(SAMPLE_REPORTS) + "/sales-overview-emea.zqt";
    // Two saved views, 1001 from its file and 1002 named Other; the request deletes 1001.
    const HostRun run = Admin({"--view", view, "--view-named", "Other=" + view, "--cmd", "delete_view", "--post",
                               "delete=1", "--post", "delete_entry0=1001"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("object: 1001 saved-view sales-overview-emea\nobject: 1002 saved-view Other\n"),
              std::string::npos)
        << run.err;
    // The page lists the view that remains by its given name, and no longer offers 1001.
    EXPECT_NE(run.out.find("<input type=\"checkbox\" name=\"1002\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<td class=\"list\">Other</td>"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("name=\"1001\""), std::string::npos) << run.out;
}

}  // namespace
