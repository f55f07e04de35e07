// The buffer uploader on lavapipe: the growth rule, which ranges reach the GPU
// buffer, and several uploaders driven from their own threads with random
// delays between the steps (also run under ThreadSanitizer).
#include "gpu/buffer_uploader.h"
#include "vulkan_test_fixture.h"
#include "workers/render_worker.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

using namespace tavel;
using namespace Lumra;

namespace {

class BufferUploaderTest : public gfx_test::VulkanTest {
protected:
    // One submission the documented way; returns the first `count` elements
    // of each pair's GPU buffer as they stand afterwards.
    static std::vector<std::vector<uint32_t>> submitAndRead(BufferUploader& uploader, RenderWorker& worker,
                                                            const std::vector<BufferUploader::Upload>& uploads,
                                                            size_t count, std::mt19937* delays = nullptr) {
        auto pause = [&] {
            if (delays != nullptr) std::this_thread::sleep_for(std::chrono::microseconds((*delays)() % 400));
        };
        uploader.submit(uploads);
        pause();
        std::vector<std::unique_ptr<RenderBuffer>> readbacks;
        worker.commandList->begin();
        uploader.commandListBeforeBarriers(&worker);
        pause();
        uploader.commandListCopyResources(&worker);
        uploader.commandListAfterBarriers(&worker);
        for (const BufferUploader::Upload& upload : uploads) {
            if (count == 0) break;
            readbacks.push_back(worker.device->createBuffer(RenderBufferDesc::ReadbackBuffer(count * 4)));
            worker.commandList->barriers(RenderBarrierStage::COPY,
                                         RenderBufferBarrier{upload.pair->gpuBuffer.get(), RenderBufferAccess::READ});
            worker.commandList->copyBufferRegion({readbacks.back().get(), 0}, {upload.pair->gpuBuffer.get(), 0},
                                                 count * 4);
        }
        worker.commandList->end();
        pause();
        uploader.waitForCopies();
        worker.execute();
        worker.wait();
        std::vector<std::vector<uint32_t>> out;
        for (auto& readback : readbacks) {
            std::vector<uint32_t> values(count);
            std::memcpy(values.data(), readback->map(), count * 4);
            readback->unmap();
            out.push_back(values);
        }
        return out;
    }
};

BufferUploader::Upload upload(const std::vector<uint32_t>& v, uint64_t begin, uint64_t end, BufferPair* pair) {
    BufferUploader::Upload u;
    u.data = v.data();
    u.range = {begin, end};
    u.stride = 4;
    u.bufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
    u.formats = {RenderFormat::R32_UINT};
    u.pair = pair;
    return u;
}

} // namespace

TEST(BufferUploaderCapacity, GrowsByHalfInStepsOf256) {
    struct Case { uint64_t needed, capacity; };
    for (const Case c : {Case{0, 256}, Case{100, 256}, Case{170, 256}, Case{172, 512}, Case{200, 512},
                         Case{1024, 1536}, Case{1025, 1792}})
        EXPECT_EQ(BufferUploader::capacityFor(c.needed), c.capacity) << c.needed;
}

TEST_F(BufferUploaderTest, OnlyPendingRangesReachTheBufferAndGrowthCopiesEverything) {
    RenderWorker worker(device.get(), "Uploader Test", RenderCommandListType::DIRECT);
    // One that never receives a submission stops and joins its thread at once.
    { BufferUploader unused(device.get()); }
    BufferUploader uploader(device.get());
    uploader.waitForCopies();  // nothing submitted: returns at once

    std::vector<uint32_t> values(40);
    for (uint32_t i = 0; i < values.size(); i++) values[i] = 1000 + i;
    BufferPair pair;
    BufferPair idle;
    // A pair without work still gets its buffers.
    auto out = submitAndRead(uploader, worker, {upload(values, 0, 40, &pair), upload(values, 7, 7, &idle)}, 40);
    EXPECT_EQ(out[0], values);
    ASSERT_NE(idle.gpuBuffer, nullptr);
    EXPECT_EQ(idle.capacity, 256u);
    EXPECT_EQ(pair.capacity, 256u);
    EXPECT_EQ(pair.formattedViews.size(), 1u);
    EXPECT_EQ(uploader.uploads()[1].range.begin, 0u) << "a new pair is filled from element 0";

    // Within capacity: only [30, 40) is copied, so earlier changes stay unseen.
    std::vector<uint32_t> changed = values;
    for (uint32_t& v : changed) v += 5000;
    RenderBuffer* gpuBefore = pair.gpuBuffer.get();
    out = submitAndRead(uploader, worker, {upload(changed, 30, 40, &pair)}, 40);
    EXPECT_EQ(pair.gpuBuffer.get(), gpuBefore) << "no growth";
    for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(out[0][i], i < 30 ? values[i] : changed[i]) << i;

    // Past capacity (64 elements = 256 bytes): new buffers, and the whole vector
    // from element 0 goes up although the range began at 60.
    changed.resize(100);
    for (uint32_t i = 40; i < 100; i++) changed[i] = 7000 + i;
    out = submitAndRead(uploader, worker, {upload(changed, 60, 100, &pair)}, 100);
    EXPECT_EQ(pair.capacity, 768u);
    EXPECT_EQ(uploader.uploads()[0].range.begin, 0u);
    EXPECT_EQ(out[0], changed);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

TEST_F(BufferUploaderTest, UploadersOnTheirOwnThreadsWithRandomDelays) {
    constexpr int Threads = 3, Rounds = 12;
    std::vector<std::string> failures(Threads);
    // Queues are made and released on one thread, as the application does; each
    // thread then owns its worker and uploader.
    std::vector<std::unique_ptr<RenderWorker>> workers;
    for (int t = 0; t < Threads; t++)
        workers.push_back(std::make_unique<RenderWorker>(device.get(), "Uploader Test " + std::to_string(t),
                                                         RenderCommandListType::DIRECT));
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(77 + t);
            RenderWorker& worker = *workers[t];
            BufferUploader uploader(device.get());
            std::vector<uint32_t> a, b;
            BufferPair pairA, pairB;
            uint64_t uploadedA = 0, uploadedB = 0;
            for (int round = 0; round < Rounds && failures[t].empty(); round++) {
                // The vectors only grow between submissions, as the draw data does.
                const size_t growA = rng() % 300, growB = rng() % 40;
                for (size_t i = 0; i < growA; i++) a.push_back(uint32_t(t << 24 | round << 16 | i));
                for (size_t i = 0; i < growB; i++) b.push_back(uint32_t(0xF0000000u | t << 20 | round << 8 | i));
                const auto out = submitAndRead(uploader, worker,
                                               {upload(a, uploadedA, a.size(), &pairA),
                                                upload(b, uploadedB, b.size(), &pairB)},
                                               0, &rng);
                (void)out;
                uploadedA = a.size();
                uploadedB = b.size();
                // Read everything uploaded so far back in one go.
                for (auto [vec, pair] : {std::pair{&a, &pairA}, std::pair{&b, &pairB}}) {
                    if (vec->empty()) continue;
                    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(vec->size() * 4));
                    worker.commandList->begin();
                    worker.commandList->barriers(RenderBarrierStage::COPY,
                                                 RenderBufferBarrier{pair->gpuBuffer.get(), RenderBufferAccess::READ});
                    worker.commandList->copyBufferRegion({readback.get(), 0}, {pair->gpuBuffer.get(), 0}, vec->size() * 4);
                    worker.commandList->end();
                    worker.execute();
                    worker.wait();
                    std::vector<uint32_t> got(vec->size());
                    std::memcpy(got.data(), readback->map(), vec->size() * 4);
                    readback->unmap();
                    if (got != *vec) failures[t] = "round " + std::to_string(round) + " differs";
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < Threads; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
