// The debugger's texts for N64 graphics state, in the vocabulary of the GBI headers: labels
// of framebuffer pairs and projections, image formats, pixel sizes and wrap modes, transform
// groups and matrices, combiner equations, other-mode tables and blender inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/rsp/transform_group.h"

namespace RO64 {

class Workload;

// A line of text: a label, and when `value` is not empty, a value drawn after it on the
// same line.
struct DisplayLine {
    std::string label;
    std::string value;

    bool operator==(const DisplayLine&) const = default;
};

// "Framebuffers #" and the pair's index.
std::string framebufferPairLabel(uint32_t pair);
// "Perspective", "Orthographic", "Rectangle", "Triangle", else "Unknown".
const char* projectionTypeName(uint32_t type);
// The projection's type name, " #" and its index; a projection that the workload does not
// hold is "Unknown".
std::string projectionLabel(const Workload& workload, uint32_t pair, uint32_t projection);

// G_IM_FMT_*, G_IM_SIZ_* and G_TX_* names; a code outside the table is "Unknown (%d)".
std::string imageFormatName(uint32_t fmt);
std::string imageSizeName(uint32_t siz);
std::string wrapModeName(uint32_t mode);

// The group's id and its twelve interpolation settings.
std::string transformGroupText(const TransformGroup& group);
// One "%f %f %f %f" line per row.
std::array<std::string, 4> matrixRowTexts(const float4x4& m);

// Names of decoded combiner inputs (C_* and A_*); a value outside the table is "Unknown".
const char* colorCombinerInputName(uint32_t value);
const char* alphaCombinerInputName(uint32_t value);
// "(a(code) - b(code)) * c(code) + d(code)" for cycle 0 or 1 of a G_SETCOMBINE whose
// command word 0 is the low half.
std::string colorCombinerText(uint64_t combine, uint32_t cycle);
std::string alphaCombinerText(uint64_t combine, uint32_t cycle);

// The other mode's fields, one line each, in the debugger's order.
std::vector<std::string> otherModeLLines(uint32_t otherModeL);
std::vector<DisplayLine> otherModeHLines(uint32_t otherModeH);

// Names of the 2-bit blender selectors: the colour inputs P and M, and the multipliers A
// and B.
enum class BlenderInput { Color, A, B };
const char* blenderInputName(BlenderInput input, uint32_t code);

} // namespace RO64
