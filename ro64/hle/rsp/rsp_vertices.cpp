// Vertex loading and processing: N64 vertices from guest memory into the 256 slots, each
// turned into one workload vertex with its clip and screen positions, texture coordinates and
// indices into the light, fog, look-at and transform records appended when they changed.
#include <cstring>

#include "ro64/hle/gbi/guest_fields.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

// Geometry-mode bits with one value in every microcode.
constexpr uint32_t FogMode = 0x00010000;
// Texture generation is tested together with this bit, so without lighting the texture coordinates
// come from the vertex itself.
constexpr uint32_t LightingMode = 0x00020000;
constexpr uint32_t TextureGenMode = 0x00040000;
constexpr uint32_t TextureGenLinearMode = 0x00080000;
constexpr uint32_t PointLightingMode = 0x00400000;

// The coordinate has 5 fraction bits and the scale 16, so their product has 21. For example s = 64
// (2 texels) with a scale of 0x8000 gives 2097152, which becomes 1.0.
constexpr double TexcoordScale = 1.0 / double(1 << 21);  // S10.5 times a 0.16 scale

// Converts one raw guest light into a workload record. The bytes from 8 on have two readings:
// three signed halves are a point light's position, three signed bytes a directional light's
// direction. Only the direction is rotated here; the position is stored as read.
RSPLight lightRecord(const RSPLightData& light, bool pointLighting, const float3x3& rotation) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(light.words);
    RSPLight record;
    record.col = float3(guestByte(bytes, 0), guestByte(bytes, 1), guestByte(bytes, 2)) / 255.0f;
    record.colc = float3(guestByte(bytes, 4), guestByte(bytes, 5), guestByte(bytes, 6)) / 255.0f;
    const uint8_t kc = guestByte(bytes, 3);
    // A zero in byte 3 keeps a light directional even with point lighting on, so one list can mix
    // both kinds.
    if (pointLighting && kc != 0) {
        record.posDir =
            float3(int16_t(guestHalf(bytes, 8)), int16_t(guestHalf(bytes, 10)), int16_t(guestHalf(bytes, 12)));
        record.kc = kc;
        record.kl = guestByte(bytes, 7);
        record.kq = guestByte(bytes, 14);
    } else {
        const float3 direction(int8_t(guestByte(bytes, 8)), int8_t(guestByte(bytes, 9)), int8_t(guestByte(bytes, 10)));
        record.posDir = mul(direction, rotation);
    }
    return record;
}

// Appends a copy of element k of a list that holds `width` values per vertex.
template <typename T> void duplicateElement(std::vector<T>& list, size_t k, size_t width) {
    // Element k must exist, and T must be trivially copyable because raw bytes are copied. With
    // width 3, k = 2 and 12 values in the list, values 6 to 8 are copied to 12 to 14.
    const size_t start = list.size();
    list.resize(start + width);
    // Both addresses are taken after the resize, which may move the storage; a pointer to element
    // k taken before it could dangle.
    std::memcpy(&list[start], &list[k * width], width * sizeof(T));
}

} // namespace

// The guest records already have the layout of the slots, so they are copied in one block. If the
// slots do not fit or the memory cannot be read, the slots and the workload stay as they were.
void RSP::setVertex(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRunFits(count, firstSlot)) {
        return;
    }
    const uint32_t physical = fromSegmented(address);
    const uint8_t* source = state->fromRDRAM(physical, uint64_t(count) * StandardStride);
    if (source == nullptr) {
        return;
    }
    std::memcpy(&vertices[firstSlot], source, size_t(count) * StandardStride);
    processVertices(physical, firstSlot, firstSlot + count, StandardStride, false);
}

// Expands the compact records field by field into the slot layout, so that processVertices can
// treat them like any other vertices. The stride is passed on because the attribute override
// counts vertices with it.
void RSP::setVertexPD(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRunFits(count, firstSlot)) {
        return;
    }
    // Records of 12 bytes are 4-byte aligned.
    const uint32_t physical = fromSegmentedMasked(address, 0xFFFFFCu);
    const uint8_t* source = state->fromRDRAM(physical, uint64_t(count) * PDStride);
    if (source == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* record = source + i * PDStride;
        RSPVertex& vertex = vertices[firstSlot + i];
        vertex.x = int16_t(guestHalf(record, 0));
        vertex.y = int16_t(guestHalf(record, 2));
        vertex.z = int16_t(guestHalf(record, 4));
        vertex.s = int16_t(guestHalf(record, 8));
        vertex.t = int16_t(guestHalf(record, 10));
        // The colour lies in a table, at the byte offset that the record names. A colour
        // outside guest memory leaves the slot's colour as it was.
        const uint64_t colorAddress = uint64_t(vertexColorBase) + guestByte(record, 7);
        // The read starts at the word boundary below the colour. A colour at 0x1006 has
        // misalignment 2, so 8 bytes are requested from 0x1004 and bytes 2 to 5 of them are used.
        const uint64_t misalignment = colorAddress & 3u;
        if (const uint8_t* words = state->fromRDRAM(colorAddress - misalignment, misalignment != 0 ? 8 : 4)) {
            vertex.r = guestByte(words, uint32_t(misalignment));
            vertex.g = guestByte(words, uint32_t(misalignment + 1));
            vertex.b = guestByte(words, uint32_t(misalignment + 2));
            vertex.a = guestByte(words, uint32_t(misalignment + 3));
        }
    }
    processVertices(physical, firstSlot, firstSlot + count, PDStride, false);
}

// Each record is a standard vertex followed by its previous position. The deltas are appended
// before processVertices runs, and the final true tells it not to fill them with zeros. They land
// at the right vertices only because the per-vertex lists always grow together.
void RSP::setVertexExtended(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRunFits(count, firstSlot)) {
        return;
    }
    const uint32_t physical = fromSegmented(address);
    const uint8_t* source = state->fromRDRAM(physical, uint64_t(count) * ExtendedStride);
    if (source == nullptr) {
        return;
    }
    DrawData& data = state->writeWorkload().drawData;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* record = source + i * ExtendedStride;
        RSPVertex& vertex = vertices[firstSlot + i];
        std::memcpy(&vertex, record, sizeof(RSPVertex));
        // How far the vertex moved since the previous frame, for interpolation.
        const int32_t previousX = int16_t(guestHalf(record, 16));
        const int32_t previousY = int16_t(guestHalf(record, 18));
        const int32_t previousZ = int16_t(guestHalf(record, 20));
        // The subtraction is done in 32 bits, so even 32767 - (-32768) gives 65535 instead of
        // wrapping.
        data.positionDeltas.insert(data.positionDeltas.end(), {float(vertex.x - previousX),
                                                               float(vertex.y - previousY),
                                                               float(vertex.z - previousZ)});
        data.texcoordDeltas.insert(data.texcoordDeltas.end(), {0.0f, 0.0f});
    }
    processVertices(physical, firstSlot, firstSlot + count, ExtendedStride, true);
}

// Stores the addresses still segmented; overrideVertexAttributes resolves them at each vertex
// load. The setting stays in force until the slot is set again.
void RSP::setVertexAttributeSource(bool enabled, uint8_t slot, uint32_t source, uint32_t base) {
    // Only slots 0 (positions) and 1 (position deltas) exist.
    if (slot < 2) {
        vertexAttributeEnabled[slot] = enabled;
        vertexAttributeSource[slot] = source;
        vertexAttributeBase[slot] = base;
    }
}

// Brings the workload's shared records up to date before vertices refer to them. A record is
// appended only when its state changed, and its index is remembered, so successive loads under the
// same state share one record.
void RSP::appendChangedRecords(Workload& workload, uint32_t gm) {
    DrawData& data = workload.drawData;
    // The group comes first because a world transform appended below stores this recordIndex.
    if (modelViewGroups.changed) {
        modelViewGroups.recordIndex = uint32_t(data.transformGroups.size());
        data.transformGroups.push_back(modelViewGroups.entries[size_t(modelViewGroups.size - 1)]);
        modelViewGroups.changed = false;
    }

    // World transform.
    bool worldAppended = false;
    const size_t modelViewTop = size_t(modelViewStackSize - 1);
    if (modelViewProjectionChanged) {
        computeModelViewProjection();
        worldIndex = uint16_t(data.worldTransforms.size());
        data.worldTransforms.push_back(mul(modelViewStack[modelViewTop], extendedViewProjectionMatrix));
        worldAppended = true;
    } else if (modelViewProjectionForced) {
        // The MVP was written directly: the world transform is what it adds to the projection.
        modelViewProjectionForced = false;
        const size_t projectionTop = size_t(projectionStackSize - 1);
        // The inverse is cached with the projection, so several directly written matrices under
        // one projection need only one inversion.
        if (!invMergedProjectionValid) {
            invMergedProjectionStack[projectionTop] = inverse(mergedProjectionStack[projectionTop]);
            invMergedProjectionValid = true;
        }
        // Vectors are rows here, so a combined matrix M * P times the inverse of P leaves M.
        worldIndex = uint16_t(data.worldTransforms.size());
        data.worldTransforms.push_back(
            mul(mul(modelViewProjection, invMergedProjectionStack[projectionTop]), extendedViewProjectionMatrix));
        worldAppended = true;
    }
    // These lists run parallel to worldTransforms, one entry per transform, and must grow in the
    // same step. The vertex list still ends before the vertices being loaded, so its size names
    // the first vertex that uses the new transform.
    if (worldAppended) {
        workload.transformAddressMap.emplace(modelViewPhysicalAddress[modelViewTop],
                                             uint32_t(data.worldTransformGroupIndices.size()));
        data.worldTransformGroupIndices.push_back(modelViewGroups.recordIndex);
        data.worldTransformSegmentedAddresses.push_back(modelViewSegmentedAddress[modelViewTop]);
        data.worldTransformPhysicalAddresses.push_back(modelViewPhysicalAddress[modelViewTop]);
        data.worldTransformVertexIndices.push_back(uint32_t(data.worldIndices.size()));
    }

    // The pending draw call is flushed before the new projection is added, so that it stays with
    // the projection it was built under. A negative index means that no projection has been added
    // yet.
    if (projectionIndex < 0 || projectionChanged || viewportChanged) {
        state->flushDrawCall();
        addCurrentProjection(getCurrentProjectionType());
    }

    if ((gm & LightingMode) != 0) {
        // The flag is cleared only inside the lighting branch, so lights changed while lighting is
        // off are still picked up by the next lit load. Fog and look-at changes wait in the same
        // way.
        if (lightsChanged) {
            const Interpreter* interpreter = state->ext.interpreter;
            // Point lighting needs both a current microcode that supports it and the geometry-mode
            // bit; otherwise every light is read as directional.
            const bool pointLighting = interpreter != nullptr && interpreter->currentGBI != nullptr &&
                                       interpreter->currentGBI->flags.pointLighting && (gm & PointLightingMode) != 0;
            lightRecordIndex = uint32_t(data.lightRecords.size());
            // With numLights = 2 and 10 records present, records 10 to 12 are appended and the
            // vertices get index 10 and count 3.
            lightRecordCount = numLights + 1;
            // The last one is the ambient light.
            for (uint32_t n = 0; n <= numLights; n++) {
                data.lightRecords.push_back(lightRecord(lights[n], pointLighting, extendedRotation));
            }
            state->updateDrawStatusAttribute(DrawAttribute::Lights);
            lightsChanged = false;
        }
        lightIndex = uint16_t(lightRecordIndex);
        lightCount = uint8_t(lightRecordCount);
    } else {
        lightIndex = 0;
        lightCount = 0;
    }

    if ((gm & FogMode) != 0) {
        if (fogChanged) {
            fogRecordIndex = uint32_t(data.fogRecords.size());
            data.fogRecords.push_back({fogMultiplier, fogOffset});
            fogChanged = false;
        }
        // Fog indices are shifted by one because 0 means no fog: the first record is index 1.
        fogIndex = uint16_t(fogRecordIndex + 1);
    } else {
        fogIndex = 0;
    }

    if ((gm & LightingMode) != 0 && (gm & TextureGenMode) != 0) {
        if (lookAtChanged) {
            lookAtRecordIndex = uint32_t(data.lookAtRecords.size());
            data.lookAtRecords.push_back({mul(lookAt[0], extendedRotation), mul(lookAt[1], extendedRotation)});
            lookAtChanged = false;
        }
        // Bit 0 marks generated coordinates, bit 1 the linear variant, and the rest is the record
        // index. Record 3 with linear generation gives (3 << 2) | 1 | 2 = 15, while 0 means off.
        texGen = uint16_t((lookAtRecordIndex << 2) | 1u | ((gm & TextureGenLinearMode) != 0 ? 2u : 0u));
    } else {
        texGen = 0;
    }
}

// Common end of the three loaders: turns the slots from firstSlot up to but excluding endSlot into
// new workload vertices. The address and stride only locate the run inside the override arrays.
// Changed records are appended first, because that step sets the indices and the matrix used
// below.
void RSP::processVertices(uint32_t address, uint32_t firstSlot, uint32_t endSlot, uint32_t stride, bool extended) {
    Workload& workload = state->writeWorkload();
    DrawData& data = workload.drawData;
    const uint32_t gm = geometryMode();
    appendChangedRecords(workload, gm);

    const uint32_t count = endSlot - firstSlot;
    const size_t base = data.worldIndices.size();
    const size_t end = base + count;
    data.positions.resize(end * 3);
    data.normalColors.resize(end * 4);
    // A resize gives the value only to the new elements, so earlier vertices keep the indices they
    // were loaded with.
    data.viewProjIndices.resize(end, viewProjectionIndex);
    data.worldIndices.resize(end, worldIndex);
    data.fogIndices.resize(end, fogIndex);
    data.lightIndices.resize(end, lightIndex);
    data.lightCounts.resize(end, lightCount);
    data.lookAtIndices.resize(end, texGen);
    if (!extended) {
        // The extended loader appended the real deltas.
        data.positionDeltas.resize(end * 3, 0.0f);
        data.texcoordDeltas.resize(end * 2, 0.0f);
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t slot = firstSlot + i;
        const RSPVertex& vertex = vertices[slot];
        float* position = &data.positions[(base + i) * 3];
        position[0] = float(vertex.x);
        position[1] = float(vertex.y);
        position[2] = float(vertex.z);
        uint8_t* color = &data.normalColors[(base + i) * 4];
        color[0] = vertex.r;
        color[1] = vertex.g;
        color[2] = vertex.b;
        color[3] = vertex.a;
        vertexIndices[slot] = uint32_t(base + i);
        // The new vertex belongs to no triangle yet, so modifyVertex may change it in place.
        usedVertices.reset(slot);
    }

    // The overrides must run before the transform loop, which reads the positions back from the
    // workload list and not from the slots. That is how a float position reaches the clip and
    // screen positions.
    overrideVertexAttributes(workload, 0, address, count, uint32_t(base), stride);
    overrideVertexAttributes(workload, 1, address, count, uint32_t(base), stride);

    const Viewport& view = viewport();
    data.transformedPositions.resize(end);
    data.screenPositions.resize(end);
    for (size_t k = base; k < end; k++) {
        const float4 p(data.positions[k * 3], data.positions[k * 3 + 1], data.positions[k * 3 + 2], 1.0f);
        const float4 clip = mul(p, modelViewProjection);
        data.transformedPositions[k] = clip;
        // Screen y grows downwards.
        data.screenPositions[k] = float4(clip.x / clip.w * view.scale.x + view.translate.x,
                                         clip.y / -clip.w * view.scale.y + view.translate.y,
                                         clip.z / clip.w * view.scale.z + view.translate.z, 0.0f);
    }

    data.texcoords.resize(end * 2);
    float* texcoord = &data.texcoords[base * 2];
    if ((gm & LightingMode) != 0 && (gm & TextureGenMode) != 0) {
        // Generated coordinates: the shaders scale the look-at projection themselves.
        for (uint32_t i = 0; i < count; i++) {
            texcoord[i * 2] = float(texture.scaleS);
            texcoord[i * 2 + 1] = float(texture.scaleT);
        }
    } else {
        for (uint32_t i = 0; i < count; i++) {
            const RSPVertex& vertex = vertices[firstSlot + i];
            // The integer product is exact in a double and the factor is a power of two, so
            // rounding happens only in the conversion to float.
            texcoord[i * 2] = float(double(int32_t(vertex.s) * int32_t(texture.scaleS)) * TexcoordScale);
            texcoord[i * 2 + 1] = float(double(int32_t(vertex.t) * int32_t(texture.scaleT)) * TexcoordScale);
        }
    }
}

// Replaces values that the loader has just written with floats from guest memory. When the slot is
// disabled, the source cannot be read or the list is too short, the loader's values stand.
void RSP::overrideVertexAttributes(Workload& workload, uint32_t slot, uint32_t address, uint32_t count, uint32_t base,
                                   uint32_t stride) {
    if (!vertexAttributeEnabled[slot] || count == 0) {
        return;
    }
    // The source holds one triple of floats per vertex of the array that starts at the base.
    const uint64_t source = fromSegmented(vertexAttributeSource[slot]);
    // Both addresses are physical. With the array at 0x1000, a load from 0x1040 and a stride of
    // 16, the first vertex is number 4, so reading starts 48 bytes into the source.
    const uint32_t first = (address - fromSegmented(vertexAttributeBase[slot])) / stride;
    const uint8_t* triples = state->fromRDRAM(source + uint64_t(first) * 12, uint64_t(count) * 12);
    if (triples == nullptr) {
        return;
    }
    std::vector<float>& target = slot == 0 ? workload.drawData.positions : workload.drawData.positionDeltas;
    if (target.size() < (size_t(base) + count) * 3) {
        return;
    }
    std::memcpy(&target[size_t(base) * 3], triples, size_t(count) * 12);
}

// Changes one attribute of a loaded vertex, chosen by its byte offset; other offsets change no
// value. The edit goes to the workload vertex, not to the slot's raw data.
void RSP::modifyVertex(uint16_t slot, int16_t offset, uint32_t value) {
    uint32_t k = 0;
    if (!workloadVertex(slot, k)) {
        return;
    }
    DrawData& data = state->writeWorkload().drawData;
    if (usedVertices.test(slot)) {
        // A triangle already uses the vertex as it is: change a copy.
        duplicateElement(data.positions, k, 3);
        duplicateElement(data.positionDeltas, k, 3);
        duplicateElement(data.normalColors, k, 4);
        duplicateElement(data.texcoords, k, 2);
        duplicateElement(data.texcoordDeltas, k, 2);
        duplicateElement(data.viewProjIndices, k, 1);
        duplicateElement(data.fogIndices, k, 1);
        duplicateElement(data.lightIndices, k, 1);
        duplicateElement(data.lightCounts, k, 1);
        duplicateElement(data.lookAtIndices, k, 1);
        duplicateElement(data.transformedPositions, k, 1);
        duplicateElement(data.screenPositions, k, 1);
        duplicateElement(data.worldIndices, k, 1);
        // Every per-vertex list has grown by one element, so the last index names the copy.
        // Triangles built earlier keep the old index and thus the old values.
        k = uint32_t(data.worldIndices.size() - 1);
        vertexIndices[slot] = k;
        usedVertices.reset(slot);
    }

    switch (offset) {
    case 0x10:  // colour
        data.normalColors[k * 4] = uint8_t(value >> 24);
        data.normalColors[k * 4 + 1] = uint8_t(value >> 16);
        data.normalColors[k * 4 + 2] = uint8_t(value >> 8);
        data.normalColors[k * 4 + 3] = uint8_t(value);
        // Zero indices and a zero light count switch fog and lighting off for this vertex, so the
        // written bytes serve as a plain colour and not as a normal.
        data.fogIndices[k] = 0;
        data.lightIndices[k] = 0;
        data.lightCounts[k] = 0;
        break;
    case 0x14:  // texture coordinates, without the texture scale
        // A value of 0x00400020 holds s = 64 and t = 32, which gives 2.0 and 1.0. Clearing the
        // look-at index below keeps generated coordinates from taking their place.
        data.texcoords[k * 2] = float(int16_t(value >> 16)) / 32.0f;
        data.texcoords[k * 2 + 1] = float(int16_t(value)) / 32.0f;
        data.lookAtIndices[k] = 0;
        break;
    case 0x18:  // screen x and y
        // Modifications are stored as pairs of key and raw value. The key's low bit tells x and y
        // (0) from z (1), so vertex 5 uses keys 10 and 11.
        data.vertexModifications.insert(data.vertexModifications.end(), {k * 2, value});
        // Screen coordinates come in quarter pixels: 0x0140 is 320, or 80.0.
        data.screenPositions[k].x = float(int16_t(value >> 16)) * 0.25f;
        data.screenPositions[k].y = float(int16_t(value)) * 0.25f;
        break;
    case 0x1C:  // screen z
        data.vertexModifications.insert(data.vertexModifications.end(), {k * 2 + 1, value});
        // Depth is 16.16 fixed point, so 0x00018000 becomes 1.5.
        data.screenPositions[k].z = float(int32_t(value)) * (1.0f / 65536.0f);
        break;
    default:
        break;
    }
}

// Refuses a slot whose index lies past the current workload's vertices, so a caller may index the
// per-vertex lists after true. The index may have been written even when the result is false.
bool RSP::workloadVertex(uint32_t slot, uint32_t& index) {
    if (slot >= VertexCount) {
        return false;
    }
    index = vertexIndices[slot];
    return index < state->writeWorkload().drawData.worldIndices.size();
}

} // namespace RO64
