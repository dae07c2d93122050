// The vertex output of the full-screen triangle that every fixed graphics pass draws: TEXCOORD0
// runs from 0 to 1 across the viewport, from its top-left corner.

#ifndef RO64_FULLSCREEN_HLSLI
#define RO64_FULLSCREEN_HLSLI

struct FullscreenVertex {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

#endif
