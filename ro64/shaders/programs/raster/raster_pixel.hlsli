// The raster shaders' pixel work: the draw's texels, the colour combiner, alpha compare, the
// blender and the coverage the target keeps in its alpha. The result is the colour to store and,
// as the second blend source's alpha, the weight of that colour over the framebuffer's.

#ifndef RO64_RASTER_PIXEL_HLSLI
#define RO64_RASTER_PIXEL_HLSLI

#include "ro64/shaders/programs/raster/blender.hlsli"
#include "ro64/shaders/programs/raster/combiner.hlsli"
#include "ro64/shaders/programs/raster/description_bits.hlsli"
#include "ro64/shaders/programs/raster/draw_values.hlsli"
#include "ro64/shaders/programs/raster/raster_resources.hlsli"
#include "ro64/shaders/programs/raster/tile_sampling.hlsli"

// The fraction of the pixel's samples that the primitive covers: set by the multisampled entry
// points before they call RasterPS; a pixel is covered whole otherwise.
static float gPixelCoverage = 1.0;

// Noise per pixel and frame: an integer hash of the pixel and the frame count, two bytes of which
// serve as the combiner's noise input and the dithered alpha-compare threshold, each in [0, 1].
// A few multiplies: every pixel pays for it whenever the noise may be read.
float2 pixelNoise(uint2 pixel) {
    uint h = ((pixel.y << 16) ^ pixel.x) + FrParams.frameCount * 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return float2(h & 0xFF, (h >> 8) & 0xFF) / 255.0;
}

bool RasterPS(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor,
              float4 vertexFlatColor, DrawValues values, bool ubershader, out float4 resultColor,
              out float4 resultAlpha) {
    const uint2 pixel = uint2(vertexPosition.xy);
    const uint cycles = cycleType(rp);
    const float2 dx = ddx(vertexUV);
    const float2 dy = ddy(vertexUV);
    const float2 noise = pixelNoise(pixel);
    const Texels texels = sampleTexels(rp, values, pixelCoordinate(rp, vertexPosition, vertexUV), dx, dy);

    float4 combined;
    float pixelAlpha;
    BlendTerm blended;
    if (cycles == CycleCopy) {
        // Copy mode stores the texel as it is, through alpha compare alone.
        combined = texels.texel0;
        pixelAlpha = combined.a;
        blended = blendTerm(combined.rgb);
    } else {
        CombinerInputs inputs;
        inputs.combined = float4(0.0, 0.0, 0.0, 0.0);
        inputs.texel0 = texels.texel0;
        inputs.texel1 = texels.texel1;
        inputs.prim = values.prim;
        inputs.shade = flag(rp, FlagSmoothShading) ? vertexSmoothColor : vertexFlatColor;
        inputs.env = values.env;
        inputs.keyCenter = values.keyCenter.xyz;
        inputs.keyScale = values.keyScale.xyz;
        inputs.lodFraction = texels.lodFraction;
        inputs.primLODFraction = values.lod.x;
        inputs.noise = noise.x;
        inputs.k4 = values.lod.z;
        inputs.k5 = values.lod.w;
        const bool twoCycles = cycles == CycleTwo;
        combined = combine(rp, twoCycles, inputs);

        // The alpha the blender weighs by: the coverage, times the combined alpha when asked.
        pixelAlpha = combined.a;
        if (otherModeL(rp, OtherModeLAlphaCoverageSelect)) {
            pixelAlpha = otherModeL(rp, OtherModeLCoverageTimesAlpha) ? combined.a * gPixelCoverage : gPixelCoverage;
        }
        BlenderInputs blender;
        blender.combined = combined.rgb;
        blender.pixelAlpha = pixelAlpha;
        blender.shadeAlpha = inputs.shade.a;
        blender.blendColor = values.blend;
        blender.fogColor = values.fog;
        blended = blend(rp, twoCycles, blender);
    }

    // Alpha compare: against the blend colour's alpha, or against noise when dithered.
    const uint compare = alphaCompare(rp);
    if (compare == AlphaCompareThreshold && combined.a < values.blend.a) {
        return false;
    }
    if (compare == AlphaCompareDither && combined.a < noise.y) {
        return false;
    }

    // The target's alpha keeps coverage: the pixel's alpha, added to what is there for the wrap
    // and save destinations (whose pipelines add), full, or nothing added.
    float targetAlpha = pixelAlpha;
    const uint destination = coverageDestination(rp);
    if (destination == CoverageFull) {
        targetAlpha = 1.0;
    } else if (destination == CoverageSave) {
        targetAlpha = 0.0;
    }

    float3 color = blended.color;
    const uint highlightColor = values.indices.z;
    if (highlightColor != 0) {
        const float4 highlight = float4(highlightColor >> 24, (highlightColor >> 16) & 0xFF,
                                        (highlightColor >> 8) & 0xFF, highlightColor & 0xFF) / 255.0;
        color = lerp(color, highlight.rgb, highlight.a);
    }
    if (ubershader && FrParams.viewUbershaders != 0) {
        color = lerp(color, float3(1.0, 0.0, 1.0), 0.5);
    }
    resultColor = float4(color, targetAlpha);
    resultAlpha = blended.weight.xxxx;
    return true;
}

#endif
