// user32: no windows exist here, so every message gets the default answer.
#include "win/user.h"

extern "C" LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return 0; }
