/*
 * Drives the whole update from release check to installed files, with a loopback server publishing
 * the release and a temporary folder as the program. publish() sets up the release record, the
 * package and, if asked, a checksum file; check_and_install() then runs the check and passes its
 * status to the install. The tests compare the result's stage and message and the folder's
 * contents, often as snapshots from before and after, because a failed install must leave the old
 * files as they were. A later publish() replaces the earlier answers, but sums carries over until
 * it is cleared or set again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/update_cleanup.h"
#include "gamemodule/updater/update_install.h"
#include "loopback_server.h"
#include "test_sha256.h"
#include "updater_test_support.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string package_name = std::string(release_package_prefix) + "99.0.0.zip";
const std::string download_path = "/o/r/releases/download/v99.0.0/" + package_name;
const std::string sums_path = "/o/r/releases/download/v99.0.0/SHA256SUMS.txt";

// How the package's digest is published: in the release's asset record, or as a line of
// the checksum file (in either of its two forms, after other lines, with Windows line
// ends), or not usably (a short digest, 64 characters that are no digest, a digest that
// does not start its line, none at all).
enum class Digest {
    Published,
    PublishedUpper,
    SumsTwoSpaces,
    SumsStar,
    SumsAfterALongerName,
    SumsShortLine,
    SumsNotHex,
    SumsNotAtLineStart,
    Missing
};

// The installed version: the player's own files beside the program's.
void install_old_version(const fs::path& p) {
    // The contents tell afterwards which copy of a file survived: "mine", "my" and "old" are here,
    // "default", "blank", "shipped" and "new" in the package. The setup and tools files equal
    // those of new_version() with kit "1", so only another kit value makes the build kit differ.
    // kestrune_game.so is not in the package at all.
    write_file(p / "kestrune", "old program", 0755);
    write_file(p / "kestrune.ini", "settings=mine\n");
    write_file(p / "saves" / "pak0.mpk", "my save");
    write_file(p / "gamecontrollerdb.txt", "old db");
    write_file(p / "gamecontrollerdb_user.txt", "my mappings");
    write_file(p / "assets" / "font.ttf", "old font");
    write_file(p / "kestrune_game.so", "module built from my ROM");
    write_file(p / "setup" / "audio_rsp.toml", "template 1");
    write_file(p / "setup" / "sdk" / "src" / "game_module_api.cpp", "sdk 1");
    write_file(p / "tools" / "GuestRecomp", "guest 1", 0755);
    write_file(p / "tools" / "UcodeRecomp", "ucode 1", 0755);
    write_file(p / "tools" / "zig" / "zig", "zig 1", 0755);
}

// root is put before the names, to wrap the package in a folder. kit goes into
// setup/audio_rsp.toml alone, so "2" turns "template 1" into "template 2" and leaves the other
// eleven entries equal. The order matters: tests pick entries by position, such as kestrune at 0
// and the two assets at 5 and 6.
std::vector<ZipEntry> new_version(const std::string& root, const std::string& kit = "1") {
    return {{root + "kestrune", "new program", ZipEntry::File, 0755},
            {root + "kestrune.ini", "settings=default\n"},
            {root + "saves/pak0.mpk", "blank save"},
            {root + "gamecontrollerdb.txt", "new db"},
            {root + "gamecontrollerdb_user.txt", "shipped mappings"},
            {root + "assets/font.ttf", "new font"},
            {root + "assets/new.png", "fresh"},
            {root + "setup/audio_rsp.toml", "template " + kit},
            {root + "setup/sdk/src/game_module_api.cpp", "sdk 1"},
            {root + "tools/GuestRecomp", "guest 1", ZipEntry::File, 0755},
            {root + "tools/UcodeRecomp", "ucode 1", ZipEntry::File, 0755},
            {root + "tools/zig/zig", "zig 1", ZipEntry::File, 0755}};
}

class UpdateInstall : public ::testing::Test {
protected:
    void SetUp() override {
        use_update_api(server.base());
        install_old_version(program.path());
        services = test_services(program.path());
    }

    // Publishes a release whose package is the zip, with its digest given as asked.
    void publish(const std::string& zip, Digest digest = Digest::Published, const std::string& served = "",
                 json size = json()) {
        // The digest is of zip even when other bytes are served, which is how a tampered download
        // is staged.
        const std::string hex = test_sha256_hex(zip);
        json asset = asset_json(package_name, server.base() + download_path);
        asset["size"] = size.is_null() ? json(zip.size()) : size;
        json assets = json::array({asset});
        std::string upper = hex;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        switch (digest) {
        // assets holds a copy of asset, so the digest has to go into assets[0]; setting it on
        // asset here would not reach the release record.
        case Digest::Published: assets[0]["digest"] = "sha256:" + hex; break;
        case Digest::PublishedUpper: assets[0]["digest"] = "sha256:" + upper; break;
        // The first line belongs to another file and is too short for a digest, so the search has
        // to go on to the package's own line.
        case Digest::SumsTwoSpaces: sums = "0000  other.zip\n" + hex + "  " + package_name + "\n"; break;
        case Digest::SumsStar: sums = hex + " *" + package_name + "\n"; break;
        case Digest::SumsAfterALongerName:
            // The first line holds a well-formed digest for a name that only begins with the
            // package's name. Matching by prefix would pick 64 times "a", and the good download
            // would then count as damaged.
            sums = std::string(64, 'a') + "  " + package_name + ".sig\r\n" + hex + "  " + package_name + "\r\n";
            break;
        // A SHA-256 digest has 64 hex digits; 40 are kept here. The next case has the right length
        // but no hex digits, so length and characters both have to be checked.
        case Digest::SumsShortLine: sums = hex.substr(0, 40) + "  " + package_name + "\n"; break;
        case Digest::SumsNotHex: sums = std::string(64, 'z') + "  " + package_name + "\n"; break;
        case Digest::SumsNotAtLineStart: sums = "sha256 " + hex + "  " + package_name + "\n"; break;
        case Digest::Missing: break;
        }
        // sums outlives the call: a value left by an earlier publish() would list the checksum
        // file again, so tests that go through several digest forms clear it first.
        if (!sums.empty()) {
            assets.push_back(asset_json("SHA256SUMS.txt", server.base() + sums_path));
            server.set(sums_path, {200, sums, {}, false, false});
        }
        server.set("/repos/o/r/releases/latest", {200, release_json("v99.0.0", assets).dump(), {}, false, false});
        server.set(download_path, {200, served.empty() ? zip : served, {}, false, false});
    }

    UpdateInstallStatus check_and_install() {
        UpdateStatus status = update_check_now("o/r");
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // After a failed check the install is still called and gives its own result.
        EXPECT_EQ(status.state, UpdateStateAvailable) << status.error;
        return update_install_now(services, "o/r", status);
    }

    fs::path p(const std::string& relative) const { return program.path() / relative; }

    std::vector<std::string> cleanup_lines() const {
        std::vector<std::string> lines;
        std::ifstream in(program.path() / ".update" / "cleanup.txt");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    LoopbackServer server;
    TempFolder program{"program"};
    UpdaterServices services;
    std::string sums;
};

} // namespace

TEST_F(UpdateInstall, InstallsTheNewVersionKeepsThePlayersFilesAndTheNextStartCleansUp) {
    publish(make_zip(new_version("")));
    testing::internal::CaptureStderr();
    UpdateInstallStatus result = check_and_install();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.stage, InstallStageInstalled) << result.message;
    EXPECT_EQ(result.fraction, 1.0f);
    EXPECT_TRUE(result.message.empty());
    EXPECT_EQ(current_install_status().stage, InstallStageInstalled);

    EXPECT_EQ(read_file(p("kestrune")), "new program");
    EXPECT_NE(fs::status(p("kestrune")).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(read_file(p("gamecontrollerdb.txt")), "new db");
    EXPECT_EQ(read_file(p("assets/font.ttf")), "new font");
    EXPECT_EQ(read_file(p("assets/new.png")), "fresh");
    EXPECT_EQ(read_file(p("kestrune.ini")), "settings=mine\n");
    EXPECT_EQ(read_file(p("saves/pak0.mpk")), "my save");
    EXPECT_EQ(read_file(p("gamecontrollerdb_user.txt")), "my mappings");
    EXPECT_EQ(read_file(p("kestrune_game.so")), "module built from my ROM") << "the kit did not change";
    EXPECT_EQ(read_file(p("kestrune.old-update")), "old program");
    EXPECT_EQ(log.find("rebuilds the game module"), std::string::npos);
    EXPECT_NE(log.find("UPDATE downloading " + server.base() + download_path), std::string::npos);
    // Nine files moved into place; the three kept names are not counted.
    EXPECT_NE(log.find("UPDATE installed v99.0.0: 9 files\n"), std::string::npos) << log;

    std::vector<std::string> lines = cleanup_lines();
    EXPECT_EQ(lines.size(), 8u) << "one backup per replaced file; assets/new.png replaced nothing";
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.ends_with(".old-update")) << line;
        EXPECT_TRUE(fs::path(line).is_absolute()) << line;
        EXPECT_TRUE(fs::exists(line)) << line;
    }
    // The unpacked files and the zip go with the install itself; the list stays for the next
    // start.
    EXPECT_FALSE(fs::exists(p(".update/new")));
    EXPECT_FALSE(fs::exists(p(".update/download.zip")));

    auto after_install = folder_snapshot(program.path());
    cleanup_update_leftovers(services);
    EXPECT_FALSE(fs::exists(p(".update")));
    for (const auto& [name, bytes] : folder_snapshot(program.path())) {
        EXPECT_FALSE(name.ends_with(".old-update")) << name;
        // operator[] yields empty bytes for an unknown name, so a non-empty file that the cleanup
        // had added would show up here as a difference.
        EXPECT_EQ(after_install[name], bytes) << name;
    }
    EXPECT_EQ(read_file(p("kestrune")), "new program");
}

TEST_F(UpdateInstall, APackageInsideOneFolderInstallsTheSameSet) {
    TempFolder other{"program"};
    install_old_version(other.path());
    publish(make_zip(new_version("")));
    ASSERT_EQ(check_and_install().stage, InstallStageInstalled);
    // Cleaning up before the comparison matters: the list holds absolute paths, which differ
    // between the two folders.
    cleanup_update_leftovers(services);

    std::vector<ZipEntry> nested = new_version("KestruneRecomp-99.0.0/");
    // Entries beside the folder that holds kestrune are not part of the program: neither this file
    // nor stray/kestrune.txt may be installed, or the snapshots at the end would differ.
    nested.insert(nested.begin(), {"README-outside.txt", "ignored"});
    nested.push_back({"stray/kestrune.txt", "ignored too"});
    publish(make_zip(nested));
    services = test_services(other.path());
    ASSERT_EQ(check_and_install().stage, InstallStageInstalled);
    cleanup_update_leftovers(services);

    EXPECT_EQ(folder_snapshot(program.path()), folder_snapshot(other.path()));
}

TEST_F(UpdateInstall, ANewBuildKitMovesTheGameModuleAwaySoItIsRebuilt) {
    write_file(p(".update/cleanup.txt"), "/earlier/file.old-update\n");
    publish(make_zip(new_version("", "2")));
    testing::internal::CaptureStderr();
    UpdateInstallStatus result = check_and_install();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.stage, InstallStageInstalled) << result.message;
    EXPECT_FALSE(fs::exists(p("kestrune_game.so")));
    EXPECT_EQ(read_file(p("kestrune_game.so.old-update")), "module built from my ROM");
    EXPECT_NE(log.find("UPDATE the new version rebuilds the game module from the ROM (build kit changed)\n"),
              std::string::npos);
    std::vector<std::string> lines = cleanup_lines();
    // One earlier line, 8 backups of replaced files and 1 for the game module make 10.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "/earlier/file.old-update") << "earlier lines stay first";
    EXPECT_EQ(lines.back(), p("kestrune_game.so.old-update").string());
}

TEST_F(UpdateInstall, TheDigestMayComeFromTheChecksumFileInEitherForm) {
    const std::string zip = make_zip(new_version(""));
    for (Digest digest :
         {Digest::PublishedUpper, Digest::SumsTwoSpaces, Digest::SumsStar, Digest::SumsAfterALongerName}) {
        // A fresh old version per form, so that "new program" at the end proves this round's
        // install and not an earlier one.
        TempFolder folder{"program"};
        install_old_version(folder.path());
        services = test_services(folder.path());
        sums.clear();
        publish(zip, digest);
        UpdateInstallStatus result = check_and_install();
        EXPECT_EQ(result.stage, InstallStageInstalled) << static_cast<int>(digest) << " " << result.message;
        EXPECT_EQ(read_file(folder.path() / "kestrune"), "new program");
    }
}

TEST_F(UpdateInstall, WithoutAFullDigestNothingIsDownloaded) {
    for (Digest digest : {Digest::SumsShortLine, Digest::SumsNotHex, Digest::SumsNotAtLineStart, Digest::Missing}) {
        // Without this, the Missing round would still list the checksum file of the round before
        // and no longer test a release without one.
        sums.clear();
        publish(make_zip(new_version("")), digest);
        UpdateInstallStatus result = check_and_install();
        EXPECT_EQ(result.stage, InstallStageFailed);
        EXPECT_EQ(result.message, "the release publishes no SHA-256 checksum for " + package_name);
    }
    // Counted over all four rounds: the digest is looked for first, and the package is not
    // requested without one.
    EXPECT_EQ(server.request_count(download_path), 0);
}

TEST_F(UpdateInstall, ATamperedPackageIsDamagedAndChangesNothing) {
    const std::string zip = make_zip(new_version(""));
    // The tampered package is a well-formed zip that differs only in setup/audio_rsp.toml, so its
    // files alone do not give it away. The failure message quotes the first 12 digits of the
    // digest found and then of the one published.
    const std::string tampered = make_zip(new_version("", "evil"));
    publish(zip, Digest::Published, tampered);
    auto before = folder_snapshot(program.path());
    testing::internal::CaptureStderr();
    UpdateInstallStatus result = check_and_install();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.stage, InstallStageFailed);
    EXPECT_EQ(result.fraction, 0.0f);
    EXPECT_EQ(result.message, "the download is damaged (SHA-256 " + test_sha256_hex(tampered).substr(0, 12) +
                                  "... instead of " + test_sha256_hex(zip).substr(0, 12) + "...)");
    EXPECT_NE(log.find("UPDATE install failed: " + result.message + "\n"), std::string::npos);
    EXPECT_EQ(folder_snapshot(program.path()), before);
}

TEST_F(UpdateInstall, ACollisionPutsEveryFileBackByteForByte) {
    // "lib" is a file here and a folder in the package: that file cannot be installed.
    write_file(p("lib"), "a file where the package wants a folder");
    std::vector<ZipEntry> entries = new_version("");
    // Placed between files that can be installed, so the failure may come after some are already
    // in place; the snapshot shows that those were put back.
    entries.insert(entries.begin() + 3, {"lib/helper.so", "helper"});
    publish(make_zip(entries));
    auto before = folder_snapshot(program.path());
    UpdateInstallStatus result = check_and_install();
    EXPECT_EQ(result.stage, InstallStageFailed);
    EXPECT_EQ(result.message, "cannot install " + p("lib/helper.so").string() + " (Not a directory)");
    EXPECT_EQ(folder_snapshot(program.path()), before);
    EXPECT_FALSE(fs::exists(p("assets/new.png")));
}

TEST_F(UpdateInstall, AFileThatCannotBeMovedAsideEndsTheInstallWithEverythingPutBack) {
    // Its backup name would be longer than a file name may be, so the old file stays where
    // it is and the new one cannot take its place.
    const std::string long_name = "docs/" + std::string(250, 'n');
    // 250 characters still fit a file name, but with ".old-update" it needs 250 + 11 = 261, above
    // the 255 that Linux file systems usually allow.
    write_file(p(long_name), "old long");
    // Kit "2" makes the update move kestrune_game.so aside as well, so putting things back has to
    // cover a file that the package does not contain.
    std::vector<ZipEntry> entries = new_version("", "2");
    entries.push_back({long_name, "new long"});
    publish(make_zip(entries));
    auto before = folder_snapshot(program.path());

    UpdateInstallStatus result = check_and_install();
    EXPECT_EQ(result.stage, InstallStageFailed);
    EXPECT_EQ(result.message, "cannot replace " + p(long_name).string() + " (File name too long)");
    EXPECT_EQ(folder_snapshot(program.path()), before) << "the game module is back too";
    EXPECT_FALSE(fs::exists(p("assets/new.png")));
    EXPECT_FALSE(fs::exists(p(".update/cleanup.txt")));
}

TEST_F(UpdateInstall, RefusalsComeBeforeAnyDownload) {
    publish(make_zip(new_version("")));
    const UpdateStatus available = update_check_now("o/r");
    ASSERT_EQ(available.state, UpdateStateAvailable);

    struct Case {
        const char* why;
        std::function<void(UpdaterServices&, UpdateStatus&)> change;
        const char* message;
    };
    TempFolder elsewhere;
    const Case cases[] = {
        {"outside launcher", [](UpdaterServices& s, UpdateStatus& st) {
             // Two reasons at once: the state is bad too, and the expected message shows that the
             // outside launcher takes precedence.
             s.launched_by_yarrowgate = [] { return true; };
             st.state = UpdateStateFailed;
         }, "Yarrowgate installs updates"},
        {"up to date", [](UpdaterServices&, UpdateStatus& st) { st.state = UpdateStateUpToDate; }, "no newer release"},
        {"no package", [](UpdaterServices&, UpdateStatus& st) { st.asset_name.clear(); },
         "the release has no package for this system"},
        {"data elsewhere", [&](UpdaterServices& s, UpdateStatus&) {
             // The program folder itself is unchanged here; a data folder other than the program
             // folder is enough to be refused.
             s.data_folder = [path = elsewhere.path()] { return path; };
         }, "the program folder is not writable"},
        {"foreign address", [](UpdaterServices&, UpdateStatus& st) {
             st.asset_url = "http://127.0.0.2:1/o/r/releases/download/v99.0.0/p.zip";
         }, "unexpected download address"},
    };
    auto before = folder_snapshot(program.path());
    for (const Case& c : cases) {
        // One good check serves all cases. Each case then spoils its own copy of the status or the
        // services, so one refusal does not hide another.
        UpdaterServices s = test_services(program.path());
        UpdateStatus st = available;
        c.change(s, st);
        UpdateInstallStatus result = update_install_now(s, "o/r", st);
        EXPECT_EQ(result.stage, InstallStageFailed) << c.why;
        EXPECT_EQ(result.message, c.message) << c.why;
    }
    EXPECT_EQ(server.request_count(download_path), 0);
    EXPECT_EQ(folder_snapshot(program.path()), before);
}

TEST_F(UpdateInstall, ADownloadAddressThatClimbsOutOfTheReleaseFolderIsRefused) {
    // The HTTP client resolves "..": this address would be fetched from /elsewhere, outside
    // the service's base, although it begins with the base.
    use_update_api(server.base() + "/api");
    const std::string zip = make_zip(new_version(""));
    const std::string elsewhere = "/elsewhere/" + package_name;
    json asset = asset_json(package_name, server.base() + "/api/.." + elsewhere);
    // Digest and bytes match, and the package is really served at the other path, so the address
    // is the one thing wrong with this release.
    asset["digest"] = "sha256:" + test_sha256_hex(zip);
    server.set("/api/repos/o/r/releases/latest",
               {200, release_json("v99.0.0", json::array({asset})).dump(), {}, false, false});
    server.set(elsewhere, {200, zip, {}, false, false});
    auto before = folder_snapshot(program.path());

    UpdateInstallStatus result = check_and_install();
    EXPECT_EQ(result.stage, InstallStageFailed);
    EXPECT_EQ(result.message, "unexpected download address");
    EXPECT_EQ(server.request_count(elsewhere), 0);
    EXPECT_EQ(folder_snapshot(program.path()), before);
}

TEST_F(UpdateInstall, AnAbsurdPublishedSizeFailsTheInstallInsteadOfTheProgram) {
    // 10^18 fits in 64 bits (the largest unsigned value is about 1.8 * 10^19), so the number
    // arrives whole, as the message shows, and the size limit has to refuse it before a download
    // starts.
    publish(make_zip(new_version("")), Digest::Published, "", json(1000000000000000000ull));
    UpdateInstallStatus result = check_and_install();
    EXPECT_EQ(result.stage, InstallStageFailed);
    EXPECT_EQ(result.message, "the package is too large (1000000000000000000 bytes)");
    EXPECT_EQ(server.request_count(download_path), 0);
}

TEST_F(UpdateInstall, AnUnknownSizeStillDownloads) {
    // A size that is not a number is read as 0, meaning unknown: it neither fails the check nor
    // counts as a mismatch with the real length.
    publish(make_zip(new_version("")), Digest::Published, "", json("unknown"));
    UpdateStatus status = update_check_now("o/r");
    EXPECT_EQ(status.asset_size, 0u);
    EXPECT_EQ(update_install_now(services, "o/r", status).stage, InstallStageInstalled);
}

TEST_F(UpdateInstall, PackagesWithLinksOrPathsOutsideAreRefusedBeforeInstalling) {
    struct Case {
        ZipEntry bad;
        std::string message;
    };
    const Case cases[] = {
        {{"lib/passwd", "/etc/passwd", ZipEntry::Link, 0777}, "the package holds a symbolic link: lib/passwd"},
        {{"assets", "/", ZipEntry::Link, 0777}, "the package holds a symbolic link: assets"},
        {{"../../outside.txt", "bad"}, "the package holds a path outside the program folder: ../../outside.txt"},
        {{"assets/../../outside.txt", "bad"},
         "the package holds a path outside the program folder: assets/../../outside.txt"},
    };
    auto before = folder_snapshot(program.path());
    for (const Case& c : cases) {
        std::vector<ZipEntry> entries = new_version("");
        // Entries 5 and 6 are assets/font.ttf and assets/new.png. If they stayed, the package
        // would hold assets as both a link and a folder, and that clash could hide the refusal of
        // the link.
        if (c.bad.name == "assets") entries.erase(entries.begin() + 5, entries.begin() + 7);
        // Added last, behind valid entries: the package has to be judged whole before a file is
        // installed, or the snapshot would differ.
        entries.push_back(c.bad);
        sums.clear();
        publish(make_zip(entries));
        UpdateInstallStatus result = check_and_install();
        EXPECT_EQ(result.stage, InstallStageFailed) << c.bad.name;
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(folder_snapshot(program.path()), before) << c.bad.name;
    }
    // From the program folder, assets/../../outside.txt goes down one level and up two, which
    // lands in its parent, a place the snapshot of the program folder does not cover.
    EXPECT_FALSE(fs::exists(program.path().parent_path() / "outside.txt"));
}

TEST_F(UpdateInstall, OtherFailuresNameTheirCause) {
    publish(make_zip(new_version("")));
    server.set(download_path, {404, "gone", {}, false, false});
    EXPECT_EQ(check_and_install().message, "the download failed (HTTP 404)");

    server.set(download_path, {200, "partial", {}, true, false});
    EXPECT_EQ(check_and_install().message, "the download was interrupted");

    std::vector<ZipEntry> without = new_version("");
    // Entry 0 is kestrune. The digest is correct for this package, so it is the look at the
    // contents that refuses it.
    without.erase(without.begin());
    publish(make_zip(without));
    EXPECT_EQ(check_and_install().message, "the package does not contain kestrune");
}

TEST_F(UpdateInstall, AStaleLeftoverFolderIsReplacedAndLaterRemovedWithItsContents) {
    // A file cannot be renamed over a folder, so the stale backup has to be cleared away before
    // "old db" can take its name.
    write_file(p("gamecontrollerdb.txt.old-update/inside/deep.txt"), "stale");
    publish(make_zip(new_version("")));
    ASSERT_EQ(check_and_install().stage, InstallStageInstalled);
    EXPECT_EQ(read_file(p("gamecontrollerdb.txt.old-update")), "old db");

    // A folder that an update moved aside (the package has a file where one stood).
    write_file(p("docs/manual/page.txt"), "old manual");
    std::vector<ZipEntry> entries = new_version("");
    entries.push_back({"docs/manual", "now a file"});
    // New bytes for kestrune let the last line tell the second install from the first.
    entries[0].data = "newer program";
    sums.clear();
    publish(make_zip(entries));
    set_install_progress(InstallStageIdle, 0.0f, "");
    ASSERT_EQ(check_and_install().stage, InstallStageInstalled);
    EXPECT_EQ(read_file(p("docs/manual")), "now a file");
    EXPECT_EQ(read_file(p("docs/manual.old-update/page.txt")), "old manual");

    cleanup_update_leftovers(services);
    EXPECT_FALSE(fs::exists(p("docs/manual.old-update")));
    EXPECT_FALSE(fs::exists(p("gamecontrollerdb.txt.old-update")));
    EXPECT_FALSE(fs::exists(p(".update")));
    EXPECT_EQ(read_file(p("kestrune")), "newer program");
}

TEST_F(UpdateInstall, AFailureInsideTheInstallEndsFailedWithoutThrowing) {
    publish(make_zip(new_version("")));
    UpdateStatus status = update_check_now("o/r");
    // The exception comes from inside the install, after a good check, and its text becomes the
    // failure message.
    services.sha256_hex = [](const std::uint8_t*, std::size_t) -> std::string { throw std::runtime_error("hash broke"); };
    UpdateInstallStatus result;
    EXPECT_NO_THROW(result = update_install_now(services, "o/r", status));
    EXPECT_EQ(result.stage, InstallStageFailed);
    EXPECT_EQ(result.message, "hash broke");
}
