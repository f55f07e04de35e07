#pragma once
// The key by which draw-call presets pick draw calls: the texture-memory hashes of the
// call's tiles by position, its combiner, other-mode and geometry-mode words.
#include <array>
#include <cstdint>

namespace Lumra {

struct DrawCall;
struct Workload;

struct DrawCallKey {
    std::array<std::uint64_t, 8> tmemHashes{};
    std::uint32_t combineL = 0;
    std::uint32_t combineH = 0;
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0;
    std::uint32_t geometryMode = 0;

    DrawCallKey() = default;
    // Tiles that sample a framebuffer's tile copy, and tiles without a hash, give 0;
    // tiles past the workload's list are skipped as 0 too.
    DrawCallKey(const DrawCall& call, const Workload& workload);

    // XXH3-64 of the fields in order, little-endian, and four zero bytes (88 bytes).
    std::uint64_t hash() const;
    bool operator==(const DrawCallKey& other) const;
    // Every non-zero hash of this key is one of the other's before its first zero.
    bool hashesContainedIn(const DrawCallKey& other) const;
};

} // namespace Lumra
