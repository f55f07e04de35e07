#pragma once
// The synthetic game's code and the patch image in unicorn, as the runtime
// places them, for runs that the translated ones are checked against.
#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"
#include "patch_tables.h"
#include "synthgame_code.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The game's code from `rom` and the patch image at their addresses. The
// image's calls of game functions carry no target: the relocation table says
// where they go (section row and offset).
inline void load_patched_game(mips_harness::UnicornMachine& m, const std::vector<std::uint8_t>& rom) {
    m.write(0x80000400, std::vector<std::uint8_t>(rom.begin() + 0x1000, rom.begin() + 0x101000));
    m.write(0x80801000, std::vector<std::uint8_t>(patch_image, patch_image + sizeof patch_image));
    for (const mavlen_SectionTableEntry& s : std::span(patch_section_table, 3)) {
        for (std::uint64_t i = 0; i < s.num_relocs; ++i) {
            const mavlen_RelocEntry& e = s.relocs[i];
            if (e.target_section == 0xFFFE) continue;
            const std::uint32_t target = synthgame_code_section_table[e.target_section].ram_addr + e.target_section_offset;
            const std::uint32_t at = s.ram_addr + e.offset;
            m.write32(at, (m.read32(at) & 0xFC000000u) | ((target >> 2) & 0x03FFFFFFu));
        }
    }
}

// Calls through the address of a replaced game function reach its patch, as
// the function map makes them: a jump to the patch at that address. The game
// address is the one the patch's name carries.
inline void redirect_replaced_functions(mips_harness::UnicornMachine& m, const char* patch_elf) {
    const std::optional<mips_harness::ElfFile> elf = mips_harness::ElfFile::load(patch_elf);
    if (!elf) return;
    for (const mips_harness::ElfSymbol& sym : elf->symbols()) {
        if (sym.value < 0x80802420u || sym.value >= 0x80804AD8u || !sym.name.starts_with("func_") || sym.name.size() < 14)
            continue;
        const std::uint32_t game = static_cast<std::uint32_t>(std::stoul(sym.name.substr(5, 8), nullptr, 16));
        m.write32(game, 0x08000000u | ((sym.value >> 2) & 0x03FFFFFFu));
        m.write32(game + 4, 0);
    }
}
