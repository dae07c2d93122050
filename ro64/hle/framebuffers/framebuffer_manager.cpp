/*
 * Keeps one record per framebuffer start address and tracks how each relates to guest memory.
 * Lookups stamp the record they return with the manager frame, and eraseIdle later drops those
 * whose stamp has aged. Change detection is a cycle: once drawn pixels are in guest memory their
 * hash is stored, and checkRAMChanges later reports records whose bytes hash differently. Drawn
 * records are recognised by a nonzero frameHeight, so they must be collected before
 * resetFrameState zeroes it. Records sit behind unique_ptr, so pointers handed out survive growth
 * of the map but not an erase.
 */
#include "ro64/hle/framebuffers/framebuffer_manager.h"

#include <algorithm>

#include "ro64/hle/framebuffers/growable_byte_buffer.h"
#include "ro64/hle/framebuffers/guest_memory.h"

namespace RO64 {

size_t FramebufferManager::AddressHash::operator()(uint32_t address) const {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int i = 0; i < 4; i++) {
        hash ^= (address >> (8 * i)) & 0xFF;
        hash *= 0x100000001B3ull;
    }
    return size_t(hash);
}

FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    std::unique_ptr<Framebuffer>& slot = framebuffers[address];
    if (slot == nullptr) {
        slot = std::make_unique<Framebuffer>();
    }
    Framebuffer& framebuffer = *slot;
    framebuffer.lastUsedFrame = frame;
    const bool widthChanged = framebuffer.width != width;
    const bool sizChanged = framebuffer.siz != siz;
    // The flags accumulate over requests. A new record starts with width 0, so its first request
    // with a nonzero width raises widthChanged too.
    framebuffer.widthChanged |= widthChanged;
    framebuffer.sizChanged |= sizChanged;
    if (!widthChanged && !sizChanged) {
        // Asking for 240 rows and then 200 in one frame keeps 240; after resetFrameState the 200
        // would stand.
        height = std::max(height, framebuffer.frameHeight);
    } else {
        framebuffer.rowsInTarget = 0;
    }
    framebuffer.height = height;
    framebuffer.frameHeight = height;
    framebuffer.siz = siz;
    framebuffer.width = width;
    // At siz 2 and width 320 a row takes 640 bytes, so 240 rows end 153600 bytes after the
    // address.
    framebuffer.startAddress = address;
    // Display lists can ask for any size: the end stays within the 32-bit address space.
    const uint64_t end = uint64_t(address) + uint64_t(height) * framebuffer.bytesPerRow();
    framebuffer.endAddress = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
    return framebuffer;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    auto found = framebuffers.find(address);
    if (found == framebuffers.end()) {
        return nullptr;
    }
    found->second->lastUsedFrame = frame;
    return found->second.get();
}

Framebuffer* FramebufferManager::findLatest(uint32_t start, uint32_t end) {
    Framebuffer* latest = nullptr;
    for (auto& [address, framebuffer] : framebuffers) {
        // On equal stamps the record visited later wins, and the map's order is unspecified. Only
        // the winner counts as used this frame.
        if (framebuffer->overlaps(start, end) &&
            (latest == nullptr || framebuffer->modificationStamp >= latest->modificationStamp)) {
            latest = framebuffer.get();
        }
    }
    if (latest != nullptr) {
        latest->lastUsedFrame = frame;
    }
    return latest;
}

void FramebufferManager::markOverwritten(const Framebuffer& framebuffer, uint32_t start, uint32_t end) {
    for (auto& [address, other] : framebuffers) {
        if (other.get() != &framebuffer && other->overlaps(start, end)) {
            other->overwritten = true;
        }
    }
}

void FramebufferManager::eraseFramebuffers(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

void FramebufferManager::eraseIdle(uint64_t frames) {
    // With `frames` at 1, a record used in the current frame has age 0 and stays, while one last
    // used a frame earlier goes.
    std::erase_if(framebuffers, [&](const auto& entry) { return frame - entry.second->lastUsedFrame >= frames; });
    texturePool.destroyIdle(frames);
}

void FramebufferManager::resetFrameState() {
    for (auto& [address, framebuffer] : framebuffers) {
        framebuffer->frameHeight = 0;
        std::fill(std::begin(framebuffer->ditherCounts), std::end(framebuffer->ditherCounts), 0);
    }
}

void FramebufferManager::nextFrame() {
    texturePool.releaseAll();
    reinterpretations.clear();
    frame++;
}

void FramebufferManager::checkRAMChanges(std::span<const uint8_t> rdram, std::vector<Framebuffer*>& changed,
                                         bool store) {
    for (auto& [address, framebuffer] : framebuffers) {
        uint64_t hash = 0;
        // Without `store` the old hash remains, so the same record is reported again by the next
        // call. `changed` is appended to, not cleared.
        if (framebuffer->hashRAM(rdram, hash) && hash != framebuffer->ramHash) {
            changed.push_back(framebuffer.get());
            if (store) {
                framebuffer->ramHash = hash;
            }
        }
    }
}

void FramebufferManager::storeRAMHashes(std::span<const uint8_t> rdram) {
    std::vector<Framebuffer*> drawn;
    collectDrawnFramebuffers(drawn);
    storeRAMHashes(rdram, drawn);
}

void FramebufferManager::collectDrawnFramebuffers(std::vector<Framebuffer*>& drawn) {
    drawn.clear();
    for (auto& [address, framebuffer] : framebuffers) {
        // bytesDrawn outlives resetFrameState, so frameHeight is what ties the record to this
        // frame.
        if (framebuffer->frameHeight != 0 && framebuffer->bytesDrawn != 0) {
            drawn.push_back(framebuffer.get());
        }
    }
}

void FramebufferManager::storeRAMHashes(std::span<const uint8_t> rdram, const std::vector<Framebuffer*>& drawn) {
    for (Framebuffer* framebuffer : drawn) {
        uint64_t hash = 0;
        if (framebuffer->hashRAM(rdram, hash)) {
            framebuffer->ramHash = hash;
        }
    }
}

void FramebufferManager::snapshotChanged(GrowableByteBuffer& snapshots, std::span<const uint8_t> rdram,
                                         uint32_t sequence) {
    std::vector<uint8_t> bytes;
    for (auto& [address, framebuffer] : framebuffers) {
        bytes.resize(framebuffer->bytesDrawn);
        if (readN64Bytes(rdram, framebuffer->startAddress, bytes.data(), bytes.size())) {
            snapshots.append(sequence, framebuffer->startAddress, bytes.data(), uint32_t(bytes.size()));
        }
    }
}

} // namespace RO64
