#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "file_ops.h"
#include "handles.h"
#include "long_path.h"
#include "run_time_binding.h"
#include "scratch.h"
#include "utf.h"

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
    return ::GetFileAttributesW(toUtf16(windowsPathForm(path, longPathMode())).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void makeDirectory(const std::string& path) {
    ASSERT_TRUE(::CreateDirectoryW(toUtf16(windowsPathForm(path, longPathMode())).c_str(), nullptr)) << path;
}

// The Linux path of a path on a Wine drive, when running under Wine.
std::optional<std::string> unixPath(const std::string& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = boundAtRunTime<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
    if (!unixFileName) return std::nullopt;
    char* name = unixFileName(toUtf16(path).c_str());
    if (!name) return std::nullopt;
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Runs a Linux shell command from this Windows process under Wine, which starts a Linux
// program like a Windows one but gives no handle to wait on: the command touches a marker
// file when it is done, and we watch for that. Empty when it ran, else why not.
std::string runLinuxCommand(const std::string& command, const ScratchDir& markerFolder) {
    const std::string marker = markerFolder / "linux-command-done";
    const auto unixMarker = unixPath(marker);
    if (!unixMarker) return "this is not Wine";
    ::DeleteFileW(toUtf16(marker).c_str());
    std::wstring commandLine = toUtf16("sh -c \"" + command + " ; touch '" + *unixMarker + "'\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return "Wine could not start /bin/sh";
    }
    KernelHandle processHandle(process.hProcess);
    KernelHandle threadHandle(process.hThread);
    for (int i = 0; i < 1000 && !exists(marker); ++i) ::Sleep(10);
    if (!exists(marker)) return "/bin/sh did not finish";
    ::DeleteFileW(toUtf16(marker).c_str());
    return {};
}

// A scratch folder for symbolic links. Windows makes them with CreateSymbolicLinkW; Wine 8
// answers that call with success but makes nothing, so there the Linux ln makes them, and
// the Linux rm removes them again, since Wine can neither see nor remove a Linux link whose
// target is gone (and the scratch folder's clean-up would not end).
class LinkFolder {
public:
    LinkFolder() = default;
    LinkFolder(const LinkFolder&) = delete;
    LinkFolder& operator=(const LinkFolder&) = delete;
    ~LinkFolder() {
        if (!linuxLinks_.empty()) (void)runLinuxCommand("rm -f" + linuxLinks_, dir);
    }

    // Makes `name` a link to `target` (names inside the folder); empty when it stands, else why not.
    std::string link(const std::string& name, const std::string& target, bool directory) {
        const std::string path = dir / name;
        const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* unprivileged create */;
        if (::CreateSymbolicLinkW(toUtf16(path).c_str(), toUtf16(dir / target).c_str(), flags) && exists(path))
            return {};
        const auto unixLink = unixPath(path);
        const auto unixTarget = unixPath(dir / target);
        if (!unixLink || !unixTarget) return "CreateSymbolicLinkW made no link, and this is not Wine";
        linuxLinks_ += " '" + *unixLink + "'";
        if (auto why = runLinuxCommand("ln -s '" + *unixTarget + "' '" + *unixLink + "'", dir); !why.empty()) {
            return "CreateSymbolicLinkW made no link, and ln did not run: " + why;
        }
        return exists(path) ? std::string() : "neither CreateSymbolicLinkW nor ln made a link";
    }

    ScratchDir dir;

private:
    std::string linuxLinks_;
};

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

    // A link whose target is gone is no source to move: the query stops the rename.
    const Error err = files::rename(dir / "dangling.exe", dir / "moved.exe");
    EXPECT_TRUE(err);
    EXPECT_EQ(err.text(), files::fileNotExist(dir / "dangling.exe").text());
    EXPECT_FALSE(exists(dir / "moved.exe"));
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
    EXPECT_FALSE(exists(dir / "new.exe"));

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
    EXPECT_FALSE(exists(dir / "old"));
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
    EXPECT_FALSE(exists(dir / "moved.exe"));
}

TEST(Rename, FailsAcrossVolumesWithoutCopying) {
    ScratchDir dir;
    const auto scratchUnix = unixPath(dir.utf8(dir.path()));
    if (!scratchUnix) GTEST_SKIP() << "needs Wine: Z:\\dev\\shm is a tmpfs only there";
    if (scratchUnix->starts_with("/dev/shm")) GTEST_SKIP() << "the scratch folder is on /dev/shm itself";
    if (!exists("Z:\\dev\\shm")) GTEST_SKIP() << "no /dev/shm";
    const std::string elsewhere = "Z:\\dev\\shm\\updater-test-" + std::to_string(::GetCurrentProcessId()) + ".exe";

    writeFile(dir / "client.exe", "v1");
    const Error err = files::rename(dir / "client.exe", elsewhere);
    EXPECT_EQ(err.code(), static_cast<unsigned long>(ERROR_NOT_SAME_DEVICE)) << err.text();
    EXPECT_EQ(readFile(dir / "client.exe"), "v1");
    EXPECT_FALSE(exists(elsewhere));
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
