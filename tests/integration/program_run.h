#pragma once
// The built program run as a player runs it, from a scratch copy of the program folder, and
// its game window read back from the X server.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_process/program_process.h"
#include "tests/support/program_window/program_window.h"

namespace program_test {

using Image = test_support::WindowImage;

// Channel of a 0xRRGGBB pixel: 16 red, 8 green, 0 blue.
inline int channel(uint32_t rgb, int shift) { return int(rgb >> shift & 0xFF); }

// Whether every channel of the pixel lies within tolerance of (r, g, b).
bool near_color(uint32_t rgb, int r, int g, int b, int tolerance);

// A copy of the built program folder without an earlier run's log, settings or game module,
// removed when the object goes. settings, when not empty, becomes its kestrune.ini.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& tag, const std::string& settings = {});
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Builds the game module from the demo ROM as a launcher does (--prepare); true on exit 0.
    bool prepare() const;

private:
    std::filesystem::path path_;
};

// The program started in the folder with the arguments, its output in run.log there; ended
// with SIGTERM when the object goes.
class ProgramRun {
public:
    ProgramRun(const ProgramFolder& folder, const std::vector<std::string>& arguments)
        : process_(folder.path(), arguments) {}

    bool started() const { return process_.started(); }
    bool running() { return process_.running(); }
    std::string log() const { return process_.log(); }

    // The program's game window, read back; nothing while there is none.
    std::optional<Image> capture() {
        return process_.started() ? window_.capture(process_.pid(), "KestruneRecomp") : std::nullopt;
    }

private:
    test_support::ProgramProcess process_;
    test_support::ProgramWindow window_;
};

} // namespace program_test
