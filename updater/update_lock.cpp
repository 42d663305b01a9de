#include "update_lock.h"

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "file_ops.h"
#include "growing_buffer.h"
#include "utf.h"

namespace {

std::pair<std::wstring, Error> fullPath(const std::wstring& path, const std::string& shownPath) {
    auto [full, code] = callWithGrowingBuffer(
        [&path](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    if (code != ERROR_SUCCESS) return {{}, windowsError("GetFullPathNameW", shownPath, code)};
    return {full, {}};
}

// One spelling for "\\?\C:\x" and "C:\x", and for "\\?\UNC\server\share" and "\\server\share".
std::wstring withoutExtendedPrefix(const std::wstring& path) {
    if (path.starts_with(LR"(\\?\UNC\)")) return LR"(\\)" + path.substr(8);
    if (path.starts_with(LR"(\\?\)")) return path.substr(4);
    return path;
}

// Upper case, as the file system compares names: per character and the same in every locale
// (the invariant one), so that no user's language setting (a Turkish dotless i, say) makes two
// runs on one file disagree on its name.
std::pair<std::wstring, Error> caseFolded(const std::wstring& path, const std::string& shownPath) {
    std::wstring folded(path.size(), L'\0');
    if (path.empty()) return {folded, {}};
    const int length =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                        folded.data(), static_cast<int>(folded.size()), nullptr, nullptr, 0);
    if (length == 0) return {{}, windowsError("LCMapStringEx", shownPath, ::GetLastError())};
    folded.resize(static_cast<size_t>(length));
    return {folded, {}};
}

// 64-bit FNV-1a over the UTF-16 code units.
std::uint64_t digest(std::wstring_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : text) {
        for (const unsigned byte : {static_cast<unsigned>(unit) & 0xFF, static_cast<unsigned>(unit) >> 8}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

}  // namespace

std::pair<std::wstring, Error> updateLockName(const std::string& installedPath) {
    const std::string shownPath = "\"" + installedPath + "\"";
    auto [full, fullError] = fullPath(toUtf16(installedPath), shownPath);
    if (fullError) return {{}, fullError};
    auto [folded, foldError] =
        caseFolded(withoutExtendedPrefix(toUtf16(files::expandShortNames(toUtf8(full)))), shownPath);
    if (foldError) return {{}, foldError};

    // A path reaches 32,767 characters, a kernel object's name only MAX_PATH: the name carries
    // a digest of the path instead of the path. Two paths with one digest only make their runs
    // wait for each other, which is harmless.
    //
    // Local\ (this session's objects): the runs to keep apart are started by the one user's
    // client in this session. In Global\ any other session could take the name first and hold
    // or refuse it, and an object made by one user refuses the others' default access.
    std::wstring name = L"Local\\client-updater-";
    const std::uint64_t hash = digest(folded);
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];
    return {name, {}};
}

std::pair<UpdateLock, Error> UpdateLock::acquire(const std::string& installedPath) {
    if (installedPath.empty()) return {UpdateLock(), Error()};
    auto [name, nameError] = updateLockName(installedPath);
    if (nameError) return {UpdateLock(), nameError};

    KernelHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) return {UpdateLock(), windowsError("CreateMutexW", toUtf8(name), ::GetLastError())};
    switch (::WaitForSingleObject(mutex.get(), INFINITE)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its holder ended; the files are as it left them, which the check sees
            return {UpdateLock(std::move(mutex)), Error()};
        default:
            return {UpdateLock(), windowsError("WaitForSingleObject", toUtf8(name), ::GetLastError())};
    }
}

UpdateLock::~UpdateLock() {
    if (mutex_) ::ReleaseMutex(mutex_.get());
}
