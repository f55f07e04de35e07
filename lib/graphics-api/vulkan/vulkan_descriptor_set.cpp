/*
 * Creates samplers, descriptor set layouts, pipeline layouts and descriptor sets, and writes
 * resources into those sets. A descriptor set builds its own layout and a pool sized for one set,
 * then allocates from that pool; a pipeline layout builds one set layout per set description. The
 * layout numbers the descriptors of its ranges in one running index, and the setters use its
 * tables to turn such an index into a binding and an array element. A boundless last range becomes
 * a variable-sized array where the device has descriptor indexing, and a fixed array otherwise.
 * Failed Vulkan calls are printed and leave a null handle rather than throwing.
 */
#include "vulkan_descriptor_set.h"
#include "vulkan_buffer.h"
#include "vulkan_device.h"
#include "vulkan_texture.h"
#include "vulkan_translations.h"

#include <algorithm>

namespace tavel {

// If creation fails the object still exists but vk is null, which the destructor checks for. The
// device is kept as a plain pointer and must outlive the sampler.
VulkanSampler::VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc) : device(device) {
    VkSamplerCreateInfo samplerInfo = {};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.minFilter = toVkFilter(desc.minFilter);
    samplerInfo.magFilter = toVkFilter(desc.magFilter);
    samplerInfo.mipmapMode = toVkMipmapMode(desc.mipmapMode);
    samplerInfo.addressModeU = toVkAddressMode(desc.addressU);
    samplerInfo.addressModeV = toVkAddressMode(desc.addressV);
    samplerInfo.addressModeW = toVkAddressMode(desc.addressW);
    samplerInfo.mipLodBias = desc.mipLODBias;
    // Vulkan reads maxAnisotropy and compareOp only when the matching enable flag is set, so both
    // are passed on either way.
    samplerInfo.anisotropyEnable = desc.anisotropyEnabled;
    samplerInfo.maxAnisotropy = float(desc.maxAnisotropy);
    samplerInfo.compareEnable = desc.comparisonEnabled;
    samplerInfo.compareOp = toVkCompareOp(desc.comparisonFunc);
    samplerInfo.minLod = desc.minLOD;
    samplerInfo.maxLod = desc.maxLOD;
    samplerInfo.borderColor = toVkBorderColor(desc.borderColor);
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    VkResult res = vkCreateSampler(device->vk, &samplerInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateSampler", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) vkDestroySampler(device->vk, vk, nullptr);
}

// Gives the array size of a boundless last range. With descriptor indexing that is the count asked
// for; otherwise it is cut down to what the device limits leave after the other ranges. In the
// latter case the layout and the pool both take the size from here, which keeps them in agreement.
// The description must hold at least one range, as the last one is read straight away.
uint32_t vulkanBoundlessRangeCount(const VulkanDevice* device, const RenderDescriptorSetDesc& desc) {
    const RenderDescriptorRange& last = desc.descriptorRanges[desc.descriptorRangesCount - 1];
    if (device->capabilities.descriptorIndexing) return last.count;
    const VkDescriptorType type = toVkDescriptorType(last.type);
    const bool countsAsResource = vulkanDescriptorCountsAsResource(type);
    uint32_t sameType = 0;
    // Color attachments count toward maxPerStageResources in the fragment stage, so room for the
    // maximum number of render targets is set aside first.
    uint32_t resources = RenderGraphicsPipelineDesc::MaxRenderTargets;
    // Stops short of the last range, whose size is what is being worked out.
    for (uint32_t i = 0; i + 1 < desc.descriptorRangesCount; i++) {
        const VkDescriptorType otherType = toVkDescriptorType(desc.descriptorRanges[i].type);
        if (otherType == type) sameType += desc.descriptorRanges[i].count;
        if (vulkanDescriptorCountsAsResource(otherType)) resources += desc.descriptorRanges[i].count;
    }
    // Returns at least 1 and avoids unsigned wrap-around: a limit of 16 with 4 used leaves 12,
    // while 20 used gives 1 rather than a huge number.
    auto roomAfter = [](uint32_t limit, uint32_t used) { return limit > used ? limit - used : 1u; };
    uint32_t room = std::min(device->boundlessLimit(type), roomAfter(device->perStageDescriptorLimit(type), sameType));
    if (countsAsResource) {
        room = std::min(room, roomAfter(device->physicalDeviceProperties.limits.maxPerStageResources, resources));
    }
    // A range asking for 1000 with room for 200 gets 200, and one asking for 0 still gets 1.
    // std::clamp requires room to be no less than its lower bound of 1.
    return std::clamp(last.count, 1u, room);
}

namespace {
// The layout and the descriptor set both decide by this test, so the layout flags, the pool flag
// and the variable count are switched on together. Vulkan does not allow an update-after-bind
// layout with a pool that lacks the matching flag.
bool boundlessWithIndexing(const VulkanDevice* device, const RenderDescriptorSetDesc& desc) {
    return desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0 && device->capabilities.descriptorIndexing;
}
} // namespace

// Makes one binding per range, plus two tables with an entry per descriptor. For ranges of 1, 3
// and 2 descriptors, descriptorIndexBases holds 0, 1, 1, 1, 4, 4 and descriptorBindingIndices
// holds 0, 1, 1, 1, 2, 2.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc)
    : device(device) {
    // The immutable samplers are gathered before any binding is made, because bindings point into
    // this vector and a later push_back could move its storage.
    std::vector<VkSampler>& samplers = threadScratch<VkSampler>();
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler == nullptr) continue;
        for (uint32_t s = 0; s < range.count; s++) {
            samplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[s])->vk);
        }
    }

    // A boundless range on a device without descriptor indexing becomes a fixed
    // array within the device's limits.
    const bool bounded =
        desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0 && !device->capabilities.descriptorIndexing;
    uint32_t samplerPosition = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        const bool isLast = i + 1 == desc.descriptorRangesCount;
        const uint32_t count = (bounded && isLast) ? vulkanBoundlessRangeCount(device, desc) : range.count;
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toVkDescriptorType(range.type);
        binding.descriptorCount = count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr) {
            // samplerPosition walks the vector in the same range order that filled it. The pointer
            // holds only until the scratch vector is next used, so code reading setBindings after
            // construction must not follow it.
            binding.pImmutableSamplers = samplers.data() + samplerPosition;
            samplerPosition += count;
        }
        // Both values are taken before the tables grow, so base is the running index of this
        // range's first descriptor and position is the index of its binding.
        const uint32_t base = uint32_t(descriptorIndexBases.size());
        const uint32_t position = uint32_t(setBindings.size());
        descriptorIndexBases.insert(descriptorIndexBases.end(), count, base);
        descriptorBindingIndices.insert(descriptorBindingIndices.end(), count, position);
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    createInfo.bindingCount = uint32_t(setBindings.size());
    createInfo.pBindings = setBindings.empty() ? nullptr : setBindings.data();

    // Declared outside the branch because createInfo.pNext may still point to it when the layout
    // is created.
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {};
    if (boundlessWithIndexing(device, desc)) {
        std::vector<VkDescriptorBindingFlags>& bindingFlags = threadScratch<VkDescriptorBindingFlags>();
        bindingFlags.resize(desc.descriptorRangesCount, 0);
        // The other bindings keep zero flags. Update after bind permits writes once the set has
        // been bound, and partially bound lets elements stay unwritten as long as no shader uses
        // them. Vulkan accepts a variable count only on the binding with the highest number, so
        // the last range must have that number.
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                              VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        createInfo.pNext = &flagsInfo;
        createInfo.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }

    VkResult res = vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorSetLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
}

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc)
    : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        VkPushConstantRange vkRange = {};
        vkRange.stageFlags = toVkShaderStageFlags(range.stageFlags);
        vkRange.offset = range.offset;
        vkRange.size = range.size;
        pushConstantRanges.push_back(vkRange);
    }

    // The position in this list is the set number that shaders refer to. Building a set layout
    // uses scratch vectors of other element types, so this one keeps its contents through the
    // loop.
    std::vector<VkDescriptorSetLayout>& setLayouts = threadScratch<VkDescriptorSetLayout>();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
    }

    VkPipelineLayoutCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    createInfo.setLayoutCount = uint32_t(setLayouts.size());
    createInfo.pSetLayouts = setLayouts.empty() ? nullptr : setLayouts.data();
    createInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    VkResult res = vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreatePipelineLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

// The pipeline layout is destroyed before the set layouts it was made from, which this object
// owns.
VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipelineLayout(device->vk, vk, nullptr);
    descriptorSetLayouts.clear();
}

// Counts descriptors per type, builds the layout and the pool from the same description, then
// allocates the single set. If the pool cannot be created, the constructor returns early with the
// layout in place and no set allocated.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc) : device(device) {
    thread_local std::map<VkDescriptorType, VkDescriptorPoolSize> poolSizes;
    poolSizes.clear();
    // Ranges of the same type are summed into one pool entry: two ranges of 3 and 5 give one entry
    // of 8. A new map entry starts zeroed, so the first addition is right too. No capture is
    // needed because poolSizes is thread_local.
    auto addDescriptors = [](VkDescriptorType type, uint32_t count) {
        VkDescriptorPoolSize& size = poolSizes[type];
        size.type = type;
        size.descriptorCount += count;
    };

    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    const bool variable = boundlessWithIndexing(device, desc);
    uint32_t rangeCount = desc.descriptorRangesCount;
    uint32_t variableCount = 0;
    if (boundless) {
        const RenderDescriptorRange& last = desc.descriptorRanges[rangeCount - 1];
        if (variable) {
            // The set gets boundlessRangeSize descriptors, or 1 if that is zero. The layout keeps
            // the range's own count as the upper bound, which this number must not exceed.
            variableCount = desc.boundlessRangeSize != 0 ? desc.boundlessRangeSize : 1;
            addDescriptors(toVkDescriptorType(last.type), variableCount);
        } else {
            addDescriptors(toVkDescriptorType(last.type), vulkanBoundlessRangeCount(device, desc));
        }
        // The last range has been counted already, so the loop below must leave it out.
        rangeCount--;
    }
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        addDescriptors(toVkDescriptorType(range.type), range.count);
    }

    // Vulkan treats identically defined set layouts as compatible, so this set can be bound with a
    // pipeline layout that built its own copy from an equal description.
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    descriptorPool = createDescriptorPool(device, poolSizes, variable);
    if (descriptorPool == VK_NULL_HANDLE) return;

    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo = {};
    // Without this structure Vulkan would give the variable-sized binding zero descriptors. It
    // points to variableCount, which has to stay in scope until the allocation call.
    if (variable) {
        countInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO;
        countInfo.descriptorSetCount = 1;
        countInfo.pDescriptorCounts = &variableCount;
        allocateInfo.pNext = &countInfo;
    }
    VkResult res = vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkAllocateDescriptorSets", res);
        vk = VK_NULL_HANDLE;
    }
}

// Destroying the pool also frees the set allocated from it, so vk needs no call of its own.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    setLayout.reset();
}

VkDescriptorPool
VulkanDescriptorSet::createDescriptorPool(VulkanDevice* device,
                                          const std::map<VkDescriptorType, VkDescriptorPoolSize>& poolSizes,
                                          bool lastRangeIsBoundless) {
    std::vector<VkDescriptorPoolSize>& sizes = threadScratch<VkDescriptorPoolSize>();
    for (const auto& entry : poolSizes) sizes.push_back(entry.second);
    VkDescriptorPoolCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    createInfo.maxSets = 1;
    createInfo.poolSizeCount = uint32_t(sizes.size());
    createInfo.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    // Must agree with the update-after-bind flag on the layout. The constructor passes its
    // variable flag here, so a boundless range on a device without descriptor indexing arrives as
    // false.
    if (lastRangeIsBoundless) createInfo.flags |= VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkResult res = vkCreateDescriptorPool(device->vk, &createInfo, nullptr, &pool);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorPool", res);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// Writes one descriptor, found by its running index. With ranges of 1, 3 and 2 descriptors, index
// 3 leads to the second binding and a base of 1, hence array element 2. The index is not checked
// and must be below the number of table entries. Vulkan reads only the info that fits the
// descriptor type, so the other pointers may be null.
void VulkanDescriptorSet::updateDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                                           const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                                           const void* next) {
    const uint32_t position = setLayout->descriptorBindingIndices[descriptorIndex];
    const VkDescriptorSetLayoutBinding& binding = setLayout->setBindings[position];
    VkWriteDescriptorSet write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.pNext = next;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    write.dstArrayElement = descriptorIndex - setLayout->descriptorIndexBases[descriptorIndex];
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelBufferView;
    // Vulkan consumes the write before returning, which is why callers can pass pointers to their
    // own local structs.
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

// A null buffer leaves the descriptor as it was, and a bufferSize of 0 stands for the size of the
// whole buffer.
void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderBufferFormattedView* formattedView) {
    if (buffer == nullptr) return;
    const VulkanBuffer* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo bufferInfo = {};
    bufferInfo.buffer = vulkanBuffer->vk;
    bufferInfo.range = bufferSize != 0 ? bufferSize : vulkanBuffer->desc.size;
    const VkBufferView* texelView = nullptr;
    // For texel buffer types Vulkan takes range and format from the buffer view and ignores
    // bufferInfo. If both kinds of view are given, the formatted one wins.
    if (formattedView != nullptr) {
        bufferInfo.offset = 0;
        texelView = &static_cast<const VulkanBufferFormattedView*>(formattedView)->vk;
    } else if (structuredView != nullptr) {
        bufferInfo.offset = uint32_t(structuredView->structureByteStride * structuredView->firstElementIndex);
    }
    updateDescriptor(descriptorIndex, &bufferInfo, nullptr, texelView, nullptr);
}

// Falls back to the texture's own view when none is given. No transition happens here, so
// textureLayout must name the layout the image will be in when shaders access it.
void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) return;
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    imageInfo.imageLayout = toVkImageLayout(textureLayout);
    updateDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) return;
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    // A pure sampler descriptor has no image, so Vulkan ignores the layout.
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    updateDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

// VkWriteDescriptorSet has no pointer for acceleration structures, so the handle travels in a
// structure on its pNext chain. The count of 1 there must equal the descriptorCount that
// updateDescriptor sets.
void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) return;
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo = {};
    structureInfo.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    updateDescriptor(descriptorIndex, nullptr, nullptr, nullptr, &structureInfo);
}

} // namespace tavel
