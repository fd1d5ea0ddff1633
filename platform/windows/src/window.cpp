// user32's window handles and the process's message queue.
#include "win/window.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "win/kernel.h"
#include "win/winerror.h"

namespace {

// Any thread may post; the queue and the handle table are guarded by one lock.
struct Queue {
    std::mutex lock;
    std::deque<MSG> messages;
    std::unordered_set<HWND> live;
    // Handles start here and step by 4, so the first two are 0x10000 and 0x10004.
    ULONG_PTR nextHandle = 0x10000;  // above the range of small integer ids
};

Queue& TheQueue()
{
    static Queue* queue = new Queue;  // outlives every static destructor that might still post
    return *queue;
}

// Passed as hWnd to PeekMessageA, this selects only messages posted with no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

DWORD TickCount()
{
    using namespace std::chrono;
    // Milliseconds of the steady clock, cut to 32 bits, so the stamp wraps.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A null hWnd accepts messages for any window and for the thread; any other hWnd needs an exact
// match. A 0..0 range accepts every message number. Otherwise both bounds are inclusive, so
// 0x100..0x109 passes 0x100 and 0x109.
bool Passes(const MSG& msg, HWND hWnd, UINT low, UINT high)
{
    if (hWnd == kThreadMessagesOnly) {
        if (msg.hwnd) return false;
    } else if (hWnd && msg.hwnd != hWnd) {
        return false;
    }
    if (low == 0 && high == 0) return true;
    return msg.message >= low && msg.message <= high;
}

}  // namespace

extern "C" BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Queue& queue = TheQueue();
    std::lock_guard guard(queue.lock);
    // A null hWnd posts a thread message. Any other handle must come from CreateHandle and not yet
    // be destroyed.
    if (hWnd && !queue.live.contains(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    queue.messages.push_back(MSG{hWnd, Msg, wParam, lParam, TickCount(), POINT{0, 0}});
    return TRUE;
}

extern "C" BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Queue& queue = TheQueue();
    std::lock_guard guard(queue.lock);
    // Messages are searched in posting order, so the oldest one that passes is returned.
    auto it = std::find_if(queue.messages.begin(), queue.messages.end(),
                           [&](const MSG& msg) { return Passes(msg, hWnd, wMsgFilterMin, wMsgFilterMax); });
    if (it == queue.messages.end()) return FALSE;
    *lpMsg = *it;
    // Without PM_REMOVE the message stays queued, and the next peek sees it again.
    if (wRemoveMsg & PM_REMOVE) queue.messages.erase(it);
    return TRUE;
}

namespace win::window {

HWND CreateHandle()
{
    Queue& queue = TheQueue();
    std::lock_guard guard(queue.lock);
    HWND hWnd = reinterpret_cast<HWND>(queue.nextHandle);
    queue.nextHandle += 4;
    queue.live.insert(hWnd);
    return hWnd;
}

bool DestroyHandle(HWND hWnd)
{
    Queue& queue = TheQueue();
    std::lock_guard guard(queue.lock);
    if (!queue.live.erase(hWnd)) return false;
    // Messages still queued for the destroyed window are dropped, so no later peek returns a dead
    // handle.
    std::erase_if(queue.messages, [hWnd](const MSG& msg) { return msg.hwnd == hWnd; });
    return true;
}

}  // namespace win::window
