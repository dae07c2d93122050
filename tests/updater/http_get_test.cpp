/*
 * Runs http_get and http_get_string against a server on the loopback address, then checks which
 * download addresses the release service accepts. A request test registers a reply under a path,
 * fetches it, and compares the returned number, body and error text, often with what the server
 * recorded. The number is the HTTP status once an answer has arrived in full or the sink has
 * stopped it, and 0 with an error text when the address was refused, no connection came about or
 * the body broke off. The address tests need no server, but they set and clear
 * KESTRUNE_UPDATE_API, which belongs to the whole process, so each one puts it into a known state
 * first.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gamemodule/updater/http_get.h"
#include "gamemodule/updater/release_service.h"
#include "loopback_server.h"
#include "updater_test_support.h"

namespace {

// GoogleTest builds a new fixture for each test, so replies and request counts do not carry over.
// The server is a member and thus exists before SetUp asks for its address.
class HttpGet : public ::testing::Test {
protected:
    void SetUp() override { use_update_api(server.base()); }
    LoopbackServer server;
};

} // namespace

TEST_F(HttpGet, RefusesAddressesOutsideTheAllowedForm) {
    std::string at_limit = server.base() + "/";
    // Pads the address to exactly 2000 characters, base and slash included. No reply is registered
    // for it, so the 404 with an empty error shows that the request did go out.
    at_limit += std::string(2000 - at_limit.size(), 'a');
    std::string body, error;
    EXPECT_EQ(http_get_string(at_limit, false, body, error), 404);
    EXPECT_TRUE(error.empty());

    const std::string too_long = at_limit + "a";
    // The first entry has 2001 characters, one more than the address accepted above. The next four
    // point at the running server, so only their characters can be the ground for refusal: a
    // space, a fragment mark, a quote and bytes beyond ASCII.
    const std::string refused[] = {too_long,
                                   server.base() + "/a b",
                                   server.base() + "/a#b",
                                   server.base() + "/a\"b",
                                   server.base() + "/caf\xc3\xa9",
                                   "ftp://127.0.0.1/file",
                                   "file:///etc/passwd",
                                   "not an address"};
    // The accepted request above has already been counted, so the test compares with this number
    // and not with zero. An unchanged count means that the refusal came before anything was sent.
    int before = server.total_requests();
    for (const std::string& address : refused) {
        std::string got_body, got_error;
        EXPECT_EQ(http_get_string(address, false, got_body, got_error), 0) << address;
        EXPECT_EQ(got_error, "unexpected address " + address);
    }
    EXPECT_EQ(server.total_requests(), before);
}

TEST_F(HttpGet, AnyStatusIsAnAnswerAndItsBodyReachesTheSink) {
    server.set("/missing", {404, "no such thing", {}, false, false});
    server.set("/broken", {500, "oops", {}, false, false});
    std::string body, error;
    EXPECT_EQ(http_get_string(server.base() + "/missing", false, body, error), 404);
    EXPECT_EQ(body, "no such thing");
    EXPECT_TRUE(error.empty());
    body.clear();
    EXPECT_EQ(http_get_string(server.base() + "/broken", false, body, error), 500);
    EXPECT_EQ(body, "oops");
    EXPECT_TRUE(error.empty());
}

TEST_F(HttpGet, SendsTheUserAgentAndTheApiHeadersOnlyWhenAsked) {
    server.set("/x", {200, "ok", {}, false, false});
    std::string body, error;
    ASSERT_EQ(http_get_string(server.base() + "/x", true, body, error), 200);
    // Copied before the second request, which goes to the same path and would take its place as
    // the last one.
    std::string with = server.last_request("/x");
    EXPECT_NE(with.find("User-Agent: KestruneRecomp/"), std::string::npos);
    EXPECT_NE(with.find("Accept: application/vnd.github+json\r\n"), std::string::npos);
    EXPECT_NE(with.find("X-GitHub-Api-Version: 2022-11-28\r\n"), std::string::npos);

    ASSERT_EQ(http_get_string(server.base() + "/x", false, body, error), 200);
    std::string without = server.last_request("/x");
    EXPECT_EQ(without.find("X-GitHub-Api-Version"), std::string::npos);
    EXPECT_EQ(without.find("vnd.github"), std::string::npos);
}

TEST_F(HttpGet, NoAnswerNamesTheHost) {
    std::string body, error;
    // Nothing listens on this port, so there is no status to return. The expected text names the
    // host without port or path.
    const std::string address = "http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) + "/x";
    EXPECT_EQ(http_get_string(address, false, body, error), 0);
    EXPECT_EQ(error, "no connection to 127.0.0.1 (error 7)");
}

TEST_F(HttpGet, ABodyCutShortIsAnInterruptedDownload) {
    server.set("/cut", {200, std::string(100000, 'z'), {}, true, false});
    std::string body, error;
    // The server announced 200, yet the result is 0, so a caller that looks at the number alone
    // cannot take a partial body for a whole one.
    EXPECT_EQ(http_get_string(server.base() + "/cut", false, body, error), 0);
    EXPECT_EQ(error, "the download was interrupted");
}

TEST_F(HttpGet, PiecesAreAtMost64KiBAndTheSinkMayStopTheTransfer) {
    std::string big(1 << 20, '\0');
    // The bytes repeat every 256 positions. A lost piece changes the length, and a shift by
    // anything but a multiple of 256 changes the content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    server.set("/big", {200, big, {}, false, false});

    std::string received;
    std::size_t largest = 0;
    std::string error;
    HttpSink all = [&](const std::uint8_t* data, std::size_t size) {
        largest = std::max(largest, size);
        received.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    EXPECT_EQ(http_get(server.base() + "/big", false, all, error), 200);
    EXPECT_EQ(received, big);
    EXPECT_LE(largest, 65536u);

    std::size_t pieces = 0;
    // The first call raises pieces to 1, and 1 < 1 is false, so the sink stops at once. A stop
    // asked for by the sink is no failure: the status stays 200 and the error stays empty.
    HttpSink first_only = [&](const std::uint8_t*, std::size_t) { return ++pieces < 1; };
    EXPECT_EQ(http_get(server.base() + "/big", false, first_only, error), 200);
    EXPECT_EQ(pieces, 1u);
    EXPECT_TRUE(error.empty());
}

TEST_F(HttpGet, AStringBodyStopsGrowingAt8MiB) {
    std::string nine(9u << 20, 'n');
    server.set("/nine", {200, nine, {}, false, false});
    std::string body, error;
    EXPECT_EQ(http_get_string(server.base() + "/nine", false, body, error), 200);
    EXPECT_GE(body.size(), 8u << 20);
    // The range leaves room for the piece that crosses the limit to be kept whole: at most 8 MiB -
    // 1 bytes before it plus 65536 in it. The status is still 200, so it does not tell a capped
    // body from a complete one.
    EXPECT_LT(body.size(), (8u << 20) + 65536u);
}

TEST_F(HttpGet, FollowsRedirectsWithinHttp) {
    server.set("/from", {302, "", {"Location: " + server.base() + "/to"}, false, false});
    server.set("/to", {200, "arrived", {}, false, false});
    std::string body, error;
    EXPECT_EQ(http_get_string(server.base() + "/from", false, body, error), 200);
    EXPECT_EQ(body, "arrived");
}

TEST_F(HttpGet, ARedirectToAnotherProtocolIsNotFollowed) {
    server.set("/away", {302, "", {"Location: ftp://127.0.0.1/file"}, false, false});
    std::string body, error;
    EXPECT_EQ(http_get_string(server.base() + "/away", false, body, error), 0);
    // rfind with position 0 tests for a prefix. The number in the message is left open here.
    EXPECT_EQ(error.rfind("no connection to 127.0.0.1 (error ", 0), 0u) << error;
}

TEST(ReleaseServiceAddresses, FollowTheOverrideOnlyWhenItIsSetAndNotEmpty) {
    ::unsetenv("KESTRUNE_UPDATE_API");
    EXPECT_EQ(update_api_base(), "https://api.github.com");
    EXPECT_TRUE(download_address_allowed("o/r", "https://github.com/o/r/releases/download/v1/p.zip"));
    // Another repository, plain http and a different spelling of the host are each refused, so the
    // comparison respects case and covers the repository name.
    EXPECT_FALSE(download_address_allowed("o/r", "https://github.com/o/other/releases/download/v1/p.zip"));
    EXPECT_FALSE(download_address_allowed("o/r", "http://github.com/o/r/releases/download/v1/p.zip"));
    EXPECT_FALSE(download_address_allowed("o/r", "https://GitHub.com/o/r/releases/download/v1/p.zip"));

    ::setenv("KESTRUNE_UPDATE_API", "", 1);
    // An override that is set but empty counts as unset.
    EXPECT_EQ(update_api_base(), "https://api.github.com");
    EXPECT_TRUE(download_address_allowed("o/r", "https://github.com/o/r/releases/download/v1/p.zip"));

    ::setenv("KESTRUNE_UPDATE_API", "http://127.0.0.1:9", 1);
    EXPECT_EQ(update_api_base(), "http://127.0.0.1:9");
    EXPECT_TRUE(download_address_allowed("o/r", "http://127.0.0.1:9/p.zip"));
    EXPECT_FALSE(download_address_allowed("o/r", "http://127.0.0.1:99/p.zip"));
    EXPECT_FALSE(download_address_allowed("o/r", "http://127.0.0.1:9"));
    EXPECT_FALSE(download_address_allowed("o/r", "https://github.com/o/r/releases/download/v1/p.zip"));
    // The release page keeps its public address even while the override is set.
    EXPECT_EQ(release_page_address("o/r"), "https://github.com/o/r/releases/latest");
}

TEST(ReleaseServiceAddresses, NoDotSegmentLeadsADownloadOutOfItsPrefix) {
    ::unsetenv("KESTRUNE_UPDATE_API");
    const std::string prefix = "https://github.com/o/r/releases/download/";
    // Dots matter only when they make up a whole path segment. Inside a name, at its start or in
    // the query they are allowed.
    for (const std::string& rest : {std::string("v1/p.zip"), std::string("v1.2/p..zip"), std::string("v1/.p.zip"),
                                    std::string("v1/p.zip?name=..")}) {
        EXPECT_TRUE(download_address_allowed("o/r", prefix + rest)) << rest;
    }
    // "v1/../../../../x/p.zip" starts with the prefix as text but resolves to /o/x/p.zip: the
    // first ".." cancels v1, the other three climb over download, releases and r. %2e, %2f and %5c
    // are the encoded dot, slash and backslash, and count like the plain characters in either
    // letter case.
    for (const std::string& rest :
         {std::string("../../../x/y/releases/download/v1/p.zip"), std::string("v1/../../../../x/p.zip"),
          std::string("./p.zip"), std::string("v1/.."), std::string("%2e%2e/%2E%2E/%2e./x/p.zip"),
          std::string("..%2f..%2F..%2fx/p.zip"), std::string("..%5c..%5Cx/p.zip")}) {
        EXPECT_FALSE(download_address_allowed("o/r", prefix + rest)) << rest;
    }

    ::setenv("KESTRUNE_UPDATE_API", "http://127.0.0.1:9/api", 1);
    EXPECT_TRUE(download_address_allowed("o/r", "http://127.0.0.1:9/api/o/r/p.zip"));
    // The segment rule holds for an override with a path too: this address would resolve to
    // /elsewhere/p.zip, outside /api.
    EXPECT_FALSE(download_address_allowed("o/r", "http://127.0.0.1:9/api/../elsewhere/p.zip"));
    ::unsetenv("KESTRUNE_UPDATE_API");
}
