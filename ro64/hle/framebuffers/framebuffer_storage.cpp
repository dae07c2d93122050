/*
 * Moves framebuffer images between guest RAM and the GPU with compute shaders, recorded into the
 * worker's command list. uploadRAM writes RAM pixels to a pooled texture and can count changes
 * against the previous image; readback records the way back from a render target, and
 * takeNextReadback hands out the bytes in the same order once the list has run. Both directions
 * share one list of entries, where the last used entry holds the image that the next upload
 * compares with. recycle keeps that entry and frees the rest for reuse, so the GPU must have
 * finished with them by then.
 */
#include "ro64/hle/framebuffers/framebuffer_storage.h"

#include <cstring>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/shaders/pass_constants.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

namespace {

namespace RenderBarrierStage = rhi::RenderBarrierStage;
namespace RenderBufferAccess = rhi::RenderBufferAccess;
using rhi::RenderTextureLayout;

constexpr uint32_t DepthFormat = 5;

// Guest pixels are read and written as whole values of their size.
rhi::RenderFormat formatForSiz(uint8_t siz) {
    switch (siz) {
    case 2:
        return rhi::RenderFormat::R16_UINT;
    case 3:
        return rhi::RenderFormat::R32_UINT;
    default:
        return rhi::RenderFormat::R8_UINT;
    }
}

uint32_t groupsOf8(uint32_t size) { return (size + 7) / 8; }

} // namespace

FramebufferStorage::FramebufferStorage() = default;
FramebufferStorage::~FramebufferStorage() = default;

// Creates the counter, its readback buffer and its descriptor set once. The set marks all three as
// ready, so on failure it is dropped and the next call tries again.
bool FramebufferStorage::ensureCounter(rhi::RenderDevice* device) {
    if (counterSet != nullptr && counterSet->get() != nullptr) {
        return true;
    }
    counter = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(
        4, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::UNORDERED_ACCESS));
    counterReadback = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(4));
    counterSet = std::make_unique<FramebufferUploadDescriptorSet>(device);
    if (counter == nullptr || counterReadback == nullptr || counterSet->get() == nullptr) {
        counterSet.reset();
        return false;
    }
    const rhi::RenderBufferStructuredView counterView = {4, 0};
    counterSet->get()->setBuffer(counterSet->counterIndex, counter.get(), 4, &counterView);
    return true;
}

// Entries live behind unique_ptr, so growing the vector does not move them; uploadRAM relies on
// this when it holds `previous` across the call.
FramebufferStorage::Entry& FramebufferStorage::takeEntry() {
    if (usedEntries == entries.size()) {
        entries.push_back(std::make_unique<Entry>());
    }
    return *entries[usedEntries++];
}

// Keeps a buffer that is large enough and otherwise replaces it, losing the old bytes. The views,
// source set and staging buffer are dropped first because they depend on the old buffer or its
// size, and capacity stays 0 unless the new buffer exists.
bool FramebufferStorage::growEntry(Entry& entry, rhi::RenderDevice* device, uint32_t size) {
    if (entry.buffer != nullptr && entry.capacity >= size) {
        return true;
    }
    entry.sourceSet.reset();
    entry.uploadView = {};
    entry.comparisonView = {};
    entry.readbackView = {};
    entry.staging.reset();
    entry.capacity = 0;
    entry.buffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(
        size, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED |
                  rhi::RenderBufferFlag::UNORDERED_ACCESS));
    if (entry.buffer == nullptr) {
        return false;
    }
    entry.capacity = size;
    return true;
}

// Caches the view and remakes it when the pixel size changes. The pointer is good until a call
// with another siz or until growEntry replaces the buffer.
rhi::RenderBufferFormattedView* FramebufferStorage::viewFor(BufferView& view, rhi::RenderBuffer* buffer,
                                                             uint8_t siz) {
    if (view.view == nullptr || view.siz != siz) {
        view.view = buffer->createBufferFormattedView(formatForSiz(siz));
        view.siz = siz;
    }
    return view.view.get();
}

rhi::RenderBuffer* FramebufferStorage::entryBuffer(uint32_t index) const {
    return index < entries.size() ? entries[index]->buffer.get() : nullptr;
}

// Fills staging at once but records the GPU work. A compared upload then submits the worker's list
// and waits, so whatever the caller recorded before runs too, and state it had bound must be set
// again. Returns the counted changes, or width * rows without a comparison; 0 can also mean
// failure.
uint32_t FramebufferStorage::uploadRAM(RenderWorker* worker, PooledTexture& pooled, uint32_t width, uint32_t rows,
                                       uint8_t siz, uint8_t fmt, std::span<const uint8_t> bytes, bool noCompare,
                                       const ShaderLibrary& library) {
    // A row takes (width << siz) >> 1 bytes: 320 pixels need 160 bytes at siz 0 and 640 at siz 2.
    const uint64_t size = uint64_t(rows) * ((uint64_t(width) << siz) >> 1);
    if (size == 0 || size > bytes.size() || size > UINT32_MAX || pooled.readWriteSet == nullptr) {
        return 0;
    }
    rhi::RenderDevice* device = worker->device;
    if (!ensureCounter(device)) {
        return 0;
    }
    const bool compare = !noCompare && usedEntries > 0;
    // Must be fetched before takeEntry, which moves usedEntries on to the new entry.
    Entry* previous = compare ? entries[usedEntries - 1].get() : nullptr;
    Entry& entry = takeEntry();
    if (!growEntry(entry, device, uint32_t(size))) {
        // Gives the entry back, so that the previous image is still the last used one for the next
        // comparison.
        usedEntries--;
        return 0;
    }
    if (entry.staging == nullptr) {
        entry.staging = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(entry.capacity));
    }
    if (entry.sourceSet == nullptr) {
        entry.sourceSet = std::make_unique<FramebufferUploadSourceDescriptorSet>(device);
    }
    rhi::RenderDescriptorSet* sourceSet = entry.sourceSet->get();
    rhi::RenderBufferFormattedView* uploadView = viewFor(entry.uploadView, entry.buffer.get(), siz);
    if (entry.staging == nullptr || sourceSet == nullptr || uploadView == nullptr) {
        usedEntries--;
        return 0;
    }
    const rhi::RenderBufferStructuredView counterView = {4, 0};
    sourceSet->setBuffer(entry.sourceSet->newInputIndex, entry.buffer.get(), size, nullptr, uploadView);
    sourceSet->setBuffer(entry.sourceSet->counterIndex, counter.get(), 4, &counterView);
    if (compare) {
        rhi::RenderBufferFormattedView* previousView =
            viewFor(previous->comparisonView, previous->buffer.get(), siz);
        sourceSet->setBuffer(entry.sourceSet->currentInputIndex, previous->buffer.get(), previous->capacity, nullptr,
                             previousView);
    }

    void* mapped = entry.staging->map();
    if (mapped == nullptr) {
        usedEntries--;
        return 0;
    }
    // The CPU writes staging now but the GPU reads it when the list runs, so this entry must not
    // be filled again before then.
    std::memcpy(mapped, bytes.data(), size_t(size));
    entry.staging->unmap();

    rhi::RenderCommandList* list = worker->commandList.get();
    if (compare) {
        list->setPipeline(library.fbChangesClear.get());
        list->setComputePipelineLayout(library.fbChangesClearLayout.get());
        list->setComputeDescriptorSet(counterSet->get(), 0);
        list->dispatch(1, 1, 1);
    }
    const rhi::RenderBufferBarrier toCopy = {entry.buffer.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    list->copyBufferRegion(entry.buffer.get(), entry.staging.get(), size);
    // The counter barrier makes the compare shader wait for the clear recorded above, and the
    // entry barrier makes it wait for the copy.
    const rhi::RenderBufferBarrier toCompute[] = {{entry.buffer.get(), RenderBufferAccess::READ},
                                                  {counter.get(), RenderBufferAccess::WRITE}};
    const rhi::RenderTextureBarrier toWrite[] = {{pooled.texture.get(), RenderTextureLayout::GENERAL},
                                                 {pooled.changedTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, toCompute, 2, toWrite, 2);

    FbCommonCB constants;
    constants.resolution[0] = width;
    constants.resolution[1] = rows;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.usesHDR = library.usesHDR ? 1 : 0;
    list->setPipeline(compare ? library.fbChangesCompare.get() : library.fbChangesFull.get());
    list->setComputePipelineLayout(compare ? library.fbChangesCompareLayout.get() : library.fbChangesFullLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(sourceSet, 0);
    list->setComputeDescriptorSet(pooled.readWriteSet->get(), 1);
    list->dispatch(groupsOf8(width), groupsOf8(rows), 1);

    // Without a comparison every pixel counts as changed and nothing is submitted here; the work
    // runs with the rest of the worker's list.
    if (!compare) {
        return rows * width;
    }
    const rhi::RenderBufferBarrier counterToCopy = {counter.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &counterToCopy, 1, nullptr, 0);
    list->copyBufferRegion(counterReadback.get(), counter.get(), 4);
    // The count is needed now: submit what is recorded, wait for it and carry on recording
    // in a fresh list.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t changed = 0;
    if (const void* count = counterReadback->map()) {
        std::memcpy(&changed, count, 4);
        counterReadback->unmap();
    }
    return changed;
}

// Records a copy of rows [rowStart, rowEnd) of the target into an entry and on into a CPU-readable
// buffer. True means that takeNextReadback has one more result to give once the list has been
// executed and waited for.
bool FramebufferStorage::readback(RenderWorker* worker, RenderTarget& target, uint32_t width, uint32_t rowStart,
                                  uint32_t rowEnd, uint8_t siz, uint8_t fmt, uint32_t ditherMode,
                                  uint32_t ditherSeed, const ShaderLibrary& library) {
    const uint64_t bytesPerRow = (uint64_t(width) << siz) >> 1;
    // Counts from row 0 because rows keep their place in the image: rows [100, 120) at 640 bytes
    // each need 76800 bytes, though only 12800 are copied back.
    const uint64_t needed = uint64_t(rowEnd) * bytesPerRow;
    if (target.isEmpty() || rowEnd <= rowStart || bytesPerRow == 0 || needed > UINT32_MAX) {
        return false;
    }
    rhi::RenderDevice* device = worker->device;
    target.resolve(worker, library);
    FramebufferReadbackTargetDescriptorSet* targetSet = target.ensureReadbackDescriptorSet(device);
    if (targetSet->get() == nullptr) {
        return false;
    }

    // The readback continues the image used last: rows outside the range keep what the
    // entry held, and the next upload compares with the result. An entry too small for the
    // range moves into a new one, taking its bytes along.
    Entry* moved = nullptr;
    // Growing the entry in place would drop the old buffer before its bytes could be copied, hence
    // a second entry.
    if (usedEntries > 0 && entries[usedEntries - 1]->capacity < needed && entries[usedEntries - 1]->buffer) {
        moved = entries[usedEntries - 1].get();
    }
    Entry& entry = (usedEntries == 0 || moved != nullptr) ? takeEntry() : *entries[usedEntries - 1];
    if (!growEntry(entry, device, uint32_t(needed))) {
        return false;
    }
    rhi::RenderBufferFormattedView* view = viewFor(entry.readbackView, entry.buffer.get(), siz);
    if (recordedReadbacks == readbackEntries.size()) {
        readbackEntries.push_back(std::make_unique<ReadbackEntry>());
    }
    ReadbackEntry& readbackEntry = *readbackEntries[recordedReadbacks];
    // Sized by the entry rather than by the range, because rows land at the same offset here as in
    // the entry.
    if (readbackEntry.capacity < entry.capacity || readbackEntry.buffer == nullptr) {
        readbackEntry.buffer = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(entry.capacity));
        readbackEntry.capacity = readbackEntry.buffer != nullptr ? entry.capacity : 0;
    }
    if (readbackEntry.set == nullptr) {
        readbackEntry.set = std::make_unique<FramebufferReadbackDescriptorSet>(device);
    }
    if (view == nullptr || readbackEntry.buffer == nullptr || readbackEntry.set->get() == nullptr) {
        return false;
    }
    readbackEntry.set->get()->setBuffer(readbackEntry.set->outputIndex, entry.buffer.get(), entry.capacity, nullptr,
                                        view);
    // Advanced after the last check, so a failed call takes no slot and results stay in step with
    // the calls that returned true.
    recordedReadbacks++;

    rhi::RenderCommandList* list = worker->commandList.get();
    if (moved != nullptr) {
        const rhi::RenderBufferBarrier toCopy[] = {{entry.buffer.get(), RenderBufferAccess::WRITE},
                                                   {moved->buffer.get(), RenderBufferAccess::READ}};
        list->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
        // The old capacity is below `needed` and the new one is at least that, so the whole old
        // buffer fits.
        list->copyBufferRegion(entry.buffer.get(), moved->buffer.get(), moved->capacity);
    }
    const rhi::RenderBufferBarrier toCompute = {entry.buffer.get(), RenderBufferAccess::WRITE};
    const rhi::RenderTextureBarrier toRead = {target.readTexture(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COMPUTE, &toCompute, 1, &toRead, 1);

    const rhi::RenderPipeline* pipeline = library.fbReadback.get();
    const rhi::RenderPipelineLayout* layout = library.fbReadbackLayout.get();
    if (fmt == DepthFormat) {
        const bool multisampled = target.sampleCount() >= 2;
        pipeline = multisampled ? library.fbReadbackFormat5MS.get() : library.fbReadbackFormat5.get();
        layout = multisampled ? library.fbReadbackFormat5MSLayout.get() : library.fbReadbackFormat5Layout.get();
    }
    FbCommonCB constants;
    // The dispatch covers just the requested rows and counts them from 0, so the first row is
    // passed separately.
    constants.offset[1] = rowStart;
    constants.resolution[0] = width;
    constants.resolution[1] = rowEnd - rowStart;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.ditherPattern = ditherMode;
    constants.ditherRandomSeed = ditherSeed;
    constants.usesHDR = library.usesHDR ? 1 : 0;
    list->setPipeline(pipeline);
    list->setComputePipelineLayout(layout);
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(readbackEntry.set->get(), 0);
    list->setComputeDescriptorSet(targetSet->get(), 1);
    // Wide groups: a software device pays for every group it starts.
    list->dispatch((width + 63) / 64, (rowEnd - rowStart + 3) / 4, 1);

    const rhi::RenderBufferBarrier toReadback[] = {{entry.buffer.get(), RenderBufferAccess::READ},
                                                   {readbackEntry.buffer.get(), RenderBufferAccess::WRITE}};
    list->barriers(RenderBarrierStage::COPY, toReadback, 2, nullptr, 0);
    // Rows from 100 at 640 bytes each start at 64000 in both buffers. The offset given to
    // takeNextReadback counts the same way, from the start of the image.
    const uint64_t offset = uint64_t(rowStart) * bytesPerRow;
    list->copyBufferRegion({readbackEntry.buffer.get(), offset}, {entry.buffer.get(), offset},
                           uint64_t(rowEnd - rowStart) * bytesPerRow);
    return true;
}

// Call once for each readback that returned true, in the same order and after the GPU has
// finished. `out` must have room for `length` bytes.
bool FramebufferStorage::takeNextReadback(uint64_t offset, uint64_t length, uint8_t* out) {
    if (copiedReadbacks >= recordedReadbacks) {
        return false;
    }
    // The slot is used up even if the copy below fails, which keeps later calls matched to their
    // readbacks.
    ReadbackEntry& entry = *readbackEntries[copiedReadbacks++];
    if (offset + length > entry.capacity) {
        return false;
    }
    const uint8_t* mapped = static_cast<const uint8_t*>(entry.buffer->map());
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(out, mapped + offset, size_t(length));
    entry.buffer->unmap();
    return true;
}

void FramebufferStorage::recycle() {
    // The next frame compares with the image uploaded (or read back) last, so that entry is
    // the one kept, whichever position it has in the list.
    if (usedEntries > 1) {
        // With three entries used, entry 2 trades places with entry 0, and slots 1 and 2 are free
        // for reuse. An index kept for entryBuffer may therefore name another buffer afterwards.
        std::swap(entries[0], entries[usedEntries - 1]);
        usedEntries = 1;
    }
    recordedReadbacks = 0;
    copiedReadbacks = 0;
}

} // namespace RO64
