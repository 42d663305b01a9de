#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client_replacement.h"
#include "handles.h"
#include "links.h"
#include "scratch.h"
#include "utf.h"

namespace fs = std::filesystem;

namespace {

// An installed client, a new one and maybe an earlier backup, each a file whose content says
// which it is, so that every outcome can be read off the three paths.
class Replacement : public ::testing::Test {
protected:
    LinkFolder links;  // makes no link until a test asks
    const ScratchDir& dir = links.dir;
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

TEST_F(Replacement, AFailedFirstRenameChangesNothing) {
    // A directory at the backup path refuses the first rename.
    fs::create_directory(fs::u8path(backup));
    auto [currentClientPath, err] = updateClient({installed, fresh});
    EXPECT_TRUE(err);
    EXPECT_EQ(readFile(installed), "installed");
    EXPECT_TRUE(fs::is_directory(fs::u8path(backup)));
    EXPECT_EQ(readFile(fresh), "new");
}

namespace {

// What a run leaves at the installed path, the backup path and the new executable's path.
struct Outcome {
    const char* name;
    enum Arrangement { asIs, newGone, newHeldOpen, newOnAnotherVolume } arrangement;
    bool earlierBackup;
    bool succeeds;
    std::string installed, backup, fresh;
};

void PrintTo(const Outcome& row, std::ostream* out) {
    *out << row.name;
}

class ReplacementOutcome : public Replacement, public ::testing::WithParamInterface<Outcome> {
protected:
    OtherVolumeDir other;
};

}  // namespace

TEST_P(ReplacementOutcome, LeavesEachPathAsStated) {
    const Outcome& expected = GetParam();
    if (expected.earlierBackup) writeFile(backup, "earlier backup");
    FileHandle held;
    switch (expected.arrangement) {
        case Outcome::asIs:
            break;
        case Outcome::newGone:  // since the check: the second rename's status query fails
            fs::remove(fs::u8path(fresh));
            break;
        case Outcome::newHeldOpen:  // open without sharing: Windows refuses the second move itself
            held.reset(::CreateFileW(toUtf16(fresh).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held) << ::GetLastError();
            break;
        case Outcome::newOnAnotherVolume:  // Z:\dev\shm is a file system of its own under Wine
            if (!other.available()) GTEST_SKIP() << "no second volume here";
            fs::remove(fs::u8path(fresh));
            fresh = other / "client.exe";
            writeFile(fresh, "new");
            break;
    }

    auto [currentClientPath, err] = updateClient({installed, fresh});
    held.reset();

    if (expected.succeeds) {
        ASSERT_FALSE(err) << err.text();
        EXPECT_EQ(currentClientPath, installed);
    } else {
        EXPECT_TRUE(err);
    }
    EXPECT_EQ(readFile(installed), expected.installed);
    EXPECT_EQ(readFile(backup), expected.backup);
    EXPECT_EQ(readFile(fresh), expected.fresh);
}

INSTANTIATE_TEST_SUITE_P(
    Replacement, ReplacementOutcome,
    ::testing::Values(Outcome{"WithoutAnEarlierBackup", Outcome::asIs, false, true, "new", "installed", missing},
                      Outcome{"ReplacingAnEarlierBackup", Outcome::asIs, true, true, "new", "installed", missing},
                      // A failed second move is undone: the client is back, but the earlier backup is gone.
                      Outcome{"TheNewExecutableHasGone", Outcome::newGone, true, false, "installed", missing, missing},
                      Outcome{"WindowsRefusesTheSecondMove", Outcome::newHeldOpen, true, false, "installed", missing,
                              "new"},
                      // Known to fail before anything moves: refused, the earlier backup kept.
                      Outcome{"TheNewExecutableIsOnAnotherVolume", Outcome::newOnAnotherVolume, true, false,
                              "installed", "earlier backup", "new"}),
    [](const auto& row) { return std::string(row.param.name); });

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

namespace {

// Two paths of a pair that meet through a link: `link` (a name in the folder) leads to `target`.
struct LinkedPair {
    const char* name;
    const char* link;
    const char* target;
    bool linkIsTheNewPath;
};

void PrintTo(const LinkedPair& row, std::ostream* out) {
    *out << row.name;
}

class ReplacementOfLinkedPair : public Replacement, public ::testing::WithParamInterface<LinkedPair> {};

}  // namespace

// Wine follows Linux links even when asked to open the link itself, so here every such pair is
// one file with links followed and not. On Windows the comparison with links not followed sees
// a link and its target as two files: only the one with links followed refuses these pairs.
TEST_P(ReplacementOfLinkedPair, IsRefusedBeforeAnythingMoves) {
    const LinkedPair& pair = GetParam();
    writeFile(backup, "earlier backup");
    const std::string link = dir / pair.link;
    fs::remove(fs::u8path(link));
    if (const auto why = links.link(pair.link, pair.target, false); !why.empty()) GTEST_SKIP() << why;
    const std::string newClientPath = pair.linkIsTheNewPath ? link : fresh;
    const auto contents = [&] { return std::vector{readFile(installed), readFile(backup), readFile(newClientPath)}; };
    const auto before = contents();

    auto [currentClientPath, err] = updateClient({installed, newClientPath});
    EXPECT_TRUE(err);
    EXPECT_EQ(contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Replacement, ReplacementOfLinkedPair,
    ::testing::Values(LinkedPair{"TheBackupPathLinksToTheInstalledFile", "client.exe.old", "client.exe", false},
                      LinkedPair{"TheInstalledPathLinksToTheBackup", "client.exe", "client.exe.old", false},
                      LinkedPair{"TheNewPathLinksToTheBackup", "download\\link.exe", "client.exe.old", true},
                      LinkedPair{"TheNewPathLinksToTheInstalledFile", "download\\link.exe", "client.exe", true}),
    [](const auto& row) { return std::string(row.param.name); });

namespace {

std::string lowerCase(std::string text) {
    for (auto& c : text) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A client started by its short name hands over a path such as ...\CLIE~JRL.EXE.
TEST_F(Replacement, AClientNamedByItsShortAliasKeepsItsLongName) {
    const std::string longPath = dir / "clientapplication.exe";
    writeFile(longPath, "installed by its long name");
    const std::string shortPath = dir.shortBelow(longPath);
    if (shortPath.find('~') == std::string::npos) GTEST_SKIP() << "this volume keeps no short names";

    auto [currentClientPath, err] = updateClient({shortPath, fresh});
    ASSERT_FALSE(err) << err.text();
    // The client is started by its long name (the scratch folder's own elements come back in the
    // case Windows reports them).
    EXPECT_EQ(lowerCase(currentClientPath), lowerCase(longPath)) << shortPath;
    EXPECT_TRUE(currentClientPath.ends_with("\\clientapplication.exe")) << currentClientPath;
    EXPECT_EQ(readFile(longPath), "new");
    EXPECT_EQ(readFile(longPath + ".old"), "installed by its long name");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(ScratchDir::utf8(entry.path().filename()));
    EXPECT_EQ(names,
              (std::set<std::string>{"client.exe", "clientapplication.exe", "clientapplication.exe.old", "download"}));
}
