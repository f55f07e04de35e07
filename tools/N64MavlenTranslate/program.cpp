#include "program.h"

#include "N64Mavlen/driver.h"
#include "mips_elf/relocation_target.h"
#include "tool_output/output_files.h"
#include "validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <unordered_set>

namespace N64Mavlen::tool {

namespace {

std::string c_identifier(const std::string& name) {
    std::string out;
    for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
    return out;
}

// The stored (big-endian) word at an image offset, as the context holds words.
std::uint32_t stored_word(const std::vector<std::uint8_t>& image, std::uint32_t offset) {
    std::uint32_t w = 0;
    if (std::size_t(offset) + 4 <= image.size()) std::memcpy(&w, image.data() + offset, 4);
    return w;
}

// The same word as a number.
std::uint32_t word_value(const std::vector<std::uint8_t>& image, std::uint32_t offset) {
    if (std::size_t(offset) + 4 > image.size()) return 0;
    return std::uint32_t(image[offset]) << 24 | std::uint32_t(image[offset + 1]) << 16 |
           std::uint32_t(image[offset + 2]) << 8 | image[offset + 3];
}

std::uint32_t image_offset(const TranslatedSection& s, std::uint32_t address) { return s.rom_addr + (address - s.ram_addr); }

void add_function(TranslationContext& context, TranslatedFunction f) {
    const std::size_t index = context.functions.size();
    context.functions_by_vram[f.vram].push_back(index);
    context.section_functions[f.section_index].push_back(index);
    context.functions.push_back(std::move(f));
}

std::vector<std::uint32_t> function_words(const TranslationContext& context, const TranslatedSection& s,
                                          std::uint32_t vram, std::uint32_t size) {
    std::vector<std::uint32_t> words(size / 4);
    for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = stored_word(context.image, image_offset(s, vram) + 4 * i);
    return words;
}


// The cartridge ROM the console reads lies at physical 0x10000000 to 0x1FC00000.
constexpr std::uint64_t cartridge_rom_size = 0x0FC00000;

// The ROM offset of each loaded section (by position in `loaded`) and the image
// that holds the contents there. An ELF linked for a ROM gives its sections load
// addresses apart from their vram; one linked without has none (load address =
// vram), so its file offsets, distinct for every section, stand in.
bool lay_out_image(const mips_elf::ElfFile& elf, const std::vector<std::uint16_t>& loaded,
                   std::vector<std::uint32_t>& rom, std::vector<std::uint8_t>& image, std::string& error) {
    const auto& sections = elf.sections();
    const bool linked_for_rom = std::any_of(loaded.begin(), loaded.end(), [&sections](std::uint16_t i) {
        return sections[i].type == mips_elf::sht_progbits && sections[i].load_address != sections[i].address;
    });
    rom.clear();
    if (!linked_for_rom) {
        for (std::uint16_t i : loaded) rom.push_back(sections[i].offset);
        image = elf.bytes();
        return true;
    }
    std::vector<const mips_elf::ElfSection*> contents;
    for (std::uint16_t i : loaded) {
        rom.push_back(sections[i].load_address);
        if (sections[i].type == mips_elf::sht_progbits) contents.push_back(&sections[i]);
    }
    std::stable_sort(contents.begin(), contents.end(), [](const auto* a, const auto* b) {
        return a->load_address < b->load_address;
    });
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const mips_elf::ElfSection& s = *contents[i];
        const std::uint64_t s_end = std::uint64_t(s.load_address) + s.size;
        if (s_end > cartridge_rom_size) {
            error = fmt::format("section {} is loaded at 0x{:08X}, outside the cartridge ROM", s.name, s.load_address);
            return false;
        }
        if (i > 0 && s.load_address < std::uint64_t(contents[i - 1]->load_address) + contents[i - 1]->size) {
            error = fmt::format("sections {} and {} overlap in the ROM (load addresses 0x{:X} and 0x{:X})",
                                contents[i - 1]->name, s.name, contents[i - 1]->load_address, s.load_address);
            return false;
        }
        end = std::max(end, s_end);
    }
    image.assign(end, 0);
    for (const auto* s : contents) std::copy(s->data.begin(), s->data.end(), image.begin() + s->load_address);
    return true;
}

} // namespace

bool build_context(const mips_elf::ElfFile& elf, const Options& options, Program& program, std::string& error) {
    using namespace mips_elf;
    program = Program{};
    TranslationContext& context = program.context;
    context.trace_mode = options.trace;

    std::vector<std::uint16_t> loaded;
    for (std::size_t i = 0; i < elf.sections().size(); ++i) {
        const ElfSection& e = elf.sections()[i];
        if ((e.flags & shf_alloc) && e.size != 0 && (e.type == sht_progbits || e.type == sht_nobits))
            loaded.push_back(std::uint16_t(i));
    }
    std::vector<std::uint32_t> rom;
    if (!lay_out_image(elf, loaded, rom, context.image, error)) return false;

    std::map<std::uint16_t, std::uint16_t> global_index;  // ELF section -> context section
    std::vector<bool> executable;
    for (std::size_t position = 0; position < loaded.size(); ++position) {
        const ElfSection& e = elf.sections()[loaded[position]];
        TranslatedSection s;
        s.rom_addr = rom[position];
        s.ram_addr = e.address;
        s.size = e.type == sht_nobits ? 0 : e.size;
        s.bss_size = e.type == sht_nobits ? e.size : 0;
        s.name = e.name;
        s.relocatable = options.relocatable.contains(e.name);
        s.fixed_address = s.globally_loaded = !s.relocatable;
        global_index[loaded[position]] = std::uint16_t(context.sections.size());
        executable.push_back(e.type == sht_progbits && (e.flags & shf_execinstr));
        context.sections.push_back(std::move(s));
    }
    for (const std::string& name : options.relocatable) {
        if (std::none_of(context.sections.begin(), context.sections.end(),
                         [&name](const TranslatedSection& s) { return s.name == name; })) {
            error = "no section named " + name;
            return false;
        }
    }
    context.section_functions.resize(context.sections.size());

    // Functions from the symbol table, one per address of a section (a global
    // name first): overlays linked at one address each keep their own.
    std::vector<const ElfSymbol*> symbols;
    for (const ElfSymbol& sym : elf.symbols()) {
        auto it = global_index.find(sym.section);
        if (sym.type != stt_func || sym.size < 4 || it == global_index.end() || !executable[it->second]) continue;
        symbols.push_back(&sym);
    }
    std::stable_sort(symbols.begin(), symbols.end(), [](const ElfSymbol* a, const ElfSymbol* b) {
        if (a->value != b->value) return a->value < b->value;
        if (a->section != b->section) return a->section < b->section;
        return (a->bind == stb_global) > (b->bind == stb_global);
    });
    std::unordered_set<std::string> names;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const ElfSymbol& sym = *symbols[i];
        if (i > 0 && symbols[i - 1]->value == sym.value && symbols[i - 1]->section == sym.section) continue;
        TranslatedFunction f;
        f.vram = sym.value;
        f.section_index = global_index.at(sym.section);
        const TranslatedSection& s = context.sections[f.section_index];
        f.rom = image_offset(s, f.vram);
        f.words = function_words(context, s, f.vram, sym.size);
        const bool native = options.natives.contains(sym.name);
        if (native) f.name = sym.name + "_mavlen";
        else if (options.symbol_names) {
            f.name = c_identifier(sym.name);
            // Freestanding code defines memcpy and the like; the C library declares them too.
            if (is_reserved_c_name(f.name)) f.name += fmt::format("_{:08X}", f.vram);
        }
        else f.name = fmt::format("func_{:08X}_{:X}", f.vram, f.rom);
        if (!names.insert(f.name).second) {
            if (native) {
                error = "native " + sym.name + " is defined twice";
                return false;
            }
            f.name += fmt::format("_{:08X}", f.vram);
            names.insert(f.name);
        }
        program.native.push_back(native);
        program.replaced.push_back(!native && options.replaced.contains(f.name));
        add_function(context, std::move(f));
    }

    for (const std::string& name : options.replaced) {
        if (!names.contains(name)) {
            error = "--replaced " + name + ": no function of that name";
            return false;
        }
    }

    // Relocations, with each target resolved to its section and offset. The
    // relocated words are read from the image, where the section's contents lie.
    const auto& relocations = elf.relocations();
    for (std::size_t list = 0, list_end = 0; list < relocations.size(); list = list_end) {
        // One section's list: HI16 and LO16 halves are joined within it.
        list_end = list;
        while (list_end < relocations.size() && relocations[list_end].target_section == relocations[list].target_section)
            ++list_end;
        auto in = global_index.find(relocations[list].target_section);
        if (in == global_index.end()) continue;
        TranslatedSection& section = context.sections[in->second];
        auto word = [&](std::uint32_t address) { return word_value(context.image, image_offset(section, address)); };
        RelocationList list_targets(relocations, list, list_end);
        for (std::size_t i = list; i < list_end; ++i) {
            const ElfRelocation& r = relocations[i];
            if (r.type != R_MIPS_32 && r.type != R_MIPS_26 && r.type != R_MIPS_HI16 && r.type != R_MIPS_LO16) continue;
            if (r.symbol >= elf.symbols().size()) {
                error = fmt::format("relocation at 0x{:08X} names symbol {}, which does not exist", r.offset, r.symbol);
                return false;
            }
            const ElfSymbol& sym = elf.symbols()[r.symbol];
            std::uint16_t target_section;
            if (sym.section == shn_abs) {
                target_section = SectionAbsolute;
            } else if (auto t = global_index.find(sym.section); t != global_index.end()) {
                target_section = t->second;
            } else {
                continue;  // undefined, or in a section that is not loaded
            }
            const std::uint32_t target = list_targets.target(i, sym.value, word);
            SectionReloc reloc;
            // A call of a function defined apart at a fixed address (the
            // symbol file that patch code links with): a direct call by its
            // name. The fixed natives from 0x8F000000 stay runtime lookups.
            if (target_section == SectionAbsolute && r.type == R_MIPS_26 && (target >> 24) != 0x8F &&
                !sym.name.empty()) {
                const std::string name = c_identifier(sym.name);
                auto [it, added] = context.ref_symbols_by_name.try_emplace(
                    name, SymbolRef{SectionAbsolute, context.ref_symbols.size()});
                if (added) context.ref_symbols.push_back(RefSymbol{name, SectionAbsolute, target, true});
                reloc.reference_symbol = true;
                reloc.symbol_index = std::uint32_t(it->second.symbol_index);
            }
            reloc.address = r.offset;
            reloc.target_section = target_section;
            reloc.target_section_offset =
                target_section == SectionAbsolute ? target : target - context.sections[target_section].ram_addr;
            reloc.type = std::uint8_t(r.type);
            section.relocs.push_back(reloc);
        }
    }
    for (TranslatedSection& s : context.sections) {
        std::stable_sort(s.relocs.begin(), s.relocs.end(),
                         [](const SectionReloc& a, const SectionReloc& b) { return a.address < b.address; });
    }
    return true;
}

bool translate_program(Program& program) {
    configure_decoder();
    TranslationContext& context = program.context;
    StaticFunctionLists statics(context.sections.size());
    std::unordered_set<std::string> made;
    // Direct calls store and load only what the callee may touch, where the
    // callee is translated from its own words.
    std::vector<bool> own_code(context.functions.size());
    for (std::size_t index = 0; index < own_code.size(); ++index)
        own_code[index] = index < program.native.size() && index < program.replaced.size() && !program.native[index] &&
                          !program.replaced[index];
    // One decode of each function serves the summaries and its translation;
    // each is dropped once its function is translated.
    std::vector<DecodedFunction> decoded(context.functions.size());
    for (std::size_t index = 0; index < own_code.size(); ++index)
        if (own_code[index]) decode_function(context.functions[index], decoded[index]);
    summarise_context_effects(context, own_code, decoded);
    for (std::size_t index = 0; index < context.functions.size(); ++index) {
        program.bodies.resize(context.functions.size());
        if (!program.native[index] && !program.replaced[index]) {
            std::ostringstream text;
            const bool ok = index < decoded.size()
                                ? translate_function(context, index, text, statics, false, decoded[index])
                                : translate_function(context, index, text, statics, false);
            if (index < decoded.size()) decoded[index] = DecodedFunction{};
            if (!ok) return false;
            program.bodies[index] = std::move(text).str();
            program.instructions += context.functions[index].words.size();
        }
        if (index + 1 < context.functions.size()) continue;
        // Calls into the middle of code: each target becomes a function that
        // runs to the next function start (or the section end).
        for (std::size_t caller_section = 0; caller_section < statics.size(); ++caller_section) {
            for (std::uint32_t address : statics[caller_section]) {
                std::string name = fmt::format("static_{}_{:08X}", caller_section, address);
                if (!made.insert(name).second) continue;
                auto holds = [&](std::size_t i) {
                    return address >= context.sections[i].ram_addr &&
                           std::uint64_t(address) < std::uint64_t(context.sections[i].ram_addr) + context.sections[i].size;
                };
                // The caller's own section first: overlays may share the address.
                std::uint16_t home = std::uint16_t(caller_section);
                if (!holds(home)) {
                    home = 0;
                    while (home < context.sections.size() && !holds(home)) ++home;
                }
                if (home == context.sections.size()) {
                    fmt::print(stderr, "Static function {} lies in no section\n", name);
                    return false;
                }
                const TranslatedSection& s = context.sections[home];
                std::uint32_t end = s.ram_addr + s.size;
                for (std::size_t other : context.section_functions[home]) {
                    const std::uint32_t start = context.functions[other].vram;
                    if (start > address && start < end) end = start;
                }
                TranslatedFunction f;
                f.vram = address;
                f.section_index = home;
                f.rom = image_offset(s, address);
                f.words = function_words(context, s, address, end - address);
                f.name = std::move(name);
                program.native.push_back(false);
                program.replaced.push_back(false);
                add_function(context, std::move(f));
            }
            statics[caller_section].clear();
        }
        program.bodies.resize(context.functions.size());
    }
    return true;
}

OutputFiles output_files(const Options& options) {
    OutputFiles files;
    files.header = options.out_dir / (options.prefix + ".h");
    for (unsigned i = 0; i < std::max(1u, options.files); ++i)
        files.function_files.push_back(options.out_dir / fmt::format("{}_funcs_{}.c", options.prefix, i));
    files.tables = options.out_dir / (options.prefix + "_tables.c");
    return files;
}

namespace {

std::string banner(const Options& options) {
    return fmt::format("/* Translated from {} by N64MavlenTranslate. Do not edit. */\n",
                       std::filesystem::path(options.elf_path).filename().string());
}

// Code sections (those holding functions) in ROM order.
std::vector<std::uint16_t> code_sections(const TranslationContext& context) {
    std::vector<std::uint16_t> out;
    for (std::uint16_t i = 0; i < context.sections.size(); ++i)
        if (!context.section_functions[i].empty()) out.push_back(i);
    std::stable_sort(out.begin(), out.end(), [&context](std::uint16_t a, std::uint16_t b) {
        return context.sections[a].rom_addr < context.sections[b].rom_addr;
    });
    return out;
}

} // namespace

std::string header_text(const Program& program, const Options& options) {
    const std::string p = c_identifier(options.prefix);
    std::string guard = p;
    for (char& c : guard) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string out = banner(options);
    fmt::format_to(std::back_inserter(out), "#ifndef {0}_H\n#define {0}_H\n#include \"mavlen.h\"\n\nMAVLEN_BEGIN_C\n\n", guard);
    for (const TranslatedFunction& f : program.context.functions)
        fmt::format_to(std::back_inserter(out), "MAVLEN_FUNC void {}(uint8_t* rdram, mavlen_context* ctx);\n", f.name);
    for (const RefSymbol& r : program.context.ref_symbols)
        if (r.is_function)
            fmt::format_to(std::back_inserter(out), "MAVLEN_FUNC void {}(uint8_t* rdram, mavlen_context* ctx);\n", r.name);
    fmt::format_to(std::back_inserter(out),
                   "\n/* Code sections in ROM order, and the positions among them of the overlays. */\n"
                   "extern mavlen_SectionTableEntry {0}_section_table[];\n"
                   "extern const uint64_t {0}_num_code_sections;\n"
                   "extern const uint64_t {0}_num_sections;\n"
                   "extern const uint32_t {0}_overlay_positions[];\n"
                   "extern const uint64_t {0}_num_overlays;\n"
                   "/* Relocatable sections without functions: their indices in section_addresses\n"
                   "   and their link addresses. */\n"
                   "extern const uint32_t {0}_data_section_indices[];\n"
                   "extern const uint32_t {0}_data_section_addresses[];\n"
                   "extern const uint64_t {0}_num_data_sections;\n\n"
                   "MAVLEN_END_C\n\n"
                   "#ifdef __cplusplus\n"
                   "#include \"mavlen_core/overlays.h\"\n"
                   "inline void {0}_register_overlays() {{\n"
                   "    mavlen::overlays::register_overlays({{{0}_section_table, {0}_num_code_sections, {0}_num_sections}},\n"
                   "                                        {{{0}_overlay_positions, {0}_num_overlays}});\n"
                   "}}\n"
                   "/* Registers the tables, starts the function map afresh and places every code\n"
                   "   section, and every relocatable data section, at the address it was linked for. */\n"
                   "inline void {0}_load_at_link_addresses() {{\n"
                   "    {0}_register_overlays();\n"
                   "    mavlen::overlays::init_overlays();\n"
                   "    for (uint64_t i = 0; i < {0}_num_code_sections; ++i)\n"
                   "        mavlen::overlays::load_overlay(i, (int32_t){0}_section_table[i].ram_addr);\n"
                   "    for (uint64_t i = 0; i < {0}_num_data_sections; ++i)\n"
                   "        mavlen::overlays::load_data_section({0}_data_section_indices[i],\n"
                   "                                            (int32_t){0}_data_section_addresses[i]);\n"
                   "}}\n"
                   "#endif\n\n"
                   "#endif\n",
                   p);
    return out;
}

std::vector<std::string> function_file_texts(const Program& program, const Options& options) {
    const std::size_t files = std::max(1u, options.files);
    std::vector<std::string> out(files, banner(options) + fmt::format("#include \"{}.h\"\n", options.prefix));
    // Contiguous runs of functions of about equal size.
    std::size_t total = 0;
    for (const std::string& body : program.bodies) total += body.size();
    std::size_t written = 0;
    for (const std::string& body : program.bodies) {
        if (body.empty()) continue;
        const std::size_t file = std::min(files - 1, total == 0 ? 0 : written * files / total);
        out[file] += '\n';
        out[file] += body;
        written += body.size();
    }
    return out;
}

std::string tables_text(const Program& program, const Options& options) {
    const TranslationContext& context = program.context;
    const std::string p = c_identifier(options.prefix);
    std::string out = banner(options) + fmt::format("#include \"{}.h\"\n", options.prefix);
    auto put = [&out]<typename... Args>(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
    };

    const std::vector<std::uint16_t> code = code_sections(context);
    for (std::uint16_t index : code) {
        const TranslatedSection& s = context.sections[index];
        std::vector<std::size_t> funcs = context.section_functions[index];
        std::stable_sort(funcs.begin(), funcs.end(), [&context](std::size_t a, std::size_t b) {
            return context.functions[a].vram < context.functions[b].vram;
        });
        put("\nstatic mavlen_FuncEntry {}_funcs_{}[] = {{\n", p, index);
        for (std::size_t f : funcs) {
            const TranslatedFunction& fn = context.functions[f];
            put("    {{{}, 0x{:X}, 0x{:X}}},\n", fn.name, fn.vram - s.ram_addr,
                program.native[f] ? 0 : 4 * fn.words.size());
        }
        put("}};\n");
        if (!s.relocs.empty()) {
            put("static mavlen_RelocEntry {}_relocs_{}[] = {{\n", p, index);
            for (const SectionReloc& r : s.relocs)
                put("    {{0x{:X}, 0x{:X}, 0x{:X}, 0, {}}},\n", r.address - s.ram_addr, r.target_section_offset,
                    r.target_section, r.type);
            put("}};\n");
        }
    }
    if (code.empty()) {
        put("\nmavlen_SectionTableEntry {}_section_table[1];\n", p);
    } else {
        put("\nmavlen_SectionTableEntry {}_section_table[] = {{\n", p);
        for (std::uint16_t index : code) {
            const TranslatedSection& s = context.sections[index];
            const std::string relocs = s.relocs.empty() ? "NULL" : fmt::format("{}_relocs_{}", p, index);
            put("    {{0x{:X}, 0x{:08X}, 0x{:X}, 0, {}_funcs_{}, {}, {}, {}, {}}},\n", s.rom_addr, s.ram_addr, s.size,
                p, index, context.section_functions[index].size(), relocs, s.relocs.size(), index);
        }
        put("}};\n");
    }
    put("const uint64_t {}_num_code_sections = {};\n", p, code.size());
    put("const uint64_t {}_num_sections = {};\n", p, context.sections.size());
    std::vector<std::size_t> overlays;
    for (std::size_t position = 0; position < code.size(); ++position)
        if (context.sections[code[position]].relocatable) overlays.push_back(position);
    put("const uint32_t {}_overlay_positions[] = {{", p);
    if (overlays.empty()) put("0");
    for (std::size_t i = 0; i < overlays.size(); ++i) put("{}{}", i ? ", " : "", overlays[i]);
    put("}};\nconst uint64_t {}_num_overlays = {};\n", p, overlays.size());
    // Data that translated code reaches through section_addresses: nothing
    // else places it, as only code sections are in the section table.
    std::vector<std::uint16_t> data;
    for (std::uint16_t i = 0; i < context.sections.size(); ++i)
        if (context.sections[i].relocatable && context.section_functions[i].empty()) data.push_back(i);
    put("const uint32_t {}_data_section_indices[] = {{", p);
    if (data.empty()) put("0");
    for (std::size_t i = 0; i < data.size(); ++i) put("{}{}", i ? ", " : "", data[i]);
    put("}};\nconst uint32_t {}_data_section_addresses[] = {{", p);
    if (data.empty()) put("0");
    for (std::size_t i = 0; i < data.size(); ++i) put("{}0x{:08X}", i ? ", " : "", context.sections[data[i]].ram_addr);
    put("}};\nconst uint64_t {}_num_data_sections = {};\n", p, data.size());
    return out;
}

bool write_outputs(const Program& program, const Options& options, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(options.out_dir, ec);
    if (ec) {
        error = "cannot create " + options.out_dir.string() + ": " + ec.message();
        return false;
    }
    const OutputFiles files = output_files(options);
    std::vector<std::pair<std::filesystem::path, std::string>> texts;
    texts.emplace_back(files.header, header_text(program, options));
    const auto bodies = function_file_texts(program, options);
    for (std::size_t i = 0; i < bodies.size(); ++i) texts.emplace_back(files.function_files[i], bodies[i]);
    texts.emplace_back(files.tables, tables_text(program, options));
    std::vector<tool_output::OutputFile> outputs;
    for (const auto& [path, text] : texts) outputs.push_back({path, text});
    return tool_output::write_all_or_none(outputs, error);
}

} // namespace N64Mavlen::tool
