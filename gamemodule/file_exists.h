#pragma once

#include <filesystem>

namespace gamemodule {

// True when something exists at the path, false when it is not found. Any other failure of
// the test (a folder that cannot be searched, for example) is raised as a file-system error
// naming the operation "exists" and the path.
bool file_exists(const std::filesystem::path& path);

}  // namespace gamemodule
