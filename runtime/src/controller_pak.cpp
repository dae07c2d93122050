/*
 * Holds the pak images and moves them between memory and their files. The first controller_pak
 * call for an index reads its file or formats a new image; later calls return the same record,
 * which callers change in place and then pass to save_controller_pak. Reading happens here
 * directly, while writing goes through the saver's queue.
 */
#include "runtime/src/controller_pak.h"

#include <cstdio>
#include <string>

#include "guestos/src/guest_fail.h"
#include "runtime/src/pak_saver.h"

namespace runtime {

namespace {

std::filesystem::path pak_folder;
std::array<ControllerPak, 4> paks;

ControllerPak& pak_record(int index) {
    if (index < 0 || index > 3) {
        guestos::guest_fail(true, "controller pak %d does not exist\n", index);
    }
    return paks[static_cast<size_t>(index)];
}

} // namespace

void set_controller_pak_folder(const std::filesystem::path& folder) { pak_folder = folder; }

std::filesystem::path controller_pak_path(int index) {
    return pak_folder / ("controller_pak_" + std::to_string(index + 1) + ".mpk");
}

// Each table has 123 two-byte entries from byte 10 on, each adding 3 to the sum: 369, or 0x171, of
// which byte 1 keeps the low eight bits, 0x71. Both pages get the same content.
PakImage formatted_pak_image() {
    PakImage image{};
    for (size_t page : {size_t{1}, size_t{2}}) {
        uint8_t* p = image.data() + page * 256;
        unsigned sum = 0;
        for (size_t i = 10; i < 256; i += 2) {
            p[i] = 0x00;
            p[i + 1] = 0x03; // a free page
            sum += p[i] + p[i + 1];
        }
        p[1] = static_cast<uint8_t>(sum);
    }
    return image;
}

ControllerPak& controller_pak(int index) {
    ControllerPak& pak = pak_record(index);
    if (pak.loaded) {
        return pak;
    }
    // Set before the read, so that a missing or refused file is not tried again on every access.
    pak.loaded = true;
    if (!pak_folder.empty()) {
        const std::filesystem::path path = controller_pak_path(index);
        const PakFileRead read = read_pak_file(path, pak.image);
        if (read.state == PakFileState::loaded) {
            std::fprintf(stderr, "PAK %d loaded %s\n", index + 1, path.c_str());
            return pak;
        }
        if (read.state == PakFileState::refused) {
            std::fprintf(stderr, "PAK %d: cannot load %s (%s)\n", index + 1, path.c_str(), read.reason.c_str());
            pak.move_file_aside = true;
        }
    }
    pak.image = formatted_pak_image();
    std::fprintf(stderr, "PAK %d new (formatted)%s\n", index + 1, pak_folder.empty() ? ", in memory only" : "");
    return pak;
}

void save_controller_pak(int index) {
    if (pak_folder.empty()) {
        return;
    }
    ControllerPak& pak = pak_record(index);
    queue_pak_save(index, controller_pak_path(index), pak.image, pak.move_file_aside);
    // The request applies to one save only; left set, it would move aside the file that save had
    // written.
    pak.move_file_aside = false;
}

void flush_controller_paks() { flush_pak_saves(); }

void forget_controller_paks() {
    reset_pak_saver();
    paks = {};
}

} // namespace runtime
