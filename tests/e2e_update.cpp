// The whole road of one run, against the real updater.exe under Wine: its status texts, the
// files it leaves, the client it starts and how it ends.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "scratch.h"
#include "update_lock.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::UpdaterProcess;
using e2e::wide;

namespace {

const std::wstring updating = wide("正在更新客户端...");
const std::wstring argumentError = wide("参数错误");
const std::wstring updateFailed = wide("更新客户端失败，请重试");
const std::wstring updated = wide("更新成功，正在启动客户端");
const std::wstring launchFailed = wide("无法启动新客户端");

std::wstring quotedPath(const std::string& path) {
    std::wstring text = L"\"";
    text += wide(path);
    text += L'"';
    return text;
}

std::string testClientExe() {
    return ScratchDir::utf8(fs::path(e2e::binDir()) / "test_client.exe");
}

// Now on the system clock, in the 100 ns units of a process's creation time.
std::int64_t systemTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// What the test client wrote down when it started ("key=value" lines), empty if it never ran.
std::map<std::string, std::string> clientLog(const std::string& clientPath, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string text;
    while ((text = readFile(clientPath + ".log")) == "<missing>" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    std::map<std::string, std::string> entries;
    if (text == "<missing>") return entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

// A moment on both clocks: the steady one for intervals, the system one to compare with a
// process's creation time.
struct Moment {
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    std::int64_t system = systemTime();
};

// Every distinct status text from now until the window goes or `until` holds, in order.
// `beforeUntil`, when given, is set to when the last look that read a text before the one
// `until` accepts began: that text came after the moment, however late the test looked again.
std::vector<std::wstring> statusTexts(const UpdaterProcess& updater,
                                      const std::function<bool(const std::wstring&)>& until,
                                      std::chrono::milliseconds timeout = 15s, Moment* beforeUntil = nullptr) {
    std::vector<std::wstring> seen;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && IsWindow(updater.window())) {
        const Moment look;
        const std::wstring text = updater.statusText();
        if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(text);
        if (!seen.empty() && until(seen.back())) break;
        if (beforeUntil) *beforeUntil = look;
        std::this_thread::sleep_for(2ms);
    }
    return seen;
}

// The starts of the client recorded at `clientPath`: one line each.
size_t clientStarts(const std::string& clientPath) {
    const std::string text = readFile(clientPath + ".starts");
    return text == "<missing>" ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A point at which updater_seam.exe tells that its run has arrived and, unless made with
// Hold::no, holds the run until go(). Made while the process is still suspended, so that the
// run cannot pass the point before it exists.
class SeamPoint {
public:
    enum class Hold { yes, no };
    SeamPoint(const UpdaterProcess& updater, const std::wstring& point, Hold hold = Hold::yes) {
        const std::wstring prefix = L"updater-seam-" + std::to_wstring(updater.processId()) + L"-" + point;
        reached_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-reached").c_str()));
        if (hold == Hold::yes) go_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-go").c_str()));
    }
    bool reached(std::chrono::milliseconds timeout = 15s) const {
        return WaitForSingleObject(reached_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    void go() const { SetEvent(go_.get()); }

private:
    KernelHandle reached_;
    KernelHandle go_;
};

// An installed test client and a new one, in a scratch folder.
class UpdateRun : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string installed = dir / "client.exe";
    std::string fresh = dir / "download\\client.exe";

    void SetUp() override {
        fs::create_directories(dir.path() / "download");
        writeFile(installed, "installed client");
        fs::copy_file(fs::u8path(testClientExe()), fs::u8path(fresh));
    }
};

}  // namespace

TEST(UpdateRunChecks, TooFewOrMissingPathsShowTheArgumentErrorAndKeepTheWindowOpen) {
    ScratchDir dir;
    writeFile(dir / "client.exe", "installed");
    const std::vector<std::wstring> commandTails = {
        L"",                                                                      // no argument
        quotedPath(dir / "client.exe"),                                           // one argument
        quotedPath(dir / "client.exe") + L" " + quotedPath(dir / "missing.exe"),  // a missing new one
        quotedPath(dir / "missing.exe") + L" " + quotedPath(dir / "client.exe"),  // a missing installed one
    };
    std::vector<UpdaterProcess> updaters;
    for (const auto& tail : commandTails) updaters.push_back(UpdaterProcess::start(tail));
    const auto started = std::chrono::steady_clock::now();
    for (auto& updater : updaters) ASSERT_TRUE(updater.waitForWindow());

    // Nothing happens in the first two seconds.
    std::this_thread::sleep_until(started + 1500ms);
    for (auto& updater : updaters) EXPECT_EQ(updater.statusText(), updating);

    for (size_t i = 0; i < updaters.size(); ++i) {
        SCOPED_TRACE(commandTails[i]);
        EXPECT_TRUE(updaters[i].waitForStatus(argumentError));
    }
    // The failure text stays and the window stays open until it is closed.
    std::this_thread::sleep_for(700ms);
    for (auto& updater : updaters) {
        EXPECT_TRUE(updater.running());
        EXPECT_EQ(updater.statusText(), argumentError);
        PostMessageW(updater.window(), WM_CLOSE, 0, 0);
        EXPECT_EQ(updater.waitForExit(), 0u);
    }
    EXPECT_EQ(readFile(dir / "client.exe"), "installed");
    EXPECT_EQ(readFile(dir / "client.exe.old"), "<missing>");
}

TEST_F(UpdateRun, ASuccessfulRunReplacesTheClientStartsItAndCloses) {
    // A handle the updater could pass on if its start did not restrict inheritance.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    KernelHandle marker(CreateEventW(&inheritable, TRUE, TRUE, nullptr));
    std::wostringstream value;
    value << std::hex << reinterpret_cast<uintptr_t>(marker.get());
    SetEnvironmentVariableW(L"UPDATER_TEST_INHERITABLE_HANDLE", value.str().c_str());

    auto updater =
        UpdaterProcess::start(quotedPath(installed) + L" " + quotedPath(fresh), L"updater.exe", std::nullopt, true);
    SetEnvironmentVariableW(L"UPDATER_TEST_INHERITABLE_HANDLE", nullptr);
    ASSERT_TRUE(updater.waitForWindow());  // polled every 20 ms

    Moment beforeSuccess;
    const auto texts = statusTexts(
        updater, [](const std::wstring& t) { return t != wide("正在更新客户端..."); }, 15s, &beforeSuccess);
    const auto firstChangeSeen = std::chrono::steady_clock::now();
    ASSERT_EQ(texts, (std::vector<std::wstring>{updating, updated})) << "no text in between";
    // The update timer counts two seconds from after the window was shown, and the window was
    // shown after notShownAt(): at least 2 s however late the looks came. 1.9 s fails a delay of
    // 1.8 s whenever the looks came within 100 ms.
    EXPECT_GE(firstChangeSeen - updater.notShownAt(), 1900ms);

    EXPECT_EQ(updater.waitForExit(), 0u);
    EXPECT_FALSE(IsWindow(updater.window()));

    // The files as a replacement leaves them.
    EXPECT_EQ(readFile(installed + ".old"), "installed client");
    EXPECT_EQ(readFile(fresh), "<missing>");

    const auto log = clientLog(installed);
    ASSERT_FALSE(log.empty()) << "the new client did not start";
    EXPECT_EQ(log.at("commandLine"), installed);
    EXPECT_EQ(log.at("stdin"), "nul");
    EXPECT_EQ(log.at("stdout"), "nul");
    EXPECT_EQ(log.at("stderr"), "nul");
    EXPECT_NE(log.at("systemroot"), "<unset>");
    EXPECT_EQ(log.at("inheritedHandle"), "absent");

    // The client's process made no sooner than half a second after the success text was set,
    // which was after beforeSuccess. (Under Wine the child exists only some 100 ms after its
    // start began: the next test times the beginning itself.)
    const double gap = static_cast<double>(std::stoll(log.at("created")) - beforeSuccess.system) / 1e7;
    EXPECT_GE(gap, 0.45);
}

TEST_F(UpdateRun, TheClientGetsItsQuotedPathAloneOnItsCommandLine) {
    struct Case {
        std::string folder, name, commandLine;  // commandLine: the path written as the child must get it
    };
    const std::vector<Case> cases = {
        {"My Apps", "client.exe", "\"" + (dir / "My Apps") + "\\client.exe\""},
        {"应用", "客户端.exe", (dir / "应用") + "\\客户端.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        fs::create_directories(fs::u8path(dir / c.folder));
        const std::string target = dir / c.folder + "\\" + c.name;
        writeFile(target, "installed");
        const std::string source = dir / ("new-" + c.name);
        fs::copy_file(fs::u8path(testClientExe()), fs::u8path(source));

        auto updater = UpdaterProcess::start(quotedPath(target) + L" " + quotedPath(source));
        ASSERT_TRUE(updater.waitForWindow());
        EXPECT_EQ(updater.waitForExit(), 0u);
        const auto log = clientLog(target);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.at("commandLine"), c.commandLine);
    }
}

TEST_F(UpdateRun, AFailedReplacementSaysSoAndLeavesTheFilesAsTheyWere) {
    // The second rename fails: the new executable lies on another volume (/dev/shm under Z:).
    const OtherVolumeDir other;
    if (!other.available()) GTEST_SKIP() << "no second volume here";
    const std::string elsewhere = other / "client.exe";
    writeFile(elsewhere, "new");

    auto updater = UpdaterProcess::start(quotedPath(installed) + L" " + quotedPath(elsewhere));
    ASSERT_TRUE(updater.waitForWindow());
    const auto texts = statusTexts(updater, [](const std::wstring& t) { return t != wide("正在更新客户端..."); });
    EXPECT_EQ(texts, (std::vector<std::wstring>{updating, updateFailed}));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(updater.running());
    EXPECT_EQ(updater.statusText(), updateFailed);

    // Undone: the installed client is back in place, ready for a retry.
    EXPECT_EQ(readFile(installed), "installed client");
    EXPECT_EQ(readFile(installed + ".old"), "<missing>");
    EXPECT_EQ(readFile(elsewhere), "new");

    PostMessageW(updater.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.waitForExit(), 0u);
}

TEST_F(UpdateRun, AFailedStartLeavesItsTextAndTheReplacementInPlace) {
    // A text file named .exe passes the check and the renames, but cannot be started.
    writeFile(fresh, "not a program");
    auto updater = UpdaterProcess::start(quotedPath(installed) + L" " + quotedPath(fresh));
    ASSERT_TRUE(updater.waitForWindow());
    const auto texts = statusTexts(updater, [](const std::wstring& t) { return t == wide("无法启动新客户端"); });
    EXPECT_EQ(texts, (std::vector<std::wstring>{updating, updated, launchFailed}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(updater.running());
    EXPECT_EQ(readFile(installed), "not a program");
    EXPECT_EQ(readFile(installed + ".old"), "installed client");

    PostMessageW(updater.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.waitForExit(), 0u);
}

TEST_F(UpdateRun, AClosedWindowEndsTheRunWhereItStands) {
    // Closed within the first two seconds: nothing moves.
    {
        auto updater = UpdaterProcess::start(quotedPath(installed) + L" " + quotedPath(fresh));
        ASSERT_TRUE(updater.waitForWindow());
        PostMessageW(updater.window(), WM_CLOSE, 0, 0);
        EXPECT_EQ(updater.waitForExit(1500ms), 0u);
    }
    std::this_thread::sleep_for(1s);  // past the moment the update would have run
    EXPECT_EQ(readFile(installed), "installed client");
    EXPECT_EQ(readFile(installed + ".old"), "<missing>");

    // Closed after the success text, within the half second before the start: the
    // replacement stands and no client starts.
    {
        auto updater = UpdaterProcess::start(quotedPath(installed) + L" " + quotedPath(fresh));
        ASSERT_TRUE(updater.waitForWindow());
        ASSERT_TRUE(updater.waitForStatus(updated));
        PostMessageW(updater.window(), WM_CLOSE, 0, 0);
        EXPECT_EQ(updater.waitForExit(), 0u);
    }
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(readFile(installed + ".old"), "installed client");
    EXPECT_TRUE(clientLog(installed, 0ms).empty()) << "a client was started after the close";
}

TEST_F(UpdateRun, ACloseBetweenTheTwoRenamesWaitsForBoth) {
    auto updater =
        UpdaterProcess::startSuspended(quotedPath(installed) + L" " + quotedPath(fresh), L"updater_seam.exe");
    const SeamPoint betweenRenames(updater, L"between-renames");
    updater.resume();
    ASSERT_TRUE(updater.waitForWindow());
    ASSERT_TRUE(betweenRenames.reached());

    // Between the renames: the installed client is only at its backup path.
    EXPECT_EQ(readFile(installed), "<missing>");
    PostMessageW(updater.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.waitForExit(500ms), std::nullopt) << "the process ended between the renames";

    betweenRenames.go();
    EXPECT_EQ(updater.waitForExit(), 0u);
    EXPECT_EQ(readFile(installed + ".old"), "installed client");
    EXPECT_EQ(readFile(fresh), "<missing>");
    EXPECT_NE(readFile(installed), "<missing>") << "the second rename did not complete";
}

TEST_F(UpdateRun, TheStartBeginsHalfASecondAfterTheSuccessText) {
    auto updater =
        UpdaterProcess::startSuspended(quotedPath(installed) + L" " + quotedPath(fresh), L"updater_seam.exe");
    const SeamPoint startBegins(updater, L"during-start", SeamPoint::Hold::no);
    updater.resume();
    ASSERT_TRUE(updater.waitForWindow());
    Moment beforeSuccess;
    const auto texts = statusTexts(
        updater, [](const std::wstring& t) { return t == updated; }, 15s, &beforeSuccess);
    ASSERT_FALSE(texts.empty());
    ASSERT_EQ(texts.back(), updated);
    ASSERT_TRUE(startBegins.reached());
    // The success text was set after beforeSuccess, and the start began half a second later.
    EXPECT_GE(std::chrono::steady_clock::now() - beforeSuccess.steady, 450ms);
    EXPECT_EQ(updater.waitForExit(), 0u);
}

TEST_F(UpdateRun, ACloseDuringTheStartOfTheClientWaitsForIt) {
    auto updater =
        UpdaterProcess::startSuspended(quotedPath(installed) + L" " + quotedPath(fresh), L"updater_seam.exe");
    const SeamPoint duringStart(updater, L"during-start");
    updater.resume();
    ASSERT_TRUE(updater.waitForWindow());
    ASSERT_TRUE(duringStart.reached());

    PostMessageW(updater.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.waitForExit(500ms), std::nullopt) << "the process ended during the start";

    duringStart.go();
    EXPECT_EQ(updater.waitForExit(), 0u);
    EXPECT_FALSE(clientLog(installed).empty()) << "the client was not started whole";
    EXPECT_EQ(clientStarts(installed), 1u);
}

TEST(ConcurrentRuns, OnOnePairReplaceTheClientOnceAndTheOthersFindTheirNewExecutableGone) {
    // Each round releases its runs together just before their checks, so that unserialised
    // runs overlap; their own start-up alone spreads them by tens of milliseconds.
    constexpr int rounds = 3;
    constexpr int runsPerRound = 3;
    const std::string newClient = readFile(testClientExe());
    for (int round = 0; round < rounds && !testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDir dir;
        const std::string installed = dir / "client.exe";
        const std::string fresh = dir / "new-client.exe";
        writeFile(installed, "installed client");
        fs::copy_file(fs::u8path(testClientExe()), fs::u8path(fresh));

        std::vector<UpdaterProcess> runs;
        std::vector<SeamPoint> starts;
        for (int i = 0; i < runsPerRound; ++i) {
            runs.push_back(
                UpdaterProcess::startSuspended(quotedPath(installed) + L" " + quotedPath(fresh), L"updater_seam.exe"));
            starts.emplace_back(runs.back(), L"before-update");
        }
        for (auto& run : runs) run.resume();
        for (auto& run : runs) ASSERT_TRUE(run.waitForWindow());
        for (const auto& start : starts) ASSERT_TRUE(start.reached());
        for (const auto& start : starts) start.go();

        int closed = 0;
        int argumentErrors = 0;
        for (auto& run : runs) {
            const auto texts = statusTexts(run, [](const std::wstring& t) { return t != updating && t != updated; });
            if (run.waitForExit(IsWindow(run.window()) ? 0ms : 10s) == 0u) {
                ++closed;
            } else {
                ASSERT_FALSE(texts.empty());
                EXPECT_EQ(texts.back(), argumentError);
                argumentErrors += texts.back() == argumentError;
            }
        }
        EXPECT_EQ(closed, 1) << "runs that replaced the client, started it and closed";
        EXPECT_EQ(argumentErrors, runsPerRound - 1);
        // No version lost: the new client in place, the former one its backup.
        EXPECT_EQ(readFile(installed), newClient);
        EXPECT_EQ(readFile(installed + ".old"), "installed client");
        EXPECT_EQ(readFile(fresh), "<missing>");
        (void)clientLog(installed);  // waits for the started client to have run
        EXPECT_EQ(clientStarts(installed), 1u);

        for (auto& run : runs) PostMessageW(run.window(), WM_CLOSE, 0, 0);
        for (auto& run : runs) EXPECT_EQ(run.waitForExit(), 0u);
    }
}

TEST_F(UpdateRun, ARunThatCannotTakeItsTurnMovesNothing) {
    // An object of another kind under the name the runs share: the lock cannot be made.
    auto [name, err] = updateLockName(installed);
    ASSERT_FALSE(err) << err.text();
    KernelHandle squatter(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(squatter);

    auto updater = UpdaterProcess::start(quotedPath(installed) + L" " + quotedPath(fresh));
    ASSERT_TRUE(updater.waitForWindow());
    const auto texts = statusTexts(updater, [](const std::wstring& t) { return t != updating; });
    EXPECT_EQ(texts, (std::vector<std::wstring>{updating, updateFailed}));
    EXPECT_EQ(readFile(installed), "installed client");
    EXPECT_EQ(readFile(installed + ".old"), "<missing>");
    EXPECT_EQ(readFile(fresh), readFile(testClientExe()));
    PostMessageW(updater.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.waitForExit(), 0u);
}
