#pragma once
// What a test that boots the translated test game through the runtime start
// hands it: the port's two natives at fixed addresses, and the translated
// entry function. Needs the translated code (testgame_code.h) and the game's
// layout.h on the include path.
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen/start.h"
#include "testgame_code.h"

#include "layout.h"

#include <cstdint>
#include <cstdio>

namespace testgame {

inline void print_n(std::uint8_t* rdram, mavlen_context* ctx) {
    const auto text = static_cast<std::uint32_t>(ctx->r4);
    const auto count = static_cast<std::uint32_t>(ctx->r5);
    for (std::uint32_t i = 0; i < count; ++i) std::putchar(mavlen::read_u8(rdram, text + i));
    std::fflush(stdout);
}
inline void exit_native(std::uint8_t*, mavlen_context*) { mavlen::quit(); }
// The game calls it after frames it wants looked at (scene.h); here nobody looks.
inline void checkpoint_native(std::uint8_t*, mavlen_context*) {}
inline const mavlen_ManualPatchSymbol port_natives[] = {
    {0x8F000000u, print_n}, {0x8F000004u, exit_native}, {0x8F000008u, checkpoint_native}, {0, nullptr}};

// The translated entry function, found as boot finds the code it copies: in the
// section that the ROM holds at the boot code's offset.
inline mavlen_func_t translated_entry() {
    for (std::uint64_t i = 0; i < testgame_code_num_code_sections; ++i) {
        const mavlen_SectionTableEntry& s = testgame_code_section_table[i];
        if (s.rom_addr != TG_ROM_CODE_OFFSET) continue;
        for (std::uint64_t f = 0; f < s.num_funcs; ++f)
            if (s.ram_addr + s.funcs[f].offset == TG_ENTRY_ADDRESS) return s.funcs[f].func;
    }
    return nullptr;
}

} // namespace testgame
