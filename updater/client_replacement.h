#pragma once

#include <string>
#include <utility>
#include <vector>

#include "error.h"

// Moves the installed executable (paths[0]) aside to its path + ".old" and the new one
// (paths[1]) into its place, after refusing a pair that would lose a file or cannot be
// moved. Short (8.3) elements of paths[0] are first expanded to their long names; the path
// so formed (paths[0] itself when written in long form) is returned, with an empty error,
// on success.
[[nodiscard]] std::pair<std::string, Error> updateClient(const std::vector<std::string>& paths);
