#pragma once

#include <windows.h>

// The DPI calls of newer Windows, bound at run time, with the older calls as fallback on a
// system that lacks them.
namespace ui {

// The window's own DPI: GetDpiForWindow, else LOGPIXELSY of the window's device context.
int windowDpi(HWND window);

// Grows a client rectangle to the window rectangle for `style` at `dpi`
// (AdjustWindowRectExForDpi, else AdjustWindowRectEx at the system's DPI).
bool adjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi);

}  // namespace ui
