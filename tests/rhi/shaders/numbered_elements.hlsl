// Writes element i of a buffer as i times a specialization constant plus a push constant.

[[vk::constant_id(0)]] const uint Multiplier = 1;

struct Constants {
    uint addend;
};
[[vk::push_constant]] ConstantBuffer<Constants> constants;

[[vk::binding(0, 0)]] RWStructuredBuffer<uint> elements : register(u0);

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    elements[id.x] = id.x * Multiplier + constants.addend;
}
