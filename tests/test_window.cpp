// The window layer in-process: the layout arithmetic as tables, then a real status window at
// the prefix's DPI for what only its own process sees (fonts, class, minimum size, growth, DPI
// change, text replacement, close) and for the pixels it leaves on the screen after a resize.
// The program's own window (title, text, size and place at the DPI) is watched end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "default_font.h"
#include "handles.h"
#include "layout.h"
#include "run_time_binding.h"
#include "test_dpi.h"
#include "window.h"

namespace {

using ui::layout::Box;
using ui::layout::Extent;

}  // namespace

namespace ui::layout {
void PrintTo(const Box& box, std::ostream* out) {
    *out << "{" << box.left << ", " << box.top << ", " << box.right << ", " << box.bottom << "}";
}
void PrintTo(const Extent& extent, std::ostream* out) {
    *out << extent.width << "x" << extent.height;
}
}  // namespace ui::layout

namespace {

TEST(LayoutArithmetic, SizesByDpi) {
    for (const DpiRow& row : dpiTable) {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(ui::layout::scaled(300, row.dpi), row.width);
        EXPECT_EQ(ui::layout::scaled(175, row.dpi), row.height);
        EXPECT_EQ(ui::layout::scaled(9, row.dpi), row.margin);
        EXPECT_EQ(ui::layout::fontCharacterHeight(row.dpi), row.characterHeight);
        EXPECT_EQ(ui::defaultFontDescription(row.dpi).lfHeight, -row.characterHeight);
    }
}

TEST(LayoutArithmetic, MulDivRoundsAsWindowsDoes) {
    for (int number = -400; number <= 400; ++number) {
        for (const int numerator : {96, 120, 144, 168, 192, 7, -5}) {
            for (const int denominator : {96, 72, -96, 2, 3, 7}) {
                ASSERT_EQ(ui::layout::mulDiv(number, numerator, denominator), ::MulDiv(number, numerator, denominator))
                    << number << " * " << numerator << " / " << denominator;
            }
        }
    }
    EXPECT_EQ(ui::layout::mulDiv(5, 3, 0), -1);
    EXPECT_EQ(ui::layout::mulDiv(0x40000000, 4, 1), -1);  // does not fit
}

TEST(LayoutArithmetic, TextLines) {
    struct Row {
        std::wstring text;
        std::vector<std::wstring> lines;
    };
    const Row rows[] = {
        {L"", {L""}},
        {L"one line", {L"one line"}},
        {L"trailing  \t\r", {L"trailing"}},
        {L"  leading stays", {L"  leading stays"}},
        {L"a\r\nbb\n", {L"a", L"bb", L""}},
        {L"a\rb", {L"a\rb"}},  // a carriage return inside a line is no break
        {L"x \r \ny", {L"x", L"y"}},
    };
    for (const Row& row : rows) {
        const auto views = ui::layout::textLines(row.text);
        EXPECT_EQ(std::vector<std::wstring>(views.begin(), views.end()), row.lines) << testing::PrintToString(row.text);
    }
    EXPECT_EQ(ui::layout::textExtent({{30, 11}, {50, 11}, {0, 11}}), (Extent{50, 33}));
}

TEST(LayoutArithmetic, LabelsAreCentredInWhatTheMarginsLeave) {
    struct Row {
        const char* name;
        Extent client;
        int margin;
        int spacing;
        std::vector<Extent> texts;
        std::vector<Box> boxes;
    };
    const Row rows[] = {
        // 32 free rows less 11: 21, of which 10 go above and the odd one below.
        {"odd pixel below", {100, 50}, 9, 6, {{40, 11}}, {{9, 19, 91, 30}}},
        {"even split", {100, 51}, 9, 6, {{40, 11}}, {{9, 20, 91, 31}}},
        {"full width whatever the text", {100, 51}, 9, 6, {{500, 11}}, {{9, 20, 91, 31}}},
        {"too tall starts at the margin", {100, 20}, 9, 6, {{40, 11}}, {{9, 9, 91, 20}}},
        {"two labels one block", {100, 60}, 9, 6, {{10, 11}, {10, 13}}, {{9, 15, 91, 26}, {9, 32, 91, 45}}},
        {"no width left", {10, 50}, 9, 6, {{5, 11}}, {{9, 19, 9, 30}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ui::layout::stackLabels(row.client, row.margin, row.spacing, row.texts), row.boxes) << row.name;
    }
    EXPECT_EQ(ui::layout::minimumClientSize(9, 6, {{40, 11}}), (Extent{58, 29}));
    EXPECT_EQ(ui::layout::minimumClientSize(14, 6, {{40, 16}, {70, 32}}), (Extent{98, 82}));
}

std::wstring textOf(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT outerRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

RECT childRect(HWND child) {
    RECT rect = outerRect(child);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

HFONT fontOf(HWND window) {
    return reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
}

LOGFONTW labelFont(HWND label) {
    LOGFONTW font{};
    ::GetObjectW(fontOf(label), sizeof(font), &font);
    return font;
}

// Measured here in the label's own font: each line's width, and the font's line height.
SIZE measureLines(HWND label, const std::vector<std::wstring>& lines) {
    WindowDc dc(label);
    const HGDIOBJ old = ::SelectObject(dc.get(), fontOf(label));
    SIZE total{};
    for (const std::wstring& line : lines) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc.get(), line.c_str(), static_cast<int>(line.size()), &size);
        total.cx = std::max(total.cx, size.cx);
        total.cy += size.cy;
    }
    ::SelectObject(dc.get(), old);
    return total;
}

// The label as the layout must place it: as tall as its text, centred in what the margins leave.
void expectCentred(HWND window, HWND label, int dpi, int textHeight) {
    RECT client{};
    ::GetClientRect(window, &client);
    const int margin = ::MulDiv(9, dpi, 96);
    const RECT box = childRect(label);
    EXPECT_EQ(box.left, margin);
    EXPECT_EQ(box.right, client.right - margin);
    EXPECT_EQ(box.bottom - box.top, textHeight);
    EXPECT_EQ(box.top, margin + (client.bottom - 2 * margin - textHeight) / 2);
}

bool adjustForDpi(RECT& rect, HWND window, int dpi) {
    using Function = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    const auto adjust = boundAtRunTime<Function>(L"user32.dll", "AdjustWindowRectExForDpi");
    const auto style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE));
    return adjust ? adjust(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi))
                  : ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

const std::wstring initialText = L"\u6B63\u5728\u66F4\u65B0\u5BA2\u6237\u7AEF...";  // 正在更新客户端...

// A window of one centred status line, closed when the test ends.
class StatusWindow : public testing::Test {
protected:
    void SetUp() override {
        const Error error = ui::build({.title = "status window test",
                                       .size = {300, 175},
                                       .layout = ui::VBox{},
                                       .children = {{.text = "正在更新客户端...",
                                                     .textAlignment = ui::TextAlignment::Centre,
                                                     .assignTo = &label_}},
                                       .assignTo = &window_});
        ASSERT_FALSE(error) << error.text();
        ASSERT_TRUE(window_ && label_);
        hwnd_ = window_->handle();
        labelHwnd_ = label_->handle();
        ASSERT_TRUE(hwnd_ && labelHwnd_);
    }
    void TearDown() override {
        if (window_) window_->close();
    }

    ui::Window* window_ = nullptr;
    ui::Label* label_ = nullptr;
    HWND hwnd_ = nullptr;
    HWND labelHwnd_ = nullptr;
};

TEST_F(StatusWindow, WindowAndLabelHaveTheDialogFontAtTheDpi) {
    const LOGFONTW font = labelFont(labelHwnd_);
    EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg 2");
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(std::abs(font.lfHeight), ::MulDiv(8, prefixDpi(), 72));
    EXPECT_LT(font.lfHeight, 0) << "a character height, not a cell height";
    EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfOutPrecision, OUT_TT_PRECIS);
    EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(font.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
    EXPECT_NE(fontOf(hwnd_), nullptr) << "the main window answers WM_GETFONT";
    EXPECT_EQ(fontOf(hwnd_), fontOf(labelHwnd_));
}

TEST_F(StatusWindow, AFontGivenToTheWindowIsItsLabelsAndOutlivesADpiChange) {
    const int dpi = prefixDpi();
    FontHandle large(::CreateFontW(-::MulDiv(20, dpi, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS,
                                   L"MS Shell Dlg 2"));
    ASSERT_TRUE(large);
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(large.get()), TRUE);
    EXPECT_EQ(fontOf(hwnd_), large.get());
    EXPECT_EQ(fontOf(labelHwnd_), large.get());
    expectCentred(hwnd_, labelHwnd_, dpi, measureLines(labelHwnd_, {initialText}).cy);

    // The sender made the font for a DPI and remakes it for another; the window keeps it.
    const int newDpi = dpi == 96 ? 144 : 96;
    RECT suggested = outerRect(hwnd_);
    ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(fontOf(hwnd_), large.get());
    EXPECT_EQ(fontOf(labelHwnd_), large.get());

    // No font: the toolkit's own again, at the window's DPI.
    ::SendMessageW(hwnd_, WM_SETFONT, 0, TRUE);
    EXPECT_EQ(fontOf(hwnd_), ui::defaultFont(newDpi));
    EXPECT_EQ(fontOf(labelHwnd_), ui::defaultFont(newDpi));
    expectCentred(hwnd_, labelHwnd_, newDpi, measureLines(labelHwnd_, {initialText}).cy);
}

TEST_F(StatusWindow, ClassHasNoStylesTheArrowTheFaceColourAndTheSystemIcon) {
    wchar_t className[256] = {};
    ASSERT_GT(::GetClassNameW(hwnd_, className, 256), 0);
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), className, &info));
    EXPECT_EQ(info.style, 0u);
    EXPECT_EQ(info.hCursor, ::LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(info.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    // This executable carries the program's icon resources, so a class that took one of them
    // would show here; it has no icon 7, so the class takes the system's.
    const HMODULE self = ::GetModuleHandleW(nullptr);
    ASSERT_TRUE(::FindResourceW(self, MAKEINTRESOURCEW(2), RT_GROUP_ICON));
    ASSERT_TRUE(::FindResourceW(self, MAKEINTRESOURCEW(3), RT_ICON));
    ASSERT_FALSE(::FindResourceW(self, MAKEINTRESOURCEW(7), RT_GROUP_ICON));
    EXPECT_EQ(info.hIcon, ::LoadIconW(nullptr, IDI_APPLICATION));
    EXPECT_EQ(::GetClassLongPtrW(hwnd_, GCL_STYLE), 0u);
    EXPECT_EQ(reinterpret_cast<HICON>(::GetClassLongPtrW(hwnd_, GCLP_HICON)), ::LoadIconW(nullptr, IDI_APPLICATION));
}

// The text's one-line extent plus the margins, as an outer size at the window's DPI.
SIZE expectedMinimum(HWND window, HWND label, int dpi, const std::vector<std::wstring>& lines) {
    const SIZE text = measureLines(label, lines);
    const int margin = ::MulDiv(9, dpi, 96);
    RECT rect{0, 0, text.cx + 2 * margin, text.cy + 2 * margin};
    adjustForDpi(rect, window, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

TEST_F(StatusWindow, MinimumTrackingSizeIsTheTextPlusMarginsAndFrame) {
    MINMAXINFO info{};
    ::SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const SIZE minimum = expectedMinimum(hwnd_, labelHwnd_, prefixDpi(), {initialText});
    EXPECT_EQ(info.ptMinTrackSize.x, minimum.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, minimum.cy);
    EXPECT_LT(minimum.cx, outerRect(hwnd_).right - outerRect(hwnd_).left) << "the status text fits at the given size";
}

// A new text and the window's size: a shown window grows to the text's minimum at once, a hidden
// one (which lays nothing out) when its loop starts; a window large enough keeps its size. The
// top-left corner stays. The system's own sizing already keeps to the minimum tracking size, so
// only a new text can make the window too small.
struct GrowthCase {
    const char* name;
    int characters;  // of 'W', the status line's new text
    bool shown;      // while the text is set
    bool widens;     // the text needs more than the window's width
};

void PrintTo(const GrowthCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowGrowth : public StatusWindow, public testing::WithParamInterface<GrowthCase> {};

TEST_P(WindowGrowth, ReachesTheNewTextsMinimumAndKeepsItsCorner) {
    const std::wstring text(static_cast<size_t>(GetParam().characters), L'W');
    const RECT before = outerRect(hwnd_);
    if (!GetParam().shown) ::ShowWindow(hwnd_, SW_HIDE);
    ASSERT_FALSE(label_->setText(std::string(text.begin(), text.end())));
    if (!GetParam().shown) ::ShowWindow(hwnd_, SW_SHOWNA);
    const SIZE minimum = expectedMinimum(hwnd_, labelHwnd_, prefixDpi(), {text});
    const LONG width = std::max<LONG>(before.right - before.left, minimum.cx);
    const RECT grown{before.left, before.top, before.left + width, before.bottom};
    ASSERT_EQ(minimum.cx > before.right - before.left, GetParam().widens) << "the row's text does not fit its name";
    ASSERT_LT(minimum.cy, before.bottom - before.top) << "one line is never too tall";

    const RECT atOnce = outerRect(hwnd_);
    const RECT& expectedAtOnce = GetParam().shown ? grown : before;
    EXPECT_TRUE(EqualRect(&atOnce, &expectedAtOnce))
        << atOnce.left << "," << atOnce.top << " " << atOnce.right - atOnce.left << " wide, not "
        << expectedAtOnce.right - expectedAtOnce.left;

    RECT inLoop{};
    window_->queue([&] {
        inLoop = outerRect(hwnd_);
        window_->close();
    });
    EXPECT_EQ(window_->run(), 0);
    EXPECT_TRUE(EqualRect(&inLoop, &grown))
        << inLoop.left << "," << inLoop.top << " " << inLoop.right - inLoop.left << " wide, not " << width;
}

INSTANTIATE_TEST_SUITE_P(Texts, WindowGrowth,
                         testing::Values(GrowthCase{"WideTextOnAShownWindow", 120, true, true},
                                         GrowthCase{"WideTextOnAHiddenWindow", 120, false, true},
                                         GrowthCase{"FittingTextOnAShownWindow", 3, true, false},
                                         GrowthCase{"FittingTextOnAHiddenWindow", 3, false, false}),
                         [](const testing::TestParamInfo<GrowthCase>& row) { return std::string(row.param.name); });

// What the screen shows there, read back as it is, stale pixels included: a paint that the
// window is asked for (WM_PRINT, PrintWindow) would draw afresh and hide a missing repaint.
struct MemoryDcTraits {
    using Type = HDC;
    static Type empty() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DeleteDC(h); }
};
struct BitmapTraits {
    using Type = HBITMAP;
    static Type empty() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DeleteObject(h); }
};

std::vector<DWORD> screenPixels(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    WindowDc screen(nullptr);
    const UniqueHandle<MemoryDcTraits> memory(::CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const UniqueHandle<BitmapTraits> bitmap(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (memory && bitmap) {
        const HGDIOBJ old = ::SelectObject(memory.get(), bitmap.get());
        if (::BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY) && ::GdiFlush()) {
            std::memcpy(pixels.data(), bits, pixels.size() * sizeof(DWORD));
        }
        ::SelectObject(memory.get(), old);
    }
    return pixels;
}

// The bounds of the pixels that stand out from the face colour (right and bottom exclusive).
struct Ink {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = 0;
    int bottom = 0;
    bool any() const { return right > left; }
};

Ink inkIn(const std::vector<DWORD>& pixels, int width) {
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    const auto differs = [](int a, int b) { return std::abs(a - b) > 64; };
    Ink ink;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const DWORD pixel = pixels[i];  // 0x00RRGGBB
        if (differs(static_cast<int>((pixel >> 16) & 0xFF), GetRValue(face)) ||
            differs(static_cast<int>((pixel >> 8) & 0xFF), GetGValue(face)) ||
            differs(static_cast<int>(pixel & 0xFF), GetBValue(face))) {
            const int x = static_cast<int>(i % static_cast<size_t>(width));
            const int y = static_cast<int>(i / static_cast<size_t>(width));
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
        }
    }
    return ink;
}

void pumpMessages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Sizes a shown window goes through, as a user's drag on its border would.
struct ResizeCase {
    const char* name;
    std::vector<int> widths;  // outer widths in 1/96 inch, in turn; 0 for the window's minimum
};

void PrintTo(const ResizeCase& row, std::ostream* out) {
    *out << row.name;
}

class StatusOnScreen : public StatusWindow, public testing::WithParamInterface<ResizeCase> {};

TEST_P(StatusOnScreen, TextInkIsCentredAfterEachResize) {
    const int dpi = prefixDpi();
    // Other window tests share the display, this test's run at the other DPI among them: each
    // DPI has a place of its own, clear of the system's default positions at the top left, and
    // the window stays above every other.
    const POINT place = dpi == 96 ? POINT{650, 700} : POINT{650, 150};
    const RECT start = outerRect(hwnd_);
    const int height = start.bottom - start.top;
    ASSERT_TRUE(
        ::SetWindowPos(hwnd_, HWND_TOPMOST, place.x, place.y, start.right - start.left, height, SWP_NOACTIVATE));
    const int textWidth = measureLines(labelHwnd_, {initialText}).cx;

    // The text as the label draws it, centred across the client area and inside the label's
    // rows. Painting reaches the screen a little later (later still on a loaded machine): wait for it.
    const auto expectInkCentred = [&] {
        RECT client{};
        ::GetClientRect(hwnd_, &client);
        RECT onScreen = client;
        ::MapWindowPoints(hwnd_, HWND_DESKTOP, reinterpret_cast<POINT*>(&onScreen), 2);
        const RECT box = childRect(labelHwnd_);
        const auto centred = [&](const Ink& ink) {
            return ink.any() && std::abs((ink.left + ink.right) - client.right) <= 6 &&
                   ink.right - ink.left <= textWidth && ink.right - ink.left >= textWidth * 3 / 4 &&
                   ink.top >= box.top && ink.bottom <= box.bottom;
        };
        Ink ink;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            pumpMessages();
            ::Sleep(20);
            ink = inkIn(screenPixels(onScreen), client.right);
        } while (!centred(ink) && std::chrono::steady_clock::now() < end);
        EXPECT_TRUE(centred(ink)) << "ink from x " << ink.left << " to " << ink.right << ", y " << ink.top << " to "
                                  << ink.bottom << " in a client area " << client.right << " wide; the text is "
                                  << textWidth << " wide, its label from y " << box.top << " to " << box.bottom;
    };
    // Drawn once before any resize, as a window on screen is.
    expectInkCentred();

    for (const int units : GetParam().widths) {
        const int width = units ? ::MulDiv(units, dpi, 96) : expectedMinimum(hwnd_, labelHwnd_, dpi, {initialText}).cx;
        SCOPED_TRACE(testing::Message() << "outer width " << width);
        ASSERT_TRUE(::SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_EQ(outerRect(hwnd_).right - outerRect(hwnd_).left, width);
        expectInkCentred();
    }
}

INSTANTIATE_TEST_SUITE_P(Resizes, StatusOnScreen,
                         testing::Values(ResizeCase{"Widened", {500}}, ResizeCase{"NarrowedToItsMinimum", {0}},
                                         ResizeCase{"WidenedThenNarrowed", {600, 420}}),
                         [](const testing::TestParamInfo<ResizeCase>& row) { return std::string(row.param.name); });

TEST_F(StatusWindow, DpiChangeTakesTheSuggestedRectangleAndRescales) {
    const int newDpi = prefixDpi() == 96 ? 144 : 96;
    const RECT old = outerRect(hwnd_);
    RECT suggested{old.left + 20, old.top + 10, old.left + 20 + ::MulDiv(300, newDpi, 96),
                   old.top + 10 + ::MulDiv(175, newDpi, 96)};
    ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));

    const RECT now = outerRect(hwnd_);
    EXPECT_TRUE(EqualRect(&now, &suggested))
        << now.left << "," << now.top << " " << now.right - now.left << "x" << now.bottom - now.top;
    EXPECT_EQ(labelFont(labelHwnd_).lfHeight, -::MulDiv(8, newDpi, 72));
    EXPECT_EQ(fontOf(hwnd_), fontOf(labelHwnd_)) << "the main window's font follows the DPI with its label's";
    expectCentred(hwnd_, labelHwnd_, newDpi, measureLines(labelHwnd_, {initialText}).cy);

    MINMAXINFO info{};
    ::SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, expectedMinimum(hwnd_, labelHwnd_, newDpi, {initialText}).cx);
}

TEST_F(StatusWindow, DpiChangeWithoutItsRectangleIsIgnored) {
    const int newDpi = prefixDpi() == 96 ? 144 : 96;
    const RECT before = outerRect(hwnd_);
    const HFONT font = fontOf(hwnd_);
    ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), 0);
    const RECT after = outerRect(hwnd_);
    EXPECT_TRUE(EqualRect(&after, &before));
    EXPECT_EQ(fontOf(hwnd_), font);
    EXPECT_EQ(fontOf(labelHwnd_), font);
}

// Counts the WM_SETTEXT messages that reach the label.
WNDPROC labelProcedure = nullptr;
int setTextCount = 0;
LRESULT CALLBACK countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) ++setTextCount;
    return ::CallWindowProcW(labelProcedure, window, message, wParam, lParam);
}

TEST_F(StatusWindow, TextReplacementSendsOnlyANewTextAndLaysItOutAgain) {
    setTextCount = 0;
    labelProcedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(labelHwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingProcedure)));
    ASSERT_TRUE(labelProcedure);
    const RECT before = childRect(labelHwnd_);

    Error error = label_->setText("正在更新客户端...");
    EXPECT_FALSE(error) << error.text();
    EXPECT_EQ(setTextCount, 0) << "an unchanged text is not sent";

    // Two lines: the label must grow to both and stay centred.
    const std::wstring first = L"\u53C2\u6570\u9519\u8BEF";  // 参数错误
    const std::wstring second = L"second line";
    error = label_->setText("参数错误\nsecond line");
    EXPECT_FALSE(error) << error.text();
    EXPECT_EQ(setTextCount, 1);
    EXPECT_EQ(textOf(labelHwnd_), first + L"\n" + second);
    const int height = measureLines(labelHwnd_, {first, second}).cy;
    EXPECT_GT(height, before.bottom - before.top);
    expectCentred(hwnd_, labelHwnd_, prefixDpi(), height);

    ::SetWindowLongPtrW(labelHwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelProcedure));
}

TEST_F(StatusWindow, CloseDestroysTheWindowAndLeavesTheObjectsClosed) {
    window_->close();
    EXPECT_EQ(window_->handle(), nullptr);
    EXPECT_EQ(label_->handle(), nullptr);
    EXPECT_FALSE(::IsWindow(hwnd_));
    EXPECT_FALSE(::IsWindow(labelHwnd_));
    window_->close();  // a second close does nothing
    EXPECT_EQ(label_->setText("参数错误").text(), "WM_SETTEXT failed");
    EXPECT_EQ(window_->run(), 0) << "the loop of a closed window ends at once";
}

TEST_F(StatusWindow, LoopEndsWithTheCodeOfAQuitMessage) {
    ::PostQuitMessage(5);
    EXPECT_EQ(window_->run(), 5);
    EXPECT_TRUE(::IsWindow(hwnd_)) << "a quit message does not close the window";
}

TEST_F(StatusWindow, SystemCloseTakesTheCloseRoad) {
    ::PostMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(window_->run(), 0);
    EXPECT_EQ(window_->handle(), nullptr);
    EXPECT_FALSE(::IsWindow(hwnd_));
}

}  // namespace
