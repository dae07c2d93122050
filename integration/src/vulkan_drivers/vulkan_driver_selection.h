// The render GPU the user named (the render_gpu setting or --render-gpu): the Vulkan
// loader is restricted to that adapter's driver through VK_LOADER_DRIVERS_SELECT before
// the renderer starts, since the renderer's configuration carries no device name.
#pragma once

#include "integration/src/vulkan_drivers/display_adapter_scan.h"

#include <functional>
#include <string>
#include <vector>

// True when the loader is now restricted to one driver, by this call or already before
// it; `description` says what was chosen for the RENDER_GPU line. An empty name or "auto"
// (any case) is automatic; a preset VK_LOADER_DRIVERS_SELECT wins without looking at the
// adapters; otherwise the first adapter whose name contains the name (any case) is chosen.
bool select_vulkan_driver(const std::string& name, std::string& description);

// The same with the adapters from `adapters`, asked only when a name is to be looked up.
bool select_vulkan_driver_from(const std::string& name, std::string& description,
                               const std::function<std::vector<DisplayAdapter>()>& adapters);
