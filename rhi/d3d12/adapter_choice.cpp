#include "rhi/d3d12/adapter_choice.h"

namespace rhi {

bool AdapterChoice::offer(const std::string& name, uint64_t dedicatedVideoMemory) {
    if (nameMatched) {
        return false;
    }
    // An empty preferred name matches nothing: it asks for the best device.
    const bool matches = !preferred.empty() && name == preferred;
    if (taken && dedicatedVideoMemory <= takenMemory && !matches) {
        return false;
    }
    taken = true;
    takenMemory = dedicatedVideoMemory;
    nameMatched = matches;
    return true;
}

} // namespace rhi
