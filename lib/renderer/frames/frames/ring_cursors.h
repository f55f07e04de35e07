#pragma once
// The read, write and barrier cursors of a four-slot ring that one producer fills and
// one consumer thread drains: the producer publishes the slot at the write cursor and
// waits (without spinning) while the next slot is the barrier, the slot the consumer
// finished last and may still be read; the consumer waits for a published slot, and
// moves the barrier when it is done with one. stop wakes every waiter for good.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Lumra {

class RingCursors {
public:
    static constexpr std::uint32_t slotCount = 4;

    explicit RingCursors(std::uint32_t barrier) : barrier_(barrier % slotCount) {}

    // Producer.
    void advanceWrite();
    // Makes the consumer take the last published slot again.
    void repeatLast();
    std::uint32_t previous();
    std::uint32_t write();

    // Consumer: waits for a published slot and takes it; false once stopped. `more`
    // tells whether another slot is published behind it.
    bool take(std::uint32_t& index, bool* more = nullptr);
    // A published slot waits to be taken.
    bool pending();
    void advanceBarrier();

    void stop();
    // The producer is in advanceWrite, waiting for the barrier to move (or woken
    // and not yet past it).
    bool producerWaiting();
    // The three cursors; returns the slots published and not yet finished.
    std::uint32_t snapshot(std::uint32_t& read, std::uint32_t& write, std::uint32_t& barrier);

private:
    std::mutex mutex_;
    // Wakes the consumer on a publication, the producer on a moved barrier.
    std::condition_variable published_, barrierMoved_;
    std::uint32_t read_ = 0, write_ = 0, barrier_;
    bool stopped_ = false;
    bool producerWaiting_ = false;
};

} // namespace Lumra
