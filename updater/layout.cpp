#include "layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace ui::layout {

int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    const std::int64_t result = negative ? -rounded : rounded;
    if (result > INT_MAX || result < INT_MIN) return -1;
    return static_cast<int>(result);
}

int scaled(int units, int dpi) {
    return mulDiv(units, dpi, 96);
}

int fontCharacterHeight(int dpi) {
    return mulDiv(8, dpi, 72);
}

std::vector<std::wstring_view> textLines(std::wstring_view text) {
    std::vector<std::wstring_view> lines;
    for (;;) {
        const size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ' || line.back() == L'\t')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::wstring_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

Extent textExtent(const std::vector<Extent>& lineExtents) {
    Extent extent;
    for (const Extent& line : lineExtents) {
        extent.width = std::max(extent.width, line.width);
        extent.height += line.height;
    }
    return extent;
}

namespace {

int stackedHeight(int spacing, const std::vector<Extent>& texts) {
    int height = 0;
    for (const Extent& text : texts) height += text.height;
    if (!texts.empty()) height += spacing * static_cast<int>(texts.size() - 1);
    return height;
}

}  // namespace

std::vector<Box> stackLabels(Extent client, int margin, int spacing, const std::vector<Extent>& texts) {
    const int available = client.height - 2 * margin;
    int top = margin + std::max(0, available - stackedHeight(spacing, texts)) / 2;
    const int right = std::max(margin, client.width - margin);
    std::vector<Box> boxes;
    for (const Extent& text : texts) {
        boxes.push_back({margin, top, right, top + text.height});
        top += text.height + spacing;
    }
    return boxes;
}

Extent minimumClientSize(int margin, int spacing, const std::vector<Extent>& texts) {
    int width = 0;
    for (const Extent& text : texts) width = std::max(width, text.width);
    return {width + 2 * margin, stackedHeight(spacing, texts) + 2 * margin};
}

}  // namespace ui::layout
