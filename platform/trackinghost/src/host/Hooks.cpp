/*
 * Holds the host's process-wide test hooks in one State reached through S() and guarded by its
 * mutex: a bounded record of host events with an optional listener, scripted dialog answers,
 * switched-on faults and where jobs run. Record keeps events only between StartRecording and
 * Reset, the newest up to the limit, and TakeEvents hands them over and empties the record.
 * Message box answers stay keyed by id until Reset, while the other answers are queued and each is
 * used once.
 */
#include "trackinghost/Hooks.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "win/codepage.h"

namespace trackinghost {
namespace hooks {
namespace {

// A recursive mutex, so a thread that already holds the lock may lock it again.
struct State {
    std::recursive_mutex lock;
    bool recording = false;
    std::size_t limit = kDefaultRecordLimit;
    std::deque<HostEvent> events;
    std::size_t dropped = 0;
    std::function<void(const HostEvent&)> listener;
    std::map<LONG, int> messageBoxAnswers;
    std::deque<std::string> inputBoxAnswers;
    std::deque<std::string> pathDialogAnswers;
    std::deque<EditorAnswer> editorAnswers;
    std::set<Fault> faults;
    bool jobsInside = false;
};

// Built on the first call, which C++ makes thread-safe for a function-local static.
State& S()
{
    static State state;
    return state;
}

}  // namespace

// A limit of 0 becomes 1. Events already held beyond the new limit are cut from the oldest end
// without counting as dropped: with 5 held, StartRecording(2) keeps the newest 2 and dropped stays
// 0.
void StartRecording(std::size_t limit)
{
    std::lock_guard guard(S().lock);
    S().recording = true;
    S().limit = limit == 0 ? 1 : limit;
    S().dropped = 0;
    while (S().events.size() > S().limit) S().events.pop_front();
}

bool IsRecording()
{
    std::lock_guard guard(S().lock);
    return S().recording;
}

std::vector<HostEvent> TakeEvents()
{
    std::lock_guard guard(S().lock);
    std::vector<HostEvent> taken(S().events.begin(), S().events.end());
    S().events.clear();
    return taken;
}

void SetListener(std::function<void(const HostEvent&)> listener)
{
    std::lock_guard guard(S().lock);
    S().listener = std::move(listener);
}

void Record(const std::string& kind, const std::string& line)
{
    std::function<void(const HostEvent&)> listener;
    {
        std::lock_guard guard(S().lock);
        if (!S().recording) return;
    }
    // The platform's narrow texts are Windows-1252; a record line is UTF-8.
    HostEvent event{kind, win::ToUtf8(win::FromAnsi(line))};
    {
        // Checked again because Reset on another thread may have stopped recording while the text
        // was converted outside the lock.
        std::lock_guard guard(S().lock);
        if (!S().recording) return;
        S().events.push_back(event);
        // The oldest events go first, each one counted in dropped.
        while (S().events.size() > S().limit) {
            S().events.pop_front();
            ++S().dropped;
        }
        listener = S().listener;
    }
    // The listener is a copy taken under the lock and called after releasing it, so other threads
    // are not held up while it runs.
    if (listener) listener(event);
}

void SetMessageBoxAnswer(LONG id, int answer)
{
    std::lock_guard guard(S().lock);
    // A later answer for the same id replaces the earlier one; finding it does not remove it.
    S().messageBoxAnswers[id] = answer;
}

std::optional<int> FindMessageBoxAnswer(LONG id)
{
    std::lock_guard guard(S().lock);
    auto it = S().messageBoxAnswers.find(id);
    if (it == S().messageBoxAnswers.end()) return std::nullopt;
    return it->second;
}

namespace {
// Takes the lock itself, so callers pass a queue of S() unlocked; nullopt when the queue is empty.
template <class T>
std::optional<T> TakeFront(std::deque<T>& queue)
{
    std::lock_guard guard(S().lock);
    if (queue.empty()) return std::nullopt;
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}
}  // namespace

void QueueInputBoxAnswer(std::string text)
{
    std::lock_guard guard(S().lock);
    S().inputBoxAnswers.push_back(std::move(text));
}

std::optional<std::string> TakeInputBoxAnswer() { return TakeFront(S().inputBoxAnswers); }

void QueuePathDialogAnswer(std::string path)
{
    std::lock_guard guard(S().lock);
    S().pathDialogAnswers.push_back(std::move(path));
}

std::optional<std::string> TakePathDialogAnswer() { return TakeFront(S().pathDialogAnswers); }

void QueueEditorAnswer(EditorAnswer answer)
{
    std::lock_guard guard(S().lock);
    S().editorAnswers.push_back(std::move(answer));
}

// With none queued, a default-constructed EditorAnswer.
EditorAnswer TakeEditorAnswer() { return TakeFront(S().editorAnswers).value_or(EditorAnswer{}); }

void SetFault(Fault fault, bool on)
{
    std::lock_guard guard(S().lock);
    if (on)
        S().faults.insert(fault);
    else
        S().faults.erase(fault);
}

bool HasFault(Fault fault)
{
    std::lock_guard guard(S().lock);
    return S().faults.count(fault) != 0;
}

void SetJobsDoneInHandleAction(bool inside)
{
    std::lock_guard guard(S().lock);
    S().jobsInside = inside;
}

bool JobsDoneInHandleAction()
{
    std::lock_guard guard(S().lock);
    return S().jobsInside;
}

void Reset()
{
    std::lock_guard guard(S().lock);
    S().recording = false;
    S().limit = kDefaultRecordLimit;
    S().events.clear();
    S().dropped = 0;
    S().listener = nullptr;
    S().messageBoxAnswers.clear();
    S().inputBoxAnswers.clear();
    S().pathDialogAnswers.clear();
    S().editorAnswers.clear();
    S().faults.clear();
    S().jobsInside = false;
}

}  // namespace hooks

// Escapes quote and backslash with a backslash, and bytes below 0x20 and 0x7F as \x with two
// upper-case hex digits; bytes from 0x80 up pass unchanged. For example a, TAB, b gives "a\x09b".
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Written as the hosts write every other control character, TAB, CR and LF included.
            static constexpr char kHex[] = "0123456789ABCDEF";
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0x0F];
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace trackinghost
