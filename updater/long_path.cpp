#include "long_path.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "run_time_binding.h"

namespace {

// Below this many bytes a path fits every Windows call without the extended-length form
// (MAX_PATH less room for a file name, the limit CreateDirectoryW keeps to).
constexpr size_t longPathBytes = 248;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The texts between separators, empty ones included.
std::vector<std::string_view> elements(std::string_view path) {
    std::vector<std::string_view> result;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            result.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

bool beginsWithDrive(std::string_view path) {
    return path.size() >= 3 && isAsciiAlphanumeric(path[0]) && path[1] == ':' && isSeparator(path[2]);
}

// A server or share name: not empty and not beginning with a dot.
bool isShareName(std::string_view name) {
    return !name.empty() && name.front() != '.';
}

bool beginsWithShare(std::string_view path) {
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
    const auto parts = elements(path.substr(2));
    // "?" as the server is the device namespace ("//?/C:/..."), not a share.
    return parts.size() >= 2 && isShareName(parts[0]) && parts[0] != "?" && isShareName(parts[1]);
}

// An element as Windows' normalisation of a short path leaves it, which the extended-length
// form would skip: the last element loses every trailing period and blank; an element that a
// separator follows loses one trailing period, unless it is periods only ("..." is a name).
// Blanks before a separator stay.
std::string_view normalizedElement(std::string_view element, bool last) {
    if (last) {
        const size_t end = element.find_last_not_of(". ");
        return end == std::string_view::npos ? std::string_view() : element.substr(0, end + 1);
    }
    if (element.ends_with('.') && element.find_first_not_of('.') != std::string_view::npos) {
        element.remove_suffix(1);
    }
    return element;
}

// "\\?" or "\\?\UNC" followed by a backslash and each element that names something, each
// element normalised as Windows would normalise it in a short path.
std::string extendedForm(std::string prefix, std::string_view rest) {
    const auto parts = elements(rest);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view element = normalizedElement(parts[i], i + 1 == parts.size());
        if (element.empty() || element == ".") continue;
        prefix += '\\';
        prefix += element;
    }
    return prefix;
}

}  // namespace

bool isAbsoluteForFileOperations(std::string_view path) {
    return beginsWithDrive(path) || beginsWithShare(path);
}

std::string windowsPathForm(std::string_view path, bool longPathMode) {
    const std::string unchanged(path);
    if (longPathMode || path.size() < longPathBytes) return unchanged;
    if (path.starts_with("\\\\") || !isAbsoluteForFileOperations(path)) return unchanged;
    for (const auto element : elements(path)) {
        // Only Windows resolves "..": the extended-length form would take it literally.
        if (element == "..") return unchanged;
    }
    if (beginsWithDrive(path)) {
        std::string result = extendedForm("\\\\?\\" + std::string(path.substr(0, 2)), path.substr(2));
        if (result.size() == 6) result += '\\';  // "\\?\C:" alone names no directory
        return result;
    }
    // A share written with a slash among its leading separators: the extended UNC form.
    return extendedForm("\\\\?\\UNC", path.substr(2));
}

bool longPathModeFor(unsigned long major, unsigned long minor, unsigned long build, bool (*askWindows)()) {
    if (major < 10) return false;
    if (major == 10 && minor == 0 && (build & 0xFFFF) < 15063) return false;
    return askWindows();
}

namespace {

PPEB currentPeb() {
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the fixed segment offset inside NtCurrentTeb for an access through a null pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    return NtCurrentTeb()->ProcessEnvironmentBlock;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

bool askWindowsForLongPaths() {
    // The process-wide flag that a long-path-aware manifest would set before start-up. Windows
    // reads it, with the system's own LongPathsEnabled policy, whenever it checks a path's
    // length; setting it here makes the process long-path aware without a manifest entry.
    // It is bit 0x80 of the byte at offset 3 of the process environment block.
    auto* peb = reinterpret_cast<volatile BYTE*>(currentPeb());
    peb[3] = static_cast<BYTE>(peb[3] | 0x80);

    // Whether Windows now takes long paths from this process: the flag and the policy both.
    using AreLongPathsEnabled = BOOLEAN(WINAPI*)();
    const auto areLongPathsEnabled = boundAtRunTime<AreLongPathsEnabled>(L"ntdll.dll", "RtlAreLongPathsEnabled");
    return areLongPathsEnabled && areLongPathsEnabled();
}

bool settleLongPathMode() {
    // RtlGetVersion, unlike GetVersionExW, reports the true version whatever the manifest says.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion = boundAtRunTime<GetVersion>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!getVersion || getVersion(&version) != 0) return false;
    return longPathModeFor(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber,
                           askWindowsForLongPaths);
}

}  // namespace

bool longPathMode() {
    static const bool mode = settleLongPathMode();
    return mode;
}
