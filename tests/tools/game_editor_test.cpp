// The Game editor: the hand-over of its edits, the antialiasing entries, the Textures tab's
// loads, the frame-time plot's ring and range, and whole editor frames on a headless GUI with
// stand-ins for the inspector, the texture cache and the dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <utility>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ro64/common/system/profiling_timer.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/tools/editor/antialiasing_entries.h"
#include "ro64/tools/editor/editor_changes.h"
#include "ro64/tools/editor/editor_notices.h"
#include "ro64/tools/editor/frame_time_plot.h"
#include "ro64/tools/editor/game_editor.h"
#include "ro64/tools/editor/texture_pack_steps.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace {

using RO64::UserConfiguration;

// Apply step.

struct ApplyCase {
    // Shown by SCOPED_TRACE, so that a failure inside the shared loop names the case it came from.
    const char* name;
    // Plays the part of the GUI in one frame: it edits the editor's own records and raises the
    // flags in EditorChanges. The flags are part of the case, since an edit without its flag must
    // go nowhere.
    std::function<void(UserConfiguration&, RO64::EnhancementConfiguration&, RO64::EditorChanges&)> edit;
    // Expected result for the user record as a whole: its copy in the shared state equals the
    // edited one, userConfigChanged is raised, userConfigApplied is dropped and the caller's
    // configurationChanged is set. These four go together.
    bool userCopied;
    bool resetTargets;
    bool enhancementCopied;
    // Expected number of calls of the callback that applyEditorChanges gets as its last argument.
    int multisamplingUpdates;
};

// Runs every case on fresh records and a fresh shared state, so no flag or value carries over from
// one edit to the next. Each case checks the copies that must happen as well as those that must
// not.
TEST(GameEditorApply, EachEditReachesOnlyItsSharedCopy) {
    const ApplyCase cases[] = {
        {"resolution mode",
         [](UserConfiguration& user, RO64::EnhancementConfiguration&, RO64::EditorChanges& changes) {
             user.resolution = UserConfiguration::Resolution::Manual;
             // userChanged stays down here, yet the user record is still expected in the shared
             // state: a resolution change brings the copy with it and adds the reset of the render
             // targets.
             changes.resolutionChanged = true;
         },
         true, true, false, 0},
        {"filtering",
         [](UserConfiguration& user, RO64::EnhancementConfiguration&, RO64::EditorChanges& changes) {
             user.filtering = UserConfiguration::Filtering::Nearest;
             changes.userChanged = true;
         },
         true, false, false, 0},
        {"force branch alone",
         [](UserConfiguration&, RO64::EnhancementConfiguration& enhancement, RO64::EditorChanges&) {
             // No flag is raised on purpose. The editor's own record now differs from the shared
             // one, and the apply step must leave it so.
             enhancement.f3dex.forceBranch = true;
         },
         false, false, false, 0},
        {"scale LOD",
         [](UserConfiguration&, RO64::EnhancementConfiguration& enhancement, RO64::EditorChanges& changes) {
             enhancement.textures.scaleLOD = true;
             changes.enhancementChanged = true;
         },
         false, false, true, 0},
        {"MSAA 4X",
         [](UserConfiguration& user, RO64::EnhancementConfiguration&, RO64::EditorChanges& changes) {
             user.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
             // Nothing here says that the sample count changed. The one expected update has to
             // come from comparing the record's count with msaaSampleCountAtStart.
             changes.userChanged = true;
         },
         true, false, false, 1},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfiguration user;
        RO64::EmulatorConfiguration emulator;
        RO64::EnhancementConfiguration enhancement;
        RO64::PipelineSharedState shared;
        // The three flags start at the opposite of what a copy or a reset leaves behind. Were
        // userConfigApplied false from the start, a missing copy and a done one would look the
        // same.
        shared.userConfigChanged = false;
        shared.resetRenderTargets = false;
        shared.userConfigApplied = true;
        // Kept for the cases without a user copy, where the shared record has to stay exactly as
        // it was.
        const UserConfiguration sharedUserBefore = shared.userConfig;
        bool configurationChanged = false;
        RO64::EditorChanges changes;
        // Taken before the edit runs. After it, the MSAA 4X case would compare the new count with
        // itself and no update would follow.
        changes.msaaSampleCountAtStart = user.msaaSampleCount();
        c.edit(user, enhancement, changes);
        int updates = 0;
        RO64::applyEditorChanges(changes, {user, emulator, enhancement, shared, configurationChanged},
                                 [&] { updates++; });
        EXPECT_EQ(updates, c.multisamplingUpdates);
        EXPECT_EQ(configurationChanged, c.userCopied);
        EXPECT_EQ(shared.userConfigChanged, c.userCopied);
        EXPECT_EQ(shared.userConfigApplied, !c.userCopied);
        EXPECT_EQ(shared.resetRenderTargets, c.resetTargets);
        if (c.userCopied) {
            EXPECT_EQ(shared.userConfig, user);
        } else {
            EXPECT_EQ(shared.userConfig, sharedUserBefore);
        }
        EXPECT_EQ(shared.enhancementConfig.textures.scaleLOD, c.enhancementCopied);
        // Holds for all cases: the one that sets forceBranch raises no flag, and the one that does
        // copy the enhancement record never sets it.
        EXPECT_FALSE(shared.enhancementConfig.f3dex.forceBranch);
    }
}

// Antialiasing entries.

class SampleCountDevice : public rhi_test::RecordingDevice {
public:
    // A format without an entry in the map reports 0x1 alone, so a query for a format the test did
    // not fill in narrows the list to "None" instead of passing unnoticed.
    rhi::RenderSampleCounts getSampleCountsSupported(rhi::RenderFormat format) const override {
        const auto found = counts.find(format);
        return found == counts.end() ? 0x1 : found->second;
    }
    std::map<rhi::RenderFormat, rhi::RenderSampleCounts> counts;
};

// An entry is listed when its bit is set for both the colour and the depth format. Colour 0x9 with
// depth 0x5 leaves 0x1, hence "None" alone; colour 0xF with depth 0x5 leaves 0x5, hence "None" and
// "MSAA 4X".
TEST(GameEditorAntialiasing, OnlyCountsOfBothTargetFormatsAreListed) {
    struct Case {
        rhi::RenderSampleCounts color;
        rhi::RenderSampleCounts depth;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0x1 | 0x4, 0x1 | 0x4, {"None", "MSAA 4X"}},
        {0x1 | 0x2 | 0x4 | 0x8, 0x1 | 0x4, {"None", "MSAA 4X"}},
        {0x1 | 0x2 | 0x4 | 0x8, 0x1 | 0x2 | 0x4 | 0x8, {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"}},
        {0x1 | 0x8, 0x1 | 0x4, {"None"}},
    };
    // The colour format is chosen from usesHDR, so the whole table runs once for each choice; the
    // depth format takes no such argument.
    for (const bool usesHDR : {false, true}) {
        for (const Case& c : cases) {
            SampleCountDevice device;
            device.counts[RO64::RenderTarget::colorBufferFormat(usesHDR)] = c.color;
            device.counts[RO64::RenderTarget::depthBufferFormat()] = c.depth;
            std::vector<std::string> names;
            for (const RO64::AntialiasingEntry& entry : RO64::supportedAntialiasing(device, usesHDR)) {
                names.emplace_back(entry.name);
            }
            EXPECT_EQ(names, c.names) << std::hex << c.color << " " << c.depth << " hdr " << usesHDR;
        }
    }
    // Default capabilities have no sample locations, and that one flag is enough to turn the
    // selection on.
    rhi::RenderDeviceCapabilities capabilities;
    EXPECT_FALSE(RO64::antialiasingSelectable(capabilities));
    capabilities.sampleLocations = true;
    EXPECT_TRUE(RO64::antialiasingSelectable(capabilities));
}

// Stand-ins for the texture cache and the dialogs.

class FakeTextures : public RO64::EditorTextures {
public:
    // Hands out the state as it is now, so a default set through the two setters below shows up in
    // the next call.
    Packs packs() override { return state; }
    void loadReplacementDirectory(const RO64::ReplacementDirectory& directory) override {
        // The throw comes before the directory is recorded, so a failed load leaves the list of
        // loads as it was.
        if (throwOnLoad) {
            throw std::runtime_error("pack unreadable");
        }
        single.push_back(directory);
    }
    void loadReplacementDirectories(const std::vector<RO64::ReplacementDirectory>& directories) override {
        multi.push_back(directories);
    }
    void saveReplacementDatabase() override { saves++; }
    void removeUnusedEntries() override { removals++; }
    void clearReplacements() override { clears++; }
    void setDefaultShift(RO64::ReplacementShift shift) override { state.defaultShift = shift; }
    void setDefaultOperation(RO64::ReplacementOperation operation) override { state.defaultOperation = operation; }
    uint64_t averageStreamLoadTime() override { return 0; }
    MemoryStats memoryStats() override { return {}; }

    Packs state;
    bool throwOnLoad = false;
    // Single and joint loads are recorded apart, so a test can tell one call with two directories
    // from two calls with one each.
    std::vector<RO64::ReplacementDirectory> single;
    std::vector<std::vector<RO64::ReplacementDirectory>> multi;
    int saves = 0;
    int removals = 0;
    int clears = 0;
};

// Answers each dialog with the next path of its list; an empty path is a cancel.
class FakeDialogs : public RO64::EditorFileDialogs {
public:
    // Keeps the filters for the test to look at and answers at once: the callback has run on the
    // caller's thread before openFile returns.
    void openFile(const std::vector<RO64::FileDialogFilter>& filters, const RO64::FileDialogCallback& callback) override {
        lastFilters = filters;
        answer(callback);
    }
    void openFolder(const RO64::FileDialogCallback& callback) override { answer(callback); }
    // Counts the request and uses up one answer. When the list has run out the path stays empty,
    // so an unexpected extra dialog ends as a cancel and still shows in the count.
    void answer(const RO64::FileDialogCallback& callback) {
        opened++;
        std::filesystem::path path;
        if (!answers.empty()) {
            path = answers.front();
            answers.pop_front();
        }
        callback(path);
    }

    std::deque<std::filesystem::path> answers;
    std::vector<RO64::FileDialogFilter> lastFilters;
    int opened = 0;
};

// Textures tab steps.

TEST(GameEditorTextures, OneSingleActionPerFrameInItsOrder) {
    // Listed in order of precedence: a pack goes before a directory, a directory before a save, a
    // save before a dump. With all four wanted at once, just the pack is loaded in that frame.
    enum class Done { LoadPack, LoadDirectory, Save, Dump, Nothing };
    struct Case {
        bool pack, directory, save, dump;
        Done done;
    };
    const Case cases[] = {
        {true, false, true, false, Done::LoadPack},     {true, true, true, true, Done::LoadPack},
        {false, true, true, true, Done::LoadDirectory}, {false, false, true, true, Done::Save},
        {false, false, false, true, Done::Dump},        {false, false, false, false, Done::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.done));
        RO64::FileDialogResults results;
        if (c.pack) results.loadPackPath = "packs/a.rtz";
        if (c.directory) results.loadDirectoryPath = "packs/folder";
        if (c.dump) results.dumpDirectoryPath = "dumps";
        FakeTextures textures;
        std::filesystem::path folder;
        int cleared = 0;
        // The target refers to the local folder, which is how the step's change can be read below.
        // The callback counts how often the step clears what belongs to an earlier dump.
        RO64::TextureDumpTarget dump{folder, [&] { cleared++; }};
        RO64::runSingleLoadStep(c.save, results, textures, dump);

        // Both kinds of single load arrive through loadReplacementDirectory and differ in the path
        // alone; the base path is empty for both.
        const bool loaded = c.done == Done::LoadPack || c.done == Done::LoadDirectory;
        ASSERT_EQ(textures.single.size(), loaded ? 1u : 0u);
        if (loaded) {
            EXPECT_EQ(textures.single[0].path, c.done == Done::LoadPack ? "packs/a.rtz" : "packs/folder");
            EXPECT_EQ(textures.single[0].basePath, "");
        }
        EXPECT_EQ(textures.saves, c.done == Done::Save ? 1 : 0);
        EXPECT_EQ(folder, c.done == Done::Dump ? std::filesystem::path("dumps") : std::filesystem::path());
        EXPECT_EQ(cleared, c.done == Done::Dump ? 1 : 0);
        // The path that was used is gone; the others wait for a later frame.
        EXPECT_EQ(results.loadPackPath.empty(), !c.pack || c.done == Done::LoadPack);
        // A path may be empty because it was never given or because it was used. With all four
        // wanted, the pack path is emptied while "dumps" stays; with the dump alone, "dumps" is
        // emptied too.
        EXPECT_EQ(results.dumpDirectoryPath.empty(), !c.dump || c.done == Done::Dump);
    }
}

// The button opens the first dialog and each chosen path leads to another one. The cancel ends the
// collecting, and the paths then go to the cache in one call, in the order they were chosen.
TEST(GameEditorTextures, LoadPacksCollectsOnePathPerFrameAndLoadsThemTogetherAfterTheCancel) {
    for (const bool folders : {false, true}) {
        SCOPED_TRACE(folders ? "folders" : "packs");
        auto results = std::make_shared<RO64::FileDialogResults>();
        FakeTextures textures;
        FakeDialogs dialogs;
        // The empty third answer is the cancel. Without it the collecting would not be seen to end
        // by the user's choice.
        dialogs.answers = {"first.rtz", "second.rtz", ""};
        std::filesystem::path folder;
        RO64::TextureDumpTarget dump{folder, {}};
        RO64::TexturePackPresses presses;
        (folders ? presses.loadDirectories : presses.loadPacks) = true;

        // Frames 0 and 1 bring in the two paths, frame 2 brings the cancel, and frame 3 loads
        // both. Frame 4 is there to show that the load is not repeated and no further dialog
        // opens.
        for (int frame = 0; frame < 5; frame++) {
            // Held over both steps. The fake dialogs answer inside these calls, so their callbacks
            // run while this thread has the lock. It is released at the end of each pass.
            std::lock_guard lock(results->mutex);
            // The press lasts for frame 0 alone; the second and third dialogs must come from the
            // collecting itself, not from a button that is still down.
            RO64::runTexturePackButtons(frame == 0 ? presses : RO64::TexturePackPresses{}, results, textures,
                                        &dialogs, dump);
            RO64::runMultiLoadStep(results, textures, &dialogs);
            // Counts 1, 2, 3, 3, 3: no frame opens more than one dialog, and none opens after the
            // cancel.
            EXPECT_EQ(dialogs.opened, std::min(frame + 1, 3)) << frame;
            EXPECT_EQ(textures.multi.size(), frame >= 3 ? 1u : 0u) << frame;
        }
        ASSERT_EQ(textures.multi.size(), 1u);
        ASSERT_EQ(textures.multi[0].size(), 2u);
        EXPECT_EQ(textures.multi[0][0].path, "first.rtz");
        EXPECT_EQ(textures.multi[0][1].path, "second.rtz");
        EXPECT_TRUE(results->pendingPaths.empty());
        // Folder dialogs take no filters and leave lastFilters untouched, so the extension can be
        // checked for packs alone.
        if (!folders) {
            ASSERT_EQ(dialogs.lastFilters.size(), 1u);
            EXPECT_EQ(dialogs.lastFilters[0].extensions, L"rtz");
        }
    }
}

// The same press does two things depending on the folder. With "old" set it empties the folder and
// opens no dialog; with the folder empty it asks for one.
TEST(GameEditorTextures, DumpButtonStopsOrAsksForAFolder) {
    auto results = std::make_shared<RO64::FileDialogResults>();
    FakeTextures textures;
    FakeDialogs dialogs;
    dialogs.answers = {"dumps"};
    std::filesystem::path folder = "old";
    RO64::TextureDumpTarget dump{folder, {}};
    RO64::TexturePackPresses presses;
    presses.toggleDumping = true;
    RO64::runTexturePackButtons(presses, results, textures, &dialogs, dump);
    EXPECT_TRUE(folder.empty());
    EXPECT_EQ(dialogs.opened, 0);
    RO64::runTexturePackButtons(presses, results, textures, &dialogs, dump);
    EXPECT_EQ(dialogs.opened, 1);
    // The answer lands in the dialog results and not in the folder itself. Taking it over is the
    // work of runSingleLoadStep, as the Dump case above shows.
    EXPECT_EQ(results->dumpDirectoryPath, "dumps");
}

TEST(GameEditorNotices, DefaultOperationsOtherThanStreamWarnTwice) {
    // Stream is the one operation without a warning. The size is asserted before the lines are
    // read, so a shorter list fails here instead of being indexed past its end.
    for (const auto& [operation, warnings] : {std::pair{RO64::ReplacementOperation::Preload, 2u},
                                              std::pair{RO64::ReplacementOperation::Stream, 0u},
                                              std::pair{RO64::ReplacementOperation::Stall, 2u}}) {
        const std::vector<const char*> lines = RO64::defaultOperationWarnings(operation);
        ASSERT_EQ(lines.size(), warnings);
        if (warnings != 0) {
            EXPECT_STREQ(lines[0], "Operation modes other than 'Stream' are not good for performance.");
            EXPECT_STREQ(lines[1], "Only set this if you know what you're doing!");
        }
    }
    // The lines carry the path alone: the second directory's base path "root" does not appear.
    EXPECT_EQ(RO64::texturePathLines({{"packs/a.rtz", ""}, {"packs/b", "root"}}),
              (std::vector<std::string>{"Texture replacement path: packs/a.rtz", "Texture replacement path: packs/b"}));
}

// The first call records the format it is given in initial, turning 3 into 0 for Standard. Later
// calls compare with that value and leave it alone, so High and Automatic ask for a restart and a
// return to Standard takes the text away again.
TEST(GameEditorNotices, ColorFormatRestartTextShowsUntilTheValueIsSetBack) {
    using Format = UserConfiguration::InternalColorFormat;
    int32_t initial = 3;
    EXPECT_FALSE(RO64::colorFormatNeedsRestart(Format::Standard, initial));
    EXPECT_EQ(initial, 0);
    for (const auto& [format, shown] : {std::pair{Format::High, true}, std::pair{Format::Automatic, true},
                                        std::pair{Format::Standard, false}}) {
        EXPECT_EQ(RO64::colorFormatNeedsRestart(format, initial), shown) << int(format);
        EXPECT_EQ(initial, 0);
    }
}

// The second argument stays at Vulkan throughout. D3D12 gives no notice although it differs from
// Vulkan, so a plain comparison of the two arguments would not do.
TEST(GameEditorNotices, OnlyMetalIsUnavailableAndEveryOtherChoiceRunsOnVulkan) {
    using API = UserConfiguration::GraphicsAPI;
    for (const API chosen : {API::D3D12, API::Vulkan, API::Automatic}) {
        EXPECT_EQ(RO64::graphicsAPINotice(chosen, API::Vulkan), nullptr) << int(chosen);
    }
    EXPECT_STREQ(RO64::graphicsAPINotice(API::Metal, API::Vulkan), RO64::UnavailableAPINotice);
}

// Frame-time plot.

TEST(FrameTimePlot, RingIsReadOldestFirst) {
    // Six values go into four slots: 5 and 6 take the places of 1 and 2, so the slots no longer
    // lie in order of time. Reading from the oldest gives 3, 4, 5, 6.
    RO64::ProfilingTimer timer(4);
    for (int i = 1; i <= 6; i++) {
        timer.log(double(i));
    }
    EXPECT_EQ(RO64::FrameTimePlot::oldestFirst(timer), (std::vector<float>{3, 4, 5, 6}));
    // A ring that is not yet full still yields all its slots. The unused ones count as oldest and
    // come first as zeros, which puts the newest value at the right end.
    RO64::ProfilingTimer fresh(3);
    fresh.log(7.0);
    EXPECT_EQ(RO64::FrameTimePlot::oldestFirst(fresh), (std::vector<float>{0, 0, 7}));
}

// A fitted range adds 5% of the span at both ends. Line a spans 2 to 12, so 0.5 is added: 1.5 to
// 12.5. With b the span is 2 to 40 and 1.9 is added: 0.1 to 41.9. A flat line has no span and gets
// 1 on either side. With nothing shown the fixed 0 to 20 returns.
TEST(FrameTimePlot, RangeIsFixedOrFittedToTheShownLines) {
    using Plot = RO64::FrameTimePlot;
    const std::vector<Plot::Series> series = {{"a", {2.0f, 12.0f}, false}, {"b", {40.0f}, false}};
    struct Case {
        bool autoFit;
        std::vector<Plot::Series> series;
        std::vector<bool> shown;
        float min, max;
    };
    const Case cases[] = {
        {false, series, {true, true}, 0.0f, 20.0f},
        {true, series, {true, false}, 1.5f, 12.5f},
        {true, series, {true, true}, 0.1f, 41.9f},
        {true, {{"flat", {5.0f, 5.0f}, false}}, {true}, 4.0f, 6.0f},
        {true, series, {false, false}, 0.0f, 20.0f},
        {true, {}, {}, 0.0f, 20.0f},
    };
    for (const Case& c : cases) {
        const Plot::Range range = Plot::yRange(c.autoFit, c.series, c.shown);
        EXPECT_FLOAT_EQ(range.min, c.min);
        EXPECT_FLOAT_EQ(range.max, c.max);
    }
}

// Whole editor frames.

class FakeFrameHost : public RO64::EditorFrameHost {
public:
    std::recursive_mutex& inspectorMutex() override { return mutex; }
    bool inspectorOpen() override { return open; }
    // Opens a GUI frame and takes frameMutex, which stays locked until endFrame. A frame that is
    // never ended would therefore block the next call here, and the locking shows up in
    // freeElsewhere.
    void newFrame() override {
        frameMutex.lock();
        // No platform backend feeds the GUI, so size, time step and mouse are written by hand
        // before ImGui::NewFrame reads them.
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[1] = rightButton;
        ImGui::NewFrame();
        // Finds nothing before the editor has drawn its window once, so a tab can be requested
        // from the second frame at the earliest.
        if (ImGuiWindow* window = ImGui::FindWindowByName(RO64::GameEditor::Title)) {
            if (!selectTab.empty()) {
                // The tab bar is looked up by the ID that "##tabs" has inside the editor's window;
                // the editor has to keep that name for selectTab to work.
                ImGuiTabBar* bar = GImGui->TabBars.GetByKey(window->GetID("##tabs"));
                for (int i = 0; bar != nullptr && i < bar->Tabs.Size; i++) {
                    if (selectTab == bar->GetTabName(&bar->Tabs[i])) {
                        bar->NextSelectedTabId = bar->Tabs[i].ID;
                        selectTab.clear();  // the GUI skips a tab's first frame after a switch
                        break;
                    }
                }
            }
        }
        // Counted here and in endFrame, so that equal counts mean that every opened frame was also
        // closed.
        frames++;
    }
    // Must run on the thread that called newFrame, since a std::mutex may be unlocked only by the
    // thread that locked it.
    void endFrame() override {
        ImGui::Render();
        frameMutex.unlock();
        ended++;
    }
    UserConfiguration::GraphicsAPI inspectorAPI() override { return UserConfiguration::GraphicsAPI::Vulkan; }
    // Reports the opening once: the flag is read and cleared in the same step.
    bool takeInspectorOpened() override { return std::exchange(opened, false); }
    void updateMultisampling() override { multisamplingUpdates++; }

    std::recursive_mutex mutex;
    std::mutex frameMutex;
    ImVec2 mouse = ImVec2(-1.0f, -1.0f);
    bool rightButton = false;
    bool open = true;
    bool opened = false;
    std::string selectTab;
    int frames = 0;
    int ended = 0;
    int multisamplingUpdates = 0;
};

class GameEditorFrame : public testing::Test {
protected:
    GameEditorFrame() : rdram(1 << 20), state(rdram.data(), rdram.size(), &miInterrupt, [] {}) {
        context = ImGui::CreateContext();
        // Without a file name the GUI neither reads nor writes its settings, so window places
        // saved by one run can't affect another.
        ImGui::GetIO().IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // The pixels are not used. The call builds the font atlas, which a renderer backend would
        // otherwise do and which NewFrame needs.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        state.ext.userConfig = &user;
        state.ext.emulatorConfig = &emulator;
        state.ext.enhancementConfig = &enhancement;
        state.ext.sharedState = &shared;
        state.ext.workloadQueue = &workloads;
        state.ext.device = &device;
        state.ext.shaderLibrary = &library;
        shared.userConfigChanged = false;
        services.frame = &host;
        services.textures = &textures;
        services.dialogs = &dialogs;
        // initialColorFormat is static and outlives the fixture. It is set to 3 for the test, and
        // the destructor puts the old value back.
        savedColorFormat = std::exchange(RO64::GameEditor::initialColorFormat, 3);
    }
    ~GameEditorFrame() override {
        RO64::GameEditor::initialColorFormat = savedColorFormat;
        ImGui::DestroyContext(context);
    }

    // Frames until the tab in host.selectTab is shown: the window's first frame is hidden, and
    // the frame of a switch skips the new tab.
    void showTab(RO64::GameEditor& editor) {
        // On a new editor the first frame creates the window, the second can request the tab, and
        // the third can draw it.
        for (int frame = 0; frame < 3; frame++) {
            editor.inspect(state);
        }
    }

    // Whether another thread could take the lock now.
    template <typename Mutex>
    static bool freeElsewhere(Mutex& mutex) {
        // The attempt is made on another thread because the owner of a recursive mutex can lock it
        // again, which would make a lock still held look free. For a std::mutex, trying again on
        // the owning thread is undefined. The join comes before taken is read.
        bool taken = false;
        std::thread([&] {
            taken = mutex.try_lock();
            if (taken) mutex.unlock();
        }).join();
        return taken;
    }

    // Declared before state, because members are built in this order and state is given the
    // address and size of this memory.
    std::vector<uint8_t> rdram;
    uint32_t miInterrupt = 0;
    RO64::State state;
    ImGuiContext* context = nullptr;
    UserConfiguration user;
    RO64::EmulatorConfiguration emulator;
    RO64::EnhancementConfiguration enhancement;
    RO64::PipelineSharedState shared;
    RO64::WorkloadQueue workloads;
    rhi_test::RecordingDevice device;
    RO64::ShaderLibrary library{false, false};
    FakeFrameHost host;
    FakeTextures textures;
    FakeDialogs dialogs;
    RO64::GameEditorServices services;
    int32_t savedColorFormat = 3;
};

// A changed sample count and a waiting pack path would both have an effect in an open editor. With
// the inspector closed, inspect must return before any of it: no frame, no load, no recorded
// colour format, and the inspector's lock given back.
TEST_F(GameEditorFrame, WithoutAnInspectorNothingHappens) {
    host.open = false;
    user.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    textures.state.directories = {{"pack.rtz", ""}};
    state.fileDialogResults->loadPackPath = "pack.rtz";
    RO64::GameEditor editor(services);
    editor.inspect(state);
    EXPECT_EQ(host.frames, 0);
    EXPECT_EQ(host.multisamplingUpdates, 0);
    EXPECT_TRUE(textures.single.empty());
    EXPECT_FALSE(shared.userConfigChanged);
    EXPECT_FALSE(state.configurationSavePending);
    EXPECT_EQ(RO64::GameEditor::initialColorFormat, 3);
    EXPECT_TRUE(freeElsewhere(host.mutex));
}

TEST_F(GameEditorFrame, AThrowInsideTheFrameEndsItAndFreesBothLocks) {
    host.selectTab = "Textures";
    RO64::GameEditor editor(services);
    // Brings the Textures tab up before the fault is set, so that the load is reached from inside
    // the drawn tab and the exception has to pass through an open tab bar and window.
    showTab(editor);
    textures.throwOnLoad = true;
    state.fileDialogResults->loadPackPath = "broken.rtz";
    editor.inspect(state);  // the load throws inside the window's tab bar
    // inspect keeps the exception to itself, yet the frame it opened must still be closed.
    // Otherwise frameMutex would stay locked and the next newFrame would hang.
    EXPECT_EQ(host.ended, host.frames);
    EXPECT_TRUE(freeElsewhere(host.mutex));
    EXPECT_TRUE(freeElsewhere(host.frameMutex));
    EXPECT_TRUE(freeElsewhere(state.fileDialogResults->mutex));
    EXPECT_TRUE(state.fileDialogResults->loadPackPath.empty()) << "a failed load is not retried every frame";

    textures.throwOnLoad = false;
    const int frameCount = ImGui::GetFrameCount();
    // A second frame on the same context shows that the GUI was left in order: its frame counter
    // goes up by exactly one and the window draws again.
    editor.inspect(state);
    EXPECT_EQ(host.ended, host.frames);
    EXPECT_EQ(ImGui::GetFrameCount(), frameCount + 1);
    const ImGuiWindow* window = ImGui::FindWindowByName(RO64::GameEditor::Title);
    ASSERT_NE(window, nullptr);
    // NewFrame copies Active into WasActive, so this speaks of the frame in which the load threw.
    // The vertex count below belongs to the frame after it.
    EXPECT_TRUE(window->WasActive);
    EXPECT_GT(window->DrawList->VtxBuffer.Size, 0) << "the tab was drawn";
}

TEST_F(GameEditorFrame, EveryTabDrawsAndLeavesTheRecordsAloneWithoutInput) {
    RO64::ProfilingTimer present(8);
    // Twelve values in eight slots, so the plot is drawn from a ring that has already wrapped.
    for (int i = 0; i < 12; i++) {
        present.log(double(i));
    }
    std::atomic<bool> ubershadersOnly{true};
    std::atomic<bool> ubershadersVisible{false};
    services.figures.present = &present;
    services.figures.ubershadersOnly = &ubershadersOnly;
    services.figures.ubershadersVisible = &ubershadersVisible;
    textures.state.directories = {{"pack", ""}};
    // Compared after all four tabs, to show that drawing the widgets does not write back a changed
    // value.
    const UserConfiguration userBefore = user;
    RO64::GameEditor editor(services);
    for (const char* tab : {"Configuration", "Textures", "Debugger", "Render"}) {
        SCOPED_TRACE(tab);
        host.selectTab = tab;
        showTab(editor);
        // The host clears the name only when it finds a tab called so. A name still there means
        // that nothing was selected and the tab was not drawn.
        EXPECT_TRUE(host.selectTab.empty()) << "the tab exists";
    }
    EXPECT_EQ(host.ended, host.frames);
    EXPECT_EQ(user, userBefore);
    EXPECT_FALSE(shared.userConfigChanged);
    EXPECT_TRUE(ubershadersOnly);
    EXPECT_FALSE(ubershadersVisible);
    EXPECT_TRUE(textures.single.empty());
    EXPECT_TRUE(textures.multi.empty());
    EXPECT_EQ(dialogs.opened, 0);
}

// Keeps the positions passed to rightClick and does nothing else; it reports no open popup.
class RecordingDebugger : public RO64::EditorDebugger {
public:
    void rightClick(RO64::State&, RO64::Workload&, float x, float y) override { clicks.emplace_back(x, y); }
    bool drawCallPopup(RO64::State&, RO64::Workload&) override { return false; }
    void inspect(RO64::State&, RO64::Workload&, RO64::DrawCallKey&, bool&) override {}
    std::vector<std::pair<float, float>> clicks;
};

TEST_F(GameEditorFrame, RightClicksBesideTheEditorPickInThePicturesNativePixels) {
    // A 320 × 240 picture fills the 1280 × 720 window's height: 960 wide from x = 160.
    const uint32_t registers[14] = {0x3116, 0x100280, 320, 0x20D, 0, 0x03E52239, 0x20D, 0xC15, 0x0C150C15,
                                    0x006C02EC, 0x002501FF, 0x000E0204, 0x200, 0x400};
    RO64::VIRegisterSnapshot vi;
    // Copies the words straight over the snapshot, so their order must be that of its fields. The
    // two asserts after it stop the test if the picture isn't 320 by 240, since all expected
    // positions rest on that.
    std::memcpy(&vi, registers, sizeof(vi));
    ASSERT_EQ(vi.fbDimensions().width, 320u);
    ASSERT_EQ(vi.fbDimensions().height, 240u);
    state.viHistory.pushVI(vi, 1);
    RecordingDebugger debugger;
    services.debugger = &debugger;
    RO64::GameEditor editor(services);
    showTab(editor);

    struct Case {
        ImVec2 cursor;
        float x, y;
    };
    // The scale is 720 / 240 = 3. Cursor (640, 360) gives (640 - 160) / 3 = 160 and 360 / 3 = 120.
    // Cursor x 1120 is the picture's right edge and gives 320; cursor (900, 90) gives 246.67 and
    // 30.
    const Case cases[] = {{ImVec2(640.0f, 360.0f), 160.0f, 120.0f},
                          {ImVec2(1120.0f, 700.0f), 320.0f, 233.3333f},
                          {ImVec2(900.0f, 90.0f), 246.6667f, 30.0f}};
    for (const Case& c : cases) {
        debugger.clicks.clear();
        host.mouse = c.cursor;
        // Pressed in one frame and released in the next. The two frames together must give one
        // click, so holding or letting go of the button may not add another.
        host.rightButton = true;
        editor.inspect(state);
        host.rightButton = false;
        editor.inspect(state);
        ASSERT_EQ(debugger.clicks.size(), 1u) << c.cursor.x;
        EXPECT_NEAR(debugger.clicks[0].first, c.x, 0.01f);
        EXPECT_NEAR(debugger.clicks[0].second, c.y, 0.01f);
    }
    // Over the editor's own window the click is the GUI's.
    debugger.clicks.clear();
    // A point 50 pixels in from the editor's corner on both axes, with the same press and release
    // as above, so the place is all that differs.
    host.mouse = ImVec2(RO64::GameEditor::WindowPosition[0] + 50.0f, RO64::GameEditor::WindowPosition[1] + 50.0f);
    host.rightButton = true;
    editor.inspect(state);
    host.rightButton = false;
    editor.inspect(state);
    EXPECT_TRUE(debugger.clicks.empty());
}

TEST_F(GameEditorFrame, TheFrameAfterTheFirstOpenSwitchesTheFreeCameraOff) {
    state.debugger.freeCamera.enabled = true;
    // Stands for an inspector that has just been opened. inspect takes the flag, which is why it
    // is down again below, and switches off the camera that was left on.
    host.opened = true;
    RO64::GameEditor editor(services);
    editor.inspect(state);
    EXPECT_FALSE(state.debugger.freeCamera.enabled);
    EXPECT_FALSE(host.opened);
}

} // namespace
