// The texture pool's bookkeeping: size classes, kinds, reuse once free, release by key.
#include "lumra/core/texture_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CountingFactory : public Lumra::PooledTextureFactory {
public:
    std::vector<std::string> made;
    bool fail = false;
    std::unique_ptr<Lumra::PooledTextureResources> create(Lumra::RenderWorker*, bool depth, std::uint32_t width,
                                                          std::uint32_t height, bool hdr) override {
        if (fail) return nullptr;
        made.push_back(std::string(depth ? "depth " : hdr ? "hdr " : "color ") + std::to_string(width) + "x" +
                       std::to_string(height));
        return std::make_unique<Lumra::PooledTextureResources>();
    }
};

TEST(TexturePool, SizeClassesKindsAndReuse) {
    CountingFactory factory;
    Lumra::TexturePool pool(&factory);
    Lumra::PooledTexture* a = pool.acquire(nullptr, false, 100, 50, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 128u);
    EXPECT_EQ(a->height, 64u);
    EXPECT_TRUE(a->inUse);
    // Same size class while the first is in use: a second one.
    Lumra::PooledTexture* b = pool.acquire(nullptr, false, 128, 33, false);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->id, b->id);
    // Other kinds never share.
    Lumra::PooledTexture* depth = pool.acquire(nullptr, true, 100, 50, false);
    Lumra::PooledTexture* hdr = pool.acquire(nullptr, false, 100, 50, true);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(factory.made, (std::vector<std::string>{"color 128x64", "color 128x64", "depth 128x64", "hdr 128x64"}));

    Lumra::clearPoolUsage(pool);
    EXPECT_EQ(pool.acquire(nullptr, false, 97, 64, false), a);
    EXPECT_EQ(pool.acquire(nullptr, true, 128, 64, false), depth);
    EXPECT_EQ(factory.made.size(), 4u);
    EXPECT_EQ(pool.find(b->id), b);
    EXPECT_EQ(pool.find(999), nullptr);
    // A size of 0 still takes one size class.
    EXPECT_EQ(pool.acquire(nullptr, false, 0, 0, false)->width, 32u);
}

TEST(TexturePool, ReleaseByKeyFreesTheEntryWhoseRangeHoldsIt) {
    CountingFactory factory;
    Lumra::TexturePool pool(&factory);
    Lumra::PooledTexture* first = pool.acquire(nullptr, false, 32, 32, false);
    Lumra::PooledTexture* second = pool.acquire(nullptr, false, 32, 32, false);
    ASSERT_LT(first->id, second->id);
    Lumra::releaseRangeEntry(pool, first->id - 1);  // below every entry: nothing
    EXPECT_TRUE(first->inUse);
    Lumra::releaseRangeEntry(pool, second->id + 1000);  // past the last: the last
    EXPECT_FALSE(second->inUse);
    EXPECT_TRUE(first->inUse);
    Lumra::releaseRangeEntry(pool, first->id);
    EXPECT_FALSE(first->inUse);
}

TEST(TexturePool, WithoutAFactoryOrWhenItFailsNothingIsHandedOut) {
    Lumra::TexturePool none;
    EXPECT_EQ(none.acquire(nullptr, false, 64, 64, false), nullptr);
    CountingFactory factory;
    factory.fail = true;
    Lumra::TexturePool pool(&factory);
    EXPECT_EQ(pool.acquire(nullptr, false, 64, 64, false), nullptr);
    EXPECT_EQ(pool.size(), 0u);
}

// A workload is copied with its pool: the copy owns none of the textures, makes
// its own with the same factory, and never hands out an id the original did.
TEST(TexturePool, ACopyHoldsNoTexturesAndGoesOnWithTheIds) {
    CountingFactory factory;
    Lumra::TexturePool pool(&factory);
    const std::uint64_t first = pool.acquire(nullptr, false, 32, 32, false)->id;
    const std::uint64_t second = pool.acquire(nullptr, true, 32, 32, false)->id;
    Lumra::TexturePool copy(pool);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(copy.find(first), nullptr);
    Lumra::PooledTexture* made = copy.acquire(nullptr, false, 32, 32, false);
    ASSERT_NE(made, nullptr);
    EXPECT_GT(made->id, second);
    EXPECT_EQ(factory.made.size(), 3u);
    Lumra::TexturePool assigned;
    assigned = pool;
    EXPECT_EQ(assigned.size(), 0u);
    EXPECT_GT(assigned.acquire(nullptr, false, 32, 32, false)->id, second);
    EXPECT_EQ(pool.size(), 2u) << "the original keeps its own";
    EXPECT_NE(pool.find(first), nullptr);
}

} // namespace
