#include "window.h"

#include <commctrl.h>

#include <algorithm>
#include <deque>

#include "default_font.h"
#include "dpi.h"
#include "handles.h"
#include "layout.h"
#include "never_destroyed.h"
#include "srw_lock.h"
#include "utf.h"

namespace ui {

namespace {

constexpr wchar_t windowClassName[] = L"ClientUpdaterWindow";
constexpr wchar_t wakeMessageName[] = L"ClientUpdaterWindowQueueWake";
constexpr DWORD windowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS;
constexpr DWORD windowExStyle = WS_EX_CONTROLPARENT;
constexpr int firstLabelId = 100;  // clear of IDOK and IDCANCEL, which the dialog keys send

// Posted to a window to bring its loop to the next run of its queue; carries nothing.
std::atomic<UINT> wakeMessage{0};

struct ToolkitState {
    SRWLOCK lock = SRWLOCK_INIT;
    bool started = false;
    // Deques keep their elements in place as they grow: a Window* or Label* stays valid.
    std::deque<Window> windows;
    std::deque<Label> labels;
};

ToolkitState& toolkitState() {
    static NeverDestroyed<ToolkitState> state;
    return state.get();
}

// The module that holds this code, which owns the window class and the icon resource.
HINSTANCE thisModule() {
    static const char anchor = 0;
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<size_t>(std::max(0, ::GetWindowTextLengthW(window))) + 1, L'\0');
    const int length = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(0, length)));
    return text;
}

// A font selected into a device context for one scope.
class SelectedFont {
public:
    SelectedFont(HDC dc, HFONT font) noexcept : dc_(dc), old_(font ? ::SelectObject(dc, font) : nullptr) {}
    ~SelectedFont() {
        if (old_) ::SelectObject(dc_, old_);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A label's text as the layout sees it: measured in `font` without wrapping.
layout::Extent measureText(HWND label, HFONT font) {
    const std::wstring text = windowText(label);
    WindowDc dc(label);
    if (!dc.get()) return {};
    SelectedFont selected(dc.get(), font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.get(), &metrics);
    std::vector<layout::Extent> lines;
    for (const std::wstring_view line : layout::textLines(text)) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc.get(), line.data(), static_cast<int>(line.size()), &size);
        lines.push_back({static_cast<int>(size.cx), static_cast<int>(metrics.tmHeight)});
    }
    return layout::textExtent(lines);
}

DWORD labelStyle(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Centre:
            return SS_CENTER;
        case TextAlignment::Far:
            return SS_RIGHT;
        case TextAlignment::Default:
        case TextAlignment::Near:
            break;
    }
    return SS_LEFT;
}

}  // namespace

struct Toolkit {
    // Once per process, on the first build: common controls, the window class, the wake-up message.
    static Error startUp() {
        ToolkitState& state = toolkitState();
        ExclusiveLock hold(state.lock);
        if (state.started) return {};

        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
        if (!::InitCommonControlsEx(&controls))
            return windowsError("InitCommonControlsEx", "standard classes", ::GetLastError());

        const HINSTANCE module = thisModule();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Toolkit::windowProcedure;
        windowClass.hInstance = module;
        // The program carries no icon 7, so its windows show the system's application icon.
        windowClass.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(7));
        if (!windowClass.hIcon) windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        windowClass.lpszClassName = windowClassName;
        // A start-up that failed after this point left the class registered: that one serves.
        if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return windowsError("RegisterClassExW", "ClientUpdaterWindow", ::GetLastError());
        }

        const UINT wake = ::RegisterWindowMessageW(wakeMessageName);
        if (wake == 0) return windowsError("RegisterWindowMessageW", "ClientUpdaterWindowQueueWake", ::GetLastError());
        wakeMessage.store(wake);
        state.started = true;
        return {};
    }

    static Window& newWindow() {
        ToolkitState& state = toolkitState();
        ExclusiveLock hold(state.lock);
        return state.windows.emplace_back(Window::Key{});
    }

    static Label& newLabel() {
        ToolkitState& state = toolkitState();
        ExclusiveLock hold(state.lock);
        return state.labels.emplace_back(Label::Key{});
    }

    static Error build(const WindowDescription& description) {
        if (Error error = startUp()) return error;

        Window& window = newWindow();
        window.layout_ = description.layout;
        // Hidden, at the system's position and size, without a caption until the title is set.
        const HWND handle =
            ::CreateWindowExW(windowExStyle, windowClassName, L"", windowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, thisModule(), &window);
        if (!handle) return windowsError("CreateWindowExW", "main window", ::GetLastError());
        window.dpi_ = windowDpi(handle);
        window.font_ = defaultFont(window.dpi_);
        if (description.assignTo) *description.assignTo = &window;

        Error error = buildContent(window, handle, description);
        if (error) {
            // The slot keeps the window, closed: its loop then ends at once.
            ::DestroyWindow(handle);
            return error;
        }
        // Laid out before it is shown, so the first paint has the text in place.
        layOut(window, handle);
        ::ShowWindow(handle, SW_SHOWNA);
        window.building_ = false;
        return {};
    }

    static Error buildContent(Window& window, HWND handle, const WindowDescription& description) {
        int id = firstLabelId;
        for (const LabelDescription& child : description.children) {
            Label& label = newLabel();
            label.window_ = &window;
            // No SS_NOPREFIX: an ampersand marks a mnemonic, as in any dialog text.
            label.handle_ = ::CreateWindowExW(
                0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | labelStyle(child.textAlignment), 0, 0, 0, 0, handle,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), thisModule(), nullptr);
            if (!label.handle_) return windowsError("CreateWindowExW", "label", ::GetLastError());
            window.labels_.push_back(&label);
            ::SendMessageW(label.handle_, WM_SETFONT, reinterpret_cast<WPARAM>(window.font_), FALSE);
            if (child.assignTo) *child.assignTo = &label;
        }

        const int width = layout::scaled(description.size.width, window.dpi_);
        const int height = layout::scaled(description.size.height, window.dpi_);
        if (!::SetWindowPos(handle, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
            return windowsError("SetWindowPos", "main window", ::GetLastError());
        }

        if (!::SetWindowTextW(handle, toUtf16(description.title).c_str())) {
            return windowsError("SetWindowTextW", "main window", ::GetLastError());
        }
        for (size_t i = 0; i < description.children.size(); ++i) {
            if (Error error = window.labels_[i]->setText(description.children[i].text)) return error;
        }
        return {};
    }

    static std::vector<layout::Extent> measureTexts(const Window& window) {
        std::vector<layout::Extent> texts;
        for (const Label* label : window.labels_) {
            texts.push_back(label->handle_ ? measureText(label->handle_, window.font_) : layout::Extent{});
        }
        return texts;
    }

    // The labels placed by the vertical box, each as tall as its text, centred in the client area.
    static void layOut(const Window& window, HWND handle) {
        RECT client{};
        if (!::GetClientRect(handle, &client)) return;
        const std::vector<layout::Box> boxes =
            layout::stackLabels({client.right, client.bottom}, layout::scaled(window.layout_.margin, window.dpi_),
                                layout::scaled(window.layout_.spacing, window.dpi_), measureTexts(window));
        for (size_t i = 0; i < boxes.size(); ++i) {
            const HWND label = window.labels_[i]->handle_;
            const layout::Box& box = boxes[i];
            // The static control's class does not redraw on a horizontal resize, and a move would
            // copy its old bits along: without SWP_NOCOPYBITS the text stays where it was drawn.
            if (label) {
                ::SetWindowPos(label, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
            }
        }
    }

    // The smallest outer size that shows every text on its lines, margins and frame included.
    static SIZE minimumOuterSize(const Window& window, HWND handle) {
        const layout::Extent client =
            layout::minimumClientSize(layout::scaled(window.layout_.margin, window.dpi_),
                                      layout::scaled(window.layout_.spacing, window.dpi_), measureTexts(window));
        RECT outer{0, 0, client.width, client.height};
        adjustWindowRectForDpi(outer, static_cast<DWORD>(::GetWindowLongW(handle, GWL_STYLE)),
                               static_cast<DWORD>(::GetWindowLongW(handle, GWL_EXSTYLE)), window.dpi_);
        return {outer.right - outer.left, outer.bottom - outer.top};
    }

    // Applies the window's position and size again, grown where it is smaller than the minimum;
    // the top-left corner stays. A minimised or maximised window keeps the size the system gave it.
    static void growToMinimum(const Window& window, HWND handle) {
        RECT outer{};
        if (::IsIconic(handle) || ::IsZoomed(handle) || !::GetWindowRect(handle, &outer)) return;
        const SIZE minimum = minimumOuterSize(window, handle);
        const int width = std::max<int>(outer.right - outer.left, minimum.cx);
        const int height = std::max<int>(outer.bottom - outer.top, minimum.cy);
        ::SetWindowPos(handle, nullptr, outer.left, outer.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    static void textChanged(const Window& window) {
        const HWND handle = window.handle();
        if (window.building_ || !handle || !::IsWindowVisible(handle)) return;
        growToMinimum(window, handle);
        layOut(window, handle);
    }

    static void runQueue(Window& window) {
        for (CallQueue::Function& function : window.queue_.takeAll()) {
            if (function) function();
        }
    }

    // The window's font is its labels'.
    static void setFont(Window& window, HFONT font) {
        window.font_ = font;
        for (const Label* label : window.labels_) {
            if (label->handle_) ::SendMessageW(label->handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }

    static void redraw(HWND handle) {
        ::RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }

    // No font stands for the toolkit's default at the window's DPI. The texts are measured
    // anew, as after a new text.
    static void onSetFont(Window& window, HWND handle, HFONT font, bool redrawNow) {
        setFont(window, font ? font : defaultFont(window.dpi_));
        textChanged(window);
        if (redrawNow) redraw(handle);
    }

    static void onDpiChanged(Window& window, HWND handle, WPARAM wParam, const RECT& suggested) {
        // The toolkit's own font follows the DPI; a font given with WM_SETFONT is its sender's
        // to remake for the new DPI, as a control's font is.
        const bool ownFont = !window.font_ || window.font_ == defaultFont(window.dpi_);
        window.dpi_ = HIWORD(wParam);
        if (ownFont) {
            if (const HFONT font = defaultFont(window.dpi_)) setFont(window, font);
        }
        // Measured in the new font before the move, which keeps to the minimum size.
        ::SetWindowPos(handle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                       suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        // WM_SIZE does not come when the suggested size is the old one; the font changed anyway.
        layOut(window, handle);
        redraw(handle);
    }

    // Nothing here may throw into the system's dispatch: an exception ends the process instead.
    static LRESULT CALLBACK windowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        if (message == WM_NCCREATE) {
            auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
            window->handle_.store(handle);
            return ::DefWindowProcW(handle, message, wParam, lParam);
        }
        Window* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (!window) return ::DefWindowProcW(handle, message, wParam, lParam);

        switch (message) {
            case WM_SIZE:
                layOut(*window, handle);
                return 0;
            case WM_GETMINMAXINFO:
                // Also asked while the window is being created, before it has any text.
                if (!window->labels_.empty()) {
                    const SIZE minimum = minimumOuterSize(*window, handle);
                    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.cx, minimum.cy};
                    return 0;
                }
                break;
            case WM_DPICHANGED:
                // Without the rectangle the system proposes there is nothing to apply.
                if (lParam) onDpiChanged(*window, handle, wParam, *reinterpret_cast<const RECT*>(lParam));
                return 0;
            case WM_SETFONT:
                onSetFont(*window, handle, reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0);
                return 0;
            case WM_GETFONT:
                return reinterpret_cast<LRESULT>(window->font_);
            case WM_COMMAND:
                // Enter and Escape arrive as IDOK and IDCANCEL from the dialog keys: there is no
                // default or cancel button, so they do nothing.
                return 0;
            case WM_CLOSE:
                // Nothing refuses a close. The handle goes first, so the loop ends in its next pass.
                window->handle_.store(nullptr);
                ::DestroyWindow(handle);
                return 0;
            case WM_DESTROY:
                for (Label* label : window->labels_) label->handle_ = nullptr;
                // A WM_CLOSE sent from another thread runs inside GetMessageW, which goes on
                // waiting: this message lets the loop reach its next pass and see the handle 0.
                ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
                return 0;
            case WM_NCDESTROY:
                // Also when something other than WM_CLOSE destroyed the window.
                window->handle_.store(nullptr);
                ::SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
                break;
            default:
                break;
        }
        return ::DefWindowProcW(handle, message, wParam, lParam);
    }
};

Error build(const WindowDescription& description) {
    return Toolkit::build(description);
}

HWND Window::handle() const noexcept {
    return handle_.load();
}

void Window::queue(std::function<void()> function) {
    queue_.add(std::move(function));
    // Outside the queue's lock. A failed post leaves the function for the next message's pass;
    // a closed window has no loop left to wake.
    if (const HWND window = handle()) (void)::PostMessageW(window, wakeMessage.load(), 0, 0);
}

void Window::close() {
    if (const HWND window = handle()) (void)::SendMessageW(window, WM_CLOSE, 0, 0);
}

int Window::run() {
    if (const HWND window = handle()) {
        Toolkit::growToMinimum(*this, window);
        Toolkit::layOut(*this, window);
    }
    MSG message{};
    for (;;) {
        if (!handle()) return 0;
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return -1;
        // Read again: a message sent while GetMessageW waited may have destroyed the window.
        const HWND window = handle();
        if (!window || !::IsDialogMessageW(window, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        Toolkit::runQueue(*this);
    }
}

Error Label::setText(std::string_view text) {
    if (!handle_) return Error("WM_SETTEXT failed", ERROR_INVALID_WINDOW_HANDLE);
    const std::wstring wanted = toUtf16(text);
    if (windowText(handle_) == wanted) return {};
    if (::SendMessageW(handle_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wanted.c_str())) != TRUE) {
        return Error("WM_SETTEXT failed", ::GetLastError());
    }
    if (window_) Toolkit::textChanged(*window_);
    return {};
}

HWND Label::handle() const noexcept {
    return handle_;
}

}  // namespace ui
