#include "ro64/hle/workload/projection.h"

namespace RO64 {

namespace {

// Writes over the first unused element, or appends when there is none: the vectors only grow,
// so that reused workloads allocate nothing once warmed up.
template <typename T> void put(std::vector<T>& vector, uint32_t& count, const T& value) {
    if (count < vector.size()) {
        vector[count] = value;
    } else {
        vector.push_back(value);
    }
    count++;
}

} // namespace

void Projection::reset() {
    type = None;
    transformIndex = 0;
    drawCallCount = 0;
    directionalLights.clear();
    directionalLightScratch.clear();
    ambientSum = float4();
    ambientCount = 0;
    lightRecordCount = 0;
    bounds.reset();
    flag = 0;
}

void Projection::addDrawCall(const DrawCallEntry& entry) {
    put(drawCalls, drawCallCount, entry);
    if (!entry.call.scissorRect.isNull()) {
        bounds.merge(entry.call.scissorRect);
    }
}

void Projection::addLightRecord(const LightRecord& light) { put(lightRecords, lightRecordCount, light); }

} // namespace RO64
