/*
 * Fills the updater's table of services with small lambdas that forward to the front end's
 * functions and the build kit's tool runner. No service is called while the table is built; each
 * lambda does its work when it is called.
 */
#include "frontend/src/launcher/updater_wiring.h"

#include "frontend/src/rom/sha256.h"
#include "frontend/src/settings/data_folder.h"
#include "frontend/src/settings/yarrowgate.h"
#include "gamemodule/tool_runner.h"

UpdaterServices make_updater_services() {
    UpdaterServices services;
    services.sha256_hex = [](const std::uint8_t* data, std::size_t size) {
        // The span only borrows the caller's bytes.
        return sha256_hex(std::span<const uint8_t>(data, size));
    };
    services.data_folder = [] { return data_folder(); };
    services.executable_folder = [] { return executable_folder(); };
    services.launched_by_yarrowgate = [] { return launched_by_yarrowgate(); };
    services.run_tool_logged = [](const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                                  const std::filesystem::path& log_file) {
        return gamemodule::run_tool_logged(arguments, folder, log_file);
    };
    return services;
}
