#include "gamemodule/updater/release_service.h"

#include <cstdlib>

namespace {

constexpr const char* api_host = "api.github.com";
constexpr const char* web_host = "github.com";

std::string api_override() {
    const char* value = std::getenv("KESTRUNE_UPDATE_API");
    return value ? std::string(value) : std::string();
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
    return address.compare(0, prefix.size(), prefix) == 0 && address.size() >= prefix.size();
}

std::string release_page_address(const std::string& repository) {
    return std::string("https://") + web_host + "/" + repository + "/releases/latest";
}
