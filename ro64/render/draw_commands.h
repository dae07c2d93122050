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

// How a texture rectangle's pixels step through its texture: the RDP's fixed-point stepping
// from its first pixel, placed on the target. Zero for every other draw.
struct TexRectStepping {
    int32_t start[2] = {};  // S and T at the first pixel column and row (10.5)
    int32_t step[2] = {};   // S and T per native pixel (S5.10)
    uint32_t flip = 0;      // S steps down the rows and T along them
    float2 origin = {0.0f, 0.0f};  // the target pixel where the first native pixel starts
    float2 scale = {1.0f, 1.0f};   // target pixels per native pixel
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
    // Clear: the value of the columns at odd native x, which a fill colour with two different
    // halves paints in its low half, and where the builder's list holds those columns.
    float4 oddColumnValue;
    uint32_t oddColumnStart = 0;
    uint32_t oddColumnCount = 0;
    TexRectStepping texRect;  // Rectangles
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

// The clear value of a fill rectangle at an even or an odd x, as fill mode writes it: the whole
// fill colour in a 32-bit image, else the half that the RDP writes there (the high one at even x)
// as a depth without a colour image, or as an RGBA5551 colour with its alpha bit.
float4 fillClearValue(uint32_t fillColor, bool hasColorTarget, uint8_t colorSiz, bool oddX);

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
    // The odd columns of the frame's two-coloured fills, in target pixels.
    std::vector<rhi::RenderRect> oddColumns;
};

} // namespace RO64
