// The observer of what the user would see, and the message pump.
#include "afxwin.h"
#include "internal.h"
#include "mfc/ui.h"

namespace {
mfc::UiObserver* g_observer = nullptr;
// A handler that posts on every message would keep the pump busy for ever; it stops here and
// leaves the rest queued.
constexpr int kPumpLimit = 100000;
}  // namespace

namespace mfc {

UiObserver* SetUiObserver(UiObserver* observer)
{
    UiObserver* previous = g_observer;
    g_observer = observer;
    return previous;
}

int PumpMessages()
{
    int taken = 0;
    MSG msg;
    while (taken < kPumpLimit && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++taken;
        if (msg.hwnd) {
            detail::Send(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        } else if (CWinApp* app = AfxGetApp()) {
            app->PreTranslateMessage(&msg);
        }
    }
    return taken;
}

}  // namespace mfc

namespace mfc::detail {
UiObserver* Observer() { return g_observer; }
}  // namespace mfc::detail
