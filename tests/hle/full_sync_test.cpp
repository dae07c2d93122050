/*
 * Drives small frames through the State and checks what a full sync hands over: the workload with
 * its draw calls, materials, lights, tiles and render flags, plus texture requests, shader
 * submissions and early presents. A test sets up RDP, RSP or configuration state, draws or writes
 * call tiles straight into the current workload, and syncs. The sync moves on to a new, empty
 * workload, so results are read through lastWritten and lastCalls. The texture cache and shader
 * builder only record, which lets tests count requests and builds. A few tests call a single State
 * method without syncing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include <unistd.h>

#include <xxhash.h>

#include "ro64/hle/framebuffers/framebuffer_operation.h"
#include "ro64/shaders/raster_shader.h"
#include "ro64/shaders/shader_cache.h"
#include "tests/hle/geometry_fixture.h"
#include "tests/hle/test_texture_cache.h"

namespace {

using namespace RO64;

// The cycle type sits in bits 20 and 21 of the high other-mode word: 3 is fill, 0 is one-cycle.
constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t OneCycle = 0;
// Both cycles take TEXEL0 as their colour.
constexpr uint64_t TexelCombiner = 0xFFFCF87CFCFFFFFFull;
constexpr uint32_t ImageAddress = 0x8000;

// Counts the descriptions the shader cache builds, in the order it builds them.
class RecordingShaderBuilder : public ShaderBuilder {
public:
    void setup(const ShaderCacheSetup&, SpirvShaderSlots&) override {}
    Ubershader* ubershader() override { return nullptr; }
    // Called on the cache's thread while the test thread reads the list, hence the lock. The null
    // result means no shader comes out; only the fact that a build was asked for matters here.
    std::unique_ptr<RasterShader> build(const RasterShaderRequest& request) override {
        std::lock_guard lock(mutex);
        built.push_back(request.description);
        changed.notify_all();
        return nullptr;
    }

    // Waits until `description` was built (the cache builds in submission order on one thread).
    bool waitFor(const ShaderDescription& description) {
        std::unique_lock lock(mutex);
        // The predicate is tested before the first sleep, so a description built before this call
        // is found too. After 30 seconds the result is false, which fails the test instead of
        // hanging it.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(built.begin(), built.end(), description) != built.end();
        });
    }
    size_t count(const ShaderDescription& description) {
        std::lock_guard lock(mutex);
        return size_t(std::count(built.begin(), built.end(), description));
    }
    size_t countIf(const std::function<bool(const ShaderDescription&)>& test) {
        std::lock_guard lock(mutex);
        return size_t(std::count_if(built.begin(), built.end(), test));
    }

private:
    // Guards `built`; `changed` is signalled after an entry is added.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ShaderDescription> built;
};

// Attaches the recording caches to the state and fills guest memory with a viewport, matrices, a
// quad and an image. Nothing is drawn in the constructor, so the first sync of each test yields
// workload 1.
class FullSyncTest : public hle_test::GeometryTest {
protected:
    FullSyncTest() {
        auto builderOwned = std::make_unique<RecordingShaderBuilder>();
        // The raw pointer is taken before ownership moves into the cache. It stays valid only as
        // long as `shaderCache` lives.
        builder = builderOwned.get();
        shaderCache = std::make_unique<ShaderCache>(1, 1, std::move(builderOwned));
        external.shaderCache = shaderCache.get();
        external.textureCache = &textureCache;
        // The cache pointers must be in `external` before this call, which is where the state
        // receives them.
        state.attach(external);
        loadScreenViewport();
        // With identity projection and model matrices the vertex positions are already clip
        // coordinates: x from -1 to 0 is the left half of the screen.
        loadMatrix(0x4000, identity(), MtxProjection | MtxLoad);
        loadMatrix(0x4040, identity(), MtxLoad);
        // A quad over the left half of the screen, texture coordinates over the 8 × 4 image.
        writeVertex(0x6000, -1, 1, 0, 0, 0);
        // Texture coordinates have five fraction bits, so 8 << 5 = 256 stands for eight texels
        // before the texture scale is applied.
        writeVertex(0x6010, 0, 1, 0, 8 << 5, 0);
        writeVertex(0x6020, 0, -1, 0, 8 << 5, 4 << 5);
        writeVertex(0x6030, -1, -1, 0, 0, 4 << 5);
        // 8 × 4 texels of two bytes are 64 bytes. Values run from 1 to 190 without repeating, so a
        // byte that lands in the wrong place in TMEM shows up in the comparison.
        for (uint32_t i = 0; i < 64; i++) {
            guest.write8(ImageAddress + i, uint8_t(i * 3 + 1));
        }
    }

    // Ends the cache, and the builder it owns, before the other members and the base fixture go.
    // `builder` dangles from here on.
    ~FullSyncTest() override { shaderCache.reset(); }

    void drawFill() {
        rdp.setOtherMode(FillCycle, 0);
        // The word holds the same 16-bit pixel twice, as a fill writes 32 bits at a time.
        rdp.setFillColor(0x00010001);
        // Rectangle corners have two fraction bits and a fill includes the last pixel, so 319 and
        // 239 cover 320 × 240.
        rdp.fillRect(0, 0, 319 << 2, 239 << 2);
    }

    // The 8 × 4 16-bit image into TMEM word 0, two words a line, sampled by tile 0.
    void loadImage() {
        rdp.setTextureImage(0, 2, 8, ImageAddress);
        // Tile 7 serves only for the load and tile 0 for sampling. Both describe the same TMEM
        // area: eight 16-bit texels are 16 bytes, which is two 64-bit words a line.
        rdp.setTile(7, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 7 << 2, 3 << 2);
        rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        // The load sets the size of tile 7 alone, so tile 0 needs its own: corners 7 << 2 and 3 <<
        // 2 are the last texels of the 8 × 4 image.
        rdp.setTileSize(0, 0, 0, 7 << 2, 3 << 2);
    }

    // The default 0x30 is depth compare (0x10) plus depth update (0x20). Both triangles are drawn
    // under the same state and end up in one draw call, which the call counts in the tests rely
    // on.
    void drawTexturedPair(uint32_t otherModeL = 0x30) {
        rdp.setOtherMode(OneCycle, otherModeL);
        rdp.setCombine(TexelCombiner);
        rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
        rsp.setVertex(0x6000, 4, 0);
        rsp.drawIndexedTri(0, 1, 2);
        rsp.drawIndexedTri(0, 2, 3);
    }

    void drawFrame() {
        drawFill();
        loadImage();
        drawTexturedPair();
        state.fullSync();
    }

    // Looks the index up anew at each call and returns a reference into the queue, not a copy. A
    // reference taken before another sync keeps naming the earlier workload.
    const Workload& lastWritten() { return workloadQueue.workloads[workloadQueue.lastWrittenIndex()]; }

    // The draw calls of the last handed-over workload, in order.
    std::vector<const DrawCallEntry*> lastCalls() {
        std::vector<const DrawCallEntry*> calls;
        const Workload& w = lastWritten();
        // The stored counts bound the loops, not the container sizes. The pointers lead into the
        // workload itself, so they are good only while its slot is not reused.
        for (uint32_t p = 0; p < w.framebufferPairCount; p++) {
            const FramebufferPair& pair = w.framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                for (uint32_t c = 0; c < pair.projections[j].drawCallCount; c++) {
                    calls.push_back(&pair.projections[j].drawCalls[c]);
                }
            }
        }
        return calls;
    }

    hle_test::TestTextureCache textureCache;
    RecordingShaderBuilder* builder = nullptr;
    std::unique_ptr<ShaderCache> shaderCache;
};

TEST_F(FullSyncTest, OneFrameIsHandedOver) {
    // The sync gives the old counter to the next workload and then raises it, so the value has to
    // be saved before drawing.
    const uint64_t frameBefore = state.frameCounter;
    interpreter.extendedOpcode = 0x64;
    state.setExtendedRefreshRate(30);
    // 1024 stands for a scale of 1, so 2048 must arrive as 2.0. The interpolation word below holds
    // two 16-bit values in quarters: 4 becomes 1.0 and 8 becomes 2.0.
    state.setExtendedResolutionScale(2048);
    state.setExtendedInterpolationValues(0x00040008);
    drawFrame();

    ASSERT_EQ(handOver.writtenWorkloadIds, std::vector<uint64_t>{1});
    const Workload& w = lastWritten();
    EXPECT_EQ(w.id, 1u);
    EXPECT_EQ(w.gameRefreshRate, 30u);
    EXPECT_EQ(w.resolutionScale, 2.0f);
    EXPECT_EQ(w.interpolationValues[0], 1.0f);
    EXPECT_EQ(w.interpolationValues[1], 2.0f);
    ASSERT_EQ(w.framebufferPairCount, 1u);
    EXPECT_EQ(w.framebufferPairs[0].finishReason, FramebufferPair::EndOfFrame);

    const std::vector<const DrawCallEntry*> calls = lastCalls();
    ASSERT_EQ(calls.size(), 2u);
    const DrawCallEntry& fill = *calls[0];
    const DrawCallEntry& textured = *calls[1];
    // Bits 0, 1, 3 and 27. The first three are the ones rectangles get in
    // RenderFlagsFollowTheCallAndTheConfiguration; bit 27 is missing there only for the 1:1
    // rectangle.
    EXPECT_EQ(fill.description.flags, 0x0800000Bu);
    // Both starts are 0 because the fill and the triangles count in separate index lists, and each
    // is the first in its own.
    EXPECT_EQ(fill.rawIndexStart, 0u);
    EXPECT_EQ(textured.transformedIndexStart, 0u);
    EXPECT_NE(textured.description.flags & (1u << 17), 0u);  // samples TEXEL0
    EXPECT_EQ(textured.description.ccL, uint32_t(TexelCombiner));
    EXPECT_EQ(textured.description.ccH, uint32_t(TexelCombiner >> 32));
    // One entry per draw call, in call order: index 0 is the fill, index 1 the textured pair.
    ASSERT_EQ(w.drawData.renderParams.size(), 2u);
    EXPECT_EQ(w.drawData.renderParams[1], textured.description);
    EXPECT_EQ(w.drawData.rdpParams.size(), 2u);
    EXPECT_EQ(w.drawData.materials.size(), 2u);
    EXPECT_EQ(w.drawData.gpuTiles.size(), w.drawData.callTiles.size());

    // The TMEM the texture was requested with: the image, each odd row's 32-bit halves swapped.
    ASSERT_EQ(textureCache.requests.size(), 1u);
    const hle_test::TestTextureCache::Request& request = textureCache.requests[0];
    ASSERT_GE(request.bytes.size(), 64u);
    for (uint32_t row = 0; row < 4; row++) {
        for (uint32_t i = 0; i < 16; i++) {
            // The XOR with 4 swaps the halves of each 64-bit word. Row 1, byte 0 comes from source
            // byte 16 + 4 = 20, whose value is 20 * 3 + 1 = 61; rows 0 and 2 are read straight.
            const uint32_t source = row * 16 + ((row & 1) != 0 ? (i ^ 4) : i);
            EXPECT_EQ(request.bytes[row * 16 + i], uint8_t(source * 3 + 1)) << "row " << row << " byte " << i;
        }
    }
    EXPECT_EQ(request.width, 8u);
    EXPECT_EQ(request.height, 4u);
    // The hash the cache was asked for is also stored in the call's tile, which ties the draw call
    // to its texture.
    EXPECT_EQ(w.drawData.callTiles[textured.call.tileIndex].textureHash, request.hash);
    EXPECT_EQ(textureCache.waits, 1);
    EXPECT_EQ(textureCache.evictions, 1);

    // The next workload is empty and carries the frame counter.
    const Workload& next = workload();
    EXPECT_EQ(next.frameNumber, frameBefore);
    EXPECT_EQ(state.frameCounter, frameBefore + 1);
    EXPECT_EQ(next.framebufferPairCount, 0u);
    EXPECT_TRUE(next.drawData.renderParams.empty());
    // Per-frame values are back to their defaults.
    EXPECT_EQ(interpreter.extendedOpcode, 0u);
    EXPECT_EQ(state.extendedRefreshRate, State::ExtendedRefreshRateNotSet);
    EXPECT_EQ(state.extendedResolutionScale, 1.0f);
    EXPECT_EQ(state.extendedInterpolationValues[0], State::DefaultInterpolationValue);
    EXPECT_EQ(state.extendedInterpolationValues[1], State::DefaultInterpolationValue);

    // The second frame: the next id, the same description submitted again but built once, and
    // the fill never.
    drawFrame();
    EXPECT_EQ(handOver.writtenWorkloadIds, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(lastWritten().id, 2u);
    ShaderDescription sentinel;
    // A value no drawn call has. As builds run in submission order, the sentinel being built means
    // that both frames' submissions are already dealt with, so the counts below are final.
    sentinel.flags = 0xFFFFFFFF;
    shaderCache->submit(sentinel);
    ASSERT_TRUE(builder->waitFor(sentinel));
    EXPECT_EQ(builder->count(textured.description), 1u);
    // Recognises a fill by its cycle type, bits 20 and 21 of the high other-mode word, both set.
    EXPECT_EQ(builder->countIf([](const ShaderDescription& d) { return ((d.omH >> 20) & 3u) == 3u; }), 0u);
}

TEST_F(FullSyncTest, DeveloperMessagesAppearOncePerSync) {
    // Horizontal clamp with the right edge left of the left edge.
    auto drawBadTile = [&] {
        loadImage();
        rdp.setTile(0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 0, 0);
        // The left edge is texel 8 and the right edge texel 2, which gives clamping an inverted
        // range.
        rdp.setTileSize(0, 8 << 2, 0, 2 << 2, 3 << 2);
        drawTexturedPair();
    };
    auto tileMessages = [](const Workload& w) {
        return std::count_if(w.messages.begin(), w.messages.end(), [](const WorkloadMessage& m) {
            return m.type == WorkloadMessage::TextureTile && m.text.find("horizontal clamp") != std::string::npos;
        });
    };
    struct Case {
        bool developerMode;
        long expected;
    };
    // The same tile is drawn in both cases, so the developer mode alone decides. Two triangles use
    // the tile, yet one message is expected for the sync.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.developerMode);
        userConfig.developerMode = c.developerMode;
        drawBadTile();
        state.fullSync();
        EXPECT_EQ(tileMessages(lastWritten()), c.expected);
    }
}

TEST_F(FullSyncTest, MaterialDefaultsFollowTheDepthModes) {
    struct Case {
        const char* name;
        uint32_t otherModeL;
        float depthBias;
        float selfLight;
        uint32_t lightMask;
    };
    // 0xC00 selects the decal depth mode, which gives both biases 0.02. With neither depth bit set
    // the call lights itself and leaves all light groups; compare alone is enough to keep the
    // normal lighting.
    const Case cases[] = {
        {"decal with depth", 0xC00 | 0x30, 0.02f, 0.0f, 0xFFFFFFFF},
        {"opaque with depth", 0x30, 0.0f, 0.0f, 0xFFFFFFFF},
        {"no depth compare or update", 0x0, 0.0f, 1.0f, 0},
        {"depth compare only", 0x10, 0.0f, 0.0f, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadImage();
        drawTexturedPair(c.otherModeL);
        state.fullSync();
        const std::vector<const DrawCallEntry*> calls = lastCalls();
        // These frames have no fill, so the textured pair is the only call and material 0 belongs
        // to it.
        ASSERT_EQ(calls.size(), 1u);
        const Material& material = lastWritten().drawData.materials[0].material;
        EXPECT_EQ(material.depthOrderBias, c.depthBias);
        EXPECT_EQ(material.depthDecalBias, c.depthBias);
        EXPECT_EQ(material.selfLight, float3(c.selfLight));
        EXPECT_EQ(material.lightGroupMaskBits, c.lightMask);
        EXPECT_EQ(calls[0]->call.material.depthOrderBias, c.depthBias);
    }
}

TEST_F(FullSyncTest, AMaterialPresetOverridesTheDefaults) {
    PresetMaterial material;
    material.enabled = true;
    material.description.material.depthOrderBias = 0.5f;
    material.description.material.selfLight = float3(0.25f);
    // Only flagged attributes replace the defaults. The decal bias is not flagged, so it keeps the
    // 0.02 that the decal mode of this draw gives it, while the order bias becomes 0.5.
    material.description.enabledAttributes = MaterialAttributes::DepthOrderBias | MaterialAttributes::SelfLight;
    material.interpolationEnabled = false;
    material.lightPresetName = "lamps";
    material.lightScale = 2.0f;
    material.lightPrimColorTint = 1.0f;
    material.lightPrimAlphaAttenuation = 0.5f;
    state.materialLibrary["shiny"] = material;
    PresetDrawCall preset;
    // The preset sets no further field, and the frame's single draw call is expected to match it.
    preset.enabled = true;
    preset.materialPresetName = "shiny";
    state.drawCallLibrary.presets["all"] = preset;
    PresetLights lamps;
    PresetLight lamp;
    lamp.enabled = true;
    lamp.light.position = float3(1.0f, 2.0f, 3.0f);
    lamp.light.attenuationRadius = 10.0f;
    lamp.light.diffuseColor = float3(1.0f);
    lamps.lights["one"] = lamp;
    state.lightsLibrary["lamps"] = lamps;  // not enabled: only the material brings its lights

    loadImage();
    rdp.setPrimColor(0, 0, 0x00FF3300);  // green, no blue, alpha 0
    drawTexturedPair(0xC00 | 0x30);
    state.fullSync();
    const Workload& w = lastWritten();
    const Material& result = w.drawData.materials[0].material;
    EXPECT_EQ(result.depthOrderBias, 0.5f);
    EXPECT_EQ(result.depthDecalBias, 0.02f);
    EXPECT_EQ(result.selfLight, float3(0.25f));
    EXPECT_FALSE(lastCalls()[0]->interpolationEnabled);
    ASSERT_EQ(w.pointLights.size(), 1u);
    // Scaled, then moved by the call's world transform (the identity).
    EXPECT_EQ(w.pointLights[0].position, float3(2.0f, 4.0f, 6.0f));
    // Tinted by the primitive colour; its alpha of 0 halves the radius at attenuation 0.5.
    EXPECT_EQ(w.pointLights[0].diffuseColor.x, 0.0f);
    EXPECT_EQ(w.pointLights[0].diffuseColor.y, 1.0f);
    // The blue byte of the primitive colour is 0x33, and 51 / 255 = 0.2; a full tint multiplies
    // the white light by it.
    EXPECT_FLOAT_EQ(w.pointLights[0].diffuseColor.z, 0.2f);
    // 10 times the light scale 2 is 20, and the attenuation of 0.5 at alpha 0 brings it back to
    // 10.
    EXPECT_EQ(w.pointLights[0].attenuationRadius, 10.0f);
}

TEST_F(FullSyncTest, TheSceneLightHasADirectionWhenTheGameGivesNone) {
    struct Case {
        const char* name;
        std::vector<DirectionalLightSum> lights;
        float3 direction;
        float3 color;
    };
    // The last number of each light divides its colour sum: (1, 0.5, 0) / 2 = (0.5, 0.25, 0),
    // still stronger than the first light's 0.2 grey. Without lights both direction and colour are
    // defaults. A zero direction takes the default direction, as it could not be normalised, but
    // keeps the game's colour.
    const Case cases[] = {
        {"no light", {}, float3(0.5f, 1.0f, 0.0f), float3(0.8f, 0.7f, 0.6f)},
        {"the strongest", {{float4(0, 0, 1, 0), float4(0.2f, 0.2f, 0.2f, 0), 1.0f},
                           {float4(1, 0, 0, 0), float4(1.0f, 0.5f, 0.0f, 0), 2.0f}},
         float3(1, 0, 0), float3(0.5f, 0.25f, 0.0f)},
        {"direction bytes 0", {{float4(0, 0, 0, 0), float4(1.0f, 1.0f, 1.0f, 0), 1.0f}}, float3(0.5f, 1.0f, 0.0f),
         float3(1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Projection projection;
        projection.directionalLights = c.lights;
        const LightRecord light = state.estimateSceneLight(projection);
        EXPECT_EQ(light.direction, c.direction);
        EXPECT_EQ(light.diffuseColor, c.color * state.lightEstimateScale);
        // The direction is returned unnormalised, but the position lies at a fixed distance along
        // it. The default (0.5, 1, 0) has length 1.118, so it must be divided out here.
        const float3 expected = c.direction * (state.lightEstimateDistance / length(c.direction));
        EXPECT_NEAR(light.position.x, expected.x, 1e-2f);
        EXPECT_NEAR(light.position.y, expected.y, 1e-2f);
        EXPECT_NEAR(light.position.z, expected.z, 1e-2f);
        EXPECT_EQ(light.word, 1u);
    }
}

TEST_F(FullSyncTest, PresentEarlyPresentsAtTheFullSync) {
    useRecordingDevice();  // the present uploads what the CPU drew
    enhancementConfig.presentation.mode = EnhancementConfiguration::PresentationMode::PresentEarly;
    VIRegisterSnapshot vi;
    vi.status = 0x3002;
    // One 320-pixel line of two bytes into the colour image. The origin need not equal the image's
    // start for the frame to count as the one shown.
    vi.origin = ColorAddress + 640;
    vi.width = 320;
    // 748 - 108 = 640 output pixels at a step of 0x200, one half, read 320 pixels. Vertically 511
    // - 37 = 474 half-lines are 237 lines at a step of 1.
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    // Only tells the state what the screen shows; no present may follow until the frame is synced.
    state.updateScreen(vi, false);
    EXPECT_TRUE(handOver.writtenPresents.empty());
    drawFrame();
    ASSERT_EQ(handOver.writtenPresents.size(), 1u);
    EXPECT_EQ(handOver.writtenPresents[0].vi, vi);
    EXPECT_EQ(handOver.writtenPresents[0].workloadId, 1u);

    // A frame drawn elsewhere is not the one shown.
    rdp.setColorImage(0, 2, 320, 0x300000);
    drawFrame();
    EXPECT_EQ(handOver.writtenPresents.size(), 1u);
}

TEST_F(FullSyncTest, ASyncWithoutPairsStillHandsOverAWorkload) {
    // Nothing has been drawn, yet each sync uses up an id and hands over its own empty workload.
    state.fullSync();
    state.fullSync();
    EXPECT_EQ(handOver.writtenWorkloadIds, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(lastWritten().framebufferPairCount, 0u);
    EXPECT_TRUE(lastWritten().drawData.materials.empty());
}

TEST_F(FullSyncTest, EvictedTexturesAreRequestedAgain) {
    drawFrame();
    ASSERT_EQ(textureCache.requests.size(), 1u);
    const uint64_t hash = textureCache.requests[0].hash;
    drawFrame();
    EXPECT_EQ(textureCache.requests.size(), 1u);  // requested once
    // The eviction takes effect in the third frame's sync, after that frame has used the texture.
    // The list is cleared so that the fourth sync evicts nothing, and the total of two is the
    // first request plus one after the eviction.
    textureCache.toEvict = {hash};
    drawFrame();
    textureCache.toEvict.clear();
    drawFrame();
    ASSERT_EQ(textureCache.requests.size(), 2u);
    EXPECT_EQ(textureCache.requests[1].hash, hash);
}

TEST_F(FullSyncTest, AReinterpretationKeySeenTwiceReusesItsId) {
    workload().addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
    FramebufferPair& pair = workload().currentFramebufferPair();
    DrawCallEntry entry;
    // A step of 1024 is one texel a pixel, so no wrap is needed and the texel mask checked below
    // stays all ones.
    entry.call.texRectDsDx = 1024;
    CallTile tile;
    tile.valid = 1;
    tile.usesTileCopy = 1;
    tile.tileCopyReinterpret = 1;
    tile.tileCopyWidth = 32;
    tile.tileCopyHeight = 32;
    // The copy holds 16-bit texels and the load tile reads them as 8-bit colour-indexed ones (size
    // 1, format 2), which is why a palette is involved.
    tile.tileCopySiz = 2;
    tile.tileCopyFmt = 0;
    tile.loadTile.siz = 1;
    tile.loadTile.fmt = 2;
    tile.tlutMode = 0x8000;
    tile.textureHash = 77;  // the source copy
    workload().drawData.callTiles = {tile, tile};

    // The first call replaces the tile's hash with a new id and records an operation. The second
    // tile is identical and so has the same key: it gets that id without another operation.
    state.requestCallTileTexture(workload(), 0, pair, entry);
    state.requestCallTileTexture(workload(), 1, pair, entry);
    const std::vector<CallTile>& tiles = workload().drawData.callTiles;
    EXPECT_NE(tiles[0].textureHash, 77u);
    EXPECT_EQ(tiles[1].textureHash, tiles[0].textureHash);
    ASSERT_EQ(pair.framebufferOperations.size(), 1u);
    const ReinterpretTile& operation = std::get<ReinterpretTile>(pair.framebufferOperations[0]);
    EXPECT_EQ(operation.sourceId, 77u);
    EXPECT_EQ(operation.destinationId, tiles[0].textureHash);
    EXPECT_EQ(operation.destinationSiz, 1u);
    EXPECT_EQ(operation.tlutMode, 0x8000u);
    // The palette was requested as a TMEM region and hashed into the operation.
    EXPECT_NE(operation.tlutHash, 0u);
    EXPECT_EQ(operation.texelMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(operation.ulScaleS, 1u);
}

TEST_F(FullSyncTest, WideningReinterpretationsWrapAtTheRectangleStep) {
    struct Case {
        const char* name;
        int16_t dsdx;
        uint16_t uls;
        bool fixULS;
        uint32_t wrapMask;
        uint32_t ulsOffset;
        uint8_t ulsFix;
    };
    // 4096 / 1024 is four texels a pixel, a power of two, so the mask -4 clears the low two bits
    // and the offset is 5 & 3 = 1. Three texels a pixel, or a start with fraction bits, leave the
    // mask full and the offset 0. Reading 16-bit texels as 8-bit ones doubles the width; a start
    // of 1 lies inside that factor of 2 and gets 0, but only with the fix on.
    const Case cases[] = {
        {"four texels a pixel", 4096, 5 << 2, true, uint32_t(-4), 1, 1},
        {"a start within the widening", 4096, 1 << 2, true, uint32_t(-4), 1, 0},
        {"the start fix off", 4096, 1 << 2, false, uint32_t(-4), 1, 1},
        {"a step that is no power of two", 3072, 5 << 2, true, 0xFFFFFFFF, 0, 1},
        {"a start inside a texel", 4096, (5 << 2) | 1, true, 0xFFFFFFFF, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enhancementConfig.framebuffer.reinterpretationFixULS = c.fixULS;
        workload().addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
        FramebufferPair& pair = workload().currentFramebufferPair();
        // No sync separates the cases, so they share one workload. Clearing the list lets the
        // count of one below hold for each case on its own.
        pair.framebufferOperations.clear();
        DrawCallEntry entry;
        entry.call.texRectDsDx = c.dsdx;
        CallTile tile;
        tile.valid = 1;
        tile.usesTileCopy = 1;
        tile.tileCopyReinterpret = 1;
        tile.tileCopyWidth = tile.tileCopyHeight = 16;
        tile.tileCopySiz = 2;
        tile.loadTile.siz = 1;
        tile.loadTile.uls = c.uls;
        tile.textureHash = 500 + uint64_t(&c - cases);  // a source of its own, so that no key repeats
        workload().drawData.callTiles = {tile};
        state.requestCallTileTexture(workload(), 0, pair, entry);
        ASSERT_EQ(pair.framebufferOperations.size(), 1u);
        const ReinterpretTile& operation = std::get<ReinterpretTile>(pair.framebufferOperations[0]);
        EXPECT_EQ(operation.texelMask[0], c.wrapMask);
        EXPECT_EQ(operation.texelShift[0], c.ulsOffset);
        EXPECT_EQ(operation.ulScaleS, c.ulsFix);
        EXPECT_EQ(operation.tlutHash, 0u);  // no palette
    }
}

TEST_F(FullSyncTest, TileChecksSettleTileCopiesAndOverflow) {
    // A 32 × 32 16-bit tile whose primitives reached texels 0 to 16 on both axes.
    CallTile base;
    base.valid = 1;
    base.loadTile.siz = 2;
    base.loadTile.line = 8;
    base.loadTile.lrs = 31 << 2;
    base.loadTile.lrt = 31 << 2;
    base.sampledBounds = FixedRect(0, 0, 16, 16);
    // 0xFFFF marks a size not settled yet. It stays when a tile copy is kept, and is replaced when
    // the tile falls back to TMEM. The overflow flag starts at 1 so that clearing it can be seen.
    base.sampleWidth = 0xFFFF;
    base.sampleHeight = 0xFFFF;
    base.tmemOverflow = 1;
    struct Case {
        const char* name;
        std::function<void(CallTile&)> change;
        uint8_t usesTileCopy;
        uint8_t tmemOverflow;
        uint16_t sampleWidth;
        uint16_t sampleHeight;
    };
    // A 16 × 16 copy covers the sampled 16 and is kept; an 8-wide one does not, so the sizes come
    // from the bounds. With lrs = 124 the limit is 127 / 4 = 31, which cuts 200 to 31 but leaves
    // 8. A mask of 6 gives 1 << 6 = 64. Sizes already set to 300 pass through, as does their
    // overflow flag.
    const Case cases[] = {
        {"a copy as large as the sampled range",
         [](CallTile& t) {
             t.usesTileCopy = 1;
             t.tileCopyWidth = t.tileCopyHeight = 16;
         },
         1, 0, 0xFFFF, 0xFFFF},
        {"a copy smaller than the sampled range",
         [](CallTile& t) {
             t.usesTileCopy = 1;
             t.tileCopyWidth = 8;
             t.tileCopyHeight = 32;
         },
         0, 0, 16, 16},
        // Clamped to the tile's last texel coordinate, (lrs - uls + 3) / 4.
        {"clamped to the tile", [](CallTile& t) { t.sampledBounds = FixedRect(0, 0, 200, 8); }, 0, 0, 31, 8},
        {"a mask reached from outside", [](CallTile& t) { t.loadTile.masks = 6; t.sampledBounds = FixedRect(); },
         0, 0, 64, 31},
        {"sample sizes within TMEM's reach are kept", [](CallTile& t) { t.sampleWidth = 300; t.sampleHeight = 300; },
         0, 1, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallTile tile = base;
        c.change(tile);
        // The tile goes in without any draw call: the sync is expected to settle the workload's
        // call tiles by themselves.
        workload().drawData.callTiles = {tile};
        state.fullSync();
        const CallTile& result = lastWritten().drawData.callTiles[0];
        EXPECT_EQ(result.usesTileCopy, c.usesTileCopy);
        EXPECT_EQ(result.tmemOverflow, c.tmemOverflow);
        EXPECT_EQ(result.sampleWidth, c.sampleWidth);
        EXPECT_EQ(result.sampleHeight, c.sampleHeight);
    }
}

TEST_F(FullSyncTest, RenderFlagsFollowTheCallAndTheConfiguration) {
    // High colour shows as bit 29, which is why each expected value below contains it.
    useRecordingDevice(true);  // high colour
    RDPTile clampMirror;
    clampMirror.cms = 1;
    clampMirror.cmt = 2;
    clampMirror.nativeSampler = 5;
    RDPTile other = clampMirror;
    other.siz = 1;
    constexpr uint32_t TextureLOD = 0x10000;
    constexpr uint32_t Bilinear = 0x2000;
    struct Case {
        const char* name;
        uint32_t projectionType;
        std::function<void(DrawCall&)> call;
        std::vector<RDPTile> tiles;
        std::function<void()> configure;
        uint32_t expected;
    };
    // Bit 27 is missing only from the 1:1 rectangle that is not upscaled. The single tile's
    // addressing (1 and 2) and sampler 5 fill the fields of both texture slots, at bits 9 and 11,
    // 13 and 15, 19 and 23. When tiles differ under texture LOD, bit 7 is set and those fields
    // stay 0. The sample count index goes in from bit 30.
    const Case cases[] = {
        {"perspective, culled and smooth", Projection::Perspective,
         [](DrawCall& c) {
             c.cullBothMask = 0x600;
             c.shadingSmoothMask = 0x200000;
             c.geometryMode = 0x600 | 0x200000;
         },
         {}, [] {}, (1u << 2) | (1u << 3) | (1u << 27) | (1u << 29)},
        {"perspective without N, flat", Projection::Orthographic, [](DrawCall& c) { c.noN = 1; }, {}, [] {},
         (1u << 1) | (1u << 27) | (1u << 29)},
        {"three-point filtering off", Projection::Perspective, [](DrawCall&) {}, {},
         [this] { userConfig.threePointFiltering = false; }, (1u << 4) | (1u << 27) | (1u << 29)},
        {"the game asks for bilinear under a bilinear filter", Projection::Perspective,
         [](DrawCall& c) {
             c.extendedRDPFlags = 1u << 1;
             c.otherMode = uint64_t(Bilinear) << 32;
         },
         {}, [] {}, (1u << 4) | (1u << 27) | (1u << 29)},
        {"a 1:1 rectangle stays unscaled", Projection::Rectangle,
         [](DrawCall& c) { c.texRectDsDx = c.texRectDtDy = 1024; }, {}, [] {},
         1u | (1u << 1) | (1u << 3) | (1u << 29)},
        {"every rectangle upscaled", Projection::Rectangle,
         [](DrawCall& c) { c.texRectDsDx = c.texRectDtDy = 1024; }, {},
         [this] { userConfig.upscale2D = UserConfiguration::Upscale2D::All; },
         1u | (1u << 1) | (1u << 3) | (1u << 27) | (1u << 29)},
        {"scaled LOD and samples", Projection::Perspective,
         [](DrawCall& c) { c.otherMode = uint64_t(TextureLOD) << 32; }, {},
         [this] {
             enhancementConfig.textures.scaleLOD = true;
             state.sampleCountIndex = 2;
         },
         (1u << 27) | (1u << 28) | (1u << 29) | (2u << 30)},
        {"one tile's addressing and sampler for both", Projection::Perspective, [](DrawCall&) {}, {clampMirror}, [] {},
         (1u << 9) | (2u << 11) | (1u << 13) | (2u << 15) | (5u << 19) | (5u << 23) | (1u << 27) | (1u << 29)},
        {"mixed tiles under texture LOD", Projection::Perspective,
         [](DrawCall& c) { c.otherMode = uint64_t(TextureLOD) << 32; }, {clampMirror, other}, [] {},
         (1u << 7) | (1u << 27) | (1u << 29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Configuration and sample count go back to their defaults before `configure` runs;
        // otherwise one case's settings would leak into the next.
        userConfig = UserConfiguration();
        enhancementConfig = EnhancementConfiguration();
        state.sampleCountIndex = 0;
        c.configure();
        Workload& w = workload();
        w.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
        FramebufferPair& pair = w.currentFramebufferPair();
        pair.addProjection(0, c.projectionType);
        DrawCallEntry entry;
        entry.call.triangleCount = 1;
        c.call(entry.call);
        // Set after the case's own changes, so the tile range always starts at 0 and spans exactly
        // the tiles given.
        entry.call.tileIndex = 0;
        entry.call.tileCount = uint32_t(c.tiles.size());
        w.drawData.rdpTiles = c.tiles;
        w.drawData.callTiles.assign(c.tiles.size(), CallTile());
        pair.addDrawCall(entry);
        state.fullSync();
        const std::vector<const DrawCallEntry*> calls = lastCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]->description.flags, c.expected) << std::hex << calls[0]->description.flags;
    }
}

TEST_F(FullSyncTest, TexturesAreDumpedWhileADumpFolderIsSet) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("full_sync_dumps_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    state.textureDumpDirectory = folder;
    drawFrame();
    ASSERT_EQ(textureCache.requests.size(), 1u);
    char name[64];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".v5.tmem", textureCache.requests[0].hash);
    EXPECT_TRUE(std::filesystem::exists(folder / name));

    // Without the folder nothing more is written.
    state.textureDumpDirectory.clear();
    const size_t files = size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    // Guest bytes are stored swapped within each 32-bit word, so XOR 3 reaches the image's first
    // byte. Changing it gives a new hash and a second request, which shows that the unchanged file
    // count is due to the cleared folder and not to a texture already known.
    rdram[ImageAddress ^ 3] ^= 0xFF;  // a new texture
    drawFrame();
    EXPECT_EQ(textureCache.requests.size(), 2u);
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(folder), {})), files);
    std::filesystem::remove_all(folder);
}

} // namespace
