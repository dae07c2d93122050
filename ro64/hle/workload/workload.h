// One game frame's rendering work: the framebuffer pairs with their projections and draw
// calls, the draw data with its per-frame ranges and GPU copies, the vertex passes' output
// buffers, the frame's diagnostics and what the debugger asked for.
//
// The display-list thread writes the workload at the write cursor of the workload ring and
// hands it on at the full sync; the workload thread reads it afterwards. Neither locks it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/framebuffers/growable_byte_buffer.h"
#include "ro64/common/camera/free_camera.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/hle/workload/draw_data.h"
#include "ro64/hle/workload/framebuffer_pair.h"
#include "ro64/hle/workload/light_record.h"

namespace RO64 {

class RenderWorker;

// A diagnostic for the debugger.
struct WorkloadMessage {
    enum Type : uint32_t {
        LoadOperation = 0,  // index 1: the load operation
        TextureTile = 1,    // index 1: the call tile
        Blender = 2,        // indices: pair, projection, call
        DisplayList = 3,    // index 1: the guest address the display list could not use
    };

    uint32_t type = LoadOperation;
    std::string text;
    uint32_t index1 = 0;
    uint32_t index2 = 0;
    uint32_t index3 = 0;
};

// A run of draw calls that one S2DEX background command drew.
struct DrawCallGroup {
    uint32_t pair = 0;
    uint32_t projection = 0;
    uint32_t call = 0;  // the first call, within its projection
    uint32_t count = 0;
    const void* owner = nullptr;
};

// An output of the vertex passes on the GPU. The running offset is cleared whenever the buffer
// is replaced and before each pass.
struct OutputBuffer {
    std::unique_ptr<rhi::RenderBuffer> buffer;
    uint64_t capacity = 0;  // bytes
    uint64_t runningOffset = 0;
};

// The debugger's view settings, copied in at the full sync.
struct WorkloadDebugView {
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1;
    uint32_t viewFramebufferAddress = 0;
    int32_t viewDrawCallIndex = -1;
};

class Workload {
public:
    static constexpr uint32_t OutputBufferCount = 7;
    // The ranges uploaded by `uploadDrawData`; the transforms (16 and 17) are uploaded by the
    // full sync, and materials, GPU tiles, call tiles and load operations are not uploaded here.
    static constexpr uint32_t UploadCount = 23;

    Workload();
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    // Opens a pair for the images. The last pair is reused when nothing was drawn into it and
    // it carries no operations; a reused pair counts as unfinished again. True when a pair was
    // added.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth,
                            uint32_t depthAddress);
    // The last pair's index; 0 also when there is none.
    uint32_t currentFramebufferPairIndex() const { return framebufferPairCount == 0 ? 0 : framebufferPairCount - 1; }
    FramebufferPair& currentFramebufferPair() { return framebufferPairs[currentFramebufferPairIndex()]; }
    bool allPairsFinished() const { return finishedPairCount >= framebufferPairCount; }

    // Empties the workload for a new frame: counters, pairs, lists, pool and draw data.
    // Storage that the last frame grew far past the usual (arrays and GPU buffers past 8 MiB,
    // pairs and projections past 64, pooled textures it did not use) is given back.
    void reset();
    void resetForFrame(uint64_t frame);
    void clearDrawData() { drawData.clear(); }
    void storeDrawDataSizes();
    void saveDrawDataStarts();
    // Hands the 23 uploads of this frame's ranges to the uploader in one request. False when
    // the device could not make a buffer (that upload is then skipped).
    bool uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    // Makes sure the vertex passes' output buffers hold this frame's vertices and vertex-test
    // indices. False when the device could not make one.
    bool requestBufferSizes(rhi::RenderDevice* device);
    void clearOutputMarksFirst();
    void clearOutputMarksSecond();

    // Replaces the buffer when its capacity is below `size`, with room for half again as much
    // in steps of 256 bytes. True when it made a new buffer; false otherwise, and when the
    // device could not (the buffer is then left empty, with capacity 0).
    static bool ensureOutputBuffer(rhi::RenderDevice* device, OutputBuffer& output, uint64_t size,
                                   rhi::RenderBufferFlags flags);

    uint64_t frameNumber = 0;
    DrawData drawData;
    std::array<DrawDataRange, DrawRangeCount> drawRanges{};
    // The GPU copy of each uploaded array, by range.
    std::array<BufferPair, DrawRangeCount> drawBuffers;
    std::array<OutputBuffer, OutputBufferCount> outputBuffers;
    // Only the first framebufferPairCount pairs belong to the frame; the rest wait for reuse.
    std::vector<FramebufferPair> framebufferPairs;
    uint32_t framebufferPairCount = 0;
    uint32_t finishedPairCount = 0;
    uint32_t drawCallCount = 0;
    uint32_t pipelineCounter = 0;
    uint32_t outputIndexCount = 0;  // vertex-test indices
    uint32_t countedLoadOperations = 0;  // load operations already given to draw calls
    std::vector<WorkloadMessage> messages;
    std::vector<DrawCallGroup> drawCallGroups;
    std::vector<LightRecord> pointLights;
    TexturePool texturePool;
    GrowableByteBuffer ramSnapshots;
    // Physical matrix address to transform index.
    std::multimap<uint32_t, uint32_t> transformAddressMap;
    // Workload matching's lists: (group id, world transform) sorted by id and then by
    // transform, and the world transforms of group id 0. Vectors, so that matching every
    // frame reuses their storage.
    std::vector<std::pair<uint32_t, uint32_t>> transformIdMap;
    std::vector<uint32_t> zeroIdTransforms;

    uint64_t id = 0;
    uint64_t presentId = 0;  // the present to wait for before rendering
    // The display-list thread's render-to-RAM run of this frame may still be drawn when the
    // workload is handed over: the workload thread waits for this ticket of the shared
    // state's watcher before its own uploads reach the workload's buffers. 0: nothing to wait for.
    uint64_t renderToRAMTicket = 0;
    float resolutionScale = 1.0f;
    float interpolationValues[2] = {};
    uint32_t gameRefreshRate = 0;
    VIFramebufferSize viSize;
    WorkloadDebugView debugView;
    float pausedWeight = 1.0f;
    FreeCamera freeCamera;
    bool paused = false;

private:
    void releaseExcessStorage();
};

} // namespace RO64
