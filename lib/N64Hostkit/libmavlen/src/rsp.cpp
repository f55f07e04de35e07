// The RSP's data memory and tables, and the running of one task on the host.
#include "mavlen/rsp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

uint8_t mavlen_rsp_dmem[MAVLEN_RSP_DMEM_SIZE];
uint16_t mavlen_rsp_reciprocals[MAVLEN_RSP_TABLE_SIZE];
uint16_t mavlen_rsp_inverse_square_roots[MAVLEN_RSP_TABLE_SIZE];

namespace mavlen::rsp {
namespace {

RspCallbacks installed;

// The smallest s >= 0x20001 with a * s^2 >= 2^44. The floating estimate only
// picks the starting point; the exact integer test decides.
std::uint64_t inverse_sqrt_step(std::uint64_t a) {
    constexpr std::uint64_t limit = 1ull << 44;
    std::uint64_t s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit) / static_cast<double>(a))) - 2;
    if (s < 0x20001) s = 0x20001;
    while (s > 0x20001 && a * (s - 1) * (s - 1) >= limit) --s;
    while (a * s * s < limit) ++s;
    return s;
}

} // namespace

void set_callbacks(const RspCallbacks& callbacks) { installed = callbacks; }

void init() {
    mavlen_rsp_reciprocals[0] = 0xFFFF;
    for (std::uint64_t i = 1; i < MAVLEN_RSP_TABLE_SIZE; ++i) {
        mavlen_rsp_reciprocals[i] = static_cast<std::uint16_t>((((1ull << 34) / (i + 512)) + 1) >> 8);
    }
    for (std::uint64_t i = 0; i < MAVLEN_RSP_TABLE_SIZE; ++i) {
        const std::uint64_t a = (i | 0x200) >> (i & 1);
        mavlen_rsp_inverse_square_roots[i] = static_cast<std::uint16_t>((inverse_sqrt_step(a) - 1) >> 1);
    }
}

bool run_task(std::uint8_t* rdram, const OSTask* task) {
    RspUcodeFunc* microcode = installed.get_rsp_microcode ? installed.get_rsp_microcode(task) : nullptr;
    if (microcode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->t.type);
        return false;
    }
    std::memcpy(mavlen_rsp_dmem + task_offset, task, sizeof(OSTask));
    // Physical RAM starts at the emulated RAM's base, and DMEM keeps RAM's word
    // layout, so the aligned copy is a plain one.
    const std::uint32_t data = task->t.ucode_data & 0xFFFFF8u;
    std::memcpy(mavlen_rsp_dmem, rdram + data, data_copy_size);
    const int exit_reason = microcode(rdram, task->t.ucode);
    if (exit_reason == 1) return true;
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->t.type, exit_reason);
    return false;
}

} // namespace mavlen::rsp
