// What tracking-host run adds for the component's dialogs and its export: the
// options that script the user's answers (dialog scripts, input box and path
// dialog answers), set the experiment's export directory and inject faults of
// the export; the printer of what the dialogs show; and the steps that press a
// panel entry's settings button or send a command through the frame.
//
//   --script ID=ACTIONS      the script of the next opening of dialog ID (repeatable, in order)
//   --input TEXT             the next input box answer (repeatable)
//   --path DIR               the next path dialog answer (repeatable)
//   --export-directory DIR   the experiment's export directory (kind 8), a path of this machine
//   --fail create-directory|start-session|open|close   an injected fault (repeatable)
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mfc/ui.h"
#include "trackinghost/Hooks.h"

class QMVExperiment;

namespace tracking_host {

struct RunStep;

struct DialogOptions {
    std::vector<std::pair<UINT, mfc::DialogScript>> scripts;
    std::vector<std::string> inputs;
    std::vector<std::string> paths;
    std::optional<std::string> exportDirectory;  // a path of this machine, as given
    std::vector<trackinghost::hooks::Fault> faults;
};

enum class OptionResult { Taken, Unknown, Bad };
// Takes one option with its value when it is one of the above; Bad after a message on err.
OptionResult ParseDialogOption(const std::string& option, const std::string& value, DialogOptions& options,
                               std::ostream& err);

// Queues the scripts and answers and sets the faults (after the hooks were reset), and gives the
// experiment its export directory.
void ApplyDialogOptions(const DialogOptions& options, QMVExperiment& experiment);

// Prints what the user sees of the dialogs while it is alive:
//   dialog ID "TITLE"             a dialog is open (initialised)
//   control ...                   what a control shows, for the script's show
//   exchange-failed ID            the data exchange of the dialog refused OK
//   refused ACTION                a script action on a disabled or hidden control
//   dialog ID -> ok|cancel        the dialog closed
// A script that cannot be carried out is reported on err; the step that opened the dialog fails.
class DialogPrinter : public mfc::UiObserver {
public:
    DialogPrinter(std::ostream& out, std::ostream& err);
    ~DialogPrinter() override;
    DialogPrinter(const DialogPrinter&) = delete;
    DialogPrinter& operator=(const DialogPrinter&) = delete;

    void DialogInitialised(CDialog& dialog) override;
    void DialogShow(CDialog& dialog, int controlId) override;
    void ExchangeFailed(CWnd& window, UINT templateId) override;
    void DialogEnded(CDialog& dialog, INT_PTR result) override;
    void ActionRefused(CDialog& dialog, const mfc::DialogAction& action, const std::string& why) override;
    void ScriptError(UINT templateId, const std::string& message) override;

    // Whether a script failed since the last call.
    static bool TakeScriptFailed();

private:
    std::ostream& m_out;
    std::ostream& m_err;
    mfc::UiObserver* m_previous;
};

// The steps settings TITLE (the panel entry's settings button) and command ID (sent through the
// frame's routing, its update handler asked first: "command ID disabled" and nothing more when off).
RunStep SettingsStep();
RunStep CommandIdStep();

}  // namespace tracking_host
