// Function analysis: jump tables and stack tracking, on hand-written code for
// the edge cases and on what the cross compiler and linker produced for
// switch statements, checked against readelf's relocations and objdump's
// dump of .rodata.
#include "N64Mavlen/analysis.h"
#include "mips_harness/elf_file.h"
#include "decoder_config.h"
#include "mips_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

using namespace N64Mavlen;
using namespace translator_test;
using rabbitizer::InstructionCpu;

namespace {

// The swap is its own inverse, so the same call turns an instruction value into its stored form
// and back again.
std::uint32_t to_stored(std::uint32_t value) { return __builtin_bswap32(value); }  // image byte order

// Shared base of both fixtures: turns a function's stored words into the instruction list that
// analyze_function takes next to the function itself.
class TranslatorDecoder : public ::testing::Test {
protected:
    // Swaps each stored word back to its instruction value and gives it its own address, since the
    // analysis reports loads, adds and jumps by address. Word 3 of a function at 0x80001000 gets
    // 0x8000100C.
    static std::vector<InstructionCpu> decode(const TranslatedFunction& f) {
        std::vector<InstructionCpu> out;
        for (std::size_t i = 0; i < f.words.size(); ++i)
            out.emplace_back(to_stored(f.words[i]), f.vram + 4 * std::uint32_t(i));
        return out;
    }

    TranslatorDecoderConfig config_;
};

// One function of assembled lines at 0x80001000, alone in its section, with
// room in the image for the tables a test places after it.
class AnalysisFixture : public TranslatorDecoder {
protected:
    // Also the address of image offset 0, so an address becomes an image offset by subtracting it.
    static constexpr std::uint32_t kVram = 0x80001000;

    // Starts from a new context each time, so a test can build several functions in turn without
    // tables left over from the last. It has to come before place() for any table, because it
    // replaces the image.
    void build(const std::vector<std::string>& lines, std::optional<std::uint32_t> gp = std::nullopt) {
        const auto words = assemble_lines(lines);
        context = TranslationContext();
        TranslatedSection section;
        section.ram_addr = kVram;
        // Far larger than the code, so that the section spans 0x80001000 to 0x80011000 and the
        // tables placed up to 0x80008100 fall inside it.
        section.size = 0x10000;
        section.gp_ram_addr = gp;
        context.sections.push_back(section);
        TranslatedFunction f;
        f.vram = kVram;
        f.name = "fn";
        // The function keeps stored words while place() below takes plain values; the two must
        // describe the same code.
        for (std::uint32_t w : words) f.words.push_back(to_stored(w));
        context.functions.push_back(f);
        context.image.clear();
        place(kVram, words);
    }
    // Writes words at a guest address, growing the image when needed and filling any gap with
    // zeros. The address must not lie below kVram, as the unsigned offset would wrap. The end of
    // the last placed word is the end of the image, which some tests rely on.
    void place(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        const std::size_t offset = address - kVram;
        if (context.image.size() < offset + 4 * words.size()) context.image.resize(offset + 4 * words.size());
        // High byte first, as the guest stores words: 0x80001018 becomes the bytes 80 00 10 18.
        for (std::size_t i = 0; i < words.size(); ++i)
            for (int b = 0; b < 4; ++b) context.image[offset + 4 * i + b] = std::uint8_t(words[i] >> (24 - 8 * b));
    }
    // Clears the earlier result first, so a second call on a changed context shows only what that
    // run found. The instructions come from the function's words, not from the image.
    bool analyze() {
        analysis = FunctionAnalysis();
        return analyze_function(context, context.functions[0], decode(context.functions[0]), analysis);
    }
    // Address of the instruction at this position in the list given to build(), delay slots
    // counted: at(4) is 0x80001010.
    std::uint32_t at(int index) const { return kVram + 4 * std::uint32_t(index); }

    TranslationContext context;
    FunctionAnalysis analysis;
};

TEST_F(AnalysisFixture, LuiBaseWithTheLowHalfInTheLoad) {
    build({"lui $at, 0x8001", "addu $at, $at, $t1", "lw $t0, -0x7F00($at)", "jr $t0", "nop", "nop", "nop"});
    // The function has seven instructions and ends at 0x8000101C, so at(6) is its last valid
    // target, and 0x80002000 lies outside and ends the table after three entries.
    place(0x80008100, {at(4), at(6), at(5), 0x80002000});
    ASSERT_TRUE(analyze());
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    const JumpTable& t = analysis.jump_tables[0];
    EXPECT_EQ(t.vram, 0x80008100u);  // 0x80010000 plus the sign-extended -0x7F00
    // Register 9 is $t1, the index; the other operand of the addu holds the lui base.
    EXPECT_EQ(t.addend_reg, 9);
    EXPECT_EQ(t.addu_vram, at(1));
    EXPECT_EQ(t.lw_vram, at(2));
    EXPECT_EQ(t.jr_vram, at(3));
    // The table's offset from the start of the section: 0x80008100 - 0x80001000.
    EXPECT_EQ(t.rom, 0x7100u);
    EXPECT_EQ(t.section_index, 0);
    EXPECT_FALSE(t.got_offset);
    EXPECT_EQ(t.entries, (std::vector<std::uint32_t>{at(4), at(6), at(5)}));
}

TEST_F(AnalysisFixture, LuiAddiuBaseNeedsALoadWithoutOffset) {
    // Here the addiu completes the base before the index is added, 0x80000000 + 0x1100, which
    // leaves nothing for the load to add.
    const std::vector<std::string> code = {"lui $at, 0x8000", "addiu $at, $at, 0x1100", "addu $at, $at, $t1",
                                           "lw $t0, 0($at)",  "jr $t0",                "nop"};
    build(code);
    place(0x80001100, {at(5), at(5), 0});
    ASSERT_TRUE(analyze());
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    EXPECT_EQ(analysis.jump_tables[0].vram, 0x80001100u);
    EXPECT_EQ(analysis.jump_tables[0].entries.size(), 2u);

    auto with_offset = code;
    // A displacement on top of a complete base does not match the pattern: the analysis still
    // succeeds, but the jump is not recorded as a table.
    with_offset[3] = "lw $t0, 4($at)";
    build(with_offset);
    place(0x80001100, {at(5), at(5), 0});
    ASSERT_TRUE(analyze());
    EXPECT_TRUE(analysis.jump_tables.empty());
}

TEST_F(AnalysisFixture, SpilledTableWordSurvivesTheStackAndCalls) {
    // The loaded table word goes to the stack, a call follows, and the word comes back in a
    // different register before the jump.
    build({"lui $at, 0x8000", "addu $at, $at, $a0", "lw $t0, 0x1100($at)", "sw $t0, 20($sp)", "jal 0x80001000",
           "nop", "lw $t3, 20($sp)", "jr $t3", "nop"});
    // Nine instructions end at 0x80001024, so at(8) is still inside; 0x7FFFFFFF lies below the
    // function and ends the table.
    place(0x80001100, {at(8), at(0), 0x7FFFFFFF});
    ASSERT_TRUE(analyze());
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    // The load that counts is the one from the table at index 2, not the reload from the stack at
    // index 6.
    EXPECT_EQ(analysis.jump_tables[0].lw_vram, at(2));
    EXPECT_EQ(analysis.jump_tables[0].jr_vram, at(7));
    EXPECT_EQ(analysis.jump_tables[0].addend_reg, 4);
    EXPECT_EQ(analysis.jump_tables[0].entries, (std::vector<std::uint32_t>{at(8), at(0)}));
}

// A register jump that cannot be tied to a table is no error: the analysis must succeed and leave
// the list empty.
TEST_F(AnalysisFixture, JumpsThatRecordNoTable) {
    const std::vector<std::vector<std::string>> cases = {
        {"lw $t0, 32($sp)", "jr $t0", "nop"},                           // a slot never written
        {"jr $ra", "nop"},                                              // a return
        {"addu $t0, $a0, $a1", "lw $t0, 0($t0)", "jr $t0", "nop"},      // nothing known about the address
        {"lui $at, 0x8000", "lw $t0, 0x1100($at)", "jr $t0", "nop"},    // no index added
        // The table word added to another register is a new value.
        {"lui $at, 0x8000", "addu $at, $at, $t1", "lw $t0, 0x1100($at)", "addu $t2, $t0, $t3", "jr $t2", "nop"},
        {"addiu $sp, $sp, -24", "sw $ra, 20($sp)", "lw $ra, 20($sp)", "addiu $sp, $sp, 24", "jr $ra", "nop"},
    };
    for (const auto& lines : cases) {
        SCOPED_TRACE(lines.front());
        build(lines);
        // A table with two valid targets waits at the address some cases mention, so a jump
        // wrongly matched to it would show up as a recorded table.
        place(0x80001100, {at(0), at(1)});
        ASSERT_TRUE(analyze());
        EXPECT_TRUE(analysis.jump_tables.empty());
    }
}

// An or, addu or daddu with $zero on either side is a plain copy, so $t2 must stand for the same
// table word as $t0.
TEST_F(AnalysisFixture, MovesKeepTheTrack) {
    for (const char* move : {"or $t2, $t0, $zero", "or $t2, $zero, $t0", "daddu $t2, $t0, $zero", "addu $t2, $zero, $t0"}) {
        SCOPED_TRACE(move);
        build({"lui $at, 0x8000", "addu $at, $at, $t1", "lw $t0, 0x1100($at)", move, "jr $t2", "nop"});
        place(0x80001100, {at(5), 0});
        ASSERT_TRUE(analyze());
        ASSERT_EQ(analysis.jump_tables.size(), 1u);
        EXPECT_EQ(analysis.jump_tables[0].jr_vram, at(4));
    }
}

TEST_F(AnalysisFixture, TablesAreSortedAndEndWhereTheNextBegins) {
    // The table found first lies higher; each ends at the next table or at an address outside the function.
    build({"lui $at, 0x8000", "addu $at, $at, $t1", "lw $t0, 0x110C($at)", "jr $t0", "nop",
           "lui $at, 0x8000", "addu $at, $at, $t2", "lw $t3, 0x1100($at)", "jr $t3", "nop"});
    // The words from 0x8000110C on are also addresses in the function, so only the start of the
    // higher table holds the lower one to three entries. The higher one ends at 0x80000000, which
    // is below the function.
    place(0x80001100, {at(4), at(9), at(4), /* second table */ at(1), at(2), 0x80000000});
    ASSERT_TRUE(analyze());
    ASSERT_EQ(analysis.jump_tables.size(), 2u);
    EXPECT_EQ(analysis.jump_tables[0].vram, 0x80001100u);
    EXPECT_EQ(analysis.jump_tables[0].jr_vram, at(8));
    EXPECT_EQ(analysis.jump_tables[0].entries, (std::vector<std::uint32_t>{at(4), at(9), at(4)}));
    EXPECT_EQ(analysis.jump_tables[1].vram, 0x8000110Cu);
    EXPECT_EQ(analysis.jump_tables[1].entries, (std::vector<std::uint32_t>{at(1), at(2)}));
}

TEST_F(AnalysisFixture, TableScanStopsAtTheEndOfTheImage) {
    build({"lui $at, 0x8000", "addu $at, $at, $t1", "lw $t0, 0x1100($at)", "jr $t0", "nop"});
    // All three words are valid targets and no other table follows, so the image's size is the
    // only thing that can end the scan.
    place(0x80001100, {at(0), at(1), at(2)});  // the image ends here
    ASSERT_TRUE(analyze());
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    EXPECT_EQ(analysis.jump_tables[0].entries.size(), 3u);
}

// Tables end where the next begins, so two at the same address leave the first without room for an
// entry, even though the words there are valid targets. The message names the first jump, at index
// 3.
TEST_F(AnalysisFixture, TwoTablesAtOneAddressFailTheAnalysis) {
    build({"lui $at, 0x8000", "addu $at, $at, $t1", "lw $t0, 0x1100($at)", "jr $t0", "nop",
           "lui $at, 0x8000", "addu $at, $at, $t2", "lw $t3, 0x1100($at)", "jr $t3", "nop"});
    place(0x80001100, {at(4), at(9)});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(analyze());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to determine size of jump table at 0x80001100 for instruction at 0x8000100C\n");
}

TEST_F(AnalysisFixture, TableWithoutEntriesFailsTheAnalysis) {
    build({"lui $at, 0x8000", "addu $at, $at, $t1", "lw $t0, 0x1100($at)", "jr $t0", "nop"});
    // The very first word is outside the function. A table with no entries is reported as a
    // failure rather than recorded as empty.
    place(0x80001100, {0x12345678});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(analyze());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to determine size of jump table at 0x80001100 for instruction at 0x8000100C\n");
}

TEST_F(AnalysisFixture, StackOffsetsTheTrackCannotFollow) {
    // The offset -2 is both misaligned and negative; its message shows that alignment is checked
    // first. -32768 is aligned, the lowest offset a 16-bit immediate can hold, and so reaches the
    // check for negative offsets.
    const std::pair<const char*, const char*> cases[] = {
        {"lw $t0, 6($sp)", "Invalid alignment on offset for lw from stack: 6\n"},
        {"lw $t0, -8($sp)", "Negative offset for lw from stack: -8\n"},
        {"lw $t0, -2($sp)", "Invalid alignment on offset for lw from stack: -2\n"},
        {"sw $t0, 3($sp)", "Invalid alignment on offset for sw to stack: 3\n"},
        {"sw $t0, -32768($sp)", "Negative offset for sw to stack: -32768\n"},
    };
    // The same whether the function has a jump through a register (the whole
    // pass runs) or not (only its stack accesses are looked at).
    for (const char* jump : {"jr $ra", "jr $t9"}) {
        for (const auto& [line, message] : cases) {
            SCOPED_TRACE(std::string(line) + ", " + jump);
            build({"addiu $sp, $sp, -32", line, jump, "addiu $sp, $sp, 32"});
            // These messages go to stderr, while the jump table and GOT failures in the other
            // tests are captured from stdout.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(analyze());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
        }
    }
    // A high slot grows the slot list; other bases are not the stack.
    build({"sw $t0, 32764($sp)", "lw $t1, 32764($sp)", "sw $t0, 3($a0)", "lw $t0, -2($a0)", "jr $ra", "nop"});
    // 32764 is the largest word-aligned offset a 16-bit immediate can hold. The offsets 3 and -2
    // from $a0 would both be rejected if the base were $sp.
    EXPECT_TRUE(analyze());
}

// The only register jump is the return, so there is nothing to resolve and the analysis succeeds
// with no tables.
TEST_F(AnalysisFixture, FunctionWithoutIndirectJumps) {
    build({"addiu $v0, $a0, 1", "jr $ra", "nop"});
    ASSERT_TRUE(analyze());
    EXPECT_TRUE(analysis.jump_tables.empty());
}

TEST_F(AnalysisFixture, GotTableWithTheOffsetInTheLoad) {
    // The GOT entry (at a negative displacement from gp) holds the base the
    // load's offset applies to; the entries are gp-relative.
    constexpr std::uint32_t gp = 0x80009000;
    // The last addu adds $gp to the loaded word, which turns a gp-relative entry into an address.
    // Unlike an addu with any other register, it must not lose the track of the table.
    build({"lw $at, -0x7FF0($gp)", "addu $at, $at, $t6", "lw $t6, 0x120($at)", "addu $t6, $t6, $gp", "jr $t6", "nop"},
          gp);
    // This address is 0x80001010, where the image also holds the jr. The jump is still decoded,
    // because decoding reads the function's own words.
    place(gp - 0x7FF0, {0x80001000});
    // The GOT word 0x80001000 plus the load's 0x120 gives the table address. The first entry is
    // 0x80001014 - 0x80009000, stored as 0xFFFF8014; the closing 0 stands for gp itself, which is
    // outside the function.
    place(0x80001120, {at(5) - gp, at(0) - gp, 0});
    ASSERT_TRUE(analyze());
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    const JumpTable& t = analysis.jump_tables[0];
    EXPECT_EQ(t.vram, 0x80001120u);
    // The negative displacement is kept as a wrapped 32-bit value, 0xFFFF8010.
    EXPECT_EQ(t.got_offset, std::uint32_t(-0x7FF0));
    EXPECT_EQ(t.addend_reg, 14);
    EXPECT_EQ(t.lw_vram, at(2));
    // Entries are recorded as absolute addresses, with gp already added back.
    EXPECT_EQ(t.entries, (std::vector<std::uint32_t>{at(5), at(0)}));

    // Without a gp value for the section the same code records nothing.
    context.sections[0].gp_ram_addr.reset();
    ASSERT_TRUE(analyze());
    EXPECT_TRUE(analysis.jump_tables.empty());
}

TEST_F(AnalysisFixture, GotEntryOutsideTheImageFailsTheAnalysis) {
    // The entry would be at 0x80009000 + 0x7000 = 0x80010000. That is inside the section's
    // declared size but far past the 24 bytes of image, so it cannot be read.
    build({"lw $at, 0x7000($gp)", "addu $at, $at, $t6", "lw $t6, 0x120($at)", "addu $t6, $t6, $gp", "jr $t6", "nop"},
          0x80009000);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(analyze());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("GOT entry"), std::string::npos);
}

// ---- What the compiler and linker made -------------------------------------------------

struct ToolView {
    std::map<std::uint32_t, std::uint32_t> rodata;     // word by address, from objdump -s
    std::map<std::uint32_t, std::string> rodata_relocs;  // relocation type by address, from readelf -r
};

// Gets the expected values from binutils instead of the analysis, so that the two can be compared
// as independent readings of the same file.
ToolView inspect(const std::string& elf) {
    ToolView view;
    std::istringstream dump(run_command(std::string(MIPS_OBJDUMP) + " -s -j .rodata " + elf));
    std::string line;
    while (std::getline(dump, line)) {
        std::istringstream fields(line);
        std::string address;
        fields >> address;
        // Keeps only lines that start with an eight-digit hex address. The length alone is not
        // enough, because the heading's first word, "Contents", also has eight characters.
        if (address.size() != 8 || address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        std::uint32_t a = std::uint32_t(std::stoul(address, nullptr, 16));
        std::string word;
        // objdump prints bytes in file order, so eight digits read as one big-endian word. Four
        // words fill a line, and the limit keeps the text column after them from being read as
        // data.
        for (int i = 0; i < 4 && fields >> word && word.size() == 8; ++i, a += 4)
            view.rodata[a] = std::uint32_t(std::stoul(word, nullptr, 16));
    }
    std::istringstream relocs(run_command(std::string(MIPS_READELF) + " -r -W " + elf));
    bool in_rodata = false;
    while (std::getline(relocs, line)) {
        // The flag holds from one section heading to the next. The closing quote in the search
        // text keeps out sections whose names merely begin with .rel.rodata.
        if (line.rfind("Relocation section", 0) == 0) in_rodata = line.find("'.rel.rodata'") != std::string::npos;
        std::istringstream fields(line);
        std::string offset, info, type;
        // The length check also drops the column titles, whose first word is "Offset".
        if (!in_rodata || !(fields >> offset >> info >> type) || offset.size() != 8) continue;
        if (offset.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        view.rodata_relocs[std::uint32_t(std::stoul(offset, nullptr, 16))] = type;
    }
    return view;
}

// Runs the analysis on linked switch code and compares its tables with what objdump and readelf
// say. Each test calls load() first, which fills the context, the tool view and gp that the
// comparison needs.
class CompiledSwitches : public TranslatorDecoder {
protected:
    // The loaded image from .text onward as one section, functions from the symbol table.
    void load(const std::string& path, bool got) {
        auto elf = mips_harness::ElfFile::load(path);
        ASSERT_TRUE(elf);
        const auto* text = elf->section(".text");
        ASSERT_TRUE(text);
        TranslatedSection section;
        section.ram_addr = text->address;
        section.size = text->size;
        // Setting gp is what allows tables to be found through the GOT; for the absolute builds it
        // stays empty.
        if (got) section.gp_ram_addr = elf->symbol_address("_gp");
        context.sections.push_back(section);
        for (const auto& segment : elf->load_segments()) {
            // Image offset 0 is the start of .text, so a segment has to start there or higher for
            // this unsigned difference to hold.
            const std::size_t offset = segment.address - text->address;
            if (context.image.size() < offset + segment.bytes.size()) context.image.resize(offset + segment.bytes.size());
            std::copy(segment.bytes.begin(), segment.bytes.end(), context.image.begin() + std::ptrdiff_t(offset));
        }
        for (const auto& sym : elf->symbols()) {
            // A symbol of size zero has no words to decode.
            if (sym.type != 2 || sym.size == 0) continue;  // STT_FUNC
            TranslatedFunction f;
            f.vram = sym.value;
            f.rom = sym.value - text->address;
            f.name = sym.name;
            for (std::uint32_t i = 0; i < sym.size / 4; ++i) {
                std::uint32_t stored;
                // Copies the bytes unchanged, so the word keeps the image's byte order that
                // decode() expects to swap.
                std::memcpy(&stored, &context.image[f.rom + 4 * i], 4);
                f.words.push_back(stored);
            }
            // Taken before the push below, so the current size is the index this function is about
            // to get.
            context.functions_by_vram[f.vram].push_back(context.functions.size());
            context.functions.push_back(std::move(f));
        }
        view = inspect(path);
        gp = section.gp_ram_addr;
    }

    // Every function's tables must cover exactly the relocated .rodata words
    // that point into it, each table starting where its words start.
    void expect_tables_match_the_toolchain(const char* reloc_type) {
        // Counted over all functions, so that the test cannot pass by finding no tables where none
        // were expected.
        std::size_t functions_with_tables = 0, entries_seen = 0;
        for (const auto& f : context.functions) {
            SCOPED_TRACE(f.name);
            const auto instructions = decode(f);
            FunctionAnalysis analysis;
            ASSERT_TRUE(analyze_function(context, f, instructions, analysis));
            const std::uint32_t end = f.vram + 4 * std::uint32_t(f.words.size());
            std::map<std::uint32_t, std::uint32_t> expected;
            for (const auto& [address, type] : view.rodata_relocs) {
                // The word in the linked file is already final: an address in absolute builds, or
                // a distance from gp that wraps in 32 bits. A relocation with no dumped word makes
                // at() throw and fails the test.
                std::uint32_t target = view.rodata.at(address) + (gp ? *gp : 0);
                // Words that point into other functions are left for those functions' turns in the
                // loop.
                if (target >= f.vram && target < end) {
                    EXPECT_EQ(type, reloc_type) << std::hex << address;
                    expected[address] = target;
                }
            }
            std::map<std::uint32_t, std::uint32_t> found;
            for (const JumpTable& t : analysis.jump_tables) {
                // Some relocated word must sit exactly at the table's start, which catches a base
                // that is off by a few entries.
                EXPECT_TRUE(expected.count(t.vram)) << "table at 0x" << std::hex << t.vram;
                EXPECT_EQ(t.rom, t.vram - context.sections[0].ram_addr);
                EXPECT_EQ(t.got_offset.has_value(), gp.has_value());
                // The recorded instructions are the load, the index add and the jump.
                const InstructionCpu& lw = instructions.at((t.lw_vram - f.vram) / 4);
                const InstructionCpu& addu = instructions.at((t.addu_vram - f.vram) / 4);
                const InstructionCpu& jr = instructions.at((t.jr_vram - f.vram) / 4);
                EXPECT_EQ(lw.getUniqueId(), rabbitizer::InstrId::UniqueId::cpu_lw);
                EXPECT_EQ(addu.getUniqueId(), rabbitizer::InstrId::UniqueId::cpu_addu);
                // The compiler may put the index in either operand of the addu.
                EXPECT_TRUE(int(addu.GetO32_rs()) == t.addend_reg || int(addu.GetO32_rt()) == t.addend_reg);
                EXPECT_EQ(jr.getUniqueId(), rabbitizer::InstrId::UniqueId::cpu_jr);
                for (std::size_t i = 0; i < t.entries.size(); ++i) found[t.vram + 4 * std::uint32_t(i)] = t.entries[i];
            }
            // Comparing whole maps catches missing entries, extra ones and wrong targets alike, by
            // address.
            EXPECT_EQ(found, expected);
            functions_with_tables += !analysis.jump_tables.empty();
            entries_seen += found.size();
        }
        // classify, dispatch and step: 8, 10 and 6 cases.
        EXPECT_EQ(functions_with_tables, 3u);
        // The sum of the three case counts, 8 + 10 + 6.
        EXPECT_EQ(entries_seen, 24u);
    }

    TranslationContext context;
    ToolView view;
    // Empty for absolute tables. Its presence decides both how the dumped words are read and
    // whether a table must carry a GOT offset.
    std::optional<std::uint32_t> gp;
};

TEST_F(CompiledSwitches, AbsoluteTablesAtO2) {
    load(SWITCH_NONPIC_ELF, false);
    expect_tables_match_the_toolchain("R_MIPS_32");
}

// Unoptimized code keeps locals in stack slots, so this build also exercises the stack tracking on
// real compiler output.
TEST_F(CompiledSwitches, AbsoluteTablesAtO0WithStackLocals) {
    load(SWITCH_O0_ELF, false);
    expect_tables_match_the_toolchain("R_MIPS_32");
}

TEST_F(CompiledSwitches, GpRelativeTablesThroughTheGot) {
    load(SWITCH_GOT_ELF, true);
    // Without this check a missing _gp symbol would leave gp empty, and the words would be
    // compared as absolute addresses.
    ASSERT_TRUE(gp);
    expect_tables_match_the_toolchain("R_MIPS_GPREL32");
}

} // namespace
