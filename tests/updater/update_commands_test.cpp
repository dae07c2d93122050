/*
 * Runs the check and install commands against a loopback server that plays the release service,
 * and compares the printed UPDATE line and the exit code. A test sets the server's answers or
 * address where it needs to, then calls run(), which picks the command and captures its output. A
 * check exits with 0 even when there is no release or nothing newer; a failed check, or an install
 * that does not happen, gives 2.
 */
#include <gtest/gtest.h>

#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/update_cleanup.h"
#include "gamemodule/updater/update_commands.h"
#include "gamemodule/updater/version.h"
#include "loopback_server.h"
#include "test_sha256.h"
#include "updater_test_support.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string latest_path = "/repos/o/r/releases/latest";

class Commands : public ::testing::Test {
protected:
    // The server member exists before SetUp runs, so its base address can be handed to the updater
    // before a command is started.
    void SetUp() override {
        use_update_api(server.base());
        services = test_services(program.path());
    }
    // Stdout is captured only around the command and printed again after the capture has ended.
    // out is overwritten, so one string can serve several runs.
    int run(bool install, const std::vector<std::string>& words, std::string& out) {
        testing::internal::CaptureStdout();
        int code = install ? run_install_update_command(services, words) : run_check_update_command(services, words);
        out = testing::internal::GetCapturedStdout();
        std::printf("%s", out.c_str()); // shows the line in the test's log
        return code;
    }
    std::string check_line(const std::string& rest) const {
        return std::string("UPDATE repo=o/r current=") + program_version_text() + " " + rest + "\n";
    }
    LoopbackServer server;
    TempFolder program{"program"};
    UpdaterServices services;
};

} // namespace

TEST_F(Commands, CheckUpdatePrintsOneLinePerOutcome) {
    struct Case {
        int status;
        std::string body;
        std::string line;
        int exit_code;
    };
    // The second case takes the build's own version as the latest, so it holds whatever that
    // version is. A 404 counts as no release (exit 0), while 403, 429, 500 and an unreadable body
    // are failures (exit 2).
    const std::vector<Case> cases = {
        {200, release_json("v99.1").dump(), "state=available latest=v99.1", 0},
        {200, release_json(std::string("v") + program_version_text()).dump(),
         std::string("state=up-to-date latest=v") + program_version_text(), 0},
        {404, "{\"message\":\"Not Found\"}", "state=no-releases latest=", 0},
        {403, "{}", "state=failed latest= error=GitHub answered 403 (rate limit; try later)", 2},
        {429, "{}", "state=failed latest= error=GitHub answered 429 (rate limit; try later)", 2},
        {500, "{}", "state=failed latest= error=GitHub answered 500", 2},
        {200, "<html>not a release</html>", "state=failed latest= error=unexpected answer from GitHub", 2},
    };
    for (const Case& c : cases) {
        server.set(latest_path, {c.status, c.body, {}, false, false});
        std::string out;
        EXPECT_EQ(run(false, {"o/r", "--console"}, out), c.exit_code) << c.line;
        EXPECT_EQ(out, check_line(c.line));
    }
    EXPECT_EQ(current_update_status().state, UpdateStateIdle) << "the command leaves the shared record alone";
}

TEST_F(Commands, CheckUpdateWithTheServiceUnreachable) {
    ::setenv("KESTRUNE_UPDATE_API", ("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port())).c_str(), 1);
    std::string out;
    EXPECT_EQ(run(false, {"o/r"}, out), 2);
    EXPECT_EQ(out, check_line("state=failed latest= error=no connection to 127.0.0.1 (error 7)"));
}

TEST_F(Commands, AnOptionAfterTheCommandMeansTheDefaultRepository) {
    std::string out;
    EXPECT_EQ(run(false, {"--console"}, out), 0);
    const std::string repository = update_repository("");
    EXPECT_EQ(out, "UPDATE repo=" + repository + " current=" + program_version_text() + " state=no-releases latest=\n");
    // Counted before the next run, so that the 1 stands for the run with --console alone.
    EXPECT_EQ(server.request_count("/repos/" + repository + "/releases/latest"), 1);
    EXPECT_EQ(run(false, {}, out), 0);
}

TEST_F(Commands, InstallUpdateInstallsAndTheNextStartCleansUp) {
    write_file(program.path() / "kestrune", "old program", 0755);
    write_file(program.path() / "kestrune.ini", "mine");
    write_file(program.path() / "saves" / "pak0.mpk", "my save");
    const std::string name = std::string(release_package_prefix) + "99.zip";
    const std::string path = "/o/r/releases/download/v99/" + name;
    // The package ships its own settings and save, which must not replace the player's: after the
    // install the two files still read "mine" and "my save".
    const std::string zip = make_zip({{"kestrune", "new program", ZipEntry::File, 0755},
                                      {"kestrune.ini", "default"},
                                      {"saves/pak0.mpk", "blank"}});
    json asset = asset_json(name, server.base() + path);
    // The digest is taken over the exact bytes served below, since the install compares the two.
    asset["digest"] = "sha256:" + test_sha256_hex(zip);
    server.set(latest_path, {200, release_json("v99", json::array({asset})).dump(), {}, false, false});
    server.set(path, {200, zip, {}, false, false});

    std::string out;
    EXPECT_EQ(run(true, {"o/r"}, out), 0);
    EXPECT_EQ(out, "UPDATE install repo=o/r latest=v99 asset=" + name + " result=installed\n");
    EXPECT_EQ(read_file(program.path() / "kestrune"), "new program");
    EXPECT_EQ(read_file(program.path() / "kestrune.ini"), "mine");
    EXPECT_EQ(read_file(program.path() / "saves" / "pak0.mpk"), "my save");
    EXPECT_TRUE(fs::exists(program.path() / "kestrune.old-update"));

    cleanup_update_leftovers(services);
    EXPECT_FALSE(fs::exists(program.path() / "kestrune.old-update"));
    EXPECT_FALSE(fs::exists(program.path() / ".update"));

    // The release still counts as newer than this build; now its download has been altered.
    server.set(path, {200, make_zip({{"kestrune", "evil program", ZipEntry::File, 0755}}), {}, false, false});
    // The release record still carries the first zip's digest, so the altered zip fails the
    // comparison, and the program from the first install stays in place.
    EXPECT_EQ(run(true, {"o/r"}, out), 2);
    EXPECT_TRUE(out.starts_with("UPDATE install repo=o/r latest=v99 asset=" + name +
                                " result=failed error=the download is damaged (SHA-256 "))
        << out;
    EXPECT_EQ(read_file(program.path() / "kestrune"), "new program");
}

// A check that fails is reported with its own reason, not as a release that is not newer.
TEST_F(Commands, InstallUpdateReportsAFailedCheckWithItsReason) {
    // The check fails before a release is known, so latest= and asset= stay empty in the line.
    server.set(latest_path, {429, "{}", {}, false, false});
    std::string out;
    EXPECT_EQ(run(true, {"o/r"}, out), 2);
    EXPECT_EQ(out, "UPDATE install repo=o/r latest= asset= result=failed "
                   "error=GitHub answered 429 (rate limit; try later)\n");
    ::setenv("KESTRUNE_UPDATE_API", ("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port())).c_str(), 1);
    EXPECT_EQ(run(true, {"o/r"}, out), 2);
    EXPECT_EQ(out, "UPDATE install repo=o/r latest= asset= result=failed error=no connection to 127.0.0.1 (error 7)\n");
}

TEST_F(Commands, InstallUpdateRefusesAReleaseThatIsNotNewer) {
    // The check itself succeeds here, so the line names v0.0.1, yet asset= is empty and the exit
    // code is 2: having nothing to install is a failure for this command, unlike for the check.
    server.set(latest_path, {200, release_json("v0.0.1").dump(), {}, false, false});
    std::string out;
    EXPECT_EQ(run(true, {"o/r"}, out), 2);
    EXPECT_EQ(out, "UPDATE install repo=o/r latest=v0.0.1 asset= result=failed error=no newer release\n");
}
