// The RDP's colour combiner: per cycle (A − B) × C + D for colour and for alpha, each input chosen
// by its field of the combiner words, the result clamped to [0, 1]. One-cycle mode runs the
// second cycle's fields; two-cycle mode runs both, and in its second cycle TEXEL0 and TEXEL1
// exchange places (the unit then holds the next texel pair).
//
// ccL is the combiner command's first word (cycle 0: colour A at bits 20-23, C at 15-19, alpha
// A at 12-14, alpha C at 9-11; cycle 1: colour A at 5-8, C at 0-4), ccH its second (cycle 0:
// colour B at 28-31, D at 15-17, alpha B at 12-14, alpha D at 9-11; cycle 1: colour B at 24-27,
// alpha A at 21-23, alpha C at 18-20, D at 6-8, alpha B at 3-5, alpha D at 0-2).

#ifndef RO64_COMBINER_HLSLI
#define RO64_COMBINER_HLSLI

#include "ro64/shaders/shader_records.hlsli"

struct CombinerInputs {
    float4 combined;
    float4 texel0;
    float4 texel1;
    float4 prim;
    float4 shade;
    float4 env;
    float3 keyCenter;
    float3 keyScale;
    float lodFraction;
    float primLODFraction;
    float noise;
    float k4;
    float k5;
};

float3 combinerColorA(uint field, CombinerInputs i) {
    switch (field) {
    case 0: return i.combined.rgb;
    case 1: return i.texel0.rgb;
    case 2: return i.texel1.rgb;
    case 3: return i.prim.rgb;
    case 4: return i.shade.rgb;
    case 5: return i.env.rgb;
    case 6: return float3(1.0, 1.0, 1.0);
    case 7: return i.noise.xxx;
    default: return float3(0.0, 0.0, 0.0);
    }
}

float3 combinerColorB(uint field, CombinerInputs i) {
    switch (field) {
    case 0: return i.combined.rgb;
    case 1: return i.texel0.rgb;
    case 2: return i.texel1.rgb;
    case 3: return i.prim.rgb;
    case 4: return i.shade.rgb;
    case 5: return i.env.rgb;
    case 6: return i.keyCenter;
    case 7: return i.k4.xxx;
    default: return float3(0.0, 0.0, 0.0);
    }
}

float3 combinerColorC(uint field, CombinerInputs i) {
    switch (field) {
    case 0: return i.combined.rgb;
    case 1: return i.texel0.rgb;
    case 2: return i.texel1.rgb;
    case 3: return i.prim.rgb;
    case 4: return i.shade.rgb;
    case 5: return i.env.rgb;
    case 6: return i.keyScale;
    case 7: return i.combined.aaa;
    case 8: return i.texel0.aaa;
    case 9: return i.texel1.aaa;
    case 10: return i.prim.aaa;
    case 11: return i.shade.aaa;
    case 12: return i.env.aaa;
    case 13: return i.lodFraction.xxx;
    case 14: return i.primLODFraction.xxx;
    case 15: return i.k5.xxx;
    default: return float3(0.0, 0.0, 0.0);
    }
}

float3 combinerColorD(uint field, CombinerInputs i) {
    switch (field) {
    case 0: return i.combined.rgb;
    case 1: return i.texel0.rgb;
    case 2: return i.texel1.rgb;
    case 3: return i.prim.rgb;
    case 4: return i.shade.rgb;
    case 5: return i.env.rgb;
    case 6: return float3(1.0, 1.0, 1.0);
    default: return float3(0.0, 0.0, 0.0);
    }
}

// Alpha inputs A, B and D.
float combinerAlphaABD(uint field, CombinerInputs i) {
    switch (field) {
    case 0: return i.combined.a;
    case 1: return i.texel0.a;
    case 2: return i.texel1.a;
    case 3: return i.prim.a;
    case 4: return i.shade.a;
    case 5: return i.env.a;
    case 6: return 1.0;
    default: return 0.0;
    }
}

float combinerAlphaC(uint field, CombinerInputs i) {
    switch (field) {
    case 0: return i.lodFraction;
    case 1: return i.texel0.a;
    case 2: return i.texel1.a;
    case 3: return i.prim.a;
    case 4: return i.shade.a;
    case 5: return i.env.a;
    case 6: return i.primLODFraction;
    default: return 0.0;
    }
}

float4 combinerCycle(uint a, uint b, uint c, uint d, uint alphaA, uint alphaB, uint alphaC, uint alphaD,
                     CombinerInputs i) {
    const float3 color = (combinerColorA(a, i) - combinerColorB(b, i)) * combinerColorC(c, i) + combinerColorD(d, i);
    const float alpha = (combinerAlphaABD(alphaA, i) - combinerAlphaABD(alphaB, i)) * combinerAlphaC(alphaC, i) +
                        combinerAlphaABD(alphaD, i);
    return saturate(float4(color, alpha));
}

float4 combinerFirstCycle(RenderParams rp, CombinerInputs i) {
    return combinerCycle((rp.ccL >> 20) & 0xF, (rp.ccH >> 28) & 0xF, (rp.ccL >> 15) & 0x1F, (rp.ccH >> 15) & 0x7,
                         (rp.ccL >> 12) & 0x7, (rp.ccH >> 12) & 0x7, (rp.ccL >> 9) & 0x7, (rp.ccH >> 9) & 0x7, i);
}

float4 combinerSecondCycle(RenderParams rp, CombinerInputs i) {
    return combinerCycle((rp.ccL >> 5) & 0xF, (rp.ccH >> 24) & 0xF, rp.ccL & 0x1F, (rp.ccH >> 6) & 0x7,
                         (rp.ccH >> 21) & 0x7, (rp.ccH >> 3) & 0x7, (rp.ccH >> 18) & 0x7, rp.ccH & 0x7, i);
}

// The combined colour of a one- or two-cycle draw.
float4 combine(RenderParams rp, bool twoCycles, CombinerInputs i) {
    if (!twoCycles) {
        return combinerSecondCycle(rp, i);
    }
    i.combined = combinerFirstCycle(rp, i);
    const float4 texel0 = i.texel0;
    i.texel0 = i.texel1;
    i.texel1 = texel0;
    return combinerSecondCycle(rp, i);
}

#endif
