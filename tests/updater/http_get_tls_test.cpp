/*
 * Checks the same download functions over https, with certificates from an authority made for the
 * test. The fixture writes that authority's certificate to a file and names it in
 * KESTRUNE_UPDATE_CA_FILE, so requests to its https servers can pass verification. The tests then
 * cover whole and broken transfers, redirects between two https servers and a plain one, and
 * certificates that must be turned down. Where nothing may get through, the servers' request
 * counters are checked as well as the returned error, because an error alone would not show
 * whether a request had been sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gamemodule/updater/http_get.h"
#include "loopback_server.h"
#include "test_certificates.h"
#include "updater_test_support.h"

namespace {

// A trusted https server, a second one under the same authority, and a plain http server.
class HttpsGet : public ::testing::Test {
protected:
    // The certificate file has to exist before the first request, since a name that leads to no
    // file makes the connection fail, as the last test shows.
    void SetUp() override {
        use_update_api(secure.base());
        write_file(ca_file(), authority.certificate_pem());
        ::setenv("KESTRUNE_UPDATE_CA_FILE", ca_file().c_str(), 1);
    }
    std::string ca_file() const { return (folder.path() / "authority.pem").string(); }

    // Members are initialised in the order of declaration, and both https servers call
    // authority.issue(), so the authority has to stay above them.
    TestAuthority authority;
    TempFolder folder{"https"};
    LoopbackServer secure{authority.issue()};
    LoopbackServer other_secure{authority.issue()};
    LoopbackServer plain;
};

// The body is not empty on purpose: if it leaked into the result of a followed redirect, the body
// comparison would notice.
ServerReply redirect_to(const std::string& location) {
    return {302, "moved", {"Location: " + location}, false, false};
}

} // namespace

TEST_F(HttpsGet, AGetOverTlsDeliversTheWholeBodyInPieces) {
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
    secure.set("/release", {200, big, {}, false, false});

    std::string received, error;
    std::size_t largest = 0;
    HttpSink sink = [&](const std::uint8_t* data, std::size_t size) {
        largest = std::max(largest, size);
        received.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    // Makes sure that the server really offers https, without which the rest would repeat the
    // plain test.
    ASSERT_EQ(secure.base().rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(http_get(secure.base() + "/release", true, sink, error), 200);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(received, big);
    EXPECT_LE(largest, 65536u);
    const std::string request = secure.last_request("/release");
    EXPECT_NE(request.find("User-Agent: KestruneRecomp/"), std::string::npos);
    EXPECT_NE(request.find("X-GitHub-Api-Version: 2022-11-28\r\n"), std::string::npos);
}

TEST_F(HttpsGet, ABodyCutShortOverTlsIsAnInterruptedDownload) {
    secure.set("/cut", {200, std::string(100000, 'z'), {}, true, false});
    std::string body, error;
    EXPECT_EQ(http_get_string(secure.base() + "/cut", false, body, error), 0);
    EXPECT_EQ(error, "the download was interrupted");
}

TEST_F(HttpsGet, RedirectsThatStayOnHttpsOrLeaveHttpAreFollowed) {
    // The two servers answer /to with different bodies, so the body tells which one a redirect
    // reached. The relative Location must resolve against the server that sent it and give
    // "arrived here".
    other_secure.set("/to", {200, "arrived", {}, false, false});
    secure.set("/to", {200, "arrived here", {}, false, false});
    secure.set("/across", redirect_to(other_secure.base() + "/to"));
    secure.set("/relative", redirect_to("/to"));
    // Two hops: secure to its own /across, and from there to the other server.
    secure.set("/twice", redirect_to(secure.base() + "/across"));
    plain.set("/upgrade", redirect_to(other_secure.base() + "/to"));
    struct Case {
        std::string address;
        std::string body;
    };
    const Case cases[] = {{secure.base() + "/across", "arrived"},
                          {secure.base() + "/relative", "arrived here"},
                          {secure.base() + "/twice", "arrived"},
                          {plain.base() + "/upgrade", "arrived"}};
    for (const Case& c : cases) {
        std::string body, error;
        EXPECT_EQ(http_get_string(c.address, false, body, error), 200) << c.address << ": " << error;
        EXPECT_EQ(body, c.body) << c.address;  // the redirect's own body is not part of it
        EXPECT_TRUE(error.empty()) << c.address;
    }
}

TEST_F(HttpsGet, ARedirectNeverLeadsFromHttpsToAnotherProtocol) {
    plain.set("/down", {200, "in the clear", {}, false, false});
    std::string down = plain.base() + "/down";
    std::string shouting = down;
    shouting.replace(0, 4, "HTTP");
    secure.set("/down", redirect_to(down));
    secure.set("/shouting", redirect_to(shouting));
    secure.set("/ftp", redirect_to("ftp://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) + "/p.zip"));
    secure.set("/file", redirect_to("file:///etc/passwd"));
    // Here the first hop stays on https and the second one leaves it, so the rule must hold at
    // each hop and not just for the first redirect.
    secure.set("/later", redirect_to(other_secure.base() + "/down"));
    other_secure.set("/down", redirect_to(down));
    // Starting in the clear does not license a step back down once https was reached.
    plain.set("/up", redirect_to(secure.base() + "/down"));
    plain.set("/up-later", redirect_to(secure.base() + "/later"));

    const std::string addresses[] = {secure.base() + "/down", secure.base() + "/shouting", secure.base() + "/ftp",
                                     secure.base() + "/file", secure.base() + "/later",
                                     plain.base() + "/up", plain.base() + "/up-later"};
    for (const std::string& address : addresses) {
        std::string body, error;
        EXPECT_EQ(http_get_string(address, false, body, error), 0) << address;
        // All seven end with the same number. A port without a listener gives 7 in the plain http
        // tests, so the ftp case, which names such a port, was turned down before a connection was
        // tried.
        EXPECT_EQ(error, "no connection to 127.0.0.1 (error 1)") << address;
        EXPECT_EQ(body.find("in the clear"), std::string::npos) << address;
    }
    // The plain server saw no request for /down, so the refusal came before sending and not after
    // reading the answer.
    EXPECT_EQ(plain.request_count("/down"), 0);
}

TEST_F(HttpsGet, ACertificateThatFailsVerificationGivesNoConnection) {
    // This authority is not in the file named by the fixture, so its certificate is sound but its
    // issuer unknown. The other two servers have certificates from the known authority, which
    // leaves the name or the expiry date as the one reason to fail.
    TestAuthority stranger;
    LoopbackServer unknown_issuer{stranger.issue()};
    LoopbackServer wrong_name{authority.issue(CertificateFlaw::wrong_name)};
    LoopbackServer expired{authority.issue(CertificateFlaw::expired)};
    for (LoopbackServer* server : {&unknown_issuer, &wrong_name, &expired}) {
        server->set("/x", {200, "should not arrive", {}, false, false});
        std::string body, error;
        EXPECT_EQ(http_get_string(server->base() + "/x", false, body, error), 0) << server->base();
        EXPECT_EQ(error, "no connection to 127.0.0.1 (error 60)") << server->base();
        EXPECT_TRUE(body.empty());
        // Verification fails during the handshake, before the request is sent, so neither path nor
        // headers reach the server.
        EXPECT_EQ(server->total_requests(), 0);
    }

    // A trusted server's redirect does not carry trust over to an untrusted one.
    secure.set("/hand-off", redirect_to(unknown_issuer.base() + "/x"));
    std::string body, error;
    EXPECT_EQ(http_get_string(secure.base() + "/hand-off", false, body, error), 0);
    EXPECT_EQ(error, "no connection to 127.0.0.1 (error 60)");
}

TEST_F(HttpsGet, WithoutTheTestAuthorityFileOnlyTheSystemsAuthoritiesAreTrusted) {
    secure.set("/x", {200, "should not arrive", {}, false, false});
    const std::string missing = (folder.path() / "missing.pem").string();
    struct Case {
        const char* value;  // nullptr: unset
        std::string error;
    };
    // Unset and empty behave alike: the system's authorities apply, and they do not know the test
    // authority. A name that leads to no file gives another number, so there is no silent return
    // to the system's list.
    const Case cases[] = {{nullptr, "no connection to 127.0.0.1 (error 60)"},
                          {"", "no connection to 127.0.0.1 (error 60)"},
                          {missing.c_str(), "no connection to 127.0.0.1 (error 77)"}};
    for (const Case& c : cases) {
        // Replaces the value from SetUp within the same process. That the third case gives 77
        // after two with 60 shows that the variable takes effect anew for later requests.
        if (c.value) {
            ::setenv("KESTRUNE_UPDATE_CA_FILE", c.value, 1);
        } else {
            ::unsetenv("KESTRUNE_UPDATE_CA_FILE");
        }
        std::string body, error;
        EXPECT_EQ(http_get_string(secure.base() + "/x", false, body, error), 0) << (c.value ? c.value : "unset");
        EXPECT_EQ(error, c.error) << (c.value ? c.value : "unset");
    }
    EXPECT_EQ(secure.total_requests(), 0);
}
