// The launcher's services for tests and tools: the program's own, with two display
// adapters, the build's font, and no file dialog or browser.
#pragma once

#include "frontend/src/launcher/launcher_services.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

inline LauncherServices fake_launcher_services(const std::filesystem::path& font_file) {
    LauncherServices services = default_launcher_services();
    services.display_adapters = [] { return std::vector<std::string>{"llvmpipe (LLVM 15.0.6, 256 bits)", "Test GPU"}; };
    services.open_url = [](const std::string&) {};
    services.pick_rom_file = [] { return std::optional<std::filesystem::path>{}; };
    services.font_file = font_file;
    return services;
}
