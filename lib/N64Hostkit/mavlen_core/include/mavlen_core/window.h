#pragma once
// The game window as the runtime start opens it and hands it to the
// operating-system layer.
#include <cstdint>

namespace mavlen {

struct WindowHandle {
    void* window = nullptr;
    std::uint32_t thread_id = 0xFFFFFFFFu;  // the thread that owns the window
    bool operator==(const WindowHandle&) const = default;
};

// No window yet: the runtime start then opens one itself.
constexpr WindowHandle empty_window_handle{};

// The port's video set; each member may be null.
struct GfxCallbacks {
    using VideoData = void*;  // the port's own, passed back unchanged
    VideoData (*init_video)() = nullptr;
    WindowHandle (*open_window)(VideoData data) = nullptr;
    // Handles pending window and input events; the program's only event pump.
    void (*pump_events)(VideoData data) = nullptr;
};

} // namespace mavlen
