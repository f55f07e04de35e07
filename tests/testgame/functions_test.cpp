// The test game as MIPS code: its helpers run in unicorn and agree with the
// host's derivation of what the game leaves behind (which boot tests compare
// files against); its calls all reach functions the translation can find.
#include "layout.h"
#include "testgame/expect.h"

#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"
#include "rom_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fstream>
#include <map>
#include <set>

namespace {

using mips_harness::ElfFile;
using mips_harness::UnicornMachine;

// RAM for arguments and results, 4 MiB up from the start of RAM. The record test keeps its input
// here and its output one MiB higher at scratch_out, so up to 0x100000 bytes of input stay clear
// of the output.
constexpr std::uint32_t scratch = 0x80400000u;
constexpr std::uint32_t scratch_out = 0x80500000u;

// Holds the game's ELF loaded into an emulated machine. googletest builds a new fixture for each
// test, so bytes that one test writes to scratch are not there for the next.
class TestGameCode : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto loaded = ElfFile::load(TESTGAME_ELF, &error);
        ASSERT_TRUE(loaded) << error;
        elf = std::move(*loaded);
        machine.load(elf);
    }
    // A missing symbol marks the test as failed but does not stop it: googletest's ASSERT macros
    // need a void function, so this one uses EXPECT and hands back 0.
    std::uint32_t function(const char* name) const {
        const auto address = elf.symbol_address(name);
        EXPECT_TRUE(address) << name;
        return address.value_or(0);
    }
    // The filled bytes stay at scratch after the copy is returned; the audio check below reads
    // them again as words, so no other call may come in between.
    std::vector<std::uint8_t> call_pattern(std::uint32_t size, std::uint32_t seed) {
        const auto r = machine.call(function("tg_pattern_fill"), {scratch, size, seed});
        EXPECT_TRUE(r.ok) << r.error;
        return machine.read(scratch, size);
    }
    std::uint32_t call_fnv(const std::vector<std::uint8_t>& bytes) {
        machine.write(scratch, bytes);
        const auto r = machine.call(function("tg_fnv1a"), {scratch, std::uint32_t(bytes.size())});
        EXPECT_TRUE(r.ok) << r.error;
        return r.v0;
    }

    ElfFile elf;
    UnicornMachine machine;
};

// The ROM builder and the game each make the data block; the game checks the
// DMA'd bytes against its own, so both must agree.
TEST_F(TestGameCode, PatternMatchesTheRomDataBlockAndThePakNote) {
    const auto rom = storage_test::read_bytes(TESTGAME_ROM);
    // std::equal below is given no end for its second range, so the ROM's full size has to be
    // settled before the block is compared.
    ASSERT_EQ(rom.size(), TG_ROM_SIZE);
    const auto block = call_pattern(TG_ROM_BLOB_SIZE, TG_ROM_BLOB_SEED);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), rom.begin() + TG_ROM_BLOB_OFFSET));

    const auto note = testgame::expected_pak_note();
    const auto first = call_pattern(TG_PAK_WRITE1_SIZE, TG_PAK_WRITE1_SEED);
    const auto second = call_pattern(TG_PAK_WRITE2_SIZE, TG_PAK_WRITE2_SEED);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), note.begin() + TG_PAK_WRITE1_OFFSET));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), note.begin() + TG_PAK_WRITE2_OFFSET));

    const auto input = call_pattern(4 * TG_AUDIO_INPUT_WORDS, TG_AUDIO_INPUT_SEED);
    std::uint32_t sum = 0;
    // The sum wraps modulo 2^32, as the game's own u32 sum over this input does in run_rsp.
    for (std::uint32_t i = 0; i < TG_AUDIO_INPUT_WORDS; ++i) sum += machine.read32(scratch + 4 * i);
    EXPECT_EQ(sum, testgame::audio_input_sum());
    EXPECT_EQ(input.size(), 4 * TG_AUDIO_INPUT_WORDS);
}

TEST_F(TestGameCode, ChecksumIsFnv1a) {
    // Published FNV-1a 32-bit values.
    EXPECT_EQ(call_fnv({}), 0x811C9DC5u);
    // One round by hand: 0x811C9DC5 xor 0x61 is 0x811C9DA4, and that times the prime 0x01000193,
    // kept to 32 bits, is 0xE40C292C.
    EXPECT_EQ(call_fnv({'a'}), 0xE40C292Cu);
    EXPECT_EQ(call_fnv({'f', 'o', 'o', 'b', 'a', 'r'}), 0xBF9CF968u);
    const auto bytes = testgame::pattern(123, 777);
    EXPECT_EQ(call_fnv(bytes), testgame::fnv1a(bytes));
}

// The save file is the record the game builds from its log.
TEST_F(TestGameCode, RecordMatchesTheExpectedSaveLayout) {
    for (const std::uint32_t boot : {1u, 2u}) {
        testgame::BootConditions conditions;
        conditions.boot_count = boot;
        // In run_pak a note left by an earlier boot adds a delete entry to the log; boot 2 stands
        // for that case.
        conditions.pak_note_existed = boot > 1;
        const auto log = testgame::expected_log(conditions);
        ASSERT_LE(log.size(), TG_LOG_CAPACITY);
        for (std::size_t i = 0; i < log.size(); ++i) {
            // Entries are laid out as in tg_log, tag before value in eight bytes: entry 3 has its
            // tag at scratch + 24 and its value at scratch + 28.
            machine.write32(scratch + 8 * std::uint32_t(i), log[i].tag);
            machine.write32(scratch + 8 * std::uint32_t(i) + 4, log[i].value);
        }
        const auto r = machine.call(function("tg_build_record"), {scratch_out, boot, scratch, std::uint32_t(log.size())});
        ASSERT_TRUE(r.ok) << r.error;
        const auto record = testgame::save_record(boot, log);
        EXPECT_EQ(r.v0, record.size());
        EXPECT_EQ(machine.read(scratch_out, std::uint32_t(record.size())), record);
        const auto save = testgame::expected_save(conditions);
        ASSERT_EQ(save.size(), TG_SAVE_SIZE);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), save.begin()));
        EXPECT_TRUE(std::all_of(save.begin() + std::ptrdiff_t(record.size()), save.end(), [](auto b) { return b == 0; }));
    }
}

TEST_F(TestGameCode, FormatsDecimals) {
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {4294967295u, "4294967295"}};
    for (const auto& [value, text] : cases) {
        const auto r = machine.call(function("tg_format_decimal"), {scratch, value});
        ASSERT_TRUE(r.ok) << r.error;
        // The returned length bounds the read, so the text needs no terminator here.
        const auto bytes = machine.read(scratch, r.v0);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    }
}

// A list that cannot be opened comes back empty; the count check in the test below then fails,
// where the loop over the names alone would pass.
std::vector<std::string> natives_list() {
    std::ifstream in(TESTGAME_NATIVES);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

// The translation maps each native by name and needs a function at every call
// target: a library stub, a game function, or a port native at a fixed address.
TEST_F(TestGameCode, EveryCallReachesAFunctionAndEveryStubIsANative) {
    const auto* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    std::map<std::uint32_t, const mips_harness::ElfSymbol*> functions;
    for (const auto& s : elf.symbols())
        if (s.type == STT_FUNC) functions[s.value] = &s;

    const auto natives = natives_list();
    EXPECT_GE(natives.size(), 30u);
    std::set<std::uint32_t> native_addresses;
    for (const std::string& name : natives) {
        SCOPED_TRACE(name);
        const auto* s = elf.symbol(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type, STT_FUNC);
        EXPECT_EQ(s->size, 8u);
        EXPECT_GE(s->value, text->address);
        EXPECT_LE(s->value + s->size, text->address + text->size);
        // insert reports false for an address already present: two natives at one address could
        // not be told apart by a call target.
        EXPECT_TRUE(native_addresses.insert(s->value).second);
    }
    for (const auto& [name, address] : {std::pair{"mavlen_print_n", 0x8F000000u}, {"mavlen_exit", 0x8F000004u}}) {
        const auto* s = elf.symbol(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->value, address);
        EXPECT_EQ(s->type, STT_FUNC);
        EXPECT_EQ(s->section, SHN_ABS);
    }

    std::set<std::uint32_t> called;
    for (const auto& r : elf.relocations()) {
        if (r.type != R_MIPS_26) continue;
        ASSERT_GE(r.offset, text->address);
        const std::size_t at = r.offset - text->address;
        const std::uint32_t word = std::uint32_t(text->data[at]) << 24 | std::uint32_t(text->data[at + 1]) << 16 |
                                   std::uint32_t(text->data[at + 2]) << 8 | text->data[at + 3];
        // A MIPS jump holds 26 bits of word address and takes the top four bits from its delay
        // slot's address. The word 0x0FC00000 at an address starting with 8 gives 0x0F000000 |
        // 0x80000000 = 0x8F000000, so the fixed natives are in reach of the game's code.
        const std::uint32_t target = ((r.offset + 4) & 0xF0000000u) | (word & 0x03FFFFFFu) << 2;
        EXPECT_TRUE(functions.contains(target)) << "call at 0x" << std::hex << r.offset << " to 0x" << target;
        called.insert(target);
    }
    for (std::uint32_t address : native_addresses)
        EXPECT_TRUE(called.contains(address)) << functions[address]->name << " is never called";
    EXPECT_TRUE(called.contains(0x8F000000u) && called.contains(0x8F000004u));

    // The idle thread's body is a branch to itself, the form of an idle loop.
    const std::uint32_t idle = function("tg_idle");
    // 0x1000FFFF is beq zero, zero with offset -1, counted in words from the delay slot, so it
    // lands on itself; the zero word after it is the slot's nop.
    EXPECT_EQ(machine.read32(idle), 0x1000FFFFu);
    EXPECT_EQ(machine.read32(idle + 4), 0u);
}

} // namespace
