#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "growing_buffer.h"
#include "handles.h"

// Removes the folder `path` (absolute) with everything in it, paths past MAX_PATH included,
// which std::filesystem cannot reach. A link is removed, never followed.
inline void removeTree(const std::wstring& path) {
    const std::wstring folder = path.starts_with(L"\\\\") ? path : L"\\\\?\\" + path;
    WIN32_FIND_DATAW entry;
    const FindHandle find(
        ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    if (find) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            const DWORD attributes = entry.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeTree(child);
            } else if (!::DeleteFileW(child.c_str())) {
                ::RemoveDirectoryW(child.c_str());  // a link to a folder
            }
        } while (::FindNextFileW(find.get(), &entry));
    }
    ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(folder.c_str());
}

// A name no other test process has used: Wine reuses process ids, and a folder that an ended
// process could not remove must not stand in a later one's way.
inline std::string scratchName() {
    static std::atomic<int> counter{0};
    FILETIME created, unused;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &unused, &unused, &unused);
    return "updater-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(created.dwLowDateTime) +
           "-" + std::to_string(counter++);
}

// A folder of one test's own under the temporary folder, removed with everything in it when
// the test ends.
class ScratchDir {
public:
    ScratchDir() : path_(std::filesystem::temp_directory_path() / scratchName()) {
        std::filesystem::create_directories(path_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() { removeTree(path_.wstring()); }

    const std::filesystem::path& path() const { return path_; }
    // The UTF-8 text of a path inside the folder, as the program's functions take it.
    std::string operator/(const std::string& name) const { return utf8(path_ / std::filesystem::u8path(name)); }

    // `path` (inside the folder) with its elements below the folder in their short (8.3) form,
    // as a client started by a short name hands it over. The folder's own path keeps its long
    // names: Wine derives an alias from a hash of the name, and in a crowded temporary folder
    // two names can share one, which would make the short path name another folder.
    std::string shortBelow(const std::string& path) const {
        const std::string shortPath = shortForm(path), shortFolder = shortForm(utf8(path_));
        if (shortPath.empty() || shortFolder.empty() || !shortPath.starts_with(shortFolder)) return shortPath;
        return utf8(path_) + shortPath.substr(shortFolder.size());
    }

    static std::string utf8(const std::filesystem::path& p) {
        const auto s = p.u8string();
        return std::string(s.begin(), s.end());
    }

private:
    static std::string shortForm(const std::string& path) {
        const std::wstring wide = std::filesystem::u8path(path).wstring();
        const auto result = callWithGrowingBuffer(
            [&wide](wchar_t* buffer, DWORD size) { return ::GetShortPathNameW(wide.c_str(), buffer, size); });
        return utf8(std::filesystem::path(result.text));
    }

    std::filesystem::path path_;
};

// A folder of one test's own on another file system than the scratch folders, for moves that
// cannot be renames: under Wine, Z:\dev\shm is a tmpfs. Empty where there is no such folder.
class OtherVolumeDir {
public:
    OtherVolumeDir() {
        const auto base = std::filesystem::path("Z:\\dev\\shm") / scratchName();
        std::error_code ec;
        if (std::filesystem::create_directories(base, ec) && !ec) path_ = base;
    }
    OtherVolumeDir(const OtherVolumeDir&) = delete;
    OtherVolumeDir& operator=(const OtherVolumeDir&) = delete;
    ~OtherVolumeDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

    bool available() const { return !path_.empty(); }
    std::string operator/(const std::string& name) const {
        return ScratchDir::utf8(path_ / std::filesystem::u8path(name));
    }

private:
    std::filesystem::path path_;
};

// Writes `content` to the file at `path` (UTF-8), replacing it.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

// The whole content of the file at `path`, or "<missing>" when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}
