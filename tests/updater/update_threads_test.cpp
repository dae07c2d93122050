/*
 * Runs checks and installs on their background threads against a local HTTP server and a temporary
 * program folder. A test sets the server's answers, starts the work, and polls the shared status
 * records until the expected state appears. Answers marked as held stay pending until the server
 * releases them, which keeps a check or install running long enough to try a second start or look
 * at the record midway. Request counts then show whether a refused start reached the network.
 */
#include <gtest/gtest.h>

#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/update_threads.h"
#include "loopback_server.h"
#include "test_sha256.h"
#include "updater_test_support.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string latest_path = "/repos/o/r/releases/latest";

class UpdateThreads : public ::testing::Test {
protected:
    // Queries must point at the local server before a test starts any check. The old program file
    // is what a successful install has to replace, so its content tells the two outcomes apart.
    void SetUp() override {
        use_update_api(server.base());
        services = test_services(program.path());
        write_file(program.path() / "kestrune", "old program", 0755);
    }
    // A release whose package download waits until the server lets it go.
    UpdateStatus release_with_held_download() {
        const std::string name = std::string(release_package_prefix) + "99.zip";
        const std::string path = "/o/r/releases/download/v99/" + name;
        const std::string zip = make_zip({{"kestrune", "new program", ZipEntry::File, 0755}});
        json asset = asset_json(name, server.base() + path);
        // Digest and size are taken from the very bytes served below, so the package agrees with
        // its release entry; changing the zip alone keeps them in step.
        asset["digest"] = "sha256:" + test_sha256_hex(zip);
        asset["size"] = zip.size();
        // Only the package is held, not this answer: the check at the end of this helper waits for
        // it, and nothing would release it before then.
        server.set(latest_path, {200, release_json("v99", json::array({asset})).dump(), {}, false, false});
        server.set(path, {200, zip, {}, false, true});
        download = path;
        // Hands the result back directly and leaves the shared check record alone, which is why a
        // test can still find that record idle afterwards.
        return update_check_now("o/r");
    }
    LoopbackServer server;
    TempFolder program{"program"};
    UpdaterServices services;
    std::string download;
};

} // namespace

TEST_F(UpdateThreads, ASecondCheckWhileOneRunsStartsNothing) {
    // Held, so the first check is sure to be still running when the second start comes.
    server.set(latest_path, {200, release_json("v99").dump(), {}, false, true});
    start_update_check(services, "o/r");
    // Read without waiting: the record is claimed before the start call returns, not later by the
    // thread.
    EXPECT_EQ(current_update_status().state, UpdateStateChecking);
    start_update_check(services, "o/r");
    ASSERT_TRUE(wait_until([&] { return server.request_count(latest_path) == 1; }));
    server.release();
    ASSERT_TRUE(wait_until([] { return current_update_status().state != UpdateStateChecking; }));
    EXPECT_EQ(current_update_status().state, UpdateStateAvailable);
    EXPECT_EQ(current_update_status().latest, "v99");
    EXPECT_EQ(server.request_count(latest_path), 1);
}

TEST_F(UpdateThreads, ANewCheckShowsCheckingWithEmptyFieldsUntilItsResult) {
    server.set(latest_path, {200, release_json("v99").dump(), {}, false, false});
    start_update_check(services, "o/r");
    ASSERT_TRUE(wait_until([] { return current_update_status().state == UpdateStateAvailable; }));

    // The earlier result left "v99" in the record, so empty fields below prove that the new check
    // cleared it. Holding the 404 keeps the checking state in view; once released, it ends as no
    // releases rather than as a failure.
    server.set(latest_path, {404, "", {}, false, true});
    start_update_check(services, "o/r");
    UpdateStatus during = current_update_status();
    EXPECT_EQ(during.state, UpdateStateChecking);
    EXPECT_TRUE(during.latest.empty() && during.notes.empty() && during.release_page.empty());
    server.release();
    ASSERT_TRUE(wait_until([] { return current_update_status().state == UpdateStateNoReleases; }));
}

TEST_F(UpdateThreads, OneInstallAtATimeAndNoneAfterASuccess) {
    UpdateStatus status = release_with_held_download();
    ASSERT_EQ(status.state, UpdateStateAvailable) << status.error;
    start_update_install(services, "o/r", status);
    EXPECT_EQ(current_install_status().stage, InstallStageDownloading);
    ASSERT_TRUE(wait_until([&] { return server.request_count(download) == 1; }));
    // The download is known to be pending here, so this start meets a busy record and must be
    // dropped; a second download would raise the count to 2.
    start_update_install(services, "o/r", status);
    server.release();
    ASSERT_TRUE(wait_until([] { return current_install_status().stage == InstallStageInstalled; }));
    EXPECT_EQ(server.request_count(download), 1);
    // Read as soon as the stage says installed, so the new file has to be in place before that
    // stage is published.
    EXPECT_EQ(read_file(program.path() / "kestrune"), "new program");

    start_update_install(services, "o/r", status);
    EXPECT_EQ(current_install_status().stage, InstallStageInstalled);
    EXPECT_EQ(server.request_count(download), 1);
}

TEST_F(UpdateThreads, AFailedInstallMayBeStartedAgain) {
    UpdateStatus status = release_with_held_download();
    UpdateStatus stale = status;
    // Only the state differs from the good copy; the asset fields stay filled in, so the refusal
    // comes from the state alone.
    stale.state = UpdateStateUpToDate;
    start_update_install(services, "o/r", stale);
    ASSERT_TRUE(wait_until([] { return current_install_status().stage == InstallStageFailed; }));
    EXPECT_EQ(current_install_status().message, "no newer release");

    // Released before the install starts, so the download need not be caught midway; this test is
    // only about the restart after a failure.
    server.release();
    start_update_install(services, "o/r", status);
    ASSERT_TRUE(wait_until([] { return current_install_status().stage == InstallStageInstalled; }));
}

TEST_F(UpdateThreads, AnErrorInsideTheInstallThreadEndsItFailed) {
    UpdateStatus status = release_with_held_download();
    // The exception's text must end up as the install message. If it escaped a std::thread
    // function instead, std::terminate would end the whole process.
    services.executable_folder = []() -> fs::path { throw std::runtime_error("no program folder"); };
    start_update_install(services, "o/r", status);
    ASSERT_TRUE(wait_until([] { return current_install_status().stage == InstallStageFailed; }));
    EXPECT_EQ(current_install_status().message, "no program folder");
}

TEST_F(UpdateThreads, UnderTheOutsideLauncherNothingStarts) {
    services.launched_by_yarrowgate = [] { return true; };
    UpdateStatus status = release_with_held_download();
    // Counted after the helper, whose own check already made a request; from here on the number
    // must not move.
    int requests = server.total_requests();
    start_update_check(services, "o/r");
    start_update_install(services, "o/r", status);
    // Both records must remain unclaimed, so the launcher test has to come before either begin
    // call; otherwise they would be left at checking and downloading.
    EXPECT_EQ(current_update_status().state, UpdateStateIdle);
    EXPECT_EQ(current_install_status().stage, InstallStageIdle);
    EXPECT_EQ(server.total_requests(), requests);
}
