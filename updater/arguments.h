#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

// Splits a command line into the argument list by the program's quoting rules. An empty
// command line gives one entry, `programPath` (the executable's own path).
std::vector<std::string> splitCommandLine(std::wstring_view commandLine, std::string_view programPath);

// The process's argument list, formed once from its command line before main; it stays
// valid until the process has ended.
const std::vector<std::string>& argumentList();

// The path pair of `arguments`: entries 1 and 2, unchanged, when there are at least three
// entries and the status query of each succeeds (entry 1 first). Otherwise an empty list and
// the error: "参数错误" for too few entries, else the failed query's own.
[[nodiscard]] std::pair<std::vector<std::string>, Error> checkPaths(const std::vector<std::string>& arguments);

// The path pair of the process's own argument list.
[[nodiscard]] std::pair<std::vector<std::string>, Error> checkPaths();
