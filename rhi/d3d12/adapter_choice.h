#pragma once

// The choice among the adapters that made a device: the one with the most dedicated video
// memory (the first among equals) unless one bears the preferred name, which wins at once.

#include <cstdint>
#include <string>

namespace rhi {

class AdapterChoice {
public:
    explicit AdapterChoice(std::string preferredName) : preferred(std::move(preferredName)) {}

    // Offers the next candidate in enumeration order; true when it is taken (the caller then
    // drops the one taken before). After a name match finished() is true and no candidate
    // is offered any more.
    bool offer(const std::string& name, uint64_t dedicatedVideoMemory);

    bool finished() const { return nameMatched; }
    bool anyTaken() const { return taken; }

private:
    std::string preferred;
    bool taken = false;
    bool nameMatched = false;
    uint64_t takenMemory = 0;
};

// DXGI adapter flags that rule an adapter out: remote (1) and software (2).
constexpr uint32_t AdapterFlagsSkipped = 0x1 | 0x2;

} // namespace rhi
