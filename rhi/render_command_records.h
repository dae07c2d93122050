/*
 * Plain value records that callers fill in and hand to the backend. Object pointers are raw and
 * nothing here frees them, so whoever fills a record keeps ownership of what it points to. Forward
 * declarations suffice because the records only store pointers to buffers, textures and views.
 * Most defaults stand for "nothing chosen"; the copy location is the one record with a tagged
 * union, best made through its two factory functions.
 */
#pragma once

// Records taken by command lists, swap chains and framebuffers.

#include <cstdint>

#include "rhi/render_records.h"
#include "rhi/render_window.h"

namespace rhi {

struct RenderBuffer;
struct RenderTexture;
struct RenderTextureView;

// What became of a submission or a fence wait.
enum class RenderQueueResult : uint32_t {
    SUCCESS = 0,
    FAILED = 1,       // not submitted, or the wait failed; the device still works
    DEVICE_LOST = 2,  // the device is lost: every later submission and wait says so too
};

namespace RenderBarrierStage {
// Bits that combine with |; ALL is 1 | 2 | 4 and must grow if a stage is added. The enum is
// unscoped inside a namespace so that values convert to the uint32_t alias without casts.
enum : uint32_t { NONE = 0x0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4, ALL = 0x7 };
}
using RenderBarrierStages = uint32_t;

namespace RenderBufferAccess {
// Reading and writing together is READ | WRITE, or 0x3.
enum : uint32_t { NONE = 0x0, READ = 0x1, WRITE = 0x2 };
}
using RenderBufferAccessBits = uint32_t;

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    RenderBufferAccessBits accessBits = RenderBufferAccess::NONE;
};

struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

enum class RenderTextureCopyType : uint32_t { UNKNOWN = 0, SUBRESOURCE = 1, PLACED_FOOTPRINT = 2 };

// One side of a texture copy. type tells which union member is valid: subresource goes with
// texture, placedFootprint with buffer, and the other pointer stays null when a factory made the
// record. Check type before reading the union, since both members share the same storage.
struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        struct {
            uint32_t mipLevel;
            uint32_t arrayIndex;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;
            uint64_t offset;
        } placedFootprint;
    };

    // A union with no initializer would hold indeterminate values; this starts with the larger
    // member active and its fields zeroed.
    RenderTextureCopyLocation() : placedFootprint{} {}

    // Names one mip of one array layer; the defaults select the first of each.
    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t mipLevel = 0,
                                                 uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.mipLevel = mipLevel;
        location.subresource.arrayIndex = arrayIndex;
        return location;
    }
    // Sizes are in texels, rowWidth included: placedFootprint() converts them to blocks and the
    // row to a byte pitch. rowWidth is separate from width so that rows in the buffer may be
    // padded; offset is where the data starts in the buffer.
    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, RenderFormat format, uint32_t width,
                                                     uint32_t height, uint32_t depth, uint32_t rowWidth,
                                                     uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint.format = format;
        location.placedFootprint.width = width;
        location.placedFootprint.height = height;
        location.placedFootprint.depth = depth;
        location.placedFootprint.rowWidth = rowWidth;
        location.placedFootprint.offset = offset;
        return location;
    }
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    // The default depth range is the full 0 to 1, but width and height start at 0 and must be set
    // for a usable area.
    float maxDepth = 1.0f;
};

struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RenderBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

enum class RenderResolveMode : uint32_t { MIN = 0, MAX = 1, AVERAGE = 2 };

struct RenderSwapChainDesc {
    RenderWindow window;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool usePresentWait = false;
    uint32_t maxFrameLatency = 1;
};

// The color arrays are borrowed, and colorAttachmentsCount is the only length recorded for them,
// so it must match what they hold.
struct RenderFramebufferDesc {
    const RenderTexture** colorAttachments = nullptr;
    const RenderTextureView** colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

} // namespace rhi
