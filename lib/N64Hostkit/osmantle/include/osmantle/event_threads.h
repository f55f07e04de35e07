#pragma once
// The host threads standing in for the video interface, the graphics pipeline
// and the signal processor, and the actions the Gfx Thread takes.
#include "mavlen_core/window.h"
#include "osmantle/task.h"
#include "osmantle/vi.h"

#include <cstdint>
#include <memory>
#include <semaphore>
#include <variant>

namespace osmantle {

struct SpTaskAction {
    OSTask task;  // a copy: the game may reuse its record
};
struct ScreenUpdateAction {
    ViRegisters regs;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    std::uint32_t framebuffer;
};
// Released once the Gfx Thread has taken every action queued before it.
struct FenceAction {
    std::shared_ptr<std::binary_semaphore> taken;
};
using GfxAction =
    std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction, FenceAction>;

// Starts the Gfx and SP task threads, waits until both are ready, then starts
// the VI Thread; when the renderer could not be set up, shows why and throws.
void start_event_threads(std::uint8_t* rdram, mavlen::WindowHandle window);
// At shutdown, after mavlen::exit_flag: the Gfx Thread (which waits for
// mavlen::renderer_shutdown_signal), the VI Thread, then the SP Task Thread.
void join_event_threads();

// Waits until the Gfx Thread has taken every action queued before the call;
// returns at once when that thread is not running, or when the process ends.
// The game start calls it so that no launcher frame is still being drawn into
// guest memory once the game's own code is there.
void drain_gfx_actions();

// osSpTaskStartGo: a graphics task goes to the Gfx Thread, any other to the SP Task Thread.
void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task_address);

} // namespace osmantle
