#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"
#include "long_path.h"
#include "scratch.h"
#include "utf.h"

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

TEST_P(WindowsPathForm, ExtendsLongAbsolutePathsAsWindowsWouldNormaliseThem) {
    const auto& c = GetParam();
    EXPECT_EQ(windowsPathForm(c.path, c.longPathMode), c.expected) << c.name;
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
        // Windows trims the elements of a short path; the extended form must name the same file.
        FormCase{"LastElementLosesTrailingPeriods", "C:\\" + tail + "\\client.exe..", false,
                 "\\\\?\\C:\\" + tail + "\\client.exe"},
        FormCase{"LastElementLosesTrailingPeriodsAndBlanks", "C:\\" + tail + "\\client.exe . .", false,
                 "\\\\?\\C:\\" + tail + "\\client.exe"},
        FormCase{"LastElementOfPeriodsAndBlanksDropped", "C:\\" + tail + "\\. ..", false, "\\\\?\\C:\\" + tail},
        FormCase{"FolderLosesOneTrailingPeriod", "C:\\" + tail + "..\\x.", false, "\\\\?\\C:\\" + tail + ".\\x"},
        FormCase{"FolderBeforeClosingSeparatorLosesOnePeriod", "C:\\" + tail + ".\\", false, "\\\\?\\C:\\" + tail},
        FormCase{"FolderKeepsTrailingBlanks", "C:\\" + tail + " \\x \\", false, "\\\\?\\C:\\" + tail + " \\x "},
        FormCase{"FolderOfPeriodsOnlyKept", "C:\\" + tail + "\\....\\x", false, "\\\\?\\C:\\" + tail + "\\....\\x"},
        FormCase{"ShareElementsTrimmedToo", "//server/share/" + tail + "./x.", false,
                 "\\\\?\\UNC\\server\\share\\" + tail + "\\x"},
        FormCase{"ShortPathLeftToWindows", "C:\\Apps.\\client.exe. ", false, "C:\\Apps.\\client.exe. "},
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

// One path as a user may write it, on real files: a short and a long folder each hold the same
// files, and the path must reach the same one of them below both, Windows' normalisation of
// the short form deciding which.
struct SameFileCase {
    const char* name;
    std::vector<std::string> files;  // made under each folder, each holding its own name
    std::string path;                // as written, below the folder
    std::string reached;             // the file it names
};

void PrintTo(const SameFileCase& c, std::ostream* out) {
    *out << c.name;
}

class SameFileBothSidesOf248 : public testing::TestWithParam<SameFileCase> {
protected:
    // Made through the extended form, which alone can give a name a trailing period or blank.
    static void makeFile(const std::string& folder, const std::string& relative) {
        std::string path = "\\\\?\\" + folder;
        for (size_t start = 0;;) {
            const size_t separator = relative.find('\\', start);
            if (separator == std::string::npos) break;
            path += "\\" + relative.substr(start, separator - start);
            ::CreateDirectoryW(toUtf16(path).c_str(), nullptr);
            start = separator + 1;
        }
        path = "\\\\?\\" + folder + "\\" + relative;
        FileHandle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file) << path << ": error " << ::GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.get(), relative.data(), static_cast<DWORD>(relative.size()), &written, nullptr));
    }

    // The content of the file that `path` names when it goes to Windows in its Windows form.
    static std::string contentReached(const std::string& path) {
        const std::string form = windowsPathForm(path, false);
        FileHandle file(
            ::CreateFileW(toUtf16(form).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file) return "<error " + std::to_string(::GetLastError()) + " opening " + form + ">";
        char buffer[512];
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) return "<read error>";
        return std::string(buffer, read);
    }

    ScratchDir scratch_;
};

TEST_P(SameFileBothSidesOf248, ReachesTheFileTheShortFormNames) {
    const auto& c = GetParam();
    const std::string shortFolder = scratch_ / "s";
    const std::string longFolder = scratch_ / std::string(240, 'l');
    for (const auto& folder : {shortFolder, longFolder}) {
        ASSERT_TRUE(::CreateDirectoryW(toUtf16("\\\\?\\" + folder).c_str(), nullptr)) << folder;
        for (const auto& file : c.files) makeFile(folder, file);
    }
    const std::string shortPath = shortFolder + "\\" + c.path;
    const std::string longPath = longFolder + "\\" + c.path;
    ASSERT_LT(shortPath.size(), 248u);
    ASSERT_GE(longPath.size(), 248u);
    EXPECT_EQ(contentReached(shortPath), c.reached) << "short: " << shortPath;
    EXPECT_EQ(contentReached(longPath), c.reached) << "long: " << longPath;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SameFileBothSidesOf248,
    testing::Values(
        SameFileCase{"TrailingPeriod", {"client.exe"}, "client.exe.", "client.exe"},
        SameFileCase{"TrailingBlanks", {"client.exe"}, "client.exe  ", "client.exe"},
        SameFileCase{"TrailingPeriodsAndBlanks", {"client.exe"}, "client.exe. .. ", "client.exe"},
        SameFileCase{"FolderTrailingPeriod", {"app\\client.exe"}, "app.\\client.exe", "app\\client.exe"},
        SameFileCase{"FolderTwoTrailingPeriods",
                     {"app.\\client.exe", "app\\client.exe"},
                     "app..\\client.exe",
                     "app.\\client.exe"},
        SameFileCase{
            "FolderTrailingBlankKept", {"app \\client.exe", "app\\client.exe"}, "app \\client.exe", "app \\client.exe"},
        SameFileCase{"SlashesAndDotElements", {"app\\client.exe"}, "./app//./client.exe", "app\\client.exe"}),
    [](const testing::TestParamInfo<SameFileCase>& row) { return std::string(row.param.name); });

TEST(IsAbsoluteForFileOperations, DriveOrShareFollowedBySeparator) {
    for (const char* path : {"C:\\", "z:/x", "7:\\x", "\\\\server\\share", "//server/share/x", "\\/s\\t\\"}) {
        EXPECT_TRUE(isAbsoluteForFileOperations(path)) << path;
    }
    for (const char* path : {"", "C:", "C:x", "\\x", "/x", "x\\y", "\xC3\xA9:\\x", "\\\\server", "\\\\server\\",
                             "\\\\.\\share", "//server/.share", "\\\\\\server\\share", "\\\\?\\C:\\x"}) {
        EXPECT_FALSE(isAbsoluteForFileOperations(path)) << path;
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
