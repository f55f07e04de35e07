#pragma once
// The program's own file mapped read-only and locked into memory, so that the
// pages of its translated code never have to come back from disk mid-frame.
#include <cstdint>

namespace port {

struct PreloadedExecutable {
    int file = -1;              // descriptor of the executable
    bool limit_raised = false;  // the soft lock limit was raised by `size`
    std::uint64_t size = 0;     // bytes of the file
    void* view = nullptr;       // the mapping
};

// True when the whole file is mapped and locked. On failure one message on
// standard error, everything taken is released and the record is cleared.
bool preload_executable(PreloadedExecutable& preload);
// Unlocks and unmaps the view, closes the file, lowers the lock limit again
// and clears the record; a cleared record is left alone.
void release_preloaded_executable(PreloadedExecutable& preload);

} // namespace port
