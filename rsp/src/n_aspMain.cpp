// The audio microcode stand-in (n_aspMain.h).
#include "rsp/n_aspMain.h"

#include "mavlen_core/rdram.h"
#include "mavlen/rsp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int normal_end = 1;
constexpr int abnormal_end = 3;
constexpr std::uint32_t ram_base = 0x80000000u;

// The word is taken in host byte order, and memcpy avoids reading DMEM through a cast pointer.
std::uint32_t dmem_word(std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, mavlen_rsp_dmem + offset, sizeof v);
    return v;
}

// The K0 address of a physical or K0/K1 address, when [address, address + size) lies in RAM.
bool ram_range(std::uint32_t address, std::uint64_t size, std::uint32_t& k0) {
    // Dropping the top three bits maps a K0 and a K1 address to the same place: 0xA0001000 becomes
    // 0x1000, and k0 ends as 0x80001000. size is 64-bit, so the sum below cannot wrap.
    const std::uint32_t physical = address & 0x1FFFFFFFu;
    if (physical + size > mavlen::rdram_accessible_size) return false;
    k0 = ram_base | physical;
    return true;
}

int fail(const char* what, std::uint32_t value) {
    std::fprintf(stderr, "Audio task: %s 0x%08X\n", what, value);
    return abnormal_end;
}

} // namespace

extern "C" int n_aspMain(uint8_t* rdram, uint32_t) {
    const std::uint32_t data = dmem_word(mavlen::rsp::task_offset + 0x30);
    const std::uint32_t size = dmem_word(mavlen::rsp::task_offset + 0x34);
    std::uint32_t list;
    if (!ram_range(data, size, list)) return fail("command list outside RAM at", data);
    // Tone and phase start at zero in each task and carry over from command to command, so a tone
    // continued from an earlier task needs a PHASE first.
    std::int32_t amplitude = 0;
    std::uint32_t step = 0, phase = 0;
    // Whole commands only: a size of 0 or leftover bytes end in the failure after the loop.
    for (std::uint32_t at = 0; at + 8 <= size; at += 8) {
        const std::uint32_t w0 = mavlen::read_u32(rdram, list + at);
        const std::uint32_t w1 = mavlen::read_u32(rdram, list + at + 4);
        switch (w0 >> 24) {
        case SG_ACMD_END: return normal_end;
        case SG_ACMD_TONE:
            amplitude = static_cast<std::int16_t>(w0 & 0xFFFFu);
            step = w1;
            break;
        case SG_ACMD_PHASE: phase = w1; break;
        case SG_ACMD_RENDER: {
            const std::uint32_t frames = w0 & 0xFFFFu;
            std::uint32_t out;
            if (!ram_range(w1, 4ull * frames, out)) return fail("output outside RAM at", w1);
            // With amplitude 1000, step 0x40000000 and phase 0, four frames give 0, 1000, 0, -1000
            // and phase wraps back to 0; the next RENDER goes on from there.
            for (std::uint32_t i = 0; i < frames; ++i, phase += step) {
                const double angle = 2.0 * M_PI * static_cast<double>(phase) / 4294967296.0;
                const auto s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(angle)));
                mavlen::write_u16(rdram, out + 4 * i, static_cast<std::uint16_t>(s));
                mavlen::write_u16(rdram, out + 4 * i + 2, static_cast<std::uint16_t>(s));
            }
            break;
        }
        default: return fail("unknown command", w0);
        }
    }
    return fail("command list without an end, size", size);
}
