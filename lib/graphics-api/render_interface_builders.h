/*
 * Collects descriptor ranges, push constants, root descriptors and descriptor sets one call at a
 * time, then passes the finished description to a RenderDevice. Both builders need the same order:
 * begin() clears earlier state, the add calls append and return an index, end() fills in the array
 * pointers, and create() comes last. The pointers wait for end() because the vectors may
 * reallocate while they grow. A finished set description can create a set and can also be added to
 * a pipeline layout, which copies its ranges and sampler arrays. Asserts check the order, so a
 * build with NDEBUG does not.
 */
#pragma once
// Builders that assemble descriptor-set and pipeline-layout descriptions step
// by step and keep private copies of everything the descriptions point to.
#include "render_interface.h"

#include <cassert>
#include <list>
#include <memory>
#include <vector>

namespace tavel {

// Describes one descriptor set. The description points into this object's own containers, so the
// builder has to stay alive and unchanged for as long as descriptorSetDesc is read.
class RenderDescriptorSetBuilder {
public:
    // A list, so earlier vectors never move while later ranges are added.
    std::list<std::vector<const RenderSampler*>> samplerPointerVectorList;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    // Running total of descriptors, not of ranges: the index the next range will start at.
    uint32_t setIndex = 0;

    void begin() {
        assert(!open && "begin called twice");
        samplerPointerVectorList.clear();
        descriptorRanges.clear();
        descriptorSetDesc = RenderDescriptorSetDesc();
        setIndex = 0;
        open = true;
    }

    // Returns the index of the range's first descriptor within the set. After begin(), a range of
    // 3 textures returns 0 and a sampler added next returns 3, whatever their binding numbers are.
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
        assert(open && "addRange outside begin/end");
        RenderDescriptorRange range;
        range.type = type;
        range.count = count;
        range.binding = binding;
        descriptorRanges.push_back(range);
        // Kept equal to descriptorRanges.size(), since end() sets only the pointer and not the
        // count.
        descriptorSetDesc.descriptorRangesCount++;
        uint32_t first = setIndex;
        setIndex += count;
        return first;
    }

    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count);
    }
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count);
    }
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count);
    }
    uint32_t addTexture(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::TEXTURE, binding, count);
    }
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count);
    }
    uint32_t addSampler(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::SAMPLER, binding, count);
    }
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count);
    }
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count);
    }
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count);
    }
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count);
    }
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count);
    }

    // Adds a sampler range whose samplers are fixed in the layout. The pointer array is copied, so
    // the caller's array may go away after the call, but the samplers themselves are not owned
    // here. These descriptors take up set indices just like those of addRange().
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers, uint32_t count = 1) {
        assert(open && "addImmutableSampler outside begin/end");
        assert(samplers != nullptr);
        const std::vector<const RenderSampler*>& copy =
            samplerPointerVectorList.emplace_back(samplers, samplers + count);
        RenderDescriptorRange range;
        range.type = RenderDescriptorRangeType::SAMPLER;
        range.count = count;
        range.binding = binding;
        range.immutableSampler = copy.data();
        descriptorRanges.push_back(range);
        descriptorSetDesc.descriptorRangesCount++;
        uint32_t first = setIndex;
        setIndex += count;
        return first;
    }
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* sampler) {
        // The address of the parameter is valid only during this call, which is enough because the
        // overload copies the pointer.
        return addImmutableSampler(binding, &sampler, 1);
    }

    // Closes the set. The boundless flag refers to the range added last, so a range meant to be
    // boundless must be the final add call.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0) {
        assert(open && "end without begin");
        descriptorSetDesc.descriptorRanges = descriptorRanges.data();
        descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
        descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
        open = false;
    }

    // Leaves the builder unchanged, so one finished description can create several sets.
    std::unique_ptr<RenderDescriptorSet> create(RenderDevice* device) const {
        assert(!open && "create before end");
        return device->createDescriptorSet(descriptorSetDesc);
    }
};

// Describes a whole pipeline layout. The ranges of all its sets share one flat vector, and each
// set remembers where its part begins.
class RenderPipelineLayoutBuilder {
public:
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const RenderSampler*>> samplerPointerVectorList;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    // Start of each set's ranges in descriptorRanges, parallel to descriptorSetDescs. Sets of 2
    // and 3 ranges store 0 and 2.
    std::vector<uint32_t> descriptorRangeIndexPerSet;
    std::vector<RenderRootDescriptorDesc> rootDescriptorDescs;
    RenderPipelineLayoutDesc layoutDesc;
    bool open = false;

    void begin(bool isLocal = false, bool allowInputLayout = false) {
        assert(!open && "begin called twice");
        pushConstantRanges.clear();
        samplerPointerVectorList.clear();
        descriptorRanges.clear();
        descriptorSetDescs.clear();
        descriptorRangeIndexPerSet.clear();
        rootDescriptorDescs.clear();
        layoutDesc = RenderPipelineLayoutDesc();
        layoutDesc.isLocal = isLocal;
        layoutDesc.allowInputLayout = allowInputLayout;
        open = true;
    }

    uint32_t addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags) {
        assert(open && "addPushConstant outside begin/end");
        RenderPushConstantRange range;
        range.binding = binding;
        range.set = set;
        range.offset = 0;
        range.size = size;
        range.stageFlags = stageFlags;
        pushConstantRanges.push_back(range);
        // The old count is the index of the range just added; the first call returns 0.
        return layoutDesc.pushConstantRangesCount++;
    }

    // Deep-copies the set's ranges and immutable sampler arrays and returns the set's position in
    // the layout. The boundless settings come along with the copied description.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& desc) {
        assert(open && "addDescriptorSet outside begin/end");
        // An index stays valid when the vector reallocates, where a pointer taken now might not.
        descriptorRangeIndexPerSet.push_back(uint32_t(descriptorRanges.size()));
        descriptorSetDescs.push_back(desc);
        for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
            RenderDescriptorRange range = desc.descriptorRanges[i];
            if (range.immutableSampler != nullptr) {
                const std::vector<const RenderSampler*>& copy =
                    samplerPointerVectorList.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
                range.immutableSampler = copy.data();
            }
            descriptorRanges.push_back(range);
        }
        // Pointed at the builder's own ranges by end(), once they stop growing.
        descriptorSetDescs.back().descriptorRanges = nullptr;
        return layoutDesc.descriptorSetDescsCount++;
    }

    // The set builder must have reached end(): until then its range pointer is null although its
    // count already grows.
    uint32_t addDescriptorSet(const RenderDescriptorSetBuilder& builder) {
        return addDescriptorSet(builder.descriptorSetDesc);
    }

    uint32_t addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace, RenderRootDescriptorType type) {
        assert(open && "addRootDescriptor outside begin/end");
        RenderRootDescriptorDesc desc;
        desc.shaderRegister = shaderRegister;
        desc.registerSpace = registerSpace;
        desc.type = type;
        rootDescriptorDescs.push_back(desc);
        return layoutDesc.rootDescriptorDescsCount++;
    }

    // Turns the stored indices into pointers now that no vector grows any more. Empty arrays are
    // passed as null with a count of zero.
    void end() {
        assert(open && "end without begin");
        layoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
        layoutDesc.rootDescriptorDescs = rootDescriptorDescs.empty() ? nullptr : rootDescriptorDescs.data();
        for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
            RenderDescriptorSetDesc& set = descriptorSetDescs[i];
            // A set without ranges must not be indexed: added last, after a set of 2 ranges, its
            // start would be 2, one past the end of the vector.
            set.descriptorRanges =
                set.descriptorRangesCount > 0 ? &descriptorRanges[descriptorRangeIndexPerSet[i]] : nullptr;
        }
        layoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
        open = false;
    }

    std::unique_ptr<RenderPipelineLayout> create(RenderDevice* device) const {
        assert(!open && "create before end");
        return device->createPipelineLayout(layoutDesc);
    }
};

} // namespace tavel
