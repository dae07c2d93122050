// The debugger's lines of N64 graphics state, drawn as ImGui text in the current window.
// The caller holds the process-wide GUI lock inside a GUI frame.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/rsp/transform_group.h"

namespace RO64 {

// The label, then the name on the same line.
void showImageFormat(const char* label, uint32_t fmt);
void showImageSize(const char* label, uint32_t siz);
void showWrapMode(const char* label, uint32_t mode);
// The label, then the block indented one step.
void showTransformGroup(const char* label, const TransformGroup& group);
void showMatrix(const char* label, const float4x4& m);
// The other mode's tables, one line per field.
void showOtherModeL(uint32_t otherModeL);
void showOtherModeH(uint32_t otherModeH);

} // namespace RO64
