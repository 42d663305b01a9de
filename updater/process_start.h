#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "handles.h"

// Starts the program at `path` with `path` alone on its command line, in the updater's own
// current directory and environment (SYSTEMROOT added when missing), its standard handles on
// the null device and no other handle inherited. A batch file runs through the system's
// command interpreter, which is handed the resolved file; one whose path the interpreter
// would read as something else is refused. Does not wait for the child. On success the
// result owns the child's process handle (the interpreter's, for a batch file).
[[nodiscard]] std::pair<KernelHandle, Error> startProcess(const std::string& path);

// The rules the start is made of, as plain functions so that each can be tested alone.

// Whether Windows runs `program` through the command interpreter: its last element, trimmed
// of trailing periods and blanks as Windows trims it, ends in ".bat" or ".cmd" in any case.
bool isBatchFile(std::string_view program);

// The command line on which `interpreter` (the command interpreter's path) runs the batch
// file `program` and nothing else: the path always quoted, with the switches that fix how
// the interpreter reads it. A path that no quoting protects from the interpreter (one that
// holds a percent sign, a double quote or a line break) gives an error instead.
std::pair<std::wstring, Error> batchCommandLine(std::wstring_view interpreter, std::string_view program);

// The program file's path as CreateProcessW takes it: as written when shorter than MAX_PATH
// UTF-16 units; otherwise in extended-length form (when it is absolute), in long-path mode
// too, since that mode does not free CreateProcessW of MAX_PATH.
std::wstring applicationName(std::string_view program);

// The extensions to try, from PATHEXT (nullopt when it is not set): lower case, split at
// semicolons, empty pieces skipped, a dot in front; absent or empty gives the default four.
std::vector<std::string> extensionList(const std::optional<std::string>& pathext);

// Whether the last element of `path` has an extension: a dot after every \ / and :.
bool hasExtension(std::string_view path);

// `argument` quoted for a command line so that the child's splitter gives it back unchanged.
std::wstring quoteArgument(std::wstring_view argument);

// The child's environment block from the updater's own entries ("NAME=value", in order):
// of names equal without regard to case the last one kept in its place, empty entries
// dropped, "SYSTEMROOT=<systemRoot>" added at the end when no entry names it. Each entry is
// NUL-terminated and the block ends with one more NUL.
std::wstring environmentBlock(const std::vector<std::wstring>& entries, std::wstring_view systemRoot);

// The directories of a PATH value (nullopt when it is not set): split at semicolons outside
// double quotes, the quotes removed. An empty entry (the current directory) stays as an
// empty string; an absent or empty value has no entries.
std::vector<std::string> searchPathEntries(const std::optional<std::string>& path);

// The search's rule for a PATH entry that may lead to the program: a drive letter, a colon
// and a separator, or a network share (two separators, server, separator, share, neither
// name beginning with a dot). Looser than isAbsoluteForFileOperations ("//?/C:/Apps" counts)
// and stricter ("1:\\Apps" does not): any other entry is relative, and a hit through it is
// refused.
bool isAbsoluteSearchPathEntry(std::string_view directory);

// Reads one environment variable: nullopt when it is not set, "" when it is set but empty.
using EnvironmentLookup = std::optional<std::string> (*)(const std::string& name);

// The updater's own environment, through GetEnvironmentVariableW.
std::optional<std::string> environmentVariable(const std::string& name);

// Whether `path` names a program file: its status query succeeds and it is no directory.
bool isProgramFile(const std::string& path);

// The program file that a start of `path` runs: the extension rule on a path with a directory
// or drive part, the search of PATH for a bare name (a file found only in the current
// directory, or through a relative PATH entry, is refused). Reads PATHEXT, PATH and
// NoDefaultCurrentDirectoryInExePath through `lookup`.
[[nodiscard]] std::pair<std::string, Error> findProgram(const std::string& path, const EnvironmentLookup& lookup);
