#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "call_queue.h"
#include "error.h"

// A small window layer over plain Win32: a window is described as data and built in one
// call; a vertical box lays out its labels; functions reach the window's thread through a
// queue that the message loop runs. Sizes in a description are in 1/96 inch and scale with
// the window's DPI.
namespace ui {

class Window;
class Label;

// How a label places its text.
enum class TextAlignment {
    Default = 0,  // as Near
    Near = 1,     // at the left edge, vertically centred
    Centre = 2,   // centred both ways, over the full width the layout gives the label
    Far = 3,      // at the right edge, vertically centred
};

struct Size {
    int width = 0;
    int height = 0;
};

// Children stacked top to bottom.
struct VBox {
    int margin = 9;   // on each of the four sides
    int spacing = 6;  // between children
};

struct LabelDescription {
    std::string text;
    TextAlignment textAlignment = TextAlignment::Default;
    Label** assignTo = nullptr;  // filled as soon as the label exists
};

struct WindowDescription {
    std::string title;
    Size size;  // outer size, frame and caption included
    VBox layout;
    std::vector<LabelDescription> children;
    Window** assignTo = nullptr;  // filled as soon as the window exists, before its children
};

// Builds the window on the calling thread, which becomes the window's thread, and shows it
// without activating it before it returns: title, texts and size are in place before the
// first paint.
Error build(const WindowDescription& description);

class Window {
public:
    // The system window; 0 once the window has been closed.
    HWND handle() const noexcept;

    // Queues `function` to run on the window's thread, after those queued before it, from
    // the message loop. Any thread may call it; it never waits for the window's thread.
    void queue(std::function<void()> function);

    // Sends WM_CLOSE, which closes and destroys the window. Window's thread only.
    void close();

    // The message loop: serves the thread's windows until this one has been destroyed (0),
    // a quit message arrives (its code) or retrieving a message fails (-1).
    int run();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

private:
    friend struct Toolkit;
    // Only the toolkit can name the key, so only it makes windows; it keeps each one at a fixed
    // address until the process ends, so `mw` stays valid (closed, not gone) after a close.
    struct Key {
        explicit Key() = default;
    };

public:
    explicit Window(Key) {}

private:
    std::atomic<HWND> handle_{nullptr};  // read by any thread that queues; changed on the window's thread
    CallQueue queue_;
    // The rest belongs to the window's thread.
    std::vector<Label*> labels_;
    VBox layout_;
    int dpi_ = USER_DEFAULT_SCREEN_DPI;
    HFONT font_ = nullptr;  // its labels': the default at dpi_, or one given with WM_SETFONT
    bool building_ = true;
};

class Label {
public:
    // Replaces the whole text; an unchanged text sends nothing. "WM_SETTEXT failed" when the
    // control refuses it. Window's thread only.
    Error setText(std::string_view text);

    HWND handle() const noexcept;

    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

private:
    friend struct Toolkit;
    struct Key {
        explicit Key() = default;
    };

public:
    explicit Label(Key) {}

private:
    HWND handle_ = nullptr;     // the system static control; 0 once the window is destroyed
    Window* window_ = nullptr;  // the window it lies in, laid out again after a new text
};

}  // namespace ui
