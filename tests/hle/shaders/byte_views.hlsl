// Reads every byte of one buffer through an unsigned and a signed 8-bit view, and writes both
// readings side by side.

[[vk::binding(0, 0)]] Buffer<uint> unsignedBytes : register(t0);
[[vk::binding(1, 0)]] Buffer<int> signedBytes : register(t1);
[[vk::binding(2, 0)]] RWStructuredBuffer<int> readings : register(u2);

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    readings[id.x * 2] = int(unsignedBytes[id.x]);
    readings[id.x * 2 + 1] = signedBytes[id.x];
}
