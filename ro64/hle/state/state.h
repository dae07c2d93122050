// The display-list state: the one object through which the interpreter, the RSP and the RDP
// reach everything else. It owns the RSP and RDP emulation, the framebuffer bookkeeping, the
// draw call being assembled, the bookkeeping that turns a game frame into a workload and
// VI retraces into presents, the profiling timers, the presets and the tools' state.
//
// Every operation runs on the thread that processes display lists and screen updates, except
// the file-dialog callbacks (which lock their record). A State is constructed with guest
// memory and the interrupt hook, then attached to the application's objects by `setup`;
// between the two only construction-time members are valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ro64/common/system/profiling_timer.h"
#include "ro64/common/vi/vi_history.h"
#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/gbi/display_list.h"
#include "ro64/hle/presets/draw_call_library_window.h"
#include "ro64/hle/presets/preset_libraries.h"
#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/hle/state/file_dialog_results.h"
#include "ro64/hle/state/state_external.h"
#include "ro64/hle/state/state_services.h"
#include "ro64/hle/targets/render_target_manager.h"
#include "ro64/hle/targets/render_target_pair_map.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/hle/workload/draw_call.h"
#include "ro64/hle/workload/draw_status.h"
#include "ro64/hle/workload/light_record.h"
#include "ro64/textures/texture_request_tracker.h"

namespace RO64 {

class FramebufferPair;
class Interpreter;
class Projection;
class RenderTarget;
class TextureDumper;
struct DrawCallEntry;
class RDP;
class RSP;
class Workload;
struct Framebuffer;
struct Present;

class State {
public:
    // MI interrupt bits.
    static constexpr uint32_t SPInterrupt = 0x01;
    static constexpr uint32_t DPInterrupt = 0x20;
    // Nested display-list calls beyond this depth are ignored: a list that calls itself would
    // otherwise grow the stack without end.
    static constexpr size_t DisplayListStackLimit = 64;
    static constexpr float DefaultInterpolationValue = 8092.0f;
    static constexpr uint16_t ExtendedRefreshRateNotSet = 0xFFFF;
    static constexpr uint8_t ExtendedRenderToRAMNotSet = 0xFF;
    // Messages kept per workload: a list that loops until the command budget could otherwise
    // leave one for nearly every command. The last one kept says that more were dropped.
    static constexpr size_t WorkloadMessageLimit = 4096;
    // Framebuffers neither drawn nor read for this many frames are forgotten, with their
    // render targets and pooled textures: half a second at 60 frames a second. A game cycles
    // through its colour images far faster; one that moves its colour image through memory, or
    // a corrupt list, would otherwise keep about 1.25 MiB for every address it ever drew.
    static constexpr uint64_t FramebufferIdleFrames = 30;

    // A call group of the S2DEX background commands.
    struct DrawCallGroupState {
        uint32_t pair = 0;
        uint32_t projection = 0;
        uint32_t call = 0;
        uint32_t count = 0;
        const void* owner = nullptr;  // null: no group
    };

    // `rdram` is guest memory of `rdramSize` bytes (not owned). `checkInterrupts` is called
    // after an interrupt bit was raised in the word `miInterruptRegister` points to.
    State(uint8_t* rdram, size_t rdramSize, uint32_t* miInterruptRegister, std::function<void()> checkInterrupts);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Attaches and creates the GPU objects. A second call replaces what the first made.
    void setup(const StateExternal& external);
    // Stores the application's objects; enough for everything that records no GPU work.
    void attach(const StateExternal& external);
    // The render-target pair map, the framebuffer renderer with its descriptor sets, and the
    // multisampling of the State's render targets.
    void createGPUObjects();
    // After an MSAA change, with the queues idle: new multisampling, every render target of
    // the State released.
    void updateMultisampling();

    // Guest memory [offset, offset + length), or null when any of it lies outside; a caller
    // then skips what it wanted to read or write, and a message is left in the workload.
    uint8_t* fromRDRAM(uint64_t offset, uint64_t length);
    std::span<uint8_t> rdramBytes() const { return {rdram, rdramSize}; }

    // The workload being written.
    Workload& writeWorkload();
    // Past WorkloadMessageLimit messages of the workload being written, nothing is added.
    void addMessage(uint32_t type, std::string text, uint32_t index1 = 0, uint32_t index2 = 0, uint32_t index3 = 0);

    // Draw status and draw-call recording.
    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.set(attribute); }
    // Flushes the open draw call when any attribute changed; the caller then updates the status.
    bool flushIfDrawStatusChanged();
    // Copies the changed state into the open draw call and derives its tiles.
    void updateDrawStatus();
    // Closes the open draw call into the current pair; nothing when it has no triangle.
    void flushDrawCall();
    void setDrawCallGroup(const void* owner);
    void endDrawCallGroup();

    // The display-list call stack. A push beyond the limit is refused: the caller ignores the
    // call, and a message names its address.
    bool pushDisplayList(DisplayList* command);
    // Null when the stack is empty, which ends the task's list.
    DisplayList* popDisplayList();

    // Extended values, reset at every full sync.
    void setExtendedRefreshRate(uint32_t w1) { extendedRefreshRate = uint16_t(w1); }
    void setExtendedRenderToRAM(uint32_t w1) { extendedRenderToRAM = uint8_t(w1 & 1); }
    void setExtendedResolutionScale(uint32_t w1) { extendedResolutionScale = float(w1 & 0xFFFF) / 1024.0f; }
    void setExtendedRDRAM(uint32_t w1) { extendedRDRAM = (w1 & 1) != 0; }
    void setExtendedInterpolationValues(uint32_t w1);
    void setExtendedOpcode(uint8_t opcode);
    Interpreter* clearExtendedOpcode();
    // The per-frame extended values back to their defaults.
    void resetExtendedValues();

    // Screen updates and framebuffer pairs.
    void updateScreen(const VIRegisterSnapshot& vi, bool force);
    void finishFramebufferPair(uint32_t reason);
    void checkFramebuffers();
    void raiseSPInterrupt();
    void raiseDPInterrupt();

    // Ends the game frame: closes the last draw call and pair, finishes the frame's tiles,
    // shader descriptions, uploads, texture requests and materials (rendering the pairs into
    // guest memory when that is in force), hands the workload over and resets what lasts one
    // frame. When it renders to guest memory, the frame's last run may still be on the GPU as
    // it returns: its pixels reach guest memory through `finishRenderToRAM`.
    void fullSync();
    // Whether a full sync left a render-to-RAM run on the GPU whose pixels are not yet in
    // guest memory.
    bool renderToRAMInFlight() const { return inFlight.ticket != 0; }
    // Writes the run left on the GPU into guest memory once the GPU is done with it, takes the
    // framebuffers' RAM hashes after it and lets the workload thread draw the frame. With `wait`
    // false it returns false, doing nothing, while the GPU still works; true once nothing is in
    // flight.
    bool finishRenderToRAM(bool wait);
    // Whether the run left on the GPU reads back the framebuffer at this address.
    bool inFlightRunDraws(uint32_t address) const;

    // Stamps a completed workload with the next workload id, the present to wait for and the
    // debugger's view.
    void fillWorkloadIds(Workload& workload, bool paused);
    // Draws the Game editor through the inspector hook, when there is one.
    void inspect();
    void setInspector(StateInspector* hook) { inspector = hook; }

    uint8_t* rdram;
    size_t rdramSize;
    uint32_t* miInterruptRegister;
    std::function<void()> checkInterrupts;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    TextureRequestTracker textureRequests;
    FramebufferManager framebufferManager;
    TexturePool texturePool;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    RenderTargetManager renderTargetManager;
    std::unique_ptr<RenderTargetPairMap> renderTargetPairMap;
    std::unique_ptr<FramebufferRendererDescriptorSets> framebufferDescriptorSets;
    uint64_t frameCounter = 0;
    std::vector<uint64_t> evictedTextures;
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    DrawCall drawCall;
    DrawStatus drawStatus;
    DrawCallGroupState drawCallGroup;
    bool lightingActive = false;
    std::vector<FramebufferOperation> pendingFramebufferOperations;
    std::vector<uint32_t> pendingFramebufferAddresses;
    std::vector<DisplayList*> displayListStack;
    std::vector<Framebuffer*> changedFramebuffers;
    float lightEstimateScale = 1.5f;
    float lightEstimateDistance = 25000.0f;
    bool estimateSceneLights = false;
    bool useDefaultRSPLightDiffuseMix = false;
    float defaultRSPLightDiffuseMix = 1.0f;
    uint32_t dlStartAddress = 0;
    uint64_t dlCounter = 0;
    bool framebufferCheckPending = true;
    uint32_t lastWorkloadIndex = 0;
    VIRegisterSnapshot lastScreenVI;
    uint64_t lastScreenHash = 0;
    uint32_t screenRepeatCount = 0;
    VIHistory viHistory;
    PresetDrawCallLibrary drawCallLibrary;
    PresetLightsLibrary lightsLibrary;
    PresetMaterialLibrary materialLibrary;
    PresetSceneLibrary sceneLibrary;
    DrawCallLibraryWindow drawCallLibraryWindow;
    PresetLibraryInspector<PresetLights, PresetLightsLibrary> lightsInspector;
    std::string editorPresetName;
    bool editorFlag = false;
    PresetLibraryInspector<PresetMaterial, PresetMaterialLibrary> materialInspector;
    PresetLibraryInspector<PresetScene, PresetSceneLibrary> sceneInspector;
    uint64_t editorValues[2] = {};
    DebuggerInspector debugger;
    std::ostringstream editorText;
    ProfilingTimer displayListTimer{120};    // "Display List (CPU)"
    ProfilingTimer screenUpdateTimer{120};   // "Update Screen (CPU)"
    ProfilingTimer screenIntervalTimer{120};  // "Update Screen (VI Changed)"
    // Textures are dumped while it is not empty.
    std::filesystem::path textureDumpDirectory;
    bool configurationSavePending = false;
    uint64_t workloadCounter = 0;  // id of the last completed workload
    uint64_t presentCounter = 0;   // id of the last written present
    uint32_t readbackCounter = 0;
    uint32_t sampleCountIndex = 0;  // 0, 1, 2, 3 for 1, 2, 4, 8 samples
    StateExternal ext;
    float extendedInterpolationValues[2] = {DefaultInterpolationValue, DefaultInterpolationValue};
    uint16_t extendedRefreshRate = ExtendedRefreshRateNotSet;
    uint8_t extendedRenderToRAM = ExtendedRenderToRAMNotSet;
    bool vertexTestActive = false;
    float extendedResolutionScale = 1.0f;
    bool extendedRDRAM = false;
    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();

    // The colour and depth framebuffers of a pair as the render-to-RAM path sees them.
    struct PairFramebuffers {
        Framebuffer* color = nullptr;
        uint32_t height = 0;
        uint32_t colorWidth = 0;
        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;  // 0: no depth readback
        uint32_t colorTop = 0;
        uint32_t colorBottom = 0;
        uint32_t depthTop = 0;
        uint32_t depthBottom = 0;
    };
    // False when the pair drew nothing.
    bool preparePairFramebuffers(Workload& workload, uint32_t pairIndex, PairFramebuffers& out);
    // Replays the pair's loads into TMEM in draw order and requests the textures of its tiles;
    // the cursors run across the whole workload.
    void processPairTextures(Workload& workload, uint32_t pairIndex, uint32_t& loadCursor, uint32_t& tileCursor);
    void requestCallTileTexture(Workload& workload, uint32_t tileIndex, FramebufferPair& pair,
                                const DrawCallEntry& entry);
    // The light that stands in for the scene's strongest directional light.
    LightRecord estimateSceneLight(const Projection& projection) const;

    std::unique_ptr<TextureDumper> textureDumper;

private:
    // The steps of the full sync.
    void checkCallTiles(Workload& workload, bool developerMode);
    void buildShaderDescriptions(Workload& workload, bool developerMode);
    void uploadFrameDrawData(Workload& workload);
    void recordDrawDataCopies();
    void applyMaterials(Workload& workload);
    void presentEarly(const Workload& workload);
    // The last step of the full sync: what FramebufferIdleFrames lets go of.
    void forgetIdleFramebuffers();
    // The render-to-RAM runs of the full sync.
    void renderFrameToRAM(Workload& workload, uint32_t loadStart, uint32_t tileStart, bool leaveInFlight);
    // Renders the pairs from the last rendered one up to endPair and writes them back to guest
    // memory; the texture references of the call tiles before tileEnd go up with them. With
    // `leaveInFlight` the run is submitted and left on the GPU for `finishRenderToRAM`.
    void renderPairsToRAM(Workload& workload, uint32_t endPair, uint32_t tileEnd, bool leaveInFlight = false);
    // The pixels of the readbacks of these pairs into guest memory.
    void writeReadbacksToRAM(const std::vector<PairFramebuffers>& views);
    // What follows a frame's render-to-RAM runs once their pixels are in guest memory: the
    // RAM hashes of the framebuffers drawn in it, among others.
    void endRenderToRAM(const std::vector<Framebuffer*>& drawn);
    void setupFrameRenderTargets(bool collect);
    void beginRenderRun(Workload& workload);
    void deriveTiles();
    void accumulateLights(Projection& projection);
    void updateSampleCountIndex();
    void writePresent(Present& entry, const VIRegisterSnapshot& vi);
    void repeatLastPresent();

    StateInspector* inspector = nullptr;
    // Scratch of the full sync, kept for its capacity.
    std::unordered_set<uint32_t> presentedAddresses;
    std::unordered_set<RenderTarget*> frameSetUpTargets;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> frameTargetPairs;
    std::vector<uint32_t> materialScratch;
    uint32_t renderedPairCount = 0;
    uint32_t resolvedTileCount = 0;
    bool uploadersRegistered = false;
    std::vector<PairFramebuffers> runViews;
    std::vector<Framebuffer*> drawnFramebuffers;
    // The run a full sync left on the GPU: its watcher ticket (0: none) and the pairs it reads
    // back.
    struct InFlightRun {
        uint64_t ticket = 0;
        std::vector<PairFramebuffers> views;
        // The framebuffers drawn in the frame, whose RAM hashes are taken once it is done.
        std::vector<Framebuffer*> drawn;
        // Idle framebuffers are forgotten once it is done.
        bool agingDue = false;
    };
    InFlightRun inFlight;
};

} // namespace RO64
