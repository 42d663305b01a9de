#pragma once

#include <windows.h>

#include <string>
#include <utility>

// The text that a Windows call writes into the caller's buffer, or the call's error code.
struct [[nodiscard]] GrownText {
    std::wstring text;
    unsigned long error = ERROR_SUCCESS;
};

// Calls `call(buffer, size)`, `size` counting room for the terminating NUL, in a buffer that
// grows until the text fits. For the calls that answer as GetModuleFileNameW,
// GetEnvironmentVariableW, GetFullPathNameW and GetCurrentDirectoryW do: the length written
// when the text fits; otherwise the size needed, or the buffer's own size where the call only
// says that it cut the text short; 0 on failure, with the code in GetLastError. An answer of
// 0 with no code (an empty variable) is an empty text.
template <typename Call>
GrownText callWithGrowingBuffer(Call call) {
    // No path or environment value is longer than 32,767 characters.
    constexpr DWORD largest = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const auto size = static_cast<DWORD>(buffer.size());
        ::SetLastError(ERROR_SUCCESS);
        const DWORD answer = call(buffer.data(), size);
        if (answer == 0) {
            const DWORD error = ::GetLastError();
            return {std::wstring(), error};
        }
        if (answer < size) {
            buffer.resize(answer);
            return {std::move(buffer), ERROR_SUCCESS};
        }
        if (size >= largest) return {std::wstring(), ERROR_INSUFFICIENT_BUFFER};
        const DWORD needed = answer > size ? answer : 2 * size;
        buffer.resize(needed < largest ? needed : largest);
    }
}

// This executable's own path, as Windows reports it.
inline GrownText executablePath() {
    return callWithGrowingBuffer(
        [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
}
