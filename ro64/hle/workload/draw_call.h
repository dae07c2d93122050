// The draw call that the display-list state keeps open: the RDP and RSP state that its
// primitives share, copied in only when an attribute changed, and closed into the current
// framebuffer pair when the state changes again.
#pragma once

#include <cstdint>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/hle/workload/material.h"

namespace RO64 {

struct DrawCall {
    static constexpr uint16_t NoTransform = 0xFFFF;
    static constexpr uint16_t OriginNone = 0x800;

    uint32_t callIndex = 0;  // within the workload
    // Smallest and largest world transform that its triangles' vertices use.
    uint16_t minTransformIndex = NoTransform;
    uint16_t maxTransformIndex = 0;
    uint32_t triangleCount = 0;  // a rectangle counts 2
    FixedRect rect;              // of a rectangle draw; null otherwise
    int16_t texRectDsDx = 0;     // 1024: one texel per pixel
    int16_t texRectDtDy = 0;
    // A texture rectangle's S and T (10.5) at its first pixel column and row, and whether it
    // steps S down the rows and T along them (G_TEXRECTFLIP).
    int32_t texRectS = 0;
    int32_t texRectT = 0;
    uint8_t texRectFlip = 0;
    uint16_t rectLeftOrigin = OriginNone;
    uint16_t rectRightOrigin = OriginNone;
    FixedRect scissorRect;
    uint16_t scissorLeftOrigin = OriginNone;
    uint16_t scissorRightOrigin = OriginNone;
    // G_SETCOMBINE as stored: the low word is command word 0, the high word command word 1.
    uint64_t colorCombiner = 0;
    // The low word is other mode L, the high word other mode H.
    uint64_t otherMode = 0;
    float4 primColor;
    float2 primLOD;  // fraction, minimum level
    float2 primDepth;  // z, delta z
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6] = {};  // K0..K5 as the command gives them
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;  // first call tile in the workload
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;  // first load operation in the workload's list
    uint32_t loadCount = 0;
    uint8_t rectScaleMode = 0;
    uint8_t scissorScaleMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t noN = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    // The microcode's G_CULL_BOTH and G_SHADING_SMOOTH, so that consumers can read the
    // geometry mode without knowing the microcode.
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t vertexTestMode = 0;  // 0 none, 1 test, 2 repeat
    uint32_t vertexTestIndex = 0;
    uint32_t extendedRDPFlags = 0;
    Material material;
    uint32_t materialWord = 0;  // travels with the material; never set here
    uint32_t drawStatus = 0;    // the changed attributes when the call was closed

    uint32_t combinerWord0() const { return uint32_t(colorCombiner); }
    uint32_t combinerWord1() const { return uint32_t(colorCombiner >> 32); }
    uint32_t otherModeL() const { return uint32_t(otherMode); }
    uint32_t otherModeH() const { return uint32_t(otherMode >> 32); }
    uint32_t cycleType() const { return (otherModeH() >> 20) & 3u; }
};

// A texture rectangle that steps one texel per pixel, forwards or backwards, on both axes.
constexpr bool isOneToOneTexRect(const DrawCall& call) {
    auto oneTexel = [](int16_t step) { return step == 1024 || step == -1024; };
    return oneTexel(call.texRectDsDx) && oneTexel(call.texRectDtDy);
}

} // namespace RO64
