/*
 * Narrows a fixed table of modes to what a pair of sample-count masks allows, and looks up a
 * mode's name in the same table.
 */
#include "ro64/tools/editor/antialiasing_entries.h"

#include "ro64/hle/targets/render_target.h"

namespace RO64 {

namespace {

constexpr AntialiasingEntry Entries[] = {
    {UserConfiguration::Antialiasing::None, "None"},
    {UserConfiguration::Antialiasing::MSAA2X, "MSAA 2X"},
    {UserConfiguration::Antialiasing::MSAA4X, "MSAA 4X"},
    {UserConfiguration::Antialiasing::MSAA8X, "MSAA 8X"},
};

} // namespace

std::vector<AntialiasingEntry> supportedAntialiasing(rhi::RenderSampleCounts colorCounts,
                                                     rhi::RenderSampleCounts depthCounts) {
    // A multisampled pass needs its colour and depth targets to have the same sample count. If
    // colour offers 2 and 4 samples and depth 4 and 8, of these three modes just MSAA 4X stays.
    const rhi::RenderSampleCounts both = colorCounts & depthCounts;
    std::vector<AntialiasingEntry> entries;
    for (const AntialiasingEntry& entry : Entries) {
        if ((both & msaaSampleCountFor(entry.value)) != 0) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<AntialiasingEntry> supportedAntialiasing(const rhi::RenderDevice& device, bool usesHDR) {
    return supportedAntialiasing(device.getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)),
                                 device.getSampleCountsSupported(RenderTarget::depthBufferFormat()));
}

bool antialiasingSelectable(const rhi::RenderDeviceCapabilities& capabilities) { return capabilities.sampleLocations; }

// Searches the whole table, not the filtered list, so a configured mode that the device lacks
// still gets its name.
const char* antialiasingName(UserConfiguration::Antialiasing value) {
    for (const AntialiasingEntry& entry : Entries) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return "Unknown";
}

} // namespace RO64
