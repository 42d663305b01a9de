#pragma once

#include <windows.h>

#include <cstdlib>

#include "run_time_binding.h"

// The DPI of the Wine prefix the test runs in: the test properties set it for each run.
inline int prefixDpi() {
    const char* value = std::getenv("UPDATER_TEST_DPI");
    return value ? std::atoi(value) : 96;
}

// The DPI that Windows reports for a window, asked directly rather than through the program's
// own layer (0 where the system lacks the call).
inline int systemDpiForWindow(HWND window) {
    using Function = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = boundAtRunTime<Function>(L"user32.dll", "GetDpiForWindow");
    return getDpiForWindow ? static_cast<int>(getDpiForWindow(window)) : 0;
}
