/*
 * Holds the ROM and its sections, indexes the function starts by address and name, and answers
 * which word or function lies at an address. The constructor does all the checking and indexing;
 * the later lookups only read. Both maps point into sections_, so that vector must stay unchanged
 * after construction.
 */
#include "kit/guestrecomp/src/code_image.h"

#include "kit/guestrecomp/src/libultra_names.h"
#include "kit/guestrecomp/src/recomp_error.h"

namespace guestrecomp {

CodeImage::CodeImage(std::vector<uint8_t> rom, std::vector<Section> sections, std::set<std::string> ignored)
    : rom_(std::move(rom)), sections_(std::move(sections)), ignored_(std::move(ignored)) {
    for (const Section& s : sections_) {
        if (uint64_t(s.rom) + s.size > rom_.size())
            throw RecompError("section " + s.name + " (ROM " + hex32(s.rom) + ", size " + hex32(s.size) +
                              ") lies beyond the end of the ROM image");
        for (const GuestFunction& f : s.functions) {
            auto [it, fresh] = by_vram_.emplace(f.vram, &f);
            if (!fresh) throw RecompError("functions " + it->second->name + " and " + f.name + " share the address " + hex32(f.vram));
            // emplace() leaves an existing entry alone, so of two functions with one name the
            // first is found.
            by_name_.emplace(f.name, &f);
        }
    }
}

std::optional<uint32_t> CodeImage::word(uint32_t vram) const {
    if (vram & 3) return std::nullopt;
    for (const Section& s : sections_) {
        // The first test keeps the subtraction from wrapping; comparing the offset avoids s.vram +
        // s.size, which could pass 32 bits.
        if (vram >= s.vram && vram - s.vram < s.size) {
            const uint64_t off = uint64_t(s.rom) + (vram - s.vram);
            if (off + 4 > rom_.size()) return std::nullopt;
            return (uint32_t(rom_[off]) << 24) | (uint32_t(rom_[off + 1]) << 16) | (uint32_t(rom_[off + 2]) << 8) |
                   uint32_t(rom_[off + 3]);
        }
    }
    return std::nullopt;
}

const GuestFunction* CodeImage::function_at(uint32_t vram) const {
    auto it = by_vram_.find(vram);
    return it == by_vram_.end() ? nullptr : it->second;
}

const GuestFunction* CodeImage::function_named(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

FunctionRole CodeImage::role(const GuestFunction& fn) const {
    // Asked first, so an ignored name stays ignored even when libultra_kind() knows it.
    if (ignored_.count(fn.name)) return FunctionRole::Ignored;
    switch (libultra_kind(fn.name)) {
    case LibultraKind::Shim: return FunctionRole::Shim;
    case LibultraKind::Internal: return FunctionRole::Internal;
    case LibultraKind::None: break;
    }
    return FunctionRole::Translated;
}

}  // namespace guestrecomp
