// The raster shaders' vertex work. Rectangles arrive in clip space, one unit a half rectangle;
// every other primitive in the framebuffer's native pixels, with its depth and clip-space w. The
// draw's screen scale and offset then place either on the target, and with the primitive-depth
// source every vertex takes the draw's primitive depth. The vertex also reads the draw's values
// for the pixel shader (draw_values.hlsli).

#ifndef RO64_RASTER_VERTEX_HLSLI
#define RO64_RASTER_VERTEX_HLSLI

#include "ro64/shaders/programs/raster/description_bits.hlsli"
#include "ro64/shaders/programs/raster/draw_values.hlsli"
#include "ro64/shaders/programs/raster/raster_resources.hlsli"

void RasterVS(const RenderParams rp, in float4 iPosition, in float2 iUV, in float4 iColor, out float4 oPosition,
              out float2 oUV, out float4 oSmoothColor, out float4 oFlatColor, out DrawValues oValues) {
    float2 ndc;
    float w;
    if (flag(rp, FlagRectangle)) {
        ndc = iPosition.xy;
        w = 1.0;
    } else {
        ndc = float2(iPosition.x / FbParams.resolution.x * 2.0 - 1.0, 1.0 - iPosition.y / FbParams.resolution.y * 2.0);
        w = iPosition.w != 0.0 ? iPosition.w : 1.0;
    }
    ndc = ndc * gConstants.screenScale + gConstants.screenOffset;
    float z = iPosition.z;
    // Copy mode writes no depth, so only the other cycle types take the primitive's.
    if (otherModeL(rp, OtherModeLZSourcePrim) && cycleType(rp) < CycleCopy) {
        z = loadRDPParams(instanceRDPParams, drawIndices().instanceIndex).primDepth.x;
    }
    // The positions follow the interface's clip space, whose y points up; Vulkan's points down.
    oPosition = float4(ndc.x * w, -ndc.y * w, z * w, w);
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
    oValues = loadDrawValues(rp);
}

#endif
