/*
 * Picks a queue family for each of the three command list types. Families are chosen in a fixed
 * order and each choice is marked as used, so that later picks can prefer a family nobody has
 * taken yet.
 */
#include "rhi/vulkan/vulkan_queue_family.h"

#include <bit>

namespace rhi {

uint32_t VulkanQueueFamilyChoice::familyFor(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COMPUTE: return indices[1];
    case RenderCommandListType::COPY: return indices[2];
    default: return indices[0];
    }
}

// With family 0 graphics+compute+transfer+sparse, family 1 transfer+sparse and family 2
// compute+transfer+sparse, DIRECT gets 0, COMPUTE gets 2 and COPY gets 1.
static void pickQueueFamily(VulkanQueueFamilyChoice& choice, const std::vector<VkQueueFamilyProperties>& families,
                            uint32_t slot, VkQueueFlags required) {
    int best = -1;
    int bestBitCount = 32;
    uint32_t bestQueueCount = 0;
    bool bestUsed = false;
    for (uint32_t i = 0; i < families.size(); i++) {
        const VkQueueFlags flags = families[i].queueFlags;
        if ((flags & required) != required) {
            continue;
        }
        const int bitCount = std::popcount(uint32_t(flags));
        const bool used = choice.used[i];
        // Fewer flag bits means more specialised. Each family is compared only with the best so
        // far, and a full tie keeps the lower index.
        if (bitCount < bestBitCount ||
            (bitCount == bestBitCount && (families[i].queueCount > bestQueueCount || (bestUsed && !used)))) {
            best = int(i);
            bestBitCount = bitCount;
            bestQueueCount = families[i].queueCount;
            bestUsed = used;
        }
    }
    // Without a match the slot falls back to index 0; the bounds check below keeps an empty family
    // list from being written to.
    const uint32_t chosen = best < 0 ? 0 : uint32_t(best);
    choice.indices[slot] = chosen;
    if (chosen < choice.used.size()) {
        choice.used[chosen] = true;
    }
}

VulkanQueueFamilyChoice pickQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    VulkanQueueFamilyChoice choice;
    choice.used.assign(families.size(), false);
    pickQueueFamily(choice, families, 0, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    pickQueueFamily(choice, families, 1, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    pickQueueFamily(choice, families, 2, VK_QUEUE_TRANSFER_BIT);
    return choice;
}

} // namespace rhi
