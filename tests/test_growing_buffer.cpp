#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "growing_buffer.h"
#include "run_time_binding.h"

namespace {

// A call that writes `text` as Windows' buffer-filling calls do: when the text does not fit,
// one kind answers the size it needs (GetEnvironmentVariableW), the other cuts the text short
// and answers the buffer's size (GetModuleFileNameW).
struct FakeCall {
    std::wstring text;
    bool answersSizeNeeded;
    int calls = 0;

    DWORD operator()(wchar_t* buffer, DWORD size) {
        ++calls;
        if (text.size() < size) {
            text.copy(buffer, text.size());
            buffer[text.size()] = L'\0';
            return static_cast<DWORD>(text.size());
        }
        if (answersSizeNeeded) return static_cast<DWORD>(text.size() + 1);
        text.copy(buffer, size - 1);
        buffer[size - 1] = L'\0';
        return size;
    }
};

GrownText callThrough(FakeCall& fake) {
    return callWithGrowingBuffer([&fake](wchar_t* buffer, DWORD size) { return fake(buffer, size); });
}

TEST(GrowingBuffer, WholeTextOfEveryLengthUpToTheLongestPath) {
    // Around the first buffer's size (MAX_PATH, the NUL included) and up to 32,767 characters.
    for (const std::size_t length : {1, 259, 260, 261, 520, 521, 5000, 32767}) {
        for (const bool answersSizeNeeded : {true, false}) {
            FakeCall fake{std::wstring(length - 1, L'x') + L'y', answersSizeNeeded};
            const GrownText result = callThrough(fake);
            EXPECT_EQ(result.error, 0u) << length;
            EXPECT_EQ(result.text, fake.text) << length << (answersSizeNeeded ? " asks" : " cut short");
            // A call that says what it needs is asked once more, at that size.
            if (answersSizeNeeded) {
                EXPECT_EQ(fake.calls, length < MAX_PATH ? 1 : 2) << length;
            }
        }
    }
}

TEST(GrowingBuffer, TextBeyondTheLongestPathEndsWithAnError) {
    for (const bool answersSizeNeeded : {true, false}) {
        FakeCall fake{std::wstring(32768, L'x'), answersSizeNeeded};
        const GrownText result = callThrough(fake);
        EXPECT_EQ(result.error, static_cast<unsigned long>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_TRUE(result.text.empty());
        EXPECT_LE(fake.calls, 9);
    }
}

TEST(GrowingBuffer, ZeroIsAFailureWithItsCodeOrAnEmptyText) {
    const GrownText failed = callWithGrowingBuffer([](wchar_t*, DWORD) -> DWORD {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    });
    EXPECT_EQ(failed.error, static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(failed.text.empty());

    // An empty answer that sets no code, like an empty environment variable's, whatever code
    // the thread held before.
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    const GrownText empty = callWithGrowingBuffer([](wchar_t*, DWORD) -> DWORD { return 0; });
    EXPECT_EQ(empty.error, 0u);
    EXPECT_TRUE(empty.text.empty());
}

TEST(GrowingBuffer, WindowsAnswersAsTheHelperExpects) {
    const std::wstring name = L"UPDATER_TEST_GROWING_BUFFER";
    const std::wstring value = std::wstring(5000, L'v') + L"\x5BA2";
    ASSERT_TRUE(::SetEnvironmentVariableW(name.c_str(), value.c_str()));
    const auto read = [&name] {
        return callWithGrowingBuffer(
            [&name](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(name.c_str(), buffer, size); });
    };
    const GrownText set = read();
    EXPECT_EQ(set.error, 0u);
    EXPECT_EQ(set.text, value);

    ASSERT_TRUE(::SetEnvironmentVariableW(name.c_str(), nullptr));
    EXPECT_EQ(read().error, static_cast<unsigned long>(ERROR_ENVVAR_NOT_FOUND));

    const GrownText own = executablePath();
    EXPECT_EQ(own.error, 0u);
    EXPECT_EQ(::GetFileAttributesW(own.text.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << own.text.size();
}

TEST(RunTimeBinding, BindsFromLoadedModulesOnlyAndNeverLoadsOne) {
    using GetProcessId = DWORD(WINAPI*)();
    const auto getProcessId = boundAtRunTime<GetProcessId>(L"kernel32.dll", "GetCurrentProcessId");
    ASSERT_NE(getProcessId, nullptr);
    EXPECT_EQ(getProcessId(), ::GetCurrentProcessId());
    EXPECT_EQ(boundAtRunTime<GetProcessId>(L"kernel32.dll", "NoSuchFunctionAnywhere"), nullptr);

    // A system DLL this program does not use: found on disk, but not to be loaded for a binding.
    if (::GetModuleHandleW(L"winmm.dll")) GTEST_SKIP() << "winmm.dll is loaded already";
    using TimeGetTime = DWORD(WINAPI*)();
    EXPECT_EQ(boundAtRunTime<TimeGetTime>(L"winmm.dll", "timeGetTime"), nullptr);
    EXPECT_EQ(::GetModuleHandleW(L"winmm.dll"), nullptr);
}

}  // namespace
