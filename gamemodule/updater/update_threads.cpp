/*
 * Runs the update check and the update install on detached threads, so the caller returns at once
 * and learns the outcome only from the shared update status. Each start function passes two gates
 * in order: the outside launcher must not have started the program, and the begin call must claim
 * the run. After a successful claim, each path has to end in a finished or failed status, even
 * when no thread can be created.
 */
#include "gamemodule/updater/update_threads.h"

#include <cstdio>
#include <thread>

#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/update_install.h"

void update_check_thread(std::string repository) {
    UpdateStatus result;
    try {
        result = update_check_now(repository);
        std::fprintf(stderr, "UPDATE repo=%s state=%d latest=%s asset=%s %s\n", repository.c_str(),
                     static_cast<int>(result.state), result.latest.c_str(), result.asset_name.c_str(),
                     result.error.c_str());
    } catch (const std::exception& e) {
        // The partly filled result is dropped, so a failed check carries no leftover release
        // details.
        result = UpdateStatus{};
        result.state = UpdateStateFailed;
        result.error = e.what();
    } catch (...) {
        result = UpdateStatus{};
        result.state = UpdateStateFailed;
        result.error = "the update check stopped on an unexpected error";
    }
    try {
        store_update_status(result);
    } catch (...) {
        // If storing the full result throws, a bare failed status without text is stored instead,
        // so the check still ends.
        UpdateStatus failed;
        failed.state = UpdateStateFailed;
        store_update_status(failed);
    }
}

void update_install_thread(UpdaterServices services, std::string repository, UpdateStatus status) {
    // update_install_now ends every failure in stage 6 and throws nothing.
    update_install_now(services, repository, std::move(status));
}

void start_update_check(const UpdaterServices& services, const std::string& repository) {
    if (services.launched_by_yarrowgate && services.launched_by_yarrowgate()) return;
    if (!begin_update_check()) return;
    try {
        // std::thread copies its arguments, so the caller's string may go away while the detached
        // thread runs.
        std::thread(update_check_thread, repository).detach();
    } catch (const std::exception& e) {
        UpdateStatus failed;
        failed.state = UpdateStateFailed;
        failed.error = std::string("could not start the update check: ") + e.what();
        store_update_status(failed);
    }
}

void start_update_install(const UpdaterServices& services, const std::string& repository,
                          const UpdateStatus& status) {
    if (services.launched_by_yarrowgate && services.launched_by_yarrowgate()) return;
    if (!begin_update_install()) return;
    try {
        std::thread(update_install_thread, services, repository, status).detach();
    } catch (const std::exception& e) {
        install_failed(std::string("could not start the install: ") + e.what());
    }
}
