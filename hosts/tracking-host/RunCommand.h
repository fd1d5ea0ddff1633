// The run command of the tracking host: the tracking application opening the
// analysis component over an experiment, the user's steps in order, and the
// component closed again, with what happened printed as it happens.
//
//   tracking-host run [--experiment FILE] [--answer ID=yes|no]... [--editor yes[:label=TEXT]|no]...
//                     [DIALOG OPTIONS] STEP...
//
// (DialogOptions.h lists the options of the dialogs and the export.)
//
// The steps are a table (RunSteps): each has a name and takes the arguments it
// needs from those that follow it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DialogOptions.h"
#include "win/types.h"

class CFrameWnd;
class CView;
class QMVAnaDoc;
class QMVExperiment;
class QMVZcfApplication;
class QMVZcfHostInterface;

namespace tracking_host {

struct RunOptions {
    std::string experimentFile;               // --experiment; the sample experiment when empty
    std::vector<std::pair<LONG, int>> answers;  // --answer ID=yes|no: message box id, IDYES or IDNO
    // --editor yes[:label=TEXT]|no: the parameter editor's answers in order (confirmed, the new label).
    std::vector<std::pair<bool, std::optional<std::string>>> editorAnswers;
    DialogOptions dialogs;                      // --script, --input, --path, --export-directory, --fail
};

// The component opened over one experiment, as the tracking application keeps it.
class RunSession {
public:
    RunSession(std::ostream& out, std::ostream& err);
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Loads the library, lets the modules register their templates, builds the
    // document over the experiment, starts it, makes its frame and view, sends
    // the views action 100 and activates the document. False (with a message)
    // when the library does not load or the frame cannot be made; what was
    // opened is closed again.
    bool Open(const std::string& library, std::unique_ptr<QMVExperiment> experiment);
    // Deactivates the document, sends action 101, destroys the frame and view,
    // deletes the document, releases the templates and frees the library.
    // When it throws (memory that runs out) it may be called again: it goes on
    // with what is left and undoes nothing twice.
    void Close();

    QMVExperiment& GetExperiment() const { return *m_experiment; }
    QMVAnaDoc& GetDocument() const { return *m_document; }
    CFrameWnd* GetFrame() const { return m_frame; }
    // The frame's view (the component's grid), or null.
    CView* GetView() const;
    std::ostream& Out() const { return m_out; }
    // Writes a message for the user; false.
    bool Fail(const std::string& message) const;
    // Delivers the messages posted meanwhile (the application's message loop).
    void Pump() const;

private:
    std::ostream& m_out;
    std::ostream& m_err;
    std::unique_ptr<QMVExperiment> m_experiment;
    std::unique_ptr<QMVZcfApplication> m_application;
    std::unique_ptr<QMVZcfHostInterface> m_framework;
    HMODULE m_module = nullptr;
    QMVAnaDoc* m_document = nullptr;
    CFrameWnd* m_frame = nullptr;
    // What Close has still to undo besides the members above.
    bool m_templatesRegistered = false;
    bool m_applicationRunning = false;  // ExitInstance
    bool m_deactivate = false;          // the document's OnDeactivateComponent
    bool m_viewsSubscribed = false;     // the frame's views unsubscribed from the document
    bool m_listening = false;           // the host's notifications unregistered
};

// The arguments that follow a step's name, taken in order by the step.
class StepArguments {
public:
    StepArguments(const std::vector<std::string>& tokens, std::size_t next) : m_tokens(tokens), m_next(next) {}
    // The next token, or null when none is left (the caller's message says what was missing).
    const std::string* Take();
    // The next token without taking it, or null.
    const std::string* Peek() const;
    std::size_t Position() const { return m_next; }

private:
    const std::vector<std::string>& m_tokens;
    std::size_t m_next;
};

struct RunStep {
    std::string name;
    // How the step is written, for messages and the usage text ("units LENGTH TIME ROTATION").
    std::string usage;
    // Runs the step; false (after a message through RunSession::Fail) stops the run.
    std::function<bool(RunSession& session, StepArguments& arguments)> run;
};

// The steps run knows, in the order the usage text lists them.
const std::vector<RunStep>& RunSteps();

// Runs the steps over the experiment: 0 when every step ran, 1 when the
// experiment cannot be read, the component cannot be opened, a step fails
// (an unknown step, a missing or bad argument, an unknown name) or the
// component reported an error (an error line; the steps after it still run);
// the component is closed in every case.
int RunCommand(const RunOptions& options, const std::string& library, const std::vector<std::string>& steps,
               std::ostream& out, std::ostream& err);

// The options of run (before the first step); false (and a message) on bad usage.
bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& options, std::vector<std::string>& steps,
                     std::ostream& err);

}  // namespace tracking_host
