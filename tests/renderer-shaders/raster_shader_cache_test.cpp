// The raster shader cache's compiler threads with a builder that counts and
// can hold its builds: deduplication by hash, the queue discard, destroyAll
// and the antialiasing-change order.
#include "raster_shader_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Lumra;
using namespace std::chrono_literals;

namespace {

// Counts builds per description; builds wait while the gate is closed.
class Builder {
public:
    explicit Builder(uint32_t generation = 0) : generation(generation) {}

    // The returned function keeps a pointer to this Builder, so the Builder must outlive the
    // threads that call it. The tests declare it before the cache, which is therefore destroyed
    // first.
    RasterShaderCache::BuildFunction function() {
        return [this](const ShaderDescription& d) {
            std::unique_lock lock(mutex);
            // Counted before the wait on the gate, so waitStarted can see a build that is still
            // held.
            started++;
            changed.notify_all();
            // The wait releases the mutex, so setOpen, counts and other builds can run while this
            // one is held.
            changed.wait(lock, [&] { return open; });
            // Keyed by ccL alone and counted before the throw below, so a failed build counts too.
            builds[d.ccL]++;
            if (d.ccH == 0xBAD) throw std::runtime_error("compile error");
            auto shader = std::make_unique<RasterShader>(d);
            // Stamps the builder's generation over the description's flags, so a test can tell
            // which builder made a shader.
            shader->description.flags = generation;
            return shader;
        };
    }
    void setOpen(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    // started is never reset, so count is a total over the Builder's life. Returns false if that
    // total isn't reached within 60 seconds.
    bool waitStarted(uint32_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return started >= count; });
    }
    std::map<uint32_t, uint32_t> counts() {
        std::lock_guard lock(mutex);
        return builds;
    }
    // Sums the copy that counts() returns and takes no lock itself, because std::mutex must not be
    // locked twice by one thread.
    uint32_t total() {
        uint32_t n = 0;
        for (auto [k, v] : counts()) n += v;
        return n;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    uint32_t started = 0;
    uint32_t generation;
    std::map<uint32_t, uint32_t> builds;
};

// n lands in ccL, the key of the builder's counts; descriptions that differ only in ccH share one
// count.
ShaderDescription desc(uint32_t n, uint32_t ccH = 0) {
    ShaderDescription d;
    d.ccL = n;
    d.ccH = ccH;
    return d;
}

// Waits (generously, the machine may be loaded) until the cache holds `count` shaders.
bool waitForShaders(RasterShaderCache& cache, uint32_t count) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (cache.shaderCount() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(RasterShaderCache, ThreadCountsFollowTheHardware) {
    // The expected pairs fit half the threads and the threads less two, each at least one: 16
    // gives 8 and 14, while 3 gives 1 and 1.
    EXPECT_EQ(RasterShaderCache::threadCountsFor(1), std::make_pair(1u, 1u));
    EXPECT_EQ(RasterShaderCache::threadCountsFor(3), std::make_pair(1u, 1u));
    EXPECT_EQ(RasterShaderCache::threadCountsFor(4), std::make_pair(2u, 2u));
    EXPECT_EQ(RasterShaderCache::threadCountsFor(16), std::make_pair(8u, 14u));
}

TEST(RasterShaderCache, ASubmissionDuringItsBuildIsIgnoredAndTheShaderAppearsAfter) {
    Builder builder;
    // With the gate closed before the first submission, the build is certain to be unfinished when
    // the second one arrives.
    builder.setOpen(false);
    RasterShaderCache cache(2, 1);
    cache.setBuilder(builder.function());
    cache.submit(desc(1));
    ASSERT_TRUE(builder.waitStarted(1));
    cache.submit(desc(1)); // during its build
    // A lookup during the build returns null at once instead of waiting for it.
    EXPECT_EQ(cache.getGPUShader(desc(1)), nullptr);
    EXPECT_EQ(cache.shaderCount(), 0u);
    builder.setOpen(true);
    ASSERT_TRUE(waitForShaders(cache, 1));
    cache.submit(desc(1)); // after its build
    // Lets a build in progress finish, so the counts read below no longer change.
    cache.discardQueueAndWait();
    RasterShader* shader = cache.getGPUShader(desc(1));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->description.ccL, 1u);
    EXPECT_EQ(builder.counts(), (std::map<uint32_t, uint32_t>{{1, 1}}));
}

TEST(RasterShaderCache, ManySubmittersBuildEachHashOnce) {
    Builder builder;
    RasterShaderCache cache(4, 1);
    cache.setBuilder(builder.function());
    std::vector<std::thread> submitters;
    for (uint32_t t = 0; t < 6; t++) {
        submitters.emplace_back([&cache, t] {
            for (uint32_t i = 0; i < 300; i++) {
                // 7 and 40 share no factor, so any 40 successive values of i reach all 40 keys.
                // The six threads make 1800 submissions for 40 hashes, and the offset t makes them
                // meet on the same keys at different times.
                cache.submit(desc((i * 7 + t) % 40));
                cache.getGPUShader(desc(i % 40));
            }
        });
    }
    for (auto& t : submitters) t.join();
    ASSERT_TRUE(waitForShaders(cache, 40));
    cache.discardQueueAndWait();
    EXPECT_EQ(cache.shaderCount(), 40u);
    EXPECT_EQ(builder.total(), 40u);
    // Together with the total of 40, this rules out one key built twice while another was missed.
    for (auto [key, count] : builder.counts()) EXPECT_EQ(count, 1u) << key;
}

TEST(RasterShaderCache, DiscardedDescriptionsStayMarkedUntilDestroyAll) {
    Builder builder;
    builder.setOpen(false);
    RasterShaderCache cache(1, 1);
    cache.setBuilder(builder.function());
    cache.submit(desc(1));
    ASSERT_TRUE(builder.waitStarted(1));
    for (uint32_t i = 2; i < 6; i++) cache.submit(desc(i)); // queued behind the held build
    // The held build has left the queue, so only descriptions 2 to 5 count.
    EXPECT_EQ(cache.queuedCount(), 4u);
    // The discard drops the queue at once, then waits for the held build.
    std::thread discarder([&] { cache.discardQueueAndWait(); });
    // The discard runs on its own thread because it blocks until the held build ends, and only
    // this thread opens the gate.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (cache.queuedCount() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(cache.queuedCount(), 0u);
    // Opened only once the queue is seen empty; earlier, the compiler thread could have built some
    // of the queued descriptions.
    builder.setOpen(true);
    discarder.join();
    // The build that was already running still stores its shader.
    EXPECT_EQ(cache.shaderCount(), 1u);
    // The dropped ones are still marked as submitted: never built.
    for (uint32_t i = 2; i < 6; i++) cache.submit(desc(i));
    cache.discardQueueAndWait();
    EXPECT_EQ(builder.total(), 1u);
    // destroyAll forgets them: now they build.
    cache.destroyAll();
    EXPECT_EQ(cache.shaderCount(), 0u);
    EXPECT_EQ(cache.getGPUShader(desc(1)), nullptr);
    for (uint32_t i = 1; i < 6; i++) cache.submit(desc(i));
    ASSERT_TRUE(waitForShaders(cache, 5));
    // Description 1 was built before and after destroyAll, the other four only after it.
    EXPECT_EQ(builder.counts(), (std::map<uint32_t, uint32_t>{{1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
}

TEST(RasterShaderCache, AntialiasingChangeRebuildsWithTheNewSetup) {
    Builder before(1), after(2);
    RasterShaderCache cache(3, 1);
    cache.setBuilder(before.function());
    for (uint32_t i = 0; i < 10; i++) cache.submit(desc(i));
    // The application's order: discard, destroy, then the new setup.
    cache.discardQueueAndWait();
    cache.destroyAll();
    // Swapped only after the wait, so no build with the old setup can still store a shader.
    // Destroying first also clears the marks, without which the same ten descriptions would be
    // ignored.
    cache.setBuilder(after.function());
    EXPECT_EQ(cache.shaderCount(), 0u);
    for (uint32_t i = 0; i < 10; i++) cache.submit(desc(i));
    ASSERT_TRUE(waitForShaders(cache, 10));
    cache.discardQueueAndWait();
    for (uint32_t i = 0; i < 10; i++) {
        RasterShader* s = cache.getGPUShader(desc(i));
        ASSERT_NE(s, nullptr);
        // desc leaves flags at zero, so a 2 can only come from the second builder.
        EXPECT_EQ(s->description.flags, 2u) << "built for the old multisampling: " << i;
    }
    EXPECT_EQ(after.total(), 10u);
}

TEST(RasterShaderCache, AFailedBuildStoresNothingAndTheThreadsKeepServing) {
    Builder builder;
    RasterShaderCache cache(1, 1);
    cache.setBuilder(builder.function());
    // Capture starts before the submission, since the message may be written as soon as a thread
    // picks it up.
    testing::internal::CaptureStderr();
    cache.submit(desc(1, 0xBAD));
    cache.submit(desc(2));
    ASSERT_TRUE(waitForShaders(cache, 1));
    cache.discardQueueAndWait();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Raster shader build failed: compile error\n");
    EXPECT_EQ(cache.getGPUShader(desc(1, 0xBAD)), nullptr);
    EXPECT_NE(cache.getGPUShader(desc(2)), nullptr);
    cache.submit(desc(1, 0xBAD)); // still marked: not retried
    cache.discardQueueAndWait();
    // The failed description counts once because the builder counts before it throws; the
    // resubmission adds nothing.
    EXPECT_EQ(builder.counts(), (std::map<uint32_t, uint32_t>{{1, 1}, {2, 1}}));
}

TEST(RasterShaderCache, DestructionWithQueuedWorkJoinsCleanly) {
    Builder builder;
    // Held by pointer so that the cache can be destroyed while the builder is still there to be
    // read.
    auto cache = std::make_unique<RasterShaderCache>(2, 1);
    cache->setBuilder(builder.function());
    for (uint32_t i = 0; i < 50; i++) cache->submit(desc(i));
    cache.reset();
    // Only an upper bound holds, as timing decides how many of the 50 builds run before
    // destruction.
    EXPECT_LE(builder.total(), 50u);
}
