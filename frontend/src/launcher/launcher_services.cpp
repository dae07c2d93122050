/*
 * Fills the launcher's service record with the front end's own functions and keeps one
 * process-wide copy of it behind a mutex. The lambdas run when a page calls them, so the cheat
 * rows and the data folder are looked up at that moment, while the updater record and the font
 * path are set once when the record is built. The display adapters and the setup build stay unset
 * here.
 */
#include "frontend/src/launcher/launcher_services.h"

#include "frontend/src/input/cheats.h"
#include "frontend/src/launcher/binding_table_editor.h"
#include "frontend/src/launcher/updater_wiring.h"
#include "frontend/src/rom/file_dialog.h"
#include "frontend/src/settings/data_folder.h"

#include <SDL2/SDL_misc.h>

#include <mutex>

LauncherServices default_launcher_services() {
    LauncherServices services;
    services.updater = make_updater_services();
    services.make_binding_editor = [] { return std::make_unique<BindingTableEditor>(); };
    services.cheat_rows = [] {
        std::vector<CheatPageRow> rows;
        for (const CheatInfo& cheat : cheat_table())
            rows.push_back({cheat.id, cheat.title, cheat.description, cheat.section, cheat.group, cheat.entry,
                            cheat.available, cheat.note});
        return rows;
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

// The store is built on first use, so even a replacement made before any read constructs the
// defaults first and then overwrites them.
void set_launcher_services(LauncherServices services) {
    std::lock_guard<std::mutex> hold(services_lock);
    services_store() = std::move(services);
}
