#include "gamemodule/updater/release_service.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* api_host = "api.github.com";
constexpr const char* web_host = "github.com";

std::string api_override() {
    const char* value = std::getenv("KESTRUNE_UPDATE_API");
    return value ? std::string(value) : std::string();
}

// One path segment, with percent-encoded dots read as dots.
bool is_dot_segment(const std::string& segment) {
    std::string dots;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '.') {
            dots += '.';
        } else if (segment.compare(i, 3, "%2e") == 0 || segment.compare(i, 3, "%2E") == 0) {
            dots += '.';
            i += 2;
        } else {
            return false;
        }
    }
    return dots == "." || dots == "..";
}

// True when the path from the offset on (up to a query) holds a "." or ".." segment. The
// HTTP client resolves such segments before it sends the request, and servers resolve
// encoded ones, so "prefix/../../elsewhere" would be fetched from outside the prefix.
// Encoded separators count as separators for the same reason.
bool has_dot_segment(const std::string& address, std::size_t from) {
    const std::size_t end = std::min(address.find('?', from), address.size());
    std::string segment;
    for (std::size_t i = from; i <= end; ++i) {
        bool separator = i == end || address[i] == '/';
        for (const char* encoded : {"%2f", "%2F", "%5c", "%5C"}) {
            if (!separator && address.compare(i, 3, encoded) == 0) {
                separator = true;
                i += 2;
            }
        }
        if (!separator) {
            segment += address[i];
            continue;
        }
        if (is_dot_segment(segment)) return true;
        segment.clear();
    }
    return false;
}

} // namespace

std::string update_api_base() {
    std::string value = api_override();
    if (!value.empty()) return value;
    return std::string("https://") + api_host;
}

bool download_address_allowed(const std::string& repository, const std::string& address) {
    std::string base = api_override();
    std::string prefix = base.empty()
                             ? std::string("https://") + web_host + "/" + repository + "/releases/download/"
                             : base + "/";
    return address.size() >= prefix.size() && address.compare(0, prefix.size(), prefix) == 0 &&
           !has_dot_segment(address, prefix.size());
}

std::string release_page_address(const std::string& repository) {
    return std::string("https://") + web_host + "/" + repository + "/releases/latest";
}
