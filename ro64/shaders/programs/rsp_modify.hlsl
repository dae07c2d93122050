// Screen positions that the game set itself (G_MODIFYVTX) written over the transformed ones. Each
// entry is {vertex × 2 + field, value}: field 0 is screen x and y as two s10.2 halves, field 1
// screen z as s15.16. Entries run in order, so of several entries for one vertex field the last
// one counts: a thread writes only when no later entry overwrites its field.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<RSPModifyCB> gConstants;

[[vk::binding(1, 0)]] Buffer<uint> srcModifyPos;
[[vk::binding(2, 0)]] RWStructuredBuffer<float4> screenPos;

int signExtend16(uint value) {
    return int(value << 16) >> 16;
}

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.modifyCount) {
        return;
    }
    const uint target = srcModifyPos[id.x * 2];
    for (uint later = id.x + 1; later < gConstants.modifyCount; later++) {
        if (srcModifyPos[later * 2] == target) {
            return;
        }
    }
    const uint value = srcModifyPos[id.x * 2 + 1];
    const uint vertex = target >> 1;
    if ((target & 1) != 0) {
        screenPos[vertex].z = float(asint(value)) / 65536.0;
    } else {
        screenPos[vertex].xy = float2(signExtend16(value >> 16), signExtend16(value & 0xFFFF)) * 0.25;
    }
}
