/*
 * Creates, stops and feeds the buffer uploaders of the interpolation passes; `setup` must come
 * before `submit`, which dereferences the uploader.
 */
#include "ro64/render/interpolation/interpolation_uploader.h"

namespace RO64 {

void InterpolationUploader::setup(rhi::RenderDevice* device) {
    // Destroys the old uploader before the new one is built; the assignment alone would let both
    // exist for a moment.
    uploader.reset();
    uploader = std::make_unique<BufferUploader>(device);
}

void InterpolationUploader::release() {
    // The uploader goes first, so that its thread has stopped before the list handed to it is
    // emptied.
    uploader.reset();
    uploads.clear();
}

void InterpolationUploader::submit(RenderWorker* worker) { uploader->submit(worker, uploads); }

void InterpolationUploaders::setup(rhi::RenderDevice* device) {
    viewProjection.setup(device);
    worldTransforms.setup(device);
    tiles.setup(device);
    lookAts.setup(device);
}

void InterpolationUploaders::release() {
    viewProjection.release();
    worldTransforms.release();
    tiles.release();
    lookAts.release();
}

} // namespace RO64
