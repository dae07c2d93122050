/*
 * Hands SDL the controller mapping files of two folders and, in a separate call, reports on stderr
 * the joysticks SDL has no mapping for. The report reflects the mappings known at that moment, so
 * it belongs after the load.
 */
#include "frontend/src/input/gamepad_mappings.h"

#include <SDL.h>

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

void load_gamepad_mappings(const fs::path& program_folder, const fs::path& data_folder) {
    for (const fs::path& folder : {program_folder, data_folder}) {
        const fs::path file = folder / "gamecontrollerdb.txt";
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) {
            // The final 1 makes SDL close the stream once it has been read.
            const int added = SDL_GameControllerAddMappingsFromRW(SDL_RWFromFile(file.c_str(), "rb"), 1);
            std::fprintf(stderr, "GAMEPAD mappings %s: %d\n", file.c_str(), added);
        }
        // The path comparison still ends the loop when equivalent fails, as it does for a folder
        // that does not exist.
        if (fs::equivalent(folder, data_folder, ec) || folder == data_folder) break;
    }
}

void log_unsupported_joysticks() {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_IsGameController(i)) continue;
        // A GUID prints as 32 hex digits, plus the terminating zero.
        char guid[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        const char* name = SDL_JoystickNameForIndex(i);
        std::fprintf(stderr,
                     "GAMEPAD unsupported: \"%s\" vid=%04x pid=%04x guid=%s (no controller mapping; see README)\n",
                     name ? name : "", SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i), guid);
    }
}
