/*
 * Picks a physical device, creates the logical device on it with the features and extensions it
 * offers, and answers questions about it. The constructor does nearly all the work in a fixed
 * order: choose the device, check extensions, query features and properties, enable the usable
 * ones, choose queue families, create the device, fetch its queues, then make the allocator. Later
 * steps read what earlier ones stored, such as capabilities and queueFamilyIndices. A failure
 * prints a line and returns early, so a half-built object has to be recognised by its vk handle.
 */
#include "rhi/vulkan/vulkan_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_queue_family.h"

namespace rhi {

// A higher rank is preferred. Rank 0 cannot win by rank, since the constructor starts from 0 and
// asks for more; such a device is taken only on a name match.
static uint32_t deviceTypeRank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

static RenderDeviceType toRenderDeviceType(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return RenderDeviceType::INTEGRATED;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return RenderDeviceType::DISCRETE;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return RenderDeviceType::VIRTUAL;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return RenderDeviceType::CPU;
    default: return RenderDeviceType::UNKNOWN;
    }
}

// Unpacks the driver's version word and repacks it into four 16-bit fields, major first, so that
// results of one driver compare as plain numbers.
uint64_t decodeDriverVersion(uint32_t rawVersion, uint32_t vendorID, VkDriverId driverID) {
    constexpr uint32_t NvidiaVendor = 0x10DE;
    auto parts = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; };
    // 0 is not a valid driver ID: it is what the zeroed record keeps when the device is older than
    // Vulkan 1.2 and was not asked. The vendor ID then decides.
    const bool unknownDriver = uint32_t(driverID) == 0;
    if (driverID == VK_DRIVER_ID_NVIDIA_PROPRIETARY || (unknownDriver && vendorID == NvidiaVendor)) {
        // This layout has fields of 10, 8, 8 and 6 bits: 0x00404042 gives 1, 1, 1, 2.
        return parts(rawVersion >> 22, (rawVersion >> 14) & 0xFF, (rawVersion >> 6) & 0xFF, rawVersion & 0x3F);
    }
    if (driverID == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS) {
        return parts(rawVersion >> 14, rawVersion & 0x3FFF, 0, 0);
    }
    // The usual Vulkan packing of 10, 10 and 12 bits: 0x00401002 gives 1, 1, 2, returned as
    // 0x0001000100020000.
    return parts(rawVersion >> 22, (rawVersion >> 12) & 0x3FF, rawVersion & 0xFFF, 0);
}

// Appends a structure to a pNext chain whose last link is *tail.
template <typename T>
static void chain(void**& tail, T& structure) {
    *tail = &structure;
    // The tail moves on to the new structure, so the next call appends behind it. The structure's
    // own pNext is not cleared, so it must be null beforehand, and the structure must stay in
    // place while the chain is used.
    tail = &structure.pNext;
}

VulkanDevice::VulkanDevice(VulkanInterface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    physicalDeviceProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
    sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(owner->instance, &deviceCount, nullptr);
    if (deviceCount == 0) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(owner->instance, &deviceCount, physicalDevices.data());

    uint32_t bestRank = 0;
    for (VkPhysicalDevice candidate : physicalDevices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        if (uint32_t(properties.deviceType) > uint32_t(VK_PHYSICAL_DEVICE_TYPE_CPU)) {
            continue;
        }
        const uint32_t rank = deviceTypeRank(properties.deviceType);
        const bool nameMatch = preferredDeviceName == properties.deviceName;
        // The comparison is strict, so the first of equal devices is kept: ranks 3, 4, 4 select
        // the second. A name match overrides rank and ends the search.
        if (rank > bestRank || nameMatch) {
            physicalDevice = candidate;
            description.name = properties.deviceName;
            description.type = toRenderDeviceType(properties.deviceType);
            description.vendor = properties.vendorID;
            bestRank = rank;
            if (nameMatch) {
                break;
            }
        }
    }
    if (physicalDevice == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, available.data());
    // Starts as the full required set and loses each name the device offers; what is left is
    // missing.
    std::unordered_set<std::string> missing = vulkanRequiredDeviceExtensions();
    std::unordered_set<std::string> supportedOptional;
    for (const VkExtensionProperties& extension : available) {
        missing.erase(extension.extensionName);
        if (vulkanOptionalDeviceExtensions().count(extension.extensionName) != 0) {
            supportedOptional.insert(extension.extensionName);
        }
    }
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    auto supported = [&](const char* name) { return supportedOptional.count(name) != 0; };

    // The driver's identity tells how its version word is laid out (a Vulkan 1.2 record).
    VkPhysicalDeviceDriverProperties driverProperties = {};
    driverProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties basicProperties;
    vkGetPhysicalDeviceProperties(physicalDevice, &basicProperties);
    if (basicProperties.apiVersion >= VK_API_VERSION_1_2) {
        // A device below 1.2 need not know this record, so it is chained only from that version
        // on; otherwise driverID stays 0.
        physicalDeviceProperties.pNext = &driverProperties;
    }
    vkGetPhysicalDeviceProperties2(physicalDevice, &physicalDeviceProperties);
    // driverProperties is a local while physicalDeviceProperties is a member, so the link would
    // dangle after the constructor.
    physicalDeviceProperties.pNext = nullptr;
    description.driverVersion = decodeDriverVersion(physicalDeviceProperties.properties.driverVersion,
                                                    physicalDeviceProperties.properties.vendorID,
                                                    driverProperties.driverID);

    // One features query over every optional feature record whose extension is offered.
    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {};
    indexingFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarFeatures = {};
    scalarFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES;
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {};
    presentIdFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {};
    presentWaitFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures = {};
    robustnessFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
    VkPhysicalDeviceBufferDeviceAddressFeatures addressFeatures = {};
    addressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilityFeatures = {};
    portabilityFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationFeatures = {};
    accelerationFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures = {};
    rtPipelineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;

    const bool indexingSupported = supported("VK_EXT_descriptor_indexing");
    const bool scalarSupported = supported("VK_EXT_scalar_block_layout");
    // Present wait works on present IDs, so one extension without the other counts as neither.
    const bool presentWaitSupported = supported("VK_KHR_present_id") && supported("VK_KHR_present_wait");
    const bool robustnessSupported = supported("VK_EXT_robustness2");
    const bool addressSupported = supported("VK_KHR_buffer_device_address");
    const bool portabilitySupported = supported("VK_KHR_portability_subset");
    const bool rtSupported = supported("VK_KHR_ray_tracing_pipeline") && supported("VK_KHR_acceleration_structure");

    // Only records of offered extensions are chained; the others stay zeroed apart from sType.
    void** tail = &features.pNext;
    if (indexingSupported) chain(tail, indexingFeatures);
    if (scalarSupported) chain(tail, scalarFeatures);
    if (presentWaitSupported) {
        chain(tail, presentIdFeatures);
        chain(tail, presentWaitFeatures);
    }
    if (robustnessSupported) chain(tail, robustnessFeatures);
    if (addressSupported) chain(tail, addressFeatures);
    if (portabilitySupported) chain(tail, portabilityFeatures);
    if (rtSupported) {
        chain(tail, accelerationFeatures);
        chain(tail, rtPipelineFeatures);
    }
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // This second properties query writes straight into the two members; it is skipped when none
    // of their extensions is offered.
    VkPhysicalDeviceProperties2 extraProperties = {};

    extraProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    void** propertiesTail = &extraProperties.pNext;
    if (rtSupported) chain(propertiesTail, rtPipelineProperties);
    if (supported("VK_EXT_sample_locations")) chain(propertiesTail, sampleLocationProperties);
    if (extraProperties.pNext != nullptr) {
        vkGetPhysicalDeviceProperties2(physicalDevice, &extraProperties);
    }
    rtPipelineProperties.pNext = nullptr;
    sampleLocationProperties.pNext = nullptr;

    // The creation chain: each record whole, only when its deciding features are present.
    VkPhysicalDeviceFeatures2 enabledFeatures = {};
    enabledFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    enabledFeatures.features = features.features;
    void** enableTail = &enabledFeatures.pNext;
    // The query left these records linked, and chain does not clear the link of the record it
    // appends. An old link on the last record could pull in a rejected record or close a loop:
    // without portability, addressFeatures would still point at accelerationFeatures, which now
    // comes first.
    indexingFeatures.pNext = nullptr;
    scalarFeatures.pNext = nullptr;
    presentIdFeatures.pNext = nullptr;
    presentWaitFeatures.pNext = nullptr;
    robustnessFeatures.pNext = nullptr;
    addressFeatures.pNext = nullptr;
    portabilityFeatures.pNext = nullptr;
    accelerationFeatures.pNext = nullptr;
    rtPipelineFeatures.pNext = nullptr;
    // The extensions alone are not enough: the device must report both features, and only then is
    // the capability set and the pair enabled.
    if (rtSupported && accelerationFeatures.accelerationStructure && rtPipelineFeatures.rayTracingPipeline) {
        capabilities.raytracing = true;
        chain(enableTail, accelerationFeatures);
        chain(enableTail, rtPipelineFeatures);
    }
    // Partial binding and variable counts are what boundless descriptor sets ask for in their
    // binding flags.
    if (indexingSupported && indexingFeatures.descriptorBindingPartiallyBound &&
        indexingFeatures.descriptorBindingVariableDescriptorCount && indexingFeatures.runtimeDescriptorArray) {
        capabilities.descriptorIndexing = true;
        chain(enableTail, indexingFeatures);
    }
    if (scalarSupported && scalarFeatures.scalarBlockLayout) {
        capabilities.scalarBlockLayout = true;
        chain(enableTail, scalarFeatures);
    }
    if (presentWaitSupported && presentIdFeatures.presentId && presentWaitFeatures.presentWait) {
        capabilities.presentWait = true;
        chain(enableTail, presentIdFeatures);
        chain(enableTail, presentWaitFeatures);
    }
    if (robustnessSupported && robustnessFeatures.nullDescriptor) {
        nullDescriptorSupported = true;
        chain(enableTail, robustnessFeatures);
    }
    if (addressSupported && addressFeatures.bufferDeviceAddress) {
        capabilities.bufferDeviceAddress = true;
        chain(enableTail, addressFeatures);
    }
    // This record has no deciding feature, so it is enabled whole, just as the device reported it.
    if (portabilitySupported) {
        chain(enableTail, portabilityFeatures);
    }

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    for (const VkQueueFamilyProperties& family : families) {
        queueFamilyFlags.push_back(family.queueFlags);
    }
    // The choice gives one family index per role: queueFamilyFor reads slot 1 for compute, 2 for
    // copy and 0 for the rest.
    const VulkanQueueFamilyChoice familyChoice = pickQueueFamilies(families);
    std::copy(std::begin(familyChoice.indices), std::end(familyChoice.indices), queueFamilyIndices);
    for (uint32_t family : queueFamilyIndices) {
        // Keeps each family once, in order of first appearance: {0, 2, 0} gives {0, 2}. Vulkan
        // demands distinct indices for concurrent sharing.
        if (std::find(sharingQueueFamilies.begin(), sharingQueueFamilies.end(), family) == sharingQueueFamilies.end()) {
            sharingQueueFamilies.push_back(family);
        }
    }

    // Indexed by family number, so families that are not used keep an empty entry.
    queues.resize(familyCount);
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (uint32_t i = 0; i < familyCount; i++) {
        if (!familyChoice.used[i]) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo = {};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = i;
        // The cap matches the length of priorities, from which Vulkan reads queueCount values: a
        // family of 16 queues gets 4, a family of 1 gets 1.
        queueInfo.queueCount = std::min<uint32_t>(families[i].queueCount, 4);
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
        queues[i].resize(queueInfo.queueCount);
    }

    std::vector<const char*> extensionNames;
    for (const std::string& name : vulkanRequiredDeviceExtensions()) {
        extensionNames.push_back(name.c_str());
        enabledExtensions.insert(name);
    }
    for (const std::string& name : vulkanOptionalDeviceExtensions()) {
        if (supportedOptional.count(name) != 0) {
            extensionNames.push_back(name.c_str());
            enabledExtensions.insert(name);
        }
    }

    VkDeviceCreateInfo createInfo = {};

    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The features travel in the chain as VkPhysicalDeviceFeatures2, so pEnabledFeatures has to
    // stay null.
    createInfo.pNext = &enabledFeatures;
    createInfo.queueCreateInfoCount = uint32_t(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(extensionNames.size());
    createInfo.ppEnabledExtensionNames = extensionNames.data();
    const VkResult result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateDevice", result);
        vk = VK_NULL_HANDLE;
        return;
    }

    for (const VkDeviceQueueCreateInfo& queueInfo : queueInfos) {
        for (uint32_t q = 0; q < queueInfo.queueCount; q++) {
            // Vulkan hands out only queues the device was created with, hence the loop over
            // queueInfos; the slots were sized with the same counts.
            vkGetDeviceQueue(vk, queueInfo.queueFamilyIndex, q, &queues[queueInfo.queueFamilyIndex][q].vk);
        }
    }

    // Needs the finished device and the bufferDeviceAddress capability, which was settled when the
    // features were chosen.
    MemoryAllocatorDesc allocatorDesc;
    allocatorDesc.physicalDevice = physicalDevice;
    allocatorDesc.device = vk;
    allocatorDesc.bufferDeviceAddress = capabilities.bufferDeviceAddress;
    allocator = std::make_unique<MemoryAllocator>(allocatorDesc);

    const VkPhysicalDeviceMemoryProperties& memory = allocator->memoryProperties();
    for (uint32_t h = 0; h < memory.memoryHeapCount; h++) {
        if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            // Takes the largest device-local heap, not the sum: heaps of 8 GiB and 256 MiB report
            // 8 GiB.
            description.dedicatedVideoMemory = std::max<uint64_t>(description.dedicatedVideoMemory,
                                                                  memory.memoryHeaps[h].size);
        }
    }
    bool deviceLocalHostVisible = false;
    for (uint32_t t = 0; t < memory.memoryTypeCount; t++) {
        const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Both bits must be on the same memory type; two types with one bit each do not count.
        if ((memory.memoryTypes[t].propertyFlags & wanted) == wanted) {
            deviceLocalHostVisible = true;
        }
    }

    capabilities.geometryShader = features.features.geometryShader;
    capabilities.dualSourceBlending = features.features.dualSrcBlend;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.resolveTextureRegion = true;
    capabilities.programmableSamplePositions = false;
    capabilities.samplerMirrorClampToEdge = enabledExtensions.count("VK_KHR_sampler_mirror_clamp_to_edge") != 0;
    capabilities.displayTiming = enabledExtensions.count("VK_GOOGLE_display_timing") != 0;
    capabilities.maxTextureSize = limits().maxImageDimension2D;
    // The limit is 512 MiB and strict, so a device with exactly that much does not qualify.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ull;
    capabilities.backendCapabilityA = true;
    capabilities.backendCapabilityB = true;
    capabilities.backendCapabilityC = true;
    // Device-local memory that the host can map is not enough, as discrete devices may offer it
    // too; the device must also be an integrated one.
    capabilities.uma = description.type == RenderDeviceType::INTEGRATED && deviceLocalHostVisible;
    capabilities.gpuUploadHeap = capabilities.uma;
    loadStoreOpNoneSupported = enabledExtensions.count("VK_EXT_load_store_op_none") != 0;

    // Without null descriptors a 16-byte vertex buffer is kept. It is made at the end, when the
    // device and its allocator exist.
    if (!nullDescriptorSupported) {
        nullBuffer = std::make_unique<VulkanBuffer>(this, nullptr,
                                                    RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::VERTEX));
    }
}

// Vulkan requires everything made from a device to be gone before the device itself, so the buffer
// goes first, then the allocator, then the device. The null test covers a constructor that
// returned early.
VulkanDevice::~VulkanDevice() {
    nullBuffer.reset();
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
    }
}

// Types other than compute and copy, UNKNOWN included, fall to the first slot. The result is a
// Vulkan family index, which also indexes queues.
uint32_t VulkanDevice::queueFamilyFor(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COMPUTE: return queueFamilyIndices[1];
    case RenderCommandListType::COPY: return queueFamilyIndices[2];
    default: return queueFamilyIndices[0];
    }
}

const RenderDeviceCapabilities& VulkanDevice::getCapabilities() const {
    return capabilities;
}

const RenderDeviceDescription& VulkanDevice::getDescription() const {
    return description;
}

// The format only selects the depth or the colour limit, which holds for the whole device.
// Vulkan's sample flags have the value of the count they stand for, so a mask of 0x7 means 1, 2
// and 4; the cast keeps the bits, which RenderSampleCounts must therefore share.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    if (renderFormatIsDepth(format)) {
        return RenderSampleCounts(limits().framebufferDepthSampleCounts);
    }
    return RenderSampleCounts(limits().framebufferColorSampleCounts);
}

bool VulkanDevice::reservedQueryA() const {
    return false;
}

bool VulkanDevice::reservedQueryB() const {
    return false;
}

} // namespace rhi
