#pragma once

#include <string>
#include <utility>
#include <vector>

#include "error.h"

// Moves the installed executable (paths[0]) aside to paths[0] + ".old" and the new one
// (paths[1]) into its place. Returns paths[0] unchanged and an empty error on success.
[[nodiscard]] std::pair<std::string, Error> updateClient(const std::vector<std::string>& paths);
