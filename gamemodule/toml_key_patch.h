// Copying a configuration template with some of its keys set to new values.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace gamemodule {

// Copies the template line by line. A line holding "=" whose key (the text before the first
// "=", spaces removed) equals a pair's key becomes: key = 'value' (the first such pair
// wins); every other line is copied unchanged. TOML structure is not looked at: the key is
// replaced in every table. False only when the template cannot be opened or the output
// cannot be created.
bool patch_toml_keys(const std::filesystem::path& template_file, const std::filesystem::path& output_file,
                     const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace gamemodule
