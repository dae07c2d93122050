/*
 * Builds, wires up and tears down the display-list thread's central object, and supplies the small
 * services that command handlers call on it. The constructor makes the RSP, the RDP and the
 * texture dumper; attach then stores the application's objects, and createGPUObjects reads them to
 * make the rendering side, which updateMultisampling later adjusts. At run time a failed bounds
 * check or a refused list call ends up as a message in the workload being written, up to a fixed
 * limit.
 */
#include "ro64/hle/state/state.h"

#include <bit>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/format_message.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/multisampling_state.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/texture_dumper.h"

namespace RO64 {

State::State(uint8_t* rdram_, size_t rdramSize_, uint32_t* miInterruptRegister_, std::function<void()> checkInterrupts_)
    : rdram(rdram_), rdramSize(rdramSize_), miInterruptRegister(miInterruptRegister_),
      checkInterrupts(std::move(checkInterrupts_)) {
    // Both processors exist before either is reset. The texture dumper comes after them because it
    // is built over the RDP's TMEM and its list of loads.
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    rsp->reset();
    rdp->reset();
    textureDumper = std::make_unique<TextureDumper>(std::span<const uint8_t>(rdram, rdramSize), TMEMImage(rdp->tmem),
                                                    std::span<const LoadOperation>(rdp->tmemLoads));
    // Every attribute changed, so that the first draw copies everything.
    drawStatus = DrawStatus(DrawStatus::AllChanged);
}

State::~State() {
    // The GPU is done with the frame's objects before they go.
    finishRenderToRAM(true);
    // GPU objects before what they were made with; the RDP, then the RSP last.
    framebufferRenderer.reset();
    framebufferDescriptorSets.reset();
    dummyDepthTarget.reset();
    renderTargetPairMap.reset();
    // The hook is taken out before the dumper is destroyed, and the dumper goes before the RDP,
    // whose TMEM and load list it was built over.
    textureRequests.setDumpHook(nullptr);
    textureDumper.reset();
    rdp.reset();
    rsp.reset();
}

void State::setup(const StateExternal& external) {
    attach(external);
    createGPUObjects();
}

void State::attach(const StateExternal& external) { ext = external; }

// Reads `ext` throughout, so `attach` must have run first with the application, device, shader
// library and user configuration in place.
void State::createGPUObjects() {
    // The previous objects go first: the renderer uses the descriptor sets.
    framebufferRenderer.reset();
    framebufferDescriptorSets.reset();
    renderTargetPairMap.reset();
    framebufferDescriptorSets = ext.application->createFramebufferRendererDescriptorSets(ext.device);
    framebufferRenderer = ext.application->createFramebufferRenderer(ext.worker, ext.graphicsAPI, ext.shaderLibrary);
    renderTargetPairMap = std::make_unique<RenderTargetPairMap>(ext.device);
    const MultisamplingState multisampling(ext.userConfig->msaaSampleCount(),
                                           ext.device->getCapabilities().sampleLocations);
    renderTargetManager.setMultisampling(multisampling);
    renderTargetManager.setUsesHDR(ext.shaderLibrary->usesHDR);
    updateSampleCountIndex();
}

void State::updateMultisampling() {
    const MultisamplingState multisampling(ext.userConfig->msaaSampleCount(),
                                           ext.device->getCapabilities().sampleLocations);
    // The pairs are dropped before the targets are destroyed, and the new multisampling is set
    // after that, so targets created from here on get the new sample count.
    renderTargetPairMap->clear();
    renderTargetManager.destroyAll();
    renderTargetManager.setMultisampling(multisampling);
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->resetResources();
    }
    updateSampleCountIndex();
}

void State::updateSampleCountIndex() {
    // 1, 2, 4 and 8 samples are indices 0 to 3.
    const uint32_t samples = renderTargetManager.getMultisampling().sampleCount;
    // For a power of two the trailing zero bits are its logarithm: 4 is binary 100 and gives 2.
    // Zero has 32 of them, which would be no valid index, so it is mapped to 0 separately.
    sampleCountIndex = samples == 0 ? 0 : uint32_t(std::countr_zero(samples));
}

uint8_t* State::fromRDRAM(uint64_t offset, uint64_t length) {
    // The offset is compared first, so the subtraction cannot wrap, as `offset + length` could.
    // With 0x800000 bytes of memory, 0x10 bytes at 0x7FFFF0 pass and 0x11 bytes fail. A length of
    // 0 at the very end passes and yields a pointer one past the last byte, which must not be
    // read.
    if (offset <= rdramSize && length <= rdramSize - offset) {
        return rdram + offset;
    }
    // Without a workload queue there is nowhere to leave a message, so the access then fails
    // silently. The size test skips formatting a text that addMessage would drop anyway.
    if (ext.workloadQueue != nullptr && writeWorkload().messages.size() < WorkloadMessageLimit) {
        std::string text;
        formatMessage(text, "%llu bytes at guest address 0x%08llX lie outside guest memory (%zu bytes) and were skipped.",
                      (unsigned long long)length, (unsigned long long)offset, rdramSize);
        addMessage(WorkloadMessage::DisplayList, std::move(text), uint32_t(offset));
    }
    return nullptr;
}

// Follows the queue pointer without a test, so it needs an attached workload queue.
Workload& State::writeWorkload() { return ext.workloadQueue->writeWorkload(); }

void State::addMessage(uint32_t type, std::string text, uint32_t index1, uint32_t index2, uint32_t index3) {
    std::vector<WorkloadMessage>& messages = writeWorkload().messages;
    // With a limit of 4096, the first 4095 messages are stored as given, the next one is replaced
    // by the note that more were dropped, and after that the list stays as it is.
    if (messages.size() + 1 < WorkloadMessageLimit) {
        messages.push_back({type, std::move(text), index1, index2, index3});
    } else if (messages.size() + 1 == WorkloadMessageLimit) {
        messages.push_back({type, "Further messages of this frame were dropped.", index1, index2, index3});
    }
}

bool State::pushDisplayList(DisplayList* command) {
    if (displayListStack.size() >= DisplayListStackLimit) {
        // The command must point into guest memory: its distance from the start of `rdram` is the
        // guest address that the message names.
        const uint32_t address = uint32_t(reinterpret_cast<uint8_t*>(command) - rdram);
        std::string text;
        formatMessage(text, "Display list call at 0x%08X was ignored: calls nest deeper than %zu lists.", address,
                      DisplayListStackLimit);
        addMessage(WorkloadMessage::DisplayList, std::move(text), address);
        return false;
    }
    displayListStack.push_back(command);
    return true;
}

DisplayList* State::popDisplayList() {
    if (displayListStack.empty()) {
        return nullptr;
    }
    DisplayList* command = displayListStack.back();
    displayListStack.pop_back();
    return command;
}

void State::setExtendedInterpolationValues(uint32_t w1) {
    // Each half of the word is a signed number of quarters. 0x0006FFFC gives 6 * 0.25 = 1.5 from
    // the upper half and -4 * 0.25 = -1.0 from the lower one; the casts to int16_t keep the sign.
    extendedInterpolationValues[0] = float(int16_t(w1 >> 16)) * 0.25f;
    extendedInterpolationValues[1] = float(int16_t(w1 & 0xFFFF)) * 0.25f;
}

void State::setExtendedOpcode(uint8_t opcode) { ext.interpreter->extendedOpcode = opcode; }

Interpreter* State::clearExtendedOpcode() {
    ext.interpreter->extendedOpcode = 0;
    return ext.interpreter;
}

void State::resetExtendedValues() {
    extendedInterpolationValues[0] = DefaultInterpolationValue;
    extendedInterpolationValues[1] = DefaultInterpolationValue;
    // The vertex-test flag is reset with them, so that a vertex test never outlives its frame.
    extendedRefreshRate = ExtendedRefreshRateNotSet;
    extendedRenderToRAM = ExtendedRenderToRAMNotSet;
    vertexTestActive = false;
    extendedResolutionScale = 1.0f;
    extendedRDRAM = false;
}

void State::raiseSPInterrupt() {
    *miInterruptRegister |= SPInterrupt;
    // Runs after the bit is set, so the hook finds it in the interrupt word. Setting it with OR
    // leaves other pending interrupts in place.
    checkInterrupts();
}

void State::raiseDPInterrupt() {
    *miInterruptRegister |= DPInterrupt;
    checkInterrupts();
}

void State::fillWorkloadIds(Workload& workload, bool paused) {
    // Incremented before use, so the first workload gets id 1 and the counter holds the id of the
    // last one stamped. The present id is taken without incrementing: it names the last present
    // written so far.
    workload.id = ++workloadCounter;
    workload.presentId = presentCounter;
    workload.freeCamera = debugger.freeCamera;
    workload.debugView = {debugger.viewDepthBuffer, debugger.viewFramebufferIndex, debugger.viewFramebufferAddress,
                          debugger.viewDrawCallIndex};
    workload.pausedWeight = debugger.interpolationWeight;
    workload.paused = paused;
}

void State::inspect() {
    if (inspector != nullptr) {
        inspector->inspect(*this);
    }
}

} // namespace RO64
