/*
 * Checks how a recorded workload becomes draw commands, without a GPU. The fixture holds one
 * framebuffer pair; a test opens a projection, adds draw calls to it, edits them and then builds.
 * The builder turns the calls into commands in call order, takes pipelines from a fake set, and
 * keeps the commands, render indices and odd fill columns in itself, where the tests read them.
 * Pipeline choice, clear colours and the debugger's draw limit are free functions, tested on their
 * own with small sets of values.
 */
#include "ro64/render/draw_commands.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "ro64/hle/workload/workload.h"

namespace {

using RO64::DrawCallEntry;
using RO64::DrawCommand;
using RO64::DrawCommandType;
using RO64::FixedRect;
using RO64::Projection;
using RO64::ShaderDescription;

// Stand-in pipelines: each ubershader variant and the specialized shader have their own address.
class FakePipelines : public RO64::DrawPipelines {
public:
    // Null means that no specialized pipeline can be used for this description, which makes
    // choosePipeline fall back to an ubershader variant.
    const rhi::RenderPipeline* specialized(const ShaderDescription&) override {
        return hasSpecialized ? pointer(100) : nullptr;
    }
    // The modes form a bit number: 1 for depth test, 2 for depth write, 4 for coverage alpha. A
    // draw that tests and writes depth therefore gets pointer(3).
    const rhi::RenderPipeline* ubershader(bool depthTest, bool depthWrite, bool coverageAlpha) override {
        return pointer((depthTest ? 1 : 0) | (depthWrite ? 2 : 0) | (coverageAlpha ? 4 : 0));
    }
    // Turns a number into a distinct, non-null address: 0 gives 0x1000 and 100 gives 0x1640. No
    // object lies there, so these pointers may be compared but never dereferenced.
    static const rhi::RenderPipeline* pointer(uintptr_t n) {
        return reinterpret_cast<const rhi::RenderPipeline*>(0x1000 + n * 16);
    }
    bool hasSpecialized = true;
};

// FixedRect counts quarter pixels, so native pixel 80 is stored as 320.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// A 320 × 240 pair with one projection of the given type.
class PairFixture : public ::testing::Test {
protected:
    // The pair must be added before pair() is used, because that returns the workload's current
    // pair.
    void SetUp() override {
        workload = std::make_unique<RO64::Workload>();
        workload->reset();
        workload->addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        pair().drawnBounds = pixels(0, 0, 320, 240);
    }
    RO64::FramebufferPair& pair() { return workload->currentFramebufferPair(); }
    void projection(uint32_t type, uint32_t transform = 0) { pair().addProjection(transform, type); }
    // Needs an open projection, since the call is stored in the last one. The returned reference
    // is to the stored entry, not the local one, so a test can set further fields before it
    // builds. The mode bits go both into the call, whole, and into the shader description, split
    // into low and high words.
    DrawCallEntry& add(uint64_t otherMode = 0, uint32_t triangles = 2, FixedRect scissor = pixels(0, 0, 320, 240)) {
        DrawCallEntry entry;
        entry.call.otherMode = otherMode;
        entry.call.triangleCount = triangles;
        entry.call.scissorRect = scissor;
        entry.call.callIndex = workload->drawCallCount++;
        entry.description.omL = uint32_t(otherMode);
        entry.description.omH = uint32_t(otherMode >> 32);
        pair().addDrawCall(entry);
        RO64::Projection& p = pair().lastProjection();
        return p.drawCalls[p.drawCallCount - 1];
    }
    // Builds at twice the native size with equal source and target aspect ratios, so nothing is
    // squeezed and expected positions are native ones times 2. The default maxDrawCount sets no
    // practical limit.
    RO64::BuiltFramebuffer build(uint32_t maxDrawCount = 0xFFFFFFFFu) {
        RO64::DrawBuildParams params;
        params.workload = workload.get();
        params.fbWidth = 320;
        params.targetWidth = 640;
        params.targetHeight = 480;
        params.resolutionScale = {2, 2, 0, 0};
        params.aspectRatioSource = 4.0f / 3;
        params.aspectRatioTarget = 4.0f / 3;
        params.maxDrawCount = maxDrawCount;
        RO64::BuiltFramebuffer out;
        builder.build(params, pipelines, out);
        return out;
    }

    std::unique_ptr<RO64::Workload> workload;
    RO64::DrawCommandBuilder builder;
    FakePipelines pipelines;
};

// omL and omH put bits into the low or high half of the 64-bit mode word that add() takes, so the
// two can be combined with an or.
constexpr uint64_t omL(uint32_t bits) { return bits; }
constexpr uint64_t omH(uint32_t bits) { return uint64_t(bits) << 32; }
constexpr uint32_t DepthCompare = 0x10;
constexpr uint32_t DepthUpdate = 0x20;
constexpr uint32_t ZDecal = 0xC00;
constexpr uint32_t CoverageWrap = 0x100;
// The cycle type is a two-bit field at bit 20 of the high word: 2 is copy and 3 is fill.
constexpr uint32_t CopyCycle = 2u << 20;
constexpr uint32_t FillCycle = 3u << 20;

// The pipeline column is the number given to FakePipelines::pointer. Copy cycle drops both depth
// bits even when the low word asks for them, which gives 0. Coverage destination is compared as a
// whole field: 0x300 sets coverage alpha, while 0x200 does not.
TEST(DrawPipelineChoice, SpecializedFirstElseTheUbershaderVariantOfTheModes) {
    struct Case {
        uint32_t omL;
        uint32_t omH;
        bool hasSpecialized;
        bool ubershadersOnly;
        uintptr_t pipeline;
    };
    const Case cases[] = {
        {DepthCompare | DepthUpdate, 0, true, false, 100},
        {DepthCompare | DepthUpdate, 0, true, true, 1 | 2},
        {DepthCompare | DepthUpdate, 0, false, false, 1 | 2},
        {DepthCompare | ZDecal, 0, false, false, 0},         // decal draws test in the shader
        {DepthCompare | DepthUpdate, CopyCycle, false, false, 0},
        {CoverageWrap, 0, false, false, 4},
        {0x300, 0, false, false, 4},                          // coverage destination 3
        {0x200, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        FakePipelines pipelines;
        pipelines.hasSpecialized = c.hasSpecialized;
        ShaderDescription description;
        description.omL = c.omL;
        description.omH = c.omH;
        EXPECT_EQ(RO64::choosePipeline(pipelines, description, c.ubershadersOnly), FakePipelines::pointer(c.pipeline))
            << std::hex << c.omL << " " << c.omH;
    }
}

// A 16-bit colour has five bits each of red, green and blue and one of alpha, so 0x07C0 is full
// green with alpha 0. A 32-bit image uses the whole word whatever the column: 0x102030FF gives 16,
// 32 and 48 over 255 even at odd x.
TEST(DrawClearValues, FillColoursByImageKind) {
    struct Case {
        uint32_t fill;
        bool color;
        uint8_t siz;
        bool oddX;
        RO64::float4 value;
    };
    const Case cases[] = {
        {0xFF0000FF, true, 3, false, {1, 0, 0, 1}},
        {0x102030FF, true, 3, true, {16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1}},
        {0xF801F801, true, 2, false, {1, 0, 0, 1}},  // the alpha bit as it stands
        {0x07C007C0, true, 2, true, {0, 1, 0, 0}},
        // A 16-bit image takes the high half at even x and the low half at odd x.
        {0xF80107C0, true, 2, false, {1, 0, 0, 1}},
        {0xF80107C0, true, 2, true, {0, 1, 0, 0}},
        {0xFFFCFFFC, false, 2, false, {1, 1, 1, 1}},  // the farthest depth
        {0x0000FFFC, false, 2, true, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const RO64::float4 v = RO64::fillClearValue(c.fill, c.color, c.siz, c.oddX);
        // The tolerance is well below one 8-bit step, about 0.0039, so a channel off by one still
        // fails.
        EXPECT_NEAR(v.x, c.value.x, 1e-3f) << std::hex << c.fill;
        EXPECT_NEAR(v.y, c.value.y, 1e-3f) << std::hex << c.fill;
        EXPECT_NEAR(v.z, c.value.z, 1e-3f) << std::hex << c.fill;
        // Depth rows leave the fourth component unchecked, so their 1 in that place states no
        // requirement.
        if (c.color) {
            EXPECT_NEAR(v.w, c.value.w, 1e-6f) << std::hex << c.fill;
        }
    }
}

// The third argument is the number of calls in earlier pairs. The budget is what the limit leaves
// after them, at most the pair's own count: with a limit of 12 and 10 calls before, a pair of 4
// gets 2.
TEST(DrawBudget, TheDebuggersLimitSpansPairs) {
    // Pairs of 10, 4 and 3 calls under a limit of 6 (the sixth call viewed).
    EXPECT_EQ(RO64::pairDrawBudget(10, 6, 0), 6u);
    // Here the limit is already used up. The result must be 0, where an unsigned 6 - 10 would wrap
    // to a huge budget.
    EXPECT_EQ(RO64::pairDrawBudget(4, 6, 10), 0u);
    EXPECT_EQ(RO64::pairDrawBudget(3, 6, 14), 0u);
    EXPECT_EQ(RO64::pairDrawBudget(4, 12, 10), 2u);
    EXPECT_EQ(RO64::pairDrawBudget(4, 0xFFFFFFFFu, 10), 4u);
}

TEST_F(PairFixture, TheLimitBuildsThatManyCommandsAndStillPreparesThePair) {
    projection(Projection::Rectangle);
    for (int i = 0; i < 10; i++) {
        add();
    }
    RO64::BuiltFramebuffer six = build(6);
    EXPECT_EQ(six.commandIndices.size(), 6u);
    EXPECT_EQ(builder.renderIndices.size(), 6u);
    // The builder holds the first build's commands, so it is reset before the second one is
    // expected to leave the list empty.
    builder.reset();
    RO64::BuiltFramebuffer none = build(0);
    EXPECT_TRUE(none.commandIndices.empty());
    EXPECT_TRUE(builder.commands.empty());
    // Even with no draws allowed, the target's viewport and shared parameters must be filled in.
    // The resolution is in native pixels, the viewport in target pixels.
    EXPECT_EQ(none.viewport.width, 640.0f);
    EXPECT_EQ(none.viewport.height, 480.0f);
    EXPECT_EQ(none.params.resolution.x, 320.0f);
    EXPECT_EQ(none.params.resolutionScale.y, 2.0f);
}

// Fills become clears of the target at its scale, cut by the call's scissor as every primitive
// is; one wholly outside clears nothing.
TEST_F(PairFixture, FillRectanglesBecomeClearsCutByTheScissor) {
    struct Case {
        const char* name;
        FixedRect rect;
        FixedRect scissor;
        rhi::RenderRect clear;
    };
    // Each clear is the overlap of rectangle and scissor, times 2. Across the corner, (20,
    // 10)-(100, 80) meets (40, 30)-(200, 150) in (40, 30)-(100, 80), giving (80, 60)-(200, 160).
    // Wholly outside, the overlap has its left edge at 440 and its right at 400; the inverted
    // rectangle is kept as an empty clear, so commands still line up with calls.
    const Case cases[] = {
        {"whole image", pixels(0, 0, 320, 240), pixels(0, 0, 320, 240), {0, 0, 640, 480}},
        {"inside", pixels(40, 20, 80, 60), pixels(0, 0, 320, 240), {80, 40, 160, 120}},
        {"across the scissor's corner", pixels(20, 10, 100, 80), pixels(40, 30, 200, 150), {80, 60, 200, 160}},
        {"wholly outside", pixels(220, 160, 300, 230), pixels(40, 30, 200, 150), {440, 320, 400, 300}},
    };
    projection(Projection::Rectangle);
    for (const Case& c : cases) {
        add(omH(FillCycle), 2, c.scissor).call.rect = c.rect;
    }
    build();
    ASSERT_EQ(builder.commands.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const DrawCommand& clear = builder.commands[i];
        EXPECT_EQ(clear.type, DrawCommandType::Clear) << cases[i].name;
        const rhi::RenderRect r = clear.clearRect();
        const rhi::RenderRect& e = cases[i].clear;
        EXPECT_TRUE(r.left == e.left && r.top == e.top && r.right == e.right && r.bottom == e.bottom)
            << cases[i].name << ": " << r.left << "," << r.top << " to " << r.right << "," << r.bottom;
        EXPECT_EQ(clear.oddColumnCount, 0u) << cases[i].name;
    }
}

// A fill colour of two different halves paints the odd native columns in its low half: each
// column is two target pixels wide at twice the scale, and the scissor cuts them too.
TEST_F(PairFixture, TwoColouredFillsPaintTheirOddColumnsApart) {
    // The fill spans native columns 3 to 9, but the scissor ends at 8, so the clear covers target
    // pixels 6 to 16. Odd columns 3, 5 and 7 remain, and column 9 is cut off.
    projection(Projection::Rectangle);
    DrawCallEntry& fill = add(omH(FillCycle), 2, pixels(0, 0, 8, 240));
    fill.call.rect = pixels(3, 1, 10, 2);
    fill.call.fillColor = 0xF80107C1;
    build();
    const DrawCommand& clear = builder.commands[0];
    // The high half 0xF801 is red and clears the whole rectangle; the low half 0x07C1 is green and
    // is for the odd columns only.
    EXPECT_EQ(clear.clearValue.x, 1.0f);
    EXPECT_EQ(clear.oddColumnValue.y, 1.0f);
    const rhi::RenderRect r = clear.clearRect();
    EXPECT_TRUE(r.left == 6 && r.top == 2 && r.right == 16 && r.bottom == 4);
    ASSERT_EQ(clear.oddColumnCount, 3u);
    for (uint32_t i = 0; i < 3; i++) {
        // The rectangles lie in a list shared by the builder's commands, and each clear names its
        // part by start and count. Native columns 3, 5 and 7 start at target pixels 6, 10 and 14.
        const rhi::RenderRect& column = builder.oddColumns[clear.oddColumnStart + i];
        EXPECT_EQ(column.left, int32_t(6 + 4 * i)) << i;
        EXPECT_EQ(column.right, int32_t(8 + 4 * i)) << i;
        EXPECT_EQ(column.top, 2);
        EXPECT_EQ(column.bottom, 4);
    }
}

// The texture values are chosen with mixed signs, so the negative start and step must come through
// unchanged; they are not multiplied by the resolution scale.
TEST_F(PairFixture, RectanglesMapToTheirScaledPosition) {
    projection(Projection::Rectangle);
    DrawCallEntry& rect = add(omL(0), 2, pixels(10, 10, 300, 200));
    rect.call.rect = pixels(80, 60, 240, 180);
    rect.call.texRectS = 64;
    rect.call.texRectT = -32;
    rect.call.texRectDsDx = 512;
    rect.call.texRectDtDy = -1024;
    rect.call.texRectFlip = 1;
    rect.rawIndexStart = 12;
    build();
    const DrawCommand& c = builder.commands[0];
    EXPECT_EQ(c.type, DrawCommandType::Rectangles);
    // Rectangles start at rawIndexStart, whereas the projected triangles in the vertex test case
    // start from transformedIndexStart.
    EXPECT_EQ(c.start, 12u);
    EXPECT_EQ(c.pipeline, FakePipelines::pointer(100));
    // Half the framebuffer, centred: the quad's unit square spans the middle half.
    EXPECT_FLOAT_EQ(c.screenScale.x, 0.5f);
    EXPECT_FLOAT_EQ(c.screenScale.y, 0.5f);
    // The rectangle is centred, so only half a target pixel of offset remains. Clip space spans 2
    // units over 640 pixels, which makes half a pixel 1/640; on y it is 1/480 with the opposite
    // sign.
    EXPECT_NEAR(c.screenOffset.x, 1.0f / 640, 1e-6f);
    EXPECT_NEAR(c.screenOffset.y, -1.0f / 480, 1e-6f);
    EXPECT_EQ(c.scissor.left, 20);
    EXPECT_EQ(c.scissor.top, 20);
    EXPECT_EQ(c.scissor.right, 600);
    EXPECT_EQ(c.scissor.bottom, 400);
    // Its pixels step from the rectangle's first target pixel, two target pixels a native one.
    EXPECT_EQ(c.texRect.start[0], 64);
    EXPECT_EQ(c.texRect.start[1], -32);
    EXPECT_EQ(c.texRect.step[0], 512);
    EXPECT_EQ(c.texRect.step[1], -1024);
    EXPECT_EQ(c.texRect.flip, 1u);
    EXPECT_FLOAT_EQ(c.texRect.origin.x, 160.0f);
    EXPECT_FLOAT_EQ(c.texRect.origin.y, 120.0f);
    EXPECT_FLOAT_EQ(c.texRect.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(c.texRect.scale.y, 2.0f);
}

// A call with vertexTestMode 1 opens a tested run and one with mode 2 closes it. The draws between
// them read indices written by the test pass, while those before and after keep their own.
TEST_F(PairFixture, DrawsBehindAVertexTestReadTheTestIndicesInOrder) {
    projection(Projection::Perspective, 0);
    add(omL(0), 1).transformedIndexStart = 0;
    DrawCallEntry& test = add(omL(0), 0);
    test.call.vertexTestMode = 1;
    test.call.vertexTestIndex = 7;
    test.transformedIndexStart = 3;
    add(omL(0), 2).transformedIndexStart = 6;
    add(omL(0), 1).transformedIndexStart = 12;
    add(omL(0), 0).call.vertexTestMode = 2;
    add(omL(0), 1).transformedIndexStart = 15;
    build();
    ASSERT_EQ(builder.commands.size(), 6u);
    const std::vector<DrawCommand>& c = builder.commands;
    EXPECT_EQ(c[0].type, DrawCommandType::IndexedTriangles);
    EXPECT_EQ(c[0].start, 0u);
    EXPECT_EQ(c[0].flags & DrawCommand::FromVertexTest, 0);
    // Must hold before the parameters are read, since the bytes in params have this layout only
    // for a vertex test command.
    ASSERT_EQ(c[1].type, DrawCommandType::VertexTestZ);
    RO64::RSPVertexTestZCB pass;
    std::memcpy(&pass, c[1].params, sizeof(pass));
    EXPECT_EQ(pass.vertexIndex, 7u);
    // The source starts at the first draw behind the test, index 6. Two triangles and one more
    // make 9 indices, written from 0 in the test's own output.
    EXPECT_EQ(pass.srcIndexStart, 6u);
    EXPECT_EQ(pass.dstIndexStart, 0u);
    EXPECT_EQ(pass.indexCount, 9u);
    // Starts are moved from source to output positions: 6 - 6 = 0 and 12 - 6 = 6.
    EXPECT_EQ(c[2].start, 0u);
    EXPECT_EQ(c[3].start, 6u);
    EXPECT_NE(c[2].flags & DrawCommand::FromVertexTest, 0);
    EXPECT_NE(c[3].flags & DrawCommand::FromVertexTest, 0);
    // The closing call draws nothing but keeps its place in the list, so command numbers still
    // match call numbers.
    EXPECT_EQ(c[4].type, DrawCommandType::None);
    EXPECT_EQ(c[5].start, 15u);
    EXPECT_EQ(c[5].flags & DrawCommand::FromVertexTest, 0);
    EXPECT_EQ(builder.renderIndices.size(), 6u);
}

TEST_F(PairFixture, AFullWidthViewportIsNotSqueezedAPartialOneIs) {
    // Transform 0: the plain 320 × 240 viewport, no origin; transform 1 covers the left half.
    RO64::DrawData& data = workload->drawData;
    // A viewport spans translate ± scale: 160 ± 160 covers native columns 0 to 320, and 80 ± 80
    // for transform 1 covers 0 to 160.
    data.viewports[0].scale = {160, 120, 1};
    data.viewports[0].translate = {160, 120, 0};
    data.viewportOrigins[0] = 2048;
    // Viewports, origins and clip ratios must grow together, because the second projection refers
    // to transform 1; its four clip ratios are added as one group.
    data.viewports.push_back({{80, 120, 1}, {80, 120, 0}});
    data.viewportOrigins.push_back(2048);
    data.viewportClipRatios.insert(data.viewportClipRatios.end(), {1, 1, uint16_t(-1), uint16_t(-1)});
    projection(Projection::Perspective, 0);
    add();
    projection(Projection::Perspective, 1);
    add(omL(0), 2, pixels(0, 0, 160, 240));
    // build() assumes a 4:3 target, so the parameters are set here for 16:9. The squeeze is (4/3)
    // / (16/9) = 0.75. Integer division makes the target 853 pixels wide.
    RO64::DrawBuildParams params;
    params.workload = workload.get();
    params.fbWidth = 320;
    params.targetWidth = 640 * 4 / 3;
    params.targetHeight = 480;
    params.resolutionScale = {2 * 4.0f / 3, 2, 0, 0};
    params.aspectRatioSource = 4.0f / 3;
    params.aspectRatioTarget = 16.0f / 9;
    RO64::BuiltFramebuffer out;
    builder.build(params, pipelines, out);
    ASSERT_EQ(builder.commands.size(), 2u);
    EXPECT_FLOAT_EQ(builder.commands[0].screenScale.x, 1.0f);
    EXPECT_FLOAT_EQ(builder.commands[1].screenScale.x, 0.75f);
    // The half viewport is squeezed toward the centre by 3/4: its scissor ends at 160 - 0 px of
    // the 4:3 image scaled, squeezed: (160 - 160) * 0.75 + 160 = 160 native, 426.67 target.
    EXPECT_EQ(builder.commands[1].scissor.right, 427);
    // Target edges round to the nearest pixel: 40 × 2.667 = 106.67 becomes 107.
    EXPECT_EQ(builder.commands[1].scissor.left, 107);  // (0 - 160) * 0.75 + 160 = 40 native
}

TEST_F(PairFixture, EdgesAnchoredToTheSidesOfAWiderPictureStayInsideTheTarget) {
    // 16:9 at 480 rows with a one-pixel misalignment: edges on the picture's left side move a
    // pixel left of the target, where the GPU takes no scissor or clear.
    constexpr uint16_t LeftSide = 0, RightSide = 1024, NoOrigin = 2048;
    // The sprite's own edges have no origin; its scissor is the one tied to the sides. The fill
    // has a left edge tied to the side as well, so both the scissor and the clear path meet the
    // shifted edge.
    projection(Projection::Rectangle);
    DrawCallEntry& sprite = add(omL(0), 2, pixels(0, 0, 320, 240));
    sprite.call.rect = pixels(8, 8, 14, 14);
    sprite.call.rectLeftOrigin = NoOrigin;
    sprite.call.rectRightOrigin = NoOrigin;
    sprite.call.rectScaleMode = 2;
    sprite.call.scissorLeftOrigin = LeftSide;
    sprite.call.scissorRightOrigin = RightSide;
    DrawCallEntry& fill = add(omH(FillCycle));
    fill.call.rect = pixels(0, 20, 100, 60);
    fill.call.rectLeftOrigin = LeftSide;
    fill.call.rectRightOrigin = NoOrigin;
    fill.call.scissorLeftOrigin = LeftSide;
    fill.call.scissorRightOrigin = RightSide;
    RO64::DrawBuildParams params;
    params.workload = workload.get();
    params.fbWidth = 320;
    params.targetWidth = 854;
    params.targetHeight = 480;
    params.resolutionScale = {854.0f / 320, 2, 0, 0};
    params.aspectRatioSource = 4.0f / 3;
    params.aspectRatioTarget = 16.0f / 9;
    params.horizontalMisalignment = 1;
    RO64::BuiltFramebuffer out;
    builder.build(params, pipelines, out);
    ASSERT_EQ(builder.commands.size(), 2u);
    const rhi::RenderRect scissor = builder.commands[0].scissor;
    // Native column 0 shifted by the misalignment would be -1, so it must be held at 0.
    EXPECT_EQ(scissor.left, 0);
    EXPECT_EQ(scissor.top, 0);
    // The right edge may move slightly through snapping and the shift, so a range is accepted, but
    // it must never pass the target width of 854.
    EXPECT_GE(scissor.right, 852);
    EXPECT_LE(scissor.right, 854);
    EXPECT_EQ(scissor.bottom, 480);
    const rhi::RenderRect clear = builder.commands[1].clearRect();
    EXPECT_EQ(clear.left, 0);
    // Vertical edges are only scaled: row 20 times 2 is 40.
    EXPECT_EQ(clear.top, 40);
    // Holding the left edge at 0 must still leave a clear with some width.
    EXPECT_GT(clear.right, 0);
}

} // namespace
