// The shader library's two set-up calls on the Vulkan device: the time of the first library made
// in the process (shaders compiled by the driver for the first time) and the median of the
// following ones. Run with VK_LOADER_DRIVERS_SELECT='*lvp*' for the software driver.
//
//   shader_library_bench [REPEATS]   libraries made after the first (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/render_interface.h"
#include "ro64/shaders/shader_library.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds taken by the two set-up calls of one library, filled in by makeLibrary.
struct Timing {
    double common = 0.0;
    double multisampling = 0.0;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The library is local and destroyed on return, so each call sets up a new one. The second set-up
// runs and is timed even if the first fails; the result is true only when both succeed.
bool makeLibrary(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device, Timing& timing) {
    RO64::ShaderLibrary library(false, false);
    Clock::time_point start = Clock::now();
    const bool common = library.setupCommonShaders(renderInterface, device);
    timing.common = secondsSince(start);
    start = Clock::now();
    // The clock has already restarted, so building this state counts towards the multisampling
    // time.
    const RO64::MultisamplingState multisampling(4, device->getCapabilities().sampleLocations);
    const bool multisampled = library.setupMultisamplingShaders(renderInterface, device, multisampling);
    timing.multisampling = secondsSince(start);
    return common && multisampled;
}

// Sorts its own copy, so the caller's order is kept; values must not be empty. For an even count
// it takes the upper of the two middle values: of 4 values, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

constexpr const char* kUsage =
    "usage: shader_library_bench [REPEATS=5]   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "The shader library's set-up on the Vulkan device: the first in the process and the median of the\n"
    "following ones.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // Text that is not a number gives 0 and so becomes 1, which leaves the medians at least one
    // value.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    // Declared after the interface, so the device is destroyed before it.
    std::unique_ptr<rhi::RenderDevice> device = renderInterface != nullptr ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    // Kept apart from the vectors so that the cost of the first set-up does not enter the medians.
    Timing first;
    if (!makeLibrary(renderInterface.get(), device.get(), first)) {
        return 1;
    }
    std::vector<double> common;
    std::vector<double> multisampling;
    std::vector<double> total;
    for (int i = 0; i < repeats; i++) {
        Timing timing;
        if (!makeLibrary(renderInterface.get(), device.get(), timing)) {
            return 1;
        }
        common.push_back(timing.common);
        multisampling.push_back(timing.multisampling);
        // Summed per library, as the median of sums can differ from the sum of medians: common
        // times 1, 2, 9 with multisampling times 9, 1, 2 give totals 10, 3, 11 with median 10,
        // while the separate medians add up to 4.
        total.push_back(timing.common + timing.multisampling);
    }
    bench::printLoadAverage();
    std::printf("shader_library_first_common_seconds %.3f\n", first.common);
    std::printf("shader_library_first_multisampling_seconds %.3f\n", first.multisampling);
    std::printf("shader_library_first_total_seconds %.3f\n", first.common + first.multisampling);
    std::printf("shader_library_common_seconds %.3f\n", median(common));
    std::printf("shader_library_multisampling_seconds %.3f\n", median(multisampling));
    std::printf("shader_library_total_seconds %.3f\n", median(total));
    return 0;
}
