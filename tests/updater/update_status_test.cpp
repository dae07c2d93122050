/*
 * Pins down the two process-wide records the updater keeps, one for checks and one for installs:
 * their starting values, the words for the states, and the rules for claiming and finishing work.
 * A begin call claims a record, and later store or progress calls move it on. The records outlive
 * a test body and no test here resets them, so a test that expects idle needs a process in which
 * nothing has written them yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gamemodule/updater/update_status.h"

TEST(UpdateStatusRecords, StartEmptyBeforeAnyCheckOrInstall) {
    UpdateStatus status = current_update_status();
    EXPECT_EQ(status.state, UpdateStateIdle);
    EXPECT_TRUE(status.latest.empty() && status.error.empty() && status.release_page.empty() &&
                status.notes.empty() && status.asset_name.empty() && status.asset_url.empty() &&
                status.asset_sha256.empty() && status.sums_url.empty());
    EXPECT_EQ(status.asset_size, 0u);

    UpdateInstallStatus install = current_install_status();
    EXPECT_EQ(install.stage, InstallStageIdle);
    EXPECT_EQ(install.fraction, 0.0f);
    EXPECT_TRUE(install.message.empty());
}

TEST(UpdateStatusRecords, StateTextsAreTheCommandsWords) {
    // Indexed by the numeric state value, so 0 must give "idle" and 5 "failed"; a new or reordered
    // state has to change this list and the loop bound together.
    const char* expected[] = {"idle", "checking", "up-to-date", "available", "no-releases", "failed"};
    for (int state = 0; state < 6; ++state) EXPECT_STREQ(update_state_text(state), expected[state]);
}

TEST(UpdateStatusRecords, ACopyTakenDuringProgressHoldsOneWholeTriple) {
    // The two written triples differ in stage, fraction and message, so a mixture such as
    // Downloading with 0.0f matches neither. The long text makes a half-copied string show up as
    // well.
    const std::string long_message(256, 'x');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2) set_install_progress(InstallStageDownloading, 0.25f, std::string());
            else set_install_progress(InstallStageFailed, 0.0f, long_message);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        UpdateInstallStatus copy = current_install_status();
        bool first = copy.stage == InstallStageDownloading && copy.fraction == 0.25f && copy.message.empty();
        bool second = copy.stage == InstallStageFailed && copy.fraction == 0.0f && copy.message == long_message;
        // Copies taken before the writer's first call still hold the starting values.
        bool initial = copy.stage == InstallStageIdle && copy.fraction == 0.0f && copy.message.empty();
        ASSERT_TRUE(first || second || initial) << "mixed record at copy " << i;
    }
    // The writer loops until it sees this flag, so it must be set before the join or the join
    // would never return.
    stop = true;
    writer.join();
}

TEST(UpdateStatusRecords, OnlyOneCheckAndOneInstallAtATime) {
    EXPECT_TRUE(begin_update_check());
    EXPECT_FALSE(begin_update_check());
    UpdateStatus done;
    done.state = UpdateStateAvailable;
    // Gives the next begin something to clear: the record must go back to checking with "v9" gone.
    done.latest = "v9";
    store_update_status(done);
    EXPECT_TRUE(begin_update_check());
    EXPECT_EQ(current_update_status().state, UpdateStateChecking);
    EXPECT_TRUE(current_update_status().latest.empty());

    EXPECT_TRUE(begin_update_install());
    EXPECT_EQ(current_install_status().stage, InstallStageDownloading);
    // Installed counts as busy too, so a finished install refuses another one just as a running
    // one does; Failed opens the record again.
    for (InstallStage busy : {InstallStageDownloading, InstallStageVerifying, InstallStageUnpacking,
                              InstallStageInstalling, InstallStageInstalled}) {
        set_install_progress(busy, 1.0f, std::string());
        EXPECT_FALSE(begin_update_install()) << busy;
    }
    set_install_progress(InstallStageFailed, 0.0f, "no");
    EXPECT_TRUE(begin_update_install());
    EXPECT_TRUE(current_install_status().message.empty());
}
