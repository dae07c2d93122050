// A release server of the tests' own on 127.0.0.1: fixed answers per request path,
// over plain http or over TLS.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_certificates.h"

struct ssl_ctx_st;

struct ServerReply {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // extra header lines, without line ends
    bool cut_short = false;            // announce more bytes than sent, then close
    bool held = false;                 // wait for release() before answering
};

class LoopbackServer {
public:
    LoopbackServer();
    // Serves https with the identity; a client that refuses the certificate makes no request.
    explicit LoopbackServer(const TlsIdentity& identity);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:<port>", or "https://..." when serving TLS
    std::string base() const;
    void set(const std::string& path, ServerReply reply);
    // Lets held answers go (those waiting and those to come).
    void release();
    int request_count(const std::string& path) const;
    int total_requests() const;
    // Header block of the last request for the path.
    std::string last_request(const std::string& path) const;

    // A loopback port on which nothing listens.
    static int closed_port();

private:
    void start();
    void serve();
    void answer(int client);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    ssl_ctx_st* tls_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    bool stopping_ = false;
    std::map<std::string, ServerReply> replies_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::string> last_;
    int total_ = 0;
    int active_ = 0;
    std::condition_variable idle_cv_;
};
