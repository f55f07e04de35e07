#pragma once
// The parts of a 32-bit big-endian MIPS ELF that translation needs: section
// headers, the symbol table and the REL relocation lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace N64Mavlen::tool {

struct ElfSection {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
};

struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint8_t bind = 0;
    std::uint16_t section = 0;
};

struct ElfRelocation {
    std::uint32_t offset = 0;  // an address in a linked image
    std::uint32_t type = 0;
    std::uint32_t symbol = 0;
};

// Relocations of one section, in the order the linker wrote them.
struct ElfRelocationList {
    std::uint16_t target_section = 0;
    std::vector<ElfRelocation> entries;
};

inline constexpr std::uint32_t SHT_PROGBITS = 1;
inline constexpr std::uint32_t SHT_SYMTAB = 2;
inline constexpr std::uint32_t SHT_REL = 9;
inline constexpr std::uint32_t SHT_NOBITS = 8;
inline constexpr std::uint32_t SHF_ALLOC = 2;
inline constexpr std::uint32_t SHF_EXECINSTR = 4;
inline constexpr std::uint8_t STT_FUNC = 2;
inline constexpr std::uint8_t STB_GLOBAL = 1;
inline constexpr std::uint16_t SHN_UNDEF = 0;
inline constexpr std::uint16_t SHN_ABS = 0xFFF1;

class ElfImage {
public:
    // Nothing, with the reason in `error`, for a file that is not such an ELF.
    static std::optional<ElfImage> read(const std::string& path, std::string& error);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }
    const std::vector<ElfRelocationList>& relocations() const { return relocations_; }

    // The big-endian word at a file offset.
    std::uint32_t word_at(std::uint32_t offset) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
    std::vector<ElfRelocationList> relocations_;
};

} // namespace N64Mavlen::tool
