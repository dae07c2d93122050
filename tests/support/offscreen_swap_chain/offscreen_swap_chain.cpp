/*
 * Stands in for a window's swap chain by drawing into ordinary textures and recording each
 * present. resize has to succeed before acquireTexture or present can, since both refuse while
 * there are no textures. acquireTexture hands out the textures in turn and signals the caller's
 * semaphore through an empty submission; present waits on the caller's semaphores, optionally
 * copies the texture to a buffer and appends a record. Both reuse one command list and one fence,
 * so each submission is waited for before the next. The records and their total are shared with
 * the test's thread under recordMutex.
 */
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"

#include <cstring>

namespace rhi_test {

// With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. Only the end of the whole buffer
// is checked, so an x past the width reads from a following row; past the end, or with nothing
// read back, the result is 0.
uint32_t OffscreenSwapChain::PresentRecord::pixel(uint32_t x, uint32_t y) const {
    const size_t offset = (size_t(y) * width + x) * 4;
    if (offset + 4 > pixels.size()) {
        return 0;
    }
    const uint8_t* p = &pixels[offset];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

OffscreenSwapChain::OffscreenSwapChain(rhi::RenderDevice* device, rhi::RenderCommandQueue* queue,
                                       const rhi::RenderSwapChainDesc& desc, uint32_t width, uint32_t height)
    : nextWidth(width), nextHeight(height), device(device), queue(queue), format(desc.format),
      textureCount(desc.textureCount) {
    list = queue->createCommandList();
    fence = device->createCommandFence();
}

OffscreenSwapChain::~OffscreenSwapChain() = default;

// The old textures go first, so a failing resize leaves the chain empty with size 0 and
// resizeNeeded unchanged. Failed attempts count in resizes too.
bool OffscreenSwapChain::resize() {
    resizes++;
    textures.clear();
    readback.reset();
    width = 0;
    height = 0;
    if (failingResizes > 0) {
        failingResizes--;
        return false;
    }
    // The test may change the next size at any moment. Reading it once keeps the textures, the
    // readback buffer and the reported size in agreement.
    const uint32_t newWidth = nextWidth;
    const uint32_t newHeight = nextHeight;
    for (uint32_t i = 0; i < textureCount; i++) {
        textures.push_back(device->createTexture(
            rhi::RenderTextureDesc::Texture2D(newWidth, newHeight, 1, format, rhi::RenderTextureFlag::RENDER_TARGET)));
    }
    readback = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(uint64_t(newWidth) * newHeight * 4));
    width = newWidth;
    height = newHeight;
    resizeNeeded = false;
    return true;
}

rhi::RenderTexture* OffscreenSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

// The list is empty because only the signal matters. Waiting for the fence lets the same list be
// recorded again right after.
void OffscreenSwapChain::submitSignal(rhi::RenderCommandSemaphore* semaphore) {
    list->begin();
    list->end();
    const rhi::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, &semaphore, 1, fence.get());
    queue->waitForCommandFence(fence.get());
}

bool OffscreenSwapChain::acquireTexture(rhi::RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (isEmpty() || signalSemaphore == nullptr) {
        return false;
    }
    if (failingAcquires > 0) {
        failingAcquires--;
        return false;
    }
    *textureIndex = nextIndex;
    // Three textures are handed out as 0, 1, 2, 0. A failed acquire does not advance the index,
    // and a resize does not reset it; it stays in range because every resize makes textureCount
    // textures.
    nextIndex = (nextIndex + 1) % uint32_t(textures.size());
    submitSignal(signalSemaphore);
    return true;
}

bool OffscreenSwapChain::present(uint32_t textureIndex, rhi::RenderCommandSemaphore** waitSemaphores,
                                 uint32_t waitSemaphoreCount) {
    if (isEmpty() || textureIndex >= textures.size()) {
        return false;
    }
    rhi::RenderTexture* texture = textures[textureIndex].get();
    // Read once, so that a switch flipped during the present cannot make the copy and the mapping
    // below disagree.
    const bool read = readBack;
    list->begin();
    if (read) {
        const rhi::RenderTextureBarrier toCopy = {texture, rhi::RenderTextureLayout::COPY_SOURCE};
        list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
            rhi::RenderTextureCopyLocation::Subresource(texture));
    }
    list->end();
    const rhi::RenderCommandList* lists[] = {list.get()};
    // Submitted even when nothing is copied, so that the caller's semaphores are still waited on.
    // After the fence the readback buffer holds the finished copy.
    queue->executeCommandLists(lists, 1, waitSemaphores, waitSemaphoreCount, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    PresentRecord record;
    record.time = clock();
    record.textureIndex = textureIndex;
    record.width = width;
    record.height = height;
    if (read) {
        record.pixels.resize(size_t(width) * height * 4);
        if (const void* mapped = readback->map()) {
            std::memcpy(record.pixels.data(), mapped, record.pixels.size());
            readback->unmap();
        }
    }
    {
        std::lock_guard lock(recordMutex);
        // The total goes on counting when old records are dropped, so numbers and waitForPresents
        // do not depend on keepRecords.
        record.number = ++presentTotal;
        if (!keepRecords) {
            presents.clear();
        }
        presents.push_back(std::move(record));
    }
    recordCondition.notify_all();
    return true;
}

std::vector<OffscreenSwapChain::PresentRecord> OffscreenSwapChain::records() {
    std::lock_guard lock(recordMutex);
    return presents;
}

size_t OffscreenSwapChain::presentCount() {
    std::lock_guard lock(recordMutex);
    return presentTotal;
}

// Counts from the first present ever made, not from this call, so it returns at once when the
// total is already reached.
bool OffscreenSwapChain::waitForPresents(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(recordMutex);
    return recordCondition.wait_for(lock, timeout, [&] { return presentTotal >= count; });
}

} // namespace rhi_test
