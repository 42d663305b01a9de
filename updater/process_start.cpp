#include "process_start.h"

#include <windows.h>

#include <cstddef>

#include "file_ops.h"
#include "growing_buffer.h"
#include "long_path.h"
#include "utf.h"

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a path that the status query accepted is a directory. A link is asked about its
// target, as the status query follows links too. When Windows will not say, the path is
// taken for a file and the create call decides.
bool isDirectory(const std::string& path) {
    const std::wstring windowsPath = toUtf16(windowsPathForm(path, longPathMode()));
    DWORD attributes = ::GetFileAttributesW(windowsPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FileHandle file(::CreateFileW(windowsPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file || !::GetFileInformationByHandle(file.get(), &info)) return false;
        attributes = info.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The extension rule for one candidate: the file it names, or the first candidate with an
// extension of the list appended that names one.
std::optional<std::string> programFileFor(const std::string& candidate, const std::vector<std::string>& extensions) {
    if (extensions.empty()) {
        if (isProgramFile(candidate)) return candidate;
        return std::nullopt;
    }
    if (hasExtension(candidate) && isProgramFile(candidate)) return candidate;
    for (const auto& extension : extensions) {
        std::string withExtension = candidate + extension;
        if (isProgramFile(withExtension)) return withExtension;
    }
    return std::nullopt;
}

// A PATH directory joined with a bare name; an empty directory is the current one, and a
// drive-relative "C:" stays drive-relative.
std::string joinDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    const char last = directory.back();
    if (isSeparator(last) || last == ':') return directory + name;
    return directory + "\\" + name;
}

// The name of an environment entry: the text before its first "=", or before its second
// when it begins with one (the per-drive current directories, "=C:=C:\dir"). An entry
// without such an "=" is all name.
std::wstring_view entryName(std::wstring_view entry) {
    const std::size_t from = (!entry.empty() && entry.front() == L'=') ? 1 : 0;
    const std::size_t equals = entry.find(L'=', from);
    return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

// Environment names compare as Windows compares them: ordinal, each code unit upper-cased.
bool sameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::optional<std::wstring> environmentVariableW(const std::wstring& name) {
    auto value = callWithGrowingBuffer(
        [&name](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(name.c_str(), buffer, size); });
    // An empty value also gives 0; only the error code tells it from a missing one.
    if (value.error == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::move(value.text);
}

// The updater's own environment entries, in the order Windows lists them.
std::vector<std::wstring> environmentEntries() {
    struct Strings {
        wchar_t* block = ::GetEnvironmentStringsW();
        Strings() = default;
        Strings(const Strings&) = delete;
        Strings& operator=(const Strings&) = delete;
        ~Strings() {
            if (block) ::FreeEnvironmentStringsW(block);
        }
    } strings;
    std::vector<std::wstring> entries;
    if (!strings.block) return entries;
    for (const wchar_t* entry = strings.block; *entry; entry += std::wstring_view(entry).size() + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

// The start-up attribute list, in storage of its own, deleted with its owner.
class AttributeList {
public:
    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (initialized_) ::DeleteProcThreadAttributeList(get());
    }

    Error initialize(DWORD count) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);  // asks for the size only
        if (size == 0) return windowsError("InitializeProcThreadAttributeList", "size", ::GetLastError());
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(get(), count, 0, &size)) {
            return windowsError("InitializeProcThreadAttributeList", "list", ::GetLastError());
        }
        initialized_ = true;
        return Error();
    }

    LPPROC_THREAD_ATTRIBUTE_LIST get() noexcept {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

private:
    std::vector<std::byte> storage_;
    bool initialized_ = false;
};

// The null device opened for the updater itself, not inheritable.
[[nodiscard]] std::pair<FileHandle, Error> openNullDevice(DWORD access) {
    FileHandle device(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device) return {FileHandle(), windowsError("CreateFileW", "NUL", ::GetLastError())};
    return {std::move(device), Error()};
}

// An inheritable copy of one of the updater's handles, for the child.
[[nodiscard]] std::pair<KernelHandle, Error> inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {KernelHandle(), windowsError("DuplicateHandle", "NUL", ::GetLastError())};
    }
    return {KernelHandle(copy), Error()};
}

// The command interpreter of the system directory. Not ComSpec: the environment must not
// choose which program reads the client's path.
std::pair<std::wstring, Error> commandInterpreter() {
    auto [directory, error] = callWithGrowingBuffer(
        [](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, static_cast<UINT>(size)); });
    if (error != ERROR_SUCCESS) return {std::wstring(), windowsError("GetSystemDirectoryW", "", error)};
    return {directory + L"\\cmd.exe", Error()};
}

}  // namespace

std::vector<std::string> extensionList(const std::optional<std::string>& pathext) {
    if (!pathext || pathext->empty()) return {".com", ".exe", ".bat", ".cmd"};
    std::vector<std::string> extensions;
    std::size_t start = 0;
    while (start <= pathext->size()) {
        std::size_t end = pathext->find(';', start);
        if (end == std::string::npos) end = pathext->size();
        std::string piece = pathext->substr(start, end - start);
        if (!piece.empty()) {
            for (char& c : piece) c = asciiLower(c);
            if (piece.front() != '.') piece.insert(piece.begin(), '.');
            extensions.push_back(std::move(piece));
        }
        start = end + 1;
    }
    return extensions;
}

bool hasExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos || dot > separator;
}

std::wstring quoteArgument(std::wstring_view argument) {
    if (argument.empty()) return L"\"\"";  // an empty argument still has to reach the child
    if (argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);

    const bool quoted = argument.find_first_of(L" \t") != std::wstring_view::npos;
    std::wstring result;
    if (quoted) result += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubled backslashes stay backslashes; the odd one makes the quote literal.
            result.append(2 * backslashes + 1, L'\\');
        } else {
            result.append(backslashes, L'\\');
        }
        result += c;
        backslashes = 0;
    }
    // Before the closing quote a run of backslashes would escape it: double the run.
    result.append(quoted ? 2 * backslashes : backslashes, L'\\');
    if (quoted) result += L'"';
    return result;
}

std::wstring environmentBlock(const std::vector<std::wstring>& entries, std::wstring_view systemRoot) {
    std::wstring block;
    bool hasSystemRoot = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::wstring& entry = entries[i];
        if (entry.empty()) continue;
        const std::wstring_view name = entryName(entry);
        bool laterSameName = false;
        for (std::size_t j = i + 1; j < entries.size() && !laterSameName; ++j) {
            laterSameName = !entries[j].empty() && sameName(name, entryName(entries[j]));
        }
        if (laterSameName) continue;
        // Only an entry with a value defines the variable.
        if (name.size() < entry.size() && sameName(name, L"SYSTEMROOT")) hasSystemRoot = true;
        block += entry;
        block += L'\0';
    }
    if (!hasSystemRoot) {
        block += L"SYSTEMROOT=";
        block += systemRoot;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

bool isBatchFile(std::string_view program) {
    const std::size_t separator = program.find_last_of("\\/:");
    std::string_view name = separator == std::string_view::npos ? program : program.substr(separator + 1);
    const std::size_t end = name.find_last_not_of(". ");
    name = end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
    if (name.size() < 4) return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension) c = asciiLower(c);
    return extension == ".bat" || extension == ".cmd";
}

// How the command interpreter reads the command line built here, and why each part is so:
// - "/s /c" followed by text: the text loses its first and its last double quote and is run
//   as a command. (Without /s, the interpreter keeps or strips those quotes by looking at
//   what stands between them: "(" or "&" in the path strips them, so a client under
//   "Program Files (x86)" would not start.) The text here is ""<path>"", the command "<path>".
// - Inside double quotes, & | < > ^ ( ) and blanks, commas, semicolons and equals signs are
//   plain characters; outside they split the command, redirect it, escape or separate. The
//   path is always in quotes, so a folder "A&B" runs nothing beside the batch file.
// - Percent signs are expanded first, inside quotes too: %NAME% becomes the variable's
//   value. On the command line nothing escapes them (a caret is a plain character in quotes,
//   and "%%" stays two percent signs), so a path that holds one is refused.
// - Exclamation marks expand !NAME! when delayed expansion is on, which a registry value can
//   turn on for every run: "/v:off" turns it off for this one, so "!" is safe.
// - A double quote in the path would end the quoting, a line feed ends the command and a
//   carriage return is dropped: a path with any of them is refused. (Windows file names hold
//   none of them; the check keeps any such path from reaching the interpreter.)
// - "/d": no AutoRun command from the registry runs before the batch file.
std::pair<std::wstring, Error> batchCommandLine(std::wstring_view interpreter, std::string_view program) {
    if (program.find_first_of("%\"\r\n") != std::string_view::npos) {
        return {std::wstring(), Error("batchCommandLine " + std::string(program) +
                                      ": refused, the command interpreter would read the path otherwise")};
    }
    std::wstring line = L"\"";
    line += interpreter;
    line += L"\" /d /v:off /s /c \"\"";
    line += toUtf16(program);
    line += L"\"\"";
    return {std::move(line), Error()};
}

std::wstring applicationName(std::string_view program) {
    const std::wstring asWritten = toUtf16(program);
    if (asWritten.size() < MAX_PATH) return asWritten;
    return toUtf16(windowsPathForm(program, false));
}

std::vector<std::string> searchPathEntries(const std::optional<std::string>& path) {
    std::vector<std::string> entries;
    if (!path || path->empty()) return entries;
    std::string entry;
    bool inQuotes = false;
    for (const char c : *path) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';' && !inQuotes) {
            entries.push_back(std::move(entry));
            entry.clear();
        } else {
            entry += c;
        }
    }
    entries.push_back(std::move(entry));
    return entries;
}

bool isAbsoluteSearchPathEntry(std::string_view directory) {
    if (directory.size() >= 3 && isAsciiLetter(directory[0]) && directory[1] == ':' && isSeparator(directory[2])) {
        return true;
    }
    if (directory.size() < 2 || !isSeparator(directory[0]) || !isSeparator(directory[1])) return false;
    // A network share: server and share, neither empty nor beginning with a dot.
    std::string_view rest = directory.substr(2);
    const auto takeName = [&rest]() {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end);
        return name;
    };
    const std::string_view server = takeName();
    if (server.empty() || server.front() == '.' || rest.empty()) return false;
    rest.remove_prefix(1);
    const std::string_view share = takeName();
    return !share.empty() && share.front() != '.';
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const auto value = environmentVariableW(toUtf16(name));
    if (!value) return std::nullopt;
    return toUtf8(*value);
}

bool isProgramFile(const std::string& path) {
    return !files::fileNotExist(path) && !isDirectory(path);
}

std::pair<std::string, Error> findProgram(const std::string& path, const EnvironmentLookup& lookup) {
    if (path.empty()) return {std::string(), Error("findProgram: empty path")};
    // Windows would cut the name at a NUL and start some other file.
    if (path.find('\0') != std::string::npos) return {std::string(), Error("findProgram: NUL in path")};

    const std::vector<std::string> extensions = extensionList(lookup("PATHEXT"));

    if (path.find_first_of("\\/:") != std::string::npos) {
        auto hit = programFileFor(path, extensions);
        if (!hit) return {std::string(), Error("findProgram " + path + ": no program file")};
        return {std::move(*hit), Error()};
    }

    // A bare name. A program planted in the current directory must never be started by
    // chance, so a current-directory hit only counts where PATH leads to that same file.
    std::optional<std::string> currentDirectoryHit;
    if (!lookup("NoDefaultCurrentDirectoryInExePath")) currentDirectoryHit = programFileFor(path, extensions);

    for (const auto& directory : searchPathEntries(lookup("PATH"))) {
        auto hit = programFileFor(joinDirectory(directory, path), extensions);
        if (!hit) continue;
        if (currentDirectoryHit && !files::sameFile(*currentDirectoryHit, *hit)) {
            return {std::string(), Error("findProgram " + path + ": refused, the current directory holds another " +
                                         *currentDirectoryHit + " than " + *hit)};
        }
        if (!isAbsoluteSearchPathEntry(directory)) {
            return {std::string(),
                    Error("findProgram " + path + ": refused, found through the relative PATH entry " + directory)};
        }
        return {std::move(*hit), Error()};
    }
    if (currentDirectoryHit) {
        return {std::string(), Error("findProgram " + path + ": refused, found only in the current directory")};
    }
    return {std::string(), Error("findProgram " + path + ": not found")};
}

std::pair<KernelHandle, Error> startProcess(const std::string& path) {
    auto [program, findError] = findProgram(path, environmentVariable);
    if (findError) return {KernelHandle(), findError};

    std::wstring application;
    std::wstring commandLine;  // CreateProcessW may write into it
    if (isBatchFile(program)) {
        // Windows would hand a batch file to the interpreter on a command line of its own
        // making; this one is made to be read as the path of that file alone.
        auto [interpreter, interpreterError] = commandInterpreter();
        if (interpreterError) return {KernelHandle(), interpreterError};
        auto [line, lineError] = batchCommandLine(interpreter, program);
        if (lineError) return {KernelHandle(), lineError};
        application = std::move(interpreter);
        commandLine = std::move(line);
    } else {
        application = applicationName(program);
        commandLine = quoteArgument(toUtf16(path));
    }

    // The updater's own null-device handles and the child's inheritable copies all close
    // when this function returns, whether the child was created or not.
    auto [input, inputError] = openNullDevice(GENERIC_READ);
    if (inputError) return {KernelHandle(), inputError};
    auto [output, outputError] = openNullDevice(GENERIC_WRITE);
    if (outputError) return {KernelHandle(), outputError};
    auto [errors, errorsError] = openNullDevice(GENERIC_WRITE);
    if (errorsError) return {KernelHandle(), errorsError};

    auto [childInput, childInputError] = inheritableCopy(input.get());
    if (childInputError) return {KernelHandle(), childInputError};
    auto [childOutput, childOutputError] = inheritableCopy(output.get());
    if (childOutputError) return {KernelHandle(), childOutputError};
    auto [childErrors, childErrorsError] = inheritableCopy(errors.get());
    if (childErrorsError) return {KernelHandle(), childErrorsError};

    // Inheritance is on, but only these three handles reach the child.
    HANDLE inherited[] = {childInput.get(), childOutput.get(), childErrors.get()};
    AttributeList attributes;
    if (Error e = attributes.initialize(1)) return {KernelHandle(), e};
    if (!::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof(inherited), nullptr, nullptr)) {
        return {KernelHandle(), windowsError("UpdateProcThreadAttribute", "handle list", ::GetLastError())};
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput.get();
    startup.StartupInfo.hStdOutput = childOutput.get();
    startup.StartupInfo.hStdError = childErrors.get();
    startup.lpAttributeList = attributes.get();

    const std::wstring systemRoot = environmentVariableW(L"SYSTEMROOT").value_or(std::wstring());
    std::wstring environment = environmentBlock(environmentEntries(), systemRoot);
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(), nullptr,
                          &startup.StartupInfo, &created)) {
        return {KernelHandle(), windowsError("CreateProcessW", program, ::GetLastError())};
    }
    KernelHandle thread(created.hThread);  // not needed: closed at once
    return {KernelHandle(created.hProcess), Error()};
}
