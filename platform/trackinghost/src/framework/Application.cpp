/*
 * Main application and frame window: InitInstance creates the frame, every WM_COMMAND sent to the
 * frame is recorded before normal routing, and ExitInstance tears the frame down.
 */
#include "framework/QMVZcfApplication.h"
#include "trackinghost/Hooks.h"

IMPLEMENT_DYNCREATE(QMVZcfMainFrame, CMDIFrameWnd)

BOOL QMVZcfMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    trackinghost::hooks::Record("posted-command", "posted-command " + std::to_string(LOWORD(wParam)));
    return CMDIFrameWnd::OnCommand(wParam, lParam);
}

BOOL QMVZcfApplication::InitInstance()
{
    auto* frame = new QMVZcfMainFrame;
    // A frame whose window cannot be made deletes itself.
    if (!frame->LoadFrame(14000)) return FALSE;
    m_pMainWnd = frame;
    return TRUE;
}

int QMVZcfApplication::ExitInstance()
{
    if (m_pMainWnd) {
        CWnd* main = m_pMainWnd;
        // Cleared before DestroyWindow, because the frame deletes itself and the member would
        // otherwise point at freed memory.
        m_pMainWnd = nullptr;
        main->DestroyWindow();  // the frame deletes itself
    }
    return 0;
}
