// The frame window of a component's view: an MDI child of the application's main window.
#pragma once

#include "afxwin.h"

class QMVZcfComponentFrameWnd : public CMDIChildWnd {
    DECLARE_DYNCREATE(QMVZcfComponentFrameWnd)
public:
    QMVZcfComponentFrameWnd() = default;
};
