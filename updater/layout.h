#pragma once

#include <string_view>
#include <vector>

// The arithmetic of the window layout, free of Windows so that a table test reaches every row.
namespace ui::layout {

struct Extent {
    int width = 0;
    int height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

// number * numerator / denominator to the nearest whole number, a half going away from zero
// (as Windows' MulDiv); -1 when the denominator is 0 or the result does not fit an int.
int mulDiv(int number, int numerator, int denominator);

// A length in 1/96 inch at `dpi`, in pixels.
int scaled(int units, int dpi);

// The character height of an 8-point font at `dpi`, in pixels.
int fontCharacterHeight(int dpi);

// The lines of a text as it is measured: split at line feeds, each line without its trailing
// carriage returns, blanks and tabs. An empty text is one empty line.
std::vector<std::wstring_view> textLines(std::wstring_view text);

// The extent of a text from the extents of its lines: the widest line by the sum of heights.
Extent textExtent(const std::vector<Extent>& lineExtents);

// Places labels top to bottom in a client area of `client`: each as tall as its text, across
// the full width inside the margins, `spacing` apart, the block centred vertically in what the
// margins leave (an odd pixel goes below; the block starts at the top margin when it does not fit).
std::vector<Box> stackLabels(Extent client, int margin, int spacing, const std::vector<Extent>& texts);

// The client size the labels need: the widest text and the stacked heights, plus the margins.
Extent minimumClientSize(int margin, int spacing, const std::vector<Extent>& texts);

}  // namespace ui::layout
