/*
 * Lists manifest paths either from an explicit variable or from the standard folders, in order of
 * precedence. The order matters to callers: the scan asks drivers in it, and selection takes the
 * first match. File system errors go into error codes, so an unreadable place ends its own listing
 * without throwing.
 */
#include "integration/src/vulkan_drivers/driver_manifests.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_path_list(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    // Empty items are dropped: for "a::b" start runs 0, 2, 3, 5 and yields "a" and "b".
    while (start <= list.size()) {
        const size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start) items.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return items;
}

void add_folder_manifests(const fs::path& folder, std::vector<fs::path>& manifests) {
    std::error_code error;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".json" && it->is_regular_file(error)) found.push_back(it->path());
    }
    // Directory order is unspecified. Sorting only this folder's finds keeps the order between
    // folders.
    std::sort(found.begin(), found.end());
    manifests.insert(manifests.end(), found.begin(), found.end());
}

void add_listed(const std::string& item, std::vector<fs::path>& manifests) {
    std::error_code error;
    // A listed file is taken whatever its extension; only folders are filtered for ".json".
    if (fs::is_directory(item, error)) add_folder_manifests(item, manifests);
    else if (fs::is_regular_file(item, error)) manifests.emplace_back(item);
}

} // namespace

std::vector<fs::path> vulkan_driver_manifests(const std::function<const char*(const char* name)>& environment) {
    // Unset and empty variables are treated alike.
    auto value = [&](const char* name) -> std::string {
        const char* text = environment(name);
        return text ? text : "";
    };
    std::vector<fs::path> manifests;
    std::string listed = value("VK_DRIVER_FILES");
    if (listed.empty()) listed = value("VK_ICD_FILENAMES");
    if (!listed.empty()) {
        for (const std::string& item : split_path_list(listed)) add_listed(item, manifests);
        // The list replaces the standard folders even when none of its items exists.
        return manifests;
    }

    const std::string home = value("HOME");
    auto or_default = [&](const char* name, const std::string& fallback) {
        const std::string text = value(name);
        return text.empty() ? fallback : text;
    };
    std::vector<std::string> roots;
    roots.push_back(or_default("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config"));
    for (const std::string& folder : split_path_list(or_default("XDG_CONFIG_DIRS", "/etc/xdg"))) roots.push_back(folder);
    roots.push_back("/etc");
    roots.push_back(or_default("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share"));
    for (const std::string& folder : split_path_list(or_default("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        roots.push_back(folder);
    for (const std::string& root : roots) {
        // A root is empty when neither its XDG variable nor HOME is set; joined anyway, it would
        // become a path relative to the working directory.
        if (!root.empty()) add_folder_manifests(fs::path(root) / "vulkan" / "icd.d", manifests);
    }
    return manifests;
}
