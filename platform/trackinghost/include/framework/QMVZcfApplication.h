// The tracking application as a host program plays it: the application object
// and its main window. Commands that reach the main window (a component posts
// one there to ask the host for something) are recorded:
//   posted-command ID
#pragma once

#include "afxwin.h"

class QMVZcfMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(QMVZcfMainFrame)
public:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class QMVZcfApplication : public CWinApp {
public:
    QMVZcfApplication() : CWinApp("tracking-host") {}
    // Makes the main window (a QMVZcfMainFrame titled from string resource 14000).
    BOOL InitInstance() override;
    // Destroys the main window.
    int ExitInstance() override;
};
