// The guest code as the translator sees it: the ROM words of every section and what each
// function start is (translated here, replaced by a libultra shim, ignored, or unknown).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/guestrecomp/src/recomp_config.h"

namespace guestrecomp {

enum class FunctionRole {
    Translated,  // emitted as C
    Shim,        // libultra routine the program exports as <name>_recomp
    Internal,    // libultra internal without an export; game code must not call it
    Ignored,     // not emitted; the program's export of the same name takes its place
};

class CodeImage {
public:
    CodeImage(std::vector<uint8_t> rom, std::vector<Section> sections, std::set<std::string> ignored);

    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<uint8_t>& rom() const { return rom_; }

    // The word at a guest address, when the address lies in a section and its bytes in the ROM.
    std::optional<uint32_t> word(uint32_t vram) const;

    const GuestFunction* function_at(uint32_t vram) const;  // exact start only
    const GuestFunction* function_named(const std::string& name) const;
    FunctionRole role(const GuestFunction& fn) const;

private:
    std::vector<uint8_t> rom_;
    std::vector<Section> sections_;
    std::set<std::string> ignored_;
    std::map<uint32_t, const GuestFunction*> by_vram_;
    std::map<std::string, const GuestFunction*> by_name_;
};

}  // namespace guestrecomp
