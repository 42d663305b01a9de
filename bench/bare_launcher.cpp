// The benchmark's reference for the start of the client: sleeps as long as the updater waits
// by design (2 s before the replacement, 0.5 s before the start) and then starts the client
// it is given, with no arguments and without waiting for it, as the updater does. It pays
// the same two process starts, so the benchmark can subtract them from the updater's figure.
//
//   bare_launcher.exe "<client exe>"

#include <windows.h>

#include <string>

#include "handles.h"

namespace {

// The one argument after the program's own name, its quotes removed. A path holds no quote,
// so this needs none of the general splitting rules.
std::wstring firstArgument(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    std::wstring argument(p);
    std::erase(argument, L'"');
    while (!argument.empty() && (argument.back() == L' ' || argument.back() == L'\t')) argument.pop_back();
    return argument;
}

}  // namespace

int main() {
    const std::wstring client = firstArgument(GetCommandLineW());
    if (client.empty()) return 2;

    Sleep(2500);

    std::wstring commandLine = L"\"" + client + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(client.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return 1;
    }
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    return 0;
}
