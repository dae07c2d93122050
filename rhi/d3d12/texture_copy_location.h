#pragma once

// Copy locations of the Direct3D 12 backend: a subresource of a texture, or a footprint of
// texels laid out in a buffer.

#include <cstdint>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_command_records.h"

namespace rhi {

inline uint32_t subresourceIndex(uint32_t textureMipLevels, uint32_t mipLevel, uint32_t arrayIndex) {
    return textureMipLevels * arrayIndex + mipLevel;
}

// Width and height rounded up to whole blocks, and a row pitch of whole blocks of the format.
D3D12_PLACED_SUBRESOURCE_FOOTPRINT placedFootprint(const RenderTextureCopyLocation& location);

} // namespace rhi
