// What the per-frame interpolation passes make of one workload for the GPU: its view,
// projection and world matrices, tiles and look-at directions at the frame's weights, and
// the two GPU buffers of world matrices that the workload's draw data has no array for.
//
// The passes rewrite the vectors for every rendered frame; a vector stays unchanged until
// the upload that reads it was copied.
#pragma once

#include <vector>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/shaders/shader_records.h"

namespace RO64 {

struct InterpolationOutputs {
    // Per view-projection transform: at the current weight, then at the previous weight.
    std::vector<float4x4> interpViewTransforms;
    std::vector<float4x4> interpProjTransforms;
    std::vector<float4x4> interpViewProjTransforms;
    std::vector<float4x4> prevViewTransforms;
    std::vector<float4x4> prevProjTransforms;
    std::vector<float4x4> prevViewProjTransforms;
    // Per world transform.
    std::vector<float4x4> worldMats;
    std::vector<float4x4> invTWorldMats;  // inverse transpose of worldMats
    std::vector<float4x4> prevWorldMats;
    std::vector<RDPTile> interpRdpTiles;
    std::vector<RSPLookAt> interpLookAts;
    // The world pass reads these beside the workload's world-matrix buffer.
    BufferPair prevWorldMatBuffer;
    BufferPair invTWorldMatBuffer;
};

} // namespace RO64
