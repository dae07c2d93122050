/*
 * Moves a framebuffer's pixels between RDRAM and the GPU and keeps the draw statistics that
 * readback needs. Uploads gather their rows in ramImage, from RDRAM or from a stored snapshot, and
 * then pass them to storage, either into a texture the caller has or into one taken from the pool.
 * The other way takes two calls: readback hands a render target to storage, and copyReadbackToRAM
 * later takes the results in turn and writes them to RDRAM. As ramImage is shared by the upload
 * paths, each load replaces the previous one.
 */
#include "ro64/hle/framebuffers/framebuffer.h"

#include <xxhash.h>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/framebuffers/growable_byte_buffer.h"
#include "ro64/hle/framebuffers/guest_memory.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

void Framebuffer::addDrawCounts(const uint32_t counts[4]) {
    for (int i = 0; i < 4; i++) {
        ditherCounts[i] += counts[i];
    }
}

// The mode with the most draws wins. A tie goes to the lowest number, and without any draws the
// result is 0.
uint32_t Framebuffer::dominantDitherMode() const {
    uint32_t dominant = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherCounts[i] > ditherCounts[dominant]) {
            dominant = i;
        }
    }
    return dominant;
}

// Leaves the dither counts, the last write type and the modified region alone.
void Framebuffer::clearFlags() {
    widthChanged = false;
    sizChanged = false;
    overwritten = false;
}

void Framebuffer::clearModifiedRegion() {
    lastWriteType = NoWrite;
    modifiedRegion = FixedRect();
}

// Covers only the bytesDrawn bytes from the start address, as they lie in rdram and not through
// readN64Bytes, so the result compares only with hashes taken the same way. On failure hash keeps
// its old value.
bool Framebuffer::hashRAM(std::span<const uint8_t> rdram, uint64_t& hash) const {
    if (!guestRangeValid(rdram.size(), startAddress, bytesDrawn)) {
        return false;
    }
    hash = XXH3_64bits(rdram.data() + startAddress, bytesDrawn);
    return true;
}

// Fills ramImage with whole rows, counted from the framebuffer's start at its own width and pixel
// size. On failure or with zero rows ramImage is left empty, so no stale pixels remain for an
// upload.
bool Framebuffer::loadRows(std::span<const uint8_t> rdram, uint32_t rowStart, uint32_t rows) {
    const uint64_t bytesPerRow = this->bytesPerRow();
    const uint64_t length = uint64_t(rows) * bytesPerRow;
    ramImage.resize(size_t(length));
    if (length == 0 ||
        !readN64Bytes(rdram, startAddress + uint64_t(rowStart) * bytesPerRow, ramImage.data(), length)) {
        ramImage.clear();
        return false;
    }
    return true;
}

// Returns 0 when the rows cannot be read, the same value that uploadImage treats as a failed
// upload.
uint32_t Framebuffer::uploadRAM(RenderWorker* worker, PooledTexture& pooled, std::span<const uint8_t> rdram,
                                uint32_t rowStart, uint32_t rows, uint8_t uploadFmt, bool noCompare,
                                const ShaderLibrary& library) {
    if (!loadRows(rdram, rowStart, rows)) {
        return 0;
    }
    return storage.uploadRAM(worker, pooled, width, rows, siz, uploadFmt, ramImage, noCompare, library);
}

// Expects ramImage to hold exactly these rows already; both copy methods fill it first. The caller
// receives the pooled texture and has to release it.
PooledTexture* Framebuffer::uploadImage(RenderWorker* worker, TexturePool& pool, uint32_t type, uint8_t uploadFmt,
                                        uint32_t rows, const ShaderLibrary& library) {
    PooledTexture* pooled = pool.get(worker->device, type, width, rows, library.usesHDR);
    if (pooled == nullptr) {
        return nullptr;
    }
    if (storage.uploadRAM(worker, *pooled, width, rows, siz, uploadFmt, ramImage, true, library) == 0) {
        // A failed upload gives the texture back at once, since the caller gets only null and
        // could not release it.
        pool.release(pooled->id);
        return nullptr;
    }
    return pooled;
}

PooledTexture* Framebuffer::copyRAMToPooledTexture(RenderWorker* worker, TexturePool& pool, uint32_t type,
                                                   uint8_t uploadFmt, std::span<const uint8_t> rdram,
                                                   uint32_t rowStart, uint32_t rows, const ShaderLibrary& library) {
    if (!loadRows(rdram, rowStart, rows)) {
        return nullptr;
    }
    return uploadImage(worker, pool, type, uploadFmt, rows, library);
}

PooledTexture* Framebuffer::copySnapshotToPooledTexture(RenderWorker* worker, const GrowableByteBuffer& snapshots,
                                                        TexturePool& pool, uint32_t type, uint8_t uploadFmt,
                                                        uint32_t sequence, uint32_t rowStart, uint32_t rows,
                                                        const ShaderLibrary& library) {
    // Snapshots hold the framebuffer's bytes from its start, in N64 byte order.
    const std::optional<GrowableByteBuffer::Record> record = snapshots.find(sequence, startAddress);
    // The lookup needs both the sequence and this framebuffer's start address, so a snapshot of
    // another framebuffer does not match.
    if (!record.has_value()) {
        return nullptr;
    }
    const uint64_t bytesPerRow = this->bytesPerRow();
    const uint64_t offset = uint64_t(rowStart) * bytesPerRow;
    const uint64_t length = uint64_t(rows) * bytesPerRow;
    const std::span<const uint8_t> bytes = snapshots.data(*record);
    // The snapshot may be shorter than the rows asked for. The check must come before the copy,
    // which would otherwise run past the span's end.
    if (length == 0 || offset + length > bytes.size()) {
        return nullptr;
    }
    // The bytes are copied as they are, with no readN64Bytes, since they already have the order
    // that uploads expect.
    ramImage.assign(bytes.begin() + offset, bytes.begin() + offset + length);
    return uploadImage(worker, pool, type, uploadFmt, rows, library);
}

// The pixel size is the framebuffer's own, while width and format come from the caller. The dither
// mode is the one most draws used up to this call.
bool Framebuffer::readback(RenderWorker* worker, RenderTarget& target, uint32_t readWidth, uint32_t rowStart,
                           uint32_t rowEnd, uint8_t readFmt, uint32_t ditherSeed, const ShaderLibrary& library) {
    return storage.readback(worker, target, readWidth, rowStart, rowEnd, siz, readFmt, dominantDitherMode(),
                            ditherSeed, library);
}

bool Framebuffer::copyReadbackToRAM(std::span<uint8_t> rdram, uint32_t readWidth, uint32_t rowStart,
                                    uint32_t rowEnd) {
    // The row size follows readWidth, not the framebuffer's width, so the arguments have to match
    // those of the readback being taken.
    const uint64_t bytesPerRow = bytesForWidth(readWidth);
    const uint64_t offset = uint64_t(rowStart) * bytesPerRow;
    // An empty or reversed row range gives length 0 instead of a wrapped difference. At 640 bytes
    // a row, rows 10 to 20 give offset 6400 and length 6400.
    const uint64_t length = rowEnd > rowStart ? uint64_t(rowEnd - rowStart) * bytesPerRow : 0;
    // The readback is taken even when it cannot be written, so that the next call gets the
    // next one.
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // takeNextReadback stands first in the condition so that it also runs for length 0; swapping
    // the operands would leave that readback in the queue for the next call.
    if (!storage.takeNextReadback(offset, length, bytes.data()) || length == 0) {
        return false;
    }
    // The same offset serves as the position in the readback and as the distance from the start
    // address in RDRAM.
    return writeN64Bytes(rdram, startAddress + offset, bytes.data(), length);
}

} // namespace RO64
