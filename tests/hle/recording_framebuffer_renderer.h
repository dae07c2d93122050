// A framebuffer renderer that records what the State asks of it, one line per call, and can
// stand in for the GPU by writing into the device's readback buffers before a run executes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ro64/hle/state/state_services.h"
#include "ro64/hle/workload/framebuffer_pair.h"

namespace hle_test {

class RecordingFramebufferRenderer : public RO64::FramebufferRenderer {
public:
    void resetResources() override { log.push_back("resetResources"); }
    void resetFramebuffers(RO64::RenderWorker*, bool, float, const rhi::RenderMultisampling&) override {
        log.push_back("run");
    }
    void recordDrawCalls(const RO64::DrawCallRecording& request) override {
        log.push_back("draw " + std::to_string(request.pairIndex));
        recordings.push_back(request);
    }
    void syncTextureCache(RO64::FrameTextureCache*) override {}
    void updateTextureReferences(std::span<const RO64::CallTile> callTiles, std::span<RO64::GPUTile>,
                                 RO64::FramebufferManager&, RO64::FrameTextureCache*, uint64_t) override {
        log.push_back("references " + std::to_string(callTiles.size()));
    }
    void uploadDrawBuffers() override {}
    void commitUploads(std::span<RO64::BufferUploader* const> uploaders) override {
        log.push_back("commit " + std::to_string(uploaders.size()));
    }
    void recordFramebufferPair(RO64::RenderWorker*, uint32_t pairNumber) override {
        log.push_back("pair " + std::to_string(pairNumber));
    }
    void waitForUploaders() override {
        log.push_back("end");
        if (beforeExecute) {
            beforeExecute();
        }
    }
    void advanceFrameCounter() override { log.push_back("frame"); }
    void prepareDrawBufferRanges(RO64::FramebufferRendererDescriptorSets*, RO64::RenderWorker*,
                                 RO64::Workload&, float) override {
        log.push_back("ranges");
    }

    // The lines that start with `prefix`.
    std::vector<std::string> only(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> lines;
        for (const std::string& line : log) {
            for (const std::string& prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }

    std::vector<std::string> log;
    std::vector<RO64::DrawCallRecording> recordings;
    // Called when a run's list is complete, before it executes.
    std::function<void()> beforeExecute;
};

// The frame pipeline's objects for a State that renders to RAM on the recording device.
struct RecordingServices : RO64::ApplicationServices {
    std::unique_ptr<RO64::FramebufferRendererDescriptorSets> createFramebufferRendererDescriptorSets(
        rhi::RenderDevice*) override {
        return std::make_unique<RO64::FramebufferRendererDescriptorSets>();
    }
    std::unique_ptr<RO64::FramebufferRenderer> createFramebufferRenderer(RO64::RenderWorker*,
                                                                         RO64::UserConfiguration::GraphicsAPI,
                                                                         const RO64::ShaderLibrary*) override {
        auto made = std::make_unique<RecordingFramebufferRenderer>();
        renderer = made.get();
        return made;
    }

    RecordingFramebufferRenderer* renderer = nullptr;
};

} // namespace hle_test
