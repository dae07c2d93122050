// Makes the shader library's layouts and pipelines on one device, for one set-up call: each
// member's layout from a closed layout builder, its shader from the embedded module in the form
// the interface takes, and its pipeline. A member that could not be made is left empty and named
// once on standard error, and the set-up call then fails as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "rhi/render_interface.h"
#include "ro64/shaders/pipeline_layout_builder.h"

namespace RO64 {

class DescriptorSetBuilder;

// A program compiled into the program. Only SPIR-V is built here; a DXIL form would sit beside it.
struct EmbeddedShader {
    std::span<const uint32_t> spirv;
};

// A pipeline member and its layout member.
struct LibraryMember {
    const char* name;
    std::unique_ptr<rhi::RenderPipeline>& pipeline;
    std::unique_ptr<rhi::RenderPipelineLayout>& layout;
};

// A member of the shader library by its name, for its set-up code: the name printed on failure is
// then always the member's own.
#define RO64_LIBRARY_MEMBER(member) (LibraryMember{#member, member, member##Layout})

// The fixed state of a graphics pipeline of the library beyond its layout and shaders.
struct LibraryGraphicsState {
    rhi::RenderFormat colorFormat = rhi::RenderFormat::UNKNOWN;
    bool writesDepth = false;  // a D32 depth target, depth test always, depth writes on
    bool alphaBlend = false;   // source alpha over one minus source alpha; else no blending
    rhi::RenderMultisampling multisampling;
};

// Opens the builder and adds a layout of one push-constant range (none for size 0) and the sets,
// in order; closes it.
void buildLibraryLayout(PipelineLayoutBuilder& builder, uint32_t pushConstantSize,
                        rhi::RenderShaderStageFlags stages, std::initializer_list<const DescriptorSetBuilder*> sets);

// "The shader library could not create <name>." on standard error.
void reportUnmadeLibraryMember(const char* name);

class LibraryPipelineFactory {
public:
    // Makes the full-screen vertex shader that the graphics pipelines share; it is released
    // with the factory, at the end of the set-up call.
    LibraryPipelineFactory(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device);

    void compute(LibraryMember member, const PipelineLayoutBuilder& builder, EmbeddedShader shader,
                 uint32_t groupX, uint32_t groupY);
    // The pipeline is made with `pipelineLayout` when given (a pipeline that shares another's
    // layout object while its own layout member holds an equal one), else with its own.
    void graphics(LibraryMember member, const PipelineLayoutBuilder& builder, EmbeddedShader pixelShader,
                  const LibraryGraphicsState& state, const rhi::RenderPipelineLayout* pipelineLayout = nullptr);
    // Names a member that could not be made for a reason of the caller's.
    void fail(const char* name);

    bool succeeded() const { return ok; }

private:
    std::unique_ptr<rhi::RenderShader> shader(EmbeddedShader shader, const char* entryPoint);
    // The layout member, made again from the builder; false, after naming the member, when the
    // device made none.
    bool layout(LibraryMember member, const PipelineLayoutBuilder& builder);

    rhi::RenderDevice* device;
    rhi::RenderShaderFormat format;
    std::unique_ptr<rhi::RenderShader> fullscreenVertexShader;
    bool ok = true;
};

} // namespace RO64
