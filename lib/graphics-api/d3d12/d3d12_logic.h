#pragma once
// The Direct3D 12 back end's decisions that need no Windows headers: they are
// built natively too, so they are tested on any host. Values that stand for
// Direct3D 12 enumerations are the numbers Direct3D 12 gives them.
#include "render_interface_types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavel {

// Best-fit allocator of runs of consecutive descriptor indices. Free blocks
// are kept by first index and by size; among blocks of one size the one that
// became free earliest is taken. Not locked: the heap that owns it locks.
class D3D12DescriptorRunAllocator {
public:
    explicit D3D12DescriptorRunAllocator(uint32_t size = 0);

    // First index of a run of `count`, or -1 when no free block is that large.
    int32_t allocate(uint32_t count);
    void free(uint32_t offset, uint32_t count);

    uint32_t size() const { return size_; }
    uint32_t freeCount() const { return freeCount_; }
    // (first index, count) of every free block in index order.
    std::vector<std::pair<uint32_t, uint32_t>> freeBlocks() const;

private:
    struct FreeBlock {
        uint32_t count;
        std::multimap<uint32_t, uint32_t>::iterator sizeEntry;
    };
    void addFreeBlock(uint32_t offset, uint32_t count);

    uint32_t size_ = 0;
    uint32_t freeCount_ = 0;
    std::map<uint32_t, FreeBlock> offsetFreeBlockMap_;
    std::multimap<uint32_t, uint32_t> sizeFreeBlockMap_; // count -> first index
};

// The fields of a Direct3D 12 sampler description this back end derives.
struct D3D12SamplerValues {
    uint32_t filter = 0;
    uint32_t addressU = 0;
    uint32_t addressV = 0;
    uint32_t addressW = 0;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    uint32_t comparisonFunc = 0;
    float borderColor[4] = {};
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
};

constexpr uint32_t D3D12FilterAnisotropic = 0x55;
constexpr uint32_t D3D12FilterComparisonBit = 0x80;
constexpr uint32_t D3D12ComparisonNever = 1;

D3D12SamplerValues d3d12SamplerValues(const RenderSamplerDesc& desc);
// The interface's comparison functions and address modes share Direct3D 12's numbers.
uint32_t toD3D12ComparisonFunc(RenderComparisonFunction function);
uint32_t toD3D12AddressMode(RenderTextureAddressMode mode);

// Where each descriptor of a set lives inside the set's two runs.
struct D3D12DescriptorSetLayout {
    std::vector<RenderDescriptorRangeType> descriptorTypes;
    std::vector<uint32_t> descriptorHeapIndices;
    uint32_t descriptorTypeMaxIndex = 0;
    uint32_t viewCount = 0;
    uint32_t samplerCount = 0;

    // Place of descriptor `index` inside its run and the run's range type;
    // indices past the last entry continue into the boundless range.
    struct Place {
        RenderDescriptorRangeType type;
        uint32_t indexInRun;
        bool inSamplerRun;
    };
    Place place(uint32_t index) const;

private:
    friend D3D12DescriptorSetLayout d3d12DescriptorSetLayout(const RenderDescriptorSetDesc& desc);
    std::vector<bool> inSamplerRun_;
};

D3D12DescriptorSetLayout d3d12DescriptorSetLayout(const RenderDescriptorSetDesc& desc);

// Constant-buffer views cover a multiple of 256 bytes.
constexpr uint64_t d3d12ConstantBufferViewSize(uint64_t size) {
    return (size + 255) & ~uint64_t(255);
}

// One enumerated adapter as device creation sees it. `usable`: not remote or
// software, and a device with the required interface was created on it.
struct D3D12AdapterCandidate {
    std::string name;
    uint64_t dedicatedVideoMemory = 0;
    bool usable = false;
};

constexpr uint32_t D3D12AdapterFlagRemote = 1;
constexpr uint32_t D3D12AdapterFlagSoftware = 2;
constexpr bool d3d12AdapterIsListed(uint32_t flags) {
    return (flags & (D3D12AdapterFlagRemote | D3D12AdapterFlagSoftware)) == 0;
}

// Index of the adapter taken, or -1: the first usable one, replaced by one with
// strictly more dedicated memory or by the preferred name, which ends the search.
int32_t d3d12ChooseAdapter(const std::vector<D3D12AdapterCandidate>& candidates, const std::string& preferredName);

constexpr bool d3d12PrefersHDR(uint64_t dedicatedVideoMemory) {
    return dedicatedVideoMemory > 0x20000000ull;
}

// Swap chains: always a frame-latency waitable object, tearing when the system allows it.
constexpr uint32_t D3D12SwapChainFlagWaitable = 0x40;
constexpr uint32_t D3D12SwapChainFlagAllowTearing = 0x800;
constexpr uint32_t D3D12PresentFlagAllowTearing = 0x200;

constexpr uint32_t d3d12SwapChainFlags(bool tearingSupported) {
    return D3D12SwapChainFlagWaitable | (tearingSupported ? D3D12SwapChainFlagAllowTearing : 0u);
}

struct D3D12PresentParameters {
    uint32_t syncInterval = 0;
    uint32_t flags = 0;
};

// With present wait the frames are paced by the waitable object, so the
// present itself never blocks on a vertical blank.
D3D12PresentParameters d3d12PresentParameters(bool vsyncEnabled, bool presentWaitEnabled, uint32_t swapChainFlags);

// GPU timestamp ticks to nanoseconds, in double precision and truncated.
uint64_t d3d12TimestampNanoseconds(uint64_t ticks, uint64_t frequency);

// The fence values one submission uses. Waits read every semaphore's value
// before any signal of the same submission raises it; each signal then uses
// the next value. `semaphoreValues` holds every semaphore's last signalled value.
struct D3D12SubmissionValues {
    std::vector<uint64_t> waitValues;
    std::vector<uint64_t> signalValues;
};
D3D12SubmissionValues d3d12SubmissionValues(std::vector<uint64_t>& semaphoreValues,
                                            const std::vector<uint32_t>& waitSemaphores,
                                            const std::vector<uint32_t>& signalSemaphores);

} // namespace tavel
