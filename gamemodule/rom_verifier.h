// The front end's ROM check, handed to the commands that read a ROM file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gamemodule {

struct RomVerifier {
    // Reads the file, checks size, byte order and digest and leaves the image in .z64 order.
    // False with the reason in the error text.
    std::function<bool(const std::filesystem::path& path, std::vector<uint8_t>& image, std::string& error)> verify_rom;
};

}  // namespace gamemodule
