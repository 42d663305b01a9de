#include "file_ops.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "growing_buffer.h"
#include "handles.h"
#include "long_path.h"
#include "utf.h"

namespace files {

namespace {

// How a path appears in an error text: quoted, so that an empty one shows.
std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// The path as Windows takes it, or nothing when it holds a NUL, which would cut it short.
std::optional<std::wstring> windowsPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return toUtf16(windowsPathForm(path, longPathMode()));
}

Error nulCharacter(const std::string& what, const std::string& on) {
    return Error(what + " " + on + ": invalid argument (NUL character in the path)");
}

// The path is reported but may be a link or be withheld from us: open it, following links,
// and ask for its information.
Error openAndInspect(const std::wstring& path, const std::string& filePath) {
    FileHandle file(::CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return windowsError("CreateFileW", quoted(filePath), ::GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file.get(), &information)) {
        return windowsError("GetFileInformationByHandle", quoted(filePath), ::GetLastError());
    }
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof(tag))) {
        // File systems without reparse tags refuse the class; that is no failure of the path.
        const DWORD code = ::GetLastError();
        if (code != ERROR_INVALID_PARAMETER)
            return windowsError("GetFileInformationByHandleEx", quoted(filePath), code);
    }
    return {};
}

Error resolveFullPath(const std::wstring& path, const std::string& filePath) {
    const auto full = callWithGrowingBuffer(
        [&path](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    if (full.error) return windowsError("GetFullPathNameW", quoted(filePath), full.error);
    return {};
}

}  // namespace

Error fileNotExist(const std::string& filePath) {
    if (filePath.empty()) return windowsError("status query", quoted(filePath), ERROR_PATH_NOT_FOUND);
    if (filePath.size() == 3 && (filePath[0] | 0x20) == 'n' && (filePath[1] | 0x20) == 'u' &&
        (filePath[2] | 0x20) == 'l') {
        return {};  // the null device, always there
    }
    const auto path = windowsPath(filePath);
    if (!path) return nulCharacter("status query", quoted(filePath));

    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (::GetFileAttributesExW(path->c_str(), GetFileExInfoStandard, &attributes)) {
        if (attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return openAndInspect(*path, filePath);
    } else if (const DWORD code = ::GetLastError(); code == ERROR_SHARING_VIOLATION) {
        // A file held open without sharing (a paging file, say) still shows in its folder.
        WIN32_FIND_DATAW found;
        FindHandle search(::FindFirstFileW(path->c_str(), &found));
        if (!search) return windowsError("FindFirstFileW", quoted(filePath), ::GetLastError());
    } else {
        return openAndInspect(*path, filePath);
    }
    if (!isAbsoluteForFileOperations(filePath)) return resolveFullPath(*path, filePath);
    return {};
}

Error moveFile(const std::string& filePath, const std::string& newFilepath) {
    const std::string what = "MoveFileExW";
    const std::string on = quoted(filePath) + " to " + quoted(newFilepath);
    const auto source = windowsPath(filePath);
    const auto target = windowsPath(newFilepath);
    if (!source || !target) return nulCharacter(what, on);
    // A rename only: replacing a file at the target, never copying across volumes.
    if (!::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return windowsError(what, on, ::GetLastError());
    }
    return {};
}

Error rename(const std::string& filePath, const std::string& newFilepath) {
    if (Error err = fileNotExist(filePath)) return err;
    return moveFile(filePath, newFilepath);
}

namespace {

enum class Links { followed, notFollowed };

// The volume and file identity of what a path names: the link's target, or the link itself.
std::optional<BY_HANDLE_FILE_INFORMATION> fileIdentity(const std::string& filePath, Links links) {
    const auto path = windowsPath(filePath);
    if (!path) return std::nullopt;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::notFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    FileHandle file(::CreateFileW(path->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
    return information;
}

bool sameIdentity(const std::string& a, const std::string& b, Links links) {
    const auto first = fileIdentity(a, links);
    if (!first) return false;
    const auto second = fileIdentity(b, links);
    return second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    // Followed, a link and its target are one file; not followed, two texts of one link are,
    // even when its target has gone.
    return sameIdentity(a, b, Links::followed) || sameIdentity(a, b, Links::notFollowed);
}

bool onDifferentVolumes(const std::string& a, const std::string& b) {
    // A rename moves the entry itself, so the link's own volume counts, not its target's.
    const auto first = fileIdentity(a, Links::notFollowed);
    if (!first) return false;
    const auto second = fileIdentity(b, Links::notFollowed);
    return second && first->dwVolumeSerialNumber != second->dwVolumeSerialNumber;
}

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the element that begins at `from` ends: at the next separator or the path's end.
size_t elementEnd(const std::string& path, size_t from) {
    return std::min(path.find_first_of("\\/", from), path.size());
}

// How much of the path is a root that names no file to look up: a drive ("C:"), a share
// ("\\server\share"), or a device prefix with what follows it ("\\?\C:", "\\?\UNC\server\share").
size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return 2;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
    size_t share = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3])) {
        if (path.size() >= 6 && path[5] == ':') return 6;
        const size_t device = elementEnd(path, 4);
        if (device != 7 || ::CompareStringOrdinal(toUtf16(path.substr(4, 3)).c_str(), 3, L"UNC", 3, TRUE) != CSTR_EQUAL)
            return device;
        share = device + 1;
    }
    const size_t server = elementEnd(path, share);
    return server == path.size() ? server : elementEnd(path, server + 1);
}

// Only an element in 8.3 shape can be a short alias: one to eight characters, then at most a
// dot and up to three more. No other element is looked up.
bool hasShortShape(std::string_view element) {
    if (element.find_first_of("*?") != std::string_view::npos) return false;  // a pattern, not a name
    const auto characters = [](std::string_view text) {
        return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    };
    const size_t dot = element.find('.');
    const auto base = element.substr(0, dot);
    const auto extension = dot == std::string_view::npos ? std::string_view() : element.substr(dot + 1);
    return !base.empty() && characters(base) <= 8 && characters(extension) <= 3 &&
           extension.find('.') == std::string_view::npos;
}

bool equalIgnoringCase(const std::wstring& a, const wchar_t* b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

// The long name for `element`, which follows `before` (the path up to it, separator included,
// empty for the first element of a relative path), or `element` itself when it is no short
// alias or cannot be looked up.
std::string longElement(const std::string& before, const std::string& element) {
    const auto path = windowsPath(before + element);
    if (!path) return element;
    WIN32_FIND_DATAW found;
    FindHandle search(::FindFirstFileW(path->c_str(), &found));
    if (!search) return element;
    const std::wstring written = toUtf16(element);
    if (equalIgnoringCase(written, found.cFileName) || !equalIgnoringCase(written, found.cAlternateFileName)) {
        return element;
    }
    return toUtf8(found.cFileName);
}

}  // namespace

std::string expandShortNames(const std::string& path) {
    if (path.find('\0') != std::string::npos) return path;
    const size_t root = rootLength(path);
    std::string result = path.substr(0, root);
    for (size_t i = root; i < path.size();) {
        if (isSeparator(path[i])) {
            result += path[i++];
            continue;
        }
        const size_t end = elementEnd(path, i);
        const std::string element = path.substr(i, end - i);
        result += hasShortShape(element) ? longElement(result, element) : element;
        i = end;
    }
    return result;
}

}  // namespace files
