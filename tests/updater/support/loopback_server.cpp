/*
 * Runs a small HTTP/1.1 server that gives tests prepared answers and records what was asked. A
 * constructor opens the listener and starts an accept thread, which hands each connection to a
 * detached thread that reads one request, looks up its reply by path and closes. Replies, counters
 * and the release and stop flags are shared under one mutex. Destruction stops accepting first,
 * then waits until the connection threads have ended, since they use the server's members.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <csignal>
#include <stdexcept>

namespace {

// One accepted connection, plain or TLS.
class Link {
public:
    // With a null context the link is plain. Otherwise the handshake runs here, and a refused one
    // leaves ssl_ null and failed() true. The descriptor is not owned: the connection thread
    // closes it after the link is gone.
    Link(int fd, SSL_CTX* tls) : fd_(fd) {
        if (!tls) return;
        ssl_ = SSL_new(tls);
        if (ssl_ && SSL_set_fd(ssl_, fd) == 1 && SSL_accept(ssl_) == 1) return;
        SSL_free(ssl_);
        ssl_ = nullptr;
        failed_ = true;
    }
    ~Link() {
        // Sends the TLS closing message while the descriptor is still open; answer() returns,
        // destroying the link, before the thread calls close.
        if (ssl_ && !abrupt_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    bool failed() const { return failed_; }
    // Closes without the TLS closing message, as a broken connection would.
    void end_abruptly() { abrupt_ = true; }

    // A plain link returns 0 when the client closes, a TLS link returns -1 for that as for errors.
    // The caller has to treat both as the end.
    long receive(char* data, std::size_t size) {
        if (!ssl_) return ::recv(fd_, data, size, 0);
        std::size_t got = 0;
        return SSL_read_ex(ssl_, data, size, &got) == 1 ? static_cast<long>(got) : -1;
    }

    // One call may take just part of the data, so the loop advances by what was sent. False means
    // the connection failed, possibly after some bytes went out.
    bool send_all(const char* data, std::size_t size) {
        while (size > 0) {
            long sent = 0;
            if (ssl_) {
                std::size_t written = 0;
                sent = SSL_write_ex(ssl_, data, size, &written) == 1 ? static_cast<long>(written) : -1;
            } else {
                // The flag suppresses SIGPIPE for this send. The TLS branch cannot pass it, which
                // is why make_tls_context ignores the signal for the process.
                sent = ::send(fd_, data, size, MSG_NOSIGNAL);
            }
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
    bool abrupt_ = false;
};

SSL_CTX* make_tls_context(const TlsIdentity& identity) {
    // A client that drops the connection must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // The memory BIO reads the string in place, so the identity must stay alive until the BIOs are
    // freed below.
    BIO* certificate_bio = BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
    X509* certificate = PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    bool ok = context && certificate && key && SSL_CTX_use_certificate(context, certificate) == 1 &&
              SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_check_private_key(context) == 1;
    // The context holds its own references to certificate and key, so these can go whether or not
    // the setup worked. Freeing before the check below also keeps the throw from leaking them.
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificate_bio);
    BIO_free(key_bio);
    if (!ok) {
        SSL_CTX_free(context);
        throw std::runtime_error("loopback server cannot use its TLS identity");
    }
    return context;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LoopbackServer::LoopbackServer() { start(); }

LoopbackServer::LoopbackServer(const TlsIdentity& identity) : tls_(make_tls_context(identity)) { start(); }

void LoopbackServer::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so several servers can run at once; getsockname then
    // reads back which it was.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("loopback server cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe(wake_) != 0) throw std::runtime_error("loopback server cannot make its pipe");
    // Comes last because serve() uses the listener and the pipe at once. Clients may connect even
    // before the thread runs, as the listening socket queues them.
    thread_ = std::thread([this] { serve(); });
}

// The order matters: set the flags and wake held answers, wake the accept loop through the pipe,
// join it, wait for the connection threads, and just then close and free what they used.
LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        released_ = true;
    }
    released_cv_.notify_all();
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // After the join nobody raises active_ any more, so zero is final. Without this wait a
        // detached thread could touch destroyed members.
        idle_cv_.wait(lock, [this] { return active_ == 0; });
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    SSL_CTX_free(tls_);
}

std::string LoopbackServer::base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Applies to requests looked up from now on; one already waiting as held keeps the copy of the
// reply it took.
void LoopbackServer::set(const std::string& path, ServerReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = std::move(reply);
}

void LoopbackServer::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

// A held request is counted before it waits, so a test can watch this number to learn that the
// request has arrived and then call release().
int LoopbackServer::request_count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

int LoopbackServer::total_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

std::string LoopbackServer::last_request(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = last_.find(path);
    return it == last_.end() ? std::string() : it->second;
}

// Binds to a free port to learn its number but does not listen, then closes the socket, so
// connecting there is refused.
int LoopbackServer::closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void LoopbackServer::serve() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll is simply repeated.
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before the listener, so stopping wins over a connection that is waiting at the
        // same moment.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Bounds each wait for client data to five seconds; a client that connects and stays
        // silent would otherwise keep its thread, and with it the destructor, waiting.
        timeval timeout{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // One thread per connection, so that a held answer does not block the others.
        {
            // Counted here and not in the new thread: the destructor could otherwise see zero
            // after the join while a started thread had not yet counted itself.
            std::lock_guard<std::mutex> lock(mutex_);
            ++active_;
        }
        std::thread([this, client] {
            answer(client);
            ::close(client);
            // Notifying under the lock keeps the destructor from leaving its wait, and destroying
            // idle_cv_, before notify_all has returned.
            std::lock_guard<std::mutex> lock(mutex_);
            --active_;
            idle_cv_.notify_all();
        }).detach();
    }
}

void LoopbackServer::answer(int client) {
    Link link(client, tls_);
    if (link.failed()) return;
    std::string request;
    char chunk[4096];
    // Reads to the blank line that ends the headers, or until 65536 bytes have come in. A request
    // body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        long got = link.receive(chunk, sizeof chunk);
        if (got <= 0) return;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    // For "GET /repos/o/r/releases/latest HTTP/1.1" the spaces are at 3 and 30, so the path is the
    // 26 characters from position 4. Without a space the check below returns before substr could
    // throw.
    std::size_t first_space = request.find(' ');
    std::size_t second_space = request.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    std::string path = request.substr(first_space + 1, second_space - first_space - 1);

    ServerReply reply;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++counts_[path];
        ++total_;
        last_[path] = request;
        auto it = replies_.find(path);
        if (it != replies_.end()) {
            // A copy, so that sending needs no lock and a later set() cannot change an answer
            // under way.
            reply = it->second;
        } else {
            reply.status = 404;
            reply.body = "{\"message\":\"Not Found\"}";
        }
        // The wait gives up the mutex, so other requests, set() and release() go on meanwhile. If
        // release() came earlier it returns at once.
        if (reply.held) released_cv_.wait(lock, [this] { return released_; });
        if (stopping_) return;
    }

    // A cut-short body of 5 bytes is announced as 100005, so the client is still expecting data
    // when the connection ends.
    std::size_t announced = reply.body.size() + (reply.cut_short ? 100000 : 0);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n" +
                       "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n";
    for (const std::string& line : reply.headers) head += line + "\r\n";
    head += "\r\n";
    if (!link.send_all(head.data(), head.size())) return;
    link.send_all(reply.body.data(), reply.body.size());
    if (reply.cut_short) link.end_abruptly();
}
