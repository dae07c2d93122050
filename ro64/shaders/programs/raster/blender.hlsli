// The RDP's blender: per cycle (P × A + M × B) / (A + B), with P and M chosen from the combined
// colour (in the second cycle the first cycle's result), the framebuffer, the blend colour and
// the fog colour, A from the pixel's alpha, the fog alpha, the shade alpha and zero, and B from
// 1 − A, the framebuffer's alpha (taken as full), one and zero. The fields are other mode L's
// bits 16-31: cycle 0 at 30-31 (P), 26-27 (A), 22-23 (M) and 18-19 (B), cycle 1 two bits lower.
//
// One-cycle mode runs cycle 0; two-cycle mode both. Without force blend the last cycle passes P
// through, as the RDP does for pixels it covers fully.
//
// The framebuffer is not readable here, so a result is a colour and a weight: the pipeline's
// blending stores colour × weight + framebuffer × (1 − weight), the weight going out as the
// second source's alpha. Inputs that hold no framebuffer colour have weight 1 and pass through
// exactly.

#ifndef RO64_BLENDER_HLSLI
#define RO64_BLENDER_HLSLI

#include "ro64/shaders/programs/raster/description_bits.hlsli"

static const uint BlendInputCombined = 0;
static const uint BlendInputFramebuffer = 1;
static const uint BlendInputBlendColor = 2;
static const uint BlendInputFogColor = 3;

// A colour that may hold some of the framebuffer's: color × weight + framebuffer × (1 − weight).
struct BlendTerm {
    float3 color;
    float weight;
    bool framebuffer;  // weight may be below 1
};

struct BlenderInputs {
    float3 combined;
    float pixelAlpha;
    float shadeAlpha;
    float4 blendColor;
    float4 fogColor;
};

BlendTerm blendTerm(float3 color) {
    BlendTerm term;
    term.color = color;
    term.weight = 1.0;
    term.framebuffer = false;
    return term;
}

BlendTerm blenderInput(uint field, BlendTerm previous, BlenderInputs i) {
    switch (field) {
    case BlendInputCombined:
        return previous;
    case BlendInputFramebuffer: {
        BlendTerm term;
        term.color = float3(0.0, 0.0, 0.0);
        term.weight = 0.0;
        term.framebuffer = true;
        return term;
    }
    case BlendInputBlendColor:
        return blendTerm(i.blendColor.rgb);
    default:  // BlendInputFogColor
        return blendTerm(i.fogColor.rgb);
    }
}

float blenderA(uint field, BlenderInputs i) {
    switch (field) {
    case 0: return i.pixelAlpha;
    case 1: return i.fogColor.a;
    case 2: return i.shadeAlpha;
    default: return 0.0;
    }
}

// `fields` is other mode L moved so that the cycle's P input is at bits 30-31.
BlendTerm blenderCycle(uint fields, bool full, BlendTerm previous, BlenderInputs i) {
    const BlendTerm p = blenderInput((fields >> 30) & 3, previous, i);
    if (!full) {
        return p;
    }
    const BlendTerm m = blenderInput((fields >> 22) & 3, previous, i);
    const uint fieldB = (fields >> 18) & 3;
    const float a = blenderA((fields >> 26) & 3, i);
    // The two weights, exact for the usual 1 − A.
    float wp = a;
    float wm = 1.0 - a;
    if (fieldB != 0) {
        const float b = fieldB == 3 ? 0.0 : 1.0;
        const float sum = a + b;
        wp = sum > 0.0 ? a / sum : 0.0;
        wm = sum > 0.0 ? b / sum : 0.0;
    }
    BlendTerm result;
    result.framebuffer = p.framebuffer || m.framebuffer;
    if (!result.framebuffer) {
        result.color = p.color * wp + m.color * wm;
        result.weight = 1.0;
    } else if (p.weight == 0.0) {
        // P is the framebuffer alone: what M brings, weighted, over it.
        result.color = m.color;
        result.weight = m.weight * wm;
    } else if (m.weight == 0.0) {
        result.color = p.color;
        result.weight = p.weight * wp;
    } else {
        const float weight = p.weight * wp + m.weight * wm;
        result.color = weight > 0.0 ? (p.color * p.weight * wp + m.color * m.weight * wm) / weight
                                    : float3(0.0, 0.0, 0.0);
        result.weight = weight;
    }
    return result;
}

BlendTerm blend(RenderParams rp, bool twoCycles, BlenderInputs i) {
    const bool forceBlend = otherModeL(rp, OtherModeLForceBlend);
    BlendTerm result = blendTerm(i.combined);
    result = blenderCycle(rp.omL, forceBlend || twoCycles, result, i);
    if (twoCycles) {
        // The second cycle's fields sit two bits below the first's.
        result = blenderCycle(rp.omL << 2, forceBlend, result, i);
    }
    return result;
}

#endif
