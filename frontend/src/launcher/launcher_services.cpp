#include "frontend/src/launcher/launcher_services.h"

#include "frontend/src/data_folder.h"
#include "frontend/src/file_dialog.h"
#include "frontend/src/sha256.h"
#include "frontend/src/yarrowgate.h"
#include "platform/child_process.h"

#include <SDL2/SDL_misc.h>

#include <mutex>

LauncherServices default_launcher_services() {
    LauncherServices services;
    services.updater.sha256_hex = [](const std::uint8_t* data, std::size_t size) {
        return sha256_hex(std::span<const uint8_t>(data, size));
    };
    services.updater.data_folder = [] { return data_folder(); };
    services.updater.executable_folder = [] { return executable_folder(); };
    services.updater.launched_by_yarrowgate = [] { return launched_by_yarrowgate(); };
    services.updater.run_tool_logged = [](const std::vector<std::string>& arguments,
                                          const std::filesystem::path& working_folder,
                                          const std::filesystem::path& log_file) {
        return platform::run_program_logged(arguments, working_folder, log_file);
    };
    services.pick_rom_file = [] { return pick_rom_file(); };
    services.open_url = [](const std::string& url) { SDL_OpenURL(url.c_str()); };
    services.font_file = executable_folder() / "assets" / "Roboto-Medium.ttf";
    services.data_folder = [] { return data_folder(); };
    return services;
}

namespace {
std::mutex services_lock;
LauncherServices& services_store() {
    static LauncherServices services = default_launcher_services();
    return services;
}
} // namespace

const LauncherServices& launcher_services() {
    std::lock_guard<std::mutex> hold(services_lock);
    return services_store();
}

void set_launcher_services(LauncherServices services) {
    std::lock_guard<std::mutex> hold(services_lock);
    services_store() = std::move(services);
}
