// The Game editor's Textures tab over a folder pack of 10,000 streamed entries, on a Vulkan
// device (VK_LOADER_DRIVERS_SELECT='*lvp*' picks the software one) and a GUI without a window:
// the editor frame that loads the pack (its path chosen as the "Load directory" dialog would
// hand it over), the frame in which a click on "Save directory" writes the database back,
// and an ordinary frame of the tab afterwards (the median of 50).
//
// Prints `load_frame_ms=… save_frame_ms=… idle_frame_ms=…`; the aims are 500, 100 and 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "rhi/render_interface.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/replacement_text.h"
#include "ro64/textures/texture_cache.h"
#include "ro64/tools/editor/game_editor.h"
#include "ro64/tools/editor/texture_cache_editor_textures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Sets how many PNG files and database entries writePack makes and is printed as `entries`. The
// usage text spells out 10,000 on its own, so change both together.
constexpr int EntryCount = 10000;

// A 4 × 4 grey PNG: every entry points at a file of its own.
const unsigned char TinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x8D, 0x21, 0x2B, 0x8D, 0x00, 0x00, 0x00,
    0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x40, 0x03, 0x4C, 0x0C, 0x0C, 0x00, 0x00, 0x1C, 0x00,
    0x01, 0xC3, 0x5B, 0x1D, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Builds the pack on disk: one PNG per entry under textures/, and ro64.json beside that folder,
// listing each file by its path relative to the root together with its hash.
void writePack(const fs::path& root) {
    fs::create_directories(root / "textures");
    nlohmann::json textures = nlohmann::json::array();
    for (int i = 0; i < EntryCount; i++) {
        const std::string path = "textures/" + std::to_string(i) + ".png";
        std::ofstream(root / path, std::ios::binary).write(reinterpret_cast<const char*>(TinyPng), sizeof(TinyPng));
        // Multiplying by an odd constant modulo 2^64 maps different inputs to different results,
        // so every entry gets its own hash. For i = 1 the product wraps to 0x3C6EF372FE94F82A, and
        // i + 1 keeps the first entry from hashing to 0.
        textures.push_back(
            {{"path", path}, {"hashes", {{"ro64", RO64::hashToText(0x9E3779B97F4A7C15ull * uint64_t(i + 1))}}}});
    }
    const nlohmann::json database = {
        {"configuration", {{"configurationVersion", 3}, {"defaultOperation", "stream"}, {"hashVersion", 5}}},
        {"textures", textures}};
    // The temporary stream is closed at the end of this statement, so the database is complete on
    // disk before main loads it or reads its time stamp.
    std::ofstream(root / "ro64.json") << database.dump(4);
}

// A GUI without a window: frames are built and thrown away.
class HeadlessHost : public RO64::EditorFrameHost {
public:
    std::recursive_mutex& inspectorMutex() override { return mutex; }
    bool inspectorOpen() override { return true; }
    // Input has to be in ImGuiIO before NewFrame, which turns it into hover and click state for
    // the frame. The tab can only be chosen once an earlier frame has created the window and its
    // tab bar, so the search is repeated each frame until `selected` is set.
    void newFrame() override {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = mouseDown;
        ImGui::NewFrame();
        if (!selected) {
            if (ImGuiWindow* window = ImGui::FindWindowByName(RO64::GameEditor::Title)) {
                if (ImGuiTabBar* bar = GImGui->TabBars.GetByKey(window->GetID("##tabs"))) {
                    for (int i = 0; i < bar->Tabs.Size; i++) {
                        if (std::string(bar->GetTabName(&bar->Tabs[i])) == "Textures") {
                            bar->NextSelectedTabId = bar->Tabs[i].ID;
                            selected = true;
                        }
                    }
                }
            }
        }
    }
    // Closes the frame that newFrame opened, which ImGui requires before the next NewFrame. The
    // draw data it produces is not handed to a renderer.
    void endFrame() override { ImGui::Render(); }
    RO64::UserConfiguration::GraphicsAPI inspectorAPI() override { return RO64::UserConfiguration::GraphicsAPI::Vulkan; }
    bool takeInspectorOpened() override { return false; }
    void updateMultisampling() override {}

    std::recursive_mutex mutex;
    // Lies outside the 1280 × 720 display, so no widget is hovered until main moves it.
    ImVec2 mouse = ImVec2(-1.0f, -1.0f);
    bool mouseDown = false;
    bool selected = false;
};

// Where "Save directory" is drawn: the third button of the row under the tab's list region.
ImVec2 saveButtonCenter() {
    const ImGuiStyle& style = ImGui::GetStyle();
    for (ImGuiWindow* window : GImGui->Windows) {
        // ImGui puts the id of a child region into its window name along with the parent's name,
        // hence a substring search instead of an exact match.
        if (std::string(window->Name).find("##textureReplacements") == std::string::npos) {
            continue;
        }
        const float width0 = ImGui::CalcTextSize("Load pack").x + style.FramePadding.x * 2.0f;
        const float width1 = ImGui::CalcTextSize("Load directory").x + style.FramePadding.x * 2.0f;
        const float width2 = ImGui::CalcTextSize("Save directory").x + style.FramePadding.x * 2.0f;
        // A button is as wide as its label plus the padding on both sides. With button widths of
        // 70, 100 and 100 and a spacing of 8, the centre is 70 + 100 + 16 + 50 = 236 to the right
        // of the region's left edge. The labels measured above must stay equal to those the editor
        // draws.
        const float x = window->Pos.x + width0 + width1 + style.ItemSpacing.x * 2.0f + width2 / 2.0f;
        const float y = window->Pos.y + window->Size.y + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2.0f;
        return ImVec2(x, y);
    }
    // Without the region the click lands outside the display, and main's check of the database
    // then reports that nothing was saved.
    return ImVec2(-1.0f, -1.0f);
}

// Measures the inspect call alone; work that other threads still have to do when it returns is not
// counted.
double timeFrame(RO64::GameEditor& editor, RO64::State& state) {
    const Clock::time_point start = Clock::now();
    editor.inspect(state);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

constexpr const char* kUsage =
    "usage: editor_textures_bench   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "The Game editor's Textures tab over a folder pack of 10,000 entries. Prints load_frame_ms,\n"
    "save_frame_ms and idle_frame_ms (aims: 500, 100 and 2 ms).\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // The process id keeps runs at the same time out of each other's folders.
    const fs::path pack = fs::temp_directory_path() / ("editor_textures_bench_" + std::to_string(getpid()));
    writePack(pack);

    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "editor_textures_bench: no Vulkan device\n");
        fs::remove_all(pack);
        return 1;
    }
    // A failed check below sets this to 1 and the run goes on, so the figures are still printed
    // and the pack is still removed.
    int status = 0;
    {
        // Everything in this block uses the device through plain pointers, so the block ends
        // before the device and the interface are destroyed.
        RO64::RenderWorker directWorker(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
        RO64::RenderWorker copyWorker(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
        RO64::ShaderLibrary library(false, false);
        library.setupCommonShaders(renderInterface.get(), device.get());
        // hardware_concurrency may be 0, and fewer than four threads divide to 0, so at least one
        // is passed; 16 threads give 4.
        RO64::TextureCache cache(&directWorker, &copyWorker, std::max(1u, std::thread::hardware_concurrency() / 4),
                                 &library);

        std::vector<uint8_t> rdram(1 << 20);
        uint32_t miInterrupt = 0;
        RO64::State state(rdram.data(), rdram.size(), &miInterrupt, [] {});
        RO64::UserConfiguration user;
        RO64::EmulatorConfiguration emulator;
        RO64::EnhancementConfiguration enhancement;
        RO64::PipelineSharedState shared;
        RO64::WorkloadQueue workloads;
        state.ext.userConfig = &user;
        state.ext.emulatorConfig = &emulator;
        state.ext.enhancementConfig = &enhancement;
        state.ext.sharedState = &shared;
        state.ext.workloadQueue = &workloads;
        state.ext.device = device.get();
        state.ext.shaderLibrary = &library;

        ImGuiContext* context = ImGui::CreateContext();
        // Keeps ImGui from reading or writing a layout file, so an earlier run cannot move the
        // window.
        ImGui::GetIO().IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Fetching the pixels builds the font atlas, which no renderer backend does here and
        // NewFrame needs. The returned values are not used.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

        HeadlessHost host;
        RO64::TextureCacheEditorTextures textures(cache);
        RO64::GameEditorServices services;
        services.frame = &host;
        services.textures = &textures;
        RO64::GameEditor editor(services);
        for (int i = 0; i < 4; i++) {
            editor.inspect(state);  // the window appears and the tab is chosen
        }

        {
            // The lock ends with this block, so the timed frame does not run with the mutex held.
            std::lock_guard lock(state.fileDialogResults->mutex);
            state.fileDialogResults->loadDirectoryPath = pack;
        }
        const double load = timeFrame(editor, state);
        if (!textures.packs().editable) {
            std::fprintf(stderr, "editor_textures_bench: the pack did not load as an editable folder\n");
            status = 1;
        }
        // Lays the tab out once with the pack loaded, since saveButtonCenter reads the position
        // and size left by the latest frame.
        editor.inspect(state);

        const fs::path database = pack / "ro64.json";
        const fs::file_time_type written = fs::last_write_time(database);
        host.mouse = saveButtonCenter();
        // An ImGui button fires on release by default, so the press gets an untimed frame of its
        // own and the timed one is the release, in which the save happens.
        host.mouseDown = true;
        editor.inspect(state);
        host.mouseDown = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time stamp than the pack's
        const double save = timeFrame(editor, state);
        host.mouse = ImVec2(-1.0f, -1.0f);
        // Either sign of a save is enough: the .old file or a changed time stamp.
        if (!fs::exists(pack / "ro64.json.old") && fs::last_write_time(database) == written) {
            std::fprintf(stderr, "editor_textures_bench: the click did not save the database\n");
            status = 1;
        }

        std::vector<double> idle;
        for (int i = 0; i < 50; i++) {
            idle.push_back(timeFrame(editor, state));
        }
        // With 50 sorted samples, index 25 is the upper of the two middle values.
        std::sort(idle.begin(), idle.end());
        bench::printLoadAverage();
        std::printf("entries %d\n", EntryCount);
        std::printf("database_bytes %llu\n", static_cast<unsigned long long>(fs::file_size(database)));
        std::printf("load_frame_ms=%.2f save_frame_ms=%.2f idle_frame_ms=%.3f\n", load, save, idle[idle.size() / 2]);
        ImGui::DestroyContext(context);
    }
    fs::remove_all(pack);
    return status;
}
