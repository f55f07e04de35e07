#pragma once
// Small records the framebuffer manager, the workload, the draw state and the tools
// share: a flag set, the scene-light estimate, key hashing, range lists and the byte
// buffer that collects RAM copies.
#include "lumra/common/math.h"

#include <cstdint>
#include <vector>

namespace Lumra {

struct BitSet32 {
    std::uint32_t bits = 0;
    BitSet32() = default;
    explicit BitSet32(std::uint32_t value) : bits(value) {}
    void set(std::uint32_t n) { bits |= 1u << (n % 32); }
    void clear(std::uint32_t n) { bits &= ~(1u << (n % 32)); }
};
bool testBit(const BitSet32& set, std::uint32_t n);
bool isNonZero(const BitSet32& set);

// The RDP's texture image: where loads read from, in RDRAM.
struct TextureImage {
    std::uint32_t address = 0;
    std::uint8_t fmt = 0;
    std::uint8_t siz = 0;
    std::uint16_t width = 0;  // texels
};

// The light record that light presets hold and that the light estimate produces.
struct SceneLight {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0;
    float pointRadius = 0;
    float spotFalloffCosine = 0;
    float spotMaxCosine = 0;
    float3 specularColor;
    float shadowOffset = 0;
    float attenuationExponent = 0;
    float flickerIntensity = 0;
    std::uint32_t groupBits = 0;
};
static_assert(sizeof(SceneLight) == 80);

// The scene's main light estimated from the game's lights. A light is the RSP's
// 16-byte record in the console's byte order: colour in bytes 0-2, a marker in
// byte 3, direction in bytes 8-10.
class LightEstimate {
public:
    struct Entry {
        float3 direction;
        float3 color;
        float weight = 0;
    };

    void addLight(const std::uint8_t* light, bool skipMarked);
    void accumulateLight(const std::uint8_t* light);
    void accumulateAmbient(const std::uint8_t* light);
    SceneLight estimate(float intensity, float distance) const;
    void reset();

    const std::vector<Entry>& entries() const { return entries_; }
    float3 ambientSum() const { return ambient_; }
    std::int32_t ambientCount() const { return ambientCount_; }

private:
    std::vector<Entry> entries_;
    float3 ambient_;
    std::int32_t ambientCount_ = 0;
};

// XXH3-64 of a 32-byte key.
std::uint64_t KeyHash(const void* key32);

struct IndexRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

struct IndexRanges {
    std::uint32_t count = 0;
    std::vector<IndexRange> ranges;
    IndexRanges() { reset(); }
    void reset() {
        count = 0;
        ranges.clear();
    }
};

class ByteBuffer {
public:
    struct Entry {
        std::uint32_t key;
        std::uint32_t id;
        std::uint32_t offset;
        std::uint32_t length;
    };

    void append(std::uint32_t key, std::uint32_t id, const std::uint8_t* bytes, std::uint32_t length);
    const Entry* findEntry(std::uint32_t key, std::uint32_t id) const;
    const std::uint8_t* entryData(const Entry& entry) const { return bytes_.data() + entry.offset; }
    void clear() {
        used_ = 0;
        entries_.clear();
    }
    std::uint32_t usedSize() const { return used_; }
    std::size_t storageSize() const { return bytes_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::uint32_t used_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::vector<Entry> entries_;
};

// Copies rows [firstRow, endRow) of a framebuffer readback (the console's byte order,
// row 0 first) into emulated RAM at the image's address, where byte k of the image
// lies at (address + k) XOR 3. Rows outside the readback or the RAM are not written.
// Returns the number of bytes written.
std::uint32_t copyReadbackToRAM(const std::uint8_t* readback, std::size_t readbackSize, std::uint8_t* rdram,
                                std::uint32_t rdramSize, std::uint32_t address, std::uint32_t rowBytes,
                                std::uint32_t firstRow, std::uint32_t endRow);

struct RenderArea {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isValid() const { return x0 < x1 && y0 < y1; }
};

} // namespace Lumra
