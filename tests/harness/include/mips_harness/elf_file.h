#pragma once
// A reader for the 32-bit big-endian MIPS ELF files the cross compiler makes:
// sections, symbols and relocations, as tests need them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mips_harness {

struct ElfSection {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::vector<std::uint8_t> data;  // empty for NOBITS
};

struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0;  // low 32 bits: the linker sign-extends when printing
    std::uint32_t size = 0;
    std::uint8_t type = 0;    // STT_*
    std::uint8_t bind = 0;    // STB_*
    std::uint16_t section = 0;
};

struct ElfRelocation {
    std::uint32_t offset = 0;       // address in the final image (emit-relocs) or section offset
    std::uint32_t type = 0;         // R_MIPS_*
    std::uint32_t symbol = 0;       // index into symbols()
    std::int32_t addend = 0;        // RELA only
    std::uint16_t target_section = 0;  // section the relocation applies to
};

class ElfFile {
public:
    static std::optional<ElfFile> load(const std::string& path, std::string* error = nullptr);

    const std::vector<ElfSection>& sections() const { return sections_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }
    const std::vector<ElfRelocation>& relocations() const { return relocations_; }
    std::uint32_t entry() const { return entry_; }

    const ElfSection* section(const std::string& name) const;
    std::optional<std::uint32_t> symbol_address(const std::string& name) const;
    const ElfSymbol* symbol(const std::string& name) const;

    // Loadable bytes (PROGBITS with ALLOC) as (address, bytes) pairs.
    struct Segment {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
        std::uint32_t memory_size;  // includes NOBITS tail
    };
    std::vector<Segment> load_segments() const;

private:
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
    std::vector<ElfRelocation> relocations_;
    std::uint32_t entry_ = 0;
};

} // namespace mips_harness
