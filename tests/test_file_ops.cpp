#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "file_ops.h"
#include "handles.h"
#include "links.h"
#include "long_path.h"
#include "scratch.h"
#include "utf.h"

namespace {

namespace fs = std::filesystem;

void makeDirectory(const std::string& path) {
    ASSERT_TRUE(::CreateDirectoryW(toUtf16(windowsPathForm(path, longPathMode())).c_str(), nullptr)) << path;
}

// Puts the current directory back when the test ends.
class CurrentDirectory {
public:
    CurrentDirectory() : saved_(fs::current_path()) {}
    ~CurrentDirectory() { fs::current_path(saved_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path saved_;
};

TEST(FileNotExist, EmptyPathFailsWithPathNotFound) {
    const Error err = files::fileNotExist("");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.code(), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
}

TEST(FileNotExist, NulInAnyCaseIsTheNullDeviceAndNothingElseIs) {
    for (const char* name : {"nul", "NUL", "Nul", "nUl"}) EXPECT_FALSE(files::fileNotExist(name)) << name;

    // These go to Windows like any path. Wine opens them as the null device but reports no
    // file information on it, so its answer is a failure with its own code.
    ScratchDir dir;
    CurrentDirectory restore;
    fs::current_path(dir.path());
    for (const std::string& path : {std::string("nul.txt"), dir / "nul", std::string("nul ")}) {
        const Error err = files::fileNotExist(path);
        EXPECT_TRUE(err) << path;
        EXPECT_NE(err.code(), 0u) << path;
    }
}

TEST(FileNotExist, NulCharacterFailsBeforeWindowsIsAsked) {
    ScratchDir dir;
    writeFile(dir / "a", "x");
    const std::string withNul = dir / "a" + std::string(1, '\0') + "b";  // Windows would see just ".../a"
    const Error err = files::fileNotExist(withNul);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.code(), 0u);
}

TEST(FileNotExist, ExistingFilesAndDirectoriesPassWhateverTheirAttributes) {
    ScratchDir dir;
    makeDirectory(dir / "folder");
    const struct {
        std::string name;
        DWORD attributes;
    } files[] = {
        {"plain.txt", FILE_ATTRIBUTE_NORMAL},  {"read-only.txt", FILE_ATTRIBUTE_READONLY},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN}, {"system.txt", FILE_ATTRIBUTE_SYSTEM},
        {"客户端.exe", FILE_ATTRIBUTE_NORMAL}, {"no-extension", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& file : files) {
        const std::string path = dir / file.name;
        writeFile(path, "x");
        ASSERT_TRUE(::SetFileAttributesW(toUtf16(path).c_str(), file.attributes)) << path;
    }
    EXPECT_FALSE(files::fileNotExist(dir / "folder")) << "folder";
    EXPECT_FALSE(files::fileNotExist(dir / "folder\\")) << "folder with separator";
    for (const auto& file : files) {
        const Error err = files::fileNotExist(dir / file.name);
        EXPECT_FALSE(err) << file.name << ": " << err.text();
    }
    for (const auto& file : files) ::SetFileAttributesW(toUtf16(dir / file.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileNotExist, MissingPathFailsWithWindowsCodeAndNamesThePath) {
    ScratchDir dir;
    const struct {
        std::string path;
        DWORD code;
    } cases[] = {
        {dir / "missing.exe", ERROR_FILE_NOT_FOUND},
        {dir / "missing\\client.exe", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const Error err = files::fileNotExist(c.path);
        ASSERT_TRUE(err) << c.path;
        EXPECT_EQ(err.code(), c.code) << c.path;
        EXPECT_NE(err.text().find(c.path), std::string::npos) << err.text();
    }
}

TEST(FileNotExist, LinksAreFollowed) {
    LinkFolder links;
    const ScratchDir& dir = links.dir;
    writeFile(dir / "target.exe", "v1");
    makeDirectory(dir / "target-folder");
    if (const auto why = links.link("link.exe", "target.exe", false); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(links.link("folder-link", "target-folder", true), "");
    writeFile(dir / "gone.exe", "v0");
    ASSERT_EQ(links.link("dangling.exe", "gone.exe", false), "");
    ASSERT_TRUE(::DeleteFileW(toUtf16(dir / "gone.exe").c_str()));

    EXPECT_FALSE(files::fileNotExist(dir / "link.exe"));
    EXPECT_FALSE(files::fileNotExist(dir / "folder-link"));
    EXPECT_TRUE(files::fileNotExist(dir / "dangling.exe"));
    // A link and its target are one file (on Windows the comparison with links followed says so).
    EXPECT_TRUE(files::sameFile(dir / "link.exe", dir / "target.exe"));
    EXPECT_FALSE(files::sameFile(dir / "link.exe", dir / "folder-link"));

    // A link whose target is gone is no source to move: the query stops the rename.
    const Error err = files::rename(dir / "dangling.exe", dir / "moved.exe");
    EXPECT_TRUE(err);
    EXPECT_EQ(err.text(), files::fileNotExist(dir / "dangling.exe").text());
    EXPECT_FALSE(pathExists(dir / "moved.exe"));
}

TEST(Rename, MissingSourceFailsWithTheQueryErrorAndLeavesTheTarget) {
    ScratchDir dir;
    writeFile(dir / "target.exe", "kept");
    const Error err = files::rename(dir / "missing.exe", dir / "target.exe");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), files::fileNotExist(dir / "missing.exe").text());
    EXPECT_EQ(err.code(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(readFile(dir / "target.exe"), "kept");
}

TEST(Rename, ReplacesAFileButNotADirectory) {
    ScratchDir dir;
    writeFile(dir / "new.exe", "v2");
    writeFile(dir / "client.exe", "v1");
    EXPECT_FALSE(files::rename(dir / "new.exe", dir / "client.exe"));
    EXPECT_EQ(readFile(dir / "client.exe"), "v2");
    EXPECT_FALSE(pathExists(dir / "new.exe"));

    makeDirectory(dir / "folder");
    writeFile(dir / "folder\\inside", "i");
    const Error err = files::rename(dir / "client.exe", dir / "folder");
    ASSERT_TRUE(err);
    EXPECT_NE(err.code(), 0u);
    EXPECT_NE(err.text().find(dir / "client.exe"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find(dir / "folder"), std::string::npos) << err.text();
    EXPECT_EQ(readFile(dir / "client.exe"), "v2");
    EXPECT_EQ(readFile(dir / "folder\\inside"), "i");
}

TEST(Rename, MovesADirectoryWithItsContent) {
    ScratchDir dir;
    makeDirectory(dir / "old");
    writeFile(dir / "old\\client.exe", "v1");
    EXPECT_FALSE(files::rename(dir / "old", dir / "新"));
    EXPECT_FALSE(pathExists(dir / "old"));
    EXPECT_EQ(readFile(dir / "新\\client.exe"), "v1");
}

TEST(Rename, NulCharacterInEitherPathFailsBeforeWindowsIsAsked) {
    ScratchDir dir;
    writeFile(dir / "client.exe", "v1");
    const std::string nul(1, '\0');
    for (const auto& target : {dir / "moved.exe" + nul + "x", nul}) {
        const Error err = files::rename(dir / "client.exe", target);
        ASSERT_TRUE(err);
        EXPECT_EQ(err.code(), 0u);
    }
    EXPECT_EQ(files::moveFile(dir / "client.exe" + nul + "x", dir / "moved.exe").code(), 0u);
    EXPECT_EQ(readFile(dir / "client.exe"), "v1");
    EXPECT_FALSE(pathExists(dir / "moved.exe"));
}

TEST(Rename, FailsAcrossVolumesWithoutCopying) {
    ScratchDir dir;
    const auto scratchUnix = unixPath(dir.utf8(dir.path()));
    if (!scratchUnix) GTEST_SKIP() << "needs Wine: Z:\\dev\\shm is a tmpfs only there";
    if (scratchUnix->starts_with("/dev/shm")) GTEST_SKIP() << "the scratch folder is on /dev/shm itself";
    if (!pathExists("Z:\\dev\\shm")) GTEST_SKIP() << "no /dev/shm";
    const std::string elsewhere = "Z:\\dev\\shm\\updater-test-" + std::to_string(::GetCurrentProcessId()) + ".exe";

    writeFile(dir / "client.exe", "v1");
    const Error err = files::rename(dir / "client.exe", elsewhere);
    EXPECT_EQ(err.code(), static_cast<unsigned long>(ERROR_NOT_SAME_DEVICE)) << err.text();
    EXPECT_EQ(readFile(dir / "client.exe"), "v1");
    EXPECT_FALSE(pathExists(elsewhere));
    ::DeleteFileW(toUtf16(elsewhere).c_str());
}

TEST(FileOps, RelativePathsResolveAgainstTheCurrentDirectory) {
    ScratchDir dir;
    makeDirectory(dir / "sub");
    writeFile(dir / "sub\\client.exe", "v1");
    CurrentDirectory restore;
    fs::current_path(dir.path());

    EXPECT_FALSE(files::fileNotExist("sub\\client.exe"));
    EXPECT_FALSE(files::fileNotExist("sub"));
    EXPECT_FALSE(files::fileNotExist("."));
    EXPECT_TRUE(files::fileNotExist("client.exe"));
    EXPECT_TRUE(files::sameFile("sub/client.exe", dir / "sub\\client.exe"));

    EXPECT_FALSE(files::rename("sub\\client.exe", "client.exe.old"));
    EXPECT_EQ(readFile(dir / "client.exe.old"), "v1");
    fs::current_path(dir.path() / "sub");
    EXPECT_FALSE(files::rename("..\\client.exe.old", "client.exe"));
    EXPECT_EQ(readFile(dir / "sub\\client.exe"), "v1");
}

TEST(SameFile, TrueForTextsOfOneFileOnly) {
    ScratchDir dir;
    writeFile(dir / "Client.exe", "v1");
    writeFile(dir / "other.exe", "v1");
    makeDirectory(dir / "folder");
    const std::string file = dir / "Client.exe";
    std::string upper = file;
    for (auto& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    std::string slashes = file;
    for (auto& c : slashes) c = c == '\\' ? '/' : c;

    EXPECT_TRUE(files::sameFile(file, file));
    EXPECT_TRUE(files::sameFile(file, upper)) << upper;
    EXPECT_TRUE(files::sameFile(file, slashes)) << slashes;
    EXPECT_TRUE(files::sameFile(file, dir / "folder\\..\\.\\Client.exe"));
    EXPECT_TRUE(files::sameFile(dir / "folder", dir / "folder\\"));
    EXPECT_FALSE(files::sameFile(file, dir / "other.exe"));
    EXPECT_FALSE(files::sameFile(file, dir / "folder"));
    EXPECT_FALSE(files::sameFile(file, dir / "missing.exe"));
    EXPECT_FALSE(files::sameFile(dir / "missing.exe", dir / "missing.exe"));
    EXPECT_FALSE(files::sameFile("", ""));
}

// The short (8.3) alias that Windows keeps for the entry at `path`; empty when it keeps none.
std::string shortAlias(const std::string& path) {
    WIN32_FIND_DATAW found;
    FindHandle search(::FindFirstFileW(toUtf16(windowsPathForm(path, longPathMode())).c_str(), &found));
    return search ? toUtf8(found.cAlternateFileName) : std::string();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A path as written, and what expandShortNames must make of it (empty: the same text). In both,
// <root> is the scratch folder, and <FOLDER~>, <folder~> and <FILE~> are the short aliases of
// "Client Folder" and of "Client Folder\clientapplication.exe" in it.
struct ShortNameCase {
    const char* name;
    std::string written;
    std::string expected;
};

void PrintTo(const ShortNameCase& row, std::ostream* out) {
    *out << row.name;
}

class ExpandShortNames : public ::testing::TestWithParam<ShortNameCase> {
protected:
    ScratchDir dir;
    CurrentDirectory restore;
    const std::string root = ScratchDir::utf8(dir.path());
    std::string folderAlias;
    std::string fileAlias;

    void SetUp() override {
        makeDirectory(dir / "Client Folder");
        writeFile(dir / "Client Folder\\clientapplication.exe", "x");
        writeFile(dir / "my~app.exe", "x");
        folderAlias = shortAlias(dir / "Client Folder");
        fileAlias = shortAlias(dir / "Client Folder\\clientapplication.exe");
        if (folderAlias.empty() || fileAlias.empty()) GTEST_SKIP() << "this volume keeps no short names";
        fs::current_path(dir.path());
    }

    std::string resolve(const std::string& text) const {
        std::string lower = folderAlias;
        for (auto& c : lower) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
        return replaceAll(
            replaceAll(replaceAll(replaceAll(text, "<root>", root), "<FOLDER~>", folderAlias), "<folder~>", lower),
            "<FILE~>", fileAlias);
    }
};

TEST_P(ExpandShortNames, ReplacesShortAliasesOnlyAndKeepsEveryOtherCharacter) {
    const std::string written = resolve(GetParam().written);
    const std::string expected = GetParam().expected.empty() ? written : resolve(GetParam().expected);
    EXPECT_EQ(files::expandShortNames(written), expected) << written;
}

INSTANTIATE_TEST_SUITE_P(
    FileOps, ExpandShortNames,
    ::testing::Values(
        // Long forms go to Windows exactly as written.
        ShortNameCase{"LongForm", "<root>\\Client Folder\\clientapplication.exe", ""},
        ShortNameCase{"OtherCaseAndSlashes", "<root>/CLIENT folder//ClientApplication.EXE", ""},
        ShortNameCase{"DotElementsAndATrailingSeparator", "<root>\\.\\Client Folder\\..\\Client Folder\\", ""},
        ShortNameCase{"ExtendedLengthForm", "\\\\?\\<root>\\Client Folder\\clientapplication.exe", ""},
        ShortNameCase{"Relative", "Client Folder\\clientapplication.exe", ""},
        ShortNameCase{"ALongNameOfShortShape", "<root>\\MY~APP.exe", ""},
        ShortNameCase{"AMissingFileOfShortShape", "<root>\\Client Folder\\CLIE~9.EXE", ""},
        // Short aliases become the long names they stand for, wherever they stand.
        ShortNameCase{"AShortFile", "<root>\\Client Folder\\<FILE~>", "<root>\\Client Folder\\clientapplication.exe"},
        ShortNameCase{"AShortFolderInLowerCase", "<root>/<folder~>/clientapplication.exe",
                      "<root>/Client Folder/clientapplication.exe"},
        ShortNameCase{"ShortElementsAroundDotDot", "<root>\\<FOLDER~>\\..\\<FOLDER~>\\<FILE~>",
                      "<root>\\Client Folder\\..\\Client Folder\\clientapplication.exe"},
        ShortNameCase{"ShortElementsOfARelativePath", "<FOLDER~>/<FILE~>", "Client Folder/clientapplication.exe"},
        ShortNameCase{"ShortElementsInExtendedLengthForm", "\\\\?\\<root>\\<FOLDER~>\\<FILE~>",
                      "\\\\?\\<root>\\Client Folder\\clientapplication.exe"}),
    [](const auto& row) { return std::string(row.param.name); });

// Paths far past MAX_PATH, written with slashes and "." elements too, reach the real files.
TEST(FileOps, LongPathsReachTheirFiles) {
    ScratchDir dir;
    std::string folder = dir / "";
    folder.pop_back();
    const std::string element(60, 'd');
    for (int i = 0; i < 5; ++i) {
        folder += "\\" + element + std::to_string(i);
        makeDirectory(folder);
    }
    const std::string file = folder + "\\客户端.exe";
    ASSERT_GT(file.size(), 330u);
    {
        FileHandle created(
            ::CreateFileW(toUtf16("\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(created) << ::GetLastError();
    }
    std::string written = file;
    for (auto& c : written) c = c == '\\' ? '/' : c;
    written.insert(written.rfind('/'), "/./");

    EXPECT_FALSE(files::fileNotExist(file));
    EXPECT_FALSE(files::fileNotExist(written)) << written;
    // Past MAX_PATH the lookup of a short alias needs the long form too (Wine has no limit to show it).
    EXPECT_EQ(files::expandShortNames(written), written);
    if (const std::string alias = shortAlias(file); !alias.empty()) {
        EXPECT_EQ(files::expandShortNames(folder + "\\" + alias), file) << alias;
    }
    EXPECT_TRUE(files::sameFile(file, written));
    EXPECT_FALSE(files::rename(written, file + ".old"));
    EXPECT_TRUE(files::fileNotExist(file));
    EXPECT_FALSE(files::fileNotExist(file + ".old"));

    // Long paths are beyond the scratch folder's own clean-up.
    ::DeleteFileW(toUtf16("\\\\?\\" + file + ".old").c_str());
    for (int i = 0; i < 5; ++i) {
        ::RemoveDirectoryW(toUtf16("\\\\?\\" + folder).c_str());
        folder.erase(folder.rfind('\\'));
    }
}

}  // namespace
