#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "long_path.h"

namespace {

// `start` padded with 'a' to exactly `bytes` bytes.
std::string padded(const std::string& start, size_t bytes) {
    return start + std::string(bytes - start.size(), 'a');
}

std::string repeated(const std::string& text, size_t times) {
    std::string result;
    for (size_t i = 0; i < times; ++i) result += text;
    return result;
}

struct FormCase {
    const char* name;
    std::string path;
    bool longPathMode;
    std::string expected;
};

void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowsPathForm : public testing::TestWithParam<FormCase> {};

TEST_P(WindowsPathForm, Table) {
    const auto& c = GetParam();
    EXPECT_EQ(windowsPathForm(c.path, c.longPathMode), c.expected);
}

const std::string tail = std::string(250, 'a');    // makes any path long
const std::string chinese82 = repeated("客", 82);  // 246 bytes in 82 characters

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowsPathForm,
    testing::Values(
        FormCase{"DriveAt247Unchanged", padded("C:\\Apps\\", 247), false, padded("C:\\Apps\\", 247)},
        FormCase{"DriveAt248Extended", padded("C:\\Apps\\", 248), false, "\\\\?\\" + padded("C:\\Apps\\", 248)},
        FormCase{"DigitDrive", padded("1:\\", 300), false, "\\\\?\\" + padded("1:\\", 300)},
        FormCase{"ChineseAt81CharactersUnchanged", "C:\\" + repeated("客", 81) + "a", false,
                 "C:\\" + repeated("客", 81) + "a"},                                                      // 247 bytes
        FormCase{"ChineseAt82CharactersExtended", "C:\\" + chinese82, false, "\\\\?\\C:\\" + chinese82},  // 249
        FormCase{"SlashesAndDoubledSeparators", "C:/Apps//x\\\\/" + tail, false, "\\\\?\\C:\\Apps\\x\\" + tail},
        FormCase{"DotElementsDropped", "C:\\.\\Apps\\.\\" + tail + "\\.", false, "\\\\?\\C:\\Apps\\" + tail},
        FormCase{"ThreeDotsAndDotNamesKept", "C:\\...\\.x\\" + tail, false, "\\\\?\\C:\\...\\.x\\" + tail},
        FormCase{"BareDriveGetsClosingBackslash", "C:" + repeated("\\.", 123), false, "\\\\?\\C:\\"},
        FormCase{"DotDotElementUnchanged", "C:\\Apps\\..\\" + tail, false, "C:\\Apps\\..\\" + tail},
        FormCase{"DotDotLastUnchanged", "C:/" + tail + "/..", false, "C:/" + tail + "/.."},
        FormCase{"RelativeUnchanged", padded("Apps\\", 300), false, padded("Apps\\", 300)},
        FormCase{"DriveRelativeUnchanged", padded("C:Apps\\", 300), false, padded("C:Apps\\", 300)},
        FormCase{"RootRelativeUnchanged", padded("\\Apps\\", 300), false, padded("\\Apps\\", 300)},
        FormCase{"TwoBackslashShareUnchanged", padded("\\\\server\\share\\", 300), false,
                 padded("\\\\server\\share\\", 300)},
        FormCase{"AlreadyExtendedUnchanged", padded("\\\\?\\C:\\", 300), false, padded("\\\\?\\C:\\", 300)},
        FormCase{"ShareWithSlashesMadeUnc", "//server/share//./" + tail, false, "\\\\?\\UNC\\server\\share\\" + tail},
        FormCase{"ShareWithOneSlashMadeUnc", "\\/server\\share\\" + tail, false, "\\\\?\\UNC\\server\\share\\" + tail},
        FormCase{"ShareAloneMadeUnc", "//server/" + tail, false, "\\\\?\\UNC\\server\\" + tail},
        FormCase{"ShareWithDotDotUnchanged", "//server/share/../" + tail, false, "//server/share/../" + tail},
        FormCase{"DotServerIsNoShare", "//.server/share/" + tail, false, "//.server/share/" + tail},
        FormCase{"DeviceNamespaceIsNoShare", "//?/C:/" + tail, false, "//?/C:/" + tail},
        FormCase{"ShortShareUnchanged", "//server/share/x", false, "//server/share/x"},
        FormCase{"LongPathModeDriveUnchanged", padded("C:\\Apps\\", 400), true, padded("C:\\Apps\\", 400)},
        FormCase{"LongPathModeShareUnchanged", "//server/share/" + tail, true, "//server/share/" + tail},
        FormCase{"LongPathModeSlashesUnchanged", "C:/Apps//./" + tail, true, "C:/Apps//./" + tail}),
    [](const testing::TestParamInfo<FormCase>& row) { return std::string(row.param.name); });

TEST(IsAbsolutePath, DriveOrShareFollowedBySeparator) {
    for (const char* path : {"C:\\", "z:/x", "7:\\x", "\\\\server\\share", "//server/share/x", "\\/s\\t\\"}) {
        EXPECT_TRUE(isAbsolutePath(path)) << path;
    }
    for (const char* path : {"", "C:", "C:x", "\\x", "/x", "x\\y", "\xC3\xA9:\\x", "\\\\server", "\\\\server\\",
                             "\\\\.\\share", "//server/.share", "\\\\\\server\\share", "\\\\?\\C:\\x"}) {
        EXPECT_FALSE(isAbsolutePath(path)) << path;
    }
}

int asked = 0;
bool windowsSaysYes() {
    return ++asked, true;
}
bool windowsSaysNo() {
    return ++asked, false;
}

TEST(LongPathModeFor, AsksWindowsFromWindows10Build15063) {
    const struct {
        unsigned long major, minor, build;
        bool (*answer)();
        bool mode;
        int asks;
    } cases[] = {
        {6, 1, 7601, windowsSaysYes, false, 0},   {6, 3, 9600, windowsSaysYes, false, 0},
        {10, 0, 15062, windowsSaysYes, false, 0}, {10, 0, 0x12340000 | 15062, windowsSaysYes, false, 0},
        {10, 0, 15063, windowsSaysYes, true, 1},  {10, 0, 19045, windowsSaysYes, true, 1},
        {10, 0, 22631, windowsSaysNo, false, 1},  {10, 0, 15063, windowsSaysNo, false, 1},
        {11, 0, 0, windowsSaysYes, true, 1},
    };
    for (const auto& c : cases) {
        asked = 0;
        EXPECT_EQ(longPathModeFor(c.major, c.minor, c.build, c.answer), c.mode)
            << c.major << "." << c.minor << "." << c.build;
        EXPECT_EQ(asked, c.asks) << c.major << "." << c.minor << "." << c.build;
    }
}

}  // namespace

namespace {

TEST(LongPathMode, OffWhereWindowsCannotSayItTakesLongPaths) {
    // Wine has no RtlAreLongPathsEnabled, and older Windows neither: the mode must stay off.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlAreLongPathsEnabled")) {
        GTEST_SKIP() << "this Windows can say whether it takes long paths";
    }
    EXPECT_FALSE(longPathMode());
    EXPECT_EQ(windowsPathForm(padded("C:\\", 300), longPathMode()), "\\\\?\\" + padded("C:\\", 300));
}

}  // namespace
