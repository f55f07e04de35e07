/*
 * Decides how many output frames one game frame yields, renders them and hands them to the present
 * thread. run() calls plan(), which advances gameTime; while interpolating, the loop in run()
 * moves outputTime one step per frame, rendered or skipped, so a leftover carries into the next
 * call. Progress is shared through two records under interpolationMutex: this side raises ready
 * and waits on presented before reusing a target. Such a wait makes a later plan() one frame
 * shorter.
 */
#include "frames/interpolation_schedule.h"

#include <algorithm>

namespace Lumra {

InterpolationSchedule::Plan InterpolationSchedule::plan(const ScheduleInput& in) {
    Plan p;
    if (in.targetRate == 0) {
        p.count = 1;
    } else if (in.gameRate == 0 || in.repeated || in.targetRate <= in.gameRate || !in.hasShownFramebuffer) {
        p.count = 1;
        gameTime = outputTime = 0;
        lastGameRate = in.gameRate;
        lastTargetRate = in.targetRate;
    } else {
        p.interpolating = true;
        if (in.gameRate != lastGameRate || in.targetRate != lastTargetRate) {
            gameTime = outputTime = 0;
            lastGameRate = in.gameRate;
            lastTargetRate = in.targetRate;
        }
        // One game frame is worth targetRate units and one output frame gameRate units, so the
        // remainder of the division is kept in whole numbers. At 24 to 60, a span of 60 gives 2
        // frames and leaves outputTime at 48; the next span is 120 - 48 = 72 and gives 3.
        gameTime += in.targetRate;
        const std::uint64_t span = gameTime > outputTime ? gameTime - outputTime : 0;
        // At least one frame: the game time always runs a target span ahead.
        p.count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(span / in.gameRate));
        // The first frame is the one dropped: outputTime still moves past it, so the others keep
        // their weights. With a count of 1 the flag stays set for a later plan.
        if (p.count >= 2 && waitedForPresent) {
            outputTime += in.gameRate;
            p.count -= 1;
            waitedForPresent = false;
        }
    }
    if (p.interpolating) {
        p.deltaTime = 1.0f / float(in.targetRate);
    } else {
        p.deltaTime = in.gameRate != 0 ? 1.0f / float(in.gameRate) : 1.0f / 30.0f;
    }
    return p;
}

InterpolationSchedule::Result InterpolationSchedule::run(const ScheduleInput& in, SharedResources& shared,
                                                         const ScheduleHost& host) {
    Result result;
    const Plan p = plan(in);
    result.plan = p;
    const std::uint32_t count = p.count;
    {
        std::lock_guard lock(shared.configMutex);
        shared.gameRate = in.gameRate;
    }

    // The record the present thread follows.
    InterpolationRecord old;
    bool switched = false;
    {
        std::unique_lock lock(shared.interpolationMutex);
        if (in.presentId == lastPresentId) {
            if (p.interpolating) {
                // Resetting a half-presented record would upset the present thread's count, so
                // wait until it has shown nothing from it or caught up with ready.
                shared.interpolationCondition.wait(lock, [&] {
                    const InterpolationRecord& r = shared.interpolationRecords[shared.currentRecord];
                    return r.presented == 0 || r.presented >= r.ready;
                });
            }
            old = shared.interpolationRecords[shared.currentRecord];
        } else {
            old = shared.interpolationRecords[shared.currentRecord];
            shared.currentRecord = 1 - shared.currentRecord;
            lastPresentId = in.presentId;
            switched = true;
        }
        shared.interpolationRecords[shared.currentRecord] = {0, 0, count, false};
        // Without multisampling the first frame uses no separate target: count 3 reserves 2,
        // otherwise 3. The callback runs with interpolationMutex held.
        const std::uint32_t needed = (p.interpolating && in.sampleCount >= 2) ? count : count - 1;
        if (host.reserveTargets) host.reserveTargets(needed);
        shared.interpolationCondition.notify_all();
    }

    const std::int64_t gameFrame = in.gameRate != 0 ? std::int64_t(1000000 / in.gameRate) : 0;
    const std::int64_t start = host.elapsedMicroseconds();
    // Time already used counts against the game frame: at 20 Hz with start 5000, remaining is
    // 45000 and three frames get 15000 each.
    const std::int64_t remaining = gameFrame - start;
    const std::int64_t perFrame = remaining / std::int64_t(count);
    std::int64_t processingSum = 0;
    std::int64_t processedFrames = 0;
    bool skipped = false;
    bool cutShort = false;
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < count && !cutShort; ++i) {
        if (i >= 1 && gameFrame != 0) {
            const std::int64_t elapsed = host.elapsedMicroseconds() - start;
            const std::int64_t average = processedFrames != 0 ? processingSum / processedFrames : 0;
            // Skips a frame that is past its slot or whose average render time would overrun the
            // game frame. Frame 0 is exempt, so something is rendered on each call. outputTime
            // advances but j does not, which keeps target indices contiguous.
            if (elapsed > std::int64_t(i) * perFrame || elapsed + average > remaining) {
                outputTime += in.gameRate;
                skipped = true;
                cutShort = false;
                continue;
            }
        }
        OutputFrame frame;
        frame.frameIndex = i;
        frame.deltaTime = p.deltaTime;
        frame.interpolating = p.interpolating;
        std::uint64_t nextOutputTime = outputTime;
        if (p.interpolating) {
            const float target = float(in.targetRate);
            // The weights place the start and end of this frame between the two game frames. At 24
            // to 60 with gameTime 120 and outputTime 48, they are -0.2, clamped to 0, and 0.2.
            frame.previousWeight =
                std::clamp((float(outputTime) + target - float(gameTime)) / target, 0.0f, 1.0f);
            frame.currentWeight =
                std::clamp((float(outputTime) + float(in.gameRate) + target - float(gameTime)) / target, 0.0f, 1.0f);
            nextOutputTime = outputTime + in.gameRate;
        } else if (in.repeated) {
            frame.previousWeight = 1.0f - in.debugWeight;
            frame.currentWeight = in.debugWeight;
        } else {
            frame.previousWeight = 0.0f;
            frame.currentWeight = 1.0f;
        }
        const bool separateTarget = p.interpolating && (in.sampleCount >= 2 || i >= 1);
        if (separateTarget) {
            frame.targetIndex = j + 1;
            // Target indices restart at 1 on each run, so both records use the same targets.
            if (switched && old.ready > j) {
                // The previous record's frame j may still be on its way to the screen.
                std::unique_lock lock(shared.interpolationMutex);
                const std::uint32_t previousRecord = 1 - shared.currentRecord;
                if (shared.interpolationRecords[previousRecord].presented <= j) {
                    waitedForPresent = true;
                    shared.interpolationCondition.wait(
                        lock, [&] { return shared.interpolationRecords[previousRecord].presented > j; });
                }
            }
            j += 1;
        }
        const std::int64_t t0 = host.elapsedMicroseconds();
        host.render(frame);
        const std::int64_t t1 = host.elapsedMicroseconds();
        result.rendered += 1;
        if (i == 0 && host.firstFrameSubmitted) host.firstFrameSubmitted();
        if (separateTarget) {
            const bool more = i + 1 < count;
            const bool pending = more && host.newerWorkloadPending && host.newerWorkloadPending();
            std::lock_guard lock(shared.interpolationMutex);
            InterpolationRecord& rec = shared.interpolationRecords[shared.currentRecord];
            rec.final = more && pending;
            rec.ready += 1;
            if (more && pending) {
                // Counts the abandoned frames as done, so outputTime ends where a full run would
                // leave it.
                nextOutputTime += std::uint64_t(count - i - 1) * in.gameRate;
                cutShort = true;
            }
            shared.interpolationCondition.notify_all();
        } else {
            cutShort = false;
        }
        processingSum += t1 - t0;
        processedFrames += 1;
        outputTime = nextOutputTime;
    }
    // A skip leaves ready lower than planned, so final tells the present thread that no more
    // frames follow. A run cut short has already set it in the loop.
    if (skipped && !cutShort) {
        std::lock_guard lock(shared.interpolationMutex);
        shared.interpolationRecords[shared.currentRecord].final = true;
        shared.interpolationCondition.notify_all();
    }
    result.skipped = skipped;
    result.cutShort = cutShort;
    return result;
}

} // namespace Lumra
