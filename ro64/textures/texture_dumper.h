// Texture dumps: for every texture that the display lists request while dumping is on, the
// files that pack authors make replacements from, written once per hash into a dump folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <vector>

#include "ro64/common/rdp/load_operation.h"
#include "ro64/textures/texture_dump_hook.h"
#include "ro64/textures/tmem_hash.h"

namespace RO64 {

// For a hash h, the files "<16 hex digits of h>.v5" plus: ".tmem" (the 4096 TMEM bytes),
// ".png" (the texture decoded, when asked for), ".rice.rdram" and ".rice.json" (the guest
// memory that the load filling the tile's TMEM address read, and that load), the same two
// with ".rice.palette" for the palette's load when a TLUT is used, and ".tile.json" (the tile,
// the size and the TLUT mode). Files that cannot be written are skipped without a message.
// Used by the display-list thread alone.
class TextureDumper final : public TextureDumpHook {
public:
    // What dumps read, owned by the caller and alive as long as this: guest memory (texture
    // image addresses are offsets into it), the RDP's TMEM, and the load replayed last into
    // each TMEM word address. Ranges of guest memory are cut at its end, and a range that
    // starts beyond it is not written.
    TextureDumper(std::span<const uint8_t> rdram, TMEMImage tmem, std::span<const LoadOperation> tmemLoads);

    // Dumps go into folder, which must exist; an empty path stops dumping. A texture is
    // dumped at most once for the life of this object, whatever the folder.
    void setDirectory(const std::filesystem::path& folder) { directory_ = folder; }
    const std::filesystem::path& directory() const { return directory_; }
    // Every texture is dumped again, once, as when this object was new.
    void forgetDumped() { dumpedHashes_.clear(); }

    void dumpTexture(uint64_t hash, const LoadTile& tile, uint16_t width, uint16_t height, int32_t tlut,
                     bool writePNG) override;

private:
    void writeFile(const std::string& name, std::span<const uint8_t> bytes) const;
    void writeGuestRange(const std::string& name, uint64_t start, uint64_t length) const;
    const LoadOperation* loadAt(uint32_t wordAddress) const;

    std::span<const uint8_t> rdram_;
    TMEMImage tmem_;
    std::span<const LoadOperation> tmemLoads_;
    std::filesystem::path directory_;
    std::set<uint64_t> dumpedHashes_;
    std::vector<uint32_t> dumpPixels_;
};

} // namespace RO64
