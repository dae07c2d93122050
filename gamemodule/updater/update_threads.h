// The update check and install on threads of their own, for the launcher pages.
#pragma once

#include <string>

#include "gamemodule/updater/update_status.h"
#include "gamemodule/updater/updater_services.h"

// Starts a check unless the outside launcher started the program or a check is running.
void start_update_check(const UpdaterServices& services, const std::string& repository);

// Starts an install of the status unless the outside launcher started the program, an
// install is running, or one has succeeded already.
void start_update_install(const UpdaterServices& services, const std::string& repository,
                          const UpdateStatus& status);

// The thread bodies; each ends in its finished or failed state and throws nothing.
void update_check_thread(std::string repository);
void update_install_thread(UpdaterServices services, std::string repository, UpdateStatus status);
