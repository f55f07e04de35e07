#pragma once
// Signal-processor tasks other than graphics (the audio tasks), run on the
// host by a translated copy of their microcode that the port chooses per task.
#include "mavlen/rsp_memory.h"
#include "osmantle/task.h"

#include <cstdint>

namespace mavlen::rsp {

using RspUcodeFunc = int(std::uint8_t* rdram, std::uint32_t ucode_address);

struct RspCallbacks {
    // The microcode for the task, or null when there is none.
    RspUcodeFunc* (*get_rsp_microcode)(const OSTask* task) = nullptr;
};

// Kept for the task runner; installed once by the runtime start.
void set_callbacks(const RspCallbacks& callbacks);

// Where a task is staged in the data memory.
constexpr std::uint32_t task_offset = 0xFC0;
constexpr std::uint32_t data_copy_size = 0xF80;

// Builds the reciprocal and inverse-square-root tables; once, before the first task.
void init();

// Stages the task record and its data in the data memory and runs the task's
// microcode. False (with a message on standard error) when there is no
// microcode for it or the microcode ended abnormally.
bool run_task(std::uint8_t* rdram, const OSTask* task);

} // namespace mavlen::rsp
