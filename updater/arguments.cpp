#include "arguments.h"

#include <windows.h>

#include "file_ops.h"
#include "growing_buffer.h"
#include "never_destroyed.h"
#include "utf.h"

std::vector<std::string> splitCommandLine(std::wstring_view commandLine, std::string_view programPath) {
    if (commandLine.empty()) return {std::string(programPath)};

    // Every character with a meaning here is ASCII, and no byte of a longer UTF-8 sequence is,
    // so the decoded text splits byte by byte.
    const std::string text = toUtf8(commandLine);
    std::vector<std::string> entries;
    std::string entry;
    bool inEntry = false;
    bool inQuotes = false;
    size_t backslashes = 0;  // held back until we see what follows them

    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++backslashes;
            inEntry = true;
            continue;
        }
        if (c == '"') {
            entry.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                entry += '"';  // escaped: an ordinary character
            } else if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
                entry += '"';  // "" inside quotes: one quote, and the quoted part ends
                ++i;
                inQuotes = false;
            } else {
                inQuotes = !inQuotes;
            }
            backslashes = 0;
            inEntry = true;
            continue;
        }
        entry.append(backslashes, '\\');
        backslashes = 0;
        if ((c == ' ' || c == '\t') && !inQuotes) {
            if (inEntry) entries.push_back(std::move(entry));
            entry.clear();
            inEntry = false;
            continue;
        }
        entry += c;
        inEntry = true;
    }
    entry.append(backslashes, '\\');
    if (inEntry) entries.push_back(std::move(entry));
    return entries;
}

namespace {

// The executable's own path as Windows reports it, or empty when it does not.
std::string programPath() {
    const auto path = executablePath();
    return path.error ? std::string() : toUtf8(path.text);
}

std::vector<std::string> formArgumentList() {
    const wchar_t* commandLine = ::GetCommandLineW();
    const std::wstring_view text = commandLine ? commandLine : L"";
    return splitCommandLine(text, text.empty() ? programPath() : std::string());
}

// Formed before main and never destroyed. The C runtime's exit runs the destructors of
// statics while the timer threads still run (mingw's does, checked under Wine), and a close
// may end main while checkPaths reads the list on the update timer's thread.
const NeverDestroyed<std::vector<std::string>> formedList(formArgumentList());

}  // namespace

const std::vector<std::string>& argumentList() {
    return formedList.get();
}

std::pair<std::vector<std::string>, Error> checkPaths(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3) return {{}, Error("参数错误")};
    std::vector<std::string> paths = {arguments[1], arguments[2]};
    for (const auto& path : paths) {
        if (Error err = files::fileNotExist(path)) return {{}, err};
    }
    return {paths, {}};
}

std::pair<std::vector<std::string>, Error> checkPaths() {
    return checkPaths(argumentList());
}
