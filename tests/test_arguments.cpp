#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "arguments.h"
#include "file_ops.h"
#include "growing_buffer.h"
#include "never_destroyed.h"
#include "scratch.h"
#include "utf.h"

namespace {

using Entries = std::vector<std::string>;

struct SplitCase {
    std::string commandLine;  // UTF-8, turned to UTF-16 for the splitter
    Entries entries;
};

// Every row of the quoting rules, with the paths that illustrate them.
const std::vector<SplitCase> quotingRules = {
    {R"(updater.exe D:\Apps\client.exe E:\Drop\client.exe)",
     {"updater.exe", R"(D:\Apps\client.exe)", R"(E:\Drop\client.exe)"}},
    {R"(updater.exe D:\My Apps\client.exe E:\Drop\client.exe)",
     {"updater.exe", R"(D:\My)", R"(Apps\client.exe)", R"(E:\Drop\client.exe)"}},
    {R"("D:\Tools\updater.exe" "D:\My Apps\client.exe" "E:\New Drop\client.exe")",
     {R"(D:\Tools\updater.exe)", R"(D:\My Apps\client.exe)", R"(E:\New Drop\client.exe)"}},
    {R"("D:\My Apps"\client.exe)", {R"(D:\My Apps\client.exe)"}},
    {R"(D:\My" "Apps\client.exe)", {R"(D:\My Apps\client.exe)"}},
    {R"(D:\Apps\ E:\Drop\client.exe)", {R"(D:\Apps\)", R"(E:\Drop\client.exe)"}},
    {R"("D:\Apps\\" E:\Drop\client.exe)", {R"(D:\Apps\)", R"(E:\Drop\client.exe)"}},
    {R"("D:\Apps\" E:\Drop\client.exe)", {R"(D:\Apps" E:\Drop\client.exe)"}},
    {R"("D:\Apps\\\" E:\Drop\client.exe)", {R"(D:\Apps\" E:\Drop\client.exe)"}},
    {R"("x""y z")", {R"(x"y)", "z"}},
    {R"("x""y" z)", {R"(x"y z)"}},
    {R"(a""b)", {"ab"}},
    {R"(updater.exe "" E:\Drop\client.exe)", {"updater.exe", "", R"(E:\Drop\client.exe)"}},
    {R"(updater.exe "D:\My Apps\client.exe E:\Drop\client.exe)",
     {"updater.exe", R"(D:\My Apps\client.exe E:\Drop\client.exe)"}},
    {R"("D:\Tools\updater.exe"D:\Apps\client.exe E:\Drop\client.exe)",
     {R"(D:\Tools\updater.exeD:\Apps\client.exe)", R"(E:\Drop\client.exe)"}},
    {"   ", {}},
};

// Further cases around the same rules.
const std::vector<SplitCase> moreCases = {
    {R"("""x""")", {R"("x")"}},                 // "" inside a quoted part, twice
    {R"("a""b""c")", {R"(a"bc)"}},              // after "" closes, the next "" is an empty part
    {R"("a ""b c""")", {R"(a "b)", R"(c")"}},   // a blank after "" ends the entry
    {R"(a\\\\"b c" d)", {R"(a\\b c)", "d"}},    // four backslashes: two, and a quote mark
    {R"(a\\\\\"b c)", {R"(a\\"b)", "c"}},       // five: two, and a literal quote
    {R"(a\b\\c\\\ d)", {R"(a\b\\c\\\)", "d"}},  // runs before other characters stay whole
    {R"(x a\\)", {"x", R"(a\\)"}},              // pending at the end go in
    {R"(x "a\\)", {"x", R"(a\\)"}},             // ... inside an open quote too
    {"  lead  trail  ", {"lead", "trail"}},
    {R"("" "")", {"", ""}},
    {"\"\"", {""}},
    {"a\nb\r\xC2\xA0"
     "c\xE3\x80\x80"
     "d",
     {"a\nb\r\xC2\xA0"
      "c\xE3\x80\x80"
      "d"}},  // not blanks
    {"D:\\客户端\\新版.exe \"E:\\新 版\\client.exe\"", {"D:\\客户端\\新版.exe", "E:\\新 版\\client.exe"}},
};

std::string withTabs(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '\t');
    return text;
}

TEST(SplitCommandLine, QuotingRules) {
    for (const auto* table : {&quotingRules, &moreCases}) {
        for (const auto& c : *table) {
            EXPECT_EQ(splitCommandLine(toUtf16(c.commandLine), "unused"), c.entries) << c.commandLine;
        }
    }
}

TEST(SplitCommandLine, TabsActLikeSpaces) {
    for (const auto* table : {&quotingRules, &moreCases}) {
        for (const auto& c : *table) {
            Entries expected;
            for (const auto& entry : c.entries) expected.push_back(withTabs(entry));
            EXPECT_EQ(splitCommandLine(toUtf16(withTabs(c.commandLine)), "unused"), expected) << c.commandLine;
        }
    }
    EXPECT_EQ(splitCommandLine(L"a \t \tb\t", "unused"), (Entries{"a", "b"}));
}

TEST(SplitCommandLine, EmptyCommandLineGivesTheProgramPath) {
    EXPECT_EQ(splitCommandLine(L"", "C:\\Program\\updater.exe"), (Entries{"C:\\Program\\updater.exe"}));
    EXPECT_EQ(splitCommandLine(L"", ""), (Entries{""}));
    EXPECT_EQ(splitCommandLine(L" ", "C:\\Program\\updater.exe"), (Entries{}));  // blanks: no entry at all
}

TEST(SplitCommandLine, UnpairedSurrogateBecomesReplacement) {
    EXPECT_EQ(splitCommandLine(L"u.exe D:\\a\xD800"
                               L"b \"E:\\\xDC00\" \xD83D\xDE00",
                               "unused"),
              (Entries{"u.exe",
                       "D:\\a\xEF\xBF\xBD"
                       "b",
                       "E:\\\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}));
}

TEST(ArgumentList, StartsWithThisProgram) {
    const auto& list = argumentList();
    ASSERT_FALSE(list.empty());
    const auto own = executablePath();
    ASSERT_EQ(own.error, 0u);
    EXPECT_TRUE(files::sameFile(list[0], toUtf8(own.text))) << list[0];
}

// What the list held when the process began to end, or nothing outside the test below. Never
// destroyed itself, so that the check can still read it after every destructor has run.
NeverDestroyed<Entries> listBeforeTheEnd;

void exitIfTheListIsGone() {
    if (!listBeforeTheEnd.get().empty() && argumentList() != listBeforeTheEnd.get()) std::_Exit(3);
}

// The end of the process runs its exit functions in the reverse order of their registration,
// destructors of statics among them. Registered ahead of every static of the program (the
// first initialisation priority), the check runs last, while a timer thread could still read
// the list: whether the list is formed on first use or as a global before main.
struct CheckAtTheEnd {
    CheckAtTheEnd() { std::atexit(exitIfTheListIsGone); }
};
#if defined(__GNUC__)
__attribute__((init_priority(101)))
#endif
const CheckAtTheEnd checkAtTheEnd;

TEST(ArgumentListDeathTest, OutlivesTheEndOfTheProcess) {
    EXPECT_EXIT(
        {
            listBeforeTheEnd.get() = argumentList();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Paths whose status query passes or fails, in a scratch folder.
class CheckPaths : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(std::filesystem::u8path(folder));
        std::filesystem::create_directory(std::filesystem::u8path(dir / "新版"));
        writeFile(installed, "v1");
        writeFile(fresh, "v2");
    }
    ScratchDir dir;
    const std::string installed = dir / "client.exe";
    const std::string fresh = dir / "新版\\client.exe";
    const std::string folder = dir / "folder";
    const std::string missing = dir / "missing.exe";
    const std::string alsoMissing = dir / "also-missing.exe";
};

TEST_F(CheckPaths, TooFewEntriesFailWithoutAQuery) {
    // Missing paths: a query would fail with its own error, not "参数错误".
    for (const Entries& arguments : {Entries{}, Entries{missing}, Entries{"updater.exe", missing}}) {
        const auto [paths, err] = checkPaths(arguments);
        EXPECT_TRUE(paths.empty());
        EXPECT_EQ(err.text(), "参数错误") << arguments.size();
        EXPECT_EQ(err.code(), 0u);
    }
}

TEST_F(CheckPaths, QueriesEntryOneThenEntryTwoAndStopsAtTheFirstFailure) {
    {
        const auto [paths, err] = checkPaths({"updater.exe", missing, alsoMissing});
        EXPECT_TRUE(paths.empty());
        ASSERT_TRUE(err);
        EXPECT_EQ(err.text(), files::fileNotExist(missing).text());
        EXPECT_EQ(err.text().find(alsoMissing), std::string::npos) << err.text();
    }
    {
        const auto [paths, err] = checkPaths({"updater.exe", installed, alsoMissing});
        EXPECT_TRUE(paths.empty());
        ASSERT_TRUE(err);
        EXPECT_EQ(err.text(), files::fileNotExist(alsoMissing).text());
    }
}

TEST_F(CheckPaths, PassesTheFirstTwoArgumentsUnchanged) {
    const struct {
        Entries arguments;
        Entries pair;
    } cases[] = {
        {{"updater.exe", installed, fresh}, {installed, fresh}},
        {{"", installed, fresh, "", missing}, {installed, fresh}},  // the rest is not looked at
        {{"updater.exe", installed, installed}, {installed, installed}},
        {{"updater.exe", folder, "nul"}, {folder, "nul"}},
    };
    for (const auto& c : cases) {
        const auto [paths, err] = checkPaths(c.arguments);
        EXPECT_FALSE(err) << err.text();
        EXPECT_EQ(paths, c.pair);
    }
}

TEST_F(CheckPaths, EmptyArgumentFails) {
    const auto [paths, err] = checkPaths({"updater.exe", "", installed});
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(err.code(), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
