/*
 * Brings CPU vectors into GPU buffers in two stages: a thread of its own copies the pending ranges
 * into mapped staging buffers, while the caller records commands that copy the same ranges on to
 * the GPU buffers. submit() sizes the buffers, sets pending_ and wakes the thread; the caller then
 * records the before barriers, the copies and the after barriers, in that order. The recorded
 * copies read staging memory only when the list executes, so waitForCopies() has to return before
 * the list is handed to the GPU. uploadMutex_ guards the upload list, pendingMutex_ the pending_
 * flag.
 */
#include "gpu/buffer_uploader.h"

#include "workers/render_worker.h"
#include "workers/thread.h"

#include <cstring>

namespace Lumra {

BufferPair::~BufferPair() {
    // Views before the buffer they view.
    formattedViews.clear();
    gpuBuffer.reset();
    uploadBuffer.reset();
}

BufferUploader::BufferUploader(tavel::RenderDevice* device) : device_(device) {
    thread_ = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Cleared under the lock the thread waits with, so the change cannot fall between its
        // check of the condition and its sleep, which would lose the wake-up and hang the join.
        std::lock_guard<std::mutex> lock(uploadMutex_);
        running_ = false;
    }
    wakeCondition_.notify_all();
    thread_.join();
    uploads_.clear();
}

// Half as much again as needed, rounded up to a multiple of 256, so a slowly growing vector does
// not get new buffers each time: 1000 bytes give 1500, then 1536. 256 is also the minimum, even
// for 0 bytes.
std::uint64_t BufferUploader::capacityFor(std::uint64_t needed) {
    std::uint64_t capacity = 3 * needed / 2;
    if (capacity <= 256) return 256;
    return (capacity + 255) / 256 * 256;
}

void BufferUploader::prepareBuffers() {
    for (Upload& upload : uploads_) {
        BufferPair* pair = upload.pair;
        if (pair == nullptr) continue;
        const std::uint64_t needed = upload.stride * upload.range.end;
        // A pair without a GPU buffer gets one even when its upload has no work, so there is
        // something to bind; an existing one is replaced only when the range's end no longer fits.
        if (pair->gpuBuffer != nullptr && (!upload.hasWork() || pair->capacity >= needed)) continue;
        // The views go before the buffer they view, which the assignments below destroy. No
        // command list still executing may use the old buffers at this point.
        pair->formattedViews.clear();
        pair->capacity = capacityFor(needed);
        pair->uploadBuffer = device_->createBuffer(tavel::RenderBufferDesc::UploadBuffer(pair->capacity));
        pair->gpuBuffer = device_->createBuffer(tavel::RenderBufferDesc::DefaultBuffer(pair->capacity, upload.bufferFlags));
        for (tavel::RenderFormat format : upload.formats)
            pair->formattedViews.push_back(pair->gpuBuffer->createBufferFormattedView(format));
        // New buffers hold nothing yet: the whole vector goes up.
        upload.range.begin = 0;
    }
}

void BufferUploader::submit(const std::vector<Upload>& uploads) {
    {
        std::lock_guard<std::mutex> lock(uploadMutex_);
        // The list is copied but its data pointers are not followed here: the source vectors must
        // stay in place and unchanged until waitForCopies() returns.
        if (&uploads != &uploads_) uploads_ = uploads;
        prepareBuffers();
        // Taken inside uploadMutex_, the same order as in the thread's wait condition; the reverse
        // order could deadlock.
        std::lock_guard<std::mutex> pendingLock(pendingMutex_);
        pending_ = true;
    }
    wakeCondition_.notify_all();
}

void BufferUploader::copyIntoStaging() {
    for (const Upload& upload : uploads_) {
        if (!upload.hasWork() || upload.pair == nullptr) continue;
        // Staging keeps the layout of the source vector, so one offset serves source, staging and
        // GPU buffer: elements 10 to 14 at a stride of 16 are bytes 160 to 224.
        const std::uint64_t first = upload.range.begin * upload.stride;
        const std::uint64_t last = upload.range.end * upload.stride;
        auto* mapped = static_cast<std::uint8_t*>(upload.pair->uploadBuffer->map());
        if (mapped != nullptr) {
            std::memcpy(mapped + first, static_cast<const std::uint8_t*>(upload.data) + first, last - first);
            const tavel::RenderRange written{first, last};
            upload.pair->uploadBuffer->unmap(0, &written);
        }
    }
}

void BufferUploader::threadLoop() {
    Thread::setCurrentThreadName("Lumra Buffer");
    while (running_) {
        std::unique_lock<std::mutex> lock(uploadMutex_);
        // The condition is tested before sleeping, so a submit made before the thread gets here is
        // still seen.
        wakeCondition_.wait(lock, [this] {
            std::lock_guard<std::mutex> pendingLock(pendingMutex_);
            return !running_ || pending_;
        });
        // Stopping wins over pending work: copies not yet begun are dropped.
        if (!running_) break;
        // Runs with uploadMutex_ held, so another submit() blocks until this batch is in staging
        // and cannot replace the list or buffers under it.
        copyIntoStaging();
        {
            std::lock_guard<std::mutex> pendingLock(pendingMutex_);
            pending_ = false;
        }
        doneCondition_.notify_all();
    }
}

void BufferUploader::recordBarriers(RenderWorker* worker, tavel::RenderBufferAccessBits access,
                                    tavel::RenderBarrierStages stages) {
    thread_local std::vector<tavel::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload& upload : uploads_) {
        if (upload.hasWork() && upload.pair != nullptr)
            barriers.push_back({upload.pair->gpuBuffer.get(), access});
    }
    // Without work nothing is recorded, not even an empty barrier.
    if (!barriers.empty())
        worker->commandList->barriers(stages, barriers.data(), std::uint32_t(barriers.size()), nullptr, 0);
}

void BufferUploader::commandListBeforeBarriers(RenderWorker* worker) {
    recordBarriers(worker, tavel::RenderBufferAccess::WRITE, tavel::RenderBarrierStage::COPY);
}

void BufferUploader::commandListAfterBarriers(RenderWorker* worker) {
    recordBarriers(worker, tavel::RenderBufferAccess::READ,
                   tavel::RenderBarrierStage::GRAPHICS | tavel::RenderBarrierStage::COMPUTE |
                       tavel::RenderBarrierStage::COPY);
}

void BufferUploader::commandListCopyResources(RenderWorker* worker) {
    for (const Upload& upload : uploads_) {
        if (!upload.hasWork() || upload.pair == nullptr) continue;
        const std::uint64_t offset = upload.range.begin * upload.stride;
        worker->commandList->copyBufferRegion({upload.pair->gpuBuffer.get(), offset},
                                              {upload.pair->uploadBuffer.get(), offset},
                                              (upload.range.end - upload.range.begin) * upload.stride);
    }
}

// Waits for the CPU copies into staging only, not for the GPU; returns at once when nothing is
// pending.
void BufferUploader::waitForCopies() {
    std::unique_lock<std::mutex> lock(pendingMutex_);
    doneCondition_.wait(lock, [this] { return !pending_; });
}

} // namespace Lumra
