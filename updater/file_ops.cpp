#include "file_ops.h"

#include <windows.h>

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

// The identity of the file a path names itself (a link, not its target).
std::optional<BY_HANDLE_FILE_INFORMATION> fileIdentity(const std::string& filePath) {
    const auto path = windowsPath(filePath);
    if (!path) return std::nullopt;
    FileHandle file(::CreateFileW(path->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
    return information;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    const auto first = fileIdentity(a);
    if (!first) return false;
    const auto second = fileIdentity(b);
    return second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

}  // namespace files
