// A full-viewport triangle that samples one texture of a texture array with one sampler of a
// sampler array, both chosen by push constants, at given texture coordinates and level. The
// texture array is the variable-sized last range of its set.

[[vk::binding(1, 0)]] Texture2D textures[4] : register(t0);
[[vk::binding(0, 0)]] SamplerState samplers[3] : register(s0);

struct Constants {
    float2 uvScale;
    float2 uvOffset;
    float lod;
    uint textureIndex;
    uint samplerIndex;
};
[[vk::push_constant]] ConstantBuffer<Constants> constants;

struct PixelInput {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

PixelInput VSMain(uint vertexId : SV_VertexID) {
    PixelInput output;
    output.uv = float2((vertexId << 1) & 2, vertexId & 2);
    output.position = float4(output.uv * 2.0 - 1.0, 0.0, 1.0);
    return output;
}

float4 PSMain(PixelInput input) : SV_Target0 {
    const float2 uv = input.uv * constants.uvScale + constants.uvOffset;
    return textures[constants.textureIndex].SampleLevel(samplers[constants.samplerIndex], uv, constants.lod);
}
