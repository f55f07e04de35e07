// The workload and present queues with their real threads, on fakes of workload
// processing and of presenting that sleep for random times: the id handshakes, the
// ring sizes, dropped presents, repeated slots, the idle thread, and the circular wait
// between an unshown record and a resize that the configuration update must not make.
#include "frames/present_queue.h"
#include "frames/workload_queue.h"
#include "lumra/common/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

using namespace Lumra;
using namespace std::chrono_literals;

namespace {

void randomSleep(std::mt19937& rng, int maxMicroseconds) {
    std::uniform_int_distribution<int> d(0, maxMicroseconds);
    std::this_thread::sleep_for(std::chrono::microseconds(d(rng)));
}

// A gate that a fake blocks on until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    void close() {
        std::lock_guard l(m);
        open = false;
    }
    void release() {
        {
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
    void pass() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
};

struct FakeProcessor : WorkloadProcessor {
    PresentQueue* presents = nullptr;
    std::mt19937 rng{1};
    int maxDelay = 0;
    Gate gate;
    bool shown = true;
    std::uint32_t samples = 1;
    std::atomic<int> violations{0};
    std::atomic<int> frames{0};
    std::atomic<int> interpolatedFrames{0};
    std::atomic<int> resets{0};
    std::atomic<std::uint64_t> lastWorkload{0};
    std::function<void(Workload&)> onPrepare;

    bool prepareFrames(Workload& slot, std::uint32_t, std::uint32_t) override {
        if (onPrepare) onPrepare(slot);
        return shown;
    }
    void processFrame(Workload& slot, const OutputParameters&, const OutputFrame& frame) override {
        const std::uint64_t id = slot.workloadId;
        // A workload is processed only after the present it follows was shown.
        if (presents && presents->presentedId() < slot.presentId) violations++;
        if (id < lastWorkload) violations++;
        lastWorkload = id;
        gate.pass();
        if (maxDelay) randomSleep(rng, maxDelay);
        // The producer never refills a slot that is being processed.
        if (slot.workloadId != id) violations++;
        frames++;
        if (frame.interpolating && frame.frameIndex > 0) interpolatedFrames++;
    }
    std::uint32_t sampleCount() override { return samples; }
    void resetTargets() override { resets++; }
};

struct FakeTarget : PresentTarget {
    WorkloadQueue* workloads = nullptr;
    SharedResources* shared = nullptr;
    std::mt19937 rng{2};
    int maxDelay = 0;
    std::atomic<int> violations{0};
    std::atomic<int> drawn{0};
    std::atomic<int> drawnInterpolated{0};
    std::atomic<int> clears{0};
    std::vector<std::int64_t> presentTimes;  // present thread only
    std::function<void(Present&)> onChoose;
    // Present ids whose operations were performed and released (present thread only).
    std::vector<std::uint64_t> performed, released;
    void performOperations(Present& slot) override { performed.push_back(slot.presentId); }
    void releaseOperations(Present& slot) override { released.push_back(slot.presentId); }
    // Both threads read the one sample count of the shared render targets.
    std::uint32_t samples = 1;
    std::uint32_t sampleCount() override { return samples; }

    Choice chooseImage(Present& slot, const InterpolationRecord& record, std::unique_lock<std::mutex>&) override {
        if (onChoose) onChoose(slot);
        if (workloads->processedWorkloadId() < slot.workloadId) violations++;
        if (slot.workloadId == 0) return {false, 1};
        return {true, std::max<std::uint32_t>(1, record.total)};
    }
    bool drawFrame(Present& slot, bool hasSource, std::uint32_t source) override {
        const std::uint64_t id = slot.presentId;
        if (maxDelay) randomSleep(rng, maxDelay);
        if (slot.presentId != id) violations++;
        if (!hasSource) clears++;
        if (source > 0) {
            // Interpolation target source - 1 holds a ready frame of the current record.
            std::lock_guard l(shared->interpolationMutex);
            const InterpolationRecord* r = shared->interpolationRecords;
            if (r[0].ready < source && r[1].ready < source) violations++;
            drawnInterpolated++;
        }
        drawn++;
        return true;
    }
    bool presentImage() override {
        presentTimes.push_back(Timing::now());
        return true;
    }
};

// The draw state's side of both rings: one workload per game frame, then one present
// per VI, each carrying the other's last id.
struct Producer {
    WorkloadQueue& workloads;
    PresentQueue& presents;
    std::uint64_t workloadId = 0, presentId = 0;

    void flush(std::uint32_t gameRate = 0) {
        Workload& w = workloads.writeSlot();
        w.workloadId = ++workloadId;
        w.presentId = presentId;
        w.gameFrameRate = gameRate;
        w.repeated = 0;
        w.viViewRect = {320, 240, 0, 0};
        workloads.advanceCursor();
    }
    void present(bool withOperations = false) {
        Present& p = presents.writeSlot();
        p.presentId = ++presentId;
        p.workloadId = workloadId;
        p.repeated = false;
        p.operations.clear();
        if (withOperations) p.operations.push_back(FramebufferOperation{1, {}});
        presents.advanceCursor();
    }
};

struct Rig {
    SharedResources shared;
    FakeProcessor processor;
    FakeTarget target;
    std::unique_ptr<WorkloadQueue> workloads = std::make_unique<WorkloadQueue>();
    std::unique_ptr<PresentQueue> presents = std::make_unique<PresentQueue>();

    explicit Rig(bool idleWork = false) {
        shared.userConfig.idleWorkActive = idleWork;
        processor.presents = presents.get();
        target.workloads = workloads.get();
        target.shared = &shared;
    }
    void start() {
        workloads->setup({presents.get(), &shared, &processor});
        presents->setup({workloads.get(), &shared, &target, false});
    }
    ~Rig() {
        // The present thread waits on the workload queue: stop it first.
        presents.reset();
        workloads.reset();
    }
};

template <typename F>
bool finishesWithin(std::chrono::seconds limit, F&& f) {
    auto done = std::async(std::launch::async, std::forward<F>(f));
    return done.wait_for(limit) == std::future_status::ready;
}

} // namespace

TEST(Queues, HandshakesHoldUnderRandomDelays) {
    for (std::uint32_t samples : {1u, 4u}) {
        Rig rig;
        rig.processor.maxDelay = 3000;
        rig.target.maxDelay = 3000;
        rig.processor.samples = samples;
        rig.target.samples = samples;
        {
            std::lock_guard l(rig.shared.configMutex);
            rig.shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
            rig.shared.userConfig.refreshRateTarget = 60;
        }
        rig.start();
        Producer producer{*rig.workloads, *rig.presents};
        std::mt19937 rng(3);
        for (int frame = 0; frame < 60; ++frame) {
            // Sometimes two flushes per VI, sometimes two VIs per flush.
            const int flushes = 1 + (frame % 7 == 3);
            for (int f = 0; f < flushes; ++f) producer.flush(30);
            const int vis = 1 + (frame % 5 == 2);
            for (int v = 0; v < vis; ++v) producer.present();
            randomSleep(rng, 4000);
        }
        ASSERT_TRUE(finishesWithin(30s, [&] { rig.workloads->waitForWorkloadId(producer.workloadId); }));
        ASSERT_TRUE(finishesWithin(30s, [&] { rig.presents->waitForPresentId(producer.presentId); }));
        rig.presents->waitForIdle();
        EXPECT_EQ(rig.processor.violations, 0) << samples;
        EXPECT_EQ(rig.target.violations, 0) << samples;
        EXPECT_EQ(rig.workloads->processedWorkloadId(), producer.workloadId);
        EXPECT_EQ(rig.presents->presentedId(), producer.presentId);
        // Every present was shown or dropped; at least one was shown.
        EXPECT_GT(rig.presents->framesShown.load(), 0u);
        EXPECT_GE(rig.processor.frames.load(), int(producer.workloadId));
    }
}

TEST(Queues, WorkloadRingHoldsTwoPublishedSlotsWhileTheThirdIsFilled) {
    Rig rig;
    rig.processor.gate.close();
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    EXPECT_EQ(rig.workloads->previousCursor(), 3u);  // right after start
    producer.flush();  // slot 0: taken by the thread, which blocks in processing
    producer.flush();  // slot 1
    EXPECT_EQ(rig.workloads->writeCursor(), 2u);
    std::atomic<bool> third{false};
    std::thread t([&] {
        producer.flush();  // would make slot 3 the write slot: waits for slot 0 to finish
        third = true;
    });
    // Blocked, not merely slow to start: it waits in the ring for the barrier.
    ASSERT_TRUE(finishesWithin(10s, [&] {
        while (!rig.workloads->producerWaiting()) std::this_thread::sleep_for(1ms);
    }));
    EXPECT_FALSE(third.load());
    rig.processor.gate.release();
    t.join();
    EXPECT_TRUE(third.load());
    rig.workloads->waitForWorkloadId(3);
    std::uint32_t r, w, b;
    rig.workloads->cursors(r, w, b);
    rig.workloads->waitForIdle();
    rig.workloads->cursors(r, w, b);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(b, 2u);  // slots 0, 1 and 2 finished
}

TEST(Queues, PresentRingPublishesThreeAheadAndDropsPendingPresents) {
    Rig rig;
    rig.processor.gate.close();
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    producer.flush();  // workload 1 blocks in processing, so presents wait for it
    producer.present();
    producer.present();
    producer.present();
    EXPECT_EQ(rig.presents->writeCursor(), 3u);
    std::atomic<bool> fourth{false};
    std::thread t([&] {
        producer.present();
        fourth = true;
    });
    ASSERT_TRUE(finishesWithin(10s, [&] {
        while (!rig.presents->producerWaiting()) std::this_thread::sleep_for(1ms);
    }));
    EXPECT_FALSE(fourth.load());
    rig.processor.gate.release();
    t.join();
    ASSERT_TRUE(finishesWithin(10s, [&] { rig.presents->waitForPresentId(4); }));
    rig.presents->waitForIdle();
    // Present 1 was taken with 2 and 3 queued behind it and is dropped; 2 and 3 likewise
    // when the producer had published 4 by then. The last one is always shown.
    EXPECT_GE(rig.presents->presentsDropped.load(), 1u);
    EXPECT_GE(rig.presents->framesShown.load(), 1u);
    EXPECT_EQ(rig.presents->presentsDropped.load() + rig.presents->framesShown.load(), 4u);
}

// Presents that carry CPU changes of the shown image: a dropped one still has its
// operations performed (the draw state counts the changes as delivered), and each
// is released once.
TEST(Queues, DroppedPresentsStillPerformTheirOperations) {
    Rig rig;
    rig.processor.gate.close();
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    producer.flush();
    producer.present(true);
    producer.present(true);
    producer.present(true);
    rig.processor.gate.release();
    ASSERT_TRUE(finishesWithin(10s, [&] { rig.presents->waitForPresentId(3); }));
    rig.presents->waitForIdle();
    EXPECT_GE(rig.presents->presentsDropped.load(), 1u) << "two presents queued behind the first";
    const std::vector<std::uint64_t> all = {1, 2, 3};
    EXPECT_EQ(rig.target.performed, all);
    EXPECT_EQ(rig.target.released, all);
}

TEST(Queues, RepeatedSlotsDoNotMoveTheBarrier) {
    Rig rig;
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    producer.flush();
    rig.workloads->waitForWorkloadId(1);
    rig.workloads->waitForIdle();
    std::uint32_t r, w, b;
    rig.workloads->cursors(r, w, b);
    EXPECT_EQ(b, 0u);
    // The draw state refills the last published slot as repeated and asks for it again.
    const std::uint32_t previous = rig.workloads->previousCursor();
    EXPECT_EQ(previous, 0u);
    rig.workloads->slot(previous).repeated = 1;
    rig.workloads->slot(previous).debugWeight = 0.5f;
    for (int repeat = 1; repeat <= 3; ++repeat) {
        rig.workloads->repeatLastWorkload();
        ASSERT_TRUE(finishesWithin(10s, [&] {
            while (rig.processor.frames < 1 + repeat) std::this_thread::sleep_for(1ms);
        }));
        rig.workloads->waitForIdle();
        rig.workloads->cursors(r, w, b);
        EXPECT_EQ(b, 0u) << repeat;
        EXPECT_EQ(r, 1u) << repeat;
    }
    // A normal slot moves it again.
    producer.flush();
    rig.workloads->waitForWorkloadId(2);
    rig.workloads->waitForIdle();
    rig.workloads->cursors(r, w, b);
    EXPECT_EQ(b, 1u);
}

// The cursors alone: a producer blocked on the barrier goes on when the consumer moves
// it, and stop releases a blocked producer and a waiting consumer for good (what the
// queues' destructors rely on).
TEST(Queues, RingCursorsWaitForTheBarrierAndStopReleasesWaiters) {
    RingCursors ring(0);
    for (int k = 0; k < 3; ++k) ring.advanceWrite();
    std::uint32_t r = 0, w = 0, b = 0;
    ring.snapshot(r, w, b);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(b, 0u);
    std::promise<void> published;
    std::thread producer([&] {
        ring.advanceWrite();  // the next slot is the barrier until the consumer moves it
        published.set_value();
    });
    std::uint32_t index = 9;
    bool more = false;
    ASSERT_TRUE(ring.take(index, &more));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(more);
    ring.advanceBarrier();
    published.get_future().wait();
    producer.join();
    ring.snapshot(r, w, b);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(b, 1u);

    // Slots 1 to 3 are published: the fourth would overwrite the barrier's slot.
    std::thread blocked([&] { ring.advanceWrite(); });
    RingCursors empty(3);
    std::promise<bool> taken;
    std::thread consumer([&] {
        std::uint32_t i = 0;
        taken.set_value(empty.take(i));
    });
    ring.stop();
    empty.stop();
    blocked.join();
    consumer.join();
    EXPECT_FALSE(taken.get_future().get());
    EXPECT_FALSE(empty.take(index)) << "a stopped ring hands out nothing";
}

TEST(Queues, IdleThreadDispatchesOnlyWhileTheOptionIsOn) {
    Rig rig(false);
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    producer.flush();
    rig.workloads->waitForWorkloadId(1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.workloads->idleDispatches.load(), 0u);
    {
        std::lock_guard l(rig.shared.configMutex);
        UserConfiguration user = rig.shared.userConfig;
        user.idleWorkActive = true;
        rig.shared.updateUserConfiguration(user, false);
    }
    producer.present();
    producer.flush();
    rig.workloads->waitForWorkloadId(2);
    ASSERT_TRUE(finishesWithin(10s, [&] {
        while (rig.workloads->idleDispatches.load() < 3) std::this_thread::sleep_for(1ms);
    }));
    std::lock_guard l(rig.shared.configMutex);
    EXPECT_TRUE(rig.shared.configApplied);
}

// Two flushes with no VI between them, the first leaving interpolated frames nobody has
// shown, then a resize: the present that would show them waits for the second
// workload. Waiting in the configuration update for those frames (as a plain "presented
// below ready" rule would) never ends; the queue must go on.
TEST(Queues, ResizeAfterTwoFlushesWithoutAVIDoesNotHang) {
    Rig rig;
    rig.processor.samples = 4;  // every frame, frame 0 included, is published
    rig.target.samples = 4;
    {
        std::lock_guard l(rig.shared.configMutex);
        rig.shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        rig.shared.userConfig.refreshRateTarget = 60;
        rig.shared.configNeedsReset = false;
    }
    std::atomic<bool> writtenOrderWouldWait{false};
    std::atomic<bool> writtenOrderTimedOut{false};
    rig.processor.onPrepare = [&](Workload& slot) {
        if (slot.workloadId != 2) return;
        // Here the configuration update of workload 2 is done. Replay its wait as the
        // plain rule has it, with a time limit.
        std::unique_lock l(rig.shared.interpolationMutex);
        const InterpolationRecord& r = rig.shared.interpolationRecords[rig.shared.currentRecord];
        writtenOrderWouldWait = r.presented < r.ready;
        const bool ended = rig.shared.interpolationCondition.wait_for(l, 300ms, [&] { return r.presented >= r.ready; });
        writtenOrderTimedOut = !ended;
    };
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    producer.flush(30);
    rig.workloads->waitForWorkloadId(1);
    rig.workloads->waitForIdle();
    ASSERT_EQ(rig.shared.currentInterpolation().ready, 2u);
    {
        std::lock_guard l(rig.shared.configMutex);
        rig.shared.setSwapChainSize(1280, 720);
    }
    producer.flush(30);
    producer.present();
    ASSERT_TRUE(finishesWithin(10s, [&] { rig.presents->waitForPresentId(1); }));
    ASSERT_TRUE(finishesWithin(10s, [&] { rig.workloads->waitForWorkloadId(2); }));
    EXPECT_TRUE(writtenOrderWouldWait.load());
    EXPECT_TRUE(writtenOrderTimedOut.load());
    EXPECT_GE(rig.processor.resets.load(), 1);
    rig.presents->waitForIdle();
    EXPECT_GE(rig.presents->framesShown.load(), 1u);
}

TEST(Queues, SixtyPresentsForAGameAtThirty) {
    Rig rig;
    {
        std::lock_guard l(rig.shared.configMutex);
        rig.shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        rig.shared.userConfig.refreshRateTarget = 60;
    }
    rig.start();
    Producer producer{*rig.workloads, *rig.presents};
    const int gameFrames = 10;
    for (int i = 0; i < gameFrames; ++i) {
        producer.flush(30);
        producer.present();
        // One VI per game frame, taken by the present thread before the next.
        ASSERT_TRUE(finishesWithin(10s, [&] { rig.presents->waitForPresentId(producer.presentId); }));
        rig.presents->waitForIdle();
    }
    // Two frames per workload: frame 0 from the framebuffer's target, frame 1 interpolated.
    EXPECT_EQ(rig.processor.frames.load(), 2 * gameFrames);
    EXPECT_EQ(rig.processor.interpolatedFrames.load(), gameFrames);
    EXPECT_EQ(rig.target.drawn.load(), 2 * gameFrames);
    EXPECT_EQ(rig.target.drawnInterpolated.load(), gameFrames);
    EXPECT_EQ(rig.target.violations.load(), 0);
    // Paced to 60 Hz: consecutive presents at least 1/60 s apart, less a millisecond
    // for the clock's grain.
    const auto& times = rig.target.presentTimes;
    ASSERT_EQ(times.size(), std::size_t(2 * gameFrames));
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 15'600'000) << i;
}
