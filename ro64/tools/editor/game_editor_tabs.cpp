// The four tabs of the Game editor's window.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "imgui.h"
#include "ro64/common/system/profiling_timer.h"
#include "ro64/hle/state/state.h"
#include "ro64/render/application_window.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/tools/editor/antialiasing_entries.h"
#include "ro64/tools/editor/editor_notices.h"
#include "ro64/tools/editor/game_editor.h"
#include "ro64/tools/editor/texture_pack_steps.h"

namespace RO64 {

namespace {

// A combo over an enum field; true when the user chose another item.
template <typename Enum>
bool enumCombo(const char* label, Enum& field, const char* items) {
    // The item index is the enum's value, so the zero-separated items must follow the enumerators'
    // order from 0: choosing the second item stores Enum(1). The field is written only when the
    // combo reports a choice.
    int value = int(field);
    if (ImGui::Combo(label, &value, items)) {
        field = Enum(value);
        return true;
    }
    return false;
}

// Steps of 0.0 leave out the plus and minus buttons, so the value can only be typed.
bool doubleInput(const char* label, double& field) { return ImGui::InputDouble(label, &field, 0.0, 0.0, "%.6f"); }

// Goes through a local int because ImGui wants an int pointer, which an int32_t field need not
// match on every platform. The buttons step by 1, or by 100 with Ctrl held.
bool intInput(const char* label, int32_t& field) {
    int value = field;
    if (ImGui::InputInt(label, &value, 1, 100)) {
        field = value;
        return true;
    }
    return false;
}

bool checkbox(const char* label, bool& field) { return ImGui::Checkbox(label, &field); }

void sectionTitle(const char* title) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::TextUnformatted(title);
    ImGui::Separator();
}

void averageLine(const char* format, const ProfilingTimer* timer) {
    if (timer == nullptr) {
        return;
    }
    const double average = timer->average();
    ImGui::Text(format, average, average > 0.0 ? 1000.0 / average : 0.0);
}

} // namespace

// The widgets write straight into the configurations the State points to; changes only records
// which group was touched, for the caller to act on. Flags are raised here and never lowered, so
// what the caller had already set survives. Without a user configuration the whole tab stays
// empty, the emulator and enhancement sections included.
void GameEditor::drawConfigurationTab(State& state, EditorChanges& changes) {
    UserConfiguration* userPointer = state.ext.userConfig;
    if (userPointer == nullptr) {
        return;
    }
    UserConfiguration& user = *userPointer;
    sectionTitle("User Configuration (persistent)");

    if (enumCombo("Graphics API", user.graphicsAPI, "D3D12\0Vulkan\0Metal\0Automatic\0")) {
        changes.userChanged = true;
    }
    // Compares the choice just made with the API the inspector really runs on. A null notice means
    // there is nothing to say, and no line is drawn.
    if (const char* notice = graphicsAPINotice(user.graphicsAPI, services.frame->inspectorAPI())) {
        ImGui::TextUnformatted(notice);
    }

    // The resolution and aspect ratio settings of the picture raise resolutionChanged; the other
    // user settings, the downsample multiplier among them, raise userChanged.
    if (enumCombo("Resolution Mode", user.resolution, "Original\0Window Integer Scale\0Manual\0")) {
        changes.resolutionChanged = true;
    }
    // The mode is tested first, so the input is drawn only in manual mode. As the combo above has
    // already stored its choice, the input appears in the same frame in which Manual is chosen.
    if (user.resolution == UserConfiguration::Resolution::Manual &&
        doubleInput("Resolution Multiplier", user.resolutionMultiplier)) {
        changes.resolutionChanged = true;
    }
    if (intInput("Downsample Multiplier", user.downsampleMultiplier)) {
        changes.userChanged = true;
    }

    // With no device the combo is still drawn, greyed out with the current setting's name, so the
    // layout stays the same.
    rhi::RenderDevice* device = state.ext.device;
    const bool selectable = device != nullptr && antialiasingSelectable(device->getCapabilities());
    ImGui::BeginDisabled(!selectable);
    if (ImGui::BeginCombo("Antialiasing", antialiasingName(user.antialiasing))) {
        if (device != nullptr) {
            // HDR use goes into the query because the list of offered entries is made for the
            // device and this flag together. A missing shader library counts as no HDR.
            const bool usesHDR = state.ext.shaderLibrary != nullptr && state.ext.shaderLibrary->usesHDR;
            for (const AntialiasingEntry& entry : supportedAntialiasing(*device, usesHDR)) {
                const bool current = entry.value == user.antialiasing;
                if (ImGui::Selectable(entry.name, current)) {
                    // Picking the entry that is already set is no change. The old flag is kept in
                    // the expression, so an earlier change in this frame is not lost.
                    changes.userChanged = changes.userChanged || !current;
                    user.antialiasing = entry.value;
                }
                // Acts on the item drawn last, so it must directly follow the Selectable; the list
                // then opens with the focus on the current entry.
                if (current) {
                    ImGui::SetItemDefaultFocus();
                }
            }
        }
        // EndCombo belongs inside the branch, since ImGui allows it only after BeginCombo returned
        // true. EndDisabled below must run in either case, to match BeginDisabled.
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    if (enumCombo("Filtering", user.filtering, "Nearest\0Linear\0Pixel Scaling\0")) {
        changes.userChanged = true;
    }
    if (enumCombo("Aspect Ratio Mode", user.aspectRatio, "Original\0Expand\0Manual\0")) {
        changes.resolutionChanged = true;
    }
    if (user.aspectRatio == UserConfiguration::AspectRatio::Manual && doubleInput("Aspect Ratio", user.aspectTarget)) {
        changes.resolutionChanged = true;
    }
    if (enumCombo("Extended GBI Aspect Ratio Mode", user.extAspectRatio, "Original\0Expand\0Manual\0")) {
        changes.userChanged = true;
    }
    if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual &&
        doubleInput("Extended GBI Aspect Ratio", user.extAspectTarget)) {
        changes.userChanged = true;
    }
    if (enumCombo("Upscale 2D Mode", user.upscale2D, "Original\0Scaled Only\0All\0")) {
        changes.userChanged = true;
    }
    if (enumCombo("Refresh Rate Mode", user.refreshRate, "Original\0Display\0Manual\0")) {
        changes.userChanged = true;
    }
    if (user.refreshRate == UserConfiguration::RefreshRate::Manual &&
        intInput("Refresh Rate Target", user.refreshRateTarget)) {
        changes.userChanged = true;
    }

    // The result is ignored on purpose: this call sees the format as it was before the combo can
    // alter it. The second call, after the combo, decides whether the restart notice is shown.
    colorFormatNeedsRestart(user.internalColorFormat, initialColorFormat);
    if (enumCombo("Color Format", user.internalColorFormat, "Standard\0High\0Automatic\0")) {
        changes.userChanged = true;
    }
    if (colorFormatNeedsRestart(user.internalColorFormat, initialColorFormat)) {
        ImGui::TextUnformatted(RestartNotice);
    }

    // Besides raising the flag, the choice goes to the shader library at once. Enabled and
    // Automatic both store true, only Disabled stores false. Relaxed order publishes this one flag
    // and promises nothing about other settings written around it.
    if (enumCombo("Hardware Resolve", user.hardwareResolve, "Disabled\0Enabled\0Automatic\0")) {
        changes.userChanged = true;
        if (state.ext.shaderLibrary != nullptr) {
            state.ext.shaderLibrary->usesHardwareResolve.store(
                user.hardwareResolve != UserConfiguration::HardwareResolve::Disabled, std::memory_order_relaxed);
        }
    }
    if (checkbox("Three-Point Filtering", user.threePointFiltering)) {
        changes.userChanged = true;
    }
    if (checkbox("High Performance State", user.idleWorkActive)) {
        changes.userChanged = true;
    }

    if (EmulatorConfiguration* emulator = state.ext.emulatorConfig) {
        sectionTitle("Emulator Configuration (not persistent)");
        ImGui::TextUnformatted("Dither");
        ImGui::Indent();
        // The compound assignment evaluates the checkbox whatever the flag holds. A short-circuit
        // "flag || checkbox(...)" would stop drawing the later widgets in the frame in which an
        // earlier one was changed.
        changes.emulatorChanged |= checkbox("Post Blend Noise", emulator->dither.postBlendNoise);
        changes.emulatorChanged |= checkbox("Post Blend Noise Negative", emulator->dither.postBlendNoiseNegative);
        ImGui::Unindent();
        ImGui::TextUnformatted("Framebuffer");
        ImGui::Indent();
        changes.emulatorChanged |= checkbox("Render to RAM", emulator->framebuffer.renderToRAM);
        changes.emulatorChanged |= checkbox("Copy with GPU", emulator->framebuffer.copyWithGPU);
        ImGui::Unindent();
    }

    if (EnhancementConfiguration* enhancement = state.ext.enhancementConfig) {
        sectionTitle("Enhancement Configuration (not persistent)");
        // Only the presentation mode, the black borders, the rectangle fix and the LOD scale
        // are read by the other threads; the rest the display-list thread reads in place.
        ImGui::TextUnformatted("Framebuffer");
        ImGui::Indent();
        checkbox("Reinterpretation Fix ULS", enhancement->framebuffer.reinterpretationFixULS);
        ImGui::Unindent();
        ImGui::TextUnformatted("Presentation");
        ImGui::Indent();
        // ImGui does not show what follows the two hash signs but uses it for the widget's ID,
        // which keeps this "Mode" distinct from another one in the same window.
        changes.enhancementChanged |= enumCombo("Mode##Presentation", enhancement->presentation.mode,
                                                "Console\0Skip Buffering\0Present Early\0");
        changes.enhancementChanged |= checkbox("Remove Black Borders", enhancement->presentation.removeBlackBorders);
        ImGui::Unindent();
        ImGui::TextUnformatted("Rect");
        ImGui::Indent();
        changes.enhancementChanged |= checkbox("Fix LR with Scissor", enhancement->rect.fixRectLR);
        ImGui::Unindent();
        ImGui::TextUnformatted("F3DEX");
        ImGui::Indent();
        checkbox("Force Branch", enhancement->f3dex.forceBranch);
        ImGui::Unindent();
        ImGui::TextUnformatted("S2DEX");
        ImGui::Indent();
        checkbox("Fix Bilerp Mismatch", enhancement->s2dex.fixBilerpMismatch);
        checkbox("Framebuffer Fast Path", enhancement->s2dex.framebufferFastPath);
        ImGui::Unindent();
        ImGui::TextUnformatted("Textures");
        ImGui::Indent();
        changes.enhancementChanged |= checkbox("Scale LOD", enhancement->textures.scaleLOD);
        ImGui::Unindent();
    }
}

// Draws the pack list and the buttons, then lets the step functions act on the presses. The order
// matters: the first row of buttons and the single load run before the second row is drawn, and
// the multi-load step comes last, so that it sees flags raised in the same frame.
void GameEditor::drawTexturesTab(State& state) {
    EditorTextures* textures = services.textures;
    if (textures == nullptr) {
        return;
    }
    const std::shared_ptr<FileDialogResults>& results = state.fileDialogResults;
    // Held to the end of the tab, and so also while a modal dialog is open. The step functions
    // below rely on the caller holding it.
    std::lock_guard resultsLock(results->mutex);

    // A copy taken before any action. Packs loaded or unloaded further down show up in the next
    // frame, and loaded and packs.editable keep their meaning until the end of this one.
    const EditorTextures::Packs packs = textures->packs();
    for (const std::string& line : texturePathLines(packs.directories)) {
        ImGui::TextUnformatted(line.c_str());
    }
    const bool loaded = !packs.directories.empty();
    if (loaded) {
        // Disabled combos report no choice, so the two setters are reached only for an editable
        // pack.
        ImGui::BeginDisabled(!packs.editable);
        ReplacementShift shift = packs.defaultShift;
        if (enumCombo("Default Shift", shift, "None\0Half\0")) {
            textures->setDefaultShift(shift);
        }
        ReplacementOperation operation = packs.defaultOperation;
        if (enumCombo("Default Operation", operation, "Preload\0Stream\0Stall\0")) {
            textures->setDefaultOperation(operation);
        }
        // Uses the local operation, which already holds a choice made in this frame, while
        // packs.defaultOperation still has the old one.
        for (const char* warning : defaultOperationWarnings(operation)) {
            ImGui::TextUnformatted(warning);
        }
        ImGui::EndDisabled();
        if (!packs.editable) {
            ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }

    // An empty child that takes up the free height. The negative size leaves 64 pixels at the
    // bottom for the rows of buttons.
    ImGui::BeginChild("##textureReplacements", ImVec2(0.0f, -64.0f));
    ImGui::EndChild();

    TexturePackPresses presses;
    presses.loadPack = ImGui::Button("Load pack");
    ImGui::SameLine();
    presses.loadDirectory = ImGui::Button("Load directory");
    ImGui::SameLine();
    presses.saveDirectory = ImGui::Button("Save directory");
    ImGui::SameLine();
    // The folder itself is the on/off state: while it is empty no dumps are made, and the button
    // offers to start them.
    presses.toggleDumping =
        ImGui::Button(state.textureDumpDirectory.empty() ? "Start dumping textures" : "Stop dumping textures");

    // The folder is bound by reference, so the steps change the State's own dump directory. The
    // button above was labelled before that and follows in the next frame.
    TextureDumpTarget dump{state.textureDumpDirectory, services.clearDumpedHashes};
    TexturePackPresses singleButtons = presses;
    singleButtons.loadPacks = singleButtons.loadDirectories = false;
    // Runs before the single load step, so that a path stored by a modal dialog during this call
    // can be loaded, or used for dumps, in the same frame.
    runTexturePackButtons(singleButtons, results, *textures, services.dialogs, dump);
    runSingleLoadStep(presses.saveDirectory, *results, *textures, dump);

    TexturePackPresses later;
    if (packs.editable) {
        ImGui::SameLine();
        later.removeUnusedEntries = ImGui::Button("Remove unused entries");
    }
    if (loaded) {
        ImGui::SameLine();
        later.unloadTextures = ImGui::Button("Unload textures");
    }
    // No SameLine comes before this button, which starts the second row.
    later.loadPacks = ImGui::Button("Load packs");
    ImGui::SameLine();
    later.loadDirectories = ImGui::Button("Load directories");
    runTexturePackButtons(later, results, *textures, services.dialogs, dump);
    runMultiLoadStep(results, *textures, services.dialogs);
}

// Stays empty without a debugger or a workload to inspect. The key that inspect fills in is handed
// to the State's draw-call library window.
void GameEditor::drawDebuggerTab(State& state, Workload* workload, bool selectDebugger) {
    if (services.debugger == nullptr || workload == nullptr) {
        return;
    }
    DrawCallKey key;
    bool keyCreated = selectDebugger;
    services.debugger->inspect(state, *workload, key, keyCreated);
    if (keyCreated) {
        state.drawCallLibraryWindow.openWithKey(key);
    }
}

void GameEditor::drawRenderTab(State& state) {
    const EditorRenderFigures& figures = services.figures;
    // The three arrays run in parallel: index 5, for instance, is the display list API timer, its
    // label and its average line. A new timer needs an entry at the same place in each, and the
    // size 10 changed in the arrays and both loops. The pointers from the figures and from
    // state.ext may be null; the State's own three timers always exist.
    const ProfilingTimer* timers[10] = {figures.present,        figures.rendererCPU,         figures.rendererGPU,
                                        figures.matching,       figures.workload,            state.ext.displayListAPITimer,
                                        &state.displayListTimer, state.ext.screenUpdateAPITimer, &state.screenIntervalTimer,
                                        &state.screenUpdateTimer};
    static const char* const Labels[10] = {"Present",
                                           "Renderer (CPU)",
                                           "Renderer (GPU)",
                                           "Matching",
                                           "Workload",
                                           "Display List (API)",
                                           "Display List (CPU)",
                                           "Update Screen (API)",
                                           "Update Screen (VI Changed)",
                                           "Update Screen (CPU)"};
    static const char* const Averages[10] = {"Average Present (OS): %fms (%.1f FPS)\n",
                                             "Average Renderer (CPU): %fms (%.1f FPS)\n",
                                             "Average Renderer (GPU): %fms (%.1f FPS)\n",
                                             "Average Matching (CPU): %fms (%.1f FPS)\n",
                                             "Average Workload: %fms (%.1f FPS)\n",
                                             "Average Display List (API): %fms (%.1f FPS)\n",
                                             "Average Display List (CPU): %fms (%.1f FPS)\n",
                                             "Average Update Screen (API): %fms (%.1f FPS)\n",
                                             "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
                                             "Average Update Screen (CPU): %fms (%.1f FPS)\n"};

    // Opens the header only if ImGui has no stored state for it, so a user who closes it is not
    // overruled in the next frame.
    ImGui::SetNextItemOpen(true, ImGuiCond_FirstUseEver);
    if (ImGui::CollapsingHeader("Frametimes")) {
        std::vector<FrameTimePlot::Series> series;
        for (size_t t = 0; t < 10; t++) {
            FrameTimePlot::Series line;
            line.label = Labels[t];
            line.hiddenAtFirst = t == 7;
            // A null timer still gets its labelled series, with no values, so that the others keep
            // their index. Index 7, "Update Screen (API)", starts hidden.
            if (timers[t] != nullptr) {
                line.values = FrameTimePlot::oldestFirst(*timers[t]);
            }
            series.push_back(std::move(line));
        }
        plot.draw("Frametimes", series);
        for (size_t t = 0; t < 10; t++) {
            averageLine(Averages[t], timers[t]);
        }
        if (services.textures != nullptr) {
            const EditorTextures::MemoryStats stats = services.textures->memoryStats();
            ImGui::NewLine();
            // The pool sizes are in bytes and divided by 1024 * 1024, so 1572864 prints as 1.5 MB.
            // The stream time below comes in microseconds: 2500 prints as 2.5 ms.
            ImGui::Text("Texture Pool Used: %.1f MB\n", double(stats.used) / 1048576.0);
            ImGui::Text("Texture Pool Cached: %.1f MB\n", double(stats.cached) / 1048576.0);
            ImGui::Text("Texture Pool Limit: %1.f MB\n", double(stats.limit) / 1048576.0);
            ImGui::Text("Average Texture Stream: %fms\n", double(services.textures->averageStreamLoadTime()) / 1000.0);
        }
    }

    ImGui::NewLine();
    if (state.ext.shaderCache != nullptr) {
        ImGui::Text("Specialized Shaders: %u", state.ext.shaderCache->specializedShaderCount());
    }
    ImGui::NewLine();

    // ImGui needs a plain bool, so the atomic is copied and written back only on a click. Storing
    // it every frame could undo a change made by another thread in between. Relaxed order
    // suffices, as no other data is published through the flag.
    const auto flagCheckbox = [](const char* label, std::atomic<bool>* flag) {
        if (flag == nullptr) {
            return;
        }
        bool value = flag->load(std::memory_order_relaxed);
        if (ImGui::Checkbox(label, &value)) {
            flag->exchange(value, std::memory_order_relaxed);
        }
    };
    flagCheckbox("Ubershaders Only", figures.ubershadersOnly);
    flagCheckbox("Ubershaders Visible", figures.ubershadersVisible);

    ImGui::NewLine();
    // Shows the API the inspector was created with, not the configured one, which may be Automatic
    // or may have been changed since.
    switch (services.frame->inspectorAPI()) {
    case UserConfiguration::GraphicsAPI::D3D12:
        ImGui::TextUnformatted("Graphics API: D3D12");
        break;
    case UserConfiguration::GraphicsAPI::Vulkan:
        ImGui::TextUnformatted("Graphics API: Vulkan");
        break;
    case UserConfiguration::GraphicsAPI::Metal:
        ImGui::TextUnformatted("Graphics API: Metal");
        break;
    default:
        ImGui::TextUnformatted("Graphics API: Unknown");
        break;
    }

    if (state.ext.appWindow != nullptr) {
        ImGui::Text("Display Refresh Rate (OS): %d\n", int(state.ext.appWindow->getRefreshRate()));
    }
    if (rhi::RenderDevice* device = state.ext.device) {
        const rhi::RenderDeviceCapabilities& capabilities = device->getCapabilities();
        // The swap chain is asked for its rate only if the device reports display timing; the
        // window's figure above does not depend on that.
        if (capabilities.displayTiming && state.ext.swapChain != nullptr) {
            ImGui::Text("Display Refresh Rate (RHI): %d\n", int(state.ext.swapChain->getRefreshRate()));
        }
        const rhi::RenderDeviceDescription& description = device->getDescription();
        ImGui::Text("Vendor ID: 0x%08x", description.vendor);
        // The cast gives printf-style formatting exactly the type that %llx expects, whatever
        // integer type the description uses.
        ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
        ImGui::Text("Raytracing: %d", int(capabilities.raytracing));
        ImGui::Text("Raytracing State Update: %d", int(capabilities.raytracingStateUpdate));
        ImGui::Text("Sample Locations: %d", int(capabilities.sampleLocations));
        ImGui::Text("Descriptor Indexing: %d", int(capabilities.descriptorIndexing));
        ImGui::Text("Scalar Block Layout: %d", int(capabilities.scalarBlockLayout));
        ImGui::Text("Sampler Mirror Clamp To Edge: %d", int(capabilities.samplerMirrorClampToEdge));
        ImGui::Text("Present Wait: %d", int(capabilities.presentWait));
        ImGui::Text("Display Timing: %d", int(capabilities.displayTiming));
        ImGui::Text("Prefer HDR: %d", int(capabilities.preferHDR));
    }
}

} // namespace RO64
