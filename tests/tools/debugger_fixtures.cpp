/*
 * Runs ImGui frames without a window, answers texture and dialog requests from data the test sets,
 * and builds workloads by hand. A workload has two sides that must agree: flat arrays of vertices,
 * tiles, loads and transforms, and draw calls that refer to them by start index and count. The
 * builders reset the workload first, then add a framebuffer pair, a projection and its calls in
 * that order, because a call goes to the last projection of the current pair. The hostile workload
 * is the fixture with its indices and counts overwritten afterwards.
 */
#include "debugger_fixtures.h"

#include "ro64/common/math/matrix_builders.h"

namespace RO64::DebuggerTest {

// ImGui makes a new context current only when there is none, so one instance should live at a
// time; otherwise the settings below would go to the older context.
HeadlessGui::HeadlessGui(ImVec2 displaySize) {
    context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // a test writes no imgui.ini into the working folder
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The pixels are not used. The call is made because it builds the font atlas, which a backend
    // would normally see to before the first frame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A window skips its items in the frame that creates it.
    beginFrame();
    endFrame();
}

HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(context); }

// Needs a matching endFrame. Begin consumes the position and size set for the next window, so they
// are set again every frame.
void HeadlessGui::beginFrame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Debugger test", nullptr, ImGuiWindowFlags_NoSavedSettings);
}

void HeadlessGui::endFrame() {
    ImGui::End();
    ImGui::EndFrame();  // nothing is rendered: no draw data is built
}

// The frame is recorded before the lookup, so usedFrames also counts requests for unknown hashes.
// On a miss the output arguments keep their values.
bool FakeTextures::textureTMEM(uint64_t hash, uint64_t frame, std::vector<uint8_t>& tmem, uint32_t& width,
                               uint32_t& height) {
    usedFrames.push_back(frame);
    const auto found = textures.find(hash);
    if (found == textures.end()) {
        return false;
    }
    tmem = found->second.tmem;
    width = found->second.width;
    height = found->second.height;
    return true;
}

// Searches from the last loaded pack backwards, so a later pack overrides an earlier one: with a
// hash in packs 0 and 2, the entry of pack 2 is returned.
std::optional<ReplacementMatch> FakeTextures::findReplacement(uint64_t hash) {
    for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
        const auto found = pack->find(hash);
        if (found != pack->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// Only logs the request and reports success. The packs stay as they were, so findReplacement gives
// the same answer afterwards.
bool FakeTextures::replaceTexture(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    replaced.push_back({hash, relativePath, shift});
    return true;
}

// Changes the entry in every pack that has the hash, not just the one findReplacement would pick,
// and returns true even when no pack has it.
bool FakeTextures::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    for (auto& pack : packs) {
        if (auto found = pack.find(hash); found != pack.end()) {
            found->second.entryShift = shift;
        }
    }
    return true;
}

bool FakeTextures::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    for (auto& pack : packs) {
        if (auto found = pack.find(hash); found != pack.end()) {
            found->second.entryOperation = operation;
        }
    }
    return true;
}

// The callback runs before this returns, so a test sees its effects at once. Extensions pile up
// over successive dialogs, and save dialogs add to the same list.
void FakeDialogs::openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) {
    for (const FileDialogFilter& filter : filters) {
        shownExtensions.push_back(filter.extensions);
    }
    callback(answer);
}

void FakeDialogs::saveFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) {
    openFile(filters, callback);
}

// Fills the 4096 bytes of TMEM with 11, 48, 85 and so on, modulo 256. As 37 is odd, any 256
// consecutive bytes are all different, so a read from a wrong nearby offset gives different
// values.
std::vector<uint8_t> ci4TMEM() {
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 37 + 11);
    }
    return tmem;
}

// Tile corners are in quarter texels, so 15 << 2 and 1 << 2 make the tile 16 by 2 texels. One line
// is a 64-bit word, which holds exactly 16 texels of 4 bits.
LoadTile ci4Tile() {
    LoadTile tile;
    tile.fmt = 2;  // CI
    tile.siz = 0;  // 4-bit
    tile.line = 1;
    tile.tmem = 0;
    tile.palette = 3;
    tile.lrs = 15 << 2;
    tile.lrt = 1 << 2;
    return tile;
}

// The pair needs a projection before this is called. The result refers to the stored call, not to
// the argument, so changes made through it reach the workload.
DrawCallEntry& addCall(Workload& workload, const DrawCallEntry& entry) {
    FramebufferPair& pair = workload.currentFramebufferPair();
    pair.addDrawCall(entry);
    workload.drawCallCount++;
    Projection& projection = pair.lastProjection();
    return projection.drawCalls[projection.drawCallCount - 1];
}

namespace {

// Appends one vertex to all the per-vertex arrays, which must grow together because one vertex
// number indexes them all. The screen position comes from the caller and is not computed from the
// matrices, so a test's screen points do not depend on the transforms.
void addVertex(DrawData& data, float3 position, float4 screen, uint16_t world) {
    data.positions.insert(data.positions.end(), {position.x, position.y, position.z});
    data.texcoords.insert(data.texcoords.end(), {position.x * 32.0f, position.y * 32.0f});
    data.normalColors.insert(data.normalColors.end(), {255, 128, 0, 255});
    data.viewProjIndices.push_back(1);
    data.worldIndices.push_back(world);
    data.fogIndices.push_back(0);
    data.lightIndices.push_back(0);
    data.lightCounts.push_back(1);
    data.lookAtIndices.push_back(0);
    data.transformedPositions.push_back({position.x, position.y, position.z, 1.0f});
    data.screenPositions.push_back(screen);
}

// Builds a tile of 16-bit texels, four to a 64-bit word, so width should be a multiple of 4. A
// width of 32 gives a line of 8 words and an lrs of 31 << 2 = 124.
CallTile callTile(uint64_t hash, uint16_t width, uint16_t height) {
    CallTile tile;
    tile.textureHash = hash;
    tile.loadTile.fmt = 0;
    tile.loadTile.siz = 2;
    tile.loadTile.line = uint16_t(width / 4);
    tile.loadTile.lrs = uint16_t((width - 1) << 2);
    tile.loadTile.lrt = uint16_t((height - 1) << 2);
    tile.loadTile.cms = 2;
    tile.loadTile.masks = 5;
    tile.sampleWidth = width;
    tile.sampleHeight = height;
    tile.sampledBounds = FixedRect(0, 0, width - 1, height - 1);
    tile.valid = 1;
    return tile;
}

// callTiles and rdpTiles are parallel: a call's tileIndex selects the same position in both, so a
// tile is added to them only as a pair.
void addTile(DrawData& data, const CallTile& tile, bool nativeSampler) {
    data.callTiles.push_back(tile);
    RDPTile rdp;
    rdp.nativeSampler = nativeSampler ? 1 : 0;
    data.rdpTiles.push_back(rdp);
}

float4x4 scaledIdentity(float s) {
    float4x4 m = identityMatrix4();
    m[0].x = s;
    m[1].y = s;
    m[2].z = s;
    return m;
}

} // namespace

// The calls, load operations and messages below use fixed positions in the arrays. A tile, vertex
// or load inserted in the middle shifts the later ones and makes those numbers wrong, so append
// instead.
void buildFixtureWorkload(Workload& workload) {
    workload.reset();
    workload.frameNumber = 42;
    DrawData& data = workload.drawData;
    data.clear();

    // Transform groups: 0 the default (id 0xFFFFFFFF), 1 id 0, 2 id 0x1234.
    TransformGroup ungrouped;
    ungrouped.id = 0;
    TransformGroup grouped;
    grouped.id = 0x1234;
    grouped.vertices = 1;
    data.transformGroups.push_back(ungrouped);
    data.transformGroups.push_back(grouped);
    // World transforms 1 (group id 0) and 2 (group id 0x1234).
    for (uint32_t t = 1; t <= 2; t++) {
        // World transforms 1 and 2 scale by 2 and 3, so the two can be told apart by their values.
        data.worldTransforms.push_back(scaledIdentity(float(t + 1)));
        data.worldTransformGroupIndices.push_back(t);
        // The addresses step by 0x40 because an N64 matrix takes 64 bytes: 0x06000040, then
        // 0x06000080.
        data.worldTransformSegmentedAddresses.push_back(0x06000000 + t * 0x40);
        data.worldTransformPhysicalAddresses.push_back(0x00200000 + t * 0x40);
        data.worldTransformVertexIndices.push_back(0);
    }
    // View-projection transform 1.
    RSPViewport viewport;
    viewport.scale = {640.0f, 480.0f, 511.0f};
    viewport.translate = {640.0f, 480.0f, 511.0f};
    data.viewports.push_back(viewport);
    const uint16_t minusOne = uint16_t(-1);
    data.viewportClipRatios.insert(data.viewportClipRatios.end(), {2, 2, minusOne, minusOne});
    data.viewTransforms.push_back(scaledIdentity(0.5f));
    data.projTransforms.push_back(scaledIdentity(2.0f));
    // This is the product of the two matrices above: 0.5 times 2 is 1.
    data.viewProjTransforms.push_back(scaledIdentity(1.0f));
    data.viewProjTransformGroupIndices.push_back(2);

    // Two triangles of three vertices each.
    addVertex(data, {0, 0, 0}, {10, 10, 0.5f, 1}, 1);
    addVertex(data, {1, 0, 0}, {50, 10, 0.5f, 1}, 1);
    // This vertex uses world transform 2 and the other two use 1, which is why the first call
    // states the range 1 to 2.
    addVertex(data, {0, 1, 0}, {10, 50, 0.5f, 1}, 2);
    // The second triangle overlaps the first on screen at a different depth: the point (25, 25)
    // lies inside both.
    addVertex(data, {0, 0, 1}, {20, 20, 0.25f, 1}, 0);
    addVertex(data, {1, 0, 1}, {60, 20, 0.25f, 1}, 0);
    addVertex(data, {0, 1, 1}, {20, 60, 0.25f, 1}, 0);
    data.faceIndices = {0, 1, 2, 3, 4, 5};

    // Tiles: two of the first call (the first samples natively, the second overflows TMEM),
    // two CI4 tiles of one texture for two rectangles, and a tile copy.
    addTile(data, callTile(0x1111, 32, 32), true);
    // At 16 bits, 64 by 64 texels take 8192 bytes, twice the 4096 of TMEM. The overflow flag is
    // still set by hand, since callTile does not work it out.
    CallTile overflowing = callTile(0x2222, 64, 64);
    overflowing.tmemOverflow = 1;
    addTile(data, overflowing, false);
    CallTile ci4 = callTile(CI4TextureHash, 16, 2);
    // Replaces the 16-bit tile that callTile made with the 4-bit one; the sample size of 16 by 2
    // fits both.
    ci4.loadTile = ci4Tile();
    addTile(data, ci4, false);
    addTile(data, ci4, false);
    // The hash 9 is also the id of the tile copy created in pair 0, and 32 by 16 is the size of
    // its region.
    CallTile copy = callTile(9, 32, 16);
    copy.usesTileCopy = 1;
    addTile(data, copy, false);

    // Load operations: a tile load, a block load and a TLUT load.
    LoadOperation tileLoad;
    tileLoad.type = LoadOperation::Type::Tile;
    // Copies the first tile, so this has to come after the tiles have been added.
    tileLoad.tile = data.callTiles[0].loadTile;
    tileLoad.texture = {0x00300000, 0, 2, 32};
    tileLoad.tileIndex = 7;
    tileLoad.lrs = 31 << 2;
    tileLoad.lrt = 31 << 2;
    LoadOperation blockLoad = tileLoad;
    blockLoad.type = LoadOperation::Type::Block;
    // A block load reads these fields differently: lrs is the last texel, so 63 means 64 texels,
    // and lrt is the row step per 64-bit word, where 2048 is one whole row.
    blockLoad.lrs = 63;
    blockLoad.lrt = 2048;
    LoadOperation tlutLoad = tileLoad;
    tlutLoad.type = LoadOperation::Type::TLUT;
    tlutLoad.texture = {0x00310000, 0, 2, 1};
    // Entries 256 to 271 are the 16 colours of one CI4 palette.
    tlutLoad.uls = 256 << 2;
    tlutLoad.lrs = 271 << 2;
    tlutLoad.lrt = 0;
    data.loadOperations = {tileLoad, blockLoad, tlutLoad};

    data.fogRecords.push_back({1.5f, -0.5f});
    RSPLight light;
    light.posDir = {0.0f, 1.0f, 0.0f};
    light.col = {1.0f, 0.5f, 0.25f};
    light.colc = {0.5f, 0.25f, 0.125f};
    light.kc = 8;
    data.lightRecords.push_back(light);
    data.lookAtRecords.push_back({{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});
    // Each record is two values, an index shifted left by one with a flag in the low bit, then the
    // new value. The first is 5 and 100, for index 2 with the flag set; the second is 6 and 200,
    // for index 3 with it clear.
    data.vertexModifications = {(2u << 1) | 1u, 100, 3u << 1, 200};

    // Pair 0.
    workload.addFramebufferPair(0x00100000, 0, 2, 320, 0x00200000);
    {
        // The braces end this reference before the next pair is added, so later code cannot write
        // to pair 0 through it by mistake.
        FramebufferPair& pair = workload.currentFramebufferPair();
        pair.displayListAddress = 0x80001000;
        pair.displayListCounter = 7;
        pair.finishReason = FramebufferPair::ColorImageChanged;
        pair.depthRead = true;
        pair.depthWrite = true;
        // In quarter pixels, 1276 and 956 are pixel 319 and row 239, the last ones of a 320 by 240
        // image.
        pair.drawnBounds = FixedRect(0, 0, 1276, 956);
        pair.depthWriteBounds = FixedRect(40, 40, 400, 400);
        pair.framebufferOperations.push_back(WriteChanges{0x00100000, 5});
        CreateTileCopy create;
        create.address = 0x00100000;
        create.tileCopyId = 9;
        create.region.address = 0x00100000;
        create.region.siz = 2;
        create.region.x1 = 32;
        create.region.y1 = 16;
        pair.framebufferOperations.push_back(create);
        ReinterpretTile reinterpret;
        // Takes the tile copy created above as its source, so the two ids must stay equal.
        reinterpret.sourceId = 9;
        reinterpret.sourceSiz = 2;
        reinterpret.destinationId = 10;
        reinterpret.destinationSiz = 1;
        reinterpret.destinationFmt = 4;
        reinterpret.tlutHash = 0xFEDCBA9876543210ULL;
        pair.laterFramebufferOperations.push_back(reinterpret);

        pair.addProjection(1, Projection::Perspective);
        pair.lastProjection().bounds = FixedRect(0, 0, 1280, 960);
        DrawCallEntry first;
        first.call.triangleCount = 1;
        first.call.minTransformIndex = 1;
        first.call.maxTransformIndex = 2;
        first.call.tileIndex = 0;
        first.call.tileCount = 2;
        first.call.loadIndex = 0;
        first.call.loadCount = 1;
        first.call.drawStatus = (1u << 7) | (1u << 9);
        // (TEXEL0 - ZERO) * SHADE + ZERO in cycle 0.
        first.call.colorCombiner = (uint64_t((15u << 28) | (7u << 15)) << 32) | ((1u << 20) | (4u << 15));
        // Two-cycle, bilinear, force blend: both cycles computed.
        first.call.otherMode = (uint64_t(0x00102000) << 32) | 0x0C184000u | 0x30u;
        first.call.geometryMode = 0x00022204;
        first.call.cullBothMask = 0x3000;
        first.call.shadingSmoothMask = 0x200;
        first.call.primColor = {1.0f, 0.5f, 0.25f, 1.0f};
        first.call.fillColor = 0xF801F801;
        first.call.scissorRect = FixedRect(0, 0, 1280, 960);
        first.transformedIndexStart = 0;
        addCall(workload, first);
        DrawCallEntry second;
        second.call.triangleCount = 1;
        second.call.minTransformIndex = 0;
        second.call.maxTransformIndex = 0;
        second.call.otherMode = 0;  // one-cycle without force blend: no cycle computed
        // Counts face indices, not triangles: the first triangle uses entries 0 to 2, so the
        // second starts at 3.
        second.transformedIndexStart = 3;
        addCall(workload, second);

        pair.addProjection(0, Projection::Rectangle);
        pair.lastProjection().bounds = FixedRect(0, 0, 1280, 960);
        DrawCallEntry rect;
        rect.call.triangleCount = 2;
        rect.call.rect = FixedRect(40, 40, 80, 80);
        // Texture steps have ten fraction bits, so 1024 moves one texel per pixel and -1024 walks
        // the texture backwards in t.
        rect.call.texRectDsDx = 1024;
        rect.call.texRectDtDy = -1024;
        rect.call.tileIndex = 2;
        rect.call.tileCount = 1;
        rect.call.loadIndex = 1;
        rect.call.loadCount = 1;
        rect.call.otherMode = uint64_t(0x00208000) << 32;  // copy mode, RGBA16 palette
        addCall(workload, rect);
        // Starts from the rectangle above and keeps its triangle count and texture steps. Tile 3
        // has the same contents as tile 2, and load 2 is the TLUT load.
        DrawCallEntry palette = rect;
        palette.call.rect = FixedRect(60, 60, 100, 100);
        palette.call.tileIndex = 3;
        palette.call.loadIndex = 2;
        palette.call.otherMode = uint64_t(0x0000E000) << 32;  // one-cycle, bilinear, IA16 palette
        addCall(workload, palette);
        DrawCallEntry copied = rect;
        copied.call.rect = FixedRect(0, 0, 8, 8);
        copied.call.tileIndex = 4;
        // The copied loadIndex of 1 stays, but a count of 0 gives this call no load: its texels
        // come from a framebuffer copy.
        copied.call.loadCount = 0;
        addCall(workload, copied);
    }

    // Pair 1: raw RDP triangles into a 32-bit image that is synchronised with RDRAM.
    workload.addFramebufferPair(0x00400000, 0, 3, 320, 0x00200000);
    {
        FramebufferPair& pair = workload.currentFramebufferPair();
        pair.syncNeeded = true;
        pair.finishReason = FramebufferPair::EndOfFrame;
        pair.addProjection(0, Projection::Triangle);
        // Raw triangles bypass faceIndices. Their vertices lie in order, with four position
        // values, two texture coordinates and four colour values each.
        data.rawPositions = {100, 100, 0.75f, 1, 140, 100, 0.75f, 1, 100, 140, 0.75f, 1};
        data.rawTexcoords = {0, 0, 1, 0, 0, 1};
        data.rawColors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
        DrawCallEntry raw;
        raw.call.triangleCount = 1;
        raw.call.fillColor = 0x11223344;
        raw.rawIndexStart = 0;
        addCall(workload, raw);
        // An orthographic projection over the first triangle again.
        pair.addProjection(1, Projection::Orthographic);
        DrawCallEntry flat;
        flat.call.triangleCount = 1;
        flat.call.minTransformIndex = 2;
        flat.call.maxTransformIndex = 2;
        flat.call.fillColor = 0x11223344;
        // Reuses the indices of the very first call, so one screen point in that triangle is
        // covered by calls of both pairs.
        flat.transformedIndexStart = 0;
        addCall(workload, flat);
    }

    // The numbers in the texts match the records above: load operation 2 is the TLUT load, and
    // tile 1 is the 64 by 64 one.
    workload.messages.push_back({WorkloadMessage::LoadOperation, "Load operation 2 reads past RDRAM.", 2});
    workload.messages.push_back({WorkloadMessage::TextureTile, "Tile 1 reaches past TMEM.", 1});
    workload.messages.push_back({WorkloadMessage::Blender, "Blender of call #0 is not standard.", 1, 0, 0});
    workload.messages.push_back({WorkloadMessage::DisplayList, "Display list 0x80002000 is outside RDRAM.", 0x80002000});
    // The address is made up, so nothing may read through it.
    workload.drawCallGroups.push_back({0, 1, 0, 2, reinterpret_cast<const void*>(uintptr_t(0xABCDEF))});
}

// Call numbers divisible by 200 open a new pair, so 450 calls give three pairs with 200, 200 and
// 50 calls.
void buildLargeWorkload(Workload& workload, uint32_t calls, uint32_t triangles) {
    workload.reset();
    DrawData& data = workload.drawData;
    data.clear();
    for (uint32_t c = 0; c < calls; c++) {
        if (c % 200 == 0) {
            workload.addFramebufferPair(0x00100000 + c, 0, 2, 320, 0x00200000);
            workload.currentFramebufferPair().addProjection(0, Projection::Perspective);
        }
        DrawCallEntry entry;
        entry.call.triangleCount = triangles;
        // The start indices are the array sizes before this call's own records are appended. Taken
        // after addTile, tileIndex would point one past the call's tile.
        entry.call.tileIndex = uint32_t(data.callTiles.size());
        entry.call.tileCount = 1;
        entry.call.loadIndex = uint32_t(data.loadOperations.size());
        entry.call.loadCount = 1;
        entry.call.minTransformIndex = 0;
        entry.transformedIndexStart = uint32_t(data.faceIndices.size());
        addTile(data, callTile(0x1000 + c, 32, 32), (c & 1) != 0);
        data.loadOperations.push_back(LoadOperation{});
        // Small triangles spread over the screen, none under (1000, 1000).
        const float x = float(c % 40) * 8.0f;
        // Forty calls fill a row, so call 85 starts at (40, 8). A triangle is 6 wide and 3 high in
        // a cell of 8 by 4, so neighbours do not touch, and x never exceeds 318. All triangles of
        // one call coincide.
        const float y = float(c / 40) * 4.0f;
        for (uint32_t t = 0; t < triangles; t++) {
            // Read before the three vertices are added, so it is the number of the first of them.
            const uint32_t base = uint32_t(data.screenPositions.size());
            addVertex(data, {x, y, 0}, {x, y, 0.5f, 1}, 0);
            addVertex(data, {x + 6, y, 0}, {x + 6, y, 0.5f, 1}, 0);
            addVertex(data, {x, y + 3, 0}, {x, y + 3, 0.5f, 1}, 0);
            data.faceIndices.insert(data.faceIndices.end(), {base, base + 1, base + 2});
        }
        addCall(workload, entry);
    }
}

void buildHostileWorkload(Workload& workload) {
    buildFixtureWorkload(workload);
    DrawData& data = workload.drawData;
    const uint32_t far = 0x7FFFFFF0;
    // These loops trust the counts, so they have to run before the end of this function raises the
    // counts beyond the lists.
    for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            projection.transformIndex = far;
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall& call = projection.drawCalls[k].call;
                call.tileIndex = far;
                // Start plus count wraps in 32 bits: 0x7FFFFFF0 + 0xFFFFFFFF gives 0x7FFFFFEF,
                // less than the start, so a bounds test on the plain sum would be fooled.
                call.tileCount = 0xFFFFFFFF;
                call.loadIndex = far;
                call.loadCount = 0xFFFFFFFF;
                call.minTransformIndex = DrawCall::NoTransform;
                call.maxTransformIndex = 0xFFFE;
                // Three indices per triangle wrap as well: the product becomes 0xFFFFFFFD in 32
                // bits.
                call.triangleCount = 0xFFFFFFFF;
                call.rect = FixedRect(80, 80, 40, 40);  // first > last: covers nothing
                projection.drawCalls[k].transformedIndexStart = far;
                projection.drawCalls[k].rawIndexStart = far;
            }
        }
    }
    // A call whose face indices name vertices that do not exist.
    workload.framebufferPairs[0].projections[0].drawCalls[1].transformedIndexStart = 0;
    // Two triangles from index 0 use exactly the six face indices set below, so the list is read
    // within its bounds and it is the vertex numbers in it that lead outside. Both triangles mix
    // existing vertices with missing ones.
    workload.framebufferPairs[0].projections[0].drawCalls[1].call.triangleCount = 2;
    data.faceIndices = {0, 1, far, far + 1, far, 2};
    // assign keeps the length, so each transform still has a group entry, but one that names no
    // existing group.
    data.worldTransformGroupIndices.assign(data.worldTransformGroupIndices.size(), far);
    data.viewProjTransformGroupIndices.assign(data.viewProjTransformGroupIndices.size(), far);
    data.vertexModifications.push_back(7);  // a record without its value
    workload.messages.push_back({WorkloadMessage::Blender, "Past the pairs.", far, far, far});
    workload.drawCallGroups.push_back({far, far, far, 0xFFFFFFFF, nullptr});
    workload.drawCallGroups.push_back({0, 1, 1, 0xFFFFFFFF, nullptr});
    // The total now disagrees with the projections, which still hold their calls.
    workload.drawCallCount = 0;
    // Counts beyond the lists they count.
    Projection& rectangles = workload.framebufferPairs[0].projections[1];
    // Built on the real list size, so the count overshoots by 5 however many rectangles the
    // fixture has.
    rectangles.drawCallCount = uint32_t(rectangles.drawCalls.size()) + 5;
    workload.framebufferPairs[1].projectionCount = uint32_t(workload.framebufferPairs[1].projections.size()) + 3;
    workload.framebufferPairCount = uint32_t(workload.framebufferPairs.size()) + 2;
}

} // namespace RO64::DebuggerTest
