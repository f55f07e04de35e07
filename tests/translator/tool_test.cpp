// The build-time tool's view of a linked ELF: functions, natives, relocation
// targets, static functions, the tables it writes, and where in the ROM each
// section lies, checked against objdump and objcopy's image of the ROM.
#include "program.h"
#include "mips_harness/elf_file.h"
#include "mips_harness/section_listing.h"
#include "mips_tools.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

using namespace N64Mavlen;
using namespace N64Mavlen::tool;

namespace {

// The corpus as binutils' readelf lists it: the oracle for the tool's view, so
// that a fault of the ELF reader the tool shares cannot hide itself.
struct ReadelfSymbol {
    std::string name, type;
    std::uint32_t value = 0, size = 0;
};
struct ReadelfSection {
    std::string name;
    // The offset is the position in the ELF file, not a load address.
    std::uint32_t address = 0, offset = 0, size = 0;
};

// Keeps a line only if seven fields can be read and the first looks like "12:", which drops the
// headings and blank lines. The type stays readelf's own word, for example FUNC.
std::vector<ReadelfSymbol> readelf_symbols(const char* elf) {
    std::vector<ReadelfSymbol> out;
    std::istringstream lines(translator_test::run_command(std::string("readelf -s -W ") + elf));
    for (std::string line; std::getline(lines, line);) {
        // "   12: 80000400    64 FUNC    GLOBAL DEFAULT    1 name"
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx) || num.back() != ':' ||
            !std::isdigit(static_cast<unsigned char>(num.front())))
            continue;
        // Read apart from the required fields because unnamed symbols have no eighth column; their
        // name stays empty.
        fields >> name;
        // The value is hexadecimal without a prefix. The size is read with base 0 because readelf
        // prints small sizes in decimal and large ones with 0x: "64" gives 64 and "0x186a0" gives
        // 100000.
        out.push_back({name, type, std::uint32_t(std::stoul(value, nullptr, 16)),
                       std::uint32_t(std::stoul(size, nullptr, 0))});
    }
    return out;
}

// Parsing starts behind the closing bracket because "[ 1]" contains a blank and "[12]" does not,
// so splitting the whole line would shift the columns.
std::vector<ReadelfSection> readelf_sections(const char* elf) {
    std::vector<ReadelfSection> out;
    std::istringstream lines(translator_test::run_command(std::string("readelf -S -W ") + elf));
    for (std::string line; std::getline(lines, line);) {
        // "  [ 1] .text             PROGBITS        80000400 000400 0012a0 00  AX  0   0 16"
        const auto close = line.find(']');
        if (line.find('[') == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        std::string name, type, address, offset, size;
        // The heading row, whose second column reads "Type", is dropped before stoul could throw
        // on it. The unnamed null section shifts by one column and comes out as an entry called
        // NULL with zero values, which no test asks for.
        if (!(fields >> name >> type >> address >> offset >> size) || type == "Type") continue;
        out.push_back({name, std::uint32_t(std::stoul(address, nullptr, 16)), std::uint32_t(std::stoul(offset, nullptr, 16)),
                       std::uint32_t(std::stoul(size, nullptr, 16))});
    }
    return out;
}

// Gives each test a freshly built Program together with readelf's symbols and sections to hold it
// against. The lookups below come in two sorts: address and section ask readelf, function_at and
// reloc_at ask the tool. A failed assertion in SetUp keeps the test body from running.
struct ToolOnCorpus : ::testing::Test {
    void SetUp() override {
        std::string error;
        auto elf = mips_harness::ElfFile::load(CORPUS_ELF, &error);
        ASSERT_TRUE(elf) << error;
        symbols = readelf_symbols(CORPUS_ELF);
        sections = readelf_sections(CORPUS_ELF);
        ASSERT_FALSE(symbols.empty());
        ASSERT_FALSE(sections.empty());
        options.elf_path = CORPUS_ELF;
        options.prefix = "corpus_code";
        // Marks one function as native: the tests below expect it to get the suffix _mavlen, a row
        // of size 0 and no translated body.
        options.natives = {"corpus_native"};
        ASSERT_TRUE(build_context(*elf, options, program, error)) << error;
    }
    // An unknown name records a failure and gives 0, so the test goes on and its later checks may
    // fail as well.
    std::uint32_t address(const char* name) const {
        for (const auto& s : symbols)
            if (s.name == name) return s.value;
        ADD_FAILURE() << "readelf lists no symbol " << name;
        return 0;
    }
    // Throws where address returns 0, because a reference result has no value that could stand for
    // "not found".
    const ReadelfSection& section(const std::string& name) const {
        for (const auto& s : sections)
            if (s.name == name) return s;
        throw std::runtime_error("readelf lists no section " + name);
    }
    // An address may map to several functions; the first one entered is taken. The pointer leads
    // into the context's function list, so look it up again after translate_program, which can add
    // static functions.
    const TranslatedFunction* function_at(std::uint32_t vram) const {
        auto it = program.context.functions_by_vram.find(vram);
        return it == program.context.functions_by_vram.end() ? nullptr
                                                              : &program.context.functions[it->second.front()];
    }
    // Searches the relocations of all sections for one at exactly this address; null means the
    // tool recorded none there.
    const SectionReloc* reloc_at(std::uint32_t vram) const {
        for (const auto& s : program.context.sections)
            for (const auto& r : s.relocs)
                if (r.address == vram) return &r;
        return nullptr;
    }

    std::vector<ReadelfSymbol> symbols;
    std::vector<ReadelfSection> sections;
    Options options;
    Program program;
};

TEST_F(ToolOnCorpus, EveryFunctionSymbolBecomesAFunction) {
    int functions = 0;
    for (const auto& sym : symbols) {
        // A symbol of size 0 has no words to compare, so it neither counts nor needs a function.
        if (sym.type != "FUNC" || sym.size == 0) continue;
        ++functions;
        const TranslatedFunction* f = function_at(sym.value);
        ASSERT_NE(f, nullptr) << sym.name;
        EXPECT_EQ(f->words.size(), sym.size / 4) << sym.name;
        const auto& section = program.context.sections[f->section_index];
        // A function lies as far into its section in the ROM as it does in memory; the two section
        // starts are checked separately below.
        EXPECT_EQ(f->rom - section.rom_addr, f->vram - section.ram_addr);
        // Linked without load addresses: the file offset stands for the ROM.
        EXPECT_EQ(section.rom_addr, this->section(section.name).offset) << section.name;
        EXPECT_EQ(section.ram_addr, this->section(section.name).address) << section.name;
        // Other functions are named after their memory address, padded to eight digits, and their
        // ROM address, unpadded: 0x80000400 at ROM 0x400 gives func_80000400_400.
        const std::string expected = sym.name == "corpus_native"
                                         ? "corpus_native_mavlen"
                                         : "func_" + fmt::format("{:08X}_{:X}", f->vram, f->rom);
        EXPECT_EQ(f->name, expected);
    }
    // Without this, a readelf listing that parsed to nothing would skip the loop and let the test
    // pass.
    EXPECT_GT(functions, 10) << "readelf lists the corpus's functions";
}

TEST_F(ToolOnCorpus, RelocationTargetsAreSectionOffsets) {
    const std::uint32_t table = address("corpus_table") - section(".rodata").address;
    const std::uint32_t fn = address("corpus_unchecked_switch");
    // The table's address is built by two instructions, the second and third of the function. Both
    // relocations must carry the full offset of the table in .rodata, not just the half that their
    // own instruction encodes.
    for (std::uint32_t at : {fn + 4, fn + 8}) {
        const SectionReloc* r = reloc_at(at);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(program.context.sections[r->target_section].name, ".rodata");
        EXPECT_EQ(r->target_section_offset, table);
    }
    EXPECT_EQ(reloc_at(fn + 4)->type, R_MIPS_HI16);
    EXPECT_EQ(reloc_at(fn + 8)->type, R_MIPS_LO16);
    // The jal of calls_inner names its callee's offset in .text.
    const std::uint32_t caller = address("calls_inner");
    const ReadelfSection& text = section(".text");
    bool found = false;
    // Looks through the first 16 instructions and stops at the first jal relocation. The flag
    // makes the test fail if there is none, as the comparison inside would then never run.
    for (std::uint32_t at = caller; at < caller + 64; at += 4) {
        const SectionReloc* r = reloc_at(at);
        if (r && r->type == R_MIPS_26) {
            EXPECT_EQ(r->target_section_offset, address("corpus_call_inner") - text.address);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ToolOnCorpus, CallsIntoTheMiddleOfCodeBecomeStaticFunctions) {
    // Captures what the translator prints, to keep it out of the test log; the text is discarded.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(translate_program(program));
    testing::internal::GetCapturedStdout();
    // The call enters one instruction past the start of corpus_outer, where no function symbol
    // begins, so the function there has to come from the translation.
    const std::uint32_t inner = address("corpus_outer") + 4;
    const TranslatedFunction* f = function_at(inner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, fmt::format("static_0_{:08X}", inner));
    EXPECT_EQ(f->words.size(), 3u) << "up to the next function";
    const std::string tables = tables_text(program, options);
    // The doubled braces are fmt's escape for single ones. The row reads name, offset in .text,
    // size, and the native's size is 0 because no words are translated for it.
    EXPECT_NE(tables.find(fmt::format("{{{}, 0x{:X}, 0x0}}", "corpus_native_mavlen",
                                      address("corpus_native") - section(".text").address)),
              std::string::npos)
        << tables;
    EXPECT_NE(header_text(program, options).find("MAVLEN_FUNC void corpus_native_mavlen(uint8_t* rdram, mavlen_context* ctx);"),
              std::string::npos);
    // Bodies are spread over the files, each function once.
    options.files = 3;
    std::size_t functions = 0;
    // Counts the marker in front of each function body over all three texts. The search resumes
    // one character behind the last hit, so it moves on and ends.
    for (const std::string& text : function_file_texts(program, options))
        for (auto at = text.find("MAVLEN_FUNC"); at != std::string::npos; at = text.find("MAVLEN_FUNC", at + 1))
            ++functions;
    EXPECT_EQ(functions, program.context.functions.size() - 1);  // all but the native
}

// Covers three refusals: a file that does not exist, a file that is not an ELF, and an option that
// names an unknown section. The second load overwrites the error of the first, so the message
// check applies to the text file.
TEST(ToolInput, RefusesWhatIsNoMipsElf) {
    std::string error;
    EXPECT_FALSE(mips_harness::ElfFile::load("/nonexistent.elf", &error));
    EXPECT_FALSE(mips_harness::ElfFile::load(TOOL_TEST_SOURCE, &error));
    EXPECT_NE(error.find("is not an ELF file"), std::string::npos);
    Options options;
    options.relocatable = {".no_such_section"};
    Program program;
    auto image = mips_harness::ElfFile::load(CORPUS_ELF, &error);
    ASSERT_TRUE(image);
    EXPECT_FALSE(build_context(*image, options, program, error));
    // The message is compared in full, so rewording it in the tool means changing it here.
    EXPECT_EQ(error, "no section named .no_such_section");
}

// ---- Programs linked for a ROM ------------------------------------------------

std::vector<mips_harness::ListedSection> objdump_sections(const char* elf) {
    return mips_harness::parse_section_listing(translator_test::run_command(std::string(MIPS_OBJDUMP) + " -h " + elf));
}

// Only builds the context; translate_program is not called. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value. After a failure the returned
// Program may be empty, so callers must check before they rely on its contents.
Program translate(const std::string& path) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(path, &error);
    EXPECT_TRUE(elf) << error;
    Program program;
    Options options;
    if (elf) {
        EXPECT_TRUE(build_context(*elf, options, program, error)) << error;
    }
    return program;
}

TEST(ToolRomLayout, SectionsAndFunctionsAreNamedByTheirLoadAddresses) {
    for (const char* path : {OVERLAY_ELF, TESTGAME_ELF}) {
        // Adds the ELF's path to the failures in this round, as both programs run through the same
        // checks.
        SCOPED_TRACE(path);
        const auto listed = objdump_sections(path);
        // The reader's load addresses, bss included, are objdump's.
        auto elf = mips_harness::ElfFile::load(path);
        ASSERT_TRUE(elf);
        for (const auto& oracle : listed) {
            const auto* section = elf->section(oracle.name);
            ASSERT_NE(section, nullptr) << oracle.name;
            EXPECT_EQ(section->load_address, oracle.lma) << oracle.name;
        }
        const Program program = translate(path);
        const TranslationContext& context = program.context;
        std::size_t differ = 0;
        for (const TranslatedSection& s : context.sections) {
            const auto* oracle = mips_harness::find_listed(listed, s.name);
            ASSERT_NE(oracle, nullptr) << s.name;
            EXPECT_EQ(s.ram_addr, oracle->vma) << s.name;
            // The context splits a section into stored bytes and bss, while objdump lists one
            // size, so the two parts must add up to it.
            EXPECT_EQ(s.size + s.bss_size, oracle->size) << s.name;
            // A section of bss alone has no bytes in the ROM, so its ROM address is not compared.
            if (s.size != 0) {
                EXPECT_EQ(s.rom_addr, oracle->lma) << s.name;
            }
            // Counts the sections that tell a load address from a file offset. If there were none,
            // a tool that mixed up the two would still pass.
            differ += oracle->lma != oracle->file_offset;
        }
        EXPECT_GT(differ, 0u) << "no section whose load address is not its file offset";
        ASSERT_FALSE(context.functions.empty());
        for (const TranslatedFunction& f : context.functions) {
            const TranslatedSection& s = context.sections[f.section_index];
            const auto* oracle = mips_harness::find_listed(listed, s.name);
            ASSERT_NE(oracle, nullptr);
            // The function keeps its distance from the section start: with a section loaded at
            // 0x1000 and run at 0x80100000, a function at 0x80100020 lies at ROM 0x1020 and is
            // called func_80100020_1020.
            const std::uint32_t rom = oracle->lma + (f.vram - oracle->vma);
            EXPECT_EQ(f.rom, rom);
            // Natives keep their symbol's name with a suffix, so their names carry no addresses to
            // compare.
            if (!f.name.ends_with("_mavlen")) {
                EXPECT_EQ(f.name, fmt::format("func_{:08X}_{:X}", f.vram, rom));
            }
        }
    }
}

// What the translation reads from its image is what the cartridge holds at
// the same ROM offsets: objcopy's image, laid out by load address.
TEST(ToolRomLayout, TheImageIsTheRom) {
    const auto listed = objdump_sections(OVERLAY_ELF);
    const std::vector<std::uint8_t> rom = mips_harness::load_image(listed, OVERLAY_ROM);
    ASSERT_FALSE(rom.empty());

    const Program program = translate(OVERLAY_ELF);
    const TranslationContext& context = program.context;
    for (const TranslatedSection& s : context.sections) {
        // Both bounds are asserted first because the comparison below would otherwise read past
        // the end of a vector. Widening to size_t keeps the sum from wrapping at 32 bits.
        ASSERT_LE(std::size_t(s.rom_addr) + s.size, rom.size()) << s.name;
        ASSERT_LE(std::size_t(s.rom_addr) + s.size, context.image.size()) << s.name;
        EXPECT_TRUE(std::equal(rom.begin() + s.rom_addr, rom.begin() + s.rom_addr + s.size,
                               context.image.begin() + s.rom_addr))
            << s.name;
    }
    for (const TranslatedFunction& f : context.functions) {
        for (std::size_t i = 0; i < f.words.size(); ++i) {
            std::uint32_t stored = 0;
            // Copies the four bytes in ROM order without swapping, because the context stores its
            // words the same way. On a little-endian host the bytes 27 BD FF E8 read as 0xE8FFBD27
            // on both sides.
            std::memcpy(&stored, rom.data() + f.rom + 4 * i, 4);
            ASSERT_EQ(f.words[i], stored) << f.name << " word " << i;
        }
    }
    // The overlay's call and jump table, read from the image, name their
    // targets by offset in the overlay.
    const auto* ovl_b = mips_harness::find_listed(listed, ".ovl_b");
    ASSERT_NE(ovl_b, nullptr);
    auto elf = mips_harness::ElfFile::load(OVERLAY_ELF);
    ASSERT_TRUE(elf);
    const std::uint32_t helper = *elf->symbol_address("b_helper");
    std::size_t calls = 0, entries = 0;
    for (const TranslatedSection& s : context.sections) {
        if (s.name != ".ovl_b") continue;
        for (const SectionReloc& r : s.relocs) {
            // Checked for each relocation of the overlay: its target is in the overlay itself and
            // the offset is inside the section.
            EXPECT_EQ(context.sections[r.target_section].name, ".ovl_b");
            EXPECT_LT(r.target_section_offset, ovl_b->size);
            if (r.type == R_MIPS_26) {
                // The jal target is kept relative to the overlay's start, so it does not depend on
                // where the overlay is placed in memory.
                EXPECT_EQ(r.target_section_offset, helper - ovl_b->vma);
                ++calls;
            }
            // Adds 1 for each R_MIPS_32, which here is a word of the jump table holding a full
            // address.
            entries += r.type == R_MIPS_32;
        }
    }
    // The exact counts make sure the loop above met the relocations at all; a context with none
    // would pass each check inside it.
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(entries, 7u);
}

// A copy of the overlay program with one program header's load address changed.
std::string with_load_address(const translator_test::TempDir& dir, const char* section, std::uint32_t paddr) {
    auto elf = mips_harness::ElfFile::load(OVERLAY_ELF);
    EXPECT_TRUE(elf);
    std::vector<std::uint8_t> bytes = elf->bytes();
    // The program header table's file offset is the big-endian word at byte 28 of a 32-bit ELF
    // header.
    const std::uint32_t phoff = std::uint32_t(bytes[28]) << 24 | bytes[29] << 16 | bytes[30] << 8 | bytes[31];
    const auto* target = elf->section(section);
    for (std::size_t i = 0; i < elf->program_headers().size(); ++i) {
        // The segment is found by its file offset, so this works for a section that starts its
        // segment. If no header matches, the copy is written unchanged, which the caller notices
        // by asking objdump.
        if (elf->program_headers()[i].offset != target->offset) continue;
        // A 32-bit program header takes 32 bytes and has its physical address at byte 12. With the
        // table at 52, the field of entry 2 is at 52 + 64 + 12 = 128.
        const std::size_t at = phoff + 32 * i + 12;
        for (int b = 0; b < 4; ++b) bytes[at + b] = std::uint8_t(paddr >> (24 - 8 * b));
    }
    // Named after the address, so copies with different addresses can lie side by side in one
    // folder.
    const std::string path = (dir.path() / fmt::format("{:08X}.elf", paddr)).string();
    // The temporary stream is closed when the statement ends, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(ToolRomLayout, RefusesSectionsNoRomCanHold) {
    translator_test::TempDir dir;
    const auto listed = objdump_sections(OVERLAY_ELF);
    const std::uint32_t ovl_a = mips_harness::find_listed(listed, ".ovl_a")->lma;
    // The first case puts .ovl_b 8 bytes behind the start of .ovl_a, so the two collide. The other
    // two fail on the address range, and their message names one section.
    const struct {
        std::uint32_t paddr;
        std::string error;
    } cases[] = {
        {ovl_a + 8, fmt::format("sections .ovl_a and .ovl_b overlap in the ROM (load addresses 0x{:X} and 0x{:X})",
                                ovl_a, ovl_a + 8)},
        {0x0FBFFFF0, "section .ovl_b is loaded at 0x0FBFFFF0, outside the cartridge ROM"},
        {0x80100000, "section .ovl_b is loaded at 0x80100000, outside the cartridge ROM"},
    };
    for (const auto& c : cases) {
        const std::string path = with_load_address(dir, ".ovl_b", c.paddr);
        const auto listed_copy = objdump_sections(path.c_str());
        // Confirms that the changed bytes really are the load address. Otherwise a wrong patch
        // position could pass for a fault of the tool.
        ASSERT_EQ(mips_harness::find_listed(listed_copy, ".ovl_b")->lma, c.paddr) << "objdump sees the change";
        std::string error;
        auto elf = mips_harness::ElfFile::load(path, &error);
        ASSERT_TRUE(elf) << error;
        Program program;
        // Each case gets a new Program, so nothing from a refused build reaches the next one.
        EXPECT_FALSE(build_context(*elf, Options{}, program, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace

namespace {

// Patch code: calls of game functions at fixed addresses (absolute symbols of
// the linker's symbol file) become direct calls of the translated functions of
// those names, declared in the header; the fixed natives stay lookups.
TEST(ToolPatchCode, CallsOfAbsoluteGameSymbolsAreDirectCallsByName) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(PATCH_ELF, &error);
    ASSERT_TRUE(elf) << error;
    Options options;
    // The test picks functions by their symbol's name below, so the tool must use the symbol names
    // of the patch ELF.
    options.symbol_names = true;
    Program program;
    ASSERT_TRUE(build_context(*elf, options, program, error)) << error;
    ASSERT_TRUE(translate_program(program));
    // bodies runs parallel to the context's functions, so the index of the name is the index of
    // its text. If the name is not found, the string stays empty and the searches below fail.
    std::string body;
    for (std::size_t i = 0; i < program.context.functions.size(); ++i)
        if (program.context.functions[i].name == "func_80001980_2580") body = program.bodies[i];
    EXPECT_NE(body.find("func_800017DC_23DC(rdram, ctx);"), std::string::npos) << body;
    EXPECT_NE(body.find("func_8000EE18_FA18(rdram, ctx);"), std::string::npos) << body;
    const std::string header = header_text(program, options);
    // A direct call needs a declaration even though the callee is not defined in this program, so
    // the header has to declare it.
    EXPECT_NE(header.find("MAVLEN_FUNC void func_800017DC_23DC(uint8_t* rdram, mavlen_context* ctx);"), std::string::npos);
    std::string loader;
    for (std::size_t i = 0; i < program.context.functions.size(); ++i)
        if (program.context.functions[i].name == "func_800177EC_183EC") loader = program.bodies[i];
    // The native is known only by its fixed address, so the call must still go through the lookup
    // with that address.
    EXPECT_NE(loader.find("LOOKUP_FUNC(0x8F000008)"), std::string::npos) << "a fixed native stays a lookup";
}

// A replaced function is not translated; its row keeps its size and names the
// patch function of the same name. An unknown name is refused.
TEST(ToolPatchCode, ReplacedFunctionsAreLeftToThePatch) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(SYNTHGAME_ELF, &error);
    ASSERT_TRUE(elf) << error;
    Options options;
    options.replaced = {"func_80001980_2580"};
    Program program;
    ASSERT_TRUE(build_context(*elf, options, program, error)) << error;
    ASSERT_TRUE(translate_program(program));
    // Starts one past the last index as the mark for "not found"; the assertion after the loop has
    // to come before index is used.
    std::size_t index = program.context.functions.size();
    for (std::size_t i = 0; i < program.context.functions.size(); ++i)
        if (program.context.functions[i].name == "func_80001980_2580") index = i;
    ASSERT_LT(index, program.context.functions.size());
    // The entry stays in the function list at its own index with an empty body, so functions and
    // bodies remain parallel.
    EXPECT_TRUE(program.bodies[index].empty());
    const std::string tables = tables_text(program, options);
    // The row's offset is 0x80001980 - 0x80000460 = 0x1520, and its size is four bytes for each
    // word. That is why the words must be kept although no body is made from them.
    EXPECT_NE(tables.find(fmt::format("{{func_80001980_2580, 0x{:X}, 0x{:X}}}", 0x80001980 - 0x80000460,
                                      4 * program.context.functions[index].words.size())),
              std::string::npos);
    EXPECT_FALSE(program.context.functions[index].words.empty());

    // This name points one instruction further, where no function has that name. The build must
    // fail and quote the option with the name, so a misspelt replacement is not silently ignored.
    options.replaced = {"func_80001984_2584"};
    EXPECT_FALSE(build_context(*elf, options, program, error));
    EXPECT_NE(error.find("--replaced func_80001984_2584"), std::string::npos) << error;
}

} // namespace
