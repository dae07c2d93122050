/*
 * Tests with an error code, which a missing path leaves clear, and throws when it is set.
 */
#include "gamemodule/file_exists.h"

namespace gamemodule {

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    bool found = std::filesystem::exists(path, ec);
    if (ec) throw std::filesystem::filesystem_error("exists", path, ec);
    return found;
}

}  // namespace gamemodule
