#include "client_replacement.h"

#include "file_ops.h"

#ifdef UPDATER_RUN_HOOKS
// Test builds only: holds the run between its two renames, so that a test can close the
// window exactly there.
void betweenRenames();
#endif

namespace {

// A pair whose moves would lose a file, or whose second move cannot succeed, is refused
// before anything moves: the installed client, the new one and an earlier backup all stay.
Error refusal(const std::string& currentClientPath, const std::string& oldClientPath,
              const std::string& newClientPath) {
    // However the paths are written, links included.
    if (files::sameFile(newClientPath, currentClientPath)) {
        return Error("the new executable " + newClientPath + " is the installed one " + currentClientPath);
    }
    if (files::sameFile(newClientPath, oldClientPath)) {
        return Error("the new executable " + newClientPath + " is the backup " + oldClientPath);
    }
    if (files::sameFile(currentClientPath, oldClientPath)) {
        return Error("the backup path " + oldClientPath + " is the installed file " + currentClientPath);
    }
    // A rename cannot leave its volume: the second move would fail after the first had
    // replaced the earlier backup.
    if (files::onDifferentVolumes(newClientPath, currentClientPath)) {
        return Error("the new executable " + newClientPath + " is on another volume than " + currentClientPath);
    }
    return {};
}

}  // namespace

std::pair<std::string, Error> updateClient(const std::vector<std::string>& paths) {
    // A client started by its short (8.3) name hands that name over; moved under it, the
    // client would lose the long name that shortcuts point to.
    const std::string currentClientPath = files::expandShortNames(paths[0]);
    const std::string oldClientPath = currentClientPath + ".old";
    const std::string& newClientPath = paths[1];

    if (Error err = refusal(currentClientPath, oldClientPath, newClientPath)) return {{}, err};

    if (Error err = files::rename(currentClientPath, oldClientPath)) return {{}, err};
#ifdef UPDATER_RUN_HOOKS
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
