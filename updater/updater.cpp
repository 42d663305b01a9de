// The client updater: started with the installed client executable's path and the new
// executable's path, it shows a small status window, moves the installed executable aside to
// "<path>.old", moves the new one into its place, starts it and closes.
//
// This file is the road of one run, in the order the program takes it. The window's thread
// (main) only builds and serves the window; the checks, the renames and the start run on the
// timers' threads and reach the window only through its queue.

#include <windows.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "client_replacement.h"
#include "process_start.h"
#include "srw_lock.h"
#include "timer.h"
#include "update_lock.h"
#include "window.h"

// The main window and its status line: written once by the build, before any timer is armed,
// and only read afterwards.
ui::Window* mw = nullptr;
ui::Label* message = nullptr;

#ifdef UPDATER_RUN_HOOKS
// Test builds only: hold the run where a test must act (tests/rename_seam.cpp).
void beforeUpdate();
void duringStart();
#endif

namespace {

using namespace std::chrono_literals;

constexpr auto updateDelay = 2s;
constexpr auto launchDelay = 500ms;

// Held while the two renames (and an undo) run and while the client is being started. A close
// waits for it before the process ends, so that the installed client is never left
// half-replaced and no client half-made.
SRWLOCK closeGuard = SRWLOCK_INIT;

void createMainWindow();
void runUpdate();
void launchClient(const std::string& currentClientPath);
void closeWindow();
void setStatus(const char* text);

}  // namespace

int main() {
    createMainWindow();
    // Without a window nobody could see or close the run: end with nothing touched.
    if (!mw || !mw->handle()) return 0;

    armOneShot(updateDelay, runUpdate);
    (void)mw->run();

    // Never released: a close waits for renames or a start under way, and none begins after it.
    AcquireSRWLockExclusive(&closeGuard);
    return 0;
}

namespace {

void createMainWindow() {
    // A failed build leaves `mw` without a window, which main tests.
    (void)ui::build({
        .title = "Quorvane Halvetic (Ondrel)",
        .size = {300, 175},
        .layout = ui::VBox{},
        .children = {{.text = "正在更新客户端...", .textAlignment = ui::TextAlignment::Centre, .assignTo = &message}},
        .assignTo = &mw,
    });
}

// Two seconds after the window is shown, on the update timer's thread.
void runUpdate() {
#ifdef UPDATER_RUN_HOOKS
    beforeUpdate();
#endif
    // Every updater on the same installed client waits here for the runs before it and holds
    // the lock through the check, both renames and their undo: each finds the files as the run
    // before left them, so one replaces the client and the others find the new one gone.
    const std::vector<std::string>& arguments = argumentList();
    auto [updateLock, lockError] = UpdateLock::acquire(arguments.size() > 1 ? arguments[1] : std::string());
    if (lockError) {
        // Unserialised, this run could undo another's: it moves nothing, and a retry may pass.
        setStatus("更新客户端失败，请重试");
        return;
    }

    auto [paths, checkError] = checkPaths();
    if (checkError) {
        setStatus("参数错误");
        return;
    }

    // Named captures: clang before 16 cannot capture a structured binding.
    auto [currentClientPath, updateError] = [&checked = paths] {
        ExclusiveLock hold(closeGuard);
        return updateClient(checked);
    }();
    if (updateError) {
        setStatus("更新客户端失败，请重试");
        return;
    }

    setStatus("更新成功，正在启动客户端");
    armOneShot(launchDelay, [path = currentClientPath] { launchClient(path); });
}

// Half a second after a successful replacement, on the launch timer's thread: starts the new
// client, then closes the window; a failed start stays on screen.
void launchClient(const std::string& currentClientPath) {
    auto [child, err] = [&currentClientPath] {
        ExclusiveLock hold(closeGuard);
#ifdef UPDATER_RUN_HOOKS
        duringStart();
#endif
        return startProcess(currentClientPath);
    }();
    if (err) {
        setStatus("无法启动新客户端");
        return;
    }
    mw->queue(closeWindow);
}

// On the window's thread, from its queue.
void closeWindow() {
    mw->close();
}

// Hands a status text to the window's thread; a refused text changes nothing there.
void setStatus(const char* text) {
    mw->queue([text] { (void)message->setText(text); });
}

}  // namespace
