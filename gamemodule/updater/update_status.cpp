/*
 * Holds the one shared record of the update check and the one of the install, both behind a single
 * mutex. Readers get copies, so they never hold a reference into a record another thread may
 * change. The begin functions claim a check or an install before work starts; later results and
 * progress replace the whole record.
 */
#include "gamemodule/updater/update_status.h"

#include <mutex>

namespace {

struct SharedUpdateRecords {
    std::mutex mutex;
    UpdateStatus status;
    UpdateInstallStatus install;
};

// Created before main and never destroyed: detached update threads may still use it
// while the process ends.
SharedUpdateRecords* const shared_records = new SharedUpdateRecords;

} // namespace

const char* update_state_text(std::int32_t state) {
    switch (state) {
    case UpdateStateIdle: return "idle";
    case UpdateStateChecking: return "checking";
    case UpdateStateUpToDate: return "up-to-date";
    case UpdateStateAvailable: return "available";
    case UpdateStateNoReleases: return "no-releases";
    case UpdateStateFailed: return "failed";
    default: return "unknown";
    }
}

UpdateStatus current_update_status() {
    std::lock_guard<std::mutex> lock(shared_records->mutex);
    return shared_records->status;
}

UpdateInstallStatus current_install_status() {
    std::lock_guard<std::mutex> lock(shared_records->mutex);
    return shared_records->install;
}

void set_install_progress(InstallStage stage, float fraction, const std::string& message) {
    // The new record is built before the lock is taken, so the text is copied outside it and only
    // a move happens inside.
    UpdateInstallStatus next;
    next.stage = stage;
    next.fraction = fraction;
    next.message = message;
    std::lock_guard<std::mutex> lock(shared_records->mutex);
    shared_records->install = std::move(next);
}

void store_update_status(const UpdateStatus& status) {
    UpdateStatus copy = status;
    std::lock_guard<std::mutex> lock(shared_records->mutex);
    shared_records->status = std::move(copy);
}

bool begin_update_check() {
    std::lock_guard<std::mutex> lock(shared_records->mutex);
    // Test and marking share one lock, so of two threads asking at once only one gets true.
    if (shared_records->status.state == UpdateStateChecking) return false;
    shared_records->status = UpdateStatus{};
    shared_records->status.state = UpdateStateChecking;
    return true;
}

bool begin_update_install() {
    std::lock_guard<std::mutex> lock(shared_records->mutex);
    InstallStage stage = shared_records->install.stage;
    // After a failure a new attempt may begin; after a success the stage stays at installed and
    // further requests are refused.
    if (stage != InstallStageIdle && stage != InstallStageFailed) return false;
    shared_records->install = UpdateInstallStatus{};
    shared_records->install.stage = InstallStageDownloading;
    return true;
}
