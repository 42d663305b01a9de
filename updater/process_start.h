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
// the null device and no other handle inherited. Does not wait for it. On success the result
// owns the child's process handle.
std::pair<KernelHandle, Error> startProcess(const std::string& path);

// The rules the start is made of, as plain functions so that each can be tested alone.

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

// Whether a directory is written as an absolute path: a drive letter, a colon and a
// separator, or a network share (two separators, server, separator, share).
bool isAbsoluteDirectory(std::string_view directory);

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
std::pair<std::string, Error> findProgram(const std::string& path, const EnvironmentLookup& lookup);
