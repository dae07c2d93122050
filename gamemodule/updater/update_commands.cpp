/*
 * Runs an update check or an install as a single command on the calling thread. Both commands
 * settle the repository first and then run the same check, whose exceptions become a failed
 * status. The install command passes that status on to the installer, and each command ends with
 * one printed line and an exit code.
 */
#include "gamemodule/updater/update_commands.h"

#include <cstdio>

#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/update_install.h"
#include "gamemodule/updater/version.h"

namespace {

std::string repository_from(const std::vector<std::string>& following) {
    std::string given;
    // A word beginning with "-" is taken as another option, not as the repository; then, as with
    // no word at all, update_repository gets an empty string.
    if (!following.empty() && (following[0].empty() || following[0][0] != '-')) given = following[0];
    return update_repository(given);
}

// The check on the calling thread; an exception ends it as a failed check with its text.
UpdateStatus check_now_or_failed(const std::string& repository) {
    try {
        return update_check_now(repository);
    } catch (const std::exception& e) {
        UpdateStatus status;
        status.state = UpdateStateFailed;
        status.error = e.what();
        return status;
    }
}

} // namespace

int run_check_update_command(const UpdaterServices&, const std::vector<std::string>& following) {
    const std::string repository = repository_from(following);
    const UpdateStatus status = check_now_or_failed(repository);
    const bool has_error = !status.error.empty();
    // The error field comes last and is left out entirely when there is no error text.
    std::printf("UPDATE repo=%s current=%s state=%s latest=%s%s%s\n", repository.c_str(), program_version_text(),
                update_state_text(status.state), status.latest.c_str(), has_error ? " error=" : "",
                has_error ? status.error.c_str() : "");
    // Standard output is fully buffered when it goes to a pipe or file, so the line is pushed out
    // here.
    std::fflush(stdout);
    // Finding no newer release, or no releases at all, is still a completed check and gives 0.
    return status.state == UpdateStateFailed ? 2 : 0;
}

int run_install_update_command(const UpdaterServices& services, const std::vector<std::string>& following) {
    const std::string repository = repository_from(following);
    const UpdateStatus status = check_now_or_failed(repository);
    // A check that failed says why itself; the install would only answer that there is no
    // newer release.
    const UpdateInstallStatus result = status.state == UpdateStateFailed
                                           ? install_failed(status.error)
                                           : update_install_now(services, repository, status);
    // Anything but the installed stage counts as failure, so an up-to-date program gives 2 here
    // although the check command gives 0.
    const bool installed = result.stage == InstallStageInstalled;
    const bool has_message = !result.message.empty();
    std::printf("UPDATE install repo=%s latest=%s asset=%s result=%s%s%s\n", repository.c_str(),
                status.latest.c_str(), status.asset_name.c_str(), installed ? "installed" : "failed",
                has_message ? " error=" : "", has_message ? result.message.c_str() : "");
    std::fflush(stdout);
    return installed ? 0 : 2;
}
