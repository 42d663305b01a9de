#include "e2e_support.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "growing_buffer.h"
#include "utf.h"

namespace e2e {

namespace {

constexpr auto pollInterval = 20ms;

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && ::IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Polls `done` until it is true (true) or `timeout` has passed (false).
template <typename Done>
bool pollUntil(Done done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

}  // namespace

std::wstring binDir() {
    const std::wstring path = executablePath().text;
    return path.substr(0, path.find_last_of(L"\\/"));
}

UpdaterProcess UpdaterProcess::start(const std::wstring& arguments, const std::wstring& exe,
                                     const std::optional<std::wstring>& environment, bool inheritHandles) {
    return start(arguments, exe, environment, inheritHandles, 0);
}

UpdaterProcess UpdaterProcess::startSuspended(const std::wstring& arguments, const std::wstring& exe) {
    return start(arguments, exe, std::nullopt, false, CREATE_SUSPENDED);
}

void UpdaterProcess::resume() {
    if (thread_) ::ResumeThread(thread_.get());
    thread_.reset();
}

UpdaterProcess UpdaterProcess::start(const std::wstring& arguments, const std::wstring& exe,
                                     const std::optional<std::wstring>& environment, bool inheritHandles, DWORD flags) {
    const bool fullPath = exe.find_first_of(L"\\/") != std::wstring::npos;
    const std::wstring path = fullPath ? exe : binDir() + L"\\" + exe;
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;

    std::wstring environmentCopy = environment.value_or(std::wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    UpdaterProcess process;
    process.notShownAt_ = std::chrono::steady_clock::now();  // no window can exist before the process
    if (::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                         flags | (environment ? CREATE_UNICODE_ENVIRONMENT : 0),
                         environment ? environmentCopy.data() : nullptr, nullptr, &startup, &info)) {
        process.process_.reset(info.hProcess);
        KernelHandle thread(info.hThread);
        if (flags & CREATE_SUSPENDED) process.thread_ = std::move(thread);
        process.processId_ = info.dwProcessId;
        process.threadId_ = info.dwThreadId;
    }
    return process;
}

HWND UpdaterProcess::waitForWindow(std::chrono::milliseconds timeout) {
    if (!process_) return nullptr;
    pollUntil(
        [this] {
            const auto lookBegins = std::chrono::steady_clock::now();
            WindowSearch search{processId_, nullptr};
            ::EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&search));
            window_ = search.found;
            if (!window_) notShownAt_ = lookBegins;
            return window_ != nullptr || !running();
        },
        timeout);
    return window_;
}

HWND UpdaterProcess::label() const {
    return window_ ? ::FindWindowExW(window_, nullptr, L"Static", nullptr) : nullptr;
}

std::wstring UpdaterProcess::title() const {
    return windowText(window_);
}

std::wstring UpdaterProcess::statusText() const {
    return windowText(label());
}

bool UpdaterProcess::waitForStatus(const std::wstring& text, std::chrono::milliseconds timeout) const {
    return pollUntil([&] { return statusText() == text; }, timeout);
}

std::optional<DWORD> UpdaterProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
}

bool UpdaterProcess::running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

UpdaterProcess::~UpdaterProcess() {
    if (running()) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

std::wstring windowText(HWND window) {
    if (!window) return {};
    // One read into a buffer larger than any text of the program: asking for the length first
    // would race with a text replaced in between and cut the newer, longer one.
    std::wstring text(1024, L'\0');
    DWORD_PTR copied = 0;
    // With a time-out, so that a hung or ending process fails the test instead of holding it;
    // not SMTO_ABORTIFHUNG, which under Wine gives up at once on a window whose thread has not
    // asked for a message in five seconds, as a new process's may not have on a loaded machine.
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                               5000, &copied)) {
        return {};
    }
    text.resize(std::min<size_t>(copied, text.size() - 1));
    return text;
}

std::wstring wide(const std::string& utf8) {
    return toUtf16(utf8);
}

}  // namespace e2e
