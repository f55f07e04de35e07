#pragma once
// Runs a piece of code in a forked child and collects what it printed and how
// it ended, for paths that end the process.
#include <functional>
#include <string>

namespace runtime_test {

struct ChildResult {
    bool exited = false;     // ended through exit rather than a signal
    int exit_status = -1;
    int signal = 0;
    std::string out;         // standard output
    std::string err;         // standard error
};

// The child runs `body` and exits with status 0 when it returns.
ChildResult run_in_child(const std::function<void()>& body);

} // namespace runtime_test
