// Where texture requests go: the texture cache's upload queue, seen from below it.
#pragma once

#include <cstdint>

#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

// Implemented by the texture cache. queueTextureUpload copies byteCount bytes (none when
// bytes is null or byteCount is 0), queues the request for the texture thread and returns
// without waiting for it. decodeTMEM asks for an RGBA32 texture decoded from the bytes.
class TextureUploadQueue {
public:
    virtual ~TextureUploadQueue() = default;
    virtual void queueTextureUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                                    uint32_t width, uint32_t height, int32_t tlut, const LoadTile& tile,
                                    bool decodeTMEM) = 0;
};

} // namespace RO64
