// The embedded raster modules by role and slot.
#include "ro64/shaders/ubershader_modules.h"

#include "ro64/shaders/modules/rasterSpecializedFlatMSPS.h"
#include "ro64/shaders/modules/rasterSpecializedFlatPS.h"
#include "ro64/shaders/modules/rasterSpecializedFlatVS.h"
#include "ro64/shaders/modules/rasterSpecializedMSPS.h"
#include "ro64/shaders/modules/rasterSpecializedPS.h"
#include "ro64/shaders/modules/rasterSpecializedVS.h"
#include "ro64/shaders/modules/rasterUbershaderMSPS.h"
#include "ro64/shaders/modules/rasterUbershaderPS.h"
#include "ro64/shaders/modules/rasterUbershaderVS.h"

namespace RO64 {

std::span<const uint32_t> ubershaderVertexModule() {
    return ShaderModules::rasterUbershaderVS;
}

std::span<const uint32_t> ubershaderPixelModule(bool multisampled) {
    return multisampled ? ShaderModules::rasterUbershaderMSPS : ShaderModules::rasterUbershaderPS;
}

// The flag says that there is no flat colour, so a clear flag selects the flat module in slot 1.
uint32_t specializationVertexSlot(RenderFlags flags) {
    return (flags & RenderFlag::NoFlatColor) != 0 ? 0 : 1;
}

// The pair starts at slot 2 without a flat colour and at 8 with one, and multisampling adds 1.
// NoFlatColor at four samples gives 3; a clear flag at one sample gives 8.
uint32_t specializationPixelSlot(RenderFlags flags, uint32_t sampleCount) {
    const uint32_t multisampled = sampleCount > 1 ? 1 : 0;
    return ((flags & RenderFlag::NoFlatColor) != 0 ? 2 : 8) + multisampled;
}

// Slots 4 to 7 and those above 9 give an empty span. The numbers must stay in step with the two
// slot functions above.
std::span<const uint32_t> specializationModule(uint32_t slot) {
    switch (slot) {
    case 0: return ShaderModules::rasterSpecializedVS;
    case 1: return ShaderModules::rasterSpecializedFlatVS;
    case 2: return ShaderModules::rasterSpecializedPS;
    case 3: return ShaderModules::rasterSpecializedMSPS;
    case 8: return ShaderModules::rasterSpecializedFlatPS;
    case 9: return ShaderModules::rasterSpecializedFlatMSPS;
    default: return {};
    }
}

bool loadUbershaderSpirvModules(SpirvShaderSlots& slots) {
    bool result = false;
    // Names exactly the slots for which specializationModule has a module. The order matters too,
    // as slot 9 comes last and decides the result.
    for (const uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
        const std::span<const uint32_t> module = specializationModule(slot);
        result = slots[slot].parse(module.data(), module.size_bytes());
    }
    return result;
}

} // namespace RO64
