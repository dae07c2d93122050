/*
 * Decides whether a Direct3D 12 device gives way to Vulkan and whether the hardware resolve is
 * used, from the vendor id, driver version, device name and settings. The resolve flag is first
 * taken from the configuration, and the vendor cases then adjust one or both flags. With another
 * API in use, or an unlisted vendor, the starting values are returned as they are.
 */
#include "ro64/render/device_workarounds.h"

namespace RO64 {

namespace {

constexpr uint32_t kVendorNVIDIA = 0x10DE;
constexpr uint32_t kVendorAMD = 0x1002;
constexpr uint32_t kVendorIntel = 0x8086;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

} // namespace

DeviceWorkaround findDeviceWorkaround(UserConfiguration::GraphicsAPI graphicsAPI, const UserConfiguration& config,
                                      const rhi::RenderDeviceDescription& description,
                                      const rhi::RenderDeviceCapabilities& capabilities) {
    using API = UserConfiguration::GraphicsAPI;
    using Resolve = UserConfiguration::HardwareResolve;
    DeviceWorkaround workaround;
    workaround.usesHardwareResolve = config.hardwareResolve != Resolve::Disabled;
    if (graphicsAPI != API::D3D12) {
        return workaround;
    }
    const bool automatic = config.graphicsAPI == API::Automatic;
    const uint64_t version = description.driverVersion;
    switch (description.vendor) {
    case kVendorNVIDIA:
        // The excluded version is the largest 64-bit number, which would otherwise pass the lower
        // bound. In this range Automatic turns the resolve off, while any other setting that is
        // not Disabled keeps it on.
        if (config.hardwareResolve != Resolve::Disabled && version >= driverVersion(32, 0, 15, 6590) &&
            version != driverVersion(65535, 65535, 65535, 65535)) {
            workaround.usesHardwareResolve = config.hardwareResolve != Resolve::Automatic;
        }
        workaround.fallBackToVulkan = automatic && version <= driverVersion(30, 0, 14, 7514);
        break;
    case kVendorAMD: {
        const std::string& name = description.name;
        const bool rx90 = name.size() >= 16 && contains(name, "AMD Radeon RX 90");
        workaround.fallBackToVulkan =
            version <= driverVersion(24, 20, 11016, 4) || (rx90 && version <= driverVersion(32, 0, 31041, 1004));
        // Unlike the version limits above, these model rules apply only when the API was left on
        // Automatic.
        if (automatic && !workaround.fallBackToVulkan) {
            workaround.fallBackToVulkan =
                rx90 || ((contains(name, "AMD Radeon RX 7") || contains(name, "AMD Radeon(TM) RX 7")) &&
                         config.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic &&
                         capabilities.preferHDR);
        }
        break;
    }
    case kVendorIntel:
        workaround.fallBackToVulkan = version <= driverVersion(31, 0, 101, 2115);
        break;
    default:
        break;
    }
    return workaround;
}

} // namespace RO64
