// The Vulkan loader's driver manifests, in the order the loader reads them: the files and
// folders of VK_DRIVER_FILES (or the older VK_ICD_FILENAMES) when set, else the "*.json"
// files under "vulkan/icd.d" of the XDG configuration folders, /etc and the XDG data
// folders.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

// `environment` answers getenv's question (null when the variable is not set). Files of
// one folder come in name order; folders that do not exist add nothing.
std::vector<std::filesystem::path> vulkan_driver_manifests(
    const std::function<const char*(const char* name)>& environment);
