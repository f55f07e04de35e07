/*
 * Builds a key from a draw call's combiner, other mode, geometry mode and tile texture hashes, so
 * that draw calls can be compared. Hashing and equality work on the same byte image, so keys that
 * compare equal also hash alike. The containment test ignores the mode words and looks only at
 * texture hashes.
 */
#include "lumra/tools/draw_call_key.h"

#include "lumra/core/workload.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace Lumra {

namespace {

// Writes every word low byte first, so the bytes don't depend on host byte order or struct
// padding. Eight hashes and five words take 64 + 20 = 84 bytes; the last 4 stay zero.
std::array<std::uint8_t, 88> image(const DrawCallKey& k) {
    std::array<std::uint8_t, 88> bytes{};
    std::size_t at = 0;
    auto put = [&](std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) bytes[at++] = std::uint8_t(v >> (8 * i));
    };
    for (std::uint64_t h : k.tmemHashes) put(h, 8);
    for (std::uint32_t w : {k.combineL, k.combineH, k.otherModeL, k.otherModeH, k.geometryMode}) put(w, 4);
    return bytes;
}

} // namespace

DrawCallKey::DrawCallKey(const DrawCall& call, const Workload& workload) {
    combineL = std::uint32_t(call.colorCombiner);
    combineH = std::uint32_t(call.colorCombiner >> 32);
    otherModeL = call.otherModeLow();
    otherModeH = call.otherModeHigh();
    geometryMode = call.geometryMode;
    const std::vector<DrawCallTile>& tiles = workload.drawData.callTiles;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(call.tileCount, 8); ++i) {
        // Summed in 64 bits so that a tileIndex near the 32-bit limit can't wrap round to a valid
        // tile.
        const std::uint64_t t = std::uint64_t(call.tileIndex) + i;
        if (t >= tiles.size()) break;
        tmemHashes[i] = tiles[t].fromFramebuffer != 0 ? 0 : tiles[t].texture;
    }
}

std::uint64_t DrawCallKey::hash() const {
    const std::array<std::uint8_t, 88> bytes = image(*this);
    return XXH3_64bits(bytes.data(), bytes.size());
}

bool DrawCallKey::operator==(const DrawCallKey& other) const { return image(*this) == image(other); }

// Order and repeats don't matter: {A, A} is contained in {B, A}.
bool DrawCallKey::hashesContainedIn(const DrawCallKey& other) const {
    const auto end = std::find(other.tmemHashes.begin(), other.tmemHashes.end(), 0ull);
    for (std::uint64_t h : tmemHashes)
        if (h != 0 && std::find(other.tmemHashes.begin(), end, h) == end) return false;
    return true;
}

} // namespace Lumra
