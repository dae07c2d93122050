#pragma once

// The raster shaders compiled into the program: the ubershader's vertex and pixel shaders, and
// the six modules that specialized raster shaders are made from, in the shader cache's module
// slots (0 and 1 vertex, 2 and 3 pixel without a flat colour, 8 and 9 pixel with one; the odd
// pixel slots for multisampled targets).

#include <cstdint>
#include <span>

#include "ro64/shaders/shader_builder.h"

namespace RO64 {

std::span<const uint32_t> ubershaderVertexModule();
std::span<const uint32_t> ubershaderPixelModule(bool multisampled);

// The specialization module for a description's flags and the targets' sample count, and its slot.
uint32_t specializationVertexSlot(RenderFlags flags);
uint32_t specializationPixelSlot(RenderFlags flags, uint32_t sampleCount);
// The module of a slot; empty for the slots that hold none.
std::span<const uint32_t> specializationModule(uint32_t slot);

// Parses the six specialization modules into slots 0, 1, 2, 3, 8 and 9, in that order; the
// result is the last parse's (each failure prints its own line).
bool loadUbershaderSpirvModules(SpirvShaderSlots& slots);

} // namespace RO64
