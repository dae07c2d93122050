// The reference of the fill benchmark: a plain textured shader on the raster layout, one texel
// read per pixel, with the colour and a blend weight as the two blend sources.

[[vk::binding(0, 1)]] Texture2D<float4> gTextures[8192];
[[vk::binding(7, 0)]] SamplerState gLinearWrapWrapSampler;

struct VertexOutput {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD;
};

VertexOutput VSMain(in float4 position : POSITION, in float2 uv : TEXCOORD, in float4 color : COLOR) {
    VertexOutput output;
    output.position = float4(position.x, -position.y, position.z, 1.0);
    output.uv = uv;
    return output;
}

void PSMain(in VertexOutput input, out float4 color : SV_TARGET0, out float4 alpha : SV_TARGET1) {
    color = gTextures[1].Sample(gLinearWrapWrapSampler, input.uv / 32.0);
    alpha = float4(1.0, 1.0, 1.0, 1.0);
}
