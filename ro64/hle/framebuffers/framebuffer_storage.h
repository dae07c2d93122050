// The GPU side of one framebuffer's RAM image: uploads of RAM images into pooled textures
// (counting the pixels that changed since the image uploaded before), and readbacks of its
// render target into guest pixel words for writing back to RAM.
//
// Uploads in one frame go to successive storage entries, each compared with the one before;
// `recycle` keeps the frame's last image as entry 0 for the next frame's first comparison.
// Uploads with comparison and readbacks block on the worker's fence, so they run only on
// the thread that owns the worker. Nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"

namespace RO64 {

class RenderTarget;
class RenderWorker;
class ShaderLibrary;
struct PooledTexture;

class FramebufferStorage {
public:
    FramebufferStorage();
    ~FramebufferStorage();
    FramebufferStorage(const FramebufferStorage&) = delete;
    FramebufferStorage& operator=(const FramebufferStorage&) = delete;

    // Uploads `rows` rows of a `width`-pixel image (`bytes`, N64 byte order) into the pooled
    // texture. Without comparison, or for the frame's first upload, it returns
    // rows × width; with comparison it submits the worker's list, waits, begins a new list
    // and returns the count of pixels that differ from the previous upload. 0 when nothing
    // was uploaded.
    uint32_t uploadRAM(RenderWorker* worker, PooledTexture& pooled, uint32_t width, uint32_t rows, uint8_t siz,
                       uint8_t fmt, std::span<const uint8_t> bytes, bool noCompare, const ShaderLibrary& library);
    // Records the conversion of rows [rowStart, rowEnd) of the target into guest pixel words
    // and their copy into a readback buffer. False, recording nothing, for an empty target or
    // an empty row range.
    bool readback(RenderWorker* worker, RenderTarget& target, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                  uint8_t siz, uint8_t fmt, uint32_t ditherMode, uint32_t ditherSeed, const ShaderLibrary& library);
    // Copies `length` bytes at `offset` of the next recorded readback (once its list has
    // completed) into `out`, in N64 byte order. False when there is no further readback or
    // it holds fewer bytes.
    bool takeNextReadback(uint64_t offset, uint64_t length, uint8_t* out);
    // Once per frame: keeps the image uploaded last as the comparison base of the next
    // frame and forgets the frame's readbacks.
    void recycle();

    uint32_t entriesUsed() const { return usedEntries; }
    uint32_t readbacksRecorded() const { return recordedReadbacks; }
    // The GPU buffer of entry `index`, which holds its image in N64 byte order.
    rhi::RenderBuffer* entryBuffer(uint32_t index) const;

private:
    struct BufferView {
        std::unique_ptr<rhi::RenderBufferFormattedView> view;
        uint8_t siz = 0;
    };
    struct Entry {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        std::unique_ptr<rhi::RenderBuffer> staging;
        BufferView uploadView;
        BufferView comparisonView;
        BufferView readbackView;
        std::unique_ptr<FramebufferUploadSourceDescriptorSet> sourceSet;
        uint32_t capacity = 0;
    };
    struct ReadbackEntry {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        std::unique_ptr<FramebufferReadbackDescriptorSet> set;
        uint32_t capacity = 0;
    };

    bool ensureCounter(rhi::RenderDevice* device);
    Entry& takeEntry();
    // Grows the entry's GPU buffer to hold `size` bytes; a new buffer drops the views, the
    // staging buffer and the set made for the old one.
    static bool growEntry(Entry& entry, rhi::RenderDevice* device, uint32_t size);
    static rhi::RenderBufferFormattedView* viewFor(BufferView& view, rhi::RenderBuffer* buffer, uint8_t siz);

    std::unique_ptr<rhi::RenderBuffer> counter;
    std::unique_ptr<rhi::RenderBuffer> counterReadback;
    std::unique_ptr<FramebufferUploadDescriptorSet> counterSet;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<std::unique_ptr<ReadbackEntry>> readbackEntries;
    uint32_t usedEntries = 0;
    uint32_t recordedReadbacks = 0;
    uint32_t copiedReadbacks = 0;
};

} // namespace RO64
