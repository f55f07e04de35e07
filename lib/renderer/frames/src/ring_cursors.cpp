/*
 * Hands ring slots from one producer to one consumer with three cursors under one mutex. The
 * producer fills the slot at write and advances, the consumer takes slots at read, and the barrier
 * follows as slots are finished with. Stopping wakes both sides.
 */
#include "frames/ring_cursors.h"

namespace Lumra {

void RingCursors::advanceWrite() {
    std::unique_lock lock(mutex_);
    const std::uint32_t next = (write_ + 1) % slotCount;
    producerWaiting_ = true;
    // The ring is full when the next slot is the barrier, so the producer waits for the consumer
    // to finish one.
    barrierMoved_.wait(lock, [&] { return next != barrier_ || stopped_; });
    producerWaiting_ = false;
    write_ = next;
    lock.unlock();
    published_.notify_all();
}

void RingCursors::repeatLast() {
    {
        std::lock_guard lock(mutex_);
        // Steps read back to the last written slot, so take returns it again although write has
        // not moved.
        read_ = (write_ + slotCount - 1) % slotCount;
    }
    published_.notify_all();
}

std::uint32_t RingCursors::previous() {
    std::lock_guard lock(mutex_);
    return (write_ + slotCount - 1) % slotCount;
}

std::uint32_t RingCursors::write() {
    std::lock_guard lock(mutex_);
    return write_;
}

bool RingCursors::take(std::uint32_t& index, bool* more) {
    std::unique_lock lock(mutex_);
    published_.wait(lock, [&] { return read_ != write_ || stopped_; });
    // Stopping wins over slots still queued; those are not handed out.
    if (stopped_) return false;
    index = read_;
    read_ = (read_ + 1) % slotCount;
    if (more != nullptr) *more = read_ != write_;
    return true;
}

bool RingCursors::pending() {
    std::lock_guard lock(mutex_);
    return read_ != write_;
}

void RingCursors::advanceBarrier() {
    {
        std::lock_guard lock(mutex_);
        barrier_ = (barrier_ + 1) % slotCount;
    }
    barrierMoved_.notify_all();
}

void RingCursors::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    published_.notify_all();
    barrierMoved_.notify_all();
}

bool RingCursors::producerWaiting() {
    std::lock_guard lock(mutex_);
    return producerWaiting_;
}

std::uint32_t RingCursors::snapshot(std::uint32_t& read, std::uint32_t& write, std::uint32_t& barrier) {
    std::lock_guard lock(mutex_);
    read = read_;
    write = write_;
    barrier = barrier_;
    // Counts the slots written but not yet released. With slotCount 4, write 1 and barrier 2 it
    // gives (1 + 4 - 3) % 4 = 2, the slots 3 and 0.
    return (write_ + slotCount - (barrier_ + 1) % slotCount) % slotCount;
}

} // namespace Lumra
