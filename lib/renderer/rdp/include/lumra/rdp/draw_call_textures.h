#pragma once
// Resolving the textures of a framebuffer pair's draw calls when its workload ends: the
// recorded TMEM loads are replayed into the RDP's TMEM image call by call, and every
// tile a call samples is hashed and queued to the texture cache, or, when it samples a
// framebuffer in another pixel size or format, reinterpreted into a tile copy.
#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"

#include <cstdint>

namespace Lumra {

// The texture cache's side, over the TMEM image and RDRAM of the RDP and the State.
class DrawCallTextureQueue {
public:
    virtual ~DrawCallTextureQueue() = default;
    // A texture named by a replacement hash, queued once.
    virtual void queueIfNew(std::uint64_t hash, std::uint16_t width, std::uint16_t height) = 0;
    // The hash of byteCount bytes of TMEM from tmemAddress, the texture queued under it.
    virtual std::uint64_t hashTMEMAndQueue(const TileDescriptor& tile, std::uint16_t tmemAddress,
                                           std::uint16_t byteCount, std::uint16_t width, std::uint16_t height,
                                           std::uint32_t tlut) = 0;
    // The hash of what the tile samples, the texture queued under it.
    virtual std::uint64_t hashTileAndQueue(const TileDescriptor& tile, std::uint16_t width, std::uint16_t height,
                                           std::uint32_t tlut) = 0;
};

// Walks every draw call of the pair in order from the given load operation and tile on,
// advancing both; a workload's pairs are resolved one after the other with the same two
// counters. With `framebufferTilesFromTMEM` a tile that samples a framebuffer is hashed
// from TMEM like the others (its texture names the TMEM image, its flag stays): for a
// caller that wrote the earlier pairs back to RDRAM, so that the replay read them.
void loadDrawCallTextures(State& state, RDP& rdp, Workload& workload, FramebufferPair& pair,
                          std::uint32_t& nextLoadOperation, std::uint32_t& nextTile, DrawCallTextureQueue& queue,
                          bool framebufferTilesFromTMEM = false);

} // namespace Lumra
