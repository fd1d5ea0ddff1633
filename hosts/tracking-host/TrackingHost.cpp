/*
 * Implements the tracking-host command line. Run wraps RunCommandLine and turns any escaping
 * exception into a message and status 1. RunCommandLine hands the first argument to Load,
 * Experiment or RunComponent, and each of these parses its own options and gives back 0, 1 or 2.
 * Experiment reads an experiment file and DescribeExperiment prints it line by line. Load loads a
 * component library, lists and exercises its document templates, and removes them before freeing
 * the library. Before each long step m_doing is set, so that a report of exhausted memory names
 * the step under way.
 */
#include "TrackingHost.h"

#include "Printable.h"
#include "RunCommand.h"

#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>

#include "afxwin.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"
#include "experiment/QMVPars.h"
#include "framework/QMCfwDocViewManager.h"
#include "general/QMGenModule.h"
#include "general/QMGenStringFormatter.h"
#include "general/QMGenTime.h"
#include "trackinghost/ExperimentFile.h"
#include "trackinghost/Hooks.h"
#include "mfc/ui.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace tracking_host {
namespace {

// A narrow (Windows-1252) text of the platform, quoted, in UTF-8.
std::string Q(const std::string& ansi) { return trackinghost::Quoted(win::ToUtf8(win::FromAnsi(ansi))); }

// Seconds as a plain number ("20", "12.5").
std::string Seconds(const QMGenTimeDiff& time) { return QMGenStringFormatter::Format("%g", time.GetSeconds()); }

// Joins the length, time and rotation unit texts with single spaces, in that order, passing the
// same true flag to each lookup.
std::string UnitsText(const QMVExpbsUnits& units)
{
    return QMMathUnits::LengthUnitGetText(units.length, true) + " " + QMMathUnits::TimeUnitGetText(units.time, true) +
           " " + QMMathUnits::RotationUnitGetText(units.rotation, true);
}

// GetStv with true gives a tuple of views, and the first non-null one in index order decides the
// kind. Index 0 is user, 1 is system followed by its system type number, and 2 is dependent; when
// all three are null the kind is hidden.
std::string VariableKind(const QMVStvServices& stv, LONG id)
{
    const QMStvStorageVariableTypesConst views = stv.GetStv(id, true);
    if (views.get<0>()) return "user";
    if (views.get<1>()) return "system " + std::to_string(views.get<1>()->GetTypeSysv());
    if (views.get<2>()) return "dependent";
    return "hidden";
}

// The folder of the running program (empty when it cannot be told: the
// defaults are then relative to the working folder).
std::filesystem::path ProgramDirectory()
{
    // The error_code overload makes a failure to read the link give an empty path instead of
    // throwing.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // With an empty result, the joins in the default paths stay relative, for example
    // data/samples/experiments/open-field.exp.
    return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::string DefaultExperimentFile()
{
    // For a program in /x/bin, this gives /x/bin/data/samples/experiments/open-field.exp.
    return (ProgramDirectory() / "data" / "samples" / "experiments" / "open-field.exp").string();
}

std::string DefaultComponentLibrary() { return (ProgramDirectory() / "component" / "libanalysis.so").string(); }

void PrintUsage(std::ostream& out)
{
    out << "usage: tracking-host COMMAND [OPTIONS] [ARGUMENTS]\n"
           "  load [LIBRARY]                  load the component library (default: component/libanalysis.so\n"
           "                                  beside the host), register its templates, make and free its view\n"
           "  experiment [--experiment FILE]  print an experiment (default: the sample\n"
           "                                  data/samples/experiments/open-field.exp beside the host)\n"
           "  run [--experiment FILE] [--answer ID=yes|no]... [--editor yes[:label=TEXT]|no]...\n"
           "      [--script ID=ACTIONS]... [--input TEXT]... [--path DIR]... [--export-directory DIR]\n"
           "      [--fail create-directory|start-session|open|close]... STEP...\n"
           "                                  open the analysis component over an experiment, run the steps,\n"
           "                                  close it; steps:\n";
    // The step lines come from RunSteps, so the usage lists each step as it is defined, indented
    // to the description column.
    for (const RunStep& step : RunSteps()) out << "                                    " << step.usage << "\n";
}

// Only --experiment is known, and a later --experiment overrides an earlier one. Any other
// argument that starts with "--" and is longer than two characters is an error. A bare "--" or a
// "-x" is kept as a positional argument, and positional arguments stay in their order in rest.
bool TrackingHost::ParseOptions(const std::vector<std::string>& args, Options& options, std::vector<std::string>& rest)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--experiment") {
            // A trailing --experiment with nothing after it fails here instead of reading past the
            // end.
            if (i + 1 >= args.size()) {
                m_err << "tracking-host: --experiment needs a file\n";
                return false;
            }
            // The pre-increment consumes the value, so it is not taken as a positional argument,
            // even when it starts with "--".
            options.experimentFile = args[++i];
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            // User text passes through PrintableUtf8 before it reaches the stream, as every echoed
            // argument does here.
            m_err << "tracking-host: unknown option " << hosts::PrintableUtf8(arg) << "\n";
            return false;
        } else {
            rest.push_back(arg);
        }
    }
    return true;
}

// m_doing is cleared so that a step named during an earlier Run on the same host does not show up.
// bad_alloc is caught before std::exception because it derives from it.
int TrackingHost::Run(const std::vector<std::string>& args)
{
    // No command ends in an abort: memory that runs out where a command has no answer of its
    // own (reading a huge file, say) ends it with a message and status 1, as does any other
    // failure that reaches here.
    m_doing = nullptr;
    try {
        return RunCommandLine(args);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::exception& error) {
        // Writing the message can itself run out of memory, since PrintableUtf8 builds a string.
        // The inner catch then falls back to the message that needs no allocation.
        try {
            m_err << "tracking-host: " << hosts::PrintableUtf8(error.what()) << std::endl;
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
        }
    }
    // Reached only through one of the catches.
    return 1;
}

void TrackingHost::ReportOutOfMemory()
{
    // Asks for no memory: the texts are the host's own.
    m_err << "tracking-host: out of memory";
    // m_doing only ever holds string literals, which have static storage.
    if (m_doing) m_err << " " << m_doing;
    m_err << std::endl;
}

int TrackingHost::RunCommandLine(const std::vector<std::string>& args)
{
    // With no command, the usage goes to the error stream with status 2. Help goes to standard
    // output with status 0, and an unknown command gives status 1. Commands match exactly and are
    // case-sensitive.
    if (args.empty()) {
        PrintUsage(m_err);
        return 2;
    }
    const std::string& command = args[0];
    // The command's own arguments, without the command name.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "load") return Load(rest);
    if (command == "experiment") return Experiment(rest);
    if (command == "run") return RunComponent(rest);
    if (command == "--help" || command == "help") {
        PrintUsage(m_out);
        return 0;
    }
    m_err << "tracking-host: unknown command " << hosts::PrintableUtf8(command)
          << " (tracking-host --help lists them)\n";
    return 1;
}

int TrackingHost::RunComponent(const std::vector<std::string>& args)
{
    RunOptions options;
    std::vector<std::string> steps;
    // ParseRunOptions writes its own messages to m_err. The library is always the default, because
    // run takes no library argument.
    if (!ParseRunOptions(args, options, steps, m_err)) return 2;
    if (options.experimentFile.empty()) options.experimentFile = DefaultExperimentFile();
    return RunCommand(options, DefaultComponentLibrary(), steps, m_out, m_err);
}

int TrackingHost::Experiment(const std::vector<std::string>& args)
{
    Options options;
    std::vector<std::string> rest;
    if (!ParseOptions(args, options, rest)) return 2;
    // Any positional argument is bad usage, and only the first one is named.
    if (!rest.empty()) {
        m_err << "tracking-host: experiment takes no argument " << hosts::PrintableUtf8(rest[0]) << "\n";
        return 2;
    }
    const std::string file = options.experimentFile.empty() ? DefaultExperimentFile() : options.experimentFile;
    std::unique_ptr<QMVExperiment> experiment;
    // Set before the read, so memory that runs out while reading reports this step.
    m_doing = "while reading the experiment";
    try {
        experiment = trackinghost::ReadExperimentFile(file);
    } catch (const trackinghost::ExperimentFileError& error) {
        m_err << "tracking-host: bad experiment " << hosts::PrintableUtf8(error.what()) << "\n";
        return 1;
    }
    m_doing = "while printing the experiment";
    DescribeExperiment(*experiment, m_out);
    return 0;
}

// Sections come in a fixed order: header, directories, export settings, trials, arenas, subjects,
// input profiles, data profiles with their results, tracks with values, parameter profiles with
// parameters, variables, and then outputs per profile pair. Names are converted from ANSI and
// quoted by Q.
void TrackingHost::DescribeExperiment(const QMVExperiment& e, std::ostream& out)
{
    // Each line is written as it is made, as the terminal gets it: names and paths from the file keep no control
    // character. A line of many values is written a value at a time (each piece whole characters).
    auto put = [&out](std::string_view piece) { out << hosts::PrintableUtf8(piece); };
    // add writes a whole line; put writes one piece of a line that is built value by value.
    auto add = [&out, &put](std::string_view line) {
        put(line);
        out << '\n';
    };
    const QMVExpSettingsEpo& epo = e.GetExportSettings();
    add("experiment " + Q(e.GetName()) + " read-only " + (e.IsReadOnly() ? "yes" : "no") + " units " +
        UnitsText(e.GetUnits()));
    // Only these two directory kinds are printed, and empty ones are skipped. The kind is printed
    // as its enum number, and the path is converted but not quoted.
    for (Expbs::Directory kind : {Expbs::DirExperiment, Expbs::DirExport})
        if (!e.GetDirectory(kind).empty()) add("directory " + std::to_string(kind) + " " + win::ToUtf8(win::FromAnsi(e.GetDirectory(kind))));
    add("export delimiter " + Q(epo.GetDelimiter()) + " format " + std::to_string(epo.exportFormat) + " swap " +
        (epo.swapRowsColumns ? "yes" : "no"));

    const QMVTrlsServices& trials = *e.GetTrlsServices();
    for (LONG id : trials.GetTrialIds()) {
        std::string line = "trial " + std::to_string(id) + " " + Q(trials.GetTrialName(id));
        // The date is appended unquoted, and only when it is not empty.
        if (!trials.GetTrialDate(id).empty()) line += " date " + trials.GetTrialDate(id);
        add(line);
    }
    for (LONG id : e.GetAsServices()->GetArenaIds()) add("arena " + std::to_string(id) + " " + Q(e.GetAsServices()->GetArenaName(id)));
    for (LONG id : e.GetObjsServices()->GetSubjectIds())
        add("subject " + std::to_string(id) + " " + Q(e.GetObjsServices()->GetSubjectName(id)));

    const QMVInpsServices& inps = *e.GetInpsServices();
    // " current" marks the profile whose handle equals the current input profile handle.
    for (LONG id : inps.GetInputProfileHandles())
        add("input-profile " + std::to_string(id) + " " + Q(inps.GetInputProfileName(id)) + " smoothing " +
            std::to_string(inps.GetSmoothing(id)) + (inps.GetCurrentInputProfileHandle() == id ? " current" : ""));

    const QMVDslsServices& dsls = *e.GetDslsServices();
    for (LONG data : dsls.GetDataProfileHandles()) {
        add("data-profile " + std::to_string(data) + " " + Q(dsls.GetDataProfileName(data)) +
            (dsls.GetCurrentDataProfileHandle() == data ? " current" : ""));
        for (LONG result : dsls.GetSinkHandles(data)) {
            const QMVDslsAdmSinkInfo info = dsls.GetSinkInfo(data, result);
            std::string line = "result " + std::to_string(data) + " " + std::to_string(result) + " " + Q(info.GetName());
            // Each optional time appears only when the first member of its pair is set. Seconds
            // use %g, so 12.5 prints as "12.5" and 20 prints as "20".
            if (info.GetIntervalInfo().first) line += " interval " + Seconds(info.GetIntervalInfo().second);
            if (info.GetStartTime().first) line += " start " + Seconds(info.GetStartTime().second);
            if (info.GetStopTime().first) line += " stop " + Seconds(info.GetStopTime().second);
            // The count is the number of tracks selected in this result's sink results.
            line += " tracks " + std::to_string(dsls.GetSinkResults(data, result)->GetTracksSelected().size());
            add(line);
        }
    }

    const QMVStvServices& stv = *e.GetStvServices();
    const std::vector<QMStvInfo> variables = stv.GetAllStvInfos();
    // A track is identified as "trial arena subject", the same triple that output lines use.
    for (const Zor::TrackId& track : inps.GetTrackIds()) {
        const std::string id = std::to_string(track.GetTrial()) + " " + std::to_string(track.GetArena()) + " " +
                               std::to_string(track.GetSubject());
        add("track " + id + " samples " + std::to_string(inps.GetSampleCount(track)) + " duration " +
            Seconds(inps.GetTrackDuration(track)));
        // One quoted value per variable, in the order of GetAllStvInfos. That is also the order of
        // the variable lines below, so the values match them by position.
        if (!variables.empty()) {
            put("values " + id);
            for (const QMStvInfo& variable : variables) put(" " + Q(stv.GetStvValue(variable.id, track).GetAsStringRep()));
            out << '\n';
        }
    }

    const QMVAnasServices& anas = *e.GetAnasServices();
    // One unit formatter serves every parameter.
    QMVBaseUnit units;
    for (const auto& [profile, name] : anas.GetParameterProfilesInfo()) {
        const std::vector<LONG> handles = anas.GetParameterHandles(profile);
        add("parameter-profile " + std::to_string(profile) + " " + Q(name) + " parameters " +
            std::to_string(handles.size()) + (anas.GetCurrentParameterProfileHandle() == profile ? " current" : ""));
        for (LONG handle : handles) {
            const QMVParsParameter& p = *anas.GetParameter(profile, handle);
            std::string line = "parameter " + std::to_string(profile) + " " + std::to_string(handle) + " " +
                               Q(p.GetLabel()) + " type " + Q(QMVParsEnumerator::Instance()->GetNameFromId(p.GetType())) + " pins " +
                               std::to_string(p.GetPinCount());
            // The full pin count is printed, but only non-empty pin names follow it, so there may
            // be fewer names than pins.
            for (LONG pin = 0; pin < p.GetPinCount(); ++pin)
                if (!p.GetPinName(pin).empty()) line += " " + Q(p.GetPinName(pin));
            line += " unit " + units.ToString(p.GetUnit());
            std::string statistics;
            // Short names are joined with commas, and "none" is printed when no statistic is
            // selected.
            for (Pars::StatisticsType s : p.GetSelectedStatistics())
                statistics += (statistics.empty() ? "" : ",") + QMVParsStatisticsInfo::GetShortName(s);
            line += " statistics " + (statistics.empty() ? std::string("none") : statistics);
            add(line);
        }
    }

    for (const QMStvInfo& variable : variables) {
        const QMStvStorageVariable* v = stv.GetStv(variable.id);
        std::string line = "variable " + std::to_string(variable.id) + " " + Q(variable.name) + " " + VariableKind(stv, variable.id);
        if (!v->GetUnitText().empty()) line += " unit " + Q(v->GetUnitText());
        // " off" marks a variable that is not valid.
        if (!v->IsValid()) line += " off";
        add(line);
    }

    // Every pairing of an input profile with a data profile is listed. A pair with no outputs gets
    // a "none" line, so no combination is silently missing.
    for (LONG input : inps.GetInputProfileHandles())
        for (LONG data : dsls.GetDataProfileHandles()) {
            const std::vector<LONG> outputs = dsls.GetOutputHandles(input, data);
            if (outputs.empty()) add("outputs input " + std::to_string(input) + " data " + std::to_string(data) + " none");
            for (LONG output : outputs) {
                const QMVDslsOutputInfo info = dsls.GetOutputInfo(output);
                const Zor::TrackId& t = info.GetTrackId();
                add("output " + std::to_string(output) + " input " + std::to_string(input) + " data " +
                    std::to_string(data) + " result " + std::to_string(info.GetResultHandle()) + " track " +
                    std::to_string(t.GetTrial()) + " " + std::to_string(t.GetArena()) + " " +
                    std::to_string(t.GetSubject()));
            }
        }
}

int TrackingHost::Load(const std::vector<std::string>& args)
{
    Options options;
    std::vector<std::string> rest;
    if (!ParseOptions(args, options, rest)) return 2;
    // At most one positional argument, the library, is allowed, and --experiment is rejected.
    if (!options.experimentFile.empty() || rest.size() > 1) {
        m_err << "tracking-host: load takes a library and no option\n";
        return 2;
    }
    const std::string library = rest.empty() ? DefaultComponentLibrary() : rest[0];
    m_doing = "while loading the component library";
    // The UTF-8 argument is widened for LoadLibraryW. On failure the system error code is printed
    // and the status is 1.
    HMODULE module = LoadLibraryW(win::FromUtf8(library).c_str());
    if (!module) {
        m_err << "tracking-host: the component library " << hosts::PrintableUtf8(library) << " cannot be loaded (error "
              << GetLastError() << ")\n";
        return 1;
    }
    m_doing = "while registering the component's templates";
    // Counts printed before the modules register, for comparison with the count after unloading.
    m_out << "extension-modules " << mfc::DynLinkLibraries().size() << "\n";
    m_out << "modules " << QMGenModuleManager::GetModuleCount() << "\n";

    // The application lets its modules register their document templates.
    QMGenModuleManager::RegisterDocTemplates();
    QMCfwDocViewManager* manager = QMCfwDocViewManager::Instance();
    // Prints one line per component id. The name lambda shows "-" for a class the template leaves
    // null, and then a view of the template's view class, when there is one, is created and
    // deleted.
    for (LONG id : manager->GetComponentIds()) {
        const CDocTemplate* docTemplate = manager->GetDocTemplate(id);
        auto name = [](const CRuntimeClass* c) { return std::string(c ? c->m_lpszClassName : "-"); };
        m_out << "template " << id << " resource " << docTemplate->m_nIDResource << " document "
              << name(docTemplate->m_pDocClass) << " frame " << name(docTemplate->m_pFrameClass) << " view "
              << name(docTemplate->m_pViewClass) << "\n";
        // The view is made as the template makes it, and freed again.
        if (docTemplate->m_pViewClass) delete docTemplate->m_pViewClass->CreateObject();
    }

    // The templates name the library's classes: they go before the library does.
    manager->RemoveDocTemplates();
    FreeLibrary(module);
    // Printed after FreeLibrary, so the output shows the module count once the library is gone.
    m_out << "modules " << QMGenModuleManager::GetModuleCount() << "\n";
    return 0;
}

}  // namespace tracking_host
