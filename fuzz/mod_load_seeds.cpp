// Seeds of the mod load fuzz target: a code mod that imports, calls the game,
// relocates its data, exports, raises an event and replaces a game function,
// the same with hooks on game functions;
// one that imports from an absent optional dependency; one whose data
// relocation is not on a word; a ROM patch; and packages with a file missing.
#include "N64Mavlen/symbol_file.h"
#include "mod_load_input.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace N64Mavlen;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Takes the characters only; no terminating zero ends up in the file.
std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// `extra` is pasted in just before the closing brace, so it must be empty or begin with a comma.
// Nothing is escaped: the id has to be free of quotes and backslashes.
std::vector<std::uint8_t> manifest(const std::string& id, const std::string& extra = "") {
    return text("{\"game_id\":\"testgame\",\"id\":\"" + id + "\",\"display_name\":\"" + id +
                "\",\"version\":\"1.0.0\",\"authors\":[\"fuzz\"],\"minimum_mavlen_version\":\"0.1.0\"" + extra + "}");
}

// The most significant byte goes first, as in the big-endian MIPS code: 0x3C020000 becomes 3C 02
// 00 00.
void put_be(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(word >> shift));
}

// The meaning of `offset_or_symbol` follows from `section`: a symbol index for SectionImport and
// SectionEvent, otherwise an offset into the target section. `reference` makes the section number
// one of the game's (ref_sections) instead of the mod's own.
SectionReloc reloc(std::uint32_t address, std::uint8_t type, std::uint16_t section, std::uint32_t offset_or_symbol,
                   bool reference) {
    SectionReloc r;
    r.address = address;
    r.type = type;
    r.target_section = section;
    r.reference_symbol = reference;
    if (section == SectionImport || section == SectionEvent) r.symbol_index = offset_or_symbol;
    else r.target_section_offset = offset_or_symbol;
    return r;
}

// Two functions in .text, a pointer to the second in .data, and a .bss.
// `data_misalignment` moves the data relocation off its word (a load must refuse it).
Files code_mod(const std::string& id, const std::string& dependency, const std::string& extra_manifest,
               bool hooks = false, std::uint32_t data_misalignment = 0) {
    constexpr std::uint32_t text_vram = 0x00600000, data_vram = 0x00600100;
    // Saves ra, makes two calls and returns. Both jal words have a zero target that the
    // relocations at 0x08 and 0x10 fill in. Nine words are 0x24 bytes, which is where f1 starts;
    // that offset recurs below and must change with the length of f0.
    const std::uint32_t f0[] = {0x27BDFFE8, 0xAFBF0014, 0x0C000000, 0x00000000, 0x0C000000,
                                0x00000000, 0x8FBF0014, 0x03E00008, 0x27BD0018};
    // A lui/lw pair with zero immediates, which the HI16 and LO16 relocations turn into a load of
    // the first word of .data.
    const std::uint32_t f1[] = {0x3C020000, 0x8C420000, 0x03E00008, 0x00000000};
    std::vector<std::uint8_t> binary;
    for (std::uint32_t w : f0) put_be(binary, w);
    for (std::uint32_t w : f1) put_be(binary, w);
    // The 13 words of code end at 0x34; the padding brings .data to 0x40, its rom_addr below.
    binary.resize(0x40, 0);
    // Holds the linked address of f1, 0x00600024, in agreement with the R_MIPS_32 relocation to
    // offset 0x24 of section 0.
    put_be(binary, text_vram + 0x24);
    put_be(binary, 0);

    TranslationContext c;
    TranslatedSection text_section;
    text_section.rom_addr = 0;
    text_section.ram_addr = text_vram;
    text_section.size = 0x34;
    // The first call goes to import 0, mavlen_alloc. The second goes to offset 0x40 of the game's
    // section, which is game_function_2 at 0x80000440.
    text_section.relocs = {reloc(text_vram + 0x08, R_MIPS_26, SectionImport, 0, true),
                           reloc(text_vram + 0x10, R_MIPS_26, 0, 0x40, true),
                           reloc(text_vram + 0x24, R_MIPS_HI16, 1, 0, false),
                           reloc(text_vram + 0x28, R_MIPS_LO16, 1, 0, false)};
    TranslatedSection data_section;
    data_section.rom_addr = 0x40;
    data_section.ram_addr = data_vram;
    data_section.size = 8;
    // With a misalignment of 2 the address is 0x00600102, between two words.
    data_section.relocs = {reloc(data_vram + data_misalignment, R_MIPS_32, 0, 0x24, false)};
    TranslatedSection bss_section;
    // 0x48 is the end of the binary: .bss has a bss_size but no size, so it takes no bytes there.
    bss_section.rom_addr = 0x48;
    bss_section.ram_addr = 0x00600200;
    bss_section.bss_size = 0x40;
    c.sections = {text_section, data_section, bss_section};
    c.ref_sections = {{mod_load_fuzz::game_rom, true}};
    TranslatedFunction a;
    a.vram = text_vram;
    // Only the number of words is meant here; the instructions themselves are in mod_binary.bin.
    a.words.assign(std::size(f0), 0);
    a.name = "mod_entry";
    TranslatedFunction b;
    b.vram = text_vram + 0x24;
    b.words.assign(std::size(f1), 0);
    c.functions = {a, b};
    // One list per entry of c.sections, in the same order: both functions are in .text, and the
    // other two sections have none.
    c.section_functions = {{0, 1}, {}, {}};
    c.add_dependency("*");
    const std::size_t d = c.add_dependency(dependency);
    // Has to be the first import, as the relocation at 0x08 refers to symbol 0.
    c.add_import_symbol("mavlen_alloc", 0);
    if (dependency != "*") c.add_import_symbol("other_function", d);
    c.exported_functions = {0};
    c.add_event_symbol("mod_event");
    // The mod declares mod_event and also listens to it through the dependency ".", with function
    // 1 as the callback, so one seed covers both ends of an event.
    const std::size_t self = c.add_dependency(".");
    std::size_t event = 0;
    // Fills in `event`, so it must come before add_callback.
    c.add_dependency_event("mod_event", self, event);
    c.add_callback(event, 1);
    // Function 0 takes the place of the game function at offset 0x20, game_function_1.
    c.replacements.push_back({0, mod_load_fuzz::game_rom, mod_load_fuzz::game_vram + 0x20, 0});
    // With functions every 0x20 bytes, the offsets 0x20, 0x40 and 0xE0 are game_function_1, 2 and
    // 7. Function 2 gets two hooks that differ in their last field.
    if (hooks) {
        // On the replaced function (the replacement carries them) and on two
        // that are translated again from the ROM.
        c.hooks = {{1, mod_load_fuzz::game_rom, mod_load_fuzz::game_vram + 0x20, 0},
                   {1, mod_load_fuzz::game_rom, mod_load_fuzz::game_vram + 0x40, 0},
                   {1, mod_load_fuzz::game_rom, mod_load_fuzz::game_vram + 0x40, 1},
                   {1, mod_load_fuzz::game_rom, mod_load_fuzz::game_vram + 0xE0, 1}};
    }
    return {{"mod.json", manifest(id, extra_manifest)}, {"mod_syms.bin", write_mod_symbols_v1(c)}, {"mod_binary.bin", binary}};
}

// The variable-length number of the BPS format: seven bits a byte, lowest first, with the top bit
// set on the last byte. Taking one off after each further byte leaves every value a single
// encoding. For 0x4000 the first byte is 00 and 128 remains, less one is 127, so the second is FF.
std::vector<std::uint8_t> bps_number(std::uint64_t value) {
    std::vector<std::uint8_t> out;
    for (;;) {
        const std::uint8_t x = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | x);
            return out;
        }
        out.push_back(x);
        --value;
    }
}

// Four bytes changed at 0x100 of the stand-in ROM; the checksums are not checked.
std::vector<std::uint8_t> rom_patch() {
    std::vector<std::uint8_t> p = text("BPS1");
    auto add = [&](const std::vector<std::uint8_t>& bytes) { p.insert(p.end(), bytes.begin(), bytes.end()); };
    // The sizes of the source and the target, then a metadata length of 0.
    add(bps_number(mod_load_fuzz::rom_size));
    add(bps_number(mod_load_fuzz::rom_size));
    add(bps_number(0));
    // An action is its length less one, shifted left by two, with the kind in the low bits. Kind 0
    // copies from the same place in the source: here the first 0x100 bytes.
    add(bps_number((0x100 - 1) << 2));
    // Kind 1 takes its bytes from the patch itself, so the four letters must follow directly. The
    // number is 13, written as 8D.
    add(bps_number(((4 - 1) << 2) | 1));
    add(text("MODS"));
    // Copies the remaining 0x3EFC bytes; 0x100 + 4 + 0x3EFC is the target size 0x4000.
    add(bps_number(((mod_load_fuzz::rom_size - 0x104 - 1) << 2)));
    p.resize(p.size() + 12, 0);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // join() writes the length 0xFFFF for the erased file, which split() reads as absent.
    Files without_binary = code_mod("nobinary", "*", "");
    without_binary.erase("mod_binary.bin");
    const std::pair<const char*, Files> seeds[] = {
        {"code_mod", code_mod("code", "*", "")},
        {"hooks", code_mod("hooks", "*", "", true)},
        {"optional_dependency", code_mod("optional", "other", ",\"optional_dependencies\":[\"other\"]")},
        {"rom_patch", {{"mod.json", manifest("patch")}, {"patch.bps", rom_patch()}}},
        {"manifest_only", {{"mod.json", manifest("plain")}}},
        {"syms_without_binary", without_binary},
        {"unaligned_data_relocation", code_mod("unaligned", "*", "", false, 2)},
    };
    // The first of each pair becomes the file name in the corpus folder, so the names must differ.
    for (const auto& [name, files] : seeds) {
        const std::vector<std::uint8_t> bytes = mod_load_fuzz::join(files);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
