// The ring of four present entries between the display-list thread, which writes one when a
// retrace shows something new, and the thread that presents them. Whatever presents sits
// behind the hand-over hook.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/framebuffers/framebuffer_operation.h"
#include "ro64/hle/targets/texture_pool.h"

namespace RO64 {

class PresentQueue;

// One retrace to show.
struct Present {
    VIRegisterSnapshot vi;
    // The VI framebuffer's bytes from guest memory, for 16- and 32-bit framebuffers.
    std::vector<uint8_t> ramImage;
    // Carried out before showing; the first one's pooled texture is released afterwards.
    std::vector<FramebufferOperation> framebufferOperations;
    uint32_t overrideAddress = 0;     // the debugger's viewed framebuffer
    bool useOverrideAddress = false;  // show that one instead
    bool repeat = false;              // the paused game's last frame again; the slot stays
    uint64_t presentId = 0;
    uint64_t workloadId = 0;  // shown once that workload was processed
};

class PresentHandOver {
public:
    virtual ~PresentHandOver() = default;
    // The entry at `index` is complete; called before the cursor moves.
    virtual void presentWritten(PresentQueue& queue, uint32_t index) = 0;
    // Show the last written entry next, dropping older ones.
    virtual void skipToLatest(PresentQueue& queue) = 0;
    // Return once the present with that id was shown or the consumer stopped.
    virtual void waitForPresented(uint64_t id) = 0;
    virtual void waitForIdle() = 0;
};

class PresentQueue {
public:
    static constexpr uint32_t Size = 4;

    PresentQueue() = default;
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;

    // Without a hook the ring hands nothing over and the waits return at once.
    void setHandOver(PresentHandOver* handOver) { hook = handOver; }

    Present& writePresent() { return presents[writeCursor]; }
    uint32_t lastWrittenIndex() const { return (writeCursor + Size - 1) % Size; }
    void advanceWriteCursor();
    void skipToLatest();
    void waitForPresented(uint64_t id);
    void waitForIdle();

    std::array<Present, Size> presents;
    uint32_t writeCursor = 0;
    // Held while the display-list thread prepares framebuffer uploads in storage that the
    // present thread also uses.
    std::mutex mutex;
    // The application's debug option (F3): the present thread always shows the VI image from
    // guest memory, and presents are written at retraces even in "Present Early".
    std::atomic<bool> forceRAMOutput{false};
    // The pooled textures of the RAM images that presents draw.
    TexturePool ramOutputPool;

private:
    PresentHandOver* hook = nullptr;
};

} // namespace RO64
