#include "client_replacement.h"

#include "file_ops.h"

#ifdef UPDATER_BETWEEN_RENAMES_HOOK
// Test builds only: holds the run between its two renames, so that a test can close the
// window exactly there.
void betweenRenames();
#endif

std::pair<std::string, Error> updateClient(const std::vector<std::string>& paths) {
    const std::string& currentClientPath = paths[0];
    const std::string oldClientPath = currentClientPath + ".old";
    const std::string& newClientPath = paths[1];

    // Either rename would destroy the new executable if it were the installed file itself
    // or the file at the backup path, however the path is written: refuse before anything moves.
    if (files::sameFile(newClientPath, currentClientPath)) {
        return {{}, Error("the new executable " + newClientPath + " is the installed one " + currentClientPath)};
    }
    if (files::sameFile(newClientPath, oldClientPath)) {
        return {{}, Error("the new executable " + newClientPath + " is the backup " + oldClientPath)};
    }

    if (Error err = files::rename(currentClientPath, oldClientPath)) return {{}, err};
#ifdef UPDATER_BETWEEN_RENAMES_HOOK
    betweenRenames();
#endif
    if (Error err = files::rename(newClientPath, currentClientPath)) {
        // Put the installed client back: a failed update must leave a client that starts and
        // a path pair that can be retried. If this fails too, the client stays at its backup.
        (void)files::moveFile(oldClientPath, currentClientPath);
        return {{}, err};
    }
    return {currentClientPath, {}};
}
