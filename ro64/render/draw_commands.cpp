/*
 * Turns the draw calls of one framebuffer pair into draw commands, appended to lists that hold a
 * whole frame. For each projection it first settles a screen transform and a horizontal scale;
 * then each call becomes a clear, a vertex test, an empty command or a draw with a pipeline and a
 * scissor. reset starts a frame and build follows once per pair, so the indices handed out count
 * from the frame's start. A vertex test command is written early and patched as the draws behind
 * it arrive, which makes the order of calls matter.
 */
#include "ro64/render/draw_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/common/vi/color_conversions.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/draw_rect_mapping.h"

namespace RO64 {

namespace {

constexpr uint32_t CycleTypeFill = 3;
constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t ZModeDecal = 3;

uint32_t cycleType(uint32_t omH) { return (omH >> 20) & 3u; }

bool spansHorizontally(const FixedRect& rect, const FixedRect& area) {
    return rect.ulx <= area.ulx && rect.lrx >= area.lrx;
}

// True when at least one of the call's tiles is a tile copy or reads the framebuffer. The second
// loop bound stops a tile range that runs past callTiles from being read beyond its end.
bool samplesRenderTarget(const DrawData& data, const DrawCall& call) {
    for (uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount && t < data.callTiles.size(); t++) {
        if (data.callTiles[t].usesTileCopy != 0 || data.callTiles[t].readsFramebuffer != 0) {
            return true;
        }
    }
    return false;
}

// The part of the rectangle inside the target: an edge anchored to a side of a wider picture
// and moved by the misalignment can lie a pixel past it, and the GPU takes no scissor or
// clear outside the target.
rhi::RenderRect insideTarget(rhi::RenderRect rect, uint32_t width, uint32_t height) {
    rect.left = std::clamp(rect.left, 0, int32_t(width));
    rect.top = std::clamp(rect.top, 0, int32_t(height));
    rect.right = std::clamp(rect.right, 0, int32_t(width));
    rect.bottom = std::clamp(rect.bottom, 0, int32_t(height));
    return rect;
}

// Without overlap the result is inverted: 0 to 10 against 20 to 30 gives left 20 and right 10.
// Users of the result must therefore test left < right.
rhi::RenderRect intersected(rhi::RenderRect a, const rhi::RenderRect& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a;
}

// A call's scissor on the target: squeezed and shifted as its primitive unless the call's
// scissor mode asks for the full width (1) or the aspect-corrected one (2).
rhi::RenderRect callScissor(const DrawCall& call, float4 scale, int32_t fbWidth, float squeeze, float ext,
                            int32_t misalignment, float horizontalScale, int32_t shift) {
    // Other modes keep the scale and shift passed in. The shift only moves edges that have an
    // origin.
    if (call.scissorScaleMode == 1) {
        horizontalScale = 1.0f;
        shift = 0;
    } else if (call.scissorScaleMode == 2) {
        horizontalScale = squeeze;
        shift = misalignment;
    }
    return scissorFromRect(call.scissorRect, scale, fbWidth, horizontalScale, ext, shift, call.scissorLeftOrigin,
                           call.scissorRightOrigin);
}

} // namespace

const rhi::RenderPipeline* choosePipeline(DrawPipelines& pipelines, const ShaderDescription& description,
                                          bool ubershadersOnly) {
    if (!ubershadersOnly) {
        if (const rhi::RenderPipeline* pipeline = pipelines.specialized(description)) {
            return pipeline;
        }
    }
    // Without a specialized shader the variant comes from the mode bits. Decal mode drops the
    // depth test but keeps the write, and copy mode drops both: an omL of 0xC30 outside copy mode
    // gives test false and write true.
    const uint32_t omL = description.omL;
    const bool copyMode = cycleType(description.omH) == CycleTypeCopy;
    const bool depthTest = (omL & (1u << 4)) != 0 && ((omL >> 10) & 3u) != ZModeDecal && !copyMode;
    const bool depthWrite = (omL & (1u << 5)) != 0 && !copyMode;
    const uint32_t coverage = (omL >> 8) & 3u;
    return pipelines.ubershader(depthTest, depthWrite, coverage == 1 || coverage == 3);
}

float4 fillClearValue(uint32_t fillColor, bool hasColorTarget, uint8_t colorSiz, bool oddX) {
    if (hasColorTarget && colorSiz == 3) {
        return colorFromRGBA8(fillColor);
    }
    // A fill colour of 0x12345678 gives 0x1234 at even x and 0x5678 at odd x.
    const uint16_t half = oddX ? uint16_t(fillColor) : uint16_t(fillColor >> 16);
    if (!hasColorTarget) {
        const float depth = depthFromN64(half);
        return {depth, depth, depth, depth};
    }
    return colorFromRGBA5551(half);
}

uint32_t pairDrawBudget(uint32_t pairDrawCalls, uint32_t limit, uint32_t earlierDrawCalls) {
    // The comparison keeps the unsigned subtraction from wrapping: a limit of 10 after 7 earlier
    // calls leaves 3, and after 12 it leaves 0.
    const uint32_t left = limit > earlierDrawCalls ? limit - earlierDrawCalls : 0;
    return std::min(pairDrawCalls, left);
}

// The three lists are emptied together because renderIndices matches commands by position and
// commands hold positions in oddColumns.
void DrawCommandBuilder::reset() {
    commands.clear();
    renderIndices.clear();
    oddColumns.clear();
}

void DrawCommandBuilder::build(const DrawBuildParams& p, DrawPipelines& pipelines, BuiltFramebuffer& out) {
    const Workload& workload = *p.workload;
    const DrawData& data = workload.drawData;
    const FramebufferPair& pair = workload.framebufferPairs[p.fbPairIndex];
    const float4 scale = p.resolutionScale;
    const int32_t fbWidth = int32_t(p.fbWidth);
    const float ext = p.extAspectPercentage;

    out.commandIndices.clear();
    out.viewport = rhi::RenderViewport();
    out.viewport.width = float(p.fbWidth) * scale.x;
    out.viewport.height = float(p.targetHeight);
    out.params.resolution = {float(p.targetWidth) / scale.x, float(p.targetHeight) / scale.y};
    out.params.resolutionScale = {scale.x, scale.y};
    out.params.horizontalMisalignment = p.horizontalMisalignment;

    // Content that fills the game's aspect is squeezed back to it.
    const FixedRect& drawn = pair.drawnBounds;
    const int32_t w = drawn.right(true) - drawn.left(false);
    const int32_t h = drawn.bottom(true) - drawn.top(false);
    float m = 1.0f;
    // The drawn area must be within a tenth of the source aspect. A 320x240 area with a 4:3 source
    // and a 16:9 target gives m = 4/3 and I = 0.75; other shapes, and an area without height, keep
    // a scale of 1.
    if (h > 0 && p.aspectRatioSource > 0.0f &&
        std::fabs(float(w) / float(h) / p.aspectRatioSource - 1.0f) < 0.1f) {
        m = p.aspectRatioTarget / p.aspectRatioSource;
    }
    const float I = 1.0f / m;
    const float viewportWidth = out.viewport.width;
    const float viewportHeight = out.viewport.height;
    const float halfW = viewportWidth / 2.0f;
    const float halfH = viewportHeight / 2.0f;
    // Half the extra width of the target in pixels: with fbWidth 320 and scales 4 and 3 it is 640
    // - 480 = 160.
    const float B = float(p.fbWidth) * scale.x * 0.5f - float(p.fbWidth) * scale.y * 0.5f;
    const int32_t misalignment = int32_t(p.horizontalMisalignment);

    uint32_t built = 0;
    // Index of the open vertex test command, or -1. It lives outside the projection loop, so a
    // group can run across projections but not past this pair.
    int64_t testGroup = -1;
    uint32_t testIndexCount = 0;
    for (uint32_t j = 0; j < pair.projectionCount && built < p.maxDrawCount; j++) {
        const Projection& projection = pair.projections[j];
        if (projection.bounds.isNull()) {
            continue;
        }
        float2 screenScale = {1.0f, 1.0f};
        // Half a target pixel in clip space, where the viewport is 2 wide; y has the opposite sign
        // because it points up.
        float2 screenOffset = {1.0f / viewportWidth, -1.0f / viewportHeight};
        float J = I;
        rhi::RenderViewport pv;
        const bool rsp = projection.usesRSPTransform();
        if (rsp) {
            const uint32_t t = projection.transformIndex;
            Viewport viewport;
            if (t < data.viewports.size()) {
                viewport.scale = data.viewports[t].scale;
                viewport.translate = data.viewports[t].translate;
            }
            int16_t clip[4] = {1, 1, -1, -1};
            if (size_t(t) * 4 + 3 < data.viewportClipRatios.size()) {
                for (uint32_t i = 0; i < 4; i++) {
                    clip[i] = int16_t(data.viewportClipRatios[t * 4 + i]);
                }
            }
            const uint16_t H = t < data.viewportOrigins.size() ? data.viewportOrigins[t] : NoHorizontalOrigin;
            const FixedRect vr = FixedRect::fromViewport(viewport, clip);
            const FixedRect c = vr.intersection(projection.bounds);
            // A wide viewport without an origin that covers the drawn width keeps its full width.
            // Any other is narrowed so that x uses the vertical scale, and one with an origin is
            // also moved according to it.
            if (H >= NoHorizontalOrigin && !c.isEmpty() && spansHorizontally(c, drawn) &&
                c.width(true, true) > c.height(true, true)) {
                J = 1.0f;
            } else {
                screenScale.x = scale.y / scale.x;
                if (H < NoHorizontalOrigin) {
                    // With ext 1, origin 0 moves the picture left by B, 512 leaves it centred and
                    // 1024 moves it right by B; with ext 0 the B terms cancel. For B = 160 and
                    // halfW = 640, origin 0 at ext 1 gives -0.25 plus the half pixel.
                    screenOffset.x = (float(H) * B / 512.0f * ext + (1.0f - ext) * B - B) / halfW + 1.0f / viewportWidth;
                }
            }
            pv = viewportFromRect(vr, scale, fbWidth, J, ext, 0.0f, H, H);
        }

        for (uint32_t k = 0; k < projection.drawCallCount && built < p.maxDrawCount; k++, built++) {
            const DrawCallEntry& entry = projection.drawCalls[k];
            const DrawCall& call = entry.call;
            RenderIndices indices;
            indices.instanceIndex = call.callIndex;
            indices.faceIndicesStart = entry.transformedIndexStart;
            indices.rdpTileIndex = call.tileIndex;
            indices.rdpTileCount = call.tileCount;
            // Pushed for fills and tests too, so that its position matches the command pushed at
            // the end of the loop.
            renderIndices.push_back(indices);

            DrawCommand command;
            const uint32_t commandIndex = uint32_t(commands.size());
            if (call.cycleType() == CycleTypeFill) {
                command.type = DrawCommandType::Clear;
                command.clearValue = fillClearValue(call.fillColor, p.hasColorTarget, pair.colorSiz, false);
                command.oddColumnValue = fillClearValue(call.fillColor, p.hasColorTarget, pair.colorSiz, true);
                // A fill across the whole drawn width is stretched over the full target width; a
                // narrower one is squeezed, and its anchored edges are shifted.
                const bool full = spansHorizontally(call.rect, drawn);
                const float horizontalScale = full ? 1.0f : I;
                const int32_t shift = full ? 0 : misalignment;
                // The fill is cut by the scissor, as the RDP cuts every primitive.
                const rhi::RenderRect scissor = callScissor(call, scale, fbWidth, I, ext, misalignment,
                                                            horizontalScale, shift);
                const auto mapped = [&](const FixedRect& rect) {
                    return intersected(insideTarget(scissorFromRect(rect, scale, fbWidth, horizontalScale, ext, shift,
                                                                    call.rectLeftOrigin, call.rectRightOrigin),
                                                    p.targetWidth, p.targetHeight),
                                       scissor);
                };
                const rhi::RenderRect r = mapped(call.rect);
                command.params[0] = uint32_t(r.left);
                command.params[1] = uint32_t(r.top);
                command.params[2] = uint32_t(r.right);
                command.params[3] = uint32_t(r.bottom);
                // The columns are needed only when the two halves decode to different values; a
                // 32-bit colour fill gives the same value twice.
                if (!(command.clearValue == command.oddColumnValue) && r.left < r.right && r.top < r.bottom) {
                    command.oddColumnStart = uint32_t(oddColumns.size());
                    // Setting bit 0 gives the first odd x at or after the left edge: a fill from
                    // 10 to 15 yields 11 and 13. Each column is 4 units wide in 10.2 fixed point,
                    // and mapping it like the fill keeps it inside the same scissor.
                    for (int32_t x = call.rect.left(true) | 1; x < call.rect.right(true); x += 2) {
                        const rhi::RenderRect column = mapped(FixedRect(x * 4, call.rect.uly, x * 4 + 4, call.rect.lry));
                        if (column.left < column.right && column.top < column.bottom) {
                            oddColumns.push_back(column);
                        }
                    }
                    command.oddColumnCount = uint32_t(oddColumns.size()) - command.oddColumnStart;
                }
            } else if (call.vertexTestMode == 1) {
                command.type = DrawCommandType::VertexTestZ;
                RSPVertexTestZCB test;
                test.resolutionScale[0] = scale.x;
                test.resolutionScale[1] = scale.y;
                test.vertexIndex = call.vertexTestIndex;
                test.srcIndexStart = entry.transformedIndexStart + 3;
                // The group's indices go after those of earlier groups in this pair. indexCount
                // starts at 0 and grows with each RSP draw of the group.
                test.dstIndexStart = testIndexCount;
                test.indexCount = 0;
                std::memcpy(command.params, &test, sizeof(test));
                testGroup = commandIndex;
            } else if (call.vertexTestMode == 2) {
                // Ends the group; the empty command still keeps commands and renderIndices in
                // step.
                command.type = DrawCommandType::None;
                testGroup = -1;
            } else {
                const ShaderDescription& description = entry.description;
                command.pipeline = choosePipeline(pipelines, description, p.ubershadersOnly);
                const bool inGroup = testGroup >= 0;
                command.flags = inGroup ? DrawCommand::FromVertexTest : 0;
                float horizontalScale = I;
                int32_t shift = 0;
                command.screenScale = screenScale;
                command.screenOffset = screenOffset;
                if (rsp) {
                    command.type = DrawCommandType::IndexedTriangles;
                    // Read before the count is raised below, so it points at this draw's own
                    // slice: after the pair's first test, draws of 2 and 5 triangles start at 0
                    // and 6, and the group ends with 21 indices.
                    command.start = inGroup ? testIndexCount : entry.transformedIndexStart;
                    horizontalScale = J;
                } else if (projection.type == Projection::Triangle) {
                    command.type = DrawCommandType::RawTriangles;
                    command.start = entry.rawIndexStart;
                } else {
                    command.type = DrawCommandType::Rectangles;
                    command.start = entry.rawIndexStart;
                    // Mode 1 asks for full width, and mode 2 forces the squeeze even for a
                    // rectangle that samples a render target or spans the picture.
                    const bool unsqueezed = samplesRenderTarget(data, call) ||
                                            (call.rectLeftOrigin >= NoHorizontalOrigin &&
                                             call.rectRightOrigin >= NoHorizontalOrigin &&
                                             spansHorizontally(call.rect, drawn)) ||
                                            call.rectScaleMode == 1;
                    if (unsqueezed && call.rectScaleMode != 2) {
                        horizontalScale = 1.0f;
                    } else {
                        shift = misalignment;
                    }
                    const rhi::RenderViewport rv =
                        viewportFromRect(call.rect, scale, fbWidth, horizontalScale, ext, float(shift),
                                         call.rectLeftOrigin, call.rectRightOrigin);
                    command.screenScale = {rv.width / viewportWidth, rv.height / viewportHeight};
                    // The rectangle's centre in clip space: x 0 and width 640 on a 1280-pixel
                    // viewport give a scale of 0.5 and an offset of -0.5, plus half a pixel.
                    command.screenOffset = {(rv.width * 0.5f + rv.x - halfW) / halfW + 1.0f / viewportWidth,
                                            (halfH - (rv.height * 0.5f + rv.y)) / halfH - 1.0f / viewportHeight};
                    command.texRect.start[0] = call.texRectS;
                    command.texRect.start[1] = call.texRectT;
                    command.texRect.step[0] = call.texRectDsDx;
                    command.texRect.step[1] = call.texRectDtDy;
                    command.texRect.flip = call.texRectFlip;
                    command.texRect.origin = {rv.x, rv.y};
                    command.texRect.scale = {scale.x * horizontalScale, scale.y};
                    if (p.postBlendNoise) {
                        const bool noise = ((description.omH >> 6) & 3u) == 2 && (description.omL & 0x30u) == 0;
                        if (noise) {
                            command.flags |= DrawCommand::PostBlendNoise;
                        }
                        if (p.postBlendNoiseNegative) {
                            command.flags |= DrawCommand::NegativeNoise;
                        }
                    }
                }
                // Has to follow the branches above, which settle horizontalScale and shift.
                command.scissor = callScissor(call, scale, fbWidth, I, ext, misalignment, horizontalScale, shift);
                if (rsp) {
                    // Rounded outward, so pixels that the viewport covers in part stay drawable.
                    command.scissor.left = std::max(command.scissor.left, int32_t(std::floor(pv.x)));
                    command.scissor.top = std::max(command.scissor.top, int32_t(std::floor(pv.y)));
                    command.scissor.right = std::min(command.scissor.right, int32_t(std::ceil(pv.x + pv.width)));
                    command.scissor.bottom = std::min(command.scissor.bottom, int32_t(std::ceil(pv.y + pv.height)));
                }
                command.scissor = insideTarget(command.scissor, p.targetWidth, p.targetHeight);
                if (rsp && inGroup) {
                    RSPVertexTestZCB test;
                    // The test command is reached by index because push_back may move the commands
                    // in memory. Its params are copied out, raised and copied back.
                    std::memcpy(&test, commands[size_t(testGroup)].params, sizeof(test));
                    test.indexCount += 3 * call.triangleCount;
                    std::memcpy(commands[size_t(testGroup)].params, &test, sizeof(test));
                    testIndexCount += 3 * call.triangleCount;
                }
                command.triangleCount = call.triangleCount;
                command.params[0] = description.ccL;
                command.params[1] = description.ccH;
                command.params[2] = description.omL;
                command.params[3] = description.omH;
                command.params[4] = description.flags;
            }
            out.commandIndices.push_back(commandIndex);
            commands.push_back(command);
        }
    }
}

} // namespace RO64
