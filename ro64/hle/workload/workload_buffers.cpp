// The GPU side of a workload: the uploads of the draw data and the vertex passes' outputs.
#include "ro64/hle/workload/workload.h"

#include "ro64/common/gpu/render_worker.h"

namespace RO64 {

namespace {

using rhi::RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT;
using rhi::RenderBufferFlag::FORMATTED;
using rhi::RenderBufferFlag::INDEX;
using rhi::RenderBufferFlag::STORAGE;
using rhi::RenderBufferFlag::UNORDERED_ACCESS;
using rhi::RenderBufferFlag::VERTEX;
using rhi::RenderFormat;

// One row of the upload table: the draw-data array, the usage flags of its GPU buffer and the
// formats it is read as. Rows without the FORMATTED flag leave the formats empty.
struct PlannedUpload {
    DrawRange range;
    rhi::RenderBufferFlags flags;
    std::vector<RenderFormat> formats;
};

template <typename T> const void* arrayData(const std::vector<T>& array) { return array.data(); }

// Gives the start of the array behind a range, untyped, so that arrays of different element types
// fit one upload request; elementSize supplies the stride lost here. A range that is added to
// plannedUploads needs a case here too, or its upload gets a null pointer.
const void* rangeData(const DrawData& d, DrawRange range) {
    switch (range) {
    case DrawRange::Positions: return arrayData(d.positions);
    case DrawRange::PositionDeltas: return arrayData(d.positionDeltas);
    case DrawRange::Texcoords: return arrayData(d.texcoords);
    case DrawRange::TexcoordDeltas: return arrayData(d.texcoordDeltas);
    case DrawRange::NormalColors: return arrayData(d.normalColors);
    case DrawRange::ViewProjIndices: return arrayData(d.viewProjIndices);
    case DrawRange::WorldIndices: return arrayData(d.worldIndices);
    case DrawRange::FogIndices: return arrayData(d.fogIndices);
    case DrawRange::LightIndices: return arrayData(d.lightIndices);
    case DrawRange::LightCounts: return arrayData(d.lightCounts);
    case DrawRange::LookAtIndices: return arrayData(d.lookAtIndices);
    case DrawRange::FaceIndices: return arrayData(d.faceIndices);
    case DrawRange::VertexModifications: return arrayData(d.vertexModifications);
    case DrawRange::RDPParams: return arrayData(d.rdpParams);
    case DrawRange::RenderParams: return arrayData(d.renderParams);
    case DrawRange::RDPTiles: return arrayData(d.rdpTiles);
    case DrawRange::Viewports: return arrayData(d.viewports);
    case DrawRange::FogRecords: return arrayData(d.fogRecords);
    case DrawRange::LightRecords: return arrayData(d.lightRecords);
    case DrawRange::LookAtRecords: return arrayData(d.lookAtRecords);
    case DrawRange::RawPositions: return arrayData(d.rawPositions);
    case DrawRange::RawTexcoords: return arrayData(d.rawTexcoords);
    case DrawRange::RawColors: return arrayData(d.rawColors);
    default: return nullptr;
    }
}

// Bytes per array element, not per vertex: positions are stored as single floats, so a vertex
// takes three elements of 4 bytes. The stride goes into the request beside the range's start and
// end, which must count the same elements.
uint64_t elementSize(DrawRange range) {
    switch (range) {
    case DrawRange::NormalColors:
    case DrawRange::LightCounts: return 1;
    case DrawRange::ViewProjIndices:
    case DrawRange::WorldIndices:
    case DrawRange::FogIndices:
    case DrawRange::LightIndices:
    case DrawRange::LookAtIndices: return 2;
    case DrawRange::RDPParams: return sizeof(RDPParams);
    case DrawRange::RenderParams: return sizeof(RenderParams);
    case DrawRange::RDPTiles: return sizeof(RDPTile);
    case DrawRange::Viewports: return sizeof(RSPViewport);
    case DrawRange::FogRecords: return sizeof(RSPFog);
    case DrawRange::LightRecords: return sizeof(RSPLight);
    case DrawRange::LookAtRecords: return sizeof(RSPLookAt);
    // A new range of records needs its own case above, or it is taken for 4-byte elements.
    default: return 4;  // floats and 32-bit indices
    }
}

// Colours and normals share the bytes: the shaders read them unsigned or signed.
std::vector<PlannedUpload> plannedUploads(bool raytracing) {
    // Acceleration structures are built from the face indices, so their buffer gets that usage,
    // but only on a device that can trace rays.
    const rhi::RenderBufferFlags indexFlags = INDEX | STORAGE | (raytracing ? rhi::RenderBufferFlags(ACCELERATION_STRUCTURE_INPUT) : 0u);
    return {
        {DrawRange::Positions, FORMATTED, {RenderFormat::R32_FLOAT}},
        {DrawRange::PositionDeltas, FORMATTED, {RenderFormat::R32_FLOAT}},
        {DrawRange::Texcoords, FORMATTED, {RenderFormat::R32_FLOAT}},
        {DrawRange::TexcoordDeltas, FORMATTED, {RenderFormat::R32_FLOAT}},
        {DrawRange::NormalColors, STORAGE | FORMATTED, {RenderFormat::R8_UINT, RenderFormat::R8_SINT}},
        {DrawRange::ViewProjIndices, STORAGE | FORMATTED, {RenderFormat::R16_UINT}},
        {DrawRange::WorldIndices, STORAGE | FORMATTED, {RenderFormat::R16_UINT}},
        {DrawRange::FogIndices, STORAGE | FORMATTED, {RenderFormat::R16_UINT}},
        {DrawRange::LightIndices, STORAGE | FORMATTED, {RenderFormat::R16_UINT}},
        {DrawRange::LightCounts, STORAGE | FORMATTED, {RenderFormat::R8_UINT}},
        {DrawRange::LookAtIndices, STORAGE | FORMATTED, {RenderFormat::R16_UINT}},
        {DrawRange::FaceIndices, indexFlags, {}},
        {DrawRange::VertexModifications, FORMATTED, {RenderFormat::R32_UINT}},
        {DrawRange::RDPParams, STORAGE, {}},
        {DrawRange::RenderParams, STORAGE, {}},
        {DrawRange::RDPTiles, STORAGE, {}},
        {DrawRange::Viewports, STORAGE, {}},
        {DrawRange::FogRecords, STORAGE, {}},
        {DrawRange::LightRecords, STORAGE, {}},
        {DrawRange::LookAtRecords, STORAGE, {}},
        {DrawRange::RawPositions, VERTEX, {}},
        {DrawRange::RawTexcoords, VERTEX, {}},
        {DrawRange::RawColors, VERTEX, {}},
    };
}

} // namespace

// Turns each row of the table into one upload and submits them together. The ranges must be stored
// first: with a start saved at 300 and an end stored at 450, only elements 300 to 449 are
// requested.
bool Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    const bool raytracing = worker->device->getCapabilities().raytracing;
    std::vector<BufferUploader::Upload> uploads;
    uploads.reserve(UploadCount);
    for (PlannedUpload& plan : plannedUploads(raytracing)) {
        const DrawDataRange& range = drawRanges[uint32_t(plan.range)];
        BufferUploader::Upload upload;
        // This is the start of the whole array; the part to copy is given by begin and end. The
        // array must not grow while the uploader still reads from it, since growing may move its
        // storage.
        upload.data = rangeData(drawData, plan.range);
        upload.begin = range.start;
        upload.end = range.end;
        upload.stride = elementSize(plan.range);
        upload.bufferFlags = plan.flags;
        // The table is built anew for each call, so its formats can be moved out.
        upload.formats = std::move(plan.formats);
        upload.target = &drawBuffers[uint32_t(plan.range)];
        uploads.push_back(std::move(upload));
    }
    return uploader->submit(worker, uploads);
}

bool Workload::ensureOutputBuffer(rhi::RenderDevice* device, OutputBuffer& output, uint64_t size,
                                  rhi::RenderBufferFlags flags) {
    // A size of 0 always ends here, so an unused output gets no buffer.
    if (output.capacity >= size) {
        return false;
    }
    // For 1000 bytes, half again is 1500; adding 255 and clearing the low 8 bits gives 1536, the
    // next multiple of 256.
    const uint64_t capacity = (size * 3 / 2 + 255) & ~uint64_t(255);
    output.buffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(capacity, flags | STORAGE | UNORDERED_ACCESS));
    // Capacity 0 after a failure makes the next call with a size above 0 try again.
    output.capacity = output.buffer != nullptr ? capacity : 0;
    output.runningOffset = 0;
    return output.buffer != nullptr;
}

bool Workload::requestBufferSizes(rhi::RenderDevice* device) {
    // World indices are stored once per vertex, so the length of their range is the vertex count.
    // It has to be read after the ends are stored and before the starts are moved up to them,
    // which would make it 0.
    const DrawDataRange& vertices = drawRanges[uint32_t(DrawRange::WorldIndices)];
    const uint64_t n = vertices.end - vertices.start;
    const bool raytracing = device->getCapabilities().raytracing;
    // Bytes and extra usage of each output, in the order of outputBuffers; clearOutputMarksFirst
    // and clearOutputMarksSecond rely on the same order for entries 0 to 2 and 3 to 5. For 1000
    // vertices the first entry asks for 16,000 bytes.
    const struct {
        uint64_t size;
        rhi::RenderBufferFlags flags;
    } outputs[OutputBufferCount] = {
        {16 * n, VERTEX},  // screen positions
        {8 * n, VERTEX},   // texture coordinates
        {16 * n, VERTEX},  // colours
        {16 * n, raytracing ? rhi::RenderBufferFlags(ACCELERATION_STRUCTURE_INPUT) : 0u},  // world positions
        {16 * n, rhi::RenderBufferFlag::NONE},  // normals
        {16 * n, rhi::RenderBufferFlag::NONE},  // velocities
        {4 * uint64_t(outputIndexCount), INDEX},  // vertex-test indices
    };
    bool complete = true;
    for (uint32_t i = 0; i < OutputBufferCount; i++) {
        OutputBuffer& output = outputBuffers[i];
        ensureOutputBuffer(device, output, outputs[i].size, outputs[i].flags);
        // The capacity is compared because ensureOutputBuffer returns false both for a buffer that
        // is large enough and for a failed one. The loop goes on after a failure, so the other
        // outputs still get their buffers.
        complete = complete && output.capacity >= outputs[i].size;
    }
    return complete;
}

} // namespace RO64
