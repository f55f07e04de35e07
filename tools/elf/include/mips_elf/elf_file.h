#pragma once
// A reader for the 32-bit big-endian MIPS ELF files the cross compiler makes:
// program headers, sections with their load addresses, symbols and relocations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mips_elf {

// The numbers of the ELF format that readers here use. Lower case, so that
// <elf.h>'s macros of the same meaning never clash with them.
inline constexpr std::uint32_t sht_progbits = 1;
inline constexpr std::uint32_t sht_symtab = 2;
inline constexpr std::uint32_t sht_rela = 4;
inline constexpr std::uint32_t sht_nobits = 8;
inline constexpr std::uint32_t sht_rel = 9;
inline constexpr std::uint32_t shf_alloc = 2;
inline constexpr std::uint32_t shf_execinstr = 4;
inline constexpr std::uint8_t stt_func = 2;
inline constexpr std::uint8_t stb_global = 1;
inline constexpr std::uint16_t shn_undef = 0;
inline constexpr std::uint16_t shn_abs = 0xFFF1;
inline constexpr std::uint32_t pt_load = 1;
inline constexpr std::uint16_t et_rel = 1;
inline constexpr std::uint16_t shn_loreserve = 0xFF00;
// Larger files are refused: no MIPS program of a cartridge comes near it.
inline constexpr std::uint64_t max_elf_file_size = 1u << 30;

struct ElfProgramHeader {
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;  // the load address
    std::uint32_t filesz = 0;
    std::uint32_t memsz = 0;
    std::uint32_t flags = 0;
};

struct ElfSection {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    // Where the loader takes the contents from (the LMA, as objdump -h shows
    // it): from the segment that holds the section, else its address.
    std::uint32_t load_address = 0;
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
    std::uint32_t offset = 0;          // address in the final image (emit-relocs) or section offset
    std::uint32_t type = 0;            // R_MIPS_*
    std::uint32_t symbol = 0;          // index into symbols()
    std::int32_t addend = 0;           // RELA only
    std::uint16_t target_section = 0;  // section the relocation applies to
};

class ElfFile {
public:
    // Nothing, with the reason in *error, for a file that is not such an ELF
    // (or not a regular file, or larger than max_elf_file_size).
    static std::optional<ElfFile> load(const std::string& path, std::string* error = nullptr);
    // The same for the bytes of a file already read; `path` only names it in messages.
    static std::optional<ElfFile> parse(std::vector<std::uint8_t> bytes, const std::string& path,
                                        std::string* error = nullptr);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<ElfProgramHeader>& program_headers() const { return program_headers_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }
    // In file order: the lists of each relocation section one after the other,
    // each in the order the linker wrote it.
    const std::vector<ElfRelocation>& relocations() const { return relocations_; }
    std::uint32_t entry() const { return entry_; }
    std::uint16_t file_type() const { return file_type_; }  // ET_*: 1 an unlinked object, 2 an executable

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
    std::vector<std::uint8_t> bytes_;
    std::vector<ElfProgramHeader> program_headers_;
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
    std::vector<ElfRelocation> relocations_;
    std::uint32_t entry_ = 0;
    std::uint16_t file_type_ = 0;
};

} // namespace mips_elf
