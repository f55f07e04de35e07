/*
 * Builds a copy of a linked program's loaded sections as if each had been linked at another
 * address. move_sections first copies the sections and records how far each one moves, then
 * patches every relocated word by the distance of the section its symbol is in. The distances must
 * all be known before the patching, since code may refer to a later section.
 */
#include "mips_harness/moved_image.h"

#include <map>
#include <stdexcept>

namespace mips_harness {

namespace {

bool loaded(const ElfSection& s) {
    return (s.flags & mips_elf::shf_alloc) && s.size != 0 &&
           (s.type == mips_elf::sht_progbits || s.type == mips_elf::sht_nobits);
}

std::uint32_t get_be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

} // namespace

std::vector<MovedSection> move_sections(const ElfFile& elf,
                                        const std::function<std::uint32_t(const ElfSection&)>& distance) {
    std::vector<MovedSection> out;
    std::map<std::size_t, std::size_t> moved_of;  // ELF section -> position in out
    // Indexed by ELF section number. Sections that are not moved keep 0, so references to them do
    // not change.
    std::vector<std::uint32_t> distances(elf.sections().size(), 0);
    for (std::size_t i = 0; i < elf.sections().size(); ++i) {
        const ElfSection& s = elf.sections()[i];
        if (!loaded(s)) continue;
        const std::uint32_t d = distance(s);
        // With whole multiples of 0x10000 the low half of an address stays the same, so a HI16 can
        // be patched without looking up its LO16.
        if (d % 0x10000 != 0) throw std::runtime_error("distance of " + s.name + " is not a multiple of 0x10000");
        distances[i] = d;
        MovedSection m{s.name, s.address, s.address + d, {}};
        m.bytes = s.type == mips_elf::sht_nobits ? std::vector<std::uint8_t>(s.size) : s.data;
        moved_of[i] = out.size();
        out.push_back(std::move(m));
    }
    for (const mips_elf::ElfRelocation& r : elf.relocations()) {
        const auto in = moved_of.find(r.target_section);
        if (in == moved_of.end() || r.type == 0) continue;  // debug information, or nothing to do
        MovedSection& m = out[in->second];
        // The relocation offset is a link address here. One below the section wraps to a huge
        // value and fails the next test.
        const std::uint32_t at = r.offset - m.link_address;
        if (std::uint64_t(at) + 4 > m.bytes.size()) throw std::runtime_error("relocation outside its section");
        const ElfSymbol& sym = elf.symbols().at(r.symbol);
        // Absolute and undefined symbols stay where they are.
        const std::uint32_t d = sym.section < distances.size() ? distances[sym.section] : 0;
        const std::uint32_t word = get_be32(m.bytes, at);
        switch (r.type) {
        case 2:  // R_MIPS_32
            // The word already holds the linked address, so only the distance is added.
            put_be32(m.bytes, at, word + d);
            break;
        case 4: {  // R_MIPS_26: the target within the region of the jump's delay slot
            // For a jump at 0x80001000 with field 0x400 the target is 0x80001000. A distance of
            // 0x10000 makes it 0x80011000, stored as field 0x4400.
            const std::uint32_t target = ((r.offset + 4) & 0xF0000000u) | (word & 0x03FFFFFFu) << 2;
            const std::uint32_t moved = target + d;
            if (((m.address + at + 4) & 0xF0000000u) != (moved & 0xF0000000u))
                throw std::runtime_error("a jump leaves its 256 MiB region");
            put_be32(m.bytes, at, (word & 0xFC000000u) | ((moved >> 2) & 0x03FFFFFFu));
            break;
        }
        case 5:  // R_MIPS_HI16
            // The sum is cut to 16 bits so no carry reaches the opcode: 0x3C048010 moved by
            // 0x20000 becomes 0x3C048012.
            put_be32(m.bytes, at, (word & 0xFFFF0000u) | ((word + (d >> 16)) & 0xFFFFu));
            break;
        case 6:  // R_MIPS_LO16: the distance has no low half
            break;
        default: throw std::runtime_error("relocation type " + std::to_string(r.type) + " is not handled");
        }
    }
    return out;
}

} // namespace mips_harness
