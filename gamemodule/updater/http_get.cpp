/*
 * Performs a blocking GET with a fresh libcurl easy handle for each call and streams the body to a
 * caller's sink. http_get checks and splits the address first, then hands libcurl a Transfer
 * record on its own stack. The two callbacks leave notes in that record about why they stopped the
 * request. After the transfer, those notes, the curl result and the HTTP status together decide
 * between returning the status and writing an error text. http_get_string is the same call with a
 * sink that fills a string.
 */
#include "gamemodule/updater/http_get.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gamemodule/updater/version.h"

namespace {

constexpr std::size_t max_address_length = 2000;
constexpr std::size_t piece_size = 65536;
constexpr std::size_t string_body_limit = 8u * 1024u * 1024u;

// Global initialisation must happen once per process before handles are made; call_once makes
// simultaneous first calls wait for it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared between http_get and its callbacks for one request. The sink is borrowed, so it
// must outlive curl_easy_perform.
struct Transfer {
    CURL* curl = nullptr;
    const HttpSink* sink = nullptr;
    bool sink_stopped = false;
    bool reached_https = false;
    bool downgrade_refused = false;
};

// Runs before each request of the transfer, the first and every redirect, once its connection
// is up: after any step over https, a request in the clear is not sent.
int before_request(void* user, char*, char*, int, int) {
    Transfer* transfer = static_cast<Transfer*>(user);
    const char* scheme = nullptr;
    curl_easy_getinfo(transfer->curl, CURLINFO_SCHEME, &scheme);
    bool https = scheme != nullptr && curl_strequal(scheme, "https");
    if (https) transfer->reached_https = true;
    // Plain http is let through only while no earlier step used https: http to http passes, http
    // to https to http is aborted at the third request.
    if (https || !transfer->reached_https) return CURL_PREREQFUNC_OK;
    transfer->downgrade_refused = true;
    return CURL_PREREQFUNC_ABORT;
}

// Splits what libcurl delivers into pieces the sink is promised: 150000 bytes arrive as 65536,
// 65536 and 18928.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    Transfer* transfer = static_cast<Transfer*>(user);
    std::size_t total = size * count;
    std::size_t done = 0;
    while (done < total) {
        std::size_t piece = std::min(piece_size, total - done);
        bool go_on = false;
        // The caller's sink may throw, and an exception must not unwind through libcurl's C code,
        // so it counts as a request to stop.
        try {
            go_on = (*transfer->sink)(reinterpret_cast<const std::uint8_t*>(data) + done, piece);
        } catch (...) {
            go_on = false;
        }
        if (!go_on) {
            transfer->sink_stopped = true;
            // Any count other than the total makes libcurl fail the transfer with a write error;
            // sink_stopped lets http_get tell this from a real failure.
            return 0; // ends the transfer
        }
        done += piece;
    }
    return total;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

bool split_address(const std::string& address, UrlParts& parts) {
    CURLU* url = curl_url();
    if (!url) return false;
    bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    // curl_url_get allocates these strings, and they are released on every path below; starting at
    // null keeps curl_free harmless when an earlier step failed.
    char* scheme = nullptr;
    char* host = nullptr;
    if (ok) ok = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    if (ok) ok = curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        parts.host = host;
        for (char& c : parts.scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ok = parts.scheme == "http" || parts.scheme == "https";
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(url);
    return ok;
}

} // namespace

bool http_address_acceptable(const std::string& address) {
    if (address.size() > max_address_length) return false;
    for (unsigned char c : address) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        // "@", "#" and brackets are not in the list, so addresses with user info, fragments or
        // IPv6 literals are refused.
        if (!letter && !digit && std::strchr(":/._~%-+=?&", c) == nullptr) return false;
        // strchr also finds the terminating zero of its list, so a zero byte passes the line above
        // and needs this check.
        if (c == 0) return false;
    }
    return true;
}

int http_get(const std::string& address, bool api_headers, const HttpSink& sink, std::string& error) {
    UrlParts parts;
    if (!http_address_acceptable(address) || !split_address(address, parts)) {
        error = "unexpected address " + address;
        return 0;
    }
    init_curl_once();

    CURL* curl = curl_easy_init();
    if (!curl) {
        // A text the caller left in error is kept here and in the last branch below, so pass an
        // empty string to get the reason.
        if (error.empty()) error = "no connection to " + parts.host + " (error " + std::to_string(CURLE_FAILED_INIT) + ")";
        return 0;
    }
    const std::string user_agent = std::string("KestruneRecomp/") + program_version_text();
    curl_slist* headers = nullptr;
    if (api_headers) {
        headers = curl_slist_append(headers, "Accept: application/vnd.github+json");
        headers = curl_slist_append(headers, "X-GitHub-Api-Version: 2022-11-28");
    }
    Transfer transfer;
    transfer.curl = curl;
    transfer.sink = &sink;

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only http and https, and no redirect leads from https back to http: a request that begins
    // on https is never redirected elsewhere, and one that reached https later is stopped
    // before it sends anything in the clear.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, parts.scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    // Certificates are always verified against the system's authorities; a test's own
    // authority can be added with KESTRUNE_UPDATE_CA_FILE (a PEM file).
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* extra_authorities = std::getenv("KESTRUNE_UPDATE_CA_FILE");
    if (extra_authorities != nullptr && *extra_authorities != '\0')
        curl_easy_setopt(curl, CURLOPT_CAINFO, extra_authorities);
    // Name resolution and connection within 10 s; a stalled send or receive ends after 30 s.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(piece_size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // libcurl does not copy the header list, so it is freed only after the transfer.
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode result = curl_easy_perform(curl);
    // Reported as the refusal of a redirect that began on https.
    if (transfer.downgrade_refused) result = CURLE_UNSUPPORTED_PROTOCOL;
    // Stays 0 when no response arrived. HTTP errors such as 404 are not curl failures here: their
    // body reaches the sink and the status is returned.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    int answer = 0;
    // Must come before the check of result, because a stop by the sink leaves a write error there.
    if (transfer.sink_stopped && status != 0) {
        answer = static_cast<int>(status); // the caller asked to stop: a shortened body
    } else if (result == CURLE_OK && status != 0) {
        answer = static_cast<int>(status);
    } else if (status != 0 && (status < 300 || status >= 400)) {
        error = "the download was interrupted";
    } else if (error.empty()) {
        error = "no connection to " + parts.host + " (error " + std::to_string(static_cast<int>(result)) + ")";
    }

    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

int http_get_string(const std::string& address, bool api_headers, std::string& body, std::string& error) {
    HttpSink sink = [&body](const std::uint8_t* data, std::size_t size) {
        // The body is appended without clearing it first. Past the limit, data is dropped but the
        // transfer runs on, so the status is still returned; starting from an empty string, the
        // size stays below 8 MiB plus one piece.
        if (body.size() < string_body_limit) body.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    return http_get(address, api_headers, sink, error);
}
