#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "growing_buffer.h"
#include "process_start.h"
#include "scratch.h"
#include "std_handles.h"
#include "utf.h"

using namespace std::string_literals;

namespace {

// This process's current directory, which the child shares.
std::wstring ownCurrentDirectory() {
    return callWithGrowingBuffer([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); }).text;
}

}  // namespace

// This executable is also the child that the start tests launch: with UPDATER_TEST_CHILD_REPORT
// set, it writes what it was given to that file and exits instead of running the tests.
namespace child {

constexpr wchar_t kReportVariable[] = L"UPDATER_TEST_CHILD_REPORT";
constexpr wchar_t kEventVariable[] = L"UPDATER_TEST_EVENT_HANDLE";

std::wstring variable(const wchar_t* name) {
    return callWithGrowingBuffer(
               [name](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(name, buffer, size); })
        .text;
}

int writeReport() {
    std::string event = "invalid";
    const std::wstring eventValue = variable(kEventVariable);
    if (!eventValue.empty()) {
        const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(eventValue)));
        DWORD flags = 0;
        if (::GetHandleInformation(handle, &flags)) event = "valid " + toUtf8(objectName(handle));
    }

    const std::wstring currentDirectory = ownCurrentDirectory();

    std::ofstream out(std::filesystem::path(variable(kReportVariable)), std::ios::binary);
    out << "commandLine=" << toUtf8(::GetCommandLineW()) << "\n"
        << "stdin=" << describeStandardHandle(STD_INPUT_HANDLE) << "\n"
        << "stdout=" << describeStandardHandle(STD_OUTPUT_HANDLE) << "\n"
        << "stderr=" << describeStandardHandle(STD_ERROR_HANDLE) << "\n"
        << "systemRoot=" << toUtf8(variable(L"SYSTEMROOT")) << "\n"
        << "currentDirectory=" << toUtf8(currentDirectory) << "\n"
        << "event=" << event << "\n";
    return 0;
}

}  // namespace child

int main(int argc, char** argv) {
    if (!child::variable(child::kReportVariable).empty()) return child::writeReport();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// ---- The extension list and the extension test -------------------------------------------

struct ExtensionListCase {
    std::optional<std::string> pathext;
    std::vector<std::string> expected;
};

TEST(ExtensionList, FollowsPathext) {
    const std::vector<std::string> defaults = {".com", ".exe", ".bat", ".cmd"};
    const ExtensionListCase cases[] = {
        {std::nullopt, defaults},
        {"", defaults},
        {";", {}},
        {";;;", {}},
        {".EXE;.Com", {".exe", ".com"}},
        {"exe;BAT", {".exe", ".bat"}},
        {";.exe;;.bat;", {".exe", ".bat"}},
        {".cmd;.com", {".cmd", ".com"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extensionList(c.pathext), c.expected) << "PATHEXT " << c.pathext.value_or("<absent>");
    }
}

TEST(HasExtension, DotAfterEverySeparator) {
    const std::pair<const char*, bool> cases[] = {
        {"client.exe", true},
        {"client", false},
        {"D:\\Apps\\client.exe", true},
        {"D:\\Apps.d\\client", false},
        {"D:/Apps.d/client", false},
        {"C:client", false},
        {"C:client.exe", true},
        {"a.b:c", false},
        {".profile", true},
        {"client.", true},
        {"", false},
        {"C:", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(hasExtension(path), expected) << path;
}

// ---- Quoting -------------------------------------------------------------------------------

struct QuoteCase {
    const char* what;
    std::wstring argument;
    std::wstring quoted;
};

TEST(QuoteArgument, QuotesForBlanksAndEscapesQuotesAndTheBackslashesBeforeThem) {
    const QuoteCase cases[] = {
        {"plain path unchanged", L"D:\\Apps\\client.exe", L"D:\\Apps\\client.exe"},
        {"no blank: backslashes stay single", L"D:\\Apps\\", L"D:\\Apps\\"},
        {"empty argument quoted", L"", L"\"\""},
        {"blank quoted", L"D:\\My Apps\\client.exe", L"\"D:\\My Apps\\client.exe\""},
        {"tab quoted", L"a\tb", L"\"a\tb\""},
        {"closing backslash doubled before the quote", L"D:\\My Apps\\", L"\"D:\\My Apps\\\\\""},
        {"closing run doubled before the quote", L"a b\\\\", L"\"a b\\\\\\\\\""},
        {"quote escaped", L"a\"b", L"a\\\"b"},
        {"run before a quote doubled", L"a\\\"b", L"a\\\\\\\"b"},
        {"run before a quote doubled, blank quoted", L"a b\\\\\"c", L"\"a b\\\\\\\\\\\"c\""},
        {"quote alone", L"\"", L"\\\""},
        {"inner backslashes not before a quote stay single", L"a\\b c", L"\"a\\b c\""},
        {"Chinese with a blank", L"D:\\客户端 目录\\新.exe", L"\"D:\\客户端 目录\\新.exe\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.what;
}

// Every string of up to five characters from the ones that matter to the splitter comes back
// whole from the program's own command-line splitter.
TEST(QuoteArgument, RoundTripsThroughTheSplitter) {
    const std::wstring alphabet = L"a \t\"\\";
    std::vector<std::wstring> strings = {L""};
    for (std::size_t from = 0, length = 0; length < 5; ++length) {
        const std::size_t to = strings.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const wchar_t c : alphabet) strings.push_back(strings[i] + c);
        }
        from = to;
    }
    for (const auto& s : strings) {
        const std::vector<std::string> expected = {toUtf8(s)};
        ASSERT_EQ(splitCommandLine(quoteArgument(s), "program.exe"), expected)
            << "argument [" << toUtf8(s) << "] quoted [" << toUtf8(quoteArgument(s)) << "]";
    }
}

// ---- Batch files and the command interpreter -------------------------------------------

TEST(IsBatchFile, BatOrCmdInAnyCaseAfterWindowsTrimsTheName) {
    const std::pair<const char*, bool> cases[] = {
        {"D:\\Apps\\run.bat", true},
        {"D:\\Apps\\RUN.CMD", true},
        {"D:/Apps/run.Bat", true},
        {"run.cmd", true},
        {"D:\\Apps\\run.bat.", true},
        {"D:\\Apps\\run.bat . ", true},
        {"C:run.bat", true},
        {"D:\\Apps\\run.exe", false},
        {"D:\\Apps\\run.bat.exe", false},
        {"D:\\Apps\\run.batx", false},
        {"D:\\run.bat\\client", false},
        {"D:\\Apps\\bat", false},
        {"", false},
    };
    for (const auto& [program, expected] : cases) EXPECT_EQ(isBatchFile(program), expected) << program;
}

struct BatchLineCase {
    const char* what;
    std::string program;
    std::wstring line;  // empty: refused
};

TEST(BatchCommandLine, QuotesThePathForTheInterpreterOrRefusesIt) {
    const std::wstring cmd = L"\"C:\\Windows\\system32\\cmd.exe\" /d /v:off /s /c ";
    const BatchLineCase cases[] = {
        {"plain", "D:\\Apps\\run.bat", cmd + L"\"\"D:\\Apps\\run.bat\"\""},
        {"ampersand kept inside the quotes", "D:\\A&B\\run.bat", cmd + L"\"\"D:\\A&B\\run.bat\"\""},
        {"parentheses and blanks", "C:\\Program Files (x86)\\App\\run.cmd",
         cmd + L"\"\"C:\\Program Files (x86)\\App\\run.cmd\"\""},
        {"other operators", "D:\\a^b|c<d>e,f;g=h\\run.bat", cmd + L"\"\"D:\\a^b|c<d>e,f;g=h\\run.bat\"\""},
        {"exclamation marks, delayed expansion off", "D:\\a!PATH!b\\run.bat", cmd + L"\"\"D:\\a!PATH!b\\run.bat\"\""},
        {"Chinese", "D:\\客户端\\run.bat", cmd + L"\"\"D:\\客户端\\run.bat\"\""},
        {"percent signs expand inside quotes", "D:\\p%PATH%q\\run.bat", L""},
        {"one percent sign", "D:\\100%\\run.bat", L""},
        {"double quote", "D:\\a\"b\\run.bat", L""},
        {"line feed", "D:\\a\nb\\run.bat", L""},
        {"carriage return", "D:\\a\rb\\run.bat", L""},
    };
    for (const auto& c : cases) {
        const auto [line, error] = batchCommandLine(L"C:\\Windows\\system32\\cmd.exe", c.program);
        if (c.line.empty()) {
            EXPECT_TRUE(error) << c.what << ": " << toUtf8(line);
            EXPECT_EQ(error.code(), 0u) << c.what;
        } else {
            EXPECT_FALSE(error) << c.what << ": " << error.text();
            EXPECT_EQ(line, c.line) << c.what;
        }
    }
}

// ---- The application name ------------------------------------------------------------------

TEST(ApplicationName, AsWrittenBelowMaxPathExtendedFromThere) {
    const std::string at259 = "C:\\" + std::string(250, 'a') + "\\c.exe";  // 259 UTF-16 units
    const std::string at260 = "C:\\" + std::string(251, 'a') + "\\c.exe";
    std::string chinese = "C:\\";
    for (int i = 0; i < 100; ++i) chinese += "客";  // 300 bytes, 103 UTF-16 units
    const std::string relative = std::string(300, 'a') + "\\c.exe";
    const std::pair<std::string, std::wstring> cases[] = {
        {at259, toUtf16(at259)},
        {at260, L"\\\\?\\" + toUtf16(at260)},
        {"C:/" + std::string(260, 'a') + "/./c.exe.", L"\\\\?\\C:\\" + std::wstring(260, L'a') + L"\\c.exe"},
        {chinese, toUtf16(chinese)},
        {relative, toUtf16(relative)},
    };
    for (const auto& [program, expected] : cases) {
        EXPECT_EQ(applicationName(program), expected) << program.size() << " bytes: " << program;
    }
}

// ---- The environment block -----------------------------------------------------------------

std::wstring blockOf(const std::vector<std::wstring>& entries) {
    std::wstring block;
    for (const auto& entry : entries) block += entry + L'\0';
    return block + L'\0';
}

struct BlockCase {
    const char* what;
    std::vector<std::wstring> entries;
    std::vector<std::wstring> expected;
};

TEST(EnvironmentBlock, KeepsTheLastOfEqualNamesAndAddsAMissingSystemRoot) {
    const std::wstring root = L"C:\\windows";
    const std::wstring added = L"SYSTEMROOT=C:\\windows";
    const BlockCase cases[] = {
        {"last of equal names kept in its own place",
         {L"Path=a", L"x=1", L"PATH=b", L"y=2", L"path=c", L"SystemRoot=r"},
         {L"x=1", L"y=2", L"path=c", L"SystemRoot=r"}},
        {"per-drive entries named up to their second =",
         {L"=C:=C:\\x", L"=D:=D:\\", L"=c:=C:\\y", L"C=1", L"C:=2", L"=::=::\\"},
         {L"=D:=D:\\", L"=c:=C:\\y", L"C=1", L"C:=2", L"=::=::\\", added}},
        {"value holding =", {L"a=b=c", L"A=d=e"}, {L"A=d=e", added}},
        {"empty entries dropped", {L"", L"a=1", L""}, {L"a=1", added}},
        {"entry without = stays, named by all of it", {L"junk", L"a=1", L"JUNK"}, {L"a=1", L"JUNK", added}},
        {"no entries", {}, {added}},
        {"SYSTEMROOT in another case", {L"a=1", L"systemRoot=D:\\w", L"b=2"}, {L"a=1", L"systemRoot=D:\\w", L"b=2"}},
        {"SYSTEMROOT empty but set", {L"SYSTEMROOT="}, {L"SYSTEMROOT="}},
        {"SYSTEMROOT twice", {L"SYSTEMROOT=a", L"z=1", L"SystemRoot=b"}, {L"z=1", L"SystemRoot=b"}},
        {"a longer name is another name",
         {L"SYSTEMROOTX=1", L"SYSTEMROO=2"},
         {L"SYSTEMROOTX=1", L"SYSTEMROO=2", added}},
        {"SYSTEMROOT without = defines nothing", {L"SYSTEMROOT"}, {L"SYSTEMROOT", added}},
        {"case fold beyond ASCII", {L"\u00c4B=1", L"\u00e4b=2"}, {L"\u00e4b=2", added}},
    };
    for (const auto& c : cases) EXPECT_EQ(environmentBlock(c.entries, root), blockOf(c.expected)) << c.what;
}

TEST(EnvironmentBlock, NulTerminatedEntriesAndFinalNul) {
    EXPECT_EQ(environmentBlock({L"a=1", L"b=2"}, L"C:\\w"), L"a=1\0b=2\0SYSTEMROOT=C:\\w\0\0"s);
    EXPECT_EQ(environmentBlock({}, L""), L"SYSTEMROOT=\0\0"s);
}

// ---- PATH and absolute directories ---------------------------------------------------------

TEST(SearchPathEntries, SplitOutsideQuotes) {
    const std::pair<std::optional<std::string>, std::vector<std::string>> cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"C:\\a", {"C:\\a"}},
        {"C:\\a;D:\\b", {"C:\\a", "D:\\b"}},
        {"C:\\a;;D:\\b;", {"C:\\a", "", "D:\\b", ""}},
        {";", {"", ""}},
        {"\"C:\\a;b\";D:\\c", {"C:\\a;b", "D:\\c"}},
        {"C:\\\"my\" dir", {"C:\\my dir"}},
        {"\"C:\\unclosed;D:\\x", {"C:\\unclosed;D:\\x"}},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(searchPathEntries(path), expected) << "PATH " << path.value_or("<absent>");
    }
}

TEST(IsAbsoluteSearchPathEntry, DriveOrShare) {
    const std::pair<const char*, bool> cases[] = {
        {"C:\\", true},
        {"c:/bin", true},
        {"C:", false},
        {"C:bin", false},
        {"bin", false},
        {"", false},
        {"\\bin", false},
        {".\\bin", false},
        {"1:\\bin", false},
        {"\\\\server\\share", true},
        {"//server/share/bin", true},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\.\\pipe", false},
        {"\\\\\\share", false},
    };
    for (const auto& [directory, expected] : cases)
        EXPECT_EQ(isAbsoluteSearchPathEntry(directory), expected) << directory;
}

TEST(EnvironmentVariable, TellsEmptyFromAbsent) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"UPDATER_TEST_EMPTY", L""));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"UPDATER_TEST_TEXT", L"D:\\客户端"));
    EXPECT_EQ(environmentVariable("UPDATER_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(environmentVariable("updater_test_text"), std::optional<std::string>("D:\\客户端"));
    EXPECT_EQ(environmentVariable("UPDATER_TEST_NOT_SET"), std::nullopt);
    ::SetEnvironmentVariableW(L"UPDATER_TEST_EMPTY", nullptr);
    ::SetEnvironmentVariableW(L"UPDATER_TEST_TEXT", nullptr);
}

// ---- Which file is started, on real files --------------------------------------------------

// One resolution: the files to make under a scratch folder (a trailing / makes a folder), the
// environment the resolver sees, the path, and the program file expected ("" for a refusal).
// "{root}" stands for the scratch folder; the current directory is {root}\cwd.
struct ResolutionCase {
    const char* name;
    std::vector<std::string> files;
    std::map<std::string, std::string> environment;
    std::string path;
    std::string expected;
};

void PrintTo(const ResolutionCase& c, std::ostream* out) {
    *out << c.name;
}

std::string withRoot(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
    return text;
}

class Resolution : public testing::TestWithParam<ResolutionCase> {
protected:
    void SetUp() override {
        saved_ = ownCurrentDirectory();
        std::filesystem::create_directories(scratch_.path() / "cwd");
        ASSERT_TRUE(::SetCurrentDirectoryW((scratch_.path() / "cwd").c_str()));
    }
    // The current directory is given back before the scratch folder goes.
    void TearDown() override { ::SetCurrentDirectoryW(saved_.c_str()); }

    std::string root() const { return ScratchDir::utf8(scratch_.path()); }

    ScratchDir scratch_;
    std::wstring saved_;
};

TEST_P(Resolution, FindsTheProgramFile) {
    const ResolutionCase& c = GetParam();
    for (const auto& file : c.files) {
        const auto path = std::filesystem::path(toUtf16(withRoot("{root}\\" + file, root())));
        if (file.back() == '/') {
            std::filesystem::create_directories(path);
        } else {
            std::filesystem::create_directories(path.parent_path());
            writeFile(ScratchDir::utf8(path), "");
        }
    }
    // The lookup is a plain function: it reaches this case's environment without a capture.
    static std::map<std::string, std::string> environment;
    environment.clear();
    for (const auto& [name, value] : c.environment) environment[name] = withRoot(value, root());
    const EnvironmentLookup lookup = [](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };

    const auto [program, error] = findProgram(withRoot(c.path, root()), lookup);
    if (c.expected.empty()) {
        EXPECT_TRUE(error) << "started " << program;
    } else {
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(program, withRoot(c.expected, root()));
    }
}

const char kNoDefault[] = "NoDefaultCurrentDirectoryInExePath";

INSTANTIATE_TEST_SUITE_P(
    Cases, Resolution,
    testing::Values(
        // A path with a directory part: the extension rule on the path itself.
        ResolutionCase{"WithExtension", {"bin/app.exe"}, {}, "{root}\\bin\\app.exe", "{root}\\bin\\app.exe"},
        ResolutionCase{"WithExtensionMissing", {"bin/"}, {}, "{root}\\bin\\app.exe", ""},
        ResolutionCase{"WithoutExtensionTakesFirstCandidate",
                       {"bin/app", "bin/app.bat", "bin/app.exe"},
                       {},
                       "{root}\\bin\\app",
                       "{root}\\bin\\app.exe"},
        ResolutionCase{"WithoutExtensionNoCandidate", {"bin/app"}, {}, "{root}\\bin\\app", ""},
        ResolutionCase{"PathextPiecesLowerCasedAndDotted",
                       {"bin/app.exe", "bin/app.bat"},
                       {{"PATHEXT", "BAT;.EXE"}},
                       "{root}/bin/app",
                       "{root}/bin/app.bat"},
        ResolutionCase{"DirectoryWithExtensionTriesCandidates",
                       {"bin/app.exe/", "bin/app.exe.cmd"},
                       {},
                       "{root}\\bin\\app.exe",
                       "{root}\\bin\\app.exe.cmd"},
        ResolutionCase{"DirectoryIsNoProgram", {"bin/app.exe/"}, {}, "{root}\\bin\\app.exe", ""},
        ResolutionCase{"SemicolonsOnlyPathextTakesPathAsIs",
                       {"bin/app"},
                       {{"PATHEXT", ";;"}},
                       "{root}\\bin\\app",
                       "{root}\\bin\\app"},
        ResolutionCase{"SemicolonsOnlyPathextDirectory", {"bin/app/"}, {{"PATHEXT", ";"}}, "{root}\\bin\\app", ""},
        ResolutionCase{"RelativePathWithDirectoryNotSearched",
                       {"cwd/sub/app.exe", "bin/sub/app.exe"},
                       {{"PATH", "{root}\\bin"}},
                       "sub\\app.exe",
                       "sub\\app.exe"},
        ResolutionCase{"RelativePathWithSlashOnlyNotSearched",
                       {"cwd/Client/client.exe"},
                       {},
                       "Client/client.exe",
                       "Client/client.exe"},
        ResolutionCase{"EmptyPath", {"cwd/app.exe"}, {}, "", ""},
        // A bare name: searched for.
        ResolutionCase{"BareNameOnlyInCurrentDirectory", {"cwd/app.exe", "bin/"}, {{"PATH", "{root}\\bin"}}, "app", ""},
        ResolutionCase{"BareNameCurrentDirectoryWithoutPath", {"cwd/app.exe"}, {}, "app.exe", ""},
        ResolutionCase{"BareNameSameFileThroughPath",
                       {"cwd/app.exe"},
                       {{"PATH", "{root}\\bin;\"{root}\\cwd\\\""}},
                       "app",
                       "{root}\\cwd\\app.exe"},
        ResolutionCase{"BareNameDifferentFileThroughPath",
                       {"cwd/app.exe", "bin/app.exe"},
                       {{"PATH", "{root}\\bin;{root}\\cwd"}},
                       "app",
                       ""},
        ResolutionCase{
            "BareNameOnlyOnPath", {"bin/app.exe"}, {{"PATH", "{root}\\bin"}}, "app.exe", "{root}\\bin\\app.exe"},
        ResolutionCase{"FirstPathHitEndsSearch",
                       {"bin/app.exe", "bin2/app.com"},
                       {{"PATH", "{root}\\none;{root}\\bin2;{root}\\bin"}},
                       "app",
                       "{root}\\bin2\\app.com"},
        ResolutionCase{"NoDefaultCurrentDirectoryAcceptsDifferentFile",
                       {"cwd/app.exe", "bin/app.exe"},
                       {{"PATH", "{root}\\bin"}, {kNoDefault, ""}},
                       "app",
                       "{root}\\bin\\app.exe"},
        ResolutionCase{"NoDefaultCurrentDirectoryOnlyInCurrentDirectory",
                       {"cwd/app.exe"},
                       {{"PATH", "{root}\\bin"}, {kNoDefault, "1"}},
                       "app",
                       ""},
        ResolutionCase{"RelativePathEntry", {"cwd/sub/app.exe"}, {{"PATH", "sub;{root}\\cwd\\sub"}}, "app", ""},
        ResolutionCase{"EmptyPathEntryIsRelative",
                       {"cwd/app.exe", "bin/app.exe"},
                       {{"PATH", ";{root}\\bin"}, {kNoDefault, ""}},
                       "app",
                       ""},
        ResolutionCase{"NoHit", {"bin/app.txt"}, {{"PATH", "{root}\\bin"}}, "app", ""}),
    [](const testing::TestParamInfo<ResolutionCase>& param) { return std::string(param.param.name); });

// ---- A real start --------------------------------------------------------------------------

std::string modulePath() {
    return toUtf8(executablePath().text);
}

std::map<std::string, std::string> parseReport(const std::string& text) {
    std::map<std::string, std::string> report;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return report;
}

// Starts children that report to a file, with an inheritable named event in the parent that
// must not reach them.
class Start : public testing::Test {
protected:
    void SetUp() override {
        eventName_ = L"updater-test-event-" + std::to_wstring(::GetCurrentProcessId());
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        event_.reset(::CreateEventW(&inheritable, TRUE, FALSE, eventName_.c_str()));
        ASSERT_TRUE(event_);
        reportPath_ = scratch_ / "report.txt";
        ::SetEnvironmentVariableW(child::kReportVariable, toUtf16(reportPath_).c_str());
        ::SetEnvironmentVariableW(child::kEventVariable,
                                  std::to_wstring(reinterpret_cast<std::uintptr_t>(event_.get())).c_str());
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(child::kReportVariable, nullptr);
        ::SetEnvironmentVariableW(child::kEventVariable, nullptr);
    }

    // A copy of this executable at `relativePath` under the scratch folder.
    std::string placeChild(const std::string& relativePath) {
        const std::string path = scratch_ / relativePath;
        std::filesystem::create_directories(std::filesystem::path(toUtf16(path)).parent_path());
        EXPECT_TRUE(::CopyFileW(toUtf16(modulePath()).c_str(), toUtf16(path).c_str(), FALSE));
        return path;
    }

    std::map<std::string, std::string> waitForReport(HANDLE process) {
        EXPECT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
        return parseReport(readFile(reportPath_));
    }

    ScratchDir scratch_;
    std::wstring eventName_;
    KernelHandle event_;
    std::string reportPath_;
};

struct StartCase {
    const char* name;
    std::string file;  // the executable placed under the scratch folder
    std::string path;  // the path started
    bool quoted;       // whether the command line holds it in quotes
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class RealStart : public Start, public testing::WithParamInterface<StartCase> {};

TEST_P(RealStart, ChildGetsPathNullDevicesAndNoOtherHandle) {
    placeChild(GetParam().file);
    const std::string path = scratch_ / GetParam().path;

    const auto [process, error] = startProcess(path);
    ASSERT_FALSE(error) << error.text();
    ASSERT_TRUE(process);
    auto report = waitForReport(process.get());

    EXPECT_EQ(report["commandLine"], GetParam().quoted ? "\"" + path + "\"" : path);
    EXPECT_EQ(report["stdin"], "nul");
    EXPECT_EQ(report["stdout"], "nul");
    EXPECT_EQ(report["stderr"], "nul");
    EXPECT_FALSE(report["systemRoot"].empty());
    EXPECT_EQ(report["currentDirectory"], toUtf8(ownCurrentDirectory()));
    EXPECT_EQ(report["event"].find(toUtf8(eventName_)), std::string::npos) << report["event"];
}

INSTANTIATE_TEST_SUITE_P(Paths, RealStart,
                         testing::Values(StartCase{"BlankAndNoExtension", "my dir\\child.exe", "my dir\\child", true},
                                         StartCase{"Chinese", "客户端\\新客户端.exe", "客户端\\新客户端.exe", false}),
                         [](const testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// The check above would pass if inheritable handles never reached a child at all: a plain
// inheriting start must show the event, or the check proves nothing here.
TEST_F(Start, PlainInheritingStartShowsTheEvent) {
    const std::wstring path = toUtf16(placeChild("plain\\child.exe"));
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    ASSERT_TRUE(::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &created));
    KernelHandle thread(created.hThread);
    KernelHandle process(created.hProcess);
    auto report = waitForReport(process.get());
    EXPECT_NE(report["event"].find(toUtf8(eventName_)), std::string::npos) << report["event"];
}

// Real batch files: Windows would run them through the command interpreter, which reads the
// command line again. Beside the folder "A&B" stands an A.bat that must never run.
struct BatchStartCase {
    const char* name;
    std::string file;  // the batch file placed under the scratch folder
    std::string path;  // the path started
    bool starts;       // false: refused before anything runs
};

void PrintTo(const BatchStartCase& c, std::ostream* out) {
    *out << c.name;
}

class BatchStart : public Start, public testing::WithParamInterface<BatchStartCase> {
protected:
    void placeBatch(const std::string& relativePath, const std::string& lines) {
        const std::string path = scratch_ / relativePath;
        std::filesystem::create_directories(std::filesystem::path(toUtf16(path)).parent_path());
        writeFile(path, "@echo off\r\n" + lines);
    }
};

TEST_P(BatchStart, RunsTheBatchFileAndNothingElse) {
    const auto& c = GetParam();
    placeBatch("x\\A.bat", "echo A ran> \"%UPDATER_TEST_CHILD_REPORT%.A\"\r\n");
    placeBatch(c.file, "echo ran> \"%UPDATER_TEST_CHILD_REPORT%\"\r\n");

    const auto [process, error] = startProcess(scratch_ / c.path);
    if (c.starts) {
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(::WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
        EXPECT_EQ(readFile(reportPath_), "ran\r\n");
    } else {
        EXPECT_TRUE(error) << "started";
        EXPECT_EQ(error.code(), 0u) << "refused only by Windows: " << error.text();
        EXPECT_FALSE(process);
        if (process) ::WaitForSingleObject(process.get(), 30000);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(toUtf16(reportPath_))));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(toUtf16(reportPath_ + ".A")))) << "A.bat ran";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BatchStart,
    testing::Values(BatchStartCase{"FolderWithAmpersand", "x\\A&B\\run.bat", "x\\A&B\\run.bat", true},
                    BatchStartCase{"ExtensionInUpperCase", "x\\A&B\\RUN.CMD", "x\\A&B\\RUN.CMD", true},
                    BatchStartCase{"FoundThroughPathext", "x\\A&B\\run.bat", "x\\A&B\\run", true},
                    BatchStartCase{"ProgramFilesX86", "x\\Program Files (x86)\\App\\run.bat",
                                   "x\\Program Files (x86)\\App\\run.bat", true},
                    BatchStartCase{"ExclamationMarks", "x\\a!PATH!b\\run.bat", "x\\a!PATH!b\\run.bat", true},
                    BatchStartCase{"PercentSignsRefused", "x\\p%PATH%q\\run.bat", "x\\p%PATH%q\\run.bat", false}),
    [](const testing::TestParamInfo<BatchStartCase>& param) { return std::string(param.param.name); });

bool underWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A program whose path has this many UTF-16 units: the plain form below MAX_PATH, the
// extended-length form from there on.
class LongApplicationName : public Start, public testing::WithParamInterface<std::size_t> {};

TEST_P(LongApplicationName, Starts) {
    const std::size_t units = GetParam();
    const std::string base = scratch_ / "";
    ASSERT_LT(base.size() + 12, units);
    const std::string relative = std::string(units - base.size() - 10, 'd') + "\\child.exe";
    const std::string path = placeChild(relative);
    ASSERT_EQ(toUtf16(path).size(), units);

    const auto [process, error] = startProcess(path);
    if (underWine() && units >= MAX_PATH) {
        // Wine's CreateProcessW finds no program at MAX_PATH or more, in either form.
        EXPECT_TRUE(error);
        EXPECT_FALSE(process);
        GTEST_SKIP() << "Wine starts no program whose path has " << units << " units: " << error.text();
    }
    ASSERT_FALSE(error) << error.text();
    auto report = waitForReport(process.get());
    EXPECT_EQ(report["commandLine"], path);
}

INSTANTIATE_TEST_SUITE_P(Units, LongApplicationName, testing::Values(250u, 257u, 259u, 300u));

bool processRunsImage(const std::wstring& image) {
    FileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (::CompareStringOrdinal(entry.szExeFile, -1, image.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    }
    return false;
}

TEST_F(Start, TextFileNamedExeFails) {
    const std::string path = scratch_ / "not-a-program.exe";
    writeFile(path, "just text\r\n");
    const auto [process, error] = startProcess(path);
    EXPECT_TRUE(error);
    EXPECT_NE(error.code(), 0u) << error.text();
    EXPECT_FALSE(process);
    EXPECT_FALSE(processRunsImage(L"not-a-program.exe"));
}

}  // namespace
