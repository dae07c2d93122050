// The four emulated controller paks: 32 KiB images kept in memory, loaded lazily from
// "controller_pak_<n>.mpk" files and saved whole after every changed block. With no
// folder set the paks stay in memory only. Callers serialise access (the SI DMA lock).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace runtime {

constexpr size_t kControllerPakSize = 0x8000;

struct ControllerPak {
    bool loaded = false;
    std::array<uint8_t, kControllerPakSize> image{};
};

// Stores the folder of the pak files (empty: in memory only). Set by main before the
// game starts.
void set_controller_pak_folder(const std::filesystem::path& folder);

// The record of pak 0 to 3, loaded on first use: an exact 32,768-byte file becomes the
// image ("PAK %d loaded %s"); anything else gives a freshly formatted image
// ("PAK %d new (formatted)%s"), which is not written until a block changes.
ControllerPak& controller_pak(int index);

// <folder>/controller_pak_<index + 1>.mpk
std::filesystem::path controller_pak_path(int index);

// Writes the whole image to the pak file's ".tmp" companion, flushes it to the disk and
// renames it over the pak file, so a crash leaves either the old or the new file. Does
// nothing without a folder. Failures are logged, never raised.
void save_controller_pak(int index);

// A freshly formatted pak image: zeros, with the index tables of pages 1 and 2 marking
// every page free.
std::array<uint8_t, kControllerPakSize> formatted_pak_image();

// Drops every loaded image and the save-log throttle, so the next use loads again.
void forget_controller_paks();

// Replaces the monotonic nanosecond clock that the "saved" log line is throttled by
// (null: the steady clock). For tests.
void set_pak_save_clock(int64_t (*clock)());

} // namespace runtime
