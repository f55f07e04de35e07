// Loading and unloading code sections, the function map behind indirect calls,
// and the section and patch lookups.
#include "mavlen_core/overlays.h"
#include "mavlen_core/thread_entry.h"
#include "support/child_process.h"

#include "mips_harness/elf_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace mavlen::overlays;
using runtime_test::run_in_child;

// A native that says which table entry reached it.
template <int id>
void probe(std::uint8_t*, mavlen_context* ctx) {
    // r2 is the MIPS return value register, so the id reaches call() the same way a game
    // function's result would.
    ctx->r2 = id;
}

// Runs whatever is registered at the address on a fresh context and hands back the id the probe
// left in r2. An address with no function ends the whole test process here, so addresses expected
// to be empty go through is_missing instead.
int call(std::uint32_t address) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    get_function(address)(nullptr, &ctx);
    return static_cast<int>(ctx.r2);
}

// Whether an indirect call to the address would find nothing (a miss ends the process).
bool is_missing(std::uint32_t address) {
    // The lookup runs in a child because a miss exits with status 1. The child has to see the
    // function map as the test left it at this point.
    auto r = run_in_child([address] { (void)get_function(address); });
    return r.exited && r.exit_status == 1;
}

// Three adjacent sections in ROM; section 2 is also an overlay linked at 0x0F000000.
struct ThreeSections : ::testing::Test {
    // Each entry is a native, its offset in the section and its size. Loading this section at
    // 0x80300000 therefore makes probe<11> callable at 0x80300040.
    std::array<mavlen_FuncEntry, 2> f0{{{probe<10>, 0x00, 0x40}, {probe<11>, 0x40, 0x20}}};
    // The first function does not start at offset 0, so a load that forgot to add the function
    // offset would show up.
    std::array<mavlen_FuncEntry, 1> f1{{{probe<20>, 0x10, 0x30}}};
    // probe<31> has size 0 and must still become callable at offset 0x80.
    std::array<mavlen_FuncEntry, 2> f2{{{probe<30>, 0x00, 0x80}, {probe<31>, 0x80, 0}}};
    std::array<mavlen_RelocEntry, 2> r2{{{0x8, 0x40, 2, 0, 5}, {0xC, 0x40, 2, 0, 6}}};
    // Registered out of ROM order: init sorts them.
    std::array<mavlen_SectionTableEntry, 3> sections{{
        {0x1200, 0x0F000000, 0x100, 0, f2.data(), 2, r2.data(), 2, 4},
        {0x1000, 0x80000400, 0x100, 0, f0.data(), 2, nullptr, 0, 1},
        {0x1100, 0x80000500, 0x100, 0, f1.data(), 1, nullptr, 0, 2},
    }};
    // The id maps to a position after sorting by ROM address, not to a place in the array above:
    // position 2 is the entry at ROM 0x1200, whose section index is 4.
    std::array<std::uint32_t, 1> overlay_ids{{2}};  // overlay 0 is the third section in ROM order

    // The total of 6 counts sections without code too, here indices 0, 3 and 5. Registration has
    // to come before init, which builds the ROM-ordered table from what was registered.
    void SetUp() override {
        register_overlays({sections.data(), sections.size(), 6}, {overlay_ids.data(), overlay_ids.size()});
        init_overlays();
    }
    // The range spans the address space, so no section loaded by one test stays callable in the
    // next. Functions added by hand belong to no section; the next init_overlays clears those.
    void TearDown() override { unload_overlays(0, 0xFFFFFFFFu); }
};

TEST_F(ThreeSections, InitSortsByRomAndSetsLinkAddresses) {
    // The map gives the position in ROM order: the section at 0x1000 was registered second but is
    // position 0.
    EXPECT_EQ(get_section_rom_map().at(0x1000), 0);
    EXPECT_EQ(get_section_rom_map().at(0x1200), 2);
    // Two numberings meet here. get_section_ram_addr takes the ROM-order position, while
    // section_addresses is indexed by the last field of the table entry, so 1 means 0x80000500 in
    // the first and 0x80000400 in the second.
    EXPECT_EQ(get_section_ram_addr(1), 0x80000500u);
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80000400u));
    EXPECT_EQ(section_addresses[4], 0x0F000000);
    EXPECT_EQ(section_addresses[0], 0);  // sections without code stay 0
    EXPECT_EQ(section_addresses[5], 0);
    EXPECT_EQ(get_section_relocs(2).size(), 2u);
    EXPECT_EQ(get_section_relocs(2)[1].type, 6u);
    EXPECT_TRUE(get_section_relocs(0).empty());
    // Position 3 is past the three registered sections; the answer is an empty list, not an error.
    EXPECT_TRUE(get_section_relocs(3).empty());
    // Nothing is callable before code is loaded.
    EXPECT_TRUE(is_missing(0x80000400));
}

// One ROM range to load and the ROM-order positions of the sections that should be loaded by it.
struct RangeCase {
    const char* what;
    std::uint32_t rom, size;
    std::vector<std::uint32_t> loaded_positions;
};

// Sections without code are placed one by one; an index past the total changes nothing.
TEST_F(ThreeSections, DataSectionsArePlacedByTheirIndex) {
    EXPECT_TRUE(load_data_section(0, static_cast<std::int32_t>(0x80123450u)));
    EXPECT_TRUE(load_data_section(5, 0x0E000010));
    // The registered total is 6, so 5 is the last valid index and 6 is refused.
    EXPECT_FALSE(load_data_section(6, 0x12345678));
    const std::int32_t expected[6] = {static_cast<std::int32_t>(0x80123450u), static_cast<std::int32_t>(0x80000400u),
                                      static_cast<std::int32_t>(0x80000500u), 0, 0x0F000000, 0x0E000010};
    // The code sections at 1, 2 and 4 must keep their link addresses, and index 3, which was not
    // placed, must stay 0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(section_addresses[i], expected[i]) << i;
}

TEST_F(ThreeSections, LoadOverlaysLoadsOnlyWholeSectionsOfTheRange) {
    // A section counts only if both its ends lie in the range. For ROM 0x1080 with size 0x200 the
    // range ends at 0x1280: position 0 starts too early at 0x1000, position 1 fits as 0x1100 to
    // 0x1200, and position 2 ends too late at 0x1300.
    const RangeCase cases[] = {
        {"two whole sections and part of a third", 0x1000, 0x280, {0, 1}},
        {"a section that ends exactly at the range end", 0x1100, 0x100, {1}},
        {"one that starts before the range", 0x1080, 0x200, {1}},
        {"part of one section", 0x1000, 0x80, {}},
        {"all three", 0x1000, 0x300, {0, 1, 2}},
    };
    for (const RangeCase& c : cases) {
        // Starts each case with an empty function map and with the sections back at their link
        // addresses.
        init_overlays();
        const std::uint32_t ram = 0x80200000;
        load_overlays(c.rom, static_cast<std::int32_t>(ram), c.size);
        // Table position (ROM order) -> registered entry and the probe of its first function.
        const struct {
            int registered;
            int first_probe;
        } by_position[3] = {{1, 10}, {2, 20}, {0, 30}};
        // by_position leads from ROM order back to the fixture's array, which must therefore keep
        // its registered order when init sorts.
        for (std::uint32_t pos = 0; pos < 3; ++pos) {
            const auto& s = sections[by_position[pos].registered];
            const bool expected = std::find(c.loaded_positions.begin(), c.loaded_positions.end(), pos) !=
                                  c.loaded_positions.end();
            // A section keeps its distance from the start of the ROM range. With ROM 0x1080 loaded
            // at 0x80200000, the section at 0x1100 lands at 0x80200080.
            const std::uint32_t load_address = ram + (s.rom_addr - c.rom);
            // A section that was not loaded must still report its link address.
            EXPECT_EQ(section_addresses[s.index], static_cast<std::int32_t>(expected ? load_address : s.ram_addr))
                << c.what << ", position " << pos;
            if (expected) {
                // Position 1 has its first function at offset 0x10, so in the case above the call
                // goes to 0x80200090.
                EXPECT_EQ(call(load_address + s.funcs[0].offset), by_position[pos].first_probe) << c.what;
            }
        }
        unload_overlays(0, 0xFFFFFFFFu);
    }
}

// load_overlay adds a copy and leaves earlier ones callable, unlike load_overlay_by_id, which
// moves the section.
TEST_F(ThreeSections, TheSameSectionLoadedTwiceIsCallableAtBothAddresses) {
    load_overlay(0, static_cast<std::int32_t>(0x80300000));
    load_overlay(0, static_cast<std::int32_t>(0x80310000));
    EXPECT_EQ(call(0x80300040), 11);
    EXPECT_EQ(call(0x80310040), 11);
    // There is one address per section index, so the latest load decides it.
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80310000));
    // Unloading one copy leaves the other.
    unload_overlays(0x80300000, 0x100);
    EXPECT_TRUE(is_missing(0x80300000));
    EXPECT_EQ(call(0x80310000), 10);
    // Unloading a copy puts the link address back, even though the functions of the copy at
    // 0x80310000 can still be called.
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80000400));
}

TEST_F(ThreeSections, UnloadingRemovesFunctionsAndRestoresTheLinkAddress) {
    load_overlays(0x1200, static_cast<std::int32_t>(0x80400000), 0x100);
    EXPECT_EQ(call(0x80400080), 31);
    EXPECT_EQ(section_addresses[4], static_cast<std::int32_t>(0x80400000));
    // Ranges that end where the section starts or start where it ends leave it.
    unload_overlays(0x803FFF00, 0x100);
    // The section occupies 0x80400000 up to but not including 0x80400100, so this range touches
    // its end without overlapping it.
    unload_overlays(0x80400100, 0x100);
    EXPECT_EQ(call(0x80400000), 30);
    // The range may be larger than the section: 0x803FF000 to 0x80401000 encloses it completely,
    // so this counts as a whole unload.
    unload_overlays(0x803FF000, 0x2000);
    EXPECT_EQ(section_addresses[4], 0x0F000000);
    EXPECT_TRUE(is_missing(0x80400000));
    EXPECT_TRUE(is_missing(0x80400080));
}

// The table that indirect calls read first answers as the map does: for
// addresses on and off the word grid, inside and outside the direct segment,
// after a replacement, an unload and a new boot.
TEST_F(ThreeSections, TheFunctionTableAnswersAsTheMap) {
    load_overlay(0, static_cast<std::int32_t>(0x80300000));
    // These three addresses are the odd ones: one outside the direct segment, one off the word
    // grid, and 0x9FFFFFFC, the last word of the direct segment 0x80000000 to 0x9FFFFFFF.
    add_loaded_function(0x0F000100, probe<40>);
    add_loaded_function(0x80300002, probe<41>);
    add_loaded_function(0x9FFFFFFC, probe<42>);
    const std::pair<std::uint32_t, int> found[] = {
        {0x80300000, 10}, {0x80300040, 11}, {0x0F000100, 40}, {0x80300002, 41}, {0x9FFFFFFC, 42}};
    for (const auto& [address, id] : found) {
        SCOPED_TRACE(address);
        EXPECT_EQ(call(address), id);
        // LOOKUP_FUNC must give the same pointer whether the address has a table slot or has to be
        // looked up in the map.
        EXPECT_EQ(LOOKUP_FUNC(address), get_function(address));
    }
    // Reads the table itself, since a correct call alone would not show whether the table or the
    // map answered.
    EXPECT_EQ(mavlen_function_table[mavlen_function_slot(0x80300040)], probe<11>);
    // A slot number at or above the table's entry count means the address has no slot. Code that
    // indexes the table has to check this first, then fall back to the map.
    EXPECT_GE(mavlen_function_slot(0x80300002), MAVLEN_FUNCTION_TABLE_ENTRIES);
    EXPECT_GE(mavlen_function_slot(0x0F000100), MAVLEN_FUNCTION_TABLE_ENTRIES);
    // Takes the place of probe<11>, which the section loaded at this address.
    add_loaded_function(0x80300040, probe<43>);
    EXPECT_EQ(call(0x80300040), 43);
    // The address is on the word grid and inside probe<10>, but no function starts there, so its
    // slot must be empty.
    EXPECT_TRUE(is_missing(0x80300004));
    // The replacement stays when the section it replaced goes.
    unload_overlays(0x80300000, 0x100);
    EXPECT_TRUE(is_missing(0x80300000));
    EXPECT_EQ(call(0x80300040), 43);
    // A new init drops functions added by hand as well as those that came from sections.
    init_overlays();
    EXPECT_TRUE(is_missing(0x80300040));
    EXPECT_TRUE(is_missing(0x9FFFFFFC));
    // The slot has to be cleared together with the map entry; otherwise a table lookup would still
    // reach the old function after a reboot.
    EXPECT_EQ(mavlen_function_table[mavlen_function_slot(0x80300040)], nullptr);
}

TEST_F(ThreeSections, PartialUnloadEndsTheProcess) {
    load_overlays(0x1200, static_cast<std::int32_t>(0x80400000), 0x100);
    // The section spans 0x80400000 to 0x80400100 and this range starts at 0x80400040, so its first
    // 0x40 bytes would stay behind. The exit happens in the child, which leaves the section loaded
    // here for the second attempt.
    auto r = run_in_child([] { unload_overlays(0x80400040, 0x200); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "Cannot partially unload section\n  rom: 0x00001200 size: 0x00000100 loaded_addr: 0x80400000\n"
              "  unloaded_ram: 0x80400040 unloaded_size : 0x00000200\n");
    // One byte short of the section's end is already a partial unload.
    r = run_in_child([] { unload_overlays(0x80400000, 0xFF); });
    EXPECT_EQ(r.exit_status, 1);
}

TEST_F(ThreeSections, OverlaysByIdMoveTheSection) {
    // Overlay id 0 leads through overlay_ids to the section at ROM 0x1200.
    load_overlay_by_id(0, static_cast<std::int32_t>(0x80500000));
    EXPECT_EQ(call(0x80500080), 31);
    load_overlay_by_id(0, static_cast<std::int32_t>(0x80600000));  // loaded elsewhere: moved
    EXPECT_EQ(section_addresses[4], static_cast<std::int32_t>(0x80600000));
    // The old copy must be gone after the move, not merely shadowed by the new address.
    EXPECT_TRUE(is_missing(0x80500080));
    EXPECT_EQ(call(0x80600000), 30);
    unload_overlay_by_id(0);
    EXPECT_EQ(section_addresses[4], 0x0F000000);
    EXPECT_TRUE(is_missing(0x80600000));
    unload_overlay_by_id(0);  // not loaded: nothing
    unload_overlay_by_id(7);  // no such overlay: nothing
}

TEST_F(ThreeSections, SectionOffsetAndRomLookups) {
    mavlen::FuncEntry entry{};
    // The first argument is the ROM-order position. No section is loaded in this test, so these
    // lookups work from the registered tables alone.
    EXPECT_TRUE(get_base_function_entry(0, 0x40, entry));
    EXPECT_EQ(entry.func, probe<11>);
    // Offset 0x20 lies inside probe<10>, which covers 0x00 to 0x40. A lookup matches a function's
    // start, not its body.
    EXPECT_FALSE(get_base_function_entry(0, 0x20, entry));   // no function there
    EXPECT_FALSE(get_base_function_entry(2, 0x100, entry));  // not below the size
    EXPECT_FALSE(get_base_function_entry(3, 0, entry));      // no such section
    EXPECT_EQ(get_function_by_section_offset(1, 0x10), probe<20>);
    EXPECT_EQ(get_function_by_section_offset(1, 0x14), nullptr);
    // The RAM address is taken relative to the link address: 0x0F000080 minus 0x0F000000 is offset
    // 0x80, where probe<31> starts.
    EXPECT_EQ(get_function_by_section_rom(0x1200, 0x0F000080), probe<31>);
    EXPECT_EQ(get_function_by_section_rom(0x1000, 0x80000440), probe<11>);
    // No section starts at ROM 0x1300. The result is null, whereas a miss in get_function ends the
    // process.
    EXPECT_EQ(get_function_by_section_rom(0x1300, 0x80000440), nullptr);
    add_loaded_function(0x81000000, probe<99>);
    EXPECT_EQ(call(0x81000000), 99);
    // A second registration at the same address replaces the first.
    add_loaded_function(0x81000000, probe<98>);
    EXPECT_EQ(call(0x81000000), 98);
}

TEST(Patches, PatchTablesAndTheFunctionsThatReplaceGameFunctions) {
    // Static storage keeps the tables valid after the test returns, whatever pointers to them are
    // still held.
    static mavlen_FuncEntry p0[] = {{probe<1>, 0x0, 0x20}, {probe<2>, 0x20, 0x20}};
    static mavlen_FuncEntry p1[] = {{probe<3>, 0x0, 0x10}};
    static mavlen_FuncEntry p2[] = {{probe<4>, 0x8, 0x10}};
    static mavlen_RelocEntry pr[] = {{0x4, 0x8F000010, 0xFFFE, 0, 4}};
    static mavlen_SectionTableEntry patch_sections[] = {
        {0x10, 0x80801000, 0x40, 0, p0, 2, nullptr, 0, 0},
        {0x50, 0x80801040, 0x10, 0, p1, 1, pr, 1, 1},
        {0x60, 0x80801050, 0x20, 0, p2, 1, nullptr, 0, 2},
    };
    // The game's table lists a patch that replaces a game function under the patch's pointer.
    static mavlen_FuncEntry g0[] = {{probe<50>, 0x0, 0x40}, {probe<2>, 0x40, 0x40}, {probe<4>, 0x80, 0x40}};
    // Of the three natives in g0, probe<2> and probe<4> also appear in the patch tables, so they
    // count as replacements; probe<50> is the game's own.
    static mavlen_SectionTableEntry game[] = {{0x1000, 0x80000400, 0x100, 0, g0, 3, nullptr, 0, 0}};
    const std::uint8_t data[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    // Patches are registered before init because init is what makes their functions callable.
    register_patches(data, sizeof data, patch_sections, 3);
    register_overlays({game, 1, 1}, {nullptr, 0});
    init_overlays();

    EXPECT_EQ(call(0x80801020), 2);  // patch functions are callable from init on
    EXPECT_EQ(call(0x80801058), 4);
    EXPECT_EQ(get_patch_section_rom_map().at(0x50), 1);
    EXPECT_EQ(get_patch_section_ram_addr(2), 0x80801050u);
    // Positions past the last patch section give 0xFFFFFFFF instead of ending the process.
    EXPECT_EQ(get_patch_section_ram_addr(3), 0xFFFFFFFFu);
    EXPECT_EQ(get_patch_section_rom_addr(1), 0x50u);
    EXPECT_EQ(get_patch_section_rom_addr(3), 0xFFFFFFFFu);
    // The arguments are the patch section and the function's position within it. ASSERT stops the
    // test before the next line dereferences a null entry.
    ASSERT_NE(get_patch_function_entry(0, 1), nullptr);
    EXPECT_EQ(get_patch_function_entry(0, 1)->func, probe<2>);
    EXPECT_EQ(get_patch_function_entry(0, 2), nullptr);
    EXPECT_EQ(get_patch_function_entry(3, 0), nullptr);
    mavlen::FuncEntry entry{};
    EXPECT_TRUE(get_patch_function_entry_by_offset(2, 0x8, entry));
    EXPECT_EQ(entry.func, probe<4>);
    // Section 2 is 0x20 bytes long, so offset 0x20 is already outside it.
    EXPECT_FALSE(get_patch_function_entry_by_offset(2, 0x20, entry));
    EXPECT_FALSE(get_patch_function_entry_by_offset(5, 0, entry));
    EXPECT_EQ(get_patch_section_relocs(1).size(), 1u);
    EXPECT_TRUE(get_patch_section_relocs(3).empty());
    auto [bytes, size] = get_patch_data();
    ASSERT_EQ(size, sizeof data);
    EXPECT_NE(bytes, data);  // a private copy
    EXPECT_EQ(bytes[3], 0xEF);

    const auto map = build_patch_func_map();
    // probe<1> and probe<3> are missing from the map because the game's table does not list them.
    ASSERT_EQ(map.size(), 2u);
    // The value is the patch section and the function position: probe<2> is the second function of
    // section 0.
    EXPECT_EQ(map.at(probe<2>), (PatchFuncIndex{0, 1}));
    EXPECT_EQ(map.at(probe<4>), (PatchFuncIndex{2, 0}));
}

// A cross-compiled program with two overlays linked at one address: the
// function map follows whichever overlay the game loaded last.
TEST(OverlayProgram, CallsReachTheLoadedOverlay) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(OVERLAY_ELF, &error);
    ASSERT_TRUE(elf) << error;
    const char* names[] = {".text", ".ovl_a", ".ovl_b"};
    // The RAM addresses cannot tell the overlays apart, so their ROM addresses come from symbols
    // in the program.
    const std::uint32_t roms[] = {*elf->symbol_address("resident_rom_start"), *elf->symbol_address("ovl_a_rom_start"),
                                  *elf->symbol_address("ovl_b_rom_start")};
    // Template arguments must be compile-time constants, while the functions are discovered at run
    // time, so a stock of probes is prepared here and handed out in order.
    mavlen_func_t probes[] = {probe<100>, probe<101>, probe<102>, probe<103>, probe<104>,
                              probe<105>, probe<106>, probe<107>, probe<108>, probe<109>};
    std::size_t next_probe = 0;
    static std::vector<mavlen_FuncEntry> funcs[3];
    static mavlen_SectionTableEntry table[3];
    std::map<std::string, int> probe_of;  // function name -> the probe standing for it
    for (int i = 0; i < 3; ++i) {
        const auto* section = elf->section(names[i]);
        ASSERT_NE(section, nullptr) << names[i];
        // A symbol names its section by number, which is the section's position in the ELF section
        // list.
        const auto section_index = static_cast<std::uint16_t>(section - elf->sections().data());
        funcs[i].clear();
        for (const auto& s : elf->symbols()) {
            if (s.type != 2 /* STT_FUNC */ || s.section != section_index) continue;
            ASSERT_LT(next_probe, std::size(probes));
            // The ids run in step with the probes array: the first function found gets probe<100>,
            // the next probe<101>.
            probe_of[s.name] = 100 + static_cast<int>(next_probe);
            // Symbol values are addresses; the table wants offsets from the section start.
            funcs[i].push_back({probes[next_probe++], s.value - section->address, s.size});
        }
        // data() is taken after the last push_back, since growing the vector could move the
        // entries and leave the table with a dangling pointer.
        table[i] = {roms[i], section->address, section->size, 0, funcs[i].data(), funcs[i].size(), nullptr, 0,
                    static_cast<std::uint64_t>(i)};
    }
    ASSERT_EQ(table[1].ram_addr, table[2].ram_addr);
    ASSERT_NE(table[1].rom_addr, table[2].rom_addr);
    register_overlays({table, 3, 3}, {nullptr, 0});
    init_overlays();
    // The resident section is loaded once and must survive every overlay swap below.
    load_overlays(table[0].rom_addr, static_cast<std::int32_t>(table[0].ram_addr), table[0].size);
    const std::uint32_t a_entry = *elf->symbol_address("overlay_a_entry");
    const std::uint32_t a_second = *elf->symbol_address("overlay_a_second");
    const std::uint32_t b_entry = *elf->symbol_address("overlay_b_entry");
    const std::uint32_t b_third = *elf->symbol_address("overlay_b_third");
    EXPECT_EQ(a_entry == 0x80100000u || b_entry == 0x80100000u, true);
    // A name missing from probe_of would yield 0, which none of these probes returns, so the
    // comparison would fail.
    EXPECT_EQ(call(*elf->symbol_address("call_overlay")), probe_of["call_overlay"]);

    // As the game's DMA patch does after copying each overlay from ROM.
    for (int round = 0; round < 2; ++round) {
        load_overlays(table[1].rom_addr, static_cast<std::int32_t>(0x80100000), table[1].size);
        EXPECT_EQ(call(a_entry), probe_of["overlay_a_entry"]);
        EXPECT_EQ(call(a_second), probe_of["overlay_a_second"]);
        // The compiler decides the layout, so b_third may share its address with a function of the
        // first overlay. A miss can be expected only when it does not.
        if (b_third != a_second && b_third != a_entry) {
            EXPECT_TRUE(is_missing(b_third));
        }
        unload_overlays(0x80100000, table[1].size);
        EXPECT_TRUE(is_missing(a_entry));

        load_overlays(table[2].rom_addr, static_cast<std::int32_t>(0x80100000), table[2].size);
        EXPECT_EQ(call(b_entry), probe_of["overlay_b_entry"]);
        EXPECT_EQ(call(b_third), probe_of["overlay_b_third"]);
        EXPECT_EQ(call(0x80000400), probe_of["call_overlay"]);  // the resident code stays
        // Four bytes short leaves the end of the overlay behind. Only the child exits, so the
        // parent can still do the full unload below.
        auto partial = run_in_child([&] { unload_overlays(0x80100000, table[2].size - 4); });
        EXPECT_EQ(partial.exit_status, 1);
        // Only the heading is compared, because the numbers after it depend on how the program was
        // built.
        EXPECT_NE(partial.err.find("Cannot partially unload section\n"), std::string::npos);
        unload_overlays(0x80100000, table[2].size);
        EXPECT_TRUE(is_missing(b_entry));
    }
}

} // namespace

namespace {

// Both functions below append here, so the order of the strings is the order in which they ran.
std::vector<std::string> entry_events;

void thread_create_hook(std::uint8_t*, mavlen_context* ctx) {
    entry_events.push_back("create sp=" + std::to_string(static_cast<std::uint32_t>(ctx->r29)));
    ctx->r5 = 77;  // the hook may prepare the context
}

void thread_entry_probe(std::uint8_t*, mavlen_context* ctx) {
    // Printing r4 as a signed 64-bit number exposes sign extension: argument 0xFFFFFFFE must
    // arrive as -2. The last value checks that f_odd points into this very context, which would
    // not hold for a plain copy of another one.
    entry_events.push_back("entry arg=" + std::to_string(static_cast<std::int64_t>(ctx->r4)) +
                           " r5=" + std::to_string(ctx->r5) + " fr0=" + std::to_string(ctx->f_odd == &ctx->f0.u32_upper));
}

TEST(ThreadEntry, RunsTheGamesHookThenTheEntryOnAFreshContext) {
    register_overlays({nullptr, 0, 0}, {nullptr, 0});
    init_overlays();
    // Added after init, which empties the function map.
    add_loaded_function(0x80000480, thread_entry_probe);
    mavlen::set_current_game_hooks(mavlen::CurrentGameHooks{thread_create_hook});
    mavlen::run_thread_entry(nullptr, 0x80000480, 0x80200000, 0xFFFFFFFEu);
    mavlen::set_current_game_hooks(mavlen::CurrentGameHooks{nullptr});
    // r5 must be 0 this time: the 77 from the first run may not carry over, and a null hook must
    // not keep the entry from running.
    mavlen::run_thread_entry(nullptr, 0x80000480, 0x80200000, 5);
    // Clears the hooks so that later tests in this process start without a game.
    mavlen::set_current_game_hooks(std::nullopt);
    // 2149580800 is 0x80200000, the stack address as passed in.
    const std::vector<std::string> expected = {"create sp=2149580800", "entry arg=-2 r5=77 fr0=1",
                                               "entry arg=5 r5=0 fr0=1"};
    EXPECT_EQ(entry_events, expected);
}

} // namespace
