// Contexts opened and closed from two threads, and shutdown while another
// thread holds a context open (it must not wait on a context while holding
// the registry). Run under ThreadSanitizer too.
#include "context_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

using namespace mavlenui;

namespace {

class ContextThreadsTest : public ui_test::ContextTest {};

TEST_F(ContextThreadsTest, TwoThreadsShareContexts) {
    ContextId contexts[2] = {create_context(), create_context()};
    std::atomic<int> made{0};
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 2000; ++i) {
            ContextId c = contexts[rng() % 2];
            c.open();
            EXPECT_EQ(get_current_context(), c);
            Style* s = c.create_style();
            s->set_width(float(i), Unit::Px);
            ResourceId id = s->get_resource_id();
            EXPECT_EQ(id.get(), s);
            if (rng() % 2)
                c.destroy_resource(id);
            c.set_captures_input(i % 2 == 0);
            made.fetch_add(1, std::memory_order_relaxed);
            c.close();
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(made.load(), 4000);
    destroy_context(contexts[0]);
    destroy_context(contexts[1]);
}

TEST_F(ContextThreadsTest, ShutdownWhileAnotherThreadHoldsAContext) {
    // Shutdown takes the contexts in the order they were made: `other` first,
    // then it waits for `held`, which the holder keeps open.
    ContextId other = create_context();
    ContextId held = create_context();
    Rml::ElementDocument* doc = held.get_document();
    std::promise<void> opened;
    std::atomic<bool> saw_registry{false};
    std::thread holder([&] {
        held.open();
        opened.set_value();
        // Once `other` is torn down the shutdown is at this context.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (other.captures_input() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The registry answers meanwhile, and this context is not torn down under its holder.
        saw_registry = !other.captures_input() && get_context_from_document(doc) == held;
        held.captures_input();
        held.close();
    });
    opened.get_future().wait();
    auto shutdown = std::async(std::launch::async, [] { destroy_all_contexts(); });
    bool finished = shutdown.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "shutdown deadlocked";
        std::_Exit(1);
    }
    holder.join();
    EXPECT_TRUE(saw_registry);
    EXPECT_FALSE(held.captures_input());
    EXPECT_FALSE(other.captures_input());
}

} // namespace
