// Running a one-job command found by the first pass over the command line.
#pragma once

#include "frontend/src/startup/command_line.h"

#include <string>
#include <vector>

// Commands of other parts that this build may not have yet: an entry that is not set
// makes its command answer that it is not available (exit code 1).
struct OneJobServices {
    // --prepare [ROM]: the first-start build for the outside launcher, with its progress
    // protocol; returns the process exit code.
    int (*prepare)(const std::string& rom_path) = nullptr;
};

extern OneJobServices one_job_services;

// --version, --partition ROM OUT (with the front end's ROM check), --check-update and
// --install-update (with the front end's updater services) and --prepare. Returns the
// process exit code.
int run_one_job_command(const OneJobCommand& command, const OneJobServices& services = one_job_services);
