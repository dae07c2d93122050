// Finding the player's ROM image of VXL Kestrune (USA), checking it, and bringing it into
// the console's native byte order.
#pragma once

#include "frontend/src/log/message_box.h"
#include "gamemodule/rom_verifier.h"
#include "kestrune/build_config.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t rom_image_size = 12582912;   // 12 MiB

// Reads the file into image and checks it: 12 MiB exactly (the size is checked before
// anything is read), an N64 header in native, 16-bit swapped or 32-bit little-endian
// order (swapped to native), and the SHA-256 of the native image equal to the expected
// digest. A path holding control characters is refused. On failure error holds one line.
bool verify_rom(const std::filesystem::path& path, std::vector<uint8_t>& image, std::string& error,
                std::string_view expected_sha256 = KESTRUNE_EXPECTED_ROM_SHA256);

// verify_rom against the given digest, as the first-start build takes it.
gamemodule::RomVerifier make_build_rom_verifier(const std::string& expected_sha256);

// Where find_and_verify_rom looks and how it talks to the player.
struct RomSearch {
    std::filesystem::path program_folder;
    std::string expected_sha256 = KESTRUNE_EXPECTED_ROM_SHA256;
    void (*show_message)(MessageIcon icon, const std::string& text) = show_message_box;
    std::optional<std::filesystem::path> (*pick_file)() = nullptr;   // the ROM file dialog
};

// The program's folder, the build's digest, the message box and the zenity dialog.
RomSearch default_rom_search();

// A command-line path is tried alone. Otherwise the settings' path, the program folder's
// "VXL Kestrune (USA)" .z64, .n64 and .v64, and ../rom/VXL Kestrune (USA).z64; then, when
// allowed, the file dialog until the player picks a good file or cancels. On success
// settings_rom holds the ROM's path and image the native image. Failures are reported on
// standard error and in a message box.
bool find_and_verify_rom(const std::filesystem::path& command_line_rom, std::filesystem::path& settings_rom,
                         bool dialog_allowed, std::vector<uint8_t>& image,
                         const RomSearch& search = default_rom_search());
