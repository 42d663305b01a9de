// Calls that must not compile with the program's headers in view. The build compiles this file
// as it stands; each compile guard test builds it again with one such call planted.

#include <cstdio>

#include "arguments.h"
#include "error.h"
#include "file_ops.h"

void guardedCalls() {
#if defined(PLANT_DROPPED_ERROR)
    files::rename("a.exe", "a.exe.old");
#elif defined(PLANT_DROPPED_RESULT)
    checkPaths();
#elif defined(PLANT_C_RUNTIME_RENAME)
    if (rename("a.exe", "a.exe.old")) return;
#else
    if (Error err = files::rename("a.exe", "a.exe.old")) return;
    if (const auto [paths, err] = checkPaths(); err) return;
#endif
}
