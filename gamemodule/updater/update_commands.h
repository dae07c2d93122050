// The one-job commands --check-update and --install-update.
#pragma once

#include <string>
#include <vector>

#include "gamemodule/updater/updater_services.h"

// Each takes the command-line words after the command; the first is the repository when
// it does not begin with "-". Prints the result line on standard output and returns the
// process's exit code: 0, or 2 when the check failed / nothing was installed.
int run_check_update_command(const UpdaterServices& services, const std::vector<std::string>& following);
int run_install_update_command(const UpdaterServices& services, const std::vector<std::string>& following);
