/*
 * Turns one physical Vulkan device into a usable logical device and makes the back end's other
 * objects from it. The constructor runs in a fixed order: choose a device, check its extensions,
 * query features, pick queue families, create the device and its memory allocator, then record the
 * capabilities. The later methods read what it stored, above all the device limits and the
 * capability flags. A constructor that stops early reports to stderr and leaves the handle null,
 * so isValid has to be asked before anything is created. The create methods hand the device itself
 * to each new object.
 */
#include "vulkan_device.h"
#include "vulkan_buffer.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_framebuffer.h"
#include "vulkan_interface.h"
#include "vulkan_pipeline.h"
#include "vulkan_queue.h"
#include "vulkan_raytracing.h"
#include "vulkan_texture.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavel {

// Maps a list type to its index in queueFamilyIndices. The numbers must match the order in which
// the constructor fills that array: 0 graphics, 1 compute, 2 copy. Any other type falls to the
// graphics slot, whose role asks for compute and transfer as well.
uint32_t queueFamilySlot(RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COPY:
        return 2;
    case RenderCommandListType::COMPUTE:
        return 1;
    default:
        return 0;
    }
}

namespace {

// Ranks device types for the automatic choice; a higher score wins. Zero marks a type that is not
// picked by score, because the constructor wants a score strictly above its starting value of 0.
uint32_t deviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return 0;
    }
}

// Only fills the public description; the choice of device goes by deviceTypeScore. Types without a
// case become UNKNOWN.
RenderDeviceType toRenderDeviceType(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return RenderDeviceType::INTEGRATED;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return RenderDeviceType::DISCRETE;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return RenderDeviceType::VIRTUAL;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return RenderDeviceType::CPU;
    default:
        return RenderDeviceType::UNKNOWN;
    }
}

// Puts a feature or property structure at the head of a pNext chain.
template <typename T> void chainHead(void*& head, T& structure) {
    // Links the structure in front of the current head, so the first one added ends the chain with
    // a null pNext. The chain holds plain addresses: each structure must stay alive and in place
    // until the Vulkan call that reads the chain has returned.
    structure.pNext = head;
    head = &structure;
}

// Chooses the family for one role: the candidate with the fewest flag bits;
// on a tie the later one when it has more queues or when it is still unused
// while the current winner is not.
uint32_t pickQueueFamily(const std::vector<VkQueueFamilyProperties>& families, VkQueueFlags roleFlags,
                         std::vector<bool>& used) {
    // A value of -1 means that no family has matched yet; the test of best below 0 comes first, so
    // the first match is taken whatever its bit count.
    int best = -1;
    int bestBits = 0;
    for (uint32_t i = 0; i < families.size(); i++) {
        // A family must offer all the role's flags, not just one of them.
        if ((families[i].queueFlags & roleFlags) != roleFlags) continue;
        int bits = std::popcount(uint32_t(families[i].queueFlags));
        if (best < 0 || bits < bestBits) {
            best = int(i);
            bestBits = bits;
        } else if (bits == bestBits) {
            // The used flags carry over from earlier picks, so the order of the calls matters.
            // Take two families with equal flags, holding 4 queues and 1 queue: graphics takes
            // family 0, compute then moves to the unused family 1 although it has fewer queues,
            // and transfer, with both used, stays on family 0.
            bool moreQueues = families[i].queueCount > families[best].queueCount;
            bool lessUsed = used[best] && !used[i];
            if (moreQueues || lessUsed) best = int(i);
        }
    }
    // With no match the role falls back to family 0. That index is written in used even when the
    // family list is empty, so used needs at least one element.
    uint32_t family = best < 0 ? 0 : uint32_t(best);
    used[family] = true;
    return family;
}

void printRaytracingUnsupported(const char* operation) {
    std::fprintf(stderr, "%s: the device offers no ray tracing.\n", operation);
}

} // namespace

// Failures are not thrown: each early return leaves vk null, though physicalDevice and part of the
// description may already be set. The destructor copes with an object left at any of these points.
VulkanDevice::VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface) {
    VkInstance instance = renderInterface->instance;
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    if (deviceCount == 0) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());

    // Picks the highest score, and among equal scores the first one listed. With an integrated, a
    // discrete and a second discrete device the scores 3, 4, 4 choose the middle one. An exact
    // name match beats any score and ends the search; a name that matches nothing leaves the
    // choice by score in force.
    uint32_t bestScore = 0;
    for (uint32_t i = 0; i < deviceCount; i++) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physicalDevices[i], &properties);
        // Types numbered above CPU are skipped before the name is compared, so not even a
        // preferred name selects them.
        if (uint32_t(properties.deviceType) > VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
        uint32_t score = deviceTypeScore(properties.deviceType);
        bool named = preferredDeviceName == properties.deviceName;
        if (score > bestScore || named) {
            physicalDevice = physicalDevices[i];
            description.name = properties.deviceName;
            description.type = toRenderDeviceType(properties.deviceType);
            description.vendor = properties.vendorID;
            description.driverVersion = properties.driverVersion;
            bestScore = score;
            if (named) break;
        }
    }
    // Reached when each device was skipped or scored 0 and none matched the preferred name.
    if (physicalDevice == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> availableExtensions(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, availableExtensions.data());
    // The second call writes back how many entries it filled; trimming to that count drops entries
    // that were never written.
    availableExtensions.resize(extensionCount);
    const VulkanExtensionSet& required = requiredDeviceExtensions(renderInterface->presentation);
    // Starts as a copy of the required set and loses each name the device lists, so whatever
    // remains is missing. The optional names the device lists are gathered in the same pass.
    VulkanExtensionSet missing = required;
    VulkanExtensionSet supported;
    for (const VkExtensionProperties& extension : availableExtensions) {
        missing.erase(extension.extensionName);
        if (optionalDeviceExtensions().count(extension.extensionName) != 0) supported.insert(extension.extensionName);
    }
    if (!missing.empty()) {
        for (const std::string& name : missing) std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    // Answers for optional extensions only, since supported holds no others.
    auto has = [&](const char* name) { return supported.count(name) != 0; };

    // Kept in a member because perStageDescriptorLimit, boundlessLimit and
    // getSampleCountsSupported read its limits later. It must be filled before the capabilities
    // below call boundlessLimit.
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    // Feature query chain, each group only when all its extensions are there.
    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {};
    indexingFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayoutFeatures = {};
    scalarBlockLayoutFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES;
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {};
    presentIdFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {};
    presentWaitFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures = {};
    robustnessFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressFeatures = {};
    bufferDeviceAddressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures = {};
    accelerationStructureFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures = {};
    rtPipelineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;

    const bool indexingSupported = has(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME);
    const bool scalarSupported = has(VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME);
    // Present wait waits for an id that present id attaches to a present, so one is of no use
    // without the other.
    const bool presentWaitSupported = has(VK_KHR_PRESENT_ID_EXTENSION_NAME) && has(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    const bool robustnessSupported = has(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
    const bool addressSupported = has(VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME);
    const bool rtSupported =
        has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) && has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    const bool sampleLocationsSupported = has(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);

    // A structure left out of the chain keeps its zeroed flags, so its features read as false
    // further down. The support tests keep out structures whose extension the device does not
    // list.
    void* queryChain = nullptr;
    if (indexingSupported) chainHead(queryChain, indexingFeatures);
    if (scalarSupported) chainHead(queryChain, scalarBlockLayoutFeatures);
    if (presentWaitSupported) {
        chainHead(queryChain, presentIdFeatures);
        chainHead(queryChain, presentWaitFeatures);
    }
    if (robustnessSupported) chainHead(queryChain, robustnessFeatures);
    if (addressSupported) chainHead(queryChain, bufferDeviceAddressFeatures);
    if (rtSupported) {
        chainHead(queryChain, accelerationStructureFeatures);
        chainHead(queryChain, rtPipelineFeatures);
    }
    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = queryChain;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    VkPhysicalDeviceDescriptorIndexingProperties indexingProperties = {};
    indexingProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES;
    // These two property structures are members, so their values outlast the constructor. The
    // indexing properties are local, and only two of their limits are copied into the
    // capabilities.
    rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
    sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
    void* propertiesChain = nullptr;
    if (rtSupported) chainHead(propertiesChain, rtPipelineProperties);
    if (sampleLocationsSupported) chainHead(propertiesChain, sampleLocationProperties);
    if (indexingSupported) chainHead(propertiesChain, indexingProperties);
    // The plain properties were read earlier, so this second query is needed only when an
    // extension structure is waiting to be filled.
    if (propertiesChain != nullptr) {
        VkPhysicalDeviceProperties2 properties2 = {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = propertiesChain;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }

    // Enable chain: the structures whose deciding features came back true.
    const bool rtEnabled =
        rtSupported && accelerationStructureFeatures.accelerationStructure && rtPipelineFeatures.rayTracingPipeline;
    // All three features are needed together. If one is missing the structure stays out of the
    // enable chain, descriptorIndexing is reported false and the boundless limits come from
    // boundlessLimit instead.
    const bool indexingEnabled = indexingSupported && indexingFeatures.descriptorBindingPartiallyBound &&
                                 indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                 indexingFeatures.runtimeDescriptorArray;
    const bool scalarEnabled = scalarSupported && scalarBlockLayoutFeatures.scalarBlockLayout;
    const bool presentWaitEnabled =
        presentWaitSupported && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    nullDescriptorSupported = robustnessSupported && robustnessFeatures.nullDescriptor;
    const bool addressEnabled = addressSupported && bufferDeviceAddressFeatures.bufferDeviceAddress;

    // The structures from the query are used again, and chainHead overwrites their old pNext
    // links, so this chain may be built only after the feature query has returned. Each structure
    // still holds the query's answers, which means that every feature the device reported in it
    // gets enabled, not just the ones tested above.
    void* enableChain = nullptr;
    if (rtEnabled) {
        chainHead(enableChain, accelerationStructureFeatures);
        chainHead(enableChain, rtPipelineFeatures);
    }
    if (indexingEnabled) chainHead(enableChain, indexingFeatures);
    if (scalarEnabled) chainHead(enableChain, scalarBlockLayoutFeatures);
    if (presentWaitEnabled) {
        chainHead(enableChain, presentIdFeatures);
        chainHead(enableChain, presentWaitFeatures);
    }
    if (nullDescriptorSupported) chainHead(enableChain, robustnessFeatures);
    if (addressEnabled) chainHead(enableChain, bufferDeviceAddressFeatures);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
    // At least one element, because pickQueueFamily marks family 0 even when no family exists.
    std::vector<bool> familyUsed(std::max(familyCount, 1u), false);
    // The most demanding role goes first, and each pick marks its family for the next. Say family
    // 0 has graphics, compute and transfer, family 1 compute and transfer, and family 2 transfer
    // only. Graphics can only take 0; compute prefers 1, with two bits against three; transfer
    // prefers 2, with a single bit. The roles then get the indices 0, 1 and 2.
    queueFamilyIndices[0] = pickQueueFamily(
        familyProperties, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, familyUsed);
    queueFamilyIndices[1] = pickQueueFamily(familyProperties, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, familyUsed);
    queueFamilyIndices[2] = pickQueueFamily(familyProperties, VK_QUEUE_TRANSFER_BIT, familyUsed);

    // Indexed by Vulkan family index, so families no role uses keep an entry with an empty queue
    // list.
    queueFamilies.resize(familyCount);
    std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
    std::vector<float> priorities(4, 1.0f);
    for (uint32_t i = 0; i < familyCount; i++) {
        // Vulkan wants each family at most once in the create infos. Going over the families
        // rather than the roles ensures this when two roles share one.
        if (!familyUsed[i]) continue;
        // The cap of 4 must not exceed the length of priorities, which all the create infos point
        // to. A family with 16 queues gets 4, one with a single queue gets 1.
        uint32_t count = std::min(familyProperties[i].queueCount, 4u);
        VkDeviceQueueCreateInfo queueInfo = {};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = i;
        queueInfo.queueCount = count;
        queueInfo.pQueuePriorities = priorities.data();
        queueCreateInfos.push_back(queueInfo);
        queueFamilies[i].queues.resize(count);
    }

    // Holds pointers into the strings of required and supported, so neither set may change or go
    // away before vkCreateDevice returns.
    std::vector<const char*> enabledExtensions;
    for (const std::string& name : required) enabledExtensions.push_back(name.c_str());
    for (const std::string& name : supported) enabledExtensions.push_back(name.c_str());

    VkDeviceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.pNext = enableChain;
    createInfo.queueCreateInfoCount = uint32_t(queueCreateInfos.size());
    createInfo.pQueueCreateInfos = queueCreateInfos.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    // The core features go in here exactly as queried, so all those the device supports are
    // enabled. Vulkan allows this pointer only because the enable chain holds no
    // VkPhysicalDeviceFeatures2.
    createInfo.pEnabledFeatures = &features.features;
    VkResult res = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateDevice", res);
        // isValid and the destructor both go by this handle, so it is set to null explicitly after
        // a failed call.
        vk = VK_NULL_HANDLE;
        return;
    }
    // Loads volk's device-level function pointers for this device; it needs the finished handle.
    volkLoadDevice(vk);

    for (uint32_t i = 0; i < familyCount; i++) {
        // Asks for exactly the number of queues requested at creation; a higher index would be
        // invalid. Unused families have no queues and are passed over.
        for (uint32_t q = 0; q < queueFamilies[i].queues.size(); q++) {
            vkGetDeviceQueue(vk, i, q, &queueFamilies[i].queues[q].vk);
        }
    }

    // VMA gets just the two lookup functions and finds its other entry points through them.
    VmaVulkanFunctions functions = {};
    functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
    functions.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
    VmaAllocatorCreateInfo allocatorInfo = {};
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.instance = instance;
    allocatorInfo.vulkanApiVersion = renderInterface->appInfo.apiVersion;
    allocatorInfo.pVulkanFunctions = &functions;
    // Lets buffers from this allocator have a device address. VMA permits the flag only when the
    // bufferDeviceAddress feature was enabled on the device.
    if (addressEnabled) allocatorInfo.flags |= VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
    vmaCreateAllocator(&allocatorInfo, &allocator);

    const VkPhysicalDeviceMemoryProperties* memoryProperties = nullptr;
    vmaGetMemoryProperties(allocator, &memoryProperties);
    for (uint32_t i = 0; i < memoryProperties->memoryHeapCount; i++) {
        const VkMemoryHeap& heap = memoryProperties->memoryHeaps[i];
        if (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            // Takes the largest device-local heap, not the sum: heaps of 8 GiB and 256 MiB give 8
            // GiB.
            description.dedicatedVideoMemory = std::max(description.dedicatedVideoMemory, uint64_t(heap.size));
        }
    }

    capabilities.geometryShader = features.features.geometryShader;
    // Shader binding tables and builds address buffers by device address.
    capabilities.raytracing = rtEnabled && addressEnabled;
    // Vulkan pipelines cannot be extended after creation.
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.resolveModes = true;
    // Reports the enabled state, not just a listed extension, so that callers do not rely on
    // features that were never switched on.
    capabilities.descriptorIndexing = indexingEnabled;
    capabilities.scalarBlockLayout = scalarEnabled;
    capabilities.bufferDeviceAddress = addressEnabled;
    // No feature structure is queried for this extension, so its presence alone decides. The same
    // goes for displayTiming and loadStoreOpNoneSupported below.
    capabilities.samplerMirrorClampToEdge = has(VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME);
    capabilities.presentWait = presentWaitEnabled;
    capabilities.displayTiming = has(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    // The threshold is 536870912 bytes, or 512 MiB, and a heap of exactly that size does not pass.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ULL;
    // With indexing enabled the larger update-after-bind limits count. Otherwise boundlessLimit
    // works from the ordinary per-stage limits, which are held down further by the total for all
    // resources.
    capabilities.maxBoundlessTextures = indexingEnabled
                                            ? indexingProperties.maxPerStageDescriptorUpdateAfterBindSampledImages
                                            : boundlessLimit(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    capabilities.maxBoundlessSamplers = indexingEnabled
                                            ? indexingProperties.maxPerStageDescriptorUpdateAfterBindSamplers
                                            : boundlessLimit(VK_DESCRIPTOR_TYPE_SAMPLER);
    loadStoreOpNoneSupported = has(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);

    // Comes last, since creating a buffer needs the device and allocator made above. On devices
    // with null descriptors nullBuffer stays empty.
    if (!nullDescriptorSupported) {
        nullBuffer = createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::VERTEX));
    }
}

// The order is fixed: the buffer goes back to the allocator, and the allocator frees its memory
// through the device. The null checks cover a constructor that stopped early.
VulkanDevice::~VulkanDevice() {
    nullBuffer.reset();
    if (allocator != VK_NULL_HANDLE) vmaDestroyAllocator(allocator);
    if (vk != VK_NULL_HANDLE) vkDestroyDevice(vk, nullptr);
}

// True once vkCreateDevice has succeeded; it is the one sign a caller gets that construction
// worked.
bool VulkanDevice::isValid() const {
    return vk != VK_NULL_HANDLE;
}

// Vulkan counts uniform texel buffers against the sampled-image limit and storage texel buffers
// against the storage-image limit, hence the shared cases. Types not listed get 1, a cautious
// answer rather than a device limit.
uint32_t VulkanDevice::perStageDescriptorLimit(VkDescriptorType type) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER:
        return limits.maxPerStageDescriptorSamplers;
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
        return limits.maxPerStageDescriptorSampledImages;
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
        return limits.maxPerStageDescriptorStorageImages;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
        return limits.maxPerStageDescriptorUniformBuffers;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        return limits.maxPerStageDescriptorStorageBuffers;
    default:
        return 1;
    }
}

// Vulkan does not count plain samplers towards maxPerStageResources, so boundlessLimit must not
// reduce them by it.
bool vulkanDescriptorCountsAsResource(VkDescriptorType type) {
    return type != VK_DESCRIPTOR_TYPE_SAMPLER;
}

// Takes the smaller of the type's own limit and the total for all resources less a reserve. If the
// reserve were 100, a resource limit of 250 and a type limit of 200 would give min(200, 150) =
// 150. The comparison before the subtraction prevents unsigned wraparound: a total at or below the
// reserve yields 1.
uint32_t VulkanDevice::boundlessLimit(VkDescriptorType type) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    uint32_t limit = perStageDescriptorLimit(type);
    if (vulkanDescriptorCountsAsResource(type)) {
        limit = std::min(limit, limits.maxPerStageResources > BoundlessResourceReserve
                                    ? limits.maxPerStageResources - BoundlessResourceReserve
                                    : 1u);
    }
    return limit;
}

// Like the other create methods, this gives the caller sole ownership of the result. A descriptor
// set keeps a raw pointer to this device, so it has to be destroyed first.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

namespace {
// A ray-tracing pipeline that could not be made: this back end offers none.
class VulkanUnsupportedRaytracingPipeline : public VulkanPipeline {
public:
    explicit VulkanUnsupportedRaytracingPipeline(VulkanDevice* device)
        : VulkanPipeline(device, RenderPipelineType::RAYTRACING) {}
    // A null handle marks the pipeline as unusable while callers still receive a real object.
    VkPipeline handle() const override { return VK_NULL_HANDLE; }
};
} // namespace

// Does not return null when ray tracing is absent: it prints a message and returns an object whose
// handle is null. The second argument is ignored, in line with raytracingStateUpdate being false.
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    if (!capabilities.raytracing) {
        printRaytracingUnsupported("createRaytracingPipeline");
        return std::make_unique<VulkanUnsupportedRaytracingPipeline>(this);
    }
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

// The reference points into the device and must not outlive it. The flags are filled in only after
// vkCreateDevice succeeds, so an invalid device still shows their initial values.
const RenderDeviceCapabilities& VulkanDevice::getCapabilities() const {
    return capabilities;
}

// Name, type, vendor and driver version are set while choosing a device, so they can be present
// even on an invalid one. The video memory is added after creation.
const RenderDeviceDescription& VulkanDevice::getDescription() const {
    return description;
}

// Returns Vulkan's sample-count mask unchanged. The format only decides between the depth and the
// colour mask; both are limits of the device as a whole, not the result of a query for that one
// format.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    if (format == RenderFormat::D32_FLOAT || format == RenderFormat::D32_FLOAT_S8_UINT ||
        format == RenderFormat::D16_UNORM) {
        return limits.framebufferDepthSampleCounts;
    }
    return limits.framebufferColorSampleCounts;
}

// A fixed answer that reads no device state.
bool VulkanDevice::reservedQueryA() const {
    return false;
}

bool VulkanDevice::reservedQueryB() const {
    return false;
}

} // namespace tavel
