// The Timer Thread: keeps the pending timers ordered by expiry and posts each
// timer's message when it expires, re-arming periodic timers.
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"
#include "osmantle/timers.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <set>
#include <thread>
#include <unordered_map>

namespace osmantle {
namespace {

// Never destroyed: the detached Timer Thread waits on it until the process ends.
moodycamel::BlockingConcurrentQueue<TimerAction>& timer_actions() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<TimerAction>();
    return *queue;
}

// Pending timers, owned by the Timer Thread: ordered by expiry, then by record address.
class PendingTimers {
public:
    bool empty() const { return order_.empty(); }

    void apply(const TimerAction& action) {
        if (const auto* add = std::get_if<AddTimerAction>(&action)) {
            insert(*add);
        } else {
            erase(std::get<RemoveTimerAction>(action).timer);
        }
    }

    // Setting a timer that is already pending re-arms it with the new expiry,
    // interval and message, as the console's osSetTimer does.
    void insert(const AddTimerAction& timer) {
        erase(timer.timer);
        by_address_.emplace(timer.timer, timer);
        order_.emplace(timer.value, timer.timer);
    }

    void erase(std::uint32_t timer) {
        auto it = by_address_.find(timer);
        if (it == by_address_.end()) return;
        order_.erase({it->second.value, timer});
        by_address_.erase(it);
    }

    AddTimerAction take_earliest() {
        const std::uint32_t timer = order_.begin()->second;
        const AddTimerAction taken = by_address_.at(timer);
        erase(timer);
        return taken;
    }

private:
    std::set<std::pair<std::uint64_t, std::uint32_t>> order_;
    std::unordered_map<std::uint32_t, AddTimerAction> by_address_;
};

void fire(PendingTimers& pending, AddTimerAction timer) {
    if (timer.queue != 0) post_external_message(timer.queue, timer.message, false, true);
    if (timer.interval != 0) {
        // Re-armed from the moment it fired, so a late expiry delays the later ones.
        timer.value = timer.interval + current_count();
        pending.insert(timer);
    }
}

void timer_thread_body() {
    name_host_thread("Timer Thread");
    set_host_thread_level(3);
    auto& actions = timer_actions();
    PendingTimers pending;
    for (;;) {
        TimerAction action;
        while (actions.try_dequeue(action)) pending.apply(action);
        while (pending.empty()) {
            actions.wait_dequeue(action);
            pending.apply(action);
        }
        const AddTimerAction earliest = pending.take_earliest();
        const auto remaining = count_to_time_point(earliest.value) - std::chrono::steady_clock::now();
        if (remaining > std::chrono::steady_clock::duration::zero()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(remaining);
            if (actions.wait_dequeue_timed(action, wait)) {
                pending.insert(earliest);
                pending.apply(action);
                continue;
            }
        }
        fire(pending, earliest);
    }
}

} // namespace

void add_timer(const AddTimerAction& action) { timer_actions().enqueue(action); }

void remove_timer(std::uint32_t timer) { timer_actions().enqueue(RemoveTimerAction{timer}); }

void start_timer_thread(std::uint8_t*) { std::thread(timer_thread_body).detach(); }

} // namespace osmantle
