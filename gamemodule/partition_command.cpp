/*
 * Runs a single job from ROM path to exit code: verify the image, generate the configuration in
 * memory, then write its two texts. Files are touched after generation has succeeded, so a
 * rejected ROM leaves the output folder as it was.
 */
#include "gamemodule/partition_command.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "gamemodule/recomp_config.h"

namespace gamemodule {

namespace {

namespace fs = std::filesystem;

// Writes the text byte for byte, replacing the file; false when any part of it failed.
bool write_text_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), std::streamsize(text.size()));
    // Closing flushes the buffered bytes, so a full disk may show up no earlier than here; the
    // state must be tested afterwards.
    out.close();
    return !out.fail();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "partition FAILED: %s\n", message.c_str());
    return 1;
}

}  // namespace

int run_partition_command(const std::string& rom_path, const std::string& out_folder, const RomVerifier& verifier) {
    if (!verifier.verify_rom) return fail("no ROM verifier");
    std::vector<uint8_t> image;
    std::string error;
    if (!verifier.verify_rom(fs::path(rom_path), image, error)) return fail(error);
    RecompConfig config;
    if (!generate_recomp_config(image, config, error)) return fail(error);

    const fs::path out(out_folder);
    // The entries point into config, which must stay alive and unchanged until the loop is done.
    const std::pair<fs::path, const std::string*> files[] = {
        {out / "full.symbols.toml", &config.symbols_toml},
        {out / "full.hooks.toml", &config.hooks_toml},
    };
    for (const auto& [path, text] : files) {
        if (write_text_file(path, *text)) continue;
        // Leave no half-written pair behind for a recompiler to pick up.
        for (const auto& [written, unused] : files) {
            std::error_code ignored;
            // Removes both names, including a file left by an earlier run. The folder test is
            // needed because remove would also delete an empty folder standing at that name.
            if (!fs::is_directory(written, ignored)) fs::remove(written, ignored);
        }
        return fail("cannot write " + path.string());
    }
    std::printf("partition: %zu functions\n", size_t(config.function_count));
    std::fflush(stdout);
    return 0;
}

}  // namespace gamemodule
