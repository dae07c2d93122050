/*
 * Gives tests a scratch program folder that lives as long as its object and can have the game
 * module built in it, plus a pixel comparison with a tolerance per channel.
 */
#include "tests/integration/program_run.h"

#include <cstdlib>
#include <fstream>

namespace program_test {

namespace fs = std::filesystem;

bool near_color(uint32_t rgb, int r, int g, int b, int tolerance) {
    return std::abs(channel(rgb, 16) - r) <= tolerance && std::abs(channel(rgb, 8) - g) <= tolerance &&
           std::abs(channel(rgb, 0) - b) <= tolerance;
}

ProgramFolder::ProgramFolder(const std::string& tag, const std::string& settings)
    : path_(test_support::copy_program_folder(tag)) {
    if (!settings.empty()) std::ofstream(path_ / "kestrune.ini", std::ios::binary) << settings;
}

ProgramFolder::~ProgramFolder() {
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool ProgramFolder::prepare() const {
    test_support::ProgramProcess prepare(path_, {"--prepare", "demo.z64"});
    return prepare.started() && prepare.wait() == 0;
}

} // namespace program_test
