// Records 10,000 draws into a Vulkan command list after a warm-up recording and reports how
// many heap allocations the recording made (counted by a replaced operator new) and
// how long it took. Run with VK_LOADER_DRIVERS_SELECT='*lvp*' for the software driver.

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/counted_allocations.h"
#include "bench/load_average.h"
#include "bench/usage.h"
#include "colored_vertices_ps.h"
#include "colored_vertices_vs.h"
#include "rhi/render_interface.h"

using namespace rhi;

namespace {

// Seven packed floats, 28 bytes: the position at offset 0 and the colour at offset 12. The input
// elements and the slot stride in main depend on this layout.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

constexpr uint32_t DrawCount = 10000;

// Records one complete pass: target to colour output, all the draws, target to shader reading. It
// sets all its state afresh, so the warm-up and the measured call issue the same commands. The
// caller must have waited for the list's previous submission, since begin() starts the same list
// over.
void record(RenderCommandList* list, RenderTexture* target, RenderFramebuffer* framebuffer,
            RenderPipelineLayout* layout, RenderPipeline* pipeline, RenderBuffer* vertexBuffer,
            RenderBuffer* indexBuffer, const RenderInputSlot& slot) {
    list->begin();
    const RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer);
    list->setGraphicsPipelineLayout(layout);
    list->setPipeline(pipeline);
    for (uint32_t i = 0; i < DrawCount; i++) {
        // The x offset changes with each draw, so consecutive viewports are never equal. It runs
        // from 0 to 31, and with a width of 32 the right edge reaches at most 63, inside the
        // 64-pixel target.
        const RenderViewport viewport = {float(i % 32), 0, 32, 32, 0, 1};
        const RenderRect scissors[2] = {{0, 0, 64, 64}, {0, 0, 64, 64}};
        list->setViewports(&viewport, 1);
        list->setScissors(scissors, 1);
        // The view covers the three vertices of the one triangle, 3 * 28 = 84 bytes.
        const RenderVertexBufferView vertexViews[2] = {{RenderBufferReference(vertexBuffer, 0), 3 * sizeof(Vertex)},
                                                       {RenderBufferReference(vertexBuffer, 0), 3 * sizeof(Vertex)}};
        list->setVertexBuffers(0, vertexViews, 1, &slot);
        // Six bytes are the three 16-bit indices.
        const RenderIndexBufferView indexView = {RenderBufferReference(indexBuffer), 6, RenderFormat::R16_UINT};
        list->setIndexBuffer(&indexView);
        // Even draws go without indices and odd ones with them, so 5,000 of each kind are
        // recorded, while the index buffer is bound for both.
        if (i % 2 == 0) {
            list->drawInstanced(3, 1, 0, 0);
        } else {
            list->drawIndexedInstanced(3, 1, 0, 0, 0);
        }
    }
    const RenderTextureBarrier toRead = {target, RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    list->end();
}

} // namespace

constexpr const char* kUsage =
    "usage: rhi_record_bench   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "Records 10,000 draws into a Vulkan command list. Prints the heap allocations and the time.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    auto renderInterface = createVulkanInterface();
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "no Vulkan interface\n");
        return 1;
    }
    auto device = renderInterface->createDevice();
    if (device == nullptr) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    std::printf("device: %s\n", device->getDescription().name.c_str());
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    auto target = device->createTexture(
        RenderTextureDesc::Texture2D(64, 64, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto vs = device->createShader(colored_vertices_vs, sizeof(colored_vertices_vs), "VSMain", RenderShaderFormat::SPIRV);
    auto ps = device->createShader(colored_vertices_ps, sizeof(colored_vertices_ps), "PSMain", RenderShaderFormat::SPIRV);
    auto layout = device->createPipelineLayout(RenderPipelineLayoutDesc());
    const RenderInputSlot slot = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    // The last number in each row is the byte offset within Vertex: the colour follows three
    // 4-byte floats, hence 12.
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 12},
    };
    // The description holds plain pointers to the layout, shaders, slot and elements, so these
    // must outlive the createGraphicsPipeline call below.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vs.get();
    desc.pixelShader = ps.get();
    desc.depthClipEnabled = true;
    // Must agree with the format of the target texture, since the pipeline draws into a
    // framebuffer made from it.
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    auto pipeline = device->createGraphicsPipeline(desc);
    const Vertex vertices[] = {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {-1, 1, 0, 0, 0, 1, 1}};
    const uint16_t indices[] = {0, 1, 2};
    auto vertexBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(vertices), RenderBufferFlag::VERTEX));
    auto indexBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(indices), RenderBufferFlag::INDEX));
    // Upload buffers can be written directly by the CPU, so the vertices and indices need no copy
    // commands.
    std::memcpy(vertexBuffer->map(), vertices, sizeof(vertices));
    vertexBuffer->unmap();
    std::memcpy(indexBuffer->map(), indices, sizeof(indices));
    indexBuffer->unmap();

    const RenderCommandList* lists[] = {list.get()};
    // Warm-up: the per-thread scratch arrays grow to their working size.
    record(list.get(), target.get(), framebuffer.get(), layout.get(), pipeline.get(), vertexBuffer.get(),
           indexBuffer.get(), slot);
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // The same list is recorded again below, which is not allowed while the GPU still executes it.
    queue->waitForCommandFence(fence.get());

    // The counter is read right before and right after the recording, so allocations made by
    // setup, submission and printing stay out of the figure.
    const uint64_t before = allocationCount.load();
    const auto start = std::chrono::steady_clock::now();
    record(list.get(), target.get(), framebuffer.get(), layout.get(), pipeline.get(), vertexBuffer.get(),
           indexBuffer.get(), slot);
    const auto recorded = std::chrono::steady_clock::now();
    const uint64_t during = allocationCount.load() - before;
    // Runs the measured recording as well, which gives the separate submit-and-wait time; the
    // fence is used a second time after its first wait has returned.
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    const auto executed = std::chrono::steady_clock::now();

    const double recordMs = std::chrono::duration<double, std::milli>(recorded - start).count();
    const double executeMs = std::chrono::duration<double, std::milli>(executed - recorded).count();
    bench::printLoadAverage();
    std::printf("draws recorded: %u (each with viewport, scissor, vertex and index buffer)\n", DrawCount);
    std::printf("heap allocations while recording: %llu\n", (unsigned long long)during);
    // Milliseconds times 1e6 are nanoseconds: a recording of 5 ms over 10,000 draws prints 500 ns
    // per draw.
    std::printf("record time: %.2f ms (%.1f ns per draw)\n", recordMs, recordMs * 1e6 / DrawCount);
    std::printf("submit and wait: %.2f ms\n", executeMs);
    // Any allocation during the measured recording makes the run fail with 2, which a script can
    // tell from the 1 returned when there is no interface or device.
    return during == 0 ? 0 : 2;
}
