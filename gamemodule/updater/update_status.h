// The records through which the updater reports, and their shared copies.
#pragma once

#include <cstdint>
#include <string>

enum UpdateState : std::int32_t {
    UpdateStateIdle = 0,
    UpdateStateChecking = 1,
    UpdateStateUpToDate = 2,
    UpdateStateAvailable = 3,
    UpdateStateNoReleases = 4,
    UpdateStateFailed = 5,
};

enum InstallStage : std::int32_t {
    InstallStageIdle = 0,
    InstallStageDownloading = 1,
    InstallStageVerifying = 2,
    InstallStageUnpacking = 3,
    InstallStageInstalling = 4,
    InstallStageInstalled = 5,
    InstallStageFailed = 6,
};

// The result of asking the release service for its latest release.
struct UpdateStatus {
    UpdateState state = UpdateStateIdle;
    std::string latest;
    std::string error;
    std::string release_page;
    std::string notes;
    std::string asset_name;
    std::string asset_url;
    std::string asset_sha256;
    std::uint64_t asset_size = 0;
    std::string sums_url;
};

// Progress and result of installing a release.
struct UpdateInstallStatus {
    InstallStage stage = InstallStageIdle;
    float fraction = 0.0f;
    std::string message;
};

// The text that --check-update prints for a state ("idle" ... "failed").
const char* update_state_text(std::int32_t state);

UpdateStatus current_update_status();
UpdateInstallStatus current_install_status();
void set_install_progress(InstallStage stage, float fraction, const std::string& message);

// Used by the thread starters, the check thread and the download sink. Each holds the
// shared mutex only while the record is read or written.
void store_update_status(const UpdateStatus& status);
// Resets the shared UpdateStatus and marks it checking, unless a check is running
// already; true when it did.
bool begin_update_check();
// Resets the shared install status and marks it downloading, unless an install is
// running or has succeeded; true when it did.
bool begin_update_install();
