// A recording device with a worker and a shader library whose every pipeline and layout is
// a distinct stand-in object, so that tests can tell which pipeline a pass chose.
#pragma once

#include <memory>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/shaders/pass_constants.h"
#include "ro64/shaders/shader_library.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace hle_test {

struct RecordingRenderer {
    explicit RecordingRenderer(bool usesHardwareResolve = false, bool usesHDR = false)
        : library(usesHDR, usesHardwareResolve) {
        using Library = RO64::ShaderLibrary;
        for (auto member : {&Library::boxFilter, &Library::fbChangesClear, &Library::fbChangesCompare,
                            &Library::fbChangesFull, &Library::fbReinterpret, &Library::fbReadback,
                            &Library::fbReadbackFormat5, &Library::fbReadbackFormat5MS, &Library::textureCopy,
                            &Library::fbChangesDrawColor, &Library::fbChangesDrawDepth, &Library::renderTargetCopy,
                            &Library::renderTargetCopyMS, &Library::renderTargetCopyDepth,
                            &Library::renderTargetCopyDepthMS, &Library::textureResolve}) {
            library.*member = device.createComputePipeline({});
        }
        for (auto member :
             {&Library::boxFilterLayout, &Library::fbChangesClearLayout, &Library::fbChangesCompareLayout,
              &Library::fbChangesFullLayout, &Library::fbReinterpretLayout, &Library::fbReadbackLayout,
              &Library::fbReadbackFormat5Layout, &Library::fbReadbackFormat5MSLayout, &Library::textureCopyLayout,
              &Library::fbChangesDrawColorLayout, &Library::fbChangesDrawDepthLayout,
              &Library::renderTargetCopyLayout, &Library::renderTargetCopyMSLayout,
              &Library::renderTargetCopyDepthLayout, &Library::renderTargetCopyDepthMSLayout,
              &Library::textureResolveLayout}) {
            library.*member = device.createPipelineLayout({});
        }
    }

    // The calls recorded from now on start at this index.
    size_t mark() const { return device.calls.size(); }

    // The calls of one op recorded since `from`.
    std::vector<const rhi_test::RecordedCall*> since(size_t from, const std::string& op) const {
        std::vector<const rhi_test::RecordedCall*> found;
        for (size_t i = from; i < device.calls.size(); i++) {
            if (device.calls[i].op == op) {
                found.push_back(&device.calls[i]);
            }
        }
        return found;
    }

    rhi_test::RecordingDevice device;
    RO64::RenderWorker worker{&device, "Recording", rhi::RenderCommandListType::DIRECT};
    RO64::ShaderLibrary library;
};

} // namespace hle_test
