// One texture pack as the caller names it for loading: a folder, or a zip archive with the
// folder inside it that is the pack's root.
#pragma once

#include <filesystem>
#include <string>

namespace RO64 {

struct ReplacementDirectory {
    std::filesystem::path path; // a folder or a zip archive of any name
    std::string basePath;       // zip archives only: the folder inside that is the root; empty for its root
};

} // namespace RO64
