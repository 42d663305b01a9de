// The benchmark of what the updater costs a user. It starts the real updater.exe on a sample
// pair several times, alternating with two references of its own that pay the same fixed costs
// (a bare window, a bare launcher), measures each run from outside, and prints medians with
// min and max of the updater and of the reference, and the difference per round (the
// updater's own cost) with its spread. Under Wine most of each absolute figure is Wine's,
// hence the pairs.
//
// Under Wine a process started right after another has ended starts slower, so the order of
// a round would charge that to whichever program comes second: every start waits a pause
// first, and the order of the programs is reversed from one round to the next, so that each
// pair runs A B as often as B A.
//
//   bench_driver.exe --scratch DIR [--runs N] [--updater PATH]
//
// The programs are looked for beside the driver: updater.exe, bare_window.exe,
// bare_launcher.exe, test_client.exe. DIR gets one folder per run for its sample pair.

#include <windows.h>
#include <mmsystem.h>
#include <psapi.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "growing_buffer.h"
#include "handles.h"
#include "run_time_binding.h"

namespace {

constexpr wchar_t kTitle[] = L"Quorvane Halvetic (Ondrel)";
// What the updater waits by design: 2 s before the replacement, 0.5 s before the start.
constexpr double kDesignWaitMs = 2500.0;
constexpr DWORD kRunTimeoutMs = 20000;
constexpr DWORD kClientLogTimeoutMs = 10000;
// Before every start: the previous program and the client it started have had time to end.
constexpr DWORD kPauseBeforeStartMs = 400;

// ---------------------------------------------------------------------------------------
// Text and time

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::int64_t qpcNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double qpcToMs(std::int64_t ticks) {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency);
}

std::string lastErrorText(const char* what, const std::wstring& on) {
    return std::string(what) + " " + utf8(on) + ": error " + std::to_string(GetLastError());
}

// ---------------------------------------------------------------------------------------
// Files and paths

std::wstring moduleFolder() {
    const std::wstring path = executablePath().text;
    return path.substr(0, path.find_last_of(L"\\/"));
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct FileBytes {
    std::vector<unsigned char> bytes;
    std::string failure;  // empty on success
};

FileBytes readFile(const std::wstring& path) {
    FileBytes result;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        result.failure = lastErrorText("CreateFileW", path);
        return result;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > (1 << 30)) {
        result.failure = lastErrorText("GetFileSizeEx", path);
        return result;
    }
    result.bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!result.bytes.empty() &&
        (!ReadFile(file.get(), result.bytes.data(), static_cast<DWORD>(result.bytes.size()), &read, nullptr) ||
         read != result.bytes.size())) {
        result.failure = lastErrorText("ReadFile", path);
    }
    return result;
}

// The value of "key=" in the test client's log, when it has one.
std::optional<std::int64_t> logValue(const std::vector<unsigned char>& log, std::string_view key) {
    const std::string_view text(reinterpret_cast<const char*>(log.data()), log.size());
    const std::string prefix = std::string(key) + "=";
    size_t at = text.starts_with(prefix) ? 0 : text.find("\n" + prefix);
    if (at == std::string_view::npos) return std::nullopt;
    if (at != 0) ++at;
    const char* first = text.data() + at + prefix.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc{} || end == first) return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------------------
// One run of one program, watched from outside

struct RunSpec {
    std::wstring exe;
    std::wstring arguments;             // after the quoted program path
    bool hasWindow = false;             // watch for the status window
    std::optional<DWORD> closeAfterMs;  // post WM_CLOSE this long after the window is ready
    std::wstring clientLog;             // the client's log to wait for, when it starts one
    std::wstring token;                 // a text of the command line unique to this run
};

struct RunResult {
    std::optional<double> windowMs;       // creation to window visible with title and text
    std::optional<double> clientStartMs;  // creation to the client's own first timestamp
    std::optional<double> lifetimeMs;     // creation to the end of the process
    std::optional<double> afterWindowMs;  // window ready to the client's start
    std::optional<double> cpuMs;          // user plus kernel
    std::optional<double> peakWorkingSetMiB;
    bool cpuAfterExit = false;  // whether Windows still reported it after the end
    bool peakAfterExit = false;
    std::string failure;  // empty when the run did all it should
};

// The top-level window of `pid` with the status window's title, once it and its status label
// are visible and the label shows text; null before. Reads the texts without messages to the
// program, so a busy program cannot hold the benchmark.
HWND readyWindow(DWORD pid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, kTitle)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != pid) continue;
        if (!IsWindowVisible(window)) return nullptr;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[64] = {};
            const int n = GetClassNameW(child, name, 64);
            // A versioned class name ("6.0...!Static") ends the same way.
            if (n < 6 || CompareStringOrdinal(name + n - 6, 6, L"Static", 6, TRUE) != CSTR_EQUAL) continue;
            wchar_t text[8] = {};
            if (IsWindowVisible(child) && GetWindowTextW(child, text, 8) > 0) return window;
        }
        return nullptr;
    }
    return nullptr;
}

std::wstring statusText(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[256] = {};
        if (GetWindowTextW(child, text, 256) > 0) return text;
    }
    return L"";
}

double filetimeMs(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(ticks) / 10000.0;
}

bool underWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// CPU time so far from GetProcessTimes, or nothing when Windows reports none.
std::optional<double> cpuTime(HANDLE process) {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
    const double ms = filetimeMs(kernel) + filetimeMs(user);
    return ms > 0 ? std::optional(ms) : std::nullopt;
}

// A /proc file of the Linux system under Wine, read whole (its size reads as 0).
std::string readProcFile(const std::wstring& path) {
    std::string text;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr));
    if (!file) return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

// Wine 8 answers GetProcessTimes on another process with the caller's own times, so under
// Wine the CPU time comes from the Linux process's own accounting instead: /proc/<pid>/stat,
// all threads, ended ones included. The Linux process is found by its command line, which
// Wine sets to the Windows one: the program's path first, then a text unique to the run.
class LinuxCpuMeter {
public:
    LinuxCpuMeter(std::wstring_view exe, std::wstring_view token)
        : exeName_(utf8(exe.substr(exe.find_last_of(L"\\/") + 1))), token_(utf8(token)) {}

    // Looks for the process, at most every 5 ms, until found; then reads its CPU time.
    void sample() {
        if (!pid_) {
            const std::int64_t now = qpcNow();
            if (lastSearch_ != 0 && qpcToMs(now - lastSearch_) < 5) return;
            lastSearch_ = now;
            pid_ = find();
            if (!pid_) return;
        }
        const std::string stat = readProcFile(L"Z:\\proc\\" + std::to_wstring(*pid_) + L"\\stat");
        if (const auto ms = parseStat(stat)) ms_ = std::max(ms_.value_or(0), *ms);
    }
    std::optional<double> ms() const { return ms_; }

private:
    std::optional<unsigned> find() const {
        std::vector<unsigned> pids;
        WIN32_FIND_DATAW entry;
        FindHandle search(FindFirstFileW(L"Z:\\proc\\*", &entry));
        if (!search) return std::nullopt;
        do {
            unsigned pid = 0;
            const std::string name = utf8(entry.cFileName);
            const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (error == std::errc{} && end == name.data() + name.size()) pids.push_back(pid);
        } while (FindNextFileW(search.get(), &entry));
        // The newest processes first: the one just started is among them.
        std::sort(pids.rbegin(), pids.rend());
        pids.resize(std::min<size_t>(pids.size(), 200));
        for (const unsigned pid : pids) {
            const std::string line = readProcFile(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\cmdline");
            const std::string first = line.substr(0, line.find('\0'));
            const bool sameProgram = first.size() >= exeName_.size() &&
                                     CompareStringOrdinal(widen(first.substr(first.size() - exeName_.size())).c_str(),
                                                          -1, widen(exeName_).c_str(), -1, TRUE) == CSTR_EQUAL;
            if (sameProgram && line.find(token_) != std::string::npos) return pid;
        }
        return std::nullopt;
    }

    // utime and stime, the 14th and 15th fields, in Linux clock ticks of 10 ms.
    static std::optional<double> parseStat(const std::string& stat) {
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return std::nullopt;
        const char* p = stat.data() + close + 1;
        const char* const end = stat.data() + stat.size();
        std::uint64_t ticks = 0;
        for (int field = 3; field <= 15 && p < end; ++field) {
            while (p < end && *p == ' ') ++p;
            std::uint64_t value = 0;
            const auto [next, error] = std::from_chars(p, end, value);
            if (field >= 14) {
                if (error != std::errc{}) return std::nullopt;
                ticks += value;
            }
            p = next;
            while (p < end && *p != ' ') ++p;
        }
        return static_cast<double>(ticks) * 10.0;
    }

    std::string exeName_;
    std::string token_;
    std::optional<unsigned> pid_;
    std::int64_t lastSearch_ = 0;
    std::optional<double> ms_;
};

std::optional<double> peakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters) || counters.PeakWorkingSetSize == 0) {
        return std::nullopt;
    }
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

void keepMax(std::optional<double>& kept, std::optional<double> sample) {
    if (sample && (!kept || *sample > *kept)) kept = sample;
}

RunResult runOnce(const RunSpec& spec) {
    RunResult result;
    std::wstring commandLine = L"\"" + spec.exe + L"\"" + (spec.arguments.empty() ? L"" : L" " + spec.arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const std::int64_t start = qpcNow();
    if (!CreateProcessW(spec.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        result.failure = lastErrorText("CreateProcessW", spec.exe);
        return result;
    }
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);

    // Sampled every millisecond while the program runs: Wine reads the figures of a live
    // process only, so the last sample is what is left once it has ended.
    LinuxCpuMeter linuxCpu(spec.exe, spec.token);
    HWND window = nullptr;
    std::int64_t windowAt = 0;
    bool closePosted = false;
    for (;;) {
        if (underWine()) {
            linuxCpu.sample();
        } else {
            keepMax(result.cpuMs, cpuTime(process.get()));
        }
        keepMax(result.peakWorkingSetMiB, peakWorkingSet(process.get()));
        const std::int64_t now = qpcNow();
        if (spec.hasWindow && !window) {
            window = readyWindow(started.dwProcessId);
            if (window) {
                windowAt = qpcNow();
                result.windowMs = qpcToMs(windowAt - start);
            }
        }
        if (window && spec.closeAfterMs && !closePosted && qpcToMs(now - windowAt) >= *spec.closeAfterMs) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            closePosted = true;
        }
        if (WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0) {
            result.lifetimeMs = qpcToMs(qpcNow() - start);
            break;
        }
        if (qpcToMs(now - start) > kRunTimeoutMs) {
            result.failure = "still running after " + std::to_string(kRunTimeoutMs / 1000) + " s";
            if (window) result.failure += ", status \"" + utf8(statusText(window)) + "\"";
            if (window) PostMessageW(window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process.get(), 3000) != WAIT_OBJECT_0) {
                TerminateProcess(process.get(), 1);
                WaitForSingleObject(process.get(), 3000);
            }
            break;
        }
    }
    // The same figures once more, now that the program has ended, before its handle closes.
    if (underWine()) {
        linuxCpu.sample();
        result.cpuMs = linuxCpu.ms();
    } else {
        const std::optional<double> cpuAtEnd = cpuTime(process.get());
        result.cpuAfterExit = cpuAtEnd.has_value();
        keepMax(result.cpuMs, cpuAtEnd);
    }
    const std::optional<double> peakAtEnd = peakWorkingSet(process.get());
    result.peakAfterExit = peakAtEnd.has_value();
    keepMax(result.peakWorkingSetMiB, peakAtEnd);

    if (spec.hasWindow && !result.windowMs && result.failure.empty()) result.failure = "ended without its window";
    if (!spec.clientLog.empty()) {
        const std::int64_t waitFrom = qpcNow();
        while (!exists(spec.clientLog) && qpcToMs(qpcNow() - waitFrom) < kClientLogTimeoutMs) Sleep(5);
        const FileBytes log = readFile(spec.clientLog);
        const std::optional<std::int64_t> clientQpc = log.failure.empty() ? logValue(log.bytes, "qpc") : std::nullopt;
        if (clientQpc) {
            result.clientStartMs = qpcToMs(*clientQpc - start);
        } else if (result.failure.empty()) {
            result.failure = "the client did not start (no timestamp in " + utf8(spec.clientLog) + ")";
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// The executable image: size, strip state, imports, icons

struct ImageFacts {
    std::uint64_t bytes = 0;
    bool stripped = false;
    std::vector<std::string> imports;
    std::uint64_t iconBytes = 0;
    int iconImages = 0;
    std::uint64_t largestIconBytes = 0;
    std::string failure;
};

template <typename T>
std::optional<T> readAt(const std::vector<unsigned char>& bytes, std::uint64_t offset) {
    if (offset + sizeof(T) > bytes.size()) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

struct ModuleTraits {
    using Type = HMODULE;
    static Type empty() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::FreeLibrary(h); }
};
using ModuleHandle = UniqueHandle<ModuleTraits>;

struct IconCount {
    HMODULE module;
    std::uint64_t bytes = 0;
    int images = 0;
    std::uint64_t largest = 0;
};

BOOL CALLBACK countIcon(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR context) noexcept {
    auto& count = *reinterpret_cast<IconCount*>(context);
    if (HRSRC found = FindResourceW(module, name, type)) {
        const DWORD size = SizeofResource(module, found);
        count.bytes += size;
        count.largest = std::max<std::uint64_t>(count.largest, size);
        ++count.images;
    }
    return TRUE;
}

ImageFacts readImage(const std::wstring& path) {
    ImageFacts facts;
    const FileBytes file = readFile(path);
    if (!file.failure.empty()) {
        facts.failure = file.failure;
        return facts;
    }
    const auto& bytes = file.bytes;
    facts.bytes = bytes.size();
    const auto dos = readAt<IMAGE_DOS_HEADER>(bytes, 0);
    const auto nt = dos ? readAt<IMAGE_NT_HEADERS64>(bytes, static_cast<std::uint64_t>(dos->e_lfanew)) : std::nullopt;
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || !nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        facts.failure = "not a 64-bit Windows image: " + utf8(path);
        return facts;
    }
    std::vector<IMAGE_SECTION_HEADER> sections;
    const std::uint64_t sectionsAt = static_cast<std::uint64_t>(dos->e_lfanew) +
                                     offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
    bool debugSections = false;
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const auto section = readAt<IMAGE_SECTION_HEADER>(bytes, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER));
        if (!section) break;
        sections.push_back(*section);
        debugSections = debugSections || std::memcmp(section->Name, ".debug", 6) == 0;
    }
    facts.stripped = nt->FileHeader.PointerToSymbolTable == 0 && nt->FileHeader.NumberOfSymbols == 0 && !debugSections;

    const auto fileOffset = [&](std::uint64_t rva) -> std::optional<std::uint64_t> {
        for (const auto& s : sections) {
            const std::uint64_t extent = std::max(s.SizeOfRawData, s.Misc.VirtualSize);
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + extent) {
                return rva - s.VirtualAddress + s.PointerToRawData;
            }
        }
        return std::nullopt;
    };
    const IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress != 0) {
        if (const auto at = fileOffset(directory.VirtualAddress)) {
            for (std::uint64_t entry = *at;; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
                const auto descriptor = readAt<IMAGE_IMPORT_DESCRIPTOR>(bytes, entry);
                if (!descriptor || descriptor->Name == 0) break;
                const auto nameAt = fileOffset(descriptor->Name);
                if (!nameAt) break;
                std::string name;
                for (std::uint64_t i = *nameAt; i < bytes.size() && bytes[i] != 0; ++i)
                    name += static_cast<char>(bytes[i]);
                facts.imports.push_back(name);
            }
        }
    }

    // The icons, counted from the image's resources without running it.
    const ModuleHandle module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (module) {
        IconCount count{module.get()};
        EnumResourceNamesW(module.get(), RT_ICON, countIcon, reinterpret_cast<LONG_PTR>(&count));
        facts.iconBytes = count.bytes;
        facts.iconImages = count.images;
        facts.largestIconBytes = count.largest;
    }
    return facts;
}

// True when the DLL is one that Windows itself carries, in its system folder.
bool shipsWithWindows(const std::string& dll) {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return n > 0 && n < MAX_PATH && exists(std::wstring(folder, n) + L"\\" + widen(dll));
}

// ---------------------------------------------------------------------------------------
// Figures

struct Stats {
    double median = 0, min = 0, max = 0;
    double lowerQuartile = 0, upperQuartile = 0;
    size_t count = 0;
};

// The value below which a fraction `p` of the sorted values lies, between neighbours.
double quantile(const std::vector<double>& sorted, double p) {
    const double at = p * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

std::optional<Stats> stats(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    return Stats{quantile(values, 0.5),  values.front(),         values.back(),
                 quantile(values, 0.25), quantile(values, 0.75), values.size()};
}

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string counted(std::string text, const Stats& s, size_t runs) {
    if (s.count < runs) text += " (" + std::to_string(s.count) + "/" + std::to_string(runs) + ")";
    return text;
}

// median [min..max]
std::string cell(const std::optional<Stats>& s, const char* pattern, size_t runs) {
    if (!s) return "n/a";
    return counted(format(pattern, s->median) + " [" + format(pattern, s->min) + ".." + format(pattern, s->max) + "]",
                   *s, runs);
}

// A paired difference: median, the middle half of the rounds, and all of them.
std::string spreadCell(const std::optional<Stats>& s, const char* pattern, size_t runs) {
    if (!s) return "n/a";
    return counted(format(pattern, s->median) + " [" + format(pattern, s->lowerQuartile) + ".." +
                       format(pattern, s->upperQuartile) + "] [" + format(pattern, s->min) + ".." +
                       format(pattern, s->max) + "]",
                   *s, runs);
}

using Figure = std::optional<double> RunResult::*;

std::vector<double> values(const std::vector<RunResult>& runs, Figure figure, double minus = 0) {
    std::vector<double> out;
    for (const auto& run : runs) {
        if (run.*figure) out.push_back(*(run.*figure) - minus);
    }
    return out;
}

// Which rounds a set of differences is taken from.
enum class Rounds { All, UpdaterFirst, UpdaterSecond };

// The updater's figure minus the reference's, per round where both have one. Round i (from 0)
// ran the updater first when i is even.
std::vector<double> differences(const std::vector<RunResult>& updater, Figure ofUpdater,
                                const std::vector<RunResult>& reference, Figure ofReference, double minus = 0,
                                Rounds rounds = Rounds::All) {
    std::vector<double> out;
    for (size_t i = 0; i < updater.size() && i < reference.size(); ++i) {
        const bool updaterFirst = i % 2 == 0;
        if ((rounds == Rounds::UpdaterFirst && !updaterFirst) || (rounds == Rounds::UpdaterSecond && updaterFirst)) {
            continue;
        }
        if (updater[i].*ofUpdater && reference[i].*ofReference) {
            out.push_back(*(updater[i].*ofUpdater) - *(reference[i].*ofReference) - minus);
        }
    }
    return out;
}

struct Row {
    std::string name;
    std::string updater;
    std::string referenceName;
    std::string reference;
    std::string ownCost;
    std::string target;
    std::string verdict;
};

std::string verdict(const std::optional<Stats>& own, double limit, const char* pattern) {
    if (!own) return "no figure";
    if (own->median <= limit) return "met";
    return "MISSED by " + format(pattern, own->median - limit);
}

void printRows(const std::vector<Row>& rows) {
    const Row header{"figure", "updater", "reference", "", "own cost: median [middle half] [all]", "target", ""};
    size_t w[6] = {};
    const auto widths = [&](const Row& r) {
        const std::string ref = r.referenceName.empty() ? r.reference : r.referenceName + " " + r.reference;
        const size_t lengths[6] = {r.name.size(), r.updater.size(), ref.size(), r.ownCost.size(), r.target.size(), 0};
        for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], lengths[i]);
    };
    widths(header);
    for (const auto& r : rows) widths(r);
    const auto print = [&](const Row& r) {
        const std::string ref = r.referenceName.empty() ? r.reference : r.referenceName + " " + r.reference;
        std::printf("%-*s  %-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), r.name.c_str(),
                    static_cast<int>(w[1]), r.updater.c_str(), static_cast<int>(w[2]), ref.c_str(),
                    static_cast<int>(w[3]), r.ownCost.c_str(), static_cast<int>(w[4]), r.target.c_str(),
                    r.verdict.c_str());
    };
    print(header);
    for (const auto& r : rows) print(r);
}

std::string kib(std::uint64_t bytes) {
    return format("%.1f KiB", static_cast<double>(bytes) / 1024.0);
}

void printImage(const char* label, const ImageFacts& facts) {
    if (!facts.failure.empty()) {
        std::printf("%s: %s\n", label, facts.failure.c_str());
        return;
    }
    std::printf("%s: %s%s", label, kib(facts.bytes).c_str(), facts.stripped ? " stripped" : " NOT stripped");
    if (facts.iconImages > 0) {
        std::printf(", icons %s in %d images (largest %s), without them %s", kib(facts.iconBytes).c_str(),
                    facts.iconImages, kib(facts.largestIconBytes).c_str(), kib(facts.bytes - facts.iconBytes).c_str());
    }
    std::printf("\n  imports:");
    for (const auto& dll : facts.imports)
        std::printf(" %s%s", dll.c_str(), shipsWithWindows(dll) ? "" : " (NOT a Windows DLL)");
    std::printf("\n");
}

// ---------------------------------------------------------------------------------------
// The whole benchmark

struct Options {
    int runs = 16;
    std::wstring scratch;
    std::wstring updater;
    std::string failure;
};

Options parseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--runs" && hasValue) {
            options.runs = _wtoi(argv[++i]);
        } else if (arg == L"--scratch" && hasValue) {
            options.scratch = argv[++i];
        } else if (arg == L"--updater" && hasValue) {
            options.updater = argv[++i];
        } else {
            options.failure = "unknown option " + utf8(arg);
        }
    }
    if (options.failure.empty() && (options.runs < 1 || options.scratch.empty())) {
        options.failure = "usage: bench_driver --scratch DIR [--runs N] [--updater PATH]";
    }
    return options;
}

// Timers and waits to the millisecond rather than the default 15.6 ms (real Windows).
class TimerResolution {
public:
    TimerResolution() { timeBeginPeriod(1); }
    ~TimerResolution() { timeEndPeriod(1); }
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};

struct Programs {
    std::wstring updater, bareWindow, bareLauncher, client;
};

// A run's own folder with its sample pair: the installed client and the new one.
struct SamplePair {
    std::wstring installed, fresh;
    std::string failure;
};

SamplePair makeSamplePair(const std::wstring& folder, const std::wstring& client, bool withFresh) {
    SamplePair pair;
    CreateDirectoryW(folder.c_str(), nullptr);
    pair.installed = folder + L"\\client.exe";
    if (!CopyFileW(client.c_str(), pair.installed.c_str(), FALSE)) {
        pair.failure = lastErrorText("CopyFileW", pair.installed);
        return pair;
    }
    if (withFresh) {
        const std::wstring freshFolder = folder + L"\\new";
        CreateDirectoryW(freshFolder.c_str(), nullptr);
        pair.fresh = freshFolder + L"\\client.exe";
        if (!CopyFileW(client.c_str(), pair.fresh.c_str(), FALSE))
            pair.failure = lastErrorText("CopyFileW", pair.fresh);
    }
    return pair;
}

struct Round {
    RunResult updater, bareWindow, bareLauncher, bareClient;
};

Round runRound(const Programs& programs, const std::wstring& folder, bool updaterFirst) {
    Round round;
    CreateDirectoryW(folder.c_str(), nullptr);
    const SamplePair forUpdater = makeSamplePair(folder + L"\\updater", programs.client, true);
    const SamplePair forLauncher = makeSamplePair(folder + L"\\launcher", programs.client, false);
    const SamplePair forClient = makeSamplePair(folder + L"\\client", programs.client, false);

    const auto runUpdater = [&] {
        if (!forUpdater.failure.empty()) {
            round.updater.failure = forUpdater.failure;
            return;
        }
        RunSpec spec{programs.updater,
                     L"\"" + forUpdater.installed + L"\" \"" + forUpdater.fresh + L"\"",
                     true,
                     std::nullopt,
                     forUpdater.installed + L".log",
                     forUpdater.installed};
        round.updater = runOnce(spec);
        if (round.updater.failure.empty() && !exists(forUpdater.installed + L".old")) {
            round.updater.failure = "no .old left beside the client";
        }
    };
    // Open as long as the updater's window is, then closed as a user would.
    const auto runBareWindow = [&] {
        // Its argument is unused: it only makes the command line unique to the run.
        round.bareWindow = runOnce(
            {programs.bareWindow, L"\"" + folder + L"\"", true, static_cast<DWORD>(kDesignWaitMs), L"", folder});
    };
    const auto runBareLauncher = [&] {
        if (!forLauncher.failure.empty()) {
            round.bareLauncher.failure = forLauncher.failure;
            return;
        }
        round.bareLauncher = runOnce({programs.bareLauncher, L"\"" + forLauncher.installed + L"\"", false, std::nullopt,
                                      forLauncher.installed + L".log", forLauncher.installed});
    };
    // The client started directly: what one process start costs, the part of the updater's
    // road after its window that is not the updater's own.
    const auto runBareClient = [&] {
        if (!forClient.failure.empty()) {
            round.bareClient.failure = forClient.failure;
            return;
        }
        round.bareClient = runOnce(
            {forClient.installed, L"", false, std::nullopt, forClient.installed + L".log", forClient.installed});
    };
    // One order, then its reverse in the next round: against each reference the updater runs
    // first in one round and second in the other, at the same distance.
    const std::function<void()> forward[] = {runUpdater, runBareWindow, runBareLauncher, runBareClient};
    for (size_t i = 0; i < std::size(forward); ++i) {
        Sleep(kPauseBeforeStartMs);
        forward[updaterFirst ? i : std::size(forward) - 1 - i]();
    }
    return round;
}

void reportFailures(const char* name, int round, const RunResult& run) {
    if (!run.failure.empty()) std::fprintf(stderr, "  round %d, %s: %s\n", round, name, run.failure.c_str());
}

std::string wineVersion() {
    using GetVersion = const char*(__cdecl*)();
    const auto get = boundAtRunTime<GetVersion>(L"ntdll.dll", "wine_get_version");
    return get ? std::string("Wine ") + get() : std::string("Windows");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const Options options = parseOptions(argc, argv);
    if (!options.failure.empty()) {
        std::fprintf(stderr, "%s\n", options.failure.c_str());
        return 2;
    }
    const std::wstring here = moduleFolder();
    const Programs programs{options.updater.empty() ? here + L"\\updater.exe" : options.updater,
                            here + L"\\bare_window.exe", here + L"\\bare_launcher.exe", here + L"\\test_client.exe"};
    for (const auto* path : {&programs.updater, &programs.bareWindow, &programs.bareLauncher, &programs.client}) {
        if (!exists(*path)) {
            std::fprintf(stderr, "missing %s\n", utf8(*path).c_str());
            return 2;
        }
    }
    CreateDirectoryW(options.scratch.c_str(), nullptr);
    const TimerResolution resolution;

    // One round first that is not counted: it brings the programs and Wine's DLLs into the
    // file cache, which the first start of each would otherwise pay alone.
    std::fprintf(stderr, "bench: warm-up round\n");
    const Round warmUp = runRound(programs, options.scratch + L"\\warm-up", true);
    reportFailures("updater", 0, warmUp.updater);

    std::vector<RunResult> updater, bareWindow, bareLauncher, bareClient;
    for (int i = 1; i <= options.runs; ++i) {
        std::fprintf(stderr, "bench: round %d of %d\n", i, options.runs);
        const Round round = runRound(programs, options.scratch + L"\\round-" + std::to_wstring(i), i % 2 == 1);
        reportFailures("updater", i, round.updater);
        reportFailures("bare window", i, round.bareWindow);
        reportFailures("bare launcher", i, round.bareLauncher);
        reportFailures("bare client", i, round.bareClient);
        updater.push_back(round.updater);
        bareWindow.push_back(round.bareWindow);
        bareLauncher.push_back(round.bareLauncher);
        bareClient.push_back(round.bareClient);
        // The part of the road from the window to the client's start, beyond the design wait.
        RunResult& last = updater.back();
        if (last.clientStartMs && last.windowMs) last.afterWindowMs = *last.clientStartMs - *last.windowMs;
    }

    const size_t n = static_cast<size_t>(options.runs);
    const auto window = stats(differences(updater, &RunResult::windowMs, bareWindow, &RunResult::windowMs));
    const auto client = stats(differences(updater, &RunResult::clientStartMs, bareLauncher, &RunResult::clientStartMs));
    const auto lifetime = stats(differences(updater, &RunResult::lifetimeMs, bareLauncher, &RunResult::lifetimeMs));
    const auto afterWindow =
        stats(differences(updater, &RunResult::afterWindowMs, bareClient, &RunResult::clientStartMs, kDesignWaitMs));
    const auto cpu = stats(differences(updater, &RunResult::cpuMs, bareWindow, &RunResult::cpuMs));
    const auto memory =
        stats(differences(updater, &RunResult::peakWorkingSetMiB, bareWindow, &RunResult::peakWorkingSetMiB));
    const std::vector<Row> rows{
        {"time to window (ms)", cell(stats(values(updater, &RunResult::windowMs)), "%.1f", n), "bare window",
         cell(stats(values(bareWindow, &RunResult::windowMs)), "%.1f", n), spreadCell(window, "%+.1f", n), "<= +20",
         verdict(window, 20, "%+.1f ms")},
        {"client start - 2500 (ms)", cell(stats(values(updater, &RunResult::clientStartMs, kDesignWaitMs)), "%.1f", n),
         "bare launcher", cell(stats(values(bareLauncher, &RunResult::clientStartMs, kDesignWaitMs)), "%.1f", n),
         spreadCell(client, "%+.1f", n), "<= +40", verdict(client, 40, "%+.1f ms")},
        {"  of it after the window", cell(stats(values(updater, &RunResult::afterWindowMs, kDesignWaitMs)), "%.1f", n),
         "bare client start", cell(stats(values(bareClient, &RunResult::clientStartMs)), "%.1f", n),
         spreadCell(afterWindow, "%+.1f", n), "", ""},
        {"lifetime - 2500 (ms)", cell(stats(values(updater, &RunResult::lifetimeMs, kDesignWaitMs)), "%.1f", n),
         "bare launcher", cell(stats(values(bareLauncher, &RunResult::lifetimeMs, kDesignWaitMs)), "%.1f", n),
         spreadCell(lifetime, "%+.1f", n), "", ""},
        {"CPU time (ms)", cell(stats(values(updater, &RunResult::cpuMs)), "%.1f", n), "bare window",
         cell(stats(values(bareWindow, &RunResult::cpuMs)), "%.1f", n), spreadCell(cpu, "%+.1f", n), "<= +30",
         verdict(cpu, 30, "%+.1f ms")},
        {"peak working set (MiB)", cell(stats(values(updater, &RunResult::peakWorkingSetMiB)), "%.2f", n),
         "bare window", cell(stats(values(bareWindow, &RunResult::peakWorkingSetMiB)), "%.2f", n),
         spreadCell(memory, "%+.2f", n), "<= +2", verdict(memory, 2, "%+.2f MiB")},
    };

    std::printf(
        "updater benchmark under %s: %d rounds after one warm-up, the order reversed every round, %u ms pause "
        "before each start; median [min..max]; own cost = updater minus reference per round\n",
        wineVersion().c_str(), options.runs, static_cast<unsigned>(kPauseBeforeStartMs));
    printRows(rows);

    // What is left of the order's effect: the own cost from the rounds that ran the updater
    // first beside that from the rounds that ran it second. A wide gap says that the pause
    // does not cover the order's cost, and the table's figure then rests on the alternation.
    const auto byOrder = [&](const char* name, const std::vector<RunResult>& reference, Figure ofUpdater,
                             Figure ofReference, double minus, const char* pattern) {
        const auto first = stats(differences(updater, ofUpdater, reference, ofReference, minus, Rounds::UpdaterFirst));
        const auto second =
            stats(differences(updater, ofUpdater, reference, ofReference, minus, Rounds::UpdaterSecond));
        std::printf("  %-26s updater first %s, second %s\n", name, cell(first, pattern, (n + 1) / 2).c_str(),
                    cell(second, pattern, n / 2).c_str());
    };
    std::printf("own cost by order (median [min..max]):\n");
    byOrder("time to window (ms)", bareWindow, &RunResult::windowMs, &RunResult::windowMs, 0, "%+.1f");
    byOrder("client start (ms)", bareLauncher, &RunResult::clientStartMs, &RunResult::clientStartMs, 0, "%+.1f");
    byOrder("CPU time (ms)", bareWindow, &RunResult::cpuMs, &RunResult::cpuMs, 0, "%+.1f");

    const auto peakAfterExit =
        std::count_if(updater.begin(), updater.end(), [](const RunResult& r) { return r.peakAfterExit; });
    if (underWine()) {
        std::printf(
            "CPU time: from Linux's /proc/<pid>/stat (10 ms ticks), since Wine's GetProcessTimes on another "
            "process gives the caller's own times\n");
    } else {
        const bool cpuAfterExit =
            std::any_of(updater.begin(), updater.end(), [](const RunResult& r) { return r.cpuAfterExit; });
        std::printf("CPU time: GetProcessTimes, sampled every 1 ms and read after the end (%s)\n",
                    cpuAfterExit ? "reported" : "not reported");
    }
    std::printf(
        "peak working set: GetProcessMemoryInfo sampled every 1 ms while it ran; PeakWorkingSetSize read "
        "after the end: reported in %d of %d updater runs\n",
        static_cast<int>(peakAfterExit), options.runs);

    const ImageFacts image = readImage(programs.updater);
    const ImageFacts bare = readImage(programs.bareWindow);
    printImage("updater.exe", image);
    printImage("bare_window.exe", bare);
    if (image.failure.empty()) {
        const bool small = image.bytes < 600 * 1024;
        const bool systemOnly = std::all_of(image.imports.begin(), image.imports.end(), shipsWithWindows);
        std::printf("size < 600 KiB: %s; imports only DLLs that ship with Windows: %s\n", small ? "met" : "MISSED",
                    systemOnly ? "met" : "MISSED");
    }
    return 0;
}
