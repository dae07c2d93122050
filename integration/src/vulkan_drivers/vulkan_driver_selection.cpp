/*
 * Turns a GPU name into a restriction of the Vulkan loader, trying the cases that need no adapters
 * first, because asking for them may wait on the scan. The restriction counts only for Vulkan
 * instances created afterwards.
 */
#include "integration/src/vulkan_drivers/vulkan_driver_selection.h"

#include "platform/environment_publish.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr const char* kDriverSelectVariable = "VK_LOADER_DRIVERS_SELECT";

std::string lower_case(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold, hence unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool select_vulkan_driver_from(const std::string& name, std::string& description,
                               const std::function<std::vector<DisplayAdapter>()>& adapters) {
    const std::string wanted = lower_case(name);
    if (wanted.empty() || wanted == "auto") {
        description = "automatic";
        return false;
    }
    if (const char* preset = std::getenv(kDriverSelectVariable); preset && *preset) {
        description = std::string("Vulkan, VK_LOADER_DRIVERS_SELECT already set to ") + preset;
        return true;
    }
    for (const DisplayAdapter& adapter : adapters()) {
        // "gpu b" matches "Example GPU B2". An adapter without a manifest name is passed over,
        // since the pattern would shrink to "*" and restrict nothing.
        if (adapter.driverManifest.empty() || lower_case(adapter.name).find(wanted) == std::string::npos) continue;
        // Other threads (SDL's, the launcher's) may be reading the environment by now.
        platform::publish_environment_variable(kDriverSelectVariable, "*" + adapter.driverManifest);
        description = "Vulkan on \"" + adapter.name + "\" (driver " + adapter.driverManifest + ")";
        return true;
    }
    description = "\"" + name + "\" not found on this system: automatic";
    return false;
}

bool select_vulkan_driver(const std::string& name, std::string& description) {
    // Passed uncalled, so the wait happens only if a lookup is needed.
    return select_vulkan_driver_from(name, description, list_display_adapters);
}
