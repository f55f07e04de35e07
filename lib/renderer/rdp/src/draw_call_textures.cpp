/*
 * Replays a framebuffer pair's recorded texture loads and gives the tiles of its draw calls their
 * textures. For each call the loads run first and the tiles are hashed next, so a hash sees TMEM
 * as it was when that call was drawn. A tile that needs a framebuffer copy reinterpreted is looked
 * up by a hashed key; on a miss a new tile copy is requested and the operation that fills it is
 * queued on the pair. The two counters passed in only move forward and carry over to the next
 * pair.
 */
#include "lumra/rdp/draw_call_textures.h"

#include <cstring>
#include <xxhash.h>

namespace Lumra {

namespace {

// The key of a reinterpretation: hashed whole, so it is built on zeroed bytes.
struct ReinterpretKey {
    std::uint64_t sourceCopyId;
    std::uint64_t paletteHash;
    std::uint8_t sourceSiz, sourceFmt, ulScaleS, ulScaleT;
    std::int32_t texelShift[2];
    std::int32_t texelMask[2];
    std::uint32_t padding;
};
// 16 bytes of ids, 4 of small fields, 16 of shifts and masks and 4 of padding. The tail is spelled
// out so that the hash covers no hidden bytes; a new field has to keep it that way.
static_assert(sizeof(ReinterpretKey) == 40);

// A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4. Zero is ruled
// out separately, since it would pass the bit test.
bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void reinterpret(State& state, const DrawCall& call, DrawCallTile& callTile, FramebufferPair& pair,
                 DrawCallTextureQueue& queue) {
    FramebufferLoadTracker* tracker = state.framebufferTracker;
    if (tracker == nullptr) return;
    const TileDescriptor& tile = callTile.tile;
    ReinterpretKey key;
    std::memset(&key, 0, sizeof key);
    // On entry texture holds the id of the source copy; on return it holds the id of the
    // reinterpreted one.
    key.sourceCopyId = callTile.texture;
    key.sourceSiz = callTile.sourceSiz;
    key.sourceFmt = callTile.sourceFmt;
    key.ulScaleS = 1;
    key.ulScaleT = 1;
    // A mask of -1 has all bits set and so changes no coordinate.
    key.texelMask[0] = key.texelMask[1] = -1;

    // A tile narrower than its source, stepped over whole texels: the rectangle samples
    // every p-th texel, which the copy keeps in place.
    const auto dsdx = static_cast<std::uint16_t>(call.rectDsdx);
    const std::uint32_t p = dsdx >> 10;
    // dsdx has ten fraction bits and uls counts quarter texels, so both tests ask for whole
    // texels. A dsdx of 0x1000 gives p = 4.
    if (tile.siz < callTile.sourceSiz && (dsdx & 0x3FF) == 0 && p >= 2 && isPowerOfTwo(p) && (tile.uls % 4) == 0) {
        // For p = 4 the mask is -4, which clears the two lowest bits, and a uls of 24 is texel 6,
        // giving a shift of 6 % 4 = 2.
        key.texelMask[0] = -static_cast<std::int32_t>(p);
        key.texelShift[0] = static_cast<std::int32_t>((tile.uls / 4u) % p);
        const bool fixULS =
            state.enhancementConfig == nullptr || state.enhancementConfig->framebuffer.reinterpretationFixULS;
        // With sourceSiz 2 and tile size 0 the limit is 1 << 2 = 4, so a tile starting at texel 4
        // or before gets a scale of 0. The fix is also on when there is no configuration.
        if (fixULS && (1u << (callTile.sourceSiz - tile.siz)) >= tile.uls / 4u) key.ulScaleS = 0;
    }
    if (callTile.tlutMode != 0) {
        const bool fourBit = tile.siz == 0;
        // Palettes lie in the upper half of TMEM, and a four-bit tile picks one of 16 there:
        // palette 3 starts at 2048 + 3 * 128 = 2432.
        const auto address = static_cast<std::uint16_t>(fourBit ? 2048 + (tile.palette & 0xF) * 128 : 2048);
        key.paletteHash = queue.hashTMEMAndQueue(tile, address, fourBit ? 256 : 2048, callTile.sampleWidth,
                                                 callTile.sampleHeight, callTile.tlutMode);
    }
    const std::uint64_t hash = XXH3_64bits(&key, sizeof key);
    auto& map = tracker->reinterpretationMap();
    // An equal key reuses the earlier copy and queues no second operation.
    if (auto it = map.find(hash); it != map.end()) {
        callTile.texture = it->second;
        return;
    }
    FramebufferLoadTracker::Reinterpretation r;
    r.sourceCopyId = key.sourceCopyId;
    r.sourceSiz = key.sourceSiz;
    r.sourceFmt = key.sourceFmt;
    r.newCopyId = tracker->getTileCopy(callTile.copyWidth, callTile.copyHeight);
    r.tileSiz = tile.siz;
    r.tileFmt = tile.fmt;
    r.ulScaleS = key.ulScaleS;
    r.ulScaleT = key.ulScaleT;
    std::memcpy(r.texelShift, key.texelShift, sizeof r.texelShift);
    std::memcpy(r.texelMask, key.texelMask, sizeof r.texelMask);
    r.paletteHash = key.paletteHash;
    r.tlutMode = callTile.tlutMode;
    pair.startOperations.push_back(tracker->makeReinterpretTile(r));
    map.emplace(hash, r.newCopyId);
    callTile.texture = r.newCopyId;
}

} // namespace

void loadDrawCallTextures(State& state, RDP& rdp, Workload& workload, FramebufferPair& pair,
                          std::uint32_t& nextLoadOperation, std::uint32_t& nextTile, DrawCallTextureQueue& queue,
                          bool framebufferTilesFromTMEM) {
    DrawData& d = workload.drawData;
    for (std::uint32_t p = 0; p < pair.projectionCount && p < pair.projections.size(); ++p) {
        Projection& projection = pair.projections[p];
        for (std::uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); ++c) {
            const DrawCall& call = projection.drawCalls[c];
            // The sum is made in 64 bits so that it cannot wrap, then capped at the recorded list.
            const std::uint64_t loadsEnd = std::min<std::uint64_t>(
                static_cast<std::uint64_t>(call.loadIndex) + call.loadCount, d.loadOperations.size());
            for (; nextLoadOperation < loadsEnd; ++nextLoadOperation) {
                const RDPLoadOperation op = RDPLoadOperation::unpack(d.loadOperations[nextLoadOperation]);
                // Filed under the word where the load starts; the mask keeps the index within the
                // 512 words.
                rdp.loadOperationsByTMEM[op.tile.tmem & 511] = d.loadOperations[nextLoadOperation];
                rdp.execute(op);
            }
            // A call without tiles (a fill, say) names none, whatever index it was left with:
            // hashing up to that index would take later calls' tiles before their loads.
            const std::uint64_t tilesEnd =
                call.tileCount == 0 ? nextTile
                                    : std::min<std::uint64_t>(static_cast<std::uint64_t>(call.tileIndex) + call.tileCount,
                                                              d.callTiles.size());
            for (; nextTile < tilesEnd; ++nextTile) {
                DrawCallTile& t = d.callTiles[nextTile];
                // The counter still moves past an invalid tile, so the following tiles stay in
                // step with their calls.
                if (!t.valid) continue;
                // YUV tiles have no decoded form: the raster program converts them
                // from the raw TMEM image with the call's coefficients.
                const bool whole = t.exceedsTMEM || t.tile.fmt == 1;
                if (t.fromFramebuffer && framebufferTilesFromTMEM) {
                    t.texture = whole
                                    ? queue.hashTMEMAndQueue(t.tile, 0, 4096, t.sampleWidth, t.sampleHeight, t.tlutMode)
                                    : queue.hashTileAndQueue(t.tile, t.sampleWidth, t.sampleHeight, t.tlutMode);
                } else if (!t.fromFramebuffer) {
                    // A texture already set here is a replacement hash, so nothing is hashed from
                    // TMEM.
                    if (t.texture != 0)
                        queue.queueIfNew(t.texture, t.sampleWidth, t.sampleHeight);
                    else if (whole)
                        t.texture = queue.hashTMEMAndQueue(t.tile, 0, 4096, t.sampleWidth, t.sampleHeight, t.tlutMode);
                    else
                        t.texture = queue.hashTileAndQueue(t.tile, t.sampleWidth, t.sampleHeight, t.tlutMode);
                } else if (t.reinterpret) {
                    reinterpret(state, call, t, pair, queue);
                }
            }
        }
    }
}

} // namespace Lumra
