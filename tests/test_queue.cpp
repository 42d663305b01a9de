// The window-thread queue: order across threads, a run takes what was queued before it and
// nothing queued during it, nothing runs once the loop has ended, and a queue call wakes an
// idle loop by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "handles.h"
#include "window.h"

namespace {

ui::Window* buildWindow() {
    ui::Window* window = nullptr;
    const Error error = ui::build({.title = "queue test",
                                   .size = {300, 175},
                                   .layout = ui::VBox{},
                                   .children = {{.text = "text", .textAlignment = ui::TextAlignment::Centre}},
                                   .assignTo = &window});
    EXPECT_FALSE(error) << error.text();
    return window;
}

// Watches the messages this thread's loop retrieves: how many, and the last one.
class RetrievalWatch {
public:
    RetrievalWatch() {
        hook_ = ::SetWindowsHookExW(WH_GETMESSAGE, &RetrievalWatch::hook, nullptr, ::GetCurrentThreadId());
    }
    ~RetrievalWatch() {
        if (hook_) ::UnhookWindowsHookEx(hook_);
    }
    RetrievalWatch(const RetrievalWatch&) = delete;
    RetrievalWatch& operator=(const RetrievalWatch&) = delete;

    bool active() const { return hook_ != nullptr; }
    static int count() { return count_; }
    static MSG last() { return last_; }

private:
    static LRESULT CALLBACK hook(int code, WPARAM removal, LPARAM message) {
        if (code == HC_ACTION && removal == PM_REMOVE) {
            ++count_;
            last_ = *reinterpret_cast<const MSG*>(message);
        }
        return ::CallNextHookEx(nullptr, code, removal, message);
    }

    HHOOK hook_ = nullptr;
    static inline int count_ = 0;
    static inline MSG last_{};
};

TEST(WindowQueue, KeepsEachThreadsOrderAndLosesNothing) {
    ui::Window* window = buildWindow();
    ASSERT_TRUE(window);
    constexpr int threadCount = 4;
    constexpr int perThread = 200;

    std::vector<std::pair<int, int>> ran;  // only the window's thread touches it
    std::vector<std::thread> workers;
    for (int t = 0; t < threadCount; ++t) {
        workers.emplace_back([window, &ran, t] {
            for (int i = 0; i < perThread; ++i) window->queue([&ran, t, i] { ran.emplace_back(t, i); });
        });
    }
    // The close comes after every worker has queued all of its functions.
    std::thread closer([&] {
        for (std::thread& worker : workers) worker.join();
        window->queue([window] { window->close(); });
    });
    EXPECT_EQ(window->run(), 0);
    closer.join();

    ASSERT_EQ(ran.size(), static_cast<size_t>(threadCount * perThread));
    std::vector<int> next(threadCount, 0);
    for (const auto& [thread, number] : ran) {
        ASSERT_EQ(number, next[thread]) << "thread " << thread << " out of order";
        ++next[thread];
    }
}

TEST(WindowQueue, ARunTakesWhatWasQueuedBeforeItAndNothingQueuedDuringIt) {
    ui::Window* window = buildWindow();
    ASSERT_TRUE(window);
    RetrievalWatch watch;
    ASSERT_TRUE(watch.active());

    int first = -1, second = -1, nested = -1;
    window->queue([&] { first = RetrievalWatch::count(); });
    window->queue([&] {
        second = RetrievalWatch::count();
        window->queue([&] {
            nested = RetrievalWatch::count();
            window->close();
        });
    });
    EXPECT_EQ(window->run(), 0);

    ASSERT_GE(first, 1);
    EXPECT_EQ(first, second) << "both were queued before the loop: its first run takes both";
    EXPECT_GT(nested, second) << "a function queued by a running function waits for a later pass";
}

TEST(WindowQueue, NothingRunsOnceTheLoopHasEnded) {
    ui::Window* window = buildWindow();
    ASSERT_TRUE(window);
    int takenWithTheClose = 0;
    std::atomic<bool> queuedInTheLastRun{false}, queuedAfterTheEnd{false};
    window->queue([&] {
        window->close();
        window->queue([&] { queuedInTheLastRun = true; });
    });
    // Taken out in the same run as the close: still called, and finds the window closed.
    window->queue([&] {
        ++takenWithTheClose;
        window->close();
    });
    EXPECT_EQ(window->run(), 0);
    EXPECT_EQ(takenWithTheClose, 1);

    // Queuing after the end is harmless, from any thread.
    std::thread([&] { window->queue([&] { queuedAfterTheEnd = true; }); }).join();
    window->queue([&] { queuedAfterTheEnd = true; });

    // Another window's loop on this thread runs only its own queue.
    ui::Window* next = buildWindow();
    ASSERT_TRUE(next);
    next->queue([next] { next->close(); });
    EXPECT_EQ(next->run(), 0);

    EXPECT_FALSE(queuedInTheLastRun);
    EXPECT_FALSE(queuedAfterTheEnd);
}

TEST(WindowQueue, AQueueCallWakesAnIdleLoop) {
    ui::Window* window = buildWindow();
    ASSERT_TRUE(window);
    RetrievalWatch watch;
    ASSERT_TRUE(watch.active());
    const HWND handle = window->handle();
    const DWORD windowThread = ::GetCurrentThreadId();

    KernelHandle looping(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    KernelHandle ran(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    MSG wokenBy{};
    window->queue([&] { ::SetEvent(looping.get()); });

    std::thread worker([&] {
        ::WaitForSingleObject(looping.get(), 10000);
        // Let the loop drain what start-up left (paints, its first wake-ups) and fall idle.
        ::Sleep(200);
        window->queue([&] {
            wokenBy = RetrievalWatch::last();
            ::SetEvent(ran.get());
            window->close();
        });
        // Should the wake-up not come, end the loop another way so the test fails instead of hanging.
        if (::WaitForSingleObject(ran.get(), 10000) != WAIT_OBJECT_0)
            ::PostThreadMessageW(windowThread, WM_QUIT, 99, 0);
    });
    const int result = window->run();
    worker.join();

    EXPECT_EQ(result, 0) << "the queued function did not run without another message";
    // What woke the loop: a registered message posted to the window, carrying nothing.
    EXPECT_EQ(wokenBy.hwnd, handle);
    EXPECT_GE(wokenBy.message, 0xC000u);
    EXPECT_EQ(wokenBy.wParam, 0u);
    EXPECT_EQ(wokenBy.lParam, 0);
}

}  // namespace
