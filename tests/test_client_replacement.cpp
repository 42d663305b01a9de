#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_replacement.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// An installed client, a new one and maybe an earlier backup, each a file whose content says
// which it is, so that every outcome can be read off the three paths.
class Replacement : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string installed = dir / "client.exe";
    std::string backup = dir / "client.exe.old";
    std::string fresh = dir / "download\\client.exe";

    void SetUp() override {
        fs::create_directories(dir.path() / "download");
        writeFile(installed, "installed");
        writeFile(fresh, "new");
    }
};

const std::string missing = "<missing>";

}  // namespace

TEST_F(Replacement, MovesTheInstalledClientAsideAndTheNewOneIntoItsPlace) {
    auto [currentClientPath, err] = updateClient({installed, fresh});
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(currentClientPath, installed);
    EXPECT_EQ(readFile(installed), "new");
    EXPECT_EQ(readFile(backup), "installed");
    EXPECT_EQ(readFile(fresh), missing);
}

TEST_F(Replacement, ReplacesAnEarlierBackup) {
    writeFile(backup, "earlier backup");
    auto [currentClientPath, err] = updateClient({installed, fresh});
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(readFile(installed), "new");
    EXPECT_EQ(readFile(backup), "installed");
}

TEST_F(Replacement, AFailedFirstRenameChangesNothing) {
    // A directory at the backup path refuses the first rename.
    fs::create_directory(fs::u8path(backup));
    auto [currentClientPath, err] = updateClient({installed, fresh});
    EXPECT_TRUE(err);
    EXPECT_EQ(readFile(installed), "installed");
    EXPECT_TRUE(fs::is_directory(fs::u8path(backup)));
    EXPECT_EQ(readFile(fresh), "new");
}

TEST_F(Replacement, AFailedSecondRenameIsUndone) {
    // The new executable has gone since the check: the second rename's query fails.
    fs::remove(fs::u8path(fresh));
    auto [currentClientPath, err] = updateClient({installed, fresh});
    EXPECT_TRUE(err);
    EXPECT_EQ(readFile(installed), "installed");
    EXPECT_EQ(readFile(backup), missing);
}

TEST_F(Replacement, ASecondRenameOntoAnotherVolumeIsUndone) {
    // /dev/shm is a file system of its own under Wine's Z: drive, so the move cannot be a rename.
    const OtherVolumeDir other;
    if (!other.available()) GTEST_SKIP() << "no second volume here";
    const std::string elsewhere = other / "client.exe";
    writeFile(elsewhere, "new elsewhere");

    auto [currentClientPath, err] = updateClient({installed, elsewhere});
    EXPECT_TRUE(err);
    EXPECT_EQ(readFile(installed), "installed");
    EXPECT_EQ(readFile(backup), missing);
    EXPECT_EQ(readFile(elsewhere), "new elsewhere");
}

TEST_F(Replacement, APairThatWouldLoseAFileMovesNothing) {
    writeFile(backup, "earlier backup");
    const std::vector<std::vector<std::string>> lossy = {
        {installed, installed},           // the same path twice
        {installed, dir / "CLIENT.EXE"},  // another form of the installed file
        {installed, backup},              // the new executable is the backup itself
        {installed, dir / "Client.Exe.Old"},
    };
    for (const auto& pair : lossy) {
        SCOPED_TRACE(pair[1]);
        auto [currentClientPath, err] = updateClient(pair);
        EXPECT_TRUE(err);
        EXPECT_EQ(readFile(installed), "installed");
        EXPECT_EQ(readFile(backup), "earlier backup");
        EXPECT_EQ(readFile(fresh), "new");
    }
}

TEST_F(Replacement, AppendsTheSuffixToThePathAsWritten) {
    // No extension: ".old" becomes the only one; relative paths stay relative, beside the installed file.
    const std::string bare = dir / "client";
    writeFile(bare, "installed bare");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto [currentClientPath, err] = updateClient({"client", "download/client.exe"});
    fs::current_path(before);

    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(currentClientPath, "client");
    EXPECT_EQ(readFile(bare), "new");
    EXPECT_EQ(readFile(dir / "client.old"), "installed bare");
    EXPECT_EQ(readFile(installed), "installed");
}

TEST_F(Replacement, DirectoriesMoveLikeFiles) {
    const std::string installedDir = dir / "app";
    const std::string newDir = dir / "download\\app";
    fs::create_directories(fs::u8path(installedDir));
    fs::create_directories(fs::u8path(newDir));
    writeFile(installedDir + "\\which", "installed");
    writeFile(newDir + "\\which", "new");

    auto [currentClientPath, err] = updateClient({installedDir, newDir});
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(readFile(installedDir + "\\which"), "new");
    EXPECT_EQ(readFile(installedDir + ".old\\which"), "installed");
}
