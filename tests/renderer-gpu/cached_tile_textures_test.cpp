// The draw calls' GPU tiles from the texture cache's table (a cache without
// threads: the test takes and finishes the uploads itself): what each kind of
// tile names, and the dummy for a tile whose texture the cache lacks.
#include "gpu/cached_tile_textures.h"

#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"
#include "shader_library.h"
#include "textures/texture_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Lumra;

std::unique_ptr<Texture> texture(std::uint32_t width, std::uint32_t height, bool decoded) {
    auto t = std::make_unique<Texture>();
    t->width = width;
    t->height = height;
    t->decodeTMEM = decoded;
    return t;
}

DrawCallTile callTile(std::uint64_t hash, std::uint16_t width, std::uint16_t height) {
    DrawCallTile t{};
    t.texture = hash;
    t.sampleWidth = width;
    t.sampleHeight = height;
    t.valid = 1;
    return t;
}

struct Fixture {
    std::vector<std::uint8_t> rdram = std::vector<std::uint8_t>(1 << 20);
    State state{rdram.data(), std::uint32_t(rdram.size()), nullptr, nullptr};
    RDP rdp{&state};
    TextureCache cache{64};
    CachedTileTextures textures{cache, rdp, state};
    Workload workload;

    void resolve(const std::vector<DrawCallTile>& tiles, bool fromTMEM = false) {
        workload.drawData.callTiles = tiles;
        workload.drawData.gpuTiles.assign(tiles.size(), GPUTile{});
        textures.resolveTiles(workload, 0, tiles.size(), fromTMEM);
    }
    const GPUTile& gpu(std::size_t i) const { return workload.drawData.gpuTiles[i]; }
};

TEST(CachedTileTextures, EachTileNamesItsSlotOrTheDummyAtItsOwnSize) {
    Fixture f;
    f.textures.beginFlush(5);
    // Slot 0 holds a 16 x 8 texture: a tile the cache knows nothing of must not sample it.
    ASSERT_TRUE(f.cache.addTexture(0x10, 1, texture(16, 8, true)));
    ASSERT_TRUE(f.cache.addTexture(0x20, 1, texture(32, 32, true)));
    ASSERT_TRUE(f.cache.addTexture(0x30, 1, texture(1, 1, false))); // raw TMEM, its image missing
    ASSERT_TRUE(f.cache.addTexture(0x40, 1, texture(32, 32, true)));
    Texture replacement;
    replacement.width = 64;
    replacement.height = 128;
    replacement.mipmaps = 1;
    f.cache.replaceTexture(0x40, &replacement, false, false);

    DrawCallTile framebuffer = callTile(0x10, 20, 10);
    framebuffer.fromFramebuffer = 1;
    DrawCallTile invalid = callTile(0x10, 6, 4);
    invalid.valid = 0;
    DrawCallTile large = callTile(0x20, 32, 32);
    large.exceedsTMEM = 1;
    f.resolve({callTile(0x10, 16, 8), callTile(0x999, 24, 12), callTile(0x30, 32, 16), callTile(0x40, 32, 32),
               framebuffer, invalid, large});

    struct Want {
        std::uint32_t index;
        float width, height, scaleS, scaleT;
        std::uint32_t flags;
    };
    const Want want[] = {
        {1, 16, 8, 1, 1, 0},                                      // slot 0, one past the dummy
        {0, 24, 12, 1, 1, 0},                                     // lacked: the dummy at the tile's size
        {0, 32, 16, 1, 1, 0},                                     // raw TMEM record without its image
        {4, 64, 128, 2, 4, GPUTileBits::Replaced},                // the replacement, scaled over the tile
        {0, 20, 10, 1, 1, 0},                                     // a framebuffer tile without its copy
        {0, 6, 4, 1, 1, 0},                                       // not a tile the call samples
        {2, 32, 32, 1, 1, GPUTileBits::ExceedsTMEM},
    };
    for (std::size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        const GPUTile& g = f.gpu(i);
        EXPECT_EQ(g.textureIndex, want[i].index);
        EXPECT_EQ(g.textureDimensions[0], want[i].width);
        EXPECT_EQ(g.textureDimensions[1], want[i].height);
        EXPECT_EQ(g.tcScale[0], want[i].scaleS);
        EXPECT_EQ(g.tcScale[1], want[i].scaleT);
        EXPECT_EQ(g.flags, want[i].flags);
    }
    // Index 0 is always the renderer's dummy; the arrays cover every index handed out.
    ASSERT_GE(f.textures.textures().size(), 5u);
    EXPECT_EQ(f.textures.textures()[0], nullptr);
    EXPECT_EQ(f.textures.tmemTextures()[0], nullptr);

    // With the earlier pairs written back, a framebuffer tile is a TMEM texture like any.
    f.resolve({framebuffer}, true);
    EXPECT_EQ(f.gpu(0).textureIndex, 1u);
}

// A texture queued once per hash; once the cache evicts it, the loaded set forgets
// it and the next sight queues it again.
TEST(CachedTileTextures, EvictedTexturesAreQueuedAgain) {
    Fixture f;
    TileDescriptor tile{};
    tile.siz = 2;
    tile.line = 8;
    for (std::size_t i = 0; i < f.rdp.tmem.size(); i++) f.rdp.tmem[i] = std::uint8_t(i * 7);
    f.textures.beginFlush(1);
    const std::uint64_t hash = f.textures.hashTileAndQueue(tile, 32, 32, 0);
    EXPECT_EQ(f.textures.hashTileAndQueue(tile, 32, 32, 0), hash);
    std::vector<TmemUpload> uploads = f.cache.takeUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].hash, hash);
    EXPECT_TRUE(uploads[0].decodeTMEM);
    f.cache.addTexture(hash, 1, texture(32, 32, true));
    f.cache.finishUploads(uploads.size());
    DrawCallTile t = callTile(hash, 32, 32);
    f.resolve({t});
    EXPECT_EQ(f.gpu(0).textureIndex, 1u);

    std::vector<std::uint64_t> evicted;
    ASSERT_TRUE(f.cache.evictTextures(1000, evicted));
    ASSERT_EQ(evicted, std::vector<std::uint64_t>{hash});
    f.textures.evicted(evicted);
    f.textures.beginFlush(1000);
    f.resolve({t});
    EXPECT_EQ(f.gpu(0).textureIndex, 0u); // gone: the dummy until it is back
    EXPECT_EQ(f.textures.hashTileAndQueue(tile, 32, 32, 0), hash);
    uploads = f.cache.takeUploads();
    ASSERT_EQ(uploads.size(), 1u);
    f.cache.addTexture(hash, 1000, texture(32, 32, true));
    f.cache.finishUploads(uploads.size());
    f.resolve({t});
    EXPECT_EQ(f.gpu(0).textureIndex, 1u); // the freed slot again
}

} // namespace
