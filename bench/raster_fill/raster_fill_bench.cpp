// Fill rate of the raster shaders at 1280 × 960, in one run on one device: a plain textured shader
// with dual-source blending (the reference), the ubershader drawing a two-cycle textured
// description (texel 0 × texel 1, then × shade; two 32 × 32 textures with wrapping masks; drawn
// as rectangles), and that description's specialized shader. The description is measured
// point-sampled and with the RDP's three-texel filter. Each figure is in Mpixels/s and as a ratio
// to the reference, by the clock and by the process's CPU time (on a machine that others share
// the second moves less with their load). Also the time from the ubershader's construction to
// waitForPipelines, its eight variants built on eight threads. Run with
// VK_LOADER_DRIVERS_SELECT='*lvp*' for the software driver.
//
//   raster_fill_bench [ROUNDS]   rounds of one submission of 16 full-target rectangles each (default 9)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/render_interface.h"
#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/shaders/modules/benchPlainTexturedPS.h"
#include "ro64/shaders/modules/benchPlainTexturedVS.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/raster_pipeline.h"
#include "ro64/shaders/raster_shader.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/shader_records.h"
#include "ro64/shaders/ubershader.h"
#include "ro64/shaders/ubershader_modules.h"

namespace {

using namespace RO64;
using Clock = std::chrono::steady_clock;

constexpr uint32_t Width = 1280;
constexpr uint32_t Height = 960;
// One submission covers 1280 × 960 × 16 = 19,660,800 pixels, the 19.66 Mpixels that fill divides
// by the time.
constexpr uint32_t DrawsPerSubmission = 16;
constexpr uint32_t TextureSize = 32;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time summed over all threads of the process, so it can grow faster than the wall clock when
// a driver shades on several cores.
double processSeconds() {
    timespec time;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Takes a copy, so the caller's values keep their round order. The list must not be empty; nine
// values give index 4, the middle one, and an even count gives the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The description: two cycles, texel 0 × texel 1 then × shade; the blender passes its first
// cycle and stores the second without force blend. Both tiles wrap (native sampler 1).
ShaderDescription twoCycleTextured(bool filtered) {
    // The two variants differ only in the filter bits of omH, so a gap between their figures comes
    // from texture filtering. bindBuffers and makeShaders both call this, which keeps the
    // ubershader's records and the specialized shaders on the same description.
    ShaderDescription d;
    // Cycle 0: (TEXEL0 - 0) × TEXEL1 + 0; cycle 1: (COMBINED - 0) × SHADE + 0; alpha alike.
    d.ccL = 1u << 20 | 2u << 15 | 1u << 12 | 2u << 9 | 0u << 5 | 4u;
    // In these fields 15 (colour) and 7 (colour and alpha) select zero, which leaves A × C in each
    // cycle. The 0 at bit 21 and the 4 at bit 18 are the second alpha cycle's COMBINED and SHADE.
    d.ccH = 15u << 28 | 15u << 24 | 0u << 21 | 4u << 18 | 7u << 15 | 7u << 12 | 7u << 9 | 7u << 6 | 7u << 3 | 7u;
    d.omL = (0u << 30 | 3u << 26 | 0u << 22 | 2u << 18) | (0u << 28 | 0u << 24 | 1u << 20 | 0u << 16);
    // Bit 20 selects two-cycle mode; the value 2 at bit 12 turns on the RDP's texture filter, and
    // 0 there leaves point sampling.
    d.omH = 1u << 20 | (filtered ? 2u << 12 : 0u);
    d.flags = 1u << 0 | RenderFlag::NoFlatColor | 1u << 17 | 1u << 18 | 1u << 19 | 1u << 23;
    return d;
}

// Owns the device and everything drawn with it. The calls build on each other: setUp makes the
// targets, textures and buffers, makeUbershader the pipeline layout that makeShaders and submit
// need, and only then can fill time a pipeline. The pipeline getters return pointers into this
// object, so they hold only while it lives.
class Bench {
public:
    bool setUp() {
        renderInterface = rhi::createVulkanInterface();
        device = renderInterface != nullptr ? renderInterface->createDevice() : nullptr;
        if (device == nullptr) {
            std::fputs("no Vulkan device\n", stderr);
            return false;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Raster fill", rhi::RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        // The library has to be set up before its sampler tables are handed to the raster
        // descriptor set below.
        if (!worker->valid() || !library->setupCommonShaders(renderInterface.get(), device.get())) {
            return false;
        }
        rasterSet = std::make_unique<RasterDescriptorSet>(library->linearSamplerTable(), library->nearestSamplerTable(),
                                                          device->getCapabilities().raytracing, device.get());
        textures = std::make_unique<TextureArrayDescriptorSet>(TextureArrayDescriptorSet::MaxTextures, device.get());
        framebufferSet = std::make_unique<FramebufferRendererDrawDescriptorSet>(device.get());
        color = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            Width, Height, 1, renderTargetColorFormat(false), rhi::RenderTextureFlag::RENDER_TARGET));
        depth = device->createTexture(rhi::RenderTextureDesc::Texture2D(Width, Height, 1, rhi::RenderFormat::D32_FLOAT,
                                                                        rhi::RenderTextureFlag::DEPTH_TARGET));
        // Checked before the framebuffer description takes the raw target pointers.
        if (rasterSet->get() == nullptr || textures->get() == nullptr || framebufferSet->get() == nullptr ||
            color == nullptr || depth == nullptr) {
            return false;
        }
        const rhi::RenderTexture* attachments[] = {color.get()};
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth.get();
        framebuffer = device->createFramebuffer(desc);
        // The chain stops at the first failure. makeTextures and bindBuffers write into the
        // descriptor sets made above, so they cannot move ahead of them.
        return framebuffer != nullptr && makeTextures() && bindBuffers() && makeVertices();
    }

    // The ubershader made and waited for, and the seconds that took.
    double makeUbershader() {
        // The clock spans construction and the wait, because the constructor may return while its
        // threads are still building pipelines; 8 is the thread count named in the printed figure.
        const Clock::time_point start = Clock::now();
        ubershader = std::make_unique<Ubershader>(device.get(), rhi::RenderShaderFormat::SPIRV, MultisamplingState(),
                                                  *library, 8);
        ubershader->waitForPipelines();
        return secondsSince(start);
    }

    bool makeShaders() {
        // Needs makeUbershader first. Both specialized shaders and the plain pipeline are made
        // with the ubershader's layout, which lets submit bind the same descriptor sets and push
        // constants for any of them.
        if (ubershader->pipelineLayout() == nullptr || !loadUbershaderSpirvModules(slots)) {
            return false;
        }
        const MultisamplingState multisampling;
        ShaderCompiler compiler;
        RasterShaderRequest request;
        request.device = device.get();
        request.shaderFormat = rhi::RenderShaderFormat::SPIRV;
        request.multisampling = &multisampling;
        request.compiler = &compiler;
        request.spirvShaders = &slots;
        // The index doubles as the draw number: 0 is point-sampled and 1 filtered, the same order
        // as the records in bindBuffers.
        for (int filtered = 0; filtered < 2; filtered++) {
            request.description = twoCycleTextured(filtered != 0);
            specialized[filtered] = RasterShader::create(request, ubershader->pipelineLayout());
            if (specialized[filtered] == nullptr) {
                return false;
            }
        }

        plainVertexShader = device->createShader(ShaderModules::benchPlainTexturedVS.data(),
                                                 ShaderModules::benchPlainTexturedVS.size_bytes(), "VSMain",
                                                 rhi::RenderShaderFormat::SPIRV);
        plainPixelShader = device->createShader(ShaderModules::benchPlainTexturedPS.data(),
                                                ShaderModules::benchPlainTexturedPS.size_bytes(), "PSMain",
                                                rhi::RenderShaderFormat::SPIRV);
        RasterPipelineSetup setup;
        setup.device = device.get();
        setup.pipelineLayout = ubershader->pipelineLayout();
        setup.vertexShader = plainVertexShader.get();
        setup.pixelShader = plainPixelShader.get();
        // The reference blends too, so its figure includes the cost of blending and not of
        // texturing alone.
        setup.switches.blend = true;
        plain = createRasterPipeline(setup);
        return plain != nullptr;
    }

    // Mpixels per second of one submission of a pipeline, by the clock and by the CPU time of every
    // thread of the process (the software driver's included): on a machine that others share the
    // second moves less with their load.
    struct Rate {
        double wall = 0.0;
        double cpu = 0.0;
    };
    // `draw` is 0 for the point-sampled description, 1 for the filtered one.
    Rate fill(const rhi::RenderPipeline* pipeline, uint32_t draw) {
        // The CPU clock starts first and is read last, as a braced list is evaluated left to
        // right. If a submission took 0.1 s and 0.8 s of CPU time over eight threads, wall would
        // be 19.66 / 0.1 = 196.6 and cpu 19.66 / 0.8 = 24.6.
        const double cpuStart = processSeconds();
        const Clock::time_point start = Clock::now();
        // The time runs until submit returns, so it includes the end of the RenderWorkerExecution
        // scope inside it.
        submit(pipeline, draw);
        const double pixels = double(Width) * Height * DrawsPerSubmission / 1e6;
        return {pixels / secondsSince(start), pixels / (processSeconds() - cpuStart)};
    }

    const rhi::RenderPipeline* plainPipeline() const { return plain.get(); }
    const rhi::RenderPipeline* ubershaderPipeline() const { return ubershader->pipelineFor(false, false, false); }
    // The bool serves as the array index, false for 0 and true for 1; makeShaders must have
    // succeeded, or the entry is null.
    const rhi::RenderPipeline* specializedPipeline(bool filtered) const { return specialized[filtered]->pipeline(); }

private:
    // Gives null when the buffer cannot be made, which callers have to check. Small data still
    // gets a 256-byte buffer: the six positions take 6 × 16 = 96 bytes, and the rest stays
    // unwritten.
    std::unique_ptr<rhi::RenderBuffer> upload(const void* data, size_t size, uint32_t flags) {
        std::unique_ptr<rhi::RenderBuffer> buffer =
            device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(std::max<size_t>(size, 256), flags));
        if (buffer != nullptr) {
            std::memcpy(buffer->map(), data, size);
            buffer->unmap();
        }
        return buffer;
    }

    bool makeTextures() {
        std::vector<uint32_t> texels(TextureSize * TextureSize);
        // Declared before the execution, so that on an early return the execution ends first and
        // the buffers its copies read from are still there.
        std::vector<std::unique_ptr<rhi::RenderBuffer>> staging;
        RenderWorkerExecution execution(worker.get());
        for (uint32_t t = 0; t < 2; t++) {
            for (uint32_t i = 0; i < texels.size(); i++) {
                // Multiplying the index scatters the colours, wrapping at 32 bits, and t makes the
                // two textures differ. The OR makes each texel opaque: for t = 1, i = 0 it gives
                // 0xFF3779B9.
                texels[i] = (i * 2654435761u + t * 0x9E3779B9u) | 0xFF000000u;
            }
            std::unique_ptr<rhi::RenderTexture> texture = device->createTexture(rhi::RenderTextureDesc::Texture2D(
                TextureSize, TextureSize, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
            staging.push_back(upload(texels.data(), texels.size() * 4, rhi::RenderBufferFlag::NONE));
            if (texture == nullptr || staging.back() == nullptr) {
                return false;
            }
            rhi::RenderCommandList* list = worker->commandList.get();
            // The image must be in the copy layout before the copy and in the shader-read layout
            // before a draw samples it, hence a barrier on either side of the copy.
            const rhi::RenderTextureBarrier toCopy = {texture.get(), rhi::RenderTextureLayout::COPY_DEST};
            list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // The final TextureSize is the row length in texels: rows lie back to back in the
            // staging buffer, 32 × 4 = 128 bytes each.
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.get()),
                                    rhi::RenderTextureCopyLocation::PlacedFootprint(
                                        staging.back().get(), rhi::RenderFormat::R8G8B8A8_UNORM, TextureSize,
                                        TextureSize, 1, TextureSize));
            const rhi::RenderTextureBarrier toRead = {texture.get(), rhi::RenderTextureLayout::SHADER_READ};
            list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
            // Indices 1 and 2: the plain shader reads 1, the tiles 1 and 2.
            textures->get()->setTexture(textures->textures + 1 + t, texture.get(),
                                        rhi::RenderTextureLayout::SHADER_READ);
            // Moving the pointer leaves the texture where it is, so the recorded copy and the
            // descriptor still refer to it. The member keeps it alive for all later draws.
            tileTextures.push_back(std::move(texture));
        }
        // The execution is still open here, so the staging buffers go to a member instead of
        // ending with this function's locals.
        uploads = std::move(staging);
        return true;
    }

    template <typename T>
    bool bindStructured(uint32_t index, const std::vector<T>& records) {
        // The buffer is kept in the member because the descriptor only refers to it. The bound
        // range is the records' exact size, without the padding that upload may add.
        buffers.push_back(upload(records.data(), records.size() * sizeof(T), rhi::RenderBufferFlag::STORAGE));
        const rhi::RenderBufferStructuredView view = {uint32_t(sizeof(T)), 0};
        rasterSet->get()->setBuffer(index, buffers.back().get(), records.size() * sizeof(T), &view);
        return buffers.back() != nullptr;
    }

    // Takes the set as a parameter, since the frame constants belong to the raster set and the
    // target's constants to the framebuffer set.
    bool bindConstants(rhi::RenderDescriptorSet* set, uint32_t index, const void* data, size_t size) {
        buffers.push_back(upload(data, size, rhi::RenderBufferFlag::CONSTANT));
        set->setBuffer(index, buffers.back().get(), size);
        return buffers.back() != nullptr;
    }

    bool bindBuffers() {
        RDPParams rdp;
        rdp.primColor = {1.0f, 1.0f, 1.0f, 1.0f};
        RDPTile tile;
        tile.siz = 2;
        // 32 texels of 16 bits, the size that siz = 2 stands for, make a row of 64 bytes.
        tile.stride = 64;
        // The mask is given as a length in texels, not as the RDP's power of two, so coordinates
        // wrap after 32.
        tile.masks = tile.maskt = TextureSize;
        tile.shifts = tile.shiftt = 1.0f;
        // Tile corners count quarter texels: the last texel, 31, is 31 × 4 = 124.
        tile.lrs = tile.lrt = float((TextureSize - 1) * 4);
        tile.nativeSampler = 1;
        GPUTile gpuTile;
        gpuTile.ulScale = gpuTile.tcScale = {1.0f, 1.0f};
        gpuTile.texelMask[0] = gpuTile.texelMask[1] = 0xFFFFFFFF;
        gpuTile.textureDimensions = {float(TextureSize), float(TextureSize), 1.0f};
        GPUTile secondTile = gpuTile;
        // These must match the descriptor slots that makeTextures filled, 1 + t for t = 0 and 1.
        gpuTile.textureIndex = 1;
        secondTile.textureIndex = 2;
        // Draw 0 point-sampled, draw 1 filtered: each its own record and description.
        RenderIndices point;
        point.rdpTileCount = 2;
        // The copy keeps the tile fields, so both draws read the same two tiles; only the instance
        // index differs, and it selects the second entry of the per-instance records.
        RenderIndices filtered = point;
        filtered.instanceIndex = 1;
        FrameParams frame;
        FramebufferParams target;
        target.resolution = {float(Width), float(Height)};
        target.resolutionScale = {1.0f, 1.0f};
        // Per-draw arrays hold two entries in draw order, point-sampled then filtered, while the
        // tile arrays hold texel 0's tile and then texel 1's. Swapping entries in one array alone
        // would pair a draw with the wrong description or texture.
        return bindStructured(rasterSet->instanceRDPParams, std::vector<RDPParams>{rdp, rdp}) &&
               bindStructured(rasterSet->rdpTiles, std::vector<RDPTile>{tile, tile}) &&
               bindStructured(rasterSet->gpuTiles, std::vector<GPUTile>{gpuTile, secondTile}) &&
               bindStructured(rasterSet->instanceRenderIndices, std::vector<RenderIndices>{point, filtered}) &&
               bindStructured(rasterSet->dynamicRenderParams,
                              std::vector<RenderParams>{twoCycleTextured(false), twoCycleTextured(true)}) &&
               bindConstants(rasterSet->get(), rasterSet->frParams, &frame, sizeof(frame)) &&
               bindConstants(framebufferSet->get(), framebufferSet->fbParams, &target, sizeof(target));
    }

    // A rectangle over the whole target, two triangles in clip space; its texture coordinates
    // step a texel every 4 pixels.
    bool makeVertices() {
        // The triangles share the edge from top right to bottom left and wind in opposite
        // directions, so a pipeline that culled one side would fill only half the target.
        const float4 positions[6] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1},
                                     {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
        // 1280 / 4 = 320 and 960 / 4 = 240 texels, so a 32-texel tile repeats 10 times across and
        // 7.5 times down, which makes the wrapping matter.
        const float2 s = {Width / 4.0f, Height / 4.0f};
        const float2 uvs[6] = {{0, 0}, {s.x, 0}, {0, s.y}, {s.x, s.y}, {s.x, 0}, {0, s.y}};
        // The same shade at each corner, so the colour is constant over the rectangle, yet the
        // shader still has to interpolate and multiply it.
        const float4 colors[6] = {{1, 0.8f, 0.6f, 1}, {1, 0.8f, 0.6f, 1}, {1, 0.8f, 0.6f, 1},
                                  {1, 0.8f, 0.6f, 1}, {1, 0.8f, 0.6f, 1}, {1, 0.8f, 0.6f, 1}};
        vertexBuffers[0] = upload(positions, sizeof(positions), rhi::RenderBufferFlag::VERTEX);
        vertexBuffers[1] = upload(uvs, sizeof(uvs), rhi::RenderBufferFlag::VERTEX);
        vertexBuffers[2] = upload(colors, sizeof(colors), rhi::RenderBufferFlag::VERTEX);
        return vertexBuffers[0] != nullptr && vertexBuffers[1] != nullptr && vertexBuffers[2] != nullptr;
    }

    // Records and runs one submission. Apart from the pipeline and the draw index everything is
    // the same for each caller, so differences in time come from the shading. No clear is recorded
    // and nothing reads the picture back.
    void submit(const rhi::RenderPipeline* pipeline, uint32_t draw) {
        RenderWorkerExecution execution(worker.get());
        rhi::RenderCommandList* list = worker->commandList.get();
        const rhi::RenderTextureBarrier toDraw[] = {{color.get(), rhi::RenderTextureLayout::COLOR_WRITE},
                                                    {depth.get(), rhi::RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 2);
        list->setFramebuffer(framebuffer.get());
        list->setGraphicsPipelineLayout(ubershader->pipelineLayout());
        list->setPipeline(pipeline);
        list->setGraphicsDescriptorSet(rasterSet->get(), 0);
        // The one texture array is bound at both set 1 and set 2 of the shared layout.
        list->setGraphicsDescriptorSet(textures->get(), 1);
        list->setGraphicsDescriptorSet(textures->get(), 2);
        list->setGraphicsDescriptorSet(framebufferSet->get(), 3);
        RasterParams constants;
        // Picks the entry of the render-index and description records that the ubershader follows:
        // 0 for point sampling, 1 for the filter.
        constants.renderIndex = draw;
        constants.screenScale = {1.0f, 1.0f};
        list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
        // The view sizes repeat what makeVertices uploaded, six vertices of 16 bytes (float4) or 8
        // bytes (float2). The order of positions, coordinates and colours has to agree with
        // RasterInputSlots.
        const rhi::RenderVertexBufferView views[] = {{vertexBuffers[0].get(), 6 * 16},
                                                     {vertexBuffers[1].get(), 6 * 8},
                                                     {vertexBuffers[2].get(), 6 * 16}};
        list->setVertexBuffers(0, views, 3, RasterInputSlots.data());
        const rhi::RenderViewport viewport = {0.0f, 0.0f, float(Width), float(Height), 0.0f, 1.0f};
        const rhi::RenderRect scissor = {0, 0, int32_t(Width), int32_t(Height)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        // Each draw covers the whole target again, so state setup is spread over 16 rectangles and
        // weighs little against the pixels.
        for (uint32_t i = 0; i < DrawsPerSubmission; i++) {
            list->drawInstanced(6, 1, 0, 0);
        }
    }

    // Members are destroyed in reverse order, so the interface and the device must stay above
    // everything created from them.
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterDescriptorSet> rasterSet;
    std::unique_ptr<TextureArrayDescriptorSet> textures;
    std::unique_ptr<FramebufferRendererDrawDescriptorSet> framebufferSet;
    std::unique_ptr<rhi::RenderTexture> color;
    std::unique_ptr<rhi::RenderTexture> depth;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    std::vector<std::unique_ptr<rhi::RenderTexture>> tileTextures;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> uploads;
    // Holds the structured and constant buffers that the descriptor sets refer to; dropping one
    // would leave its descriptor dangling.
    std::vector<std::unique_ptr<rhi::RenderBuffer>> buffers;
    std::unique_ptr<rhi::RenderBuffer> vertexBuffers[3];
    std::unique_ptr<Ubershader> ubershader;
    // makeShaders fills this and passes its address in the shader request.
    SpirvShaderSlots slots;
    std::unique_ptr<RasterShader> specialized[2];
    std::unique_ptr<rhi::RenderShader> plainVertexShader;
    std::unique_ptr<rhi::RenderShader> plainPixelShader;
    std::unique_ptr<rhi::RenderPipeline> plain;
};

} // namespace

constexpr const char* kUsage =
    "usage: raster_fill_bench [ROUNDS=9]   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "Fill rate at 1280 x 960 of a plain textured shader (the reference), the ubershader and the\n"
    "specialized shader on a two-cycle textured description, point-sampled and filtered. Prints\n"
    "Mpixels/s and ratios to the reference, by the clock and by CPU time.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // Text that is not a number reads as 0 and is raised to 1, so median always has at least one
    // value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    Bench bench;
    if (!bench.setUp()) {
        return 1;
    }
    // Has to precede makeShaders, which uses the ubershader's layout, and the table below, which
    // asks for its pipelines.
    const double pipelineSeconds = bench.makeUbershader();
    if (!bench.makeShaders()) {
        std::fputs("the raster shaders could not be made\n", stderr);
        return 1;
    }
    // The five take turns, so that a machine whose load changes meanwhile changes them all; each
    // figure is the median of its rounds, each ratio the median of the rounds' ratios.
    struct Measured {
        // Becomes part of the printed figure's name, so renaming a row renames its output lines.
        const char* name;
        const rhi::RenderPipeline* pipeline;
        uint32_t draw;
        // One entry per round; the warm-up adds none.
        std::vector<double> rates, cpuRates, ratios, cpuRatios;
    };
    // The plain shader must stay first, because the loops below treat row 0 as the reference. The
    // ubershader rows share one pipeline and differ only in draw, and each specialized row needs
    // the draw number that matches its description.
    Measured measured[] = {
        {"plain_textured", bench.plainPipeline(), 0, {}, {}, {}, {}},
        {"point_ubershader", bench.ubershaderPipeline(), 0, {}, {}, {}, {}},
        {"point_specialized", bench.specializedPipeline(false), 0, {}, {}, {}, {}},
        {"filtered_ubershader", bench.ubershaderPipeline(), 1, {}, {}, {}, {}},
        {"filtered_specialized", bench.specializedPipeline(true), 1, {}, {}, {}, {}},
    };
    for (Measured& m : measured) {
        // The result is dropped, which keeps the costs of a pipeline's first use out of the
        // medians.
        bench.fill(m.pipeline, m.draw);  // warm-up
    }
    for (int round = 0; round < rounds; round++) {
        Bench::Rate reference;
        for (Measured& m : measured) {
            const Bench::Rate rate = bench.fill(m.pipeline, m.draw);
            if (&m == &measured[0]) {
                // Set by row 0 before any ratio of the round is taken, so each row is compared
                // with a reference measured moments earlier, and row 0's own ratio is 1.
                reference = rate;
            }
            m.rates.push_back(rate.wall);
            m.cpuRates.push_back(rate.cpu);
            // Above 1 is faster than the plain shader: 150 against 200 Mpixels/s gives 0.75.
            m.ratios.push_back(rate.wall / reference.wall);
            m.cpuRatios.push_back(rate.cpu / reference.cpu);
        }
    }
    bench::printLoadAverage();
    for (const Measured& m : measured) {
        std::printf("raster_fill_%s_mpixels_per_second %.1f\n", m.name, median(m.rates));
    }
    for (const Measured& m : measured) {
        if (&m != &measured[0]) {
            // This can differ from the quotient of the printed rates. With references 100, 200,
            // 100 and rates 50, 80, 60, the ratios 0.5, 0.4, 0.6 have the median 0.5, while the
            // median rates give 60 / 100 = 0.6.
            std::printf("raster_fill_%s_to_plain_ratio %.3f\n", m.name, median(m.ratios));
        }
    }
    // Only the reference gets an absolute CPU figure; the other rows follow as ratios to it.
    std::printf("raster_fill_plain_textured_mpixels_per_cpu_second %.1f\n", median(measured[0].cpuRates));
    for (const Measured& m : measured) {
        if (&m != &measured[0]) {
            std::printf("raster_fill_%s_to_plain_cpu_ratio %.3f\n", m.name, median(m.cpuRatios));
        }
    }
    // A single measurement taken once at the start, not a median over the rounds.
    std::printf("ubershader_pipelines_seconds_8_threads %.3f\n", pipelineSeconds);
    return 0;
}
