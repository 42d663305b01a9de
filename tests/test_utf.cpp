#include <gtest/gtest.h>

#include <string>

#include "utf.h"

namespace {

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(Utf, WellFormedTextRoundTrips) {
    const std::string samples[] = {
        "",
        "D:\\Apps\\client.exe",
        "客户端\\更新.exe",
        "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
        "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",  // beyond the first plane: surrogate pairs
    };
    for (const auto& utf8 : samples) EXPECT_EQ(toUtf8(toUtf16(utf8)), utf8) << utf8;
    EXPECT_EQ(toUtf16("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
    EXPECT_EQ(toUtf16("客"), std::wstring(L"\x5BA2"));
}

TEST(Utf, UnpairedSurrogatesBecomeReplacement) {
    const struct {
        std::wstring utf16;
        std::string utf8;
    } cases[] = {
        {L"a\xD800", "a" + replacement},  // high at the end
        {L"\xD800"
         L"b",
         replacement + "b"},                                        // high before an ordinary character
        {L"\xDC00\xD800", replacement + replacement},               // low before high: no pair
        {L"\xD800\xD800\xDC00", replacement + "\xF0\x90\x80\x80"},  // the second high pairs
        {L"\xDFFF"
         L"x",
         replacement + "x"},  // lone low
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf8(c.utf16), c.utf8);
}

TEST(Utf, MalformedUtf8BecomesReplacementPerBadByte) {
    const std::wstring r = L"\xFFFD";
    const struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"\x80"
         "a",
         r + L"a"},           // lone continuation byte
        {"\xE5\xAE", r + r},  // cut short at the end
        {"\xE5\xAE"
         "a",
         r + r + L"a"},                       // cut short before an ordinary character
        {"\xC0\x80", r + r},                  // overlong NUL
        {"\xE0\x80\xAF", r + r + r},          // overlong slash
        {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xFF"
         "b\xFE",
         r + L"b" + r},  // bytes that never occur
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

}  // namespace
