/*
 * Turns the interface's descriptions into the plain numbers that Direct3D 12 calls take, without
 * calling Direct3D 12 itself. The run allocator keeps state of its own: two maps that describe the
 * same free blocks and must change together. The other functions work from their arguments, and
 * d3d12SubmissionValues also advances the semaphore values passed to it. A descriptor set layout
 * is built once by d3d12DescriptorSetLayout and then read through place, which depends on how the
 * last entry was recorded.
 */
#include "d3d12_logic.h"

#include <algorithm>
#include <cassert>

namespace tavel {

D3D12DescriptorRunAllocator::D3D12DescriptorRunAllocator(uint32_t size) : size_(size), freeCount_(size) {
    // An empty allocator holds no block at all, so every request then ends in -1.
    if (size > 0) {
        addFreeBlock(0, size);
    }
}

// Enters the block in both maps. The offset entry keeps the iterator of its size entry, so free
// can erase exactly that one among blocks of equal count; multimap iterators stay valid while
// other entries come and go.
void D3D12DescriptorRunAllocator::addFreeBlock(uint32_t offset, uint32_t count) {
    // upper_bound places a new entry after those of equal count: the earliest freed wins.
    auto sizeEntry = sizeFreeBlockMap_.emplace_hint(sizeFreeBlockMap_.upper_bound(count), count, offset);
    offsetFreeBlockMap_.emplace(offset, FreeBlock{count, sizeEntry});
}

// Takes the smallest block that fits and returns its tail to the maps. With free blocks of 4 at
// index 0 and 10 at index 20, allocate(3) returns 0 and leaves a block of 1 at index 3.
int32_t D3D12DescriptorRunAllocator::allocate(uint32_t count) {
    if (freeCount_ < count) {
        return -1;
    }
    // Enough free descriptors in total does not mean enough in a row: with two separate blocks of
    // 4, a request for 6 passes the check above and fails here.
    auto sizeIt = sizeFreeBlockMap_.lower_bound(count);
    if (sizeIt == sizeFreeBlockMap_.end()) {
        return -1;
    }
    // Both values are read before the erase, which invalidates sizeIt.
    const uint32_t offset = sizeIt->second;
    const uint32_t blockCount = sizeIt->first;
    sizeFreeBlockMap_.erase(sizeIt);
    offsetFreeBlockMap_.erase(offset);
    if (blockCount > count) {
        addFreeBlock(offset + count, blockCount - count);
    }
    freeCount_ -= count;
    return int32_t(offset);
}

// Merges the run with the free blocks that touch it, so that no two free blocks are ever adjacent.
// With (0, 4) and (10, 6) free, free(4, 6) leaves the single block (0, 16). The run must not
// overlap a free block.
void D3D12DescriptorRunAllocator::free(uint32_t offset, uint32_t count) {
    freeCount_ += count;
    uint32_t runStart = offset;
    uint32_t runCount = count;
    // The first free block behind the run; the one before it is the only candidate for a merge in
    // front. Erasing that one leaves this iterator valid.
    auto next = offsetFreeBlockMap_.upper_bound(offset);
    if (next != offsetFreeBlockMap_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second.count == offset) {
            runStart = prev->first;
            runCount += prev->second.count;
            sizeFreeBlockMap_.erase(prev->second.sizeEntry);
            offsetFreeBlockMap_.erase(prev);
        }
    }
    // A merge in front moved the start and the count by the same amount, so the sum is still the
    // end of the freed run: 0 + 10 equals 4 + 6.
    if (next != offsetFreeBlockMap_.end() && next->first == runStart + runCount) {
        runCount += next->second.count;
        sizeFreeBlockMap_.erase(next->second.sizeEntry);
        offsetFreeBlockMap_.erase(next);
    }
    addFreeBlock(runStart, runCount);
}

std::vector<std::pair<uint32_t, uint32_t>> D3D12DescriptorRunAllocator::freeBlocks() const {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& [offset, block] : offsetFreeBlockMap_) {
        blocks.emplace_back(offset, block.count);
    }
    return blocks;
}

uint32_t toD3D12ComparisonFunc(RenderComparisonFunction function) {
    const uint32_t value = uint32_t(function);
    // Values outside 2 to 8 fall back to "never", so an unknown function gives a valid enumerator.
    return value >= 2 && value <= 8 ? value : D3D12ComparisonNever;
}

uint32_t toD3D12AddressMode(RenderTextureAddressMode mode) {
    // Direct3D 12 has no "unknown" address mode; wrap is its first.
    return mode == RenderTextureAddressMode::UNKNOWN ? 1u : uint32_t(mode);
}

D3D12SamplerValues d3d12SamplerValues(const RenderSamplerDesc& desc) {
    D3D12SamplerValues v;
    if (desc.anisotropyEnabled) {
        // 0x55 already contains the three linear bits 0x10, 0x4 and 0x1, so the separate filter
        // settings have no effect here.
        v.filter = D3D12FilterAnisotropic | (desc.comparisonEnabled ? D3D12FilterComparisonBit : 0u);
    } else {
        // Linear minification and magnification with nearest mipmaps gives 0x14, and 0x94 with
        // comparison.
        v.filter = (desc.minFilter == RenderFilter::LINEAR ? 0x10u : 0u) |
                   (desc.magFilter == RenderFilter::LINEAR ? 0x4u : 0u) |
                   (desc.mipmapMode == RenderMipmapMode::LINEAR ? 0x1u : 0u) |
                   (desc.comparisonEnabled ? D3D12FilterComparisonBit : 0u);
    }
    v.addressU = toD3D12AddressMode(desc.addressU);
    v.addressV = toD3D12AddressMode(desc.addressV);
    v.addressW = toD3D12AddressMode(desc.addressW);
    v.mipLODBias = desc.mipLODBias;
    v.maxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1u;
    v.comparisonFunc = desc.comparisonEnabled ? toD3D12ComparisonFunc(desc.comparisonFunc) : D3D12ComparisonNever;
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, clear[4] = {0, 0, 0, 0};
    const float* border = desc.borderColor == RenderBorderColor::OPAQUE_WHITE   ? white
                          : desc.borderColor == RenderBorderColor::OPAQUE_BLACK ? black
                                                                                : clear;
    std::copy(border, border + 4, v.borderColor);
    v.minLOD = desc.minLOD;
    v.maxLOD = desc.maxLOD;
    return v;
}

// Numbers views and samplers separately, because Direct3D 12 keeps them in different heaps. Two
// textures, three samplers and one buffer get the indices 0, 1, then 0, 1, 2, then 2. A sampler
// range with immutable samplers counts in the view run.
D3D12DescriptorSetLayout d3d12DescriptorSetLayout(const RenderDescriptorSetDesc& desc) {
    D3D12DescriptorSetLayout layout;
    auto takesSamplerPlace = [](const RenderDescriptorRange& range) {
        return range.type == RenderDescriptorRangeType::SAMPLER && range.immutableSampler == nullptr;
    };
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    const uint32_t fixedRanges = boundless ? desc.descriptorRangesCount - 1 : desc.descriptorRangesCount;
    for (uint32_t r = 0; r < fixedRanges; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        const bool sampler = takesSamplerPlace(range);
        uint32_t& counter = sampler ? layout.samplerCount : layout.viewCount;
        for (uint32_t i = 0; i < range.count; i++) {
            layout.descriptorTypes.push_back(range.type);
            layout.descriptorHeapIndices.push_back(counter++);
            layout.inSamplerRun_.push_back(sampler);
        }
    }
    if (boundless) {
        const RenderDescriptorRange& range = desc.descriptorRanges[fixedRanges];
        const bool sampler = takesSamplerPlace(range);
        uint32_t& counter = sampler ? layout.samplerCount : layout.viewCount;
        // The boundless range gets one entry, whatever its size, and it must be the last one:
        // place extrapolates from it. The counter still grows by the full size, so the run has
        // room.
        layout.descriptorTypes.push_back(range.type);
        layout.descriptorHeapIndices.push_back(counter);
        layout.inSamplerRun_.push_back(sampler);
        counter += desc.boundlessRangeSize;
    }
    layout.descriptorTypeMaxIndex = layout.descriptorTypes.empty() ? 0 : uint32_t(layout.descriptorTypes.size() - 1);
    return layout;
}

// With two views, one sampler and a boundless view range, the last entry is 3 with heap index 2,
// so index 7 lands at 2 + (7 - 3) = 6.
D3D12DescriptorSetLayout::Place D3D12DescriptorSetLayout::place(uint32_t index) const {
    assert(!descriptorTypes.empty() && "a set has at least one descriptor before descriptors are written");
    const uint32_t i = std::min(index, descriptorTypeMaxIndex);
    return Place{descriptorTypes[i], descriptorHeapIndices[i] + (index - i), inSamplerRun_[i]};
}

int32_t d3d12ChooseAdapter(const std::vector<D3D12AdapterCandidate>& candidates, const std::string& preferredName) {
    int32_t chosen = -1;
    for (size_t i = 0; i < candidates.size(); i++) {
        const D3D12AdapterCandidate& c = candidates[i];
        // Comes before the name test, so a preferred adapter that is unusable is passed over and
        // memory decides.
        if (!c.usable) {
            continue;
        }
        const bool preferred = !preferredName.empty() && c.name == preferredName;
        if (chosen < 0 || c.dedicatedVideoMemory > candidates[chosen].dedicatedVideoMemory || preferred) {
            chosen = int32_t(i);
            if (preferred) {
                break;
            }
        }
    }
    return chosen;
}

D3D12PresentParameters d3d12PresentParameters(bool vsyncEnabled, bool presentWaitEnabled, uint32_t swapChainFlags) {
    D3D12PresentParameters p;
    p.syncInterval = vsyncEnabled && !presentWaitEnabled ? 1u : 0u;
    // DXGI accepts the tearing flag only with sync interval 0, which holds whenever vsync is off.
    p.flags = !vsyncEnabled && (swapChainFlags & D3D12SwapChainFlagAllowTearing) ? D3D12PresentFlagAllowTearing : 0u;
    return p;
}

uint64_t d3d12TimestampNanoseconds(uint64_t ticks, uint64_t frequency) {
    // Dividing first in floating point avoids the 64-bit overflow that ticks times 1e9 could
    // reach. The frequency must not be 0.
    return uint64_t(double(ticks) / double(frequency) * 1e9);
}

// A semaphore at 5 that is both waited on and signalled yields wait value 5 and signal value 6,
// and 6 is stored. Listed twice as a signal it would yield 6 and 7.
D3D12SubmissionValues d3d12SubmissionValues(std::vector<uint64_t>& semaphoreValues,
                                            const std::vector<uint32_t>& waitSemaphores,
                                            const std::vector<uint32_t>& signalSemaphores) {
    D3D12SubmissionValues values;
    for (uint32_t s : waitSemaphores) {
        values.waitValues.push_back(semaphoreValues[s]);
    }
    for (uint32_t s : signalSemaphores) {
        values.signalValues.push_back(++semaphoreValues[s]);
    }
    return values;
}

} // namespace tavel
