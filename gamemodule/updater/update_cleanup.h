// What the next start does after an update: remove the leftovers, and the restart.
#pragma once

#include "gamemodule/updater/updater_services.h"

// Removes the previous versions that an install left (listed in .update/cleanup.txt);
// what cannot be removed yet stays listed. With nothing left, .update goes entirely.
void cleanup_update_leftovers(const UpdaterServices& services);

// Starts the newly installed program in launcher mode, without the launcher script
// variable of this process; true when it started.
bool restart_into_launcher(const UpdaterServices& services);
