// user32 as far as the libraries call it.
#pragma once

#include "win/types.h"

extern "C" {
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
}
