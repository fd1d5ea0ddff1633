/*
 * Turns the dialog options of tracking-host run into a DialogOptions, then hands them to the mfc
 * and hook layers: dialog scripts, input box and path dialog answers, and faults are queued, and
 * the experiment gets its export directory. DialogPrinter installs itself as the UI observer for
 * its lifetime and prints dialog events. It records a failed script in a file-wide flag. The
 * settings and command steps act first and then take that flag, so a script failure during their
 * click or command makes that step fail. ApplyDialogOptions clears earlier scripts before queuing,
 * and a new printer resets the flag.
 */
#include "DialogOptions.h"

#include <charconv>
#include <utility>
#include <filesystem>

#include "Printable.h"
#include "RunCommand.h"
#include "afxwin.h"
#include "experiment/QMVExperiment.h"
#include "framework/QMVZcfViewControl.h"
#include "mfc/ui.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace tracking_host {
namespace {

// Set by ScriptError, reset by the DialogPrinter constructor, and read-and-cleared by
// TakeScriptFailed; it is static so the steps can check it without holding the printer.
bool g_scriptFailed = false;

// A text the user typed (UTF-8) as the platform's narrow text, and back.
std::string Ansi(const std::string& utf8) { return win::ToAnsi(win::FromUtf8(utf8)); }
std::string Utf8(const std::string& ansi) { return win::ToUtf8(win::FromAnsi(ansi)); }

// Accepts only a whole unsigned number: "33051" passes, while "", "12a" (stop short of end), "-1"
// and an out-of-range value all fail.
bool ParseId(const std::string& text, UINT& id)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, id);
    return !text.empty() && error == std::errc() && stop == end;
}

// Checks that the active panel has the entry before clicking, so a missing entry fails with a
// message rather than a silent click; the title goes to the panel as narrow text.
bool Settings(RunSession& session, StepArguments& arguments)
{
    const std::string* title = arguments.Take();
    if (!title) return session.Fail("settings needs the title of a panel entry");
    QMVZcfViewControl* panel = QMVZcfViewControl::GetActive();
    if (!panel || !panel->Find(Ansi(*title)))
        return session.Fail("the panel has no entry \"" + *title + "\" (is the component active?)");
    panel->ClickSettings(Ansi(*title));
    // A script that failed while the click ran was reported through ScriptError; taking the flag
    // here fails this step and clears it for the next one.
    if (DialogPrinter::TakeScriptFailed()) return session.Fail("a dialog script failed");
    return true;
}

bool Command(RunSession& session, StepArguments& arguments)
{
    const std::string* text = arguments.Take();
    UINT id = 0;
    if (!text || !ParseId(*text, id)) return session.Fail("command needs a command id (command 33051)");
    CFrameWnd* frame = session.GetFrame();
    if (!frame) return session.Fail("the component has no frame");
    // As the menu sends it: the update handler first, through the frame's routing.
    switch (mfc::ExecuteCommand(*frame, id)) {
    // A disabled command is printed, not a failure: the step still succeeds unless a script
    // failed.
    case mfc::CommandResult::Disabled:
        session.Out() << "command " << id << " disabled" << std::endl;
        break;
    case mfc::CommandResult::NoHandler:
        return session.Fail("nothing takes command " + *text);
    case mfc::CommandResult::Executed:
        break;
    }
    if (DialogPrinter::TakeScriptFailed()) return session.Fail("a dialog script failed");
    return true;
}

}  // namespace

OptionResult ParseDialogOption(const std::string& option, const std::string& value, DialogOptions& options,
                               std::ostream& err)
{
    // Splits at the first '=' only, so the actions may contain '='; "12=..." gives dialog 12,
    // while "=..." fails because the id is empty.
    if (option == "--script") {
        const std::size_t equals = value.find('=');
        UINT id = 0;
        if (equals == std::string::npos || !ParseId(value.substr(0, equals), id)) {
            err << "tracking-host: --script takes ID=ACTIONS, not " << hosts::PrintableUtf8(value) << "\n";
            return OptionResult::Bad;
        }
        try {
            // Scripts keep command-line order; several for one id are queued for its successive
            // openings.
            options.scripts.emplace_back(id, mfc::ParseDialogScript(std::string_view(value).substr(equals + 1)));
        } catch (const mfc::ScriptSyntaxError& error) {
            err << "tracking-host: bad script for dialog " << id << " (" << hosts::PrintableUtf8(value.substr(equals + 1))
                << "): " << hosts::PrintableUtf8(error.what()) << "\n";
            return OptionResult::Bad;
        }
        return OptionResult::Taken;
    }
    if (option == "--input") {
        // Converted to the platform's narrow text now, so the queued answer is what the component
        // reads.
        options.inputs.push_back(Ansi(value));
        return OptionResult::Taken;
    }
    if (option == "--path") {
        options.paths.push_back(Ansi(value));
        return OptionResult::Taken;
    }
    if (option == "--export-directory") {
        // Kept as typed; it is made absolute and converted only when applied.
        options.exportDirectory = value;
        return OptionResult::Taken;
    }
    if (option == "--fail") {
        using trackinghost::hooks::Fault;
        static const std::pair<const char*, Fault> kFaults[] = {{"create-directory", Fault::CreateDirectory},
                                                                {"start-session", Fault::StartSession},
                                                                {"open", Fault::Open},
                                                                {"close", Fault::Close}};
        // A repeated --fail is pushed again, not merged.
        for (const auto& [name, fault] : kFaults)
            if (value == name) {
                options.faults.push_back(fault);
                return OptionResult::Taken;
            }
        err << "tracking-host: --fail takes create-directory, start-session, open or close, not "
            << hosts::PrintableUtf8(value) << "\n";
        return OptionResult::Bad;
    }
    // Unknown lets the caller try its other option sets before calling the option bad.
    return OptionResult::Unknown;
}

void ApplyDialogOptions(const DialogOptions& options, QMVExperiment& experiment)
{
    // Drops scripts left from an earlier apply, so only these options' scripts are queued.
    mfc::ClearDialogScripts();
    for (const auto& [id, script] : options.scripts) mfc::QueueDialogScript(id, script);
    for (const std::string& text : options.inputs) trackinghost::hooks::QueueInputBoxAnswer(text);
    for (const std::string& path : options.paths) trackinghost::hooks::QueuePathDialogAnswer(path);
    for (trackinghost::hooks::Fault fault : options.faults) trackinghost::hooks::SetFault(fault);
    if (options.exportDirectory) {
        std::error_code ec;
        // Absolute against the current directory at apply time; if that fails, the path as given
        // is used.
        const std::filesystem::path absolute = std::filesystem::absolute(*options.exportDirectory, ec);
        experiment.SetDirectory(Expbs::DirExport,
                                win::ToAnsi(win::paths::FromNative((ec ? *options.exportDirectory : absolute.string()))));
    }
}

// ---------------------------------------------------------------------------

DialogPrinter::DialogPrinter(std::ostream& out, std::ostream& err)
    : m_out(out), m_err(err), m_previous(mfc::SetUiObserver(this))
{
    // Failures before this printer existed must not fail a later step; the previous observer was
    // saved for the destructor.
    g_scriptFailed = false;
}

DialogPrinter::~DialogPrinter()
{
    // Restores the observer that was there before, and drops scripts no dialog used, so they do
    // not reach later dialogs.
    mfc::SetUiObserver(m_previous);
    mfc::ClearDialogScripts();
}

bool DialogPrinter::TakeScriptFailed() { return std::exchange(g_scriptFailed, false); }

void DialogPrinter::DialogInitialised(CDialog& dialog)
{
    std::string title;
    dialog.GetWindowText(title);
    m_out << "dialog " << dialog.GetTemplateId() << " " << hosts::PrintableUtf8(trackinghost::Quoted(Utf8(title))) << std::endl;
}

void DialogPrinter::DialogShow(CDialog& dialog, int controlId)
{
    for (const std::string& line : mfc::DescribeControl(dialog, controlId)) m_out << hosts::PrintableUtf8(line) << std::endl;
}

void DialogPrinter::ExchangeFailed(CWnd&, UINT templateId) { m_out << "exchange-failed " << templateId << std::endl; }

void DialogPrinter::DialogEnded(CDialog& dialog, INT_PTR result)
{
    // Any result other than IDOK prints as cancel.
    m_out << "dialog " << dialog.GetTemplateId() << " -> " << (result == IDOK ? "ok" : "cancel") << std::endl;
}

void DialogPrinter::ActionRefused(CDialog&, const mfc::DialogAction& action, const std::string&)
{
    m_out << "refused " << hosts::PrintableUtf8(mfc::DescribeAction(action)) << std::endl;
}

void DialogPrinter::ScriptError(UINT templateId, const std::string& message)
{
    m_err << "tracking-host: the script of dialog " << templateId << " failed: " << hosts::PrintableUtf8(message) << "\n";
    // The step that opened the dialog sees this through TakeScriptFailed and fails.
    g_scriptFailed = true;
}

// Each step is its name, its usage text and its handler.
RunStep SettingsStep() { return {"settings", "settings TITLE", Settings}; }
RunStep CommandIdStep() { return {"command", "command ID", Command}; }

}  // namespace tracking_host
