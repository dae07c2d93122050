// The one-job command `--partition ROM OUT`: writes the recompiler configuration generated
// from a ROM file into a folder.
#pragma once

#include <string>

#include "gamemodule/rom_verifier.h"

namespace gamemodule {

// Verifies the ROM, generates the configuration and writes OUT/full.symbols.toml and
// OUT/full.hooks.toml. Returns the process exit code: 0 on success, 1 on any failure (with a
// "partition FAILED: " line on standard error, and no configuration file left behind).
int run_partition_command(const std::string& rom_path, const std::string& out_folder, const RomVerifier& verifier);

}  // namespace gamemodule
