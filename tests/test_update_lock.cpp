#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "scratch.h"
#include "update_lock.h"
#include "utf.h"

namespace {

using namespace std::chrono_literals;

// An installed client in a scratch folder whose own name has an 8.3 alias of its own.
class LockName : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(std::filesystem::u8path(dir / "Client Application"));
        writeFile(installed, "installed");
    }
    ScratchDir dir;
    const std::string installed = dir / "Client Application\\clientapplication.exe";

    std::wstring nameOf(const std::string& path) const {
        auto [name, err] = updateLockName(path);
        EXPECT_FALSE(err) << err.text();
        return name;
    }
    static std::string upper(std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
};

TEST_F(LockName, IsOneForEverySpellingOfTheInstalledPath) {
    const std::string folder = dir / "Client Application";
    const std::string shortPath = dir.shortBelow(installed);
    ASSERT_FALSE(shortPath.empty());
    ASSERT_NE(shortPath, installed) << "no 8.3 alias here";

    const std::wstring current = std::filesystem::current_path().wstring();
    std::filesystem::current_path(std::filesystem::u8path(folder));
    const struct {
        const char* what;
        std::string path;
    } spellings[] = {
        {"upper case", upper(installed)},
        {"slashes",
         [p = installed]() mutable {
             for (char& c : p) c = c == '\\' ? '/' : c;
             return p;
         }()},
        {"dot and dot-dot elements", folder + "\\.\\..\\Client Application\\clientapplication.exe"},
        {"relative to the current folder", "clientapplication.exe"},
        {"short (8.3) elements", shortPath},
        {"extended-length form", "\\\\?\\" + installed},
        {"a trailing dot", installed + "."},
    };
    for (const auto& spelling : spellings) {
        EXPECT_EQ(nameOf(spelling.path), nameOf(installed)) << spelling.what << ": " << spelling.path;
    }
    std::filesystem::current_path(current);
}

TEST_F(LockName, DiffersForAnotherClientAndFitsTheLimitOfAKernelName) {
    const std::wstring name = nameOf(installed);
    EXPECT_TRUE(name.starts_with(L"Local\\")) << toUtf8(name);
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos) << "a backslash after the namespace";
    EXPECT_NE(nameOf(installed + ".old"), name);
    EXPECT_NE(nameOf(dir / "clientapplication.exe"), name);

    // A path near the limit of Windows paths, which need not exist.
    std::string longPath = "C:";
    while (longPath.size() < 32000) longPath += "\\" + std::string(200, 'a');
    const std::wstring longName = nameOf(longPath + "\\client.exe");
    EXPECT_LT(longName.size(), static_cast<size_t>(MAX_PATH));
    EXPECT_NE(longName, nameOf(longPath + "\\other.exe"));
}

// Runs on one client wait for each other, whichever thread or spelling takes the lock.
TEST_F(LockName, SecondRunWaitsUntilTheFirstHasReleased) {
    // Shared with the second run's thread, which may outlive the test if the lock never passes.
    const auto secondHolds = std::make_shared<std::atomic<bool>>(false);
    {
        auto [first, err] = UpdateLock::acquire(installed);
        ASSERT_FALSE(err) << err.text();
        ASSERT_TRUE(first.held());
        std::thread([secondHolds, path = upper(installed)] {
            auto [lock, secondError] = UpdateLock::acquire(path);
            *secondHolds = lock.held() && !secondError;
        }).detach();
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(*secondHolds) << "held by two runs at once";
    }  // released here
    for (int i = 0; i < 100 && !*secondHolds; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(*secondHolds);
}

TEST_F(LockName, ARunThatEndedHoldingItPassesItOn) {
    std::optional<UpdateLock> abandoned;
    std::thread([&] {
        auto [lock, err] = UpdateLock::acquire(installed);
        ASSERT_TRUE(lock.held());
        abandoned.emplace(std::move(lock));
    }).join();  // the thread ends holding the mutex

    auto [next, err] = UpdateLock::acquire(installed);
    EXPECT_FALSE(err) << err.text();
    EXPECT_TRUE(next.held());
}

TEST(UpdateLock, AnEmptyPathLocksNothing) {
    auto [lock, err] = UpdateLock::acquire("");
    EXPECT_FALSE(err) << err.text();
    EXPECT_FALSE(lock.held());
}

}  // namespace
