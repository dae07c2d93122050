// What the debugger's tests and benchmark drive it with: a headless ImGui context, a workload
// holding every kind of record the debugger shows, a stand-in texture cache and file dialogs
// that answer with a set path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ro64/hle/workload/workload.h"
#include "ro64/tools/debugger/debugger_services.h"

namespace RO64::DebuggerTest {

// An ImGui context with a display size and a built font atlas, and no backends. Frames draw
// into one window covering the display. The default display is tall enough that no line of a
// fully open tree is clipped, and so left out of a log.
class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 displaySize = ImVec2(1920.0f, 400000.0f));
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    void beginFrame();
    void endFrame();

private:
    ImGuiContext* context = nullptr;
};

// The texture cache's operations over tables the test fills.
class FakeTextures final : public DebuggerTextures {
public:
    struct Texture {
        std::vector<uint8_t> tmem;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    struct Replaced {
        uint64_t hash;
        std::string path;
        ReplacementShift shift;
    };

    bool textureTMEM(uint64_t hash, uint64_t frame, std::vector<uint8_t>& tmem, uint32_t& width,
                     uint32_t& height) override;
    PackState packState() override { return pack; }
    std::optional<ReplacementMatch> findReplacement(uint64_t hash) override;
    bool replaceTexture(uint64_t hash, const std::string& relativePath, ReplacementShift shift) override;
    bool setReplacementShift(uint64_t hash, ReplacementShift shift) override;
    bool setReplacementOperation(uint64_t hash, ReplacementOperation operation) override;

    std::map<uint64_t, Texture> textures;
    PackState pack;
    // Loaded packs in load order, each a map from hash to its entry.
    std::vector<std::map<uint64_t, ReplacementMatch>> packs;
    std::vector<Replaced> replaced;
    std::vector<uint64_t> usedFrames;
};

// Answers every dialog with `answer` (empty: cancelled) and keeps the filters it was shown.
class FakeDialogs final : public DebuggerFileDialogs {
public:
    void openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) override;
    void saveFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) override;

    std::filesystem::path answer;
    std::vector<std::wstring> shownExtensions;
};

// A texture hash, TLUT mode and TMEM bytes of the fixture's CI4 rectangle tile: eight by two
// texels of indices 0-15 with a palette in the upper half.
constexpr uint64_t CI4TextureHash = 0xC14C14C14ULL;
std::vector<uint8_t> ci4TMEM();
LoadTile ci4Tile();

// Two framebuffer pairs: a perspective projection with two calls and a rectangle projection
// with three rectangles (two with CI4 tiles, one with a tile copy), then raw RDP triangles and
// an orthographic projection; load operations, tiles, warnings of every kind, an S2D command,
// fog, lights, look-ats, vertex modifications and framebuffer operations.
void buildFixtureWorkload(Workload& workload);

// A workload of `calls` perspective calls of `triangles` triangles each, spread over pairs of
// 200 calls, each call with one tile and one load.
void buildLargeWorkload(Workload& workload, uint32_t calls, uint32_t triangles);

// The fixture with every index pointing past its array.
void buildHostileWorkload(Workload& workload);

// Appends a call to the last projection of the last pair and counts it in the workload.
DrawCallEntry& addCall(Workload& workload, const DrawCallEntry& entry);

} // namespace RO64::DebuggerTest
