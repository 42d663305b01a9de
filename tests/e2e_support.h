#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "handles.h"

// The end-to-end tests start the real updater.exe (it lies beside the test executable) and
// watch it from outside, as a user's desktop would: its window, its texts, its exit.
namespace e2e {

using namespace std::chrono_literals;

// The folder that holds the test executable, updater.exe and test_client.exe.
std::wstring binDir();

// A started updater.exe. Ends the process (if still running) when it goes.
class UpdaterProcess {
public:
    // Starts `exe` (a file name in binDir() or a full path) with a command line of its quoted
    // path, a blank and `arguments` exactly as given (nothing appended when empty). `environment`
    // is a full environment block (each entry NUL-terminated, one more NUL), or none to pass
    // the test's own. `inheritHandles`: whether the updater inherits the test's inheritable handles.
    static UpdaterProcess start(const std::wstring& arguments, const std::wstring& exe = L"updater.exe",
                                const std::optional<std::wstring>& environment = std::nullopt,
                                bool inheritHandles = false);
    // As start, but the process waits before its first instruction until resume(): several
    // runs can then begin at one moment.
    static UpdaterProcess startSuspended(const std::wstring& arguments, const std::wstring& exe = L"updater.exe");
    void resume();

    // The main window of the process, once it is visible (0 on time-out).
    HWND waitForWindow(std::chrono::milliseconds timeout = 15s);
    // When the last look that did not find the window began: it was shown after that moment.
    // A measure from here never counts the window as shown later than it was, however late a
    // loaded machine lets the test look again.
    std::chrono::steady_clock::time_point notShownAt() const { return notShownAt_; }
    HWND window() const { return window_; }
    // The status line: the window's one static child.
    HWND label() const;

    std::wstring title() const;
    std::wstring statusText() const;
    // Polls the status text until it equals `text` (true) or the time-out ends (false).
    bool waitForStatus(const std::wstring& text, std::chrono::milliseconds timeout = 15s) const;

    // Waits for the process to end; its exit code, or nullopt on time-out.
    std::optional<DWORD> waitForExit(std::chrono::milliseconds timeout = 15s);
    bool running() const;
    DWORD processId() const { return processId_; }
    HANDLE process() const { return process_.get(); }

    UpdaterProcess(UpdaterProcess&&) = default;
    UpdaterProcess& operator=(UpdaterProcess&&) = default;
    ~UpdaterProcess();

private:
    UpdaterProcess() = default;
    static UpdaterProcess start(const std::wstring& arguments, const std::wstring& exe,
                                const std::optional<std::wstring>& environment, bool inheritHandles, DWORD flags);
    KernelHandle process_;
    KernelHandle thread_;  // kept while suspended, for resume()
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    std::chrono::steady_clock::time_point notShownAt_;
};

// The text of any window, read with WM_GETTEXT (works across processes).
std::wstring windowText(HWND window);

// The UTF-16 text for a UTF-8 literal in a test.
std::wstring wide(const std::string& utf8);

}  // namespace e2e
