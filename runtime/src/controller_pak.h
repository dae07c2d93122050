// The four emulated controller paks: 32 KiB images kept in memory, loaded lazily from
// "controller_pak_<n>.mpk" files and handed to the pak saver after every changed block.
// With no folder set the paks stay in memory only. Callers serialise access (the SI DMA
// lock).
#pragma once

#include <filesystem>

#include "runtime/src/pak_file.h"

namespace runtime {

struct ControllerPak {
    bool loaded = false;
    // The file at the pak's path could not be loaded: it is moved aside, never
    // overwritten, before the first save.
    bool move_file_aside = false;
    PakImage image{};
};

// Stores the folder of the pak files (empty: in memory only). Set by main before the
// game starts.
void set_controller_pak_folder(const std::filesystem::path& folder);

// The record of pak 0 to 3, loaded on first use: an exact 32,768-byte regular file
// becomes the image ("PAK %d loaded %s"). Anything else gives a freshly formatted image
// ("PAK %d new (formatted)%s"), which is not written until a block changes; a file that
// is there but cannot be loaded is named in a "PAK %d: cannot load %s (%s)" line first.
ControllerPak& controller_pak(int index);

// <folder>/controller_pak_<index + 1>.mpk
std::filesystem::path controller_pak_path(int index);

// Hands the whole image to the pak saver, which writes it to the pak file soon after
// (flush_controller_paks waits for that). Does nothing without a folder.
void save_controller_pak(int index);

// Writes every image handed over so far to its file before it returns.
void flush_controller_paks();

// A freshly formatted pak image: zeros, with the index tables of pages 1 and 2 marking
// every page free.
PakImage formatted_pak_image();

// Writes what is waiting, then drops every loaded image and the saver's memory of them,
// so the next use loads again.
void forget_controller_paks();

} // namespace runtime
