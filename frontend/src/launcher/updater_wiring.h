// The updater's view of the program: the front end's SHA-256, data folder, program
// folder, launcher detection and the build kit's tool runner.
#pragma once

#include "gamemodule/updater/updater_services.h"

UpdaterServices make_updater_services();
