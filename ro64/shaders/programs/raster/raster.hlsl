// The raster shaders' entry points, one source for every form: the ubershader's vertex, pixel and
// multisampled pixel shaders, which read each draw's description from its record, and the
// specialization modules, which take it as specialization constants. Build defines:
//   RO64_VERTEX          the vertex shader; otherwise the pixel shader
//   RO64_SPECIALIZED     the description from specialization constants 0 to 4
//   RO64_FLAT_COLOR=0|1  whether the flat colour is an interpolant of its own (COLOR1)
//   RO64_MULTISAMPLED    the pixel shader of multisampled targets (coverage from the samples)

#include "ro64/shaders/programs/raster/raster_resources.hlsli"

#ifdef RO64_VERTEX

#include "ro64/shaders/programs/raster/raster_vertex.hlsli"

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
            out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0
#if RO64_FLAT_COLOR
            , out float4 oFlatColor : COLOR1
#endif
            , out DrawValues oValues) {
#if !RO64_FLAT_COLOR
    float4 oFlatColor;
#endif
    RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor, oValues);
}

#else

#include "ro64/shaders/programs/raster/raster_pixel.hlsli"

void PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,
            in float4 vertexSmoothColor : COLOR0
#if RO64_FLAT_COLOR
            , nointerpolation in float4 vertexFlatColor : COLOR1
#endif
            , in DrawValues values
#ifdef RO64_MULTISAMPLED
            , in uint sampleMask : SV_Coverage
#endif
            , out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {
#if !RO64_FLAT_COLOR
    const float4 vertexFlatColor = vertexSmoothColor;
#endif
#ifdef RO64_SPECIALIZED
    const RenderParams rp = getRenderParams();
#else
    // Read by the vertex shader: a pixel reading the record would pay a gather for it.
    const RenderParams rp = drawDescription(values);
#endif
#ifdef RO64_MULTISAMPLED
    gPixelCoverage = min(float(countbits(sampleMask)) / float(sampleCount(rp)), 1.0);
#endif
#ifdef RO64_SPECIALIZED
    const bool ubershader = false;
#else
    const bool ubershader = true;
#endif
    float4 resultColor;
    float4 resultAlpha;
    if (!RasterPS(rp, vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, values, ubershader, resultColor,
                  resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}

#endif
