/*
 * Writes and checks a marker by comparing its whole text with the text this program would write,
 * so a change in any of the three values makes an old marker stale.
 */
#include "gamemodule/ready_marker.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <kestrune/game_module_api.h>

#include "kestrune/build_config.h"

namespace gamemodule {

std::string ready_marker_text() {
    return std::string("runtime=") + KESTRUNE_VERSION + "\napi=" + std::to_string(KESTRUNE_GAME_MODULE_API_VERSION) +
           "\nrom_sha256=" + KESTRUNE_EXPECTED_ROM_SHA256 + "\n";
}

bool ready_marker_current(const BuildPaths& paths) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(paths.module_file, ec)) return false;
    std::ifstream in(paths.ready_marker, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The condition covers both stream tests: a marker that could not be opened is neither good
    // nor at its end, and counts as not current.
    return in.good() || in.eof() ? text == ready_marker_text() : false;
}

bool write_ready_marker(const BuildPaths& paths) {
    std::ofstream out(paths.ready_marker, std::ios::trunc);
    out << ready_marker_text();
    // Closing first brings any error from the final flush into the result.
    out.close();
    return !out.fail();
}

}  // namespace gamemodule
