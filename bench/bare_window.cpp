// The benchmark's reference for the status window: one top-level window with one static
// label, shown at once, ended when it is closed. It pays what any Win32 window program pays
// (process start, user32 and gdi32, a window, a label, the message loop), so the benchmark
// can subtract that from the updater's figures and keep only the updater's own cost.

#include <windows.h>

namespace {

// The same title and status text as the updater's window, so both draw the same glyphs.
constexpr wchar_t kTitle[] = L"Quorvane Halvetic (Ondrel)";
constexpr wchar_t kStatus[] = L"\u6B63\u5728\u66F4\u65B0\u5BA2\u6237\u7AEF...";
constexpr wchar_t kClass[] = L"BenchBareWindow";

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClass;
    if (!RegisterClassExW(&windowClass)) return 1;

    const HWND window = CreateWindowExW(0, kClass, kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 360, 110, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    // The window owns its label; both go when the window is destroyed.
    CreateWindowExW(0, L"STATIC", kStatus, WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 25, 330, 24, window, nullptr,
                    instance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
