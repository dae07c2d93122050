// Clears and presents a 640x480 window in a loop and reports frames per second. Run under
// xvfb-run with VK_LOADER_DRIVERS_SELECT='*lvp*' for the software driver. Vertical sync is off
// when the surface offers the immediate mode.

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/render_interface.h"

using namespace rhi;

namespace {

// One of two slots the loop uses in turn, so the next frame can be recorded while the GPU still
// works on the previous one. A slot's list and semaphores are used again only after its fence has
// been waited for. The submitted flag says whether a submission is outstanding; without it the
// first pass would wait on a fence that nothing is going to signal.
struct Frame {
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderCommandSemaphore> rendered;
    bool submitted = false;
};

} // namespace

constexpr const char* kUsage =
    "usage: rhi_present_bench [FRAMES=600]   (under xvfb-run, VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "Clears and presents a 640 x 480 window in a loop. Prints frames per second.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // Text that is not a number gives 0 here: then only the warm-up frames run and no rate is
    // printed.
    const int frameCount = argc > 1 ? std::atoi(argv[1]) : 600;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("rhi present", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PumpEvents();
    int status = 0;
    {
        // The device and everything made from it live in this inner block, so they are destroyed
        // before the window they present to.
        auto renderInterface = createVulkanInterface();
        auto device = renderInterface != nullptr ? renderInterface->createDevice() : nullptr;
        if (device == nullptr) {
            std::fprintf(stderr, "no Vulkan device\n");
            return 1;
        }
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        RenderSwapChainDesc desc;
        desc.window = renderWindowFromSDL(window);
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        auto swapChain = queue->createSwapChain(desc);
        // This is a request made before resize() builds the images; the line printed below reports
        // the mode actually in force.
        swapChain->setVsyncEnabled(false);
        if (!swapChain->resize()) {
            std::fprintf(stderr, "swap chain could not be made\n");
            return 1;
        }
        std::printf("device: %s\n", device->getDescription().name.c_str());
        std::printf("swap chain: %ux%u, %u images, vsync %s\n", swapChain->getWidth(), swapChain->getHeight(),
                    swapChain->getTextureCount(), swapChain->isVsyncEnabled() ? "on" : "off");

        std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
        // One framebuffer per image the swap chain really has, which may differ from the three
        // asked for. They are looked up by the acquired image index, not by the frame slot.
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture* attachments[] = {swapChain->getTexture(i)};
            RenderFramebufferDesc framebufferDesc;
            framebufferDesc.colorAttachments = attachments;
            framebufferDesc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(framebufferDesc));
        }
        Frame frames[2];
        for (Frame& frame : frames) {
            frame.list = queue->createCommandList();
            frame.fence = device->createCommandFence();
            frame.acquired = device->createCommandSemaphore();
            frame.rendered = device->createCommandSemaphore();
        }

        // These frames are presented but not counted, and the clock starts when n reaches 30. With
        // the default 600 the loop runs 630 times and presented ends at 600.
        const int warmUp = 30;
        std::chrono::steady_clock::time_point start;
        int presented = 0;
        for (int n = 0; n < frameCount + warmUp; n++) {
            if (n == warmUp) {
                start = std::chrono::steady_clock::now();
            }
            SDL_PumpEvents();
            Frame& frame = frames[n % 2];
            // Recording over a list the GPU is still executing is not allowed, so the slot's
            // earlier submission must finish first. This also keeps the CPU at most two frames
            // ahead.
            if (frame.submitted) {
                queue->waitForCommandFence(frame.fence.get());
                frame.submitted = false;
            }
            uint32_t index = 0;
            if (!swapChain->acquireTexture(frame.acquired.get(), &index)) {
                std::fprintf(stderr, "acquire failed\n");
                status = 1;
                break;
            }
            RenderTexture* texture = swapChain->getTexture(index);
            RenderCommandList* list = frame.list.get();
            list->begin();
            const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
            list->setFramebuffer(framebuffers[index].get());
            // Rises from 0 to 59/60 and starts again every 60 frames; n = 45 gives 0.75, so red is
            // 0.75 and blue 0.25.
            const float shade = float(n % 60) / 60.0f;
            list->clearColor(0, {shade, 0.2f, 1.0f - shade, 1.0f});
            // The image has to be in the present layout before it is handed back to the swap
            // chain.
            const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
            list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
            list->end();
            const RenderCommandList* lists[] = {list};
            RenderCommandSemaphore* waits[] = {frame.acquired.get()};
            RenderCommandSemaphore* signals[] = {frame.rendered.get()};
            // The clear waits for the acquired image through one semaphore and announces its end
            // through the other, which present() takes; the fence tells the CPU when the slot is
            // free again.
            queue->executeCommandLists(lists, 1, waits, 1, signals, 1, frame.fence.get());
            frame.submitted = true;
            if (!swapChain->present(index, signals, 1)) {
                std::fprintf(stderr, "present failed\n");
                status = 1;
                break;
            }
            if (n >= warmUp) {
                presented++;
            }
        }
        // If the loop broke off during warm-up, start was never set and this value means nothing;
        // presented is then 0, which keeps it from being printed.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Up to two submissions may still be running, also after an early break, and their lists,
        // fences and semaphores must not be destroyed before they end.
        for (Frame& frame : frames) {
            if (frame.submitted) {
                queue->waitForCommandFence(frame.fence.get());
            }
        }
        if (presented > 0) {
            bench::printLoadAverage();
            std::printf("frames presented: %d in %.2f s\n", presented, seconds);
            std::printf("clear-and-present rate: %.1f frames per second (%.2f ms per frame)\n", presented / seconds,
                        seconds * 1000.0 / presented);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
