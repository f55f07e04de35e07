/*
 * Turns a linked mod ELF and its JSON description into a code image plus a translation context,
 * and can then print that context as C source. build_mod works in a fixed order: it lays out
 * sections, collects functions, resolves the names in the description, and last converts
 * relocations, which need the section, import and event indices made before.
 * offline_library_source starts from such a finished context, works on a copy, and rewrites names
 * so that translated calls go through arrays the generated library exports. Failures are reported
 * through a false result and an error text, while wrongly shaped JSON throws.
 */
#include "mod_build.h"

#include "N64Mavlen/driver.h"
#include "mips_elf/relocation_target.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace N64Mavlen::modtool {

namespace {

using namespace mips_elf;

// Puts the word together byte by byte, so the result is the same on any host: 3C 08 80 10 gives
// 0x3C088010. An offset whose four bytes do not fit in the vector gives 0.
std::uint32_t be_word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}


// A function of the game: the ROM address of its section and its vram.
struct GameFunction {
    // Taken from the section's load address. Replacements and hooks name their target by this
    // value together with vram.
    std::uint32_t section_rom = 0;
    std::uint32_t section_vram = 0;
    std::uint32_t vram = 0;
    // Key for sharing one reference section among all game functions that lie in the same ELF
    // section.
    std::uint16_t elf_section = 0;
};

// Scans the symbol table in order and takes the first defined function of that name in an
// executable section, so the earliest one wins among duplicates. out is left untouched when
// nothing is found.
bool find_game_function(const ElfFile& game, const std::string& name, GameFunction& out) {
    for (const ElfSymbol& sym : game.symbols()) {
        if (sym.name != name || sym.type != stt_func || sym.section == shn_undef || sym.section >= game.sections().size())
            continue;
        const ElfSection& s = game.sections()[sym.section];
        if (!(s.flags & shf_execinstr)) continue;
        out = {s.load_address, s.address, sym.value, sym.section};
        return true;
    }
    return false;
}

// An optional field that must be a whole number from 0 to 2^32 - 1.
bool unsigned_field(const nlohmann::json& j, const char* key, std::uint32_t& out, std::string& error) {
    out = 0;
    if (!j.contains(key)) return true;
    const nlohmann::json& v = j.at(key);
    // The parser stores whole numbers without a minus sign as unsigned and those with one as
    // signed, so the first branch tests the upper limit and the second the sign. 4294967296, -1
    // and 1.5 are all refused.
    if (!v.is_number_integer() || (v.is_number_unsigned() ? v.get<std::uint64_t>() > 0xFFFFFFFFu : v.get<std::int64_t>() < 0)) {
        error = fmt::format("\"{}\" must be a whole number from 0 to 4294967295, not {}", key, v.dump());
        return false;
    }
    out = v.get<std::uint32_t>();
    return true;
}

// A missing key gives an empty list, while an element that is no string throws, which the caller
// of build_mod has to catch.
std::vector<std::string> string_list(const nlohmann::json& j, const char* key) {
    std::vector<std::string> out;
    if (j.contains(key)) {
        for (const auto& v : j.at(key)) out.push_back(v.get<std::string>());
    }
    return out;
}

} // namespace

bool build_mod(const ElfFile& mod, const ElfFile& game, const nlohmann::json& description, ModBuild& out,
               std::string& error) {
    // Clears whatever the caller passed in. After a failure, out holds the part built so far and
    // must not be used.
    out = ModBuild{};
    TranslationContext& context = out.context;
    if (mod.symbols().empty()) {
        error = "the mod ELF has no symbol table";
        return false;
    }

    // Sections: every allocated one with contents or bss, in file order; the
    // code image holds their contents one after the other, 16-byte aligned.
    std::map<std::uint16_t, std::uint16_t> section_of;  // ELF section -> mod section
    // Runs parallel to context.sections: entry n tells whether mod section n holds code.
    std::vector<bool> executable;
    for (std::size_t i = 0; i < mod.sections().size(); ++i) {
        const ElfSection& e = mod.sections()[i];
        // Sections left out here get no entry in section_of. Later, relocations that patch such a
        // section are dropped, while a loaded section referring to a symbol in one is an error.
        if (!(e.flags & shf_alloc) || e.size == 0 || (e.type != sht_progbits && e.type != sht_nobits)) continue;
        TranslatedSection s;
        s.ram_addr = e.address;
        s.name = e.name;
        s.relocatable = true;
        // Bss has no bytes in the file, so nothing is added to the image. rom_addr just records
        // where the image ends at this point.
        if (e.type == sht_nobits) {
            s.rom_addr = std::uint32_t(out.code_image.size());
            s.bss_size = e.size;
        } else {
            // Rounds the image up to the next multiple of 16 with zero bytes before the section is
            // added: 0x1234 becomes 0x1240, and 0x1240 stays.
            out.code_image.resize((out.code_image.size() + 15) & ~std::size_t(15), 0);
            s.rom_addr = std::uint32_t(out.code_image.size());
            s.size = e.size;
            out.code_image.insert(out.code_image.end(), e.data.begin(), e.data.end());
        }
        // The two numberings differ as soon as a section is skipped. ELF section 0 is the null
        // section, so a loaded ELF section 1 becomes mod section 0.
        section_of[std::uint16_t(i)] = std::uint16_t(context.sections.size());
        executable.push_back(e.type == sht_progbits && (e.flags & shf_execinstr));
        context.sections.push_back(std::move(s));
    }
    context.section_functions.resize(context.sections.size());
    context.image = out.code_image;

    // Functions, section by section in address order: the symbol file numbers
    // them so.
    std::vector<std::vector<const ElfSymbol*>> by_section(context.sections.size());
    for (const ElfSymbol& sym : mod.symbols()) {
        const auto it = section_of.find(sym.section);
        // A symbol smaller than 4 bytes holds no whole instruction. The end() test must come
        // before executable[], which needs a valid iterator.
        if (sym.type != stt_func || sym.size < 4 || it == section_of.end() || !executable[it->second]) continue;
        by_section[it->second].push_back(&sym);
    }
    std::unordered_map<std::string, std::size_t> function_by_name;
    for (std::size_t si = 0; si < by_section.size(); ++si) {
        auto& list = by_section[si];
        // Symbols at the same address end up side by side with global ones first. The first of
        // them becomes the function and its size sets how many words are read; the others only add
        // names.
        std::stable_sort(list.begin(), list.end(), [](const ElfSymbol* a, const ElfSymbol* b) {
            if (a->value != b->value) return a->value < b->value;
            return (a->bind == stb_global) > (b->bind == stb_global);
        });
        const TranslatedSection& s = context.sections[si];
        for (std::size_t k = 0; k < list.size(); ++k) {
            const ElfSymbol& sym = *list[k];
            // A second name for the same address. Its function was the last one pushed, so size()
            // - 1 is the right index.
            if (k > 0 && list[k - 1]->value == sym.value) {
                function_by_name.emplace(sym.name, context.functions.size() - 1);
                continue;
            }
            // The sums are done in 64 bits, as a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would
            // become 0x10 and pass the test. The check also keeps the memcpy below inside the
            // section's range.
            if (sym.value < s.ram_addr || std::uint64_t(sym.value) + sym.size > std::uint64_t(s.ram_addr) + s.size) {
                error = "function " + sym.name + " lies outside its section";
                return false;
            }
            TranslatedFunction f;
            f.vram = sym.value;
            // Offset into the code image. With the section at image offset 0x40 and address
            // 0x80000000, a function at 0x80000120 gets 0x160.
            f.rom = s.rom_addr + (sym.value - s.ram_addr);
            f.section_index = std::uint16_t(si);
            // The words keep the byte order of the image, unlike the result of be_word, which is
            // converted to the host's. Bytes after the last whole word are dropped: a size of 10
            // gives 2 words.
            for (std::uint32_t w = 0; w < sym.size / 4; ++w) {
                std::uint32_t word = 0;
                std::memcpy(&word, out.code_image.data() + f.rom + 4 * w, 4);
                f.words.push_back(word);
            }
            // Taken before the push, so it is the position the new function will have.
            const std::size_t index = context.functions.size();
            // emplace keeps an existing entry. If two static functions share a name, the
            // description reaches the first one, and the later one is still part of the context.
            function_by_name.emplace(sym.name, index);
            context.functions_by_vram[f.vram].push_back(index);
            context.section_functions[si].push_back(index);
            context.functions.push_back(std::move(f));
        }
    }
    auto function_index = [&](const std::string& name, std::size_t& index) {
        const auto it = function_by_name.find(name);
        if (it == function_by_name.end()) {
            error = "the mod has no function " + name;
            return false;
        }
        index = it->second;
        return true;
    };

    // Dependencies and imports, events, exports.
    std::unordered_map<std::string, std::size_t> import_of;
    context.add_dependency("*");
    if (description.contains("imports")) {
        for (const auto& [dependency, names] : description.at("imports").items()) {
            const std::size_t d = context.add_dependency(dependency);
            for (const auto& name : names) {
                // The index is read before the symbol is added, so it is the slot the new import
                // takes. A name listed under two dependencies resolves to the one handled last,
                // because the assignment overwrites.
                import_of[name.get<std::string>()] = context.import_symbols.size();
                context.add_import_symbol(name.get<std::string>(), d);
            }
        }
    }
    std::unordered_map<std::string, std::size_t> event_of;
    for (const std::string& name : string_list(description, "events")) {
        event_of[name] = context.event_symbols.size();
        context.add_event_symbol(name);
    }
    for (const std::string& name : string_list(description, "exports")) {
        std::size_t index = 0;
        if (!function_index(name, index)) return false;
        // Of the functions, only exported ones get a name here. offline_library_source makes up
        // names for the rest.
        context.functions[index].name = name;
        context.exported_functions.push_back(index);
    }
    if (description.contains("callbacks")) {
        for (const auto& c : description.at("callbacks")) {
            std::size_t index = 0;
            if (!function_index(c.at("function").get<std::string>(), index)) return false;
            const std::size_t d = context.add_dependency(c.at("dependency").get<std::string>());
            std::size_t event = 0;
            context.add_dependency_event(c.at("event").get<std::string>(), d, event);
            context.add_callback(event, index);
        }
    }

    // The game's code sections that the mod refers to, by ELF section.
    std::map<std::uint16_t, std::uint16_t> ref_of;
    auto reference_section = [&](const GameFunction& g) {
        // The candidate index is the current size, which matches the position of the push that
        // follows when the section is new. A later function from the same section gets the stored
        // index and adds nothing.
        auto [it, added] = ref_of.try_emplace(g.elf_section, std::uint16_t(context.ref_sections.size()));
        if (added) context.ref_sections.push_back({g.section_rom, true});
        return it->second;
    };
    for (const char* key : {"replacements", "hooks"}) {
        if (!description.contains(key)) continue;
        for (const auto& r : description.at(key)) {
            std::size_t index = 0;
            if (!function_index(r.at("function").get<std::string>(), index)) return false;
            GameFunction g;
            const std::string target = r.at("target").get<std::string>();
            if (!find_game_function(game, target, g)) {
                error = "the game has no function " + target;
                return false;
            }
            // Wrapped in a string_view because comparing two char pointers with == would compare
            // addresses, not text.
            if (std::string_view(key) == "replacements") {
                std::uint32_t flags = 0;
                if (!unsigned_field(r, "flags", flags, error)) return false;
                // Only the lowest bit is kept, so a flags value of 3 is stored as 1.
                context.replacements.push_back({std::uint32_t(index), g.section_rom, g.vram, flags & 1u});
            } else {
                // A missing at_return counts as false, while a value of another type than boolean
                // throws.
                context.hooks.push_back({std::uint32_t(index), g.section_rom, g.vram, r.value("at_return", false) ? 1u : 0u});
            }
        }
    }

    // Relocations of each section's words.
    const auto& relocations = mod.relocations();
    // Handles one run of neighbouring relocations with the same target section at a time. Target
    // sections 1, 1, 1, 3 give the ranges 0 to 3 and 3 to 4, end excluded. A run has at least one
    // entry, so the loop moves on.
    for (std::size_t list = 0, list_end = 0; list < relocations.size(); list = list_end) {
        list_end = list;
        while (list_end < relocations.size() && relocations[list_end].target_section == relocations[list].target_section)
            ++list_end;
        const auto in = section_of.find(relocations[list].target_section);
        if (in == section_of.end()) continue;
        TranslatedSection& section = context.sections[in->second];
        // Turns an address as linked into an offset in the code image and reads the word there.
        // The relocation list uses it to fetch the addends stored in the words themselves.
        auto word = [&](std::uint32_t address) {
            return be_word(out.code_image, section.rom_addr + (address - section.ram_addr));
        };
        RelocationList list_targets(relocations, list, list_end);
        for (std::size_t i = list; i < list_end; ++i) {
            const ElfRelocation& r = relocations[i];
            // Type 0 is R_MIPS_NONE, which changes nothing, so it is passed over before its symbol
            // is looked at.
            if (r.type == 0) continue;
            if (r.type != R_MIPS_32 && r.type != R_MIPS_26 && r.type != R_MIPS_HI16 && r.type != R_MIPS_LO16) {
                error = fmt::format("relocation type {} at 0x{:08X} is not supported", r.type, r.offset);
                return false;
            }
            if (r.symbol >= mod.symbols().size()) {
                error = fmt::format("relocation at 0x{:08X} names a symbol that does not exist", r.offset);
                return false;
            }
            const ElfSymbol& sym = mod.symbols()[r.symbol];
            SectionReloc reloc;
            reloc.address = r.offset;
            reloc.type = std::uint8_t(r.type);
            if (sym.section == shn_abs) continue;  // the word already holds the address
            if (sym.section == shn_undef) {
                GameFunction g;
                // The order decides which meaning wins: a name listed as an import or event is
                // used as such, even if the game has a function with the same name.
                if (const auto imp = import_of.find(sym.name); imp != import_of.end()) {
                    reloc.target_section = SectionImport;
                    reloc.symbol_index = std::uint32_t(imp->second);
                } else if (const auto ev = event_of.find(sym.name); ev != event_of.end()) {
                    reloc.target_section = SectionEvent;
                    reloc.symbol_index = std::uint32_t(ev->second);
                } else if (find_game_function(game, sym.name, g)) {
                    reloc.target_section = reference_section(g);
                    // Stored relative to the section: a function at 0x80046000 in a section at
                    // 0x80045000 gives 0x1000.
                    reloc.target_section_offset = g.vram - g.section_vram;
                } else {
                    error = "undefined symbol " + sym.name + " is no import, event or game function";
                    return false;
                }
                // Imports and events can only be the target of a jump instruction. A game function
                // may also have its address formed by a HI16 and LO16 pair, but a data word
                // holding the address of an undefined symbol is refused for all three.
                const bool call_only = reloc.target_section == SectionImport || reloc.target_section == SectionEvent;
                if (r.type == R_MIPS_32 || (call_only && r.type != R_MIPS_26)) {
                    error = fmt::format("{} at 0x{:08X}: only calls can name it", sym.name, r.offset);
                    return false;
                }
                // Tells readers of the entry that target_section is an index into ref_sections or
                // one of the two special values, not an index into the mod's own sections.
                reloc.reference_symbol = true;
                section.relocs.push_back(reloc);
                continue;
            }
            const auto target_section = section_of.find(sym.section);
            if (target_section == section_of.end()) {
                error = fmt::format("relocation at 0x{:08X} names a section that is not loaded", r.offset);
                return false;
            }
            // A HI16 word holds only the upper half of an address, and the signed lower half sits
            // in a LO16 word: 0x8011 with 0xFFF0 means 0x8010FFF0. One entry is therefore not
            // enough, and the whole run is at hand in list_targets.
            const std::uint32_t target = list_targets.target(i, sym.value, word);
            reloc.target_section = target_section->second;
            // The offset counts from the target section's linked start, so a target of 0x80000420
            // in a section at 0x80000400 gives 0x20.
            reloc.target_section_offset = target - context.sections[target_section->second].ram_addr;
            section.relocs.push_back(reloc);
        }
    }
    for (TranslatedSection& s : context.sections) {
        // The ELF may list a section's relocations in several runs or out of order. Sorting waits
        // until all runs are read, and entries at the same address keep their order.
        std::stable_sort(s.relocs.begin(), s.relocs.end(),
                         [](const SectionReloc& a, const SectionReloc& b) { return a.address < b.address; });
    }
    return true;
}

namespace {

// Names the runtime declares as functions but a library holds as variables
// the loader fills: renamed while the runtime's header is read.
constexpr const char* linked_variables[] = {"get_function", "switch_error", "do_break", "cop0_status_write",
                                            "cop0_status_read", "mavlen_trigger_event", "section_addresses"};

// Picks the jumps to game functions. HI16 and LO16 references to the game are not calls and get no
// slot in reference_symbol_funcs.
bool counted_reference_call(const SectionReloc& r) {
    return r.type == R_MIPS_26 && r.reference_symbol && r.target_section != SectionImport &&
           r.target_section != SectionEvent;
}

} // namespace

// The caller's context is not changed, and source is assigned only at the very end, so a failure
// leaves it as it was.
bool offline_library_source(const TranslationContext& original, std::string& source, std::string& error) {
    // A copy whose names are the C the calls become.
    TranslationContext context = original;
    context.all_ref_sections_relocatable = true;
    context.skip_ref_symbol_addend_check = true;
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        // The index makes each invented name distinct, for example mod_func_7 for function 7.
        // Exported functions keep the name that build_mod gave them.
        if (context.functions[i].name.empty()) context.functions[i].name = "mod_func_" + std::to_string(i);
    }
    for (std::size_t i = 0; i < context.import_symbols.size(); ++i) {
        // The name is an array element rather than an identifier, so import 2 appears in the C as
        // imported_funcs[2]. The array must keep the order of import_symbols.
        context.import_symbols[i].name = fmt::format("imported_funcs[{}]", i);
    }
    std::size_t reference_calls = 0;
    // Rebuilt from empty so that a symbol's position, its array slot and the symbol_index of its
    // call are the same number.
    context.ref_symbols.clear();
    for (TranslatedSection& s : context.sections) {
        for (SectionReloc& r : s.relocs) {
            if (!counted_reference_call(r)) continue;
            // Slots are given per call, not per function: three calls to two game functions take
            // slots 0, 1 and 2. The numbering follows section order and, after the sort in
            // build_mod, address order within a section.
            r.symbol_index = std::uint32_t(reference_calls);
            RefSymbol symbol;
            symbol.name = fmt::format("reference_symbol_funcs[{}]", reference_calls);
            symbol.section_index = r.target_section;
            symbol.section_offset = r.target_section_offset;
            symbol.is_function = true;
            context.ref_symbols.push_back(symbol);
            ++reference_calls;
        }
    }

    configure_decoder();
    std::string bodies;
    // One list for each mod section, shared by all the translate_function calls and looked at once
    // they are done.
    StaticFunctionLists statics(context.sections.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        if (!translate_function(context, i, text, statics, true)) {
            error = "function " + context.functions[i].name + " could not be translated";
            return false;
        }
        bodies += text.str();
        bodies += '\n';
    }
    // The source written below declares and defines only the entries of context.functions, so a
    // function recorded in these lists would have no body.
    for (const auto& list : statics) {
        if (!list.empty()) {
            error = "the mod calls into the middle of a function";
            return false;
        }
    }

    std::string out = "/* A mod's code translated ahead of time. Generated by N64MavlenModTool. */\n";
    // While the header is read, a declaration of get_function becomes one of
    // mavlen_runtime_get_function. The #undef lines must come after the #include, so that the
    // plain names are free for the variables defined further down.
    for (const char* name : linked_variables) out += fmt::format("#define {0} mavlen_runtime_{0}\n", name);
    out += "#include \"mavlen.h\"\n";
    for (const char* name : linked_variables) out += fmt::format("#undef {}\n", name);
    // Lookups by address now go through the get_function pointer defined below, which has to be
    // set before the code runs.
    out += "#undef LOOKUP_FUNC\n#define LOOKUP_FUNC(vram) get_function((uint32_t)(vram))\n";
    out += "#undef MAVLEN_REFERENCE_SECTION_ADDRESSES\n"
           "#define MAVLEN_REFERENCE_SECTION_ADDRESSES reference_section_addresses\n\n";
    out += "#define MAVLEN_OFFLINE_EXPORT __attribute__((visibility(\"default\")))\n";
    out += "MAVLEN_OFFLINE_EXPORT int mavlen_api_version = 1;\n";
    // Standard C does not allow an array of length 0, so a mod without imports still gets one
    // unused element. The other arrays here follow the same rule.
    out += fmt::format("MAVLEN_OFFLINE_EXPORT mavlen_func_t imported_funcs[{}];\n",
                       std::max<std::size_t>(1, context.import_symbols.size()));
    out += fmt::format("MAVLEN_OFFLINE_EXPORT mavlen_func_t reference_symbol_funcs[{}];\n",
                       std::max<std::size_t>(1, reference_calls));
    // The pointers whose names also appear in linked_variables would clash with the header's
    // declarations without the renaming above. A change to one list has to be matched in the
    // other.
    out += "MAVLEN_OFFLINE_EXPORT uint32_t base_event_index;\n"
           "MAVLEN_OFFLINE_EXPORT void (*mavlen_trigger_event)(uint8_t*, mavlen_context*, uint32_t);\n"
           "MAVLEN_OFFLINE_EXPORT mavlen_func_t (*get_function)(uint32_t);\n"
           "MAVLEN_OFFLINE_EXPORT void (*cop0_status_write)(mavlen_context*, uint32_t);\n"
           "MAVLEN_OFFLINE_EXPORT int32_t (*cop0_status_read)(mavlen_context*);\n"
           "MAVLEN_OFFLINE_EXPORT void (*switch_error)(const char*, uint32_t, uint32_t);\n"
           "MAVLEN_OFFLINE_EXPORT void (*do_break)(uint32_t);\n"
           "MAVLEN_OFFLINE_EXPORT int32_t* reference_section_addresses;\n";
    out += fmt::format("MAVLEN_OFFLINE_EXPORT int32_t section_addresses[{}];\n\n",
                       std::max<std::size_t>(1, context.sections.size()));
    // All prototypes come before the first body, since a function may call one that is defined
    // later in the file.
    for (const TranslatedFunction& f : context.functions) {
        out += fmt::format("MAVLEN_OFFLINE_EXPORT MAVLEN_FUNC void {}(uint8_t* rdram, mavlen_context* ctx);\n", f.name);
    }
    out += "\n" + bodies;
    source = std::move(out);
    return true;
}

} // namespace N64Mavlen::modtool
