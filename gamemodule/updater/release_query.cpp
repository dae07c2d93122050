/*
 * Makes one request to the release API and condenses its JSON answer into an UpdateStatus. The
 * repository name is validated before it becomes part of the address, and HTTP failures are sorted
 * into states before the body is parsed. The asset list is then scanned for the checksum file and
 * this system's package, and a comparison of the release tag with the running version decides the
 * final state.
 */
#include "gamemodule/updater/release_query.h"

#include <nlohmann/json.hpp>

#include "gamemodule/updater/http_get.h"
#include "gamemodule/updater/release_service.h"
#include "gamemodule/updater/version.h"

namespace {

constexpr const char* default_repository = "kestrune-recomp/KestruneRecomp";

// A missing member and one of another type, such as a null release text, both read as empty, so
// optional fields need no checks of their own.
std::string text_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string update_repository(const std::string& given) {
    return given.empty() ? std::string(default_repository) : given;
}

bool valid_repository_name(const std::string& text) {
    if (text.empty() || text.size() > 200) return false;
    std::size_t first = text.find('/');
    // First and last slash must be the same one: "a/b" passes, "a" and "a/b/c" do not.
    if (first == std::string::npos || first != text.rfind('/')) return false;
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '/' || c == '_';
        if (!ok) return false;
    }
    if (text.front() == '/' || text.back() == '/') return false;
    return text.find("..") == std::string::npos;
}

// Names containing "PERSONAL" are refused even when prefix and suffix fit.
bool is_release_package_name(const std::string& name) {
    const std::string prefix = release_package_prefix;
    return name.size() >= prefix.size() && starts_with(name, prefix) && ends_with(name, release_package_suffix) &&
           name.find("PERSONAL") == std::string::npos;
}

UpdateStatus update_check_now(const std::string& repository) {
    UpdateStatus status;
    if (!valid_repository_name(repository)) {
        status.state = UpdateStateFailed;
        status.error = "invalid repository name";
        return status;
    }

    std::string body;
    std::string error;
    int code = http_get_string(update_api_base() + "/repos/" + repository + "/releases/latest", true, body, error);
    // A 404 gets a state of its own instead of counting as a failure, and leaves the error text
    // unset.
    if (code == 404) {
        status.state = UpdateStateNoReleases;
        return status;
    }
    if (code != 200) {
        status.state = UpdateStateFailed;
        if (code == 0) {
            status.error = error;
        } else if (code == 403 || code == 429) {
            status.error = "GitHub answered " + std::to_string(code) + " (rate limit; try later)";
        } else {
            status.error = "GitHub answered " + std::to_string(code);
        }
        return status;
    }

    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next check. A body cut short by http_get_string's size limit ends the same
    // way.
    nlohmann::json release = nlohmann::json::parse(body, nullptr, false, false);
    if (!release.is_object() || !release.contains("tag_name") || !release["tag_name"].is_string()) {
        status.state = UpdateStateFailed;
        status.error = "unexpected answer from GitHub";
        return status;
    }

    status.latest = text_member(release, "tag_name");
    std::string page = text_member(release, "html_url");
    // Only an https page address is taken from the answer; otherwise one is built from the
    // repository name.
    status.release_page = page.size() >= 8 && starts_with(page, "https://") ? page : release_page_address(repository);
    status.notes = text_member(release, "body");

    auto assets = release.find("assets");
    if (assets != release.end() && assets->is_array()) {
        for (const nlohmann::json& asset : *assets) {
            if (!asset.is_object()) continue;
            std::string name = text_member(asset, "name");
            std::string url = text_member(asset, "browser_download_url");
            if (name == release_checksum_file) {
                status.sums_url = url;
            } else if (status.asset_name.empty() && is_release_package_name(name)) {
                status.asset_name = name;
                status.asset_url = url;
                auto size = asset.find("size");
                // A missing or negative size leaves asset_size at its initial value.
                if (size != asset.end() && size->is_number_unsigned()) status.asset_size = size->get<std::uint64_t>();
                std::string digest = text_member(asset, "digest");
                // The prefix is seven characters long, so "sha256:ab12" is stored as "ab12"; a
                // digest of another kind leaves the field alone.
                if (digest.size() > 6 && starts_with(digest, "sha256:")) status.asset_sha256 = digest.substr(7);
            }
        }
    }

    // The state rests on the version alone: an update can be available while asset_name is empty
    // because no asset matched, so check the name before downloading.
    status.state = version_newer(status.latest, program_version_text()) ? UpdateStateAvailable : UpdateStateUpToDate;
    return status;
}
