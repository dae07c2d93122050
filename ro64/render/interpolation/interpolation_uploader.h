// The uploader of one interpolation pass: a buffer uploader with its own "RO64 Buffer"
// thread, and the list of uploads the pass fills for each rendered frame.
#pragma once

#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/gpu/buffer_uploader.h"

namespace RO64 {

class RenderWorker;

class InterpolationUploader {
public:
    // Starts a new uploader on the device, stopping and replacing an earlier one.
    void setup(rhi::RenderDevice* device);
    // Stops the uploader's thread and deletes it.
    void release();
    // Hands the list to the uploader's thread. Needs `setup`.
    void submit(RenderWorker* worker);

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;
};

// One per pass, set up and listed in pass order.
struct InterpolationUploaders {
    void setup(rhi::RenderDevice* device);
    void release();

    InterpolationUploader viewProjection;
    InterpolationUploader worldTransforms;
    InterpolationUploader tiles;
    InterpolationUploader lookAts;
};

} // namespace RO64
