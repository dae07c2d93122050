// A display-list State attached to stand-in application objects: guest memory, the interrupt
// word and callback, the workload and present rings with hand-overs that record what they
// receive, and the configurations; and, for the paths that record GPU work, a recording device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ro64/common/config/user_configuration.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/present_queue.h"
#include "ro64/hle/workload/workload_queue.h"
#include "tests/hle/recording_renderer.h"

namespace hle_test {

// Records each hand-over; the waits return at once.
struct RecordingHandOver : RO64::WorkloadHandOver, RO64::PresentHandOver {
    void workloadWritten(RO64::WorkloadQueue& queue, uint32_t index) override {
        writtenWorkloadIds.push_back(queue.workloads[index].id);
    }
    void repeatLastWorkload(RO64::WorkloadQueue&) override { repeatedWorkloads++; }
    void presentWritten(RO64::PresentQueue& queue, uint32_t index) override {
        writtenPresents.push_back(queue.presents[index]);
    }
    void skipToLatest(RO64::PresentQueue&) override { skips++; }
    void waitForProcessed(uint64_t) override {}
    void waitForPresented(uint64_t) override {}
    void waitForIdle() override {}

    std::vector<uint64_t> writtenWorkloadIds;
    std::vector<RO64::Present> writtenPresents;
    int repeatedWorkloads = 0;
    int skips = 0;
};

class StateTest : public ::testing::Test {
protected:
    static constexpr size_t MemorySize = 8 << 20;

    StateTest() {
        workloadQueue.setHandOver(&handOver);
        presentQueue.setHandOver(&handOver);
        external.interpreter = &interpreter;
        external.workloadQueue = &workloadQueue;
        external.presentQueue = &presentQueue;
        external.emulatorConfig = &emulatorConfig;
        external.enhancementConfig = &enhancementConfig;
        external.userConfig = &userConfig;
        state.attach(external);
        interpreter.setState(&state);
    }

    RO64::Workload& workload() { return workloadQueue.writeWorkload(); }

    // Attaches the State to a recording device, worker and shader library.
    void useRecordingDevice(bool usesHDR = false) {
        renderer = std::make_unique<RecordingRenderer>(false, usesHDR);
        external.device = &renderer->device;
        external.worker = &renderer->worker;
        external.shaderLibrary = &renderer->library;
        state.attach(external);
    }

    // First, so that it outlives every object made on it.
    std::unique_ptr<RecordingRenderer> renderer;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(MemorySize, 0);
    uint32_t miInterrupts = 0;
    int interruptChecks = 0;
    RecordingHandOver handOver;
    RO64::WorkloadQueue workloadQueue;
    RO64::PresentQueue presentQueue;
    RO64::EmulatorConfiguration emulatorConfig;
    RO64::EnhancementConfiguration enhancementConfig;
    RO64::UserConfiguration userConfig;
    RO64::Interpreter interpreter;
    RO64::StateExternal external;
    RO64::State state{rdram.data(), rdram.size(), &miInterrupts, [this] { interruptChecks++; }};
};

} // namespace hle_test
