// The window layer in-process: the layout arithmetic as tables, then a real status window at
// the prefix's DPI (its size, font, class, minimum size, DPI change, text replacement, close).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Outer size, margin and font character height by DPI.
struct DpiRow {
    int dpi;
    int width;
    int height;
    int margin;
    int characterHeight;
};

constexpr DpiRow dpiTable[] = {
    {96, 300, 175, 9, 11},   {120, 375, 219, 11, 13}, {144, 450, 263, 14, 16},  // 263: a half rounds up
    {168, 525, 306, 16, 19}, {192, 600, 350, 18, 21},
};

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

LOGFONTW labelFont(HWND label) {
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font;
}

// Measured here in the label's own font: each line's width, and the font's line height.
SIZE measureLines(HWND label, const std::vector<std::wstring>& lines) {
    WindowDc dc(label);
    const HGDIOBJ old = ::SelectObject(dc.get(), reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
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

// A status window as the program builds it, closed when the test ends.
class StatusWindow : public testing::Test {
protected:
    void SetUp() override {
        const Error error = ui::build({.title = "Quorvane Halvetic (Ondrel)",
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

TEST_F(StatusWindow, IsBuiltAtThePrefixDpiAndShownWithoutActivation) {
    const int dpi = prefixDpi();
    ASSERT_EQ(systemDpiForWindow(hwnd_), dpi) << "the prefix does not run at the DPI this test was started for";
    const DpiRow* row = nullptr;
    for (const DpiRow& candidate : dpiTable) {
        if (candidate.dpi == dpi) row = &candidate;
    }
    ASSERT_TRUE(row) << "no table row for " << dpi;

    const RECT outer = outerRect(hwnd_);
    EXPECT_EQ(outer.right - outer.left, row->width);
    EXPECT_EQ(outer.bottom - outer.top, row->height);
    EXPECT_EQ(textOf(hwnd_), L"Quorvane Halvetic (Ondrel)");
    EXPECT_EQ(textOf(labelHwnd_), initialText);
    expectCentred(hwnd_, labelHwnd_, dpi, measureLines(labelHwnd_, {initialText}).cy);
    EXPECT_EQ(childRect(labelHwnd_).left, row->margin);

    const auto style = static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_STYLE));
    EXPECT_EQ(style & (WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS));
    EXPECT_TRUE(::GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    const auto labelStyle = static_cast<DWORD>(::GetWindowLongW(labelHwnd_, GWL_STYLE));
    EXPECT_EQ(labelStyle & SS_TYPEMASK, static_cast<DWORD>(SS_CENTER));
    EXPECT_FALSE(labelStyle & SS_NOPREFIX) << "an ampersand must stay a mnemonic";

    EXPECT_TRUE(::IsWindowVisible(hwnd_));
    EXPECT_NE(::GetActiveWindow(), hwnd_);
    EXPECT_NE(::GetForegroundWindow(), hwnd_);
}

TEST_F(StatusWindow, LabelHasTheDialogFontAtTheDpi) {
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
    // The test executable has no icon 7, so the class takes the system's.
    ASSERT_FALSE(::FindResourceW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(7), RT_GROUP_ICON));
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

TEST_F(StatusWindow, LoopGrowsATooSmallWindowToTheMinimumAndKeepsItsCorner) {
    // The system's own sizing already keeps to the minimum tracking size, so the window is made
    // too small another way: a wide text given while it is hidden, which lays nothing out.
    const std::wstring wide(120, L'W');
    const RECT before = outerRect(hwnd_);
    ::ShowWindow(hwnd_, SW_HIDE);
    ASSERT_FALSE(label_->setText(std::string(120, 'W')));
    ::ShowWindow(hwnd_, SW_SHOWNA);
    const SIZE minimum = expectedMinimum(hwnd_, labelHwnd_, prefixDpi(), {wide});
    ASSERT_GT(minimum.cx, before.right - before.left) << "the text must need a wider window";
    const RECT shown = outerRect(hwnd_);
    ASSERT_TRUE(EqualRect(&before, &shown)) << "nothing but the loop grows it";

    RECT inLoop{};
    window_->queue([&] {
        inLoop = outerRect(hwnd_);
        window_->close();
    });
    EXPECT_EQ(window_->run(), 0);
    EXPECT_EQ(inLoop.right - inLoop.left, minimum.cx);
    EXPECT_EQ(inLoop.bottom - inLoop.top, before.bottom - before.top) << "tall enough already";
    EXPECT_EQ(inLoop.left, before.left);
    EXPECT_EQ(inLoop.top, before.top);
}

TEST_F(StatusWindow, LoopKeepsAWindowThatIsLargeEnough) {
    const RECT before = outerRect(hwnd_);
    RECT inLoop{};
    window_->queue([&] {
        inLoop = outerRect(hwnd_);
        window_->close();
    });
    EXPECT_EQ(window_->run(), 0);
    EXPECT_TRUE(EqualRect(&inLoop, &before));
}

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
    expectCentred(hwnd_, labelHwnd_, newDpi, measureLines(labelHwnd_, {initialText}).cy);

    MINMAXINFO info{};
    ::SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, expectedMinimum(hwnd_, labelHwnd_, newDpi, {initialText}).cx);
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
