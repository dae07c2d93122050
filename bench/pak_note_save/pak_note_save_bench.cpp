// Saving a 16 KiB controller pak note as the game does: 512 serial-interface transfers,
// each writing one 32-byte block. Prints what that costs the calling (game) thread, and
// how long the pak saver then takes to put the image on the disk.
//
//   pak_note_save_bench [FOLDER]   the pak files go to a fresh folder inside FOLDER
//                                  (default: the current folder, so the disk it is on)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "guestos/src/callbacks.h"
#include "guestos/src/rdram.h"
#include "platform/guest_memory.h"
#include "runtime/src/controller_pak.h"
#include "runtime/src/si_dma.h"

namespace {

constexpr uint32_t kBlockAddress = 0x80100000u;
constexpr uint32_t kNoteBlocks = 16384 / 32;

uint64_t controller_present(int) { return 0x100000001ull; }

// A PIF command block with one pak write of `block` on channel 0, filled with `seed`.
void write_command(uint8_t* rdram, uint32_t block, uint8_t seed) {
    const uint16_t address = static_cast<uint16_t>(block * 32u);
    uint8_t pif[64] = {0x23, 0x01, 0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (int i = 0; i < 32; ++i) {
        pif[5 + i] = static_cast<uint8_t>(seed + i);
    }
    pif[38] = 0xFE;
    pif[63] = 0x01;
    for (uint32_t i = 0; i < 64; ++i) {
        guestos::store_u8(rdram, kBlockAddress + i, pif[i]);
    }
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

constexpr const char* kUsage =
    "usage: pak_note_save_bench [FOLDER]\n"
    "Saving a 16 KiB controller pak note as the game does (512 transfers), into a fresh folder inside\n"
    "FOLDER (default: the current folder). Prints the game thread's cost and the time to the disk.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    platform::GuestMemory memory = platform::reserve_guest_memory();
    if (memory.base == nullptr) {
        std::fprintf(stderr, "%s\n", memory.error.c_str());
        return 1;
    }
    guestos::InputCallbacks input;
    input.get_connected_device_info = controller_present;
    guestos::set_callbacks({}, {}, {}, input, {}, {}, {}, {});

    const std::filesystem::path parent = argc > 1 ? argv[1] : std::filesystem::current_path();
    std::string pattern = (parent / "pak-note-save-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder in %s\n", parent.c_str());
        return 1;
    }
    const std::filesystem::path folder = pattern;
    runtime::set_controller_pak_folder(folder);

    double best_game_thread = 1e300, best_disk = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (uint32_t block = 0; block < kNoteBlocks; ++block) {
            write_command(memory.base, block + 3 * 8, static_cast<uint8_t>(round * 7 + block));
            runtime::si_exchange(memory.base, 1, kBlockAddress);
        }
        const double game_thread = ms_since(start);
        const auto flush_start = Clock::now();
        runtime::flush_controller_paks();
        best_game_thread = std::min(best_game_thread, game_thread);
        best_disk = std::min(best_disk, game_thread + ms_since(flush_start));
    }
    std::filesystem::remove_all(folder);
    bench::printLoadAverage();
    std::printf("pak_note_save_game_thread_ms %.3f\n", best_game_thread);
    std::printf("pak_note_save_on_disk_ms %.3f\n", best_disk);
    return 0;
}
