// Specialized raster shaders: their modules specialized, their shaders and their pipeline.
#include "ro64/shaders/raster_shader.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "ro64/shaders/raster_pipeline.h"
#include "ro64/shaders/spirv/spirv_specializer.h"
#include "ro64/shaders/ubershader_modules.h"

namespace RO64 {

namespace {

// Per thread, so that the cache's threads specialize at once without allocating once warm.
struct SpecializationScratch {
    // One entry for each description word; their value vectors keep their capacity from one shader
    // to the next.
    std::array<SpirvSpecializer::SpecConstant, 5> constants;
    // Holds the module specialized last on this thread: the pixel shader's run writes over the
    // vertex shader's words.
    std::vector<uint32_t> words;
};

thread_local SpecializationScratch scratch;

// The hash is padded to sixteen hex digits, as in the cache's own messages, so the lines for one
// description can be matched.
void reportFailure(const ShaderDescription& description, const char* what) {
    std::fprintf(stderr, "RO64 Shader: the specialized shader of description %016" PRIx64 " was not made: %s.\n",
                 description.hash(), what);
}

// The module of a slot specialized for the description and made into a shader; null when either
// step fails.
std::unique_ptr<rhi::RenderShader> specializedShader(const RasterShaderRequest& request, uint32_t slot,
                                                     const char* entryPoint) {
    const ShaderDescription& d = request.description;
    // The position in this array is the specialization constant's id, so omL is 0 and flags is 4.
    // The order differs from that of the RenderParams record in the HLSL text; changing it would
    // feed words to the wrong constants.
    const uint32_t values[5] = {d.omL, d.omH, d.ccL, d.ccH, d.flags};
    for (uint32_t id = 0; id < 5; id++) {
        scratch.constants[id].specId = id;
        scratch.constants[id].values.assign(1, values[id]);
    }
    if (!SpirvSpecializer::run((*request.spirvShaders)[slot], scratch.constants.data(), 5, scratch.words, true)) {
        return nullptr;
    }
    // createShader takes the size in bytes, while the scratch counts 32-bit words: 1,000 words are
    // passed as 4,000.
    return request.device->createShader(scratch.words.data(), scratch.words.size() * sizeof(uint32_t), entryPoint,
                                        rhi::RenderShaderFormat::SPIRV);
}

} // namespace

// Works through checks, vertex shader, pixel shader and pipeline, and stops at the first failure
// with one message and a null result. The cache stores nothing for null, so getSpecialized goes on
// returning null for that description.
std::unique_ptr<RasterShader> RasterShader::create(const RasterShaderRequest& request,
                                                   const rhi::RenderPipelineLayout* pipelineLayout) {
    const ShaderDescription& description = request.description;
    // Specialization is the only way to make these shaders here; the compiler of the Direct3D 12
    // path does not exist on this platform.
    if (request.shaderFormat != rhi::RenderShaderFormat::SPIRV || request.spirvShaders == nullptr) {
        reportFailure(description, "raster shaders are specialized from SPIR-V only");
        return nullptr;
    }
    if (pipelineLayout == nullptr) {
        reportFailure(description, "the ubershader has no pipeline layout");
        return nullptr;
    }
    // Without multisampling state the pixel module is chosen for one sample. The vertex module
    // depends on the flags alone.
    const uint32_t sampleCount = request.multisampling != nullptr ? request.multisampling->sampleCount : 1;
    const std::unique_ptr<rhi::RenderShader> vertexShader =
        specializedShader(request, specializationVertexSlot(description.flags), "VSMain");
    if (vertexShader == nullptr) {
        reportFailure(description, "its vertex shader could not be specialized or created");
        return nullptr;
    }
    const std::unique_ptr<rhi::RenderShader> pixelShader =
        specializedShader(request, specializationPixelSlot(description.flags, sampleCount), "PSMain");
    if (pixelShader == nullptr) {
        reportFailure(description, "its pixel shader could not be specialized or created");
        return nullptr;
    }

    // specConstants stays empty because the description's words are already written into both
    // modules.
    RasterPipelineSetup setup;
    setup.device = request.device;
    setup.pipelineLayout = pipelineLayout;
    // The setup borrows both shaders; their owners are locals of this function and must outlive
    // the createRasterPipeline call.
    setup.vertexShader = vertexShader.get();
    setup.pixelShader = pixelShader.get();
    setup.switches = rasterSwitchesFor(description);
    if (request.multisampling != nullptr) {
        setup.multisampling = *request.multisampling;
    }
    std::unique_ptr<rhi::RenderPipeline> pipeline = createRasterPipeline(setup);
    // Checked here so that a RasterShader returned from this function has a pipeline, although the
    // class itself allows null.
    if (pipeline == nullptr) {
        reportFailure(description, "the device could not create its pipeline");
        return nullptr;
    }
    return std::make_unique<RasterShader>(description, std::move(pipeline));
}

} // namespace RO64
