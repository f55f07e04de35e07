#pragma once
// Cases that could block for ever (a FIFO opened for reading): each runs on a
// thread of its own and fails instead of hanging the suite.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace test_support {

template <typename F> auto within(std::chrono::seconds limit, F body) {
    auto task = std::async(std::launch::async, body);
    if (task.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "blocked for more than " << limit.count() << " s";
        std::_Exit(2);  // the blocked thread cannot be joined
    }
    return task.get();
}

} // namespace test_support
