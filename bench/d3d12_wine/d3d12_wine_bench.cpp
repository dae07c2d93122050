// Records 10,000 draws into a Direct3D 12 command list under Wine after a warm-up recording,
// counting the heap allocations of the recording with a replaced operator new, and
// times it. Prints name-value lines. Started by build/bench/d3d12_wine_bench, which runs it
// under Wine in the build's prefix and answers --help.

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/counted_allocations.h"
#include "bench/load_average.h"
#include "tests/d3d12/wine/wine_test_device.h"

using namespace rhi;

namespace {

// Even, so the alternation in record gives 5,000 plain and 5,000 indexed draws; also the divisor
// of the printed time per draw.
constexpr uint32_t DrawCount = 10000;

// The pixel shader's color is the 16 bytes pushed before each draw, and POSITION must match the
// semantic name of the input element in main.
const char* const Shaders = R"(
cbuffer Constants : register(b0) { float4 color; };
float4 VSMain(float3 position : POSITION) : SV_Position { return float4(position, 1.0); }
float4 PSMain() : SV_Target { return color; }
)";

// Borrowed pointers: the owners are locals of main and must outlive every submission that uses
// them. The slot is held by value, so its address stays good for as long as the Scene does.
struct Scene {
    RenderTexture* target;
    RenderFramebuffer* framebuffer;
    RenderPipelineLayout* layout;
    RenderPipeline* pipeline;
    RenderBuffer* vertices;
    RenderBuffer* indices;
    RenderInputSlot slot;
};

// Records the same commands on each call, so a first call grows whatever the second one needs. It
// leaves the list ended but not submitted; the caller submits it and waits for the fence before
// recording into it again.
void record(RenderCommandList& list, const Scene& scene) {
    list.begin();
    RenderTextureBarrier barrier = {scene.target, RenderTextureLayout::COLOR_WRITE};
    list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list.setFramebuffer(scene.framebuffer);
    list.setGraphicsPipelineLayout(scene.layout);
    list.setPipeline(scene.pipeline);
    for (uint32_t i = 0; i < DrawCount; i++) {
        // The viewport's left edge runs from 0 to 31 and starts over (draw 33 gets 1), so its
        // right edge reaches at most 63 and stays inside the 64-pixel target. It differs from one
        // draw to the next, while the scissor is set again unchanged.
        const RenderViewport viewport = {float(i % 32), 0, 32, 32, 0, 1};
        const RenderRect scissor = {0, 0, 64, 64};
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        // Red alternates between 0 and 1, so the constants also change with each draw.
        const float color[4] = {float(i & 1), 0.5f, 0.0f, 1.0f};
        list.setGraphicsPushConstants(0, color);
        // 36 bytes are three positions of three floats, and the 6 bytes of the index view below
        // are three 16-bit indices. Both sizes are written out here and must follow the arrays in
        // main.
        const RenderVertexBufferView vertexView = {RenderBufferReference(scene.vertices), 36};
        list.setVertexBuffers(0, &vertexView, 1, &scene.slot);
        const RenderIndexBufferView indexView = {RenderBufferReference(scene.indices), 6, RenderFormat::R16_UINT};
        list.setIndexBuffer(&indexView);
        // Both draw calls are measured in equal parts. The indices are 0, 1, 2, so either one
        // draws the same triangle.
        if (i % 2 == 0) {
            list.drawInstanced(3, 1, 0, 0);
        } else {
            list.drawIndexedInstanced(3, 1, 0, 0, 0);
        }
    }
    // The same barrier record now takes the target out of COLOR_WRITE, which the next recording
    // asks for again at its start.
    barrier.layout = RenderTextureLayout::SHADER_READ;
    list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list.end();
}

} // namespace

int main() {
    D3D12Device* device = sharedWineTestDevice();
    if (device == nullptr) {
        std::fprintf(stderr, "no Direct3D 12 device\n");
        return 1;
    }
    TestSubmitter submitter(*device);
    auto target = device->createTexture(
        RenderTextureDesc::Texture2D(64, 64, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    // The 16 is the size in bytes of the shader's float4 color.
    const RenderPushConstantRange push = {0, 0, 0, 16, 0};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    // The pipeline below reads its vertices through an input layout, which a Direct3D 12 root
    // signature has to permit.
    layoutDesc.allowInputLayout = true;
    auto layout = device->createPipelineLayout(layoutDesc);
    const std::vector<uint8_t> vs = compileHlsl(Shaders, "VSMain", "vs_5_0");
    const std::vector<uint8_t> ps = compileHlsl(Shaders, "PSMain", "ps_5_0");
    auto vertexShader = device->createShader(vs.data(), vs.size(), "VSMain", RenderShaderFormat::DXIL);
    auto pixelShader = device->createShader(ps.data(), ps.size(), "PSMain", RenderShaderFormat::DXIL);
    // The stride of 12 bytes is one R32G32B32_FLOAT position, the only element in the slot.
    const RenderInputSlot slot = {0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement element = {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0};
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    auto pipeline = device->createGraphicsPipeline(desc);
    if (framebuffer == nullptr || pipeline == nullptr) {
        std::fprintf(stderr, "no framebuffer or pipeline\n");
        return 1;
    }
    const float positions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
    const uint16_t indices[] = {0, 1, 2};
    auto vertexBuffer =
        device->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(positions), RenderBufferFlag::VERTEX));
    auto indexBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(indices), RenderBufferFlag::INDEX));
    std::memcpy(vertexBuffer->map(0, nullptr), positions, sizeof(positions));
    vertexBuffer->unmap(0, nullptr);
    std::memcpy(indexBuffer->map(0, nullptr), indices, sizeof(indices));
    indexBuffer->unmap(0, nullptr);
    const Scene scene = {target.get(), framebuffer.get(), layout.get(), pipeline.get(),
                         vertexBuffer.get(), indexBuffer.get(), slot};

    const RenderCommandList* lists[] = {submitter.list.get()};
    // Warm-up: the per-thread scratch arrays grow to their working size.
    record(*submitter.list, scene);
    // The measured recording reuses this list, and Direct3D 12 forbids resetting a command
    // allocator while the GPU still runs its commands, hence the wait.
    submitter.queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, submitter.fence.get());
    submitter.queue->waitForCommandFence(submitter.fence.get());

    // The counter is read before the clock starts and again after it stops, so neither read is
    // timed. It covers operator new on all threads of the program, but not direct calls to malloc.
    const uint64_t before = allocationCount.load();
    const auto start = std::chrono::steady_clock::now();
    record(*submitter.list, scene);
    const auto recorded = std::chrono::steady_clock::now();
    const uint64_t during = allocationCount.load() - before;
    const RenderQueueResult result =
        submitter.queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, submitter.fence.get());
    submitter.queue->waitForCommandFence(submitter.fence.get());
    const auto executed = std::chrono::steady_clock::now();

    // The time covers the whole recording, with begin, both barriers and end spread over the
    // draws: 5 ms would print as 500 ns per draw.
    const double recordNs = std::chrono::duration<double, std::nano>(recorded - start).count();
    const double executeMs = std::chrono::duration<double, std::milli>(executed - recorded).count();
    bench::printLoadAverage();
    std::printf("d3d12_wine_draws %u\n", DrawCount);
    std::printf("d3d12_wine_heap_allocations_while_recording %llu\n", (unsigned long long)during);
    std::printf("d3d12_wine_record_ns_per_draw %.1f\n", recordNs / DrawCount);
    std::printf("d3d12_wine_submit_and_wait_ms %.2f\n", executeMs);
    // A single heap allocation while recording is enough for exit status 2, as is a failed
    // submission; 1 is returned when set-up fails.
    return during == 0 && result == RenderQueueResult::SUCCESS ? 0 : 2;
}
