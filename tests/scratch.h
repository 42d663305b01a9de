#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// A folder of one test's own under the temporary folder, removed with everything in it when
// the test ends.
class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path() /
                          ("updater-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        path_ = base;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    // The UTF-8 text of a path inside the folder, as the program's functions take it.
    std::string operator/(const std::string& name) const { return utf8(path_ / std::filesystem::u8path(name)); }

    static std::string utf8(const std::filesystem::path& p) {
        const auto s = p.u8string();
        return std::string(s.begin(), s.end());
    }

private:
    std::filesystem::path path_;
};

// A folder of one test's own on another file system than the scratch folders, for moves that
// cannot be renames: under Wine, Z:\dev\shm is a tmpfs. Empty where there is no such folder.
class OtherVolumeDir {
public:
    OtherVolumeDir() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::path("Z:\\dev\\shm") /
                          ("updater-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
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
