/*
 * Holds independent helpers: bit-set tests, a light estimator, a key hash, an append-only byte
 * store and a copy of rows into emulated RAM. The light estimator takes light records one at a
 * time, merges those that share a direction, and derives a single scene light from the heaviest
 * direction. The byte store keeps payloads back to back and finds them again through entries of
 * key, id, offset and length.
 */
#include "lumra/common/shared_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xxhash.h>

namespace Lumra {

bool testBit(const BitSet32& set, std::uint32_t n) { return (set.bits >> (n % 32)) & 1; }
bool isNonZero(const BitSet32& set) { return set.bits != 0; }

void LightEstimate::addLight(const std::uint8_t* light, bool skipMarked) {
    if (skipMarked && light[3] != 0) return;
    accumulateLight(light);
}

void LightEstimate::accumulateLight(const std::uint8_t* light) {
    // The weight is the squared length of the colour, so bright lights dominate: full white adds 3
    // to the weight and 3 to each channel, and dividing by the weight in estimate gives back 1.
    const float r = light[0] / 255.0f, g = light[1] / 255.0f, b = light[2] / 255.0f;
    const float e = r * r + g * g + b * b;
    const float3 dir = {static_cast<std::int8_t>(light[8]) / 127.0f, static_cast<std::int8_t>(light[9]) / 127.0f,
                        static_cast<std::int8_t>(light[10]) / 127.0f};
    for (Entry& entry : entries_) {
        // Exact float comparison works because equal direction bytes give equal quotients.
        if (entry.direction.x == dir.x && entry.direction.y == dir.y && entry.direction.z == dir.z) {
            entry.color.x += r * e;
            entry.color.y += g * e;
            entry.color.z += b * e;
            entry.weight += e;
            return;
        }
    }
    entries_.push_back({dir, {r * e, g * e, b * e}, e});
}

void LightEstimate::accumulateAmbient(const std::uint8_t* light) {
    ambient_.x += light[0] / 255.0f;
    ambient_.y += light[1] / 255.0f;
    ambient_.z += light[2] / 255.0f;
    ambientCount_ += 1;
}

void LightEstimate::reset() {
    entries_.clear();
    ambient_ = {};
    ambientCount_ = 0;
}

SceneLight LightEstimate::estimate(float intensity, float distance) const {
    const Entry* best = nullptr;
    // Black lights have weight 0 and are passed over, which keeps the division by the weight below
    // defined; on a tie the direction seen first wins.
    for (const Entry& entry : entries_)
        if (entry.weight > 0.0f && (best == nullptr || entry.weight > best->weight)) best = &entry;
    float3 d = {0.5f, 1.0f, 0.0f};
    float3 c = {0.8f, 0.7f, 0.6f};
    if (best != nullptr) {
        d = best->direction;
        c = {best->color.x / best->weight, best->color.y / best->weight, best->color.z / best->weight};
    }
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    SceneLight l;
    l.position = {d.x / len * distance, d.y / len * distance, d.z / len * distance};
    l.direction = d;
    l.diffuseColor = {c.x * intensity, c.y * intensity, c.z * intensity};
    l.attenuationRadius = 1e11f;
    l.pointRadius = distance * 0.01f;
    l.spotFalloffCosine = 1.0f;
    l.spotMaxCosine = 1.0f;
    l.specularColor = {c.x * intensity * 0.5f, c.y * intensity * 0.5f, c.z * intensity * 0.5f};
    l.shadowOffset = 0.0f;
    l.attenuationExponent = 1.0f;
    // The last two fields are the integers 0 and 1, stored in the float and the word slot.
    l.flickerIntensity = 0.0f;
    l.groupBits = 1;
    return l;
}

std::uint64_t KeyHash(const void* key32) { return XXH3_64bits(key32, 32); }

void ByteBuffer::append(std::uint32_t key, std::uint32_t id, const std::uint8_t* bytes, std::uint32_t length) {
    const std::uint32_t offset = used_;
    used_ += length;
    // The size of bytes_ serves as capacity and used_ as the real length: reaching 120 used bytes
    // resizes to 180. Entries hold offsets because a resize can move the data.
    if (bytes_.size() < used_) bytes_.resize(static_cast<std::size_t>(used_) * 3 / 2);
    if (length > 0) std::memcpy(bytes_.data() + offset, bytes, length);
    entries_.push_back({key, id, offset, length});
}

// The last appended match wins, not the one with the largest key, so the two agree only if keys
// are appended in rising order. Null means no match.
const ByteBuffer::Entry* ByteBuffer::findEntry(std::uint32_t key, std::uint32_t id) const {
    const Entry* found = nullptr;
    for (const Entry& e : entries_)
        if (e.id == id && e.key <= key) found = &e;
    return found;
}

std::uint32_t copyReadbackToRAM(const std::uint8_t* readback, std::size_t readbackSize, std::uint8_t* rdram,
                                std::uint32_t rdramSize, std::uint32_t address, std::uint32_t rowBytes,
                                std::uint32_t firstRow, std::uint32_t endRow) {
    if (endRow <= firstRow || rowBytes == 0) return 0;
    const std::uint64_t begin = static_cast<std::uint64_t>(firstRow) * rowBytes;
    std::uint64_t end = static_cast<std::uint64_t>(endRow) * rowBytes;
    end = std::min<std::uint64_t>(end, readbackSize);
    // The last byte written lies at most 3 bytes past address + k (the XOR).
    const std::uint64_t ramRoom = rdramSize > address ? (static_cast<std::uint64_t>(rdramSize - address) & ~3ull) : 0;
    end = std::min(end, ramRoom);
    if (end <= begin) return 0;
    std::uint64_t k = begin;
    // Whole words at aligned addresses: the byte order of each word reversed.
    while (k < end && ((address + k) & 3) != 0) {
        // RAM keeps each 32-bit word byte-reversed, so XOR 3 finds a byte's place. With address 6
        // and firstRow 0, bytes 0 and 1 go to 5 and 4; address + k is then 8 and whole words can
        // follow.
        rdram[(address + k) ^ 3] = readback[k];
        ++k;
    }
    for (; k + 4 <= end; k += 4) {
        std::uint8_t* word = rdram + address + k;
        word[0] = readback[k + 3];
        word[1] = readback[k + 2];
        word[2] = readback[k + 1];
        word[3] = readback[k];
    }
    for (; k < end; ++k) rdram[(address + k) ^ 3] = readback[k];
    return static_cast<std::uint32_t>(end - begin);
}

} // namespace Lumra
