// The mod symbol file: reading hand-laid files (contents, every refusal with
// its code and message), the writer's layout, and reading and writing round trips.
#include "N64Mavlen/symbol_file.h"
#include "symbol_file_builder.h"
#include "symbol_file_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

using namespace N64Mavlen;
using namespace symbol_file_test;
using symbol_file_samples::base_sections;
using symbol_file_samples::code_pattern;

namespace {

struct ReadResult {
    ModSymbolsError code;
    std::string output; // what the reader printed
};

// Parses the file against a code file generated from its size alone, which lets code_word() work
// out the expected words separately. The reader reports refusals on stdout, so the parse runs
// inside a capture; gtest allows one stdout capture at a time, and a test that captures for itself
// must not do so around this call.
ReadResult read(const Bytes& file, std::size_t code_size, TranslationContext& context) {
    const Bytes code = code_pattern(code_size);
    testing::internal::CaptureStdout();
    const ModSymbolsError code_result = parse_mod_symbols(file, code, base_sections(), context);
    return {code_result, testing::internal::GetCapturedStdout()};
}

// Everything the reader fills, as text, so a mismatch shows where.
std::string dump(const TranslationContext& c) {
    std::ostringstream o;
    for (const TranslatedSection& s : c.sections) {
        // The three flags print as digits in the order relocatable, fixed address, globally
        // loaded: 100 is a section that is relocatable only.
        o << "section " << s.name << " rom " << s.rom_addr << " ram " << s.ram_addr << " size " << s.size << " bss "
          << s.bss_size << " flags " << s.relocatable << s.fixed_address << s.globally_loaded << " gp "
          << s.gp_ram_addr.has_value() << "\n";
        for (const SectionReloc& r : s.relocs) {
            o << "  reloc " << r.address << " -> " << r.target_section << ":" << r.target_section_offset << " sym "
              << r.symbol_index << " type " << int(r.type) << " ref " << r.reference_symbol << "\n";
        }
    }
    for (const TranslatedFunction& f : c.functions) {
        // Names are quoted so that an empty one, which a function without an export has, still
        // shows.
        o << "function '" << f.name << "' vram " << f.vram << " rom " << f.rom << " section " << f.section_index
          << " stubbed " << f.stubbed << " hooks " << f.hook_texts.size() << " words";
        for (std::uint32_t w : f.words) o << " " << w;
        o << "\n";
    }
    // Copied into an ordered map so the text does not depend on the order in which the container
    // happens to give its entries. The name maps below are treated the same way.
    for (const auto& [vram, list] : std::map(c.functions_by_vram.begin(), c.functions_by_vram.end())) {
        o << "at " << vram << ":";
        for (std::size_t i : list) o << " " << i;
        o << "\n";
    }
    o << "section_functions " << c.section_functions.size() << "\n";
    // The index stored under the name is printed beside the position, so an entry pointing at the
    // wrong dependency shows up. A missing entry or a missing map makes at() throw.
    for (std::size_t d = 0; d < c.dependencies.size(); d++) {
        o << "dependency " << d << " '" << c.dependencies[d] << "' by name "
          << c.dependencies_by_name.at(c.dependencies[d]) << "\n";
        for (const auto& [name, i] :
             std::map(c.dependency_imports_by_name.at(d).begin(), c.dependency_imports_by_name.at(d).end()))
            o << "  import '" << name << "' " << i << "\n";
        for (const auto& [name, i] :
             std::map(c.dependency_events_by_name.at(d).begin(), c.dependency_events_by_name.at(d).end()))
            o << "  event '" << name << "' " << i << "\n";
    }
    // The loop above visits only what the dependency list names; the sizes reveal surplus map
    // entries it would not reach.
    o << "dependencies_by_name " << c.dependencies_by_name.size() << " event maps "
      << c.dependency_events_by_name.size() << " import maps " << c.dependency_imports_by_name.size() << "\n";
    for (const ImportedSymbol& s : c.import_symbols) {
        o << "import '" << s.name << "' " << s.section_index << ":" << s.section_offset << " fn " << s.is_function
          << " dep " << s.dependency_index << "\n";
    }
    for (const ImportedEvent& e : c.dependency_events)
        o << "dependency event '" << e.event_name << "' dep " << e.dependency_index << "\n";
    for (const ReplacementEntry& r : c.replacements) {
        o << "replacement " << r.function_index << " " << r.target_section_vrom << " " << r.target_vram << " "
          << r.flags << "\n";
    }
    for (std::size_t f : c.exported_functions) o << "export " << f << "\n";
    for (const EventCallback& cb : c.callbacks)
        o << "callback " << cb.function_index << " on " << cb.dependency_event_index << "\n";
    for (const ProvidedEvent& e : c.event_symbols) {
        o << "event '" << e.name << "' " << e.section_index << ":" << e.section_offset << " fn " << e.is_function
          << "\n";
    }
    for (const auto& [name, ref] : std::map(c.ref_symbols_by_name.begin(), c.ref_symbols_by_name.end())) {
        o << "ref '" << name << "' " << ref.section_index << ":" << ref.symbol_index << "\n";
    }
    for (const HookEntry& h : c.hooks)
        o << "hook " << h.function_index << " " << h.target_section_vrom << " " << h.target_vram << " " << h.flags
          << "\n";
    // The image, ref_sections and ref_symbols are not in the text, and section_functions appears
    // only as a size, so equal dumps prove nothing about their contents.
    // ReadsEveryRecordIntoTheContext checks that they are empty.
    return o.str();
}

// A context holding something in every field the reader fills, to show that a
// read starts from nothing and a failed read leaves nothing.
TranslationContext stale_context() {
    TranslationContext c;
    c.sections.emplace_back();
    c.functions.push_back({.vram = 4, .rom = 4, .words = {1}});
    c.functions_by_vram[4].push_back(0);
    // The inner call runs first and gives the dependency index that the import is filed under.
    c.add_import_symbol("x", c.add_dependency("stale"));
    c.add_event_symbol("stale_event");
    c.hooks.push_back({});
    c.replacements.push_back({});
    c.exported_functions.push_back(0);
    return c;
}

// Compares with the dump of a new context, so the fields that dump() leaves out are not covered.
void expect_empty(const TranslationContext& c) {
    EXPECT_EQ(dump(c), dump(TranslationContext()));
}

// Section 0 fills 0x00 to 0x7F and section 1 fills 0x80 to 0xBF, so the code file ends exactly
// where the last section and its function end. Taking one word away puts both outside.
constexpr std::size_t valid_code_size = 0xC0;

// One of everything, laid out as the writer lays it out (names in the order
// dependencies, imports, dependency events, exports, events).
FileLayout valid_layout() {
    FileLayout f;
    // name() appends to the string data, so the order of these calls fixes the positions: "*" at
    // 0, "other" at 1, "imp_a" at 6, "ev_a" at 11, "exp_a" at 15 and "my_ev" at 20. That makes 25
    // bytes, padded to 28 in the file.
    const auto star = f.name("*");
    const auto other = f.name("other");
    const auto import = f.name("imp_a");
    const auto dep_event = f.name("ev_a");
    const auto exported = f.name("exp_a");
    const auto event = f.name("my_ev");
    // The last word of a relocation selects its target: 0x80000000 plus n is section n of this
    // file, 0xFFFFFFFE an import, 0xFFFFFFFD an event, and other values the ROM address of a
    // section in the base program. The word before it is an offset into the target section, or the
    // index of the import or event.
    f.sections = {
        {0,
         0x00,
         0x80000000,
         0x80,
         0x10,
         {{0x00, 0x20}, {0x20, 0x10}},
         {{0x04, 5, 0x10, 0x80000000},
          {0x08, 6, 0x10, 0x80000000},
          {0x0C, 4, 0, 0xFFFFFFFE},
          {0x10, 4, 0, 0xFFFFFFFD},
          {0x14, 4, 0x40, 0x1000}}},
        {3, 0x80, 0x80100000, 0x40, 0, {{0x00, 0x40}}, {{0x00, 2, 0x20, 0x80000000}, {0x3C, 5, 8, 0x123450}}},
    };
    // The first word is reserved. The import below names dependency 1, "other", and the dependency
    // event names dependency 0, "*".
    f.dependencies = {{0, star[0], star[1]}, {0, other[0], other[1]}};
    f.imports = {{import[0], import[1], 1}};
    f.dependency_events = {{dep_event[0], dep_event[1], 0}};
    f.replacements = {{0, 0x1000, 0x80001000, 1}};
    // Function indices run on across sections: 0 and 1 belong to section 0, and 2 is the only
    // function of section 1.
    f.exports = {{2, exported[0], exported[1]}};
    // The dependency event comes first and the function second, so this ties function 1 to event
    // 0.
    f.callbacks = {{0, 1}};
    f.events = {{event[0], event[1]}};
    f.hooks = {{1, 0x000A0000, 0x80001100, 0}};
    return f;
}

// Copies the four bytes without reordering them, which is how the reader is expected to keep code
// words. memcpy also avoids an unaligned read.
std::uint32_t code_word(std::size_t offset) {
    const Bytes code = code_pattern(valid_code_size);
    std::uint32_t w = 0;
    std::memcpy(&w, code.data() + offset, 4);
    return w;
}

TEST(ModSymbolFile, ReadsEveryRecordIntoTheContext) {
    // Starting from a filled context means that anything the reader fails to clear breaks the
    // counts below.
    TranslationContext c = stale_context();
    const ReadResult r = read(valid_layout().bytes(), valid_code_size, c);
    ASSERT_EQ(r.code, ModSymbolsError::Good);
    EXPECT_EQ(r.output, "");

    ASSERT_EQ(c.sections.size(), 2u);
    const TranslatedSection& s0 = c.sections[0];
    EXPECT_EQ(s0.name, "mod_section_0");
    EXPECT_EQ(s0.rom_addr, 0u);
    EXPECT_EQ(s0.ram_addr, 0x80000000u);
    EXPECT_EQ(s0.size, 0x80u);
    EXPECT_EQ(s0.bss_size, 0x10u);
    // Relocatable is set although the flags word is 0; the word carries only the fixed address bit
    // (1) and the globally loaded bit (2).
    EXPECT_TRUE(s0.relocatable);
    EXPECT_FALSE(s0.fixed_address || s0.globally_loaded || s0.gp_ram_addr.has_value());
    EXPECT_EQ(c.sections[1].name, "mod_section_1");
    EXPECT_TRUE(c.sections[1].relocatable && c.sections[1].fixed_address && c.sections[1].globally_loaded);

    // address, target offset, symbol index, target section, type, reference
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t, int, bool>> relocs0 = {
        {0x80000004, 0x10, 0, 0, 5, false},         {0x80000008, 0x10, 0, 0, 6, false},
        {0x8000000C, 0, 0, SectionImport, 4, true}, {0x80000010, 0, 0, SectionEvent, 4, true},
        {0x80000014, 0x40, 0, 0, 4, true}, // base section at ROM 0x1000 is index 0
    };
    ASSERT_EQ(s0.relocs.size(), relocs0.size());
    // Addresses are the section's address plus the record's offset, so 0x0C in section 0 becomes
    // 0x8000000C. Imports, events and base sections count as reference symbols; a section of the
    // same file does not.
    for (std::size_t k = 0; k < relocs0.size(); k++) {
        const SectionReloc& rel = s0.relocs[k];
        EXPECT_EQ(std::tuple(rel.address, rel.target_section_offset, rel.symbol_index, rel.target_section,
                             int(rel.type), rel.reference_symbol),
                  relocs0[k])
            << "reloc " << k;
    }
    ASSERT_EQ(c.sections[1].relocs.size(), 2u);
    EXPECT_EQ(c.sections[1].relocs[0].address, 0x80100000u);
    EXPECT_EQ(c.sections[1].relocs[0].target_section, 0);
    EXPECT_FALSE(c.sections[1].relocs[0].reference_symbol);
    // The ROM address in the record has been replaced by the index of the base section that starts
    // there.
    EXPECT_EQ(c.sections[1].relocs[1].target_section, 2); // ROM 0x123450
    EXPECT_EQ(c.sections[1].relocs[1].target_section_offset, 8u);

    ASSERT_EQ(c.functions.size(), 3u);
    EXPECT_EQ(c.functions[0].vram, 0x80000000u);
    EXPECT_EQ(c.functions[1].vram, 0x80000020u);
    // A function's ROM position is its section's ROM offset plus its own offset: 0 + 0x20 here,
    // and 0x80 + 0 for function 2.
    EXPECT_EQ(c.functions[1].rom, 0x20u);
    EXPECT_EQ(c.functions[2].vram, 0x80100000u);
    EXPECT_EQ(c.functions[2].rom, 0x80u);
    EXPECT_EQ(c.functions[2].section_index, 1);
    // One word per four bytes: size 0x10 gives 4 words, and 0x40 gives 16.
    ASSERT_EQ(c.functions[1].words.size(), 4u);
    ASSERT_EQ(c.functions[2].words.size(), 16u);
    EXPECT_EQ(c.functions[1].words[0], code_word(0x20)); // as stored, not swapped
    // Function 2 starts at 0x80 in the code file, so its word 15 lies at 0x80 + 15 * 4 = 0xBC.
    EXPECT_EQ(c.functions[2].words[15], code_word(0xBC));
    EXPECT_EQ(c.functions[0].name, "");
    // An export gives its function the exported name; functions without an export keep an empty
    // one.
    EXPECT_EQ(c.functions[2].name, "exp_a");
    EXPECT_EQ(c.functions_by_vram.size(), 3u);
    EXPECT_EQ(c.functions_by_vram.at(0x80100000), std::vector<std::size_t>{2});
    // The reader does not fill section_functions. The writer tests below run prepare_for_writing()
    // on a context before they write it.
    EXPECT_TRUE(c.section_functions.empty());
    EXPECT_TRUE(c.image.empty() && c.ref_sections.empty() && c.ref_symbols.empty());

    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"*", "other"}));
    ASSERT_EQ(c.import_symbols.size(), 1u);
    EXPECT_EQ(c.import_symbols[0].name, "imp_a");
    EXPECT_EQ(c.import_symbols[0].dependency_index, 1u);
    EXPECT_EQ(c.dependency_imports_by_name[1].at("imp_a"), 0u);
    ASSERT_EQ(c.dependency_events.size(), 1u);
    EXPECT_EQ(c.dependency_events[0].event_name, "ev_a");
    EXPECT_EQ(c.dependency_events_by_name[0].at("ev_a"), 0u);
    ASSERT_EQ(c.replacements.size(), 1u);
    EXPECT_EQ(c.replacements[0].target_vram, 0x80001000u);
    EXPECT_EQ(c.replacements[0].flags, 1u);
    EXPECT_EQ(c.exported_functions, std::vector<std::size_t>{2});
    ASSERT_EQ(c.callbacks.size(), 1u);
    // The record stores the event before the function, so this also checks that the two were not
    // exchanged.
    EXPECT_EQ(c.callbacks[0].function_index, 1u);
    EXPECT_EQ(c.callbacks[0].dependency_event_index, 0u);
    ASSERT_EQ(c.event_symbols.size(), 1u);
    EXPECT_EQ(c.event_symbols[0].name, "my_ev");
    // Events the mod provides can also be found by name among the reference symbols, under the
    // section number kept for events.
    EXPECT_EQ(c.ref_symbols_by_name.at("my_ev").section_index, SectionEvent);
    ASSERT_EQ(c.hooks.size(), 1u);
    EXPECT_EQ(c.hooks[0].function_index, 1u);
    EXPECT_EQ(c.hooks[0].target_section_vrom, 0xA0000u);
}

TEST(ModSymbolFile, FileHeader) {
    const Bytes valid = valid_layout().bytes();
    // Copies the valid file and changes one byte, so a case differs from a good file in that byte
    // alone.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = valid;
        b[at] = value;
        return b;
    };
    // Eight bytes of magic and four of version, with the counts missing.
    const Bytes magic_and_version(valid.begin(), valid.begin() + 12);
    struct Case {
        const char* what;
        Bytes file;
        ModSymbolsError code;
    };
    // The length decides between two codes: eleven bytes cannot hold magic and version and are not
    // a symbol file, while twelve correct bytes are one whose counts are missing, hence corrupt.
    const std::vector<Case> cases = {
        {"empty file", {}, ModSymbolsError::NotASymbolFile},
        {"eleven bytes", Bytes(valid.begin(), valid.begin() + 11), ModSymbolsError::NotASymbolFile},
        {"header without counts", magic_and_version, ModSymbolsError::CorruptSymbolFile},
        {"one magic byte changed", with(3, 'm'), ModSymbolsError::NotASymbolFile},
        {"magic and version wrong",
         [&] {
             // Both fields are wrong here, and the result shows that the magic is judged before
             // the version.
             Bytes b = with(7, 's');
             b[8] = 2;
             return b;
         }(),
         ModSymbolsError::NotASymbolFile},
        {"version 2", with(8, 2), ModSymbolsError::UnknownVersion},
        {"version 0", with(8, 0), ModSymbolsError::UnknownVersion},
        {"version 1 in a high byte",
         [&] {
             // The version is a little-endian 32-bit word, so a 1 in byte 11 reads as 0x01000000.
             // A reader looking at one byte only would get the other cases right and this one
             // wrong.
             Bytes b = with(8, 0);
             b[11] = 1;
             return b;
         }(),
         ModSymbolsError::UnknownVersion},
    };
    for (const Case& test : cases) {
        TranslationContext c = stale_context();
        const ReadResult r = read(test.file, valid_code_size, c);
        EXPECT_EQ(r.code, test.code) << test.what;
        // Refusals at the header are silent; only the code tells them apart.
        EXPECT_EQ(r.output, "") << test.what;
        expect_empty(c);
    }
}

// Strips everything after the sections, so a cut at the end falls inside them.
void only_sections(FileLayout& f) {
    // The string data goes too, although it lies before the sections, since no remaining record
    // refers to it.
    f.strings.clear();
    f.dependencies.clear();
    f.imports.clear();
    f.dependency_events.clear();
    f.replacements.clear();
    f.exports.clear();
    f.callbacks.clear();
    f.events.clear();
    f.hooks.clear();
}

// A case can alter the file at two stages. change edits the layout before it is turned into bytes,
// so the counts follow the records; patch edits the finished bytes and can make the counts
// disagree with what follows.
struct RefusalCase {
    const char* what;
    std::function<void(FileLayout&)> change;
    std::function<void(Bytes&)> patch; // applied to the laid-out file, may be empty
    ModSymbolsError code;
    std::string message;
    std::size_t code_size = valid_code_size;
};

void expect_refusals(const std::vector<RefusalCase>& cases) {
    for (const RefusalCase& test : cases) {
        // Built anew for each case, so changes do not add up.
        FileLayout layout = valid_layout();
        if (test.change) test.change(layout);
        Bytes file = layout.bytes();
        if (test.patch) test.patch(file);
        TranslationContext c = stale_context();
        const ReadResult r = read(file, test.code_size, c);
        EXPECT_EQ(r.code, test.code) << test.what;
        EXPECT_EQ(r.output, test.message) << test.what;
        // The context held stale entries before the call, so this shows that a refusal clears it
        // instead of leaving old or half-read contents.
        expect_empty(c);
    }
}

constexpr auto corrupt = ModSymbolsError::CorruptSymbolFile;
// Captures the length by value, because the returned function runs after this one has ended.
auto cut(std::size_t bytes) {
    return [bytes](Bytes& b) { b.resize(b.size() - bytes); };
}

// Most cases break one record and leave the rest valid, so the message has to name the right
// record, section and value. The indices in the messages count from 0.
TEST(ModSymbolFile, RefusesSectionsFunctionsAndRelocations) {
    // The first case keeps 52 bytes, 12 of magic and version and ten 4-byte counts, so the size of
    // 6 is refused before string data is looked for. In the local section case the target
    // 0x80010002 is reported as section 2: the low 16 bits are the section number. The section
    // count is patched into the finished file, as the layout would need 65533 real sections to
    // reach it.
    expect_refusals({
        {"string data size 6, nothing after it", [](FileLayout& f) { f.string_size = 6; },
         [](Bytes& b) { b.resize(52); }, corrupt, "String data size of 6 is not a multiple of 4\n"},
        {"fixed address only",
         [](FileLayout& f) { f.sections[0].flags = 1; },
         {},
         corrupt,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"globally loaded only",
         [](FileLayout& f) { f.sections[1].flags = 2 | 0xF0; },
         {},
         corrupt,
         "A globally loaded section must have a fixed address\n"},
        {"function records cut short",
         [](FileLayout& f) {
             // With the later tables, the second section and the relocations gone, the two
             // function records are the end of the file, and cutting 4 bytes leaves the second one
             // without its size.
             only_sections(f);
             f.sections.resize(1);
             f.sections[0].relocs.clear();
         },
         cut(4), corrupt, "Failed to read funcs (count: 2)\n"},
        {"relocation records cut short",
         [](FileLayout& f) {
             // The five relocation records, 80 bytes, are now the end of the file, so one missing
             // byte falls in the last of them.
             only_sections(f);
             f.sections.resize(1);
         },
         cut(1), corrupt, "Failed to read relocs (count: 5)\n"},
        {"function offset not aligned",
         [](FileLayout& f) { f.sections[0].functions[1].offset = 0x22; },
         {},
         corrupt,
         "Function 1 in section 0 file offset is not a multiple of 4\n"},
        {"function size not aligned",
         [](FileLayout& f) { f.sections[0].functions[1].size = 0x12; },
         {},
         corrupt,
         "Function 1 in section 0 size is not a multiple of 4\n"},
        {"unknown base section",
         [](FileLayout& f) { f.sections[1].relocs[1].target = 0x2000; },
         {},
         corrupt,
         "Reloc 1 in section 1 has a target section vrom (00002000) that doesn't match any original section\n"},
        {"local section past the count",
         [](FileLayout& f) { f.sections[0].relocs[1].target = 0x80010002; },
         {},
         corrupt,
         "Reloc 1 in section 0 references local section 2, but only 2 exist\n"},
        {"import past the import records",
         [](FileLayout& f) { f.sections[0].relocs[2].value = 1; },
         {},
         corrupt,
         "Reloc 2 in section 0 references import 1, but only 1 imports were specified\n"},
        {"event past the event records",
         [](FileLayout& f) { f.sections[0].relocs[3].value = 7; },
         {},
         corrupt,
         "Reloc 3 in section 0 references event 7, but only 1 events were specified\n"},
        {"more sections than section numbers",
         {},
         [](Bytes& b) { set_count(b, SectionCount, 0xFFFD); },
         corrupt,
         "Section count of 65533 exceeds the limit of 65532 sections\n"},
    });
}

TEST(ModSymbolFile, RefusesBadNamesAndIndices) {
    // The size after padding to a multiple of 4, 28 for the 25 bytes of names, which is the size
    // the file states and the messages repeat.
    const std::uint32_t strings = static_cast<std::uint32_t>((valid_layout().strings.size() + 3) / 4 * 4);
    // A start of 1 with the full size as length ends one byte past the string data: 1 + 28 = 29.
    // It is the smallest overrun, and neither number is out of range by itself.
    const std::string past = "a name start of 1 and size of " + std::to_string(strings) +
                             ", which extend beyond the string data's total size of " + std::to_string(strings) + "\n";
    // Serves the event records, which are just a start and a size. The other tables keep the name
    // at different positions and set the words directly.
    auto past_end = [](std::array<std::uint32_t, 2>& name, std::uint32_t size) { name = {1, size}; };
    // A bad function index gives the general corrupt code in exports and callbacks, but
    // replacements and hooks have codes of their own. The stray byte after the hooks is refused
    // without a message.
    expect_refusals({
        {"dependency name",
         [&](FileLayout& f) {
             // Word 0 of a dependency is reserved, so its name starts at word 1; imports and
             // dependency events start theirs at word 0.
             f.dependencies[1][1] = 1;
             f.dependencies[1][2] = strings;
         },
         {},
         corrupt,
         "Dependency 1 has " + past},
        {"import name",
         [&](FileLayout& f) {
             f.imports[0][0] = 1;
             f.imports[0][1] = strings;
         },
         {},
         corrupt,
         "Import 0 has " + past},
        {"import dependency",
         [](FileLayout& f) { f.imports[0][2] = 2; },
         {},
         corrupt,
         "Import 0 belongs to dependency 2, but only 2 dependencies were specified\n"},
        {"dependency event name",
         [&](FileLayout& f) {
             f.dependency_events[0][0] = 1;
             f.dependency_events[0][1] = strings;
         },
         {},
         corrupt,
         "Dependency event 0 has " + past},
        {"dependency event dependency",
         [](FileLayout& f) { f.dependency_events[0][2] = 2; },
         {},
         corrupt,
         "Dependency event 0 belongs to dependency 2, but only 2 dependencies were specified\n"},
        {"export function",
         [](FileLayout& f) { f.exports[0][0] = 3; },
         {},
         corrupt,
         "Export 0 has a function index of 3, but the symbol file only has 3 functions\n"},
        {"export name",
         [&](FileLayout& f) {
             f.exports[0][1] = 1;
             f.exports[0][2] = strings;
         },
         {},
         corrupt,
         "Export 0 has " + past},
        {"exported twice",
         [](FileLayout& f) {
             // Two different names for function 2: the second export is refused instead of
             // renaming the function.
             const auto second = f.name("exp_b");
             f.exports.push_back({2, second[0], second[1]});
         },
         {},
         corrupt,
         "Function 2 is exported twice (exp_a and exp_b)\n"},
        {"exported twice, first with an empty name",
         [](FileLayout& f) {
             // The first export leaves the function's name empty, just as if it had not been
             // exported, so the check for a second export cannot rely on the name being set.
             const auto second = f.name("exp_b");
             f.exports = {{2, 0, 0}, {2, second[0], second[1]}};
         },
         {},
         corrupt,
         "Function 2 is exported twice ( and exp_b)\n"},
        {"callback event",
         [](FileLayout& f) { f.callbacks[0][0] = 1; },
         {},
         corrupt,
         "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"callback function",
         [](FileLayout& f) { f.callbacks[0][1] = 3; },
         {},
         corrupt,
         "Callback 0 uses function 3, but only 3 functions were specified\n"},
        {"event name", [&](FileLayout& f) { past_end(f.events[0], strings); }, {}, corrupt, "Event 0 has " + past},
        {"name start that wraps past 2^32",
         [](FileLayout& f) {
             // In 32 bits the end would wrap to 1, well inside the string data, so the comparison
             // must not be made on a wrapped sum.
             f.events[0] = {0xFFFFFFFF, 2};
         },
         {},
         corrupt,
         "Event 0 has a name start of 4294967295 and size of 2, which extend beyond the string data's total size of " +
             std::to_string(strings) + "\n"},
        {"one stray byte after the hooks", {}, [](Bytes& b) { b.push_back(0); }, corrupt, ""},
        {"replacement function",
         [](FileLayout& f) { f.replacements[0][0] = 3; },
         {},
         ModSymbolsError::ReplacementOutOfBounds,
         "Replacement 0 has a function index of 3, but the symbol file only has 3 functions\n"},
        {"hook function",
         [](FileLayout& f) {
             // The first hook stays valid, so the message has to name hook 1. The index is the
             // largest 32-bit value, which must not be taken for -1.
             f.hooks.push_back({0xFFFFFFFF, 0, 0, 0});
         },
         {},
         ModSymbolsError::HookOutOfBounds,
         "Hook 1 has a function index of 4294967295, but the symbol file only has 3 functions\n"},
    });
}

TEST(ModSymbolFile, RefusesTablesCutShort) {
    // The count header has a fixed size, so a table starts where the file of
    // the same layout without it and the later tables ends.
    struct Table {
        const char* name;
        std::size_t count;
        std::function<void(FileLayout&)> drop_from_here;
    };
    const std::vector<Table> tables = {
        {"dependencies", 2, [](FileLayout& f) { f.dependencies.clear(); }},
        {"imports", 1, [](FileLayout& f) { f.imports.clear(); }},
        {"dependency events", 1, [](FileLayout& f) { f.dependency_events.clear(); }},
        {"replacements", 1, [](FileLayout& f) { f.replacements.clear(); }},
        {"exports", 1, [](FileLayout& f) { f.exports.clear(); }},
        {"callbacks", 1, [](FileLayout& f) { f.callbacks.clear(); }},
        {"events", 1, [](FileLayout& f) { f.events.clear(); }},
        {"hooks", 1, [](FileLayout& f) { f.hooks.clear(); }},
    };
    const Bytes full = valid_layout().bytes();
    FileLayout shorter = valid_layout();
    // Goes from the last table to the first and keeps clearing the same layout, so at table t the
    // later ones are already gone. The index is unsigned, so it is tested before it is decreased
    // and the loop ends after table 0.
    for (std::size_t t = tables.size(); t-- > 0;) {
        tables[t].drop_from_here(shorter);
        // The length without this table is the position at which the table begins in the full
        // file. For the hooks that is 16 bytes before the end, one record of four words.
        const std::size_t start = shorter.bytes().size();
        // Takes the full file, with its true counts, up to 4 bytes into the table. The shortest
        // record has two words, so this is less than one record of any table, and the earlier
        // tables are whole.
        const Bytes file(full.begin(), full.begin() + start + 4);
        TranslationContext c = stale_context();
        const ReadResult r = read(file, valid_code_size, c);
        EXPECT_EQ(r.code, corrupt) << tables[t].name;
        EXPECT_EQ(r.output, "Failed to read " + std::string(tables[t].name) +
                                " (count: " + std::to_string(tables[t].count) + ")\n");
        expect_empty(c);
    }
}

TEST(ModSymbolFile, CountsLargerThanTheFileAreRefusedWithoutSizingTablesToThem) {
    // The sizes have to be checked against the bytes left before memory is set aside: 2^32-1
    // replacements of 16 bytes would need almost 64 GiB, and that product wraps in 32 bits. The
    // string size 0xFFFFFFFC is a multiple of 4, so it passes the alignment rule and is refused,
    // silently, for its length.
    expect_refusals({
        {"replacement count 2^32-1",
         {},
         [](Bytes& b) { set_count(b, ReplacementCount, 0xFFFFFFFF); },
         corrupt,
         "Failed to read replacements (count: 4294967295)\n"},
        {"export count 2^32-1",
         {},
         [](Bytes& b) { set_count(b, ExportCount, 0xFFFFFFFF); },
         corrupt,
         "Failed to read exports (count: 4294967295)\n"},
        {"string data larger than the file",
         {},
         [](Bytes& b) { set_count(b, StringDataSize, 0xFFFFFFFC); },
         corrupt,
         ""},
    });
}

TEST(ModSymbolFile, RefusesCodeOutsideTheCodeFile) {
    // These symbol files are well formed by themselves and only disagree with the code file,
    // except for the stray byte, which wins over a function outside. In the first case section 1
    // ends outside as well, yet the function is what gets reported. The two section cases leave
    // the functions inside: 0x80 + 0x44 is 0xC4, past 0xC0, and 0x80 + 0xFFFFFF80 is exactly 2^32,
    // which would wrap to 0.
    expect_refusals({
        {"last function one word past the end", {}, {}, ModSymbolsError::FunctionOutOfBounds, "", valid_code_size - 4},
        {"function of 4 GiB",
         [](FileLayout& f) { f.sections[0].functions[0].size = 0xFFFFFFFC; },
         {},
         ModSymbolsError::FunctionOutOfBounds,
         ""},
        {"function outside and a stray byte: the file's own fault first",
         {},
         [](Bytes& b) { b.push_back(0); },
         corrupt,
         "",
         valid_code_size - 4},
        {"section contents past the end",
         [](FileLayout& f) { f.sections[1].size = 0x44; },
         {},
         ModSymbolsError::SectionOutOfBounds,
         "Section 1 has a rom offset of 0x00000080 and size of 0x00000044, which extend beyond the code file's size "
         "of 192\n"},
        {"section whose end passes 2^32",
         [](FileLayout& f) { f.sections[1].size = 0xFFFFFF80; },
         {},
         ModSymbolsError::SectionOutOfBounds,
         "Section 1 has a rom offset of 0x00000080 and size of 0xFFFFFF80, which extend beyond the code file's size "
         "of 192\n"},
    });
}

TEST(ModSymbolFile, AcceptsTheEdgesOfEachCheck) {
    struct Case {
        const char* what;
        std::function<void(FileLayout&)> change;
        std::function<void(const TranslationContext&)> check;
    };
    // Each change sits just on the accepted side of a rule that the refusal tests check from the
    // other side, or puts a value where the reader must ignore or keep it.
    const std::vector<Case> cases = {
        {"flags 3 with higher bits", [](FileLayout& f) { f.sections[1].flags = 0xFFFFFFFF; },
         [](const TranslationContext& c) {
             // Only the two lowest flag bits are looked at, and both are set here.
             EXPECT_TRUE(c.sections[1].fixed_address && c.sections[1].globally_loaded);
         }},
        {"flags 0 with higher bits", [](FileLayout& f) { f.sections[0].flags = 0xFFFFFFFC; },
         [](const TranslationContext& c) {
             EXPECT_FALSE(c.sections[0].fixed_address || c.sections[0].globally_loaded);
         }},
        {"function at offset 2 of a section at rom offset 2",
         [](FileLayout& f) {
             // Alignment is judged on the position in the code file, 0x7E + 2 = 0x80, not on the
             // offset within the section, which is 2. The section now ends at 0xBE, still inside
             // the code.
             f.sections[1].rom = 0x7E;
             f.sections[1].functions[0] = {2, 0x40};
         },
         [](const TranslationContext& c) {
             EXPECT_EQ(c.functions[2].rom, 0x80u);
             EXPECT_EQ(c.functions[2].vram, 0x80100002u);
         }},
        {"function offset that wraps past the section's rom offset",
         [](FileLayout& f) {
             // Offsets add modulo 2^32, so 0xFFFFFFFC acts as -4: the ROM position is 0x80 - 4 =
             // 0x7C and the address 0x80100000 - 4 = 0x800FFFFC. The 8 bytes from there are inside
             // the code file.
             f.sections[1].functions[0] = {0xFFFFFFFC, 8};
         },
         [](const TranslationContext& c) {
             EXPECT_EQ(c.functions[2].rom, 0x7Cu);
             EXPECT_EQ(c.functions[2].vram, 0x800FFFFCu);
             EXPECT_EQ(c.functions[2].words[0], code_word(0x7C));
         }},
        {"name that ends at the end of the string data",
         [](FileLayout& f) {
             // Start 0 plus the padded size of 28 ends exactly at the limit, which is allowed. The
             // name then includes the padding, so its length is a multiple of 4.
             f.events[0] = {0, static_cast<std::uint32_t>((f.strings.size() + 3) / 4 * 4)};
         },
         [](const TranslationContext& c) { EXPECT_EQ(c.event_symbols[0].name.size() % 4, 0u); }},
        {"a type above one byte keeps its low byte", [](FileLayout& f) { f.sections[0].relocs[0].type = 0x1205; },
         [](const TranslationContext& c) { EXPECT_EQ(c.sections[0].relocs[0].type, R_MIPS_HI16); }},
        {"replacement and hook flags are kept whole",
         [](FileLayout& f) {
             // The reader keeps all 32 bits of these flags; the writer reduces them to bit 0, as
             // WriterLaysOutEveryRecord shows.
             f.replacements[0][3] = 0xF0;
             f.hooks[0][3] = 0x80000001;
         },
         [](const TranslationContext& c) {
             EXPECT_EQ(c.replacements[0].flags, 0xF0u);
             EXPECT_EQ(c.hooks[0].flags, 0x80000001u);
         }},
        {"the reserved word of a dependency is not read", [](FileLayout& f) { f.dependencies[0][0] = 0xDEADBEEF; },
         [](const TranslationContext& c) { EXPECT_EQ(c.dependencies[0], "*"); }},
        {"no records at all",
         [](FileLayout& f) {
             // Leaves a file of 52 bytes with all counts zero, which reads as an empty context and
             // not as an error.
             only_sections(f);
             f.sections.clear();
         },
         [](const TranslationContext& c) { EXPECT_EQ(dump(c), dump(TranslationContext())); }},
    };
    for (const Case& test : cases) {
        FileLayout layout = valid_layout();
        test.change(layout);
        TranslationContext c;
        const ReadResult r = read(layout.bytes(), valid_code_size, c);
        // Stops here on a refusal, because the checks index into tables that a refused read leaves
        // empty.
        ASSERT_EQ(r.code, ModSymbolsError::Good) << test.what << ": " << r.output;
        SCOPED_TRACE(test.what);
        test.check(c);
    }
}

TEST(ModSymbolFile, RepeatedNamesMergeAndLaterRecordsFollowThem) {
    FileLayout f = valid_layout();
    // Both names are already in the string data and are appended a second time, so merging has to
    // go by the text and not by the position of the name.
    const auto star = f.name("*");
    const auto again = f.name("ev_a");
    f.dependencies.push_back({0, star[0], star[1]}); // record 2 is dependency 0 again
    // The import's name is the same as in record 0, but under "*" and not "other", so it stays a
    // second import.
    f.imports.push_back({f.imports[0][0], f.imports[0][1], 2});
    f.dependency_events.push_back({again[0], again[1], 2}); // the same event of the same dependency
    f.dependency_events.push_back({again[0], again[1], 1}); // that name of another dependency
    // Callbacks refer to event records, and these no longer match event indices: record 1 is event
    // 0 again, and record 2 became event 1. Using the record numbers directly would attach both
    // callbacks wrongly.
    f.callbacks = {{1, 0}, {2, 1}};
    TranslationContext c;
    const ReadResult r = read(f.bytes(), valid_code_size, c);
    ASSERT_EQ(r.code, ModSymbolsError::Good) << r.output;
    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"*", "other"}));
    ASSERT_EQ(c.import_symbols.size(), 2u);
    // The record said dependency 2, which was merged into 0; the stored index is the merged one.
    EXPECT_EQ(c.import_symbols[1].dependency_index, 0u);
    EXPECT_EQ(c.dependency_imports_by_name[0].at("imp_a"), 1u);
    ASSERT_EQ(c.dependency_events.size(), 2u);
    EXPECT_EQ(c.dependency_events[1].dependency_index, 1u);
    ASSERT_EQ(c.callbacks.size(), 2u);
    EXPECT_EQ(c.callbacks[0].dependency_event_index, 0u); // record 1 merged into event 0
    EXPECT_EQ(c.callbacks[1].dependency_event_index, 1u);
}

TEST(ModSymbolFile, BodyReaderAloneGivesZeroWords) {
    TranslationContext c;
    testing::internal::CaptureStdout();
    // This reader is not given the code file, so it can size the word lists but not fill them.
    EXPECT_TRUE(parse_mod_symbols_v1(valid_layout().bytes(), base_sections(), c));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(c.functions.size(), 3u);
    // 0x40 bytes of function make 16 words.
    EXPECT_EQ(c.functions[2].words, std::vector<std::uint32_t>(16, 0));

    FileLayout bad = valid_layout();
    // The index checks belong to the body reader, so its message is the same as through
    // parse_mod_symbols(), while the result is only true or false.
    bad.hooks[0][0] = 3;
    TranslationContext d;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parse_mod_symbols_v1(bad.bytes(), base_sections(), d));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Hook 0 has a function index of 3, but the symbol file only has 3 functions\n");
}

// The writer lays a context out exactly as the hand-built file.
TEST(ModSymbolFile, WriterLaysOutEveryRecord) {
    TranslationContext c;
    // The context comes from reading the hand-laid file, so any difference from that file below
    // comes from the writer or from the preparation.
    ASSERT_EQ(read(valid_layout().bytes(), valid_code_size, c).code, ModSymbolsError::Good);
    symbol_file_samples::prepare_for_writing(c);
    c.replacements[0].flags = 0xFFFFFFFF; // only bit 0 is written
    // Clearing bit 0 gives 0 for the hook and setting it gives 1 for the replacement, the values
    // valid_layout() holds, so the upper bits must vanish for the files to match.
    c.hooks[0].flags = 0xFFFFFFFE;
    const Bytes written = write_mod_symbols_v1(c);
    EXPECT_EQ(written, valid_layout().bytes());
}

TEST(ModSymbolFile, WriterRefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* what;
        std::function<void(TranslationContext&)> change;
        std::string message;
    };
    // Each case makes one index invalid. With two sections, target 2 is the first that does not
    // exist; with ref_sections cut to two entries, the relocation that meant base section 2 has
    // lost its target. The function and export cases append an entry after the valid one, so the
    // message counts it as number 1.
    const std::vector<Case> cases = {
        {"absolute target", [](TranslationContext& c) { c.sections[1].relocs[0].target_section = SectionAbsolute; },
         "Internal error: reloc 0 in section 1 references an absolute symbol and should have been relocated already. "
         "Please report this issue.\n"},
        {"local section past the end", [](TranslationContext& c) { c.sections[0].relocs[1].target_section = 2; },
         "Internal error: reloc 1 in section 0 references section 2, but only 2 exist. Please report this issue.\n"},
        {"reference section past the end", [](TranslationContext& c) { c.ref_sections.resize(2); },
         "Internal error: reloc 1 in section 1 references reference section 2, but only 2 exist. Please report this "
         "issue.\n"},
        {"section function past the end", [](TranslationContext& c) { c.section_functions[1].push_back(3); },
         "Internal error: function 1 in section 1 is function 3, but only 3 exist. Please report this issue.\n"},
        {"export past the end", [](TranslationContext& c) { c.exported_functions.push_back(9); },
         "Internal error: export 1 is function 9, but only 3 exist. Please report this issue.\n"},
    };
    for (const Case& test : cases) {
        TranslationContext c;
        ASSERT_EQ(read(valid_layout().bytes(), valid_code_size, c).code, ModSymbolsError::Good);
        symbol_file_samples::prepare_for_writing(c);
        // Applied after the preparation, so the writer meets the broken index exactly as it was
        // set.
        test.change(c);
        testing::internal::CaptureStdout();
        const Bytes written = write_mod_symbols_v1(c);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test.message) << test.what;
        // A refused context gives no bytes at all, not the part laid out before the error was
        // found.
        EXPECT_TRUE(written.empty()) << test.what;
    }
}

TEST(ModSymbolFile, SamplesSurviveWritingAndReading) {
    for (symbol_file_samples::Sample& sample : symbol_file_samples::samples()) {
        SCOPED_TRACE(sample.name);
        // Prepared on a copy, because the comparison further down needs the sample as it was
        // before the preparation.
        TranslationContext prepared = sample.context;
        symbol_file_samples::prepare_for_writing(prepared);
        const Bytes file = write_mod_symbols_v1(prepared);
        ASSERT_FALSE(file.empty());
        TranslationContext c;
        const ReadResult r = read(file, sample.code_size, c);
        ASSERT_EQ(r.code, ModSymbolsError::Good) << r.output;
        // What was read back must match the sample, which was not prepared for writing either.
        EXPECT_EQ(dump(c), dump(sample.context));
        symbol_file_samples::prepare_for_writing(c);
        // Writing the context that was read gives the same bytes again, which also covers what
        // dump() leaves out but the file stores.
        EXPECT_EQ(write_mod_symbols_v1(c), file);
    }
}

TEST(ModSymbolFile, ContextFromTheReaderWritesSectionsWithoutFunctions) {
    FileLayout f = valid_layout();
    only_sections(f);
    for (SectionRecord& s : f.sections) {
        for (RelocRecord& r : s.relocs) {
            // Targets 0xFFFFFFFD and 0xFFFFFFFE point at event and import records that
            // only_sections() has removed, and the reader would refuse them. They become type 4
            // relocations to the start of section 0, at the same offsets.
            if (r.target >= 0xFFFFFFFD) r = {r.offset, 4, 0, 0x80000000}; // no symbol tables left
        }
    }
    TranslationContext c;
    ASSERT_EQ(read(f.bytes(), valid_code_size, c).code, ModSymbolsError::Good);
    symbol_file_samples::prepare_for_writing(c);
    // The writer takes a section's functions from this list, so without it the sections are
    // written with none, although c.functions still holds three.
    c.section_functions.clear();
    const Bytes rewritten = write_mod_symbols_v1(c);
    // The expected file loses its function records in the same way, while the relocations stay and
    // must still be written.
    for (SectionRecord& s : f.sections) s.functions.clear();
    EXPECT_EQ(rewritten, f.bytes());
}

} // namespace
