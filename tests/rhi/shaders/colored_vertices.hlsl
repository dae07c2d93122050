// Vertices with a position and a colour; the colour is drawn as it is.

struct VertexInput {
    [[vk::location(0)]] float3 position : POSITION;
    [[vk::location(1)]] float4 color : COLOR;
};

struct PixelInput {
    float4 position : SV_Position;
    float4 color : COLOR;
};

PixelInput VSMain(VertexInput input) {
    PixelInput output;
    output.position = float4(input.position, 1.0);
    output.color = input.color;
    return output;
}

float4 PSMain(PixelInput input) : SV_Target0 {
    return input.color;
}
