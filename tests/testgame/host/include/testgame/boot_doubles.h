#pragma once
// What the port's callback sets give the test game in a boot test: the audio
// microcode stand-in and controller 1 with a pak. Needs the game's layout.h on
// the include path.
#include "mavlen_core/rdram.h"
#include "mavlen/rsp.h"
#include "osmantle/callbacks.h"

#include "layout.h"

#include <cstdint>

namespace testgame {

// The game's audio "microcode": {magic, input, word count, output}; stores the input's sum.
inline int sum_microcode(std::uint8_t* rdram, std::uint32_t ucode) {
    const std::uint32_t record = 0x80000000u | (ucode & 0x1FFFFFFFu);
    if (mavlen::read_u32(rdram, record) != TG_UCODE_MAGIC) return 0;
    const std::uint32_t input = mavlen::read_u32(rdram, record + 4);
    const std::uint32_t words = mavlen::read_u32(rdram, record + 8);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < words; ++i) sum += mavlen::read_u32(rdram, input + 4 * i);
    mavlen::write_u32(rdram, mavlen::read_u32(rdram, record + 12), sum);
    return 1;
}
inline mavlen::rsp::RspUcodeFunc* get_microcode(const OSTask* task) {
    return task->t.type == TG_TASK_AUDIO ? sum_microcode : nullptr;
}

// Controller 1 with a controller pak; nothing in the other ports.
inline osmantle::input::DeviceInfo device_info(int channel) {
    if (channel == 0) return {1, 2};
    return {};
}

// The buttons held on controller 1 throughout a boot.
constexpr std::uint16_t pad_buttons = 0x9000;

inline bool read_controller(int index, std::uint16_t* buttons, float* x, float* y) {
    if (index != 0) return false;
    *buttons = pad_buttons;
    *x = 0.0f;
    *y = 0.0f;
    return true;
}

} // namespace testgame
