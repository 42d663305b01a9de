#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "handles.h"
#include "long_path.h"
#include "run_time_binding.h"
#include "scratch.h"
#include "utf.h"

// Symbolic links for tests, made by Windows where it can and by Linux under Wine.

// Whether Windows reports anything at `path`, long paths included.
inline bool pathExists(const std::string& path) {
    return ::GetFileAttributesW(toUtf16(windowsPathForm(path, longPathMode())).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The Linux path of a path on a Wine drive, when running under Wine.
inline std::optional<std::string> unixPath(const std::string& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = boundAtRunTime<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
    if (!unixFileName) return std::nullopt;
    char* name = unixFileName(toUtf16(path).c_str());
    if (!name) return std::nullopt;
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Runs a Linux shell command from this Windows process under Wine, which starts a Linux
// program like a Windows one but gives no handle to wait on: the command touches a marker
// file when it is done, and we watch for that. Empty when it ran, else why not.
inline std::string runLinuxCommand(const std::string& command, const ScratchDir& markerFolder) {
    const std::string marker = markerFolder / "linux-command-done";
    const auto unixMarker = unixPath(marker);
    if (!unixMarker) return "this is not Wine";
    ::DeleteFileW(toUtf16(marker).c_str());
    std::wstring commandLine = toUtf16("sh -c \"" + command + " ; touch '" + *unixMarker + "'\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return "Wine could not start /bin/sh";
    }
    KernelHandle processHandle(process.hProcess);
    KernelHandle threadHandle(process.hThread);
    for (int i = 0; i < 1000 && !pathExists(marker); ++i) ::Sleep(10);
    if (!pathExists(marker)) return "/bin/sh did not finish";
    ::DeleteFileW(toUtf16(marker).c_str());
    return {};
}

// A scratch folder for symbolic links. Windows makes them with CreateSymbolicLinkW; Wine 8
// answers that call with success but makes nothing, so there the Linux ln makes them, and
// the Linux rm removes them again, since Wine can neither see nor remove a Linux link whose
// target is gone (and the scratch folder's clean-up would not end).
class LinkFolder {
public:
    LinkFolder() = default;
    LinkFolder(const LinkFolder&) = delete;
    LinkFolder& operator=(const LinkFolder&) = delete;
    ~LinkFolder() {
        if (!linuxLinks_.empty()) (void)runLinuxCommand("rm -f" + linuxLinks_, dir);
    }

    // Makes `name` a link to `target` (names inside the folder); empty when it stands, else why not.
    std::string link(const std::string& name, const std::string& target, bool directory) {
        const std::string path = dir / name;
        const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* unprivileged create */;
        if (::CreateSymbolicLinkW(toUtf16(path).c_str(), toUtf16(dir / target).c_str(), flags) && pathExists(path))
            return {};
        const auto unixLink = unixPath(path);
        const auto unixTarget = unixPath(dir / target);
        if (!unixLink || !unixTarget) return "CreateSymbolicLinkW made no link, and this is not Wine";
        linuxLinks_ += " '" + *unixLink + "'";
        if (auto why = runLinuxCommand("ln -s '" + *unixTarget + "' '" + *unixLink + "'", dir); !why.empty()) {
            return "CreateSymbolicLinkW made no link, and ln did not run: " + why;
        }
        return pathExists(path) ? std::string() : "neither CreateSymbolicLinkW nor ln made a link";
    }

    ScratchDir dir;

private:
    std::string linuxLinks_;
};
