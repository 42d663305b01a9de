// A client for the updater to start. It writes down what it was given, to "<its own path>.log":
// its command line, its own path, when its process was made and when it ran, where its
// standard handles lead, its SYSTEMROOT, and whether a handle that the test made inheritable
// in the updater reached it. Every start also adds a line to "<its own path>.starts", so that
// a test can count them.
// The sample builds also show a small window with their version, for the demonstration.

#include <windows.h>

#include <cstdio>
#include <string>

#include "growing_buffer.h"
#include "std_handles.h"
#include "utf.h"

#ifndef CLIENT_VERSION
#define CLIENT_VERSION "test"
#endif
#define WIDEN_(text) L##text
#define WIDEN(text) WIDEN_(text)

namespace {

std::wstring modulePath() {
    return executablePath().text;
}

std::wstring variable(const wchar_t* name) {
    auto value = callWithGrowingBuffer(
        [name](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name, buffer, size); });
    return value.text.empty() ? L"<unset>" : std::move(value.text);
}

// The moment this process was made, in 100 ns units of the system clock (a FILETIME).
unsigned long long creationTime() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// One line per start, appended whole: starts that overlap each add their own.
void countStart() {
    const std::wstring path = modulePath() + L".starts";
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

void writeLog() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);

    std::string inherited = "untested";
    const std::wstring marker = variable(L"UPDATER_TEST_INHERITABLE_HANDLE");
    if (marker != L"<unset>") {
        const auto value = static_cast<uintptr_t>(std::stoull(marker, nullptr, 16));
        DWORD flags = 0;
        inherited = GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "present" : "absent";
    }

    std::string log;
    log += "version=" CLIENT_VERSION "\n";
    log += "commandLine=" + toUtf8(GetCommandLineW()) + "\n";
    log += "module=" + toUtf8(modulePath()) + "\n";
    log += "qpc=" + std::to_string(now.QuadPart) + "\n";
    log += "qpf=" + std::to_string(frequency.QuadPart) + "\n";
    log += "created=" + std::to_string(creationTime()) + "\n";
    log += "stdin=" + describeStandardHandle(STD_INPUT_HANDLE) + "\n";
    log += "stdout=" + describeStandardHandle(STD_OUTPUT_HANDLE) + "\n";
    log += "stderr=" + describeStandardHandle(STD_ERROR_HANDLE) + "\n";
    log += "systemroot=" + toUtf8(variable(L"SYSTEMROOT")) + "\n";
    log += "inheritedHandle=" + inherited + "\n";

    // Written whole under a temporary name, then moved, so a reader never sees half of it.
    const std::wstring path = modulePath() + L".log";
    const std::wstring partial = path + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, log.data(), static_cast<DWORD>(log.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

#ifdef CLIENT_SHOWS_WINDOW
// The demonstration's client: a window that says which version runs, for a few seconds.
void showVersion() {
    const std::wstring text = L"Sample client, version " WIDEN(CLIENT_VERSION);
    HWND window = CreateWindowExW(0, L"STATIC", text.c_str(), WS_OVERLAPPEDWINDOW | SS_CENTER | SS_CENTERIMAGE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 360, 120, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(nullptr, 0, 6000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageW(&msg);
    }
}
#endif

}  // namespace

int main() {
    countStart();
    writeLog();
#ifdef CLIENT_SHOWS_WINDOW
    showVersion();
#endif
    return 0;
}
