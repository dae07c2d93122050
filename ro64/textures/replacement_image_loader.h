// A replacement image file, DDS or PNG, made into a GPU texture through a staging buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "rhi/render_interface.h"
#include "ro64/textures/cached_texture.h"

namespace RO64 {

// A new CachedTexture holding the image's texture, format, size, mipmaps and memorySize; its
// staging buffer goes into uploadBuffer, and the layout move and the copies are recorded on
// commandList for the caller to execute. Null, with no message, for bytes that are neither a
// DDS file nor a PNG that decode; null with a line on standard error when the device cannot
// make the texture or the buffer.
std::unique_ptr<CachedTexture> loadTextureFromBytes(rhi::RenderDevice* device, rhi::RenderCommandList* commandList,
                                                    std::span<const uint8_t> bytes,
                                                    StagingBuffer& uploadBuffer);

} // namespace RO64
