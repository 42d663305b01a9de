#pragma once

#include <windows.h>

#include <cstdlib>

#include "run_time_binding.h"

// The DPI of the Wine prefix the test runs in: the test properties set it for each run.
inline int prefixDpi() {
    const char* value = std::getenv("UPDATER_TEST_DPI");
    return value ? std::atoi(value) : 96;
}

// The status window's sizes by DPI: outer size, margin and font character height, each taken
// to the nearest pixel with a half going away from zero.
struct DpiRow {
    int dpi;
    int width;
    int height;
    int margin;
    int characterHeight;
};

inline constexpr DpiRow dpiTable[] = {
    {96, 300, 175, 9, 11},   {120, 375, 219, 11, 13}, {144, 450, 263, 14, 16},  // 263: a half rounds up
    {168, 525, 306, 16, 19}, {192, 600, 350, 18, 21},
};

// The row for `dpi`, or none.
inline const DpiRow* dpiRow(int dpi) {
    for (const DpiRow& row : dpiTable) {
        if (row.dpi == dpi) return &row;
    }
    return nullptr;
}

// The DPI that Windows reports for a window, asked directly rather than through the program's
// own layer (0 where the system lacks the call).
inline int systemDpiForWindow(HWND window) {
    using Function = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = boundAtRunTime<Function>(L"user32.dll", "GetDpiForWindow");
    return getDpiForWindow ? static_cast<int>(getDpiForWindow(window)) : 0;
}
