#pragma once
// The built program run as a player runs it, from a scratch copy of the program folder, and
// its game window read back from the X server.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    ProgramRun(const ProgramFolder& folder, const std::vector<std::string>& arguments);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    std::string log() const;

    // The program's game window, read back; nothing while there is none. The first read only
    // has the X server keep the window's contents: a picture comes from the reads after it.
    std::optional<Image> capture() { return started() ? window_.capture(pid_, "KestruneRecomp") : std::nullopt; }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    bool ended_ = false;
    test_support::ProgramWindow window_;
};

} // namespace program_test
