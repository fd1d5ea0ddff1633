// What a test or the tracking host sets and reads around the host platform:
// scripted answers for the host's questions (message box, input box, path
// dialog, parameter editor), faults of the file, directory and export calls,
// whether asynchronous jobs finish inside HandleAction, and the record of what
// happened (calls, reports, notifications), each as a line the host prints.
//
// Recording is off until StartRecording; it keeps at most the given number of
// events (the latest ones) and counts what it dropped. A listener, when set,
// sees every event while recording is on, as it happens. Reset puts everything
// back: no recording, no listener, no answers, no faults, jobs finished later.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace trackinghost {

// One thing that happened: its kind (the line's first word, "message-box",
// "error", "host-notify", ...) and the whole line, in UTF-8.
struct HostEvent {
    std::string kind;
    std::string line;
};

namespace hooks {

inline constexpr std::size_t kDefaultRecordLimit = 100000;

void StartRecording(std::size_t limit = kDefaultRecordLimit);
bool IsRecording();
// The events recorded so far, oldest first; the record is emptied.
std::vector<HostEvent> TakeEvents();
void SetListener(std::function<void(const HostEvent&)> listener);
// Adds an event (the platform's own calls use this); nothing when recording is off.
// The line is given in the platform's narrow text (Windows-1252) and kept as UTF-8.
void Record(const std::string& kind, const std::string& line);

// Message box answers (IDYES 6, IDNO 7, IDOK 1, IDCANCEL 2), keyed on the box's
// warning id, or on its text id when it has none. An answer stays until changed.
// A question without an answer gets No; a box with only OK answers OK.
void SetMessageBoxAnswer(LONG id, int answer);
std::optional<int> FindMessageBoxAnswer(LONG id);

// Input box and path dialog answers, used in order; none left: cancelled.
void QueueInputBoxAnswer(std::string text);
std::optional<std::string> TakeInputBoxAnswer();
void QueuePathDialogAnswer(std::string path);
std::optional<std::string> TakePathDialogAnswer();

// The parameter property editor's answers, used in order; none left: not confirmed.
// A confirmed answer with a label gives the edited parameter that label.
struct EditorAnswer {
    bool confirm = false;
    std::optional<std::string> label;
};
void QueueEditorAnswer(EditorAnswer answer);
EditorAnswer TakeEditorAnswer();

// Injected faults: directory creation fails, the export session does not start,
// the export table does not open, closing the table answers false. An injected
// fault leaves no service error text.
enum class Fault { CreateDirectory, StartSession, Open, Close };
void SetFault(Fault fault, bool on = true);
bool HasFault(Fault fault);

// Whether asynchronous jobs are run to their end inside HandleAction (true) or
// left for the action's progress dialog (false, the default). An action whose
// jobs are left waits in the platform's list of pending actions, which holds a
// reference to it; only its progress dialog runs its jobs and takes it off the
// list, so an action that never gets a dialog stays there until the process ends.
void SetJobsDoneInHandleAction(bool inside);
bool JobsDoneInHandleAction();

void Reset();

}  // namespace hooks

// A text quoted for a record line: "..." with \" and \\ escaped and every control
// character (U+0000-U+001F, U+007F; TAB, CR and LF too) written \xHH, as the hosts write them.
std::string Quoted(const std::string& text);

}  // namespace trackinghost
