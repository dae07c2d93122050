// The draw commands of one frame: each draw call of a framebuffer pair becomes a command that
// the framebuffer renderer later records, with its rectangles mapped into the scaled render
// target, its pipeline chosen (the specialized shader when compiled, else one of the eight
// ubershader variants), fill rectangles turned into clears and the draws behind a vertex depth
// test gathered into groups. Building touches no GPU object, so it runs and is tested on the
// CPU alone.
#pragma once

#include <cstdint>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/shaders/shader_description.h"
#include "ro64/shaders/shader_records.h"
#include "ro64/shaders/vertex_pass_constants.h"

namespace RO64 {

class Workload;

enum class DrawCommandType : uint32_t {
    None = 0,
    IndexedTriangles = 2,  // RSP triangles from the face-index (or vertex-test index) buffer
    RawTriangles = 3,      // RDP triangles
    Rectangles = 4,        // RDP rectangles
    Clear = 5,             // a fill rectangle
    VertexTestZ = 6,       // the compute pass of a vertex depth test
};

struct DrawCommand {
    // Bits of `flags`.
    static constexpr uint8_t FromVertexTest = 1;
    static constexpr uint8_t PostBlendNoise = 2;
    static constexpr uint8_t NegativeNoise = 4;

    DrawCommandType type = DrawCommandType::None;
    // Draws: the ShaderDescription's five words. Clear: left, top, right, bottom, then the four
    // float bits of the value follow in `clearValue`. VertexTestZ: the pass's push constants.
    uint32_t params[6] = {};
    float4 clearValue;  // colour, or the depth in x
    const rhi::RenderPipeline* pipeline = nullptr;
    float2 screenScale = {1.0f, 1.0f};
    float2 screenOffset = {0.0f, 0.0f};
    rhi::RenderRect scissor;
    uint32_t start = 0;
    uint32_t triangleCount = 0;
    uint8_t flags = 0;

    ShaderDescription description() const {
        return {params[0], params[1], params[2], params[3], params[4]};
    }
    bool scissorEmpty() const { return scissor.left >= scissor.right || scissor.top >= scissor.bottom; }
    // A Clear's rectangle.
    rhi::RenderRect clearRect() const {
        return {int32_t(params[0]), int32_t(params[1]), int32_t(params[2]), int32_t(params[3])};
    }
};

// Where pipelines come from: the shader cache's specialized shaders and the ubershader.
class DrawPipelines {
public:
    virtual ~DrawPipelines() = default;
    // Null until compiled.
    virtual const rhi::RenderPipeline* specialized(const ShaderDescription& description) = 0;
    virtual const rhi::RenderPipeline* ubershader(bool depthTest, bool depthWrite, bool coverageAlpha) = 0;
};

// The pipeline of a draw: its specialized shader unless `ubershadersOnly` or not yet compiled,
// else the ubershader variant for its depth and coverage modes.
const rhi::RenderPipeline* choosePipeline(DrawPipelines& pipelines, const ShaderDescription& description,
                                          bool ubershadersOnly);

// The clear value of a fill rectangle: a depth without a colour image, the colour of a 32-bit
// image, else the RGBA5551 half of the fill colour.
float4 fillClearValue(uint32_t fillColor, bool hasColorTarget, uint8_t colorSiz, bool highColor);

// How many of a pair's draw calls are built under a frame-wide limit (the debugger's last
// viewed call plus one), after the pairs before it used `earlierDrawCalls` of it.
uint32_t pairDrawBudget(uint32_t pairDrawCalls, uint32_t limit, uint32_t earlierDrawCalls);

// One framebuffer pair to build.
struct DrawBuildParams {
    const Workload* workload = nullptr;
    uint32_t fbPairIndex = 0;
    uint32_t fbWidth = 0;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    bool hasColorTarget = true;
    bool highColor = false;  // the shader library's colour format
    float4 resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    float aspectRatioSource = 1.0f;
    float aspectRatioTarget = 1.0f;
    float extAspectPercentage = 1.0f;
    float horizontalMisalignment = 0.0f;
    bool ubershadersOnly = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
    uint32_t maxDrawCount = 0xFFFFFFFFu;
};

// What one pair contributes: its commands' indices in the frame, its viewport and the
// parameters its draws read.
struct BuiltFramebuffer {
    std::vector<uint32_t> commandIndices;
    rhi::RenderViewport viewport;
    FramebufferParams params;
};

class DrawCommandBuilder {
public:
    // Empties the frame's commands (keeping their storage).
    void reset();
    // Appends the commands of one pair to the frame.
    void build(const DrawBuildParams& params, DrawPipelines& pipelines, BuiltFramebuffer& out);

    std::vector<DrawCommand> commands;
    // One per command, in step: the n-th command draws with the n-th entry.
    std::vector<RenderIndices> renderIndices;
};

} // namespace RO64
