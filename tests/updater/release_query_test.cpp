/*
 * Checks how the updater turns a release server's answer into an UpdateStatus, and how it reads
 * repository names and version texts. The name and version tests call the parsing functions
 * directly. The ReleaseQuery tests store a canned reply in a loopback server, run update_check_now
 * against it and compare the resulting fields. The server's address travels through an environment
 * variable set before the test body, so the check needs no argument for it.
 */
#include <gtest/gtest.h>

#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/version.h"
#include "loopback_server.h"
#include "updater_test_support.h"

using nlohmann::json;

namespace {

// Has to match the request path made from "o/r" exactly, because the server looks replies up by
// the full path and answers 404 for one it does not know.
const std::string latest_path = "/repos/o/r/releases/latest";

class ReleaseQuery : public ::testing::Test {
protected:
    // The server member is constructed before SetUp runs, so its port is already known here. gtest
    // builds a new fixture per test, which gives fresh request counts as well.
    void SetUp() override { use_update_api(server.base()); }
    // Stores the reply before asking, so the check meets this answer; a second call in the same
    // test replaces the first reply. The braces fill ServerReply by position: status, body,
    // headers, cut_short, held.
    UpdateStatus answer_with(int status, const std::string& body) {
        server.set(latest_path, {status, body, {}, false, false});
        return update_check_now("o/r");
    }
    // The high tag makes the release count as newer, so the asset fields are examined on an
    // available update.
    UpdateStatus release_with_assets(const json& assets) { return answer_with(200, release_json("v99.0.0", assets).dump()); }
    LoopbackServer server;
};

// Tags are built around this program's own version text.
std::string current_version() { return program_version_text(); }

} // namespace

TEST(RepositoryName, AcceptsOwnerSlashNameOnly) {
    EXPECT_TRUE(valid_repository_name("a/b"));
    EXPECT_TRUE(valid_repository_name("Owner-1/name_2.x"));
    // 100 + 1 + 99 = 200 characters is accepted, while the last bad name below has 100 + 1 + 100 =
    // 201 and is refused.
    EXPECT_TRUE(valid_repository_name(std::string(100, 'a') + "/" + std::string(99, 'b')));
    for (const std::string& bad : {std::string(), std::string("ab"), std::string("/b"), std::string("a/"),
                                   std::string("a/b/c"), std::string("a..b/c"), std::string("a /b"),
                                   std::string("a/b!"), std::string(100, 'a') + "/" + std::string(100, 'b')}) {
        EXPECT_FALSE(valid_repository_name(bad)) << bad;
    }
}

TEST(VersionText, ReadsNumbersUntilSomethingElse) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> numbers;
    };
    // Reading ends at the first place where a number is expected and none follows: "1..2" gives
    // just 1, and "1.2." keeps both numbers. A leading zero does not mean octal, so "010" is 10
    // and not 8.
    const Case cases[] = {{"v1.2.3", {1, 2, 3}}, {"1.2.3-beta", {1, 2, 3}}, {"1.2.", {1, 2}}, {"1..2", {1}},
                          {"V7", {7}},          {"beta", {}},             {"v", {}},        {"", {}},
                          {"010.2", {10, 2}}};
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.numbers) << c.text;
}

TEST(VersionText, ComparesNumberByNumberWithZerosForMissingOnes) {
    EXPECT_FALSE(version_newer("v0.1.2", "0.1.2"));
    // The missing fourth number counts as 0, so the two are equal, and equal is not newer.
    EXPECT_FALSE(version_newer("0.1.2.0", "0.1.2"));
    EXPECT_FALSE(version_newer("0.1", "0.1.2"));
    EXPECT_TRUE(version_newer("v0.1.3", "0.1.2"));
    EXPECT_TRUE(version_newer("0.2", "0.1.2"));
    EXPECT_TRUE(version_newer("1", "0.1.2"));
    EXPECT_TRUE(version_newer("0.1.2.1", "0.1.2"));
    // Compared as numbers, 10 is above 9; compared as text, "0.1.10" would sort before "0.1.9".
    EXPECT_TRUE(version_newer("0.1.10", "0.1.9"));
    // A text without numbers behaves like zeros, so it cannot be newer than 0.1.2.
    EXPECT_FALSE(version_newer("release", "0.1.2"));
    EXPECT_FALSE(version_newer("", "0.1.2"));
}

TEST_F(ReleaseQuery, StatusesOtherThan200) {
    // A 404 is an outcome of its own rather than a failure: the state says there are no releases
    // and the error stays empty.
    UpdateStatus none = answer_with(404, "{\"message\":\"Not Found\"}");
    EXPECT_EQ(none.state, UpdateStateNoReleases);
    EXPECT_TRUE(none.error.empty() && none.latest.empty());

    struct Case {
        int status;
        const char* error;
    };
    for (const Case& c : {Case{403, "GitHub answered 403 (rate limit; try later)"},
                          Case{429, "GitHub answered 429 (rate limit; try later)"}, Case{500, "GitHub answered 500"},
                          Case{302, "GitHub answered 302"}}) {
        // The body is a usable release with a high tag, so an empty latest shows that the status
        // code alone decided and the body was not taken over.
        UpdateStatus failed = answer_with(c.status, release_json("v99").dump());
        EXPECT_EQ(failed.state, UpdateStateFailed) << c.status;
        EXPECT_EQ(failed.error, c.error);
        EXPECT_TRUE(failed.latest.empty());
    }
}

TEST_F(ReleaseQuery, AnAnswerThatIsNotAReleaseFails) {
    // Covers valid JSON of the wrong shape (an array, no tag, a numeric tag) as well as text that
    // does not parse, including JSON with a comment and an empty body. They share one error text.
    for (const std::string& body : {std::string("[]"), std::string("{}"), std::string("{\"tag_name\":5}"),
                                    std::string("not json at all"), std::string("{\"tag_name\":\"v1\" /* c */}"),
                                    std::string()}) {
        UpdateStatus status = answer_with(200, body);
        EXPECT_EQ(status.state, UpdateStateFailed) << body;
        EXPECT_EQ(status.error, "unexpected answer from GitHub");
        EXPECT_TRUE(status.latest.empty());
    }
}

TEST_F(ReleaseQuery, NoAnswerCarriesTheClientsText) {
    ::setenv("KESTRUNE_UPDATE_API", ("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port())).c_str(), 1);
    // The environment now names a port without a listener instead of the fixture's server, so the
    // connection itself fails and the error comes from the client, not from a status code.
    UpdateStatus status = update_check_now("o/r");
    EXPECT_EQ(status.state, UpdateStateFailed);
    EXPECT_EQ(status.error, "no connection to 127.0.0.1 (error 7)");
}

TEST_F(ReleaseQuery, AnInvalidRepositoryAsksNothing) {
    UpdateStatus status = update_check_now("a/b/c");
    EXPECT_EQ(status.state, UpdateStateFailed);
    EXPECT_EQ(status.error, "invalid repository name");
    // The total counts requests for whatever path, so zero shows that the name was refused before
    // a connection was used.
    EXPECT_EQ(server.total_requests(), 0);
}

TEST_F(ReleaseQuery, TagsAreComparedWithThisProgramsVersion) {
    const std::string current = current_version();
    // Equal, equal with an added zero, older, and without numbers: none of these is an update.
    // Building tags from the current version keeps the cases true when that version changes.
    for (const std::string& tag : {"v" + current, current, current + ".0", std::string("v0.0.1"),
                                   std::string("nightly")}) {
        EXPECT_EQ(answer_with(200, release_json(tag).dump()).state, UpdateStateUpToDate) << tag;
    }
    // An appended ".1" is the smallest step up: the missing number counts as 0 and 1 is above it.
    // The tag must come back unchanged, prefix and suffix included.
    for (const std::string& tag : {current + ".1", std::string("v99"), std::string("99.0.0-rc1")}) {
        UpdateStatus status = answer_with(200, release_json(tag).dump());
        EXPECT_EQ(status.state, UpdateStateAvailable) << tag;
        EXPECT_EQ(status.latest, tag);
        EXPECT_TRUE(status.error.empty());
    }
}

TEST_F(ReleaseQuery, ReadsTheReleasePageAndNotes) {
    json release = release_json("v99");
    UpdateStatus status = answer_with(200, release.dump());
    EXPECT_EQ(status.release_page, "https://github.com/o/r/releases/tag/v99");
    EXPECT_EQ(status.notes, "What is new in v99");

    // Differs from the accepted address just in its scheme; the page then falls back to the
    // repository's latest-release address.
    release["html_url"] = "http://github.com/o/r/releases/tag/v99";
    EXPECT_EQ(answer_with(200, release.dump()).release_page, "https://github.com/o/r/releases/latest");
    release.erase("html_url");
    release.erase("body");
    status = answer_with(200, release.dump());
    EXPECT_EQ(status.release_page, "https://github.com/o/r/releases/latest");
    EXPECT_TRUE(status.notes.empty());
}

TEST_F(ReleaseQuery, ChoosesTheFirstPackageForThisSystem) {
    const std::string prefix = release_package_prefix;
    // The entry that is no object must be skipped without failing the whole answer. Upper-case
    // ".ZIP" and the "-PERSONAL" name do not qualify. Both u4 and u5 have the wanted form, and the
    // earlier one wins.
    json assets = json::array({asset_json(prefix + "1-PERSONAL.zip", "u0"), "not an object",
                               asset_json("kestrunerecomp-linux-x64-1.zip", "u1"), asset_json(prefix + "1.ZIP", "u2"),
                               asset_json("KestruneRecomp-win64-1.zip", "u3"), asset_json(prefix + "1.zip", "u4"),
                               asset_json(prefix + "2.zip", "u5")});
    UpdateStatus status = release_with_assets(assets);
    EXPECT_EQ(status.asset_name, prefix + "1.zip");
    EXPECT_EQ(status.asset_url, "u4");

    // Nothing between prefix and ending is still a match.
    status = release_with_assets(json::array({asset_json(prefix + ".zip", "exact")}));
    EXPECT_EQ(status.asset_name, prefix + ".zip");
    EXPECT_EQ(status.asset_url, "exact");

    // A newer release without a package is still reported as available; empty asset fields tell
    // the caller that there is nothing to download.
    status = release_with_assets(json::array());
    EXPECT_EQ(status.state, UpdateStateAvailable);
    EXPECT_TRUE(status.asset_name.empty() && status.asset_url.empty() && status.sums_url.empty());
    EXPECT_EQ(status.asset_size, 0u);
}

TEST_F(ReleaseQuery, ReadsSizeDigestAndChecksumFileOnlyInTheirExpectedForms) {
    const std::string name = std::string(release_package_prefix) + "9.zip";
    // Places the package, with one field replaced, between two checksum entries. The expected
    // "sums2" shows that the last checksum file wins, unlike packages, where the first does.
    auto with = [&](const char* key, const json& value) {
        json asset = asset_json(name, "u");
        asset[key] = value;
        return json::array({asset_json("SHA256SUMS.txt", "sums1"), asset, asset_json("SHA256SUMS.txt", "sums2")});
    };
    // The value is above 4294967295, so it would be damaged if it passed through 32 bits.
    UpdateStatus status = release_with_assets(with("size", 123456789012ull));
    EXPECT_EQ(status.asset_size, 123456789012ull);
    EXPECT_EQ(status.sums_url, "sums2");
    // A fraction type, a negative number and a string each leave the size at 0, even where the
    // value looks usable, as with 12.0.
    EXPECT_EQ(release_with_assets(with("size", 12.0)).asset_size, 0u);
    EXPECT_EQ(release_with_assets(with("size", -1)).asset_size, 0u);
    EXPECT_EQ(release_with_assets(with("size", "12")).asset_size, 0u);

    // The lower-case "sha256:" is cut off and the rest is kept as written, without changing its
    // case. Another prefix, or nothing after it, leaves the digest empty.
    EXPECT_EQ(release_with_assets(with("digest", "sha256:ABCdef")).asset_sha256, "ABCdef");
    EXPECT_EQ(release_with_assets(with("digest", "SHA256:abc")).asset_sha256, "");
    EXPECT_EQ(release_with_assets(with("digest", "sha512:abc")).asset_sha256, "");
    EXPECT_EQ(release_with_assets(with("digest", "sha256:")).asset_sha256, "");
}

TEST(UpdateRepository, AnEmptyChoiceMeansTheProgramsOwn) {
    EXPECT_EQ(update_repository("a/b"), "a/b");
    EXPECT_TRUE(valid_repository_name(update_repository("")));
}
