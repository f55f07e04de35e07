// The overlay program translated at build time, its two overlays linked at one
// address placed at run time: as the game does, each overlay is copied by PI
// DMA from the ROM image at the ROM address its table entry gives, and calls
// through the function map then run the translated overlay and give what
// unicorn gives with the copied bytes at the same address.
#include "overlay_program_code.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "support/child_process.h"
#include "support/emulated_ram.h"

#include "mips_harness/elf_file.h"
#include "mips_harness/section_listing.h"
#include "mips_harness/unicorn_machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

using namespace mavlen::overlays;
using mips_harness::ElfFile;
using mips_harness::ListedSection;
using mips_harness::UnicornMachine;
using runtime_test::run_in_child;

constexpr std::uint32_t kOverlayRam = 0x80100000;
constexpr std::uint32_t kElsewhere = 0x80180000;

bool is_missing(std::uint32_t address) {
    auto r = run_in_child([address] { (void)get_function(address); });
    return r.exited && r.exit_status == 1;
}

std::string file_text(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TranslatedOverlays : ::testing::Test {
    ElfFile elf;
    std::vector<ListedSection> listed;  // objdump's view of the ELF
    std::unique_ptr<UnicornMachine> machine;
    std::map<std::uint32_t, std::uint32_t> placed;  // RAM address -> size of the overlay copied there
    std::uint8_t* rdram = nullptr;
    std::mt19937 gen{4242};

    void SetUp() override {
        std::string error;
        auto loaded = ElfFile::load(OVERLAY_ELF, &error);
        ASSERT_TRUE(loaded) << error;
        elf = std::move(*loaded);
        listed = mips_harness::parse_section_listing(file_text(OVERLAY_SECTIONS));
        ASSERT_NE(mips_harness::find_listed(listed, ".ovl_b"), nullptr);
        rdram = runtime_test::emulated_ram();
        auto rom = mips_harness::load_image(listed, OVERLAY_ROM);
        ASSERT_FALSE(rom.empty());
        mavlen::set_rom_contents(std::move(rom));
        overlay_program_code_register_overlays();
        init_overlays();
    }
    void TearDown() override { unload_overlays(0, 0xFFFFFFFFu); }

    // The table entry of a section: the one at its load address.
    const mavlen_SectionTableEntry& entry_of(const char* name) {
        const ListedSection* section = mips_harness::find_listed(listed, name);
        EXPECT_NE(section, nullptr) << name;
        for (std::uint64_t i = 0; i < overlay_program_code_num_code_sections; ++i) {
            const mavlen_SectionTableEntry& e = overlay_program_code_section_table[i];
            if (section != nullptr && e.rom_addr == section->lma) {
                EXPECT_EQ(e.ram_addr, section->vma) << name;
                EXPECT_EQ(e.size, section->size) << name;
                return e;
            }
        }
        ADD_FAILURE() << "no table entry at the load address of " << name;
        return overlay_program_code_section_table[0];
    }

    std::uint32_t sym(const char* name) { return elf.symbol_address(name).value_or(0); }

    // As the game does: copy the overlay from the ROM to `ram` by DMA, then load
    // its code there. Unicorn runs what the DMA left in RAM; it keeps code it
    // translated once, so each placement gets a fresh oracle.
    void place(const char* name, std::uint32_t ram) {
        const mavlen_SectionTableEntry& e = entry_of(name);
        mavlen::do_rom_read(rdram, ram, mavlen::rom_physical_base + e.rom_addr, e.size);
        placed[ram] = e.size;
        machine = std::make_unique<UnicornMachine>();
        machine->load(elf);
        for (const auto& [at, size] : placed) {
            std::vector<std::uint8_t> bytes(size);
            for (std::uint32_t i = 0; i < size; ++i) bytes[i] = mavlen::read_u8(rdram, at + i);
            machine->write(at, bytes);
        }
        load_overlays(e.rom_addr, static_cast<std::int32_t>(ram), e.size);
    }

    // The translated function found at `address` and unicorn, on the arguments
    // 0 to 15 and on random ones.
    void expect_same_results(std::uint32_t address, const std::string& what) {
        for (std::uint32_t trial = 0; trial < 36; ++trial) {
            const auto x = trial < 16 ? trial : static_cast<std::uint32_t>(gen());
            mavlen_context ctx;
            mavlen_init_context(&ctx);
            ctx.r29 = static_cast<gpr>(std::int64_t{static_cast<std::int32_t>(0x80400000u)});
            ctx.r4 = static_cast<gpr>(std::int64_t{static_cast<std::int32_t>(x)});
            get_function(address)(rdram, &ctx);
            auto r = machine->call(address, {x});
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(ctx.r2, static_cast<gpr>(std::int64_t{static_cast<std::int32_t>(r.v0)}))
                << what << " of 0x" << std::hex << x;
        }
    }
};

TEST_F(TranslatedOverlays, CallsRunTheLoadedOverlaysCode) {
    const std::uint32_t call_overlay = sym("call_overlay");
    const std::uint32_t a_entry = sym("overlay_a_entry"), a_second = sym("overlay_a_second");
    const std::uint32_t b_entry = sym("overlay_b_entry"), b_third = sym("overlay_b_third");
    const std::uint32_t b_switch = sym("overlay_b_switch");
    ASSERT_NE(b_switch, 0u);
    ASSERT_EQ(a_entry, kOverlayRam);
    ASSERT_EQ(b_entry, kOverlayRam);
    ASSERT_EQ(overlay_program_code_num_overlays, 2u);
    const auto& resident = entry_of(".text");
    load_overlays(resident.rom_addr, static_cast<std::int32_t>(resident.ram_addr), resident.size);

    for (int round = 0; round < 2; ++round) {
        place(".ovl_a", kOverlayRam);
        expect_same_results(call_overlay, "call_overlay with overlay A");
        expect_same_results(a_second, "overlay_a_second");
        EXPECT_TRUE(is_missing(b_third));  // no function of A starts there
        unload_overlays(kOverlayRam, entry_of(".ovl_a").size);
        EXPECT_TRUE(is_missing(a_entry));

        place(".ovl_b", kOverlayRam);
        expect_same_results(call_overlay, "call_overlay with overlay B");
        expect_same_results(b_third, "overlay_b_third");
        expect_same_results(b_switch, "overlay_b_switch");
        auto partial = run_in_child([&] { unload_overlays(kOverlayRam, entry_of(".ovl_b").size - 4); });
        EXPECT_TRUE(partial.exited);
        EXPECT_EQ(partial.exit_status, 1);
        EXPECT_NE(partial.err.find("Cannot partially unload section\n"), std::string::npos) << partial.err;
        unload_overlays(kOverlayRam, entry_of(".ovl_b").size);
        EXPECT_TRUE(is_missing(b_entry));
    }

    // An overlay placed away from its link address runs there, beside the other one.
    place(".ovl_a", kElsewhere);
    place(".ovl_b", kOverlayRam);
    expect_same_results(kElsewhere, "overlay_a_entry placed elsewhere");
    expect_same_results(kElsewhere + (a_second - kOverlayRam), "overlay_a_second placed elsewhere");
    expect_same_results(call_overlay, "call_overlay with overlay B beside A");
    expect_same_results(b_switch, "overlay_b_switch beside A");
}

} // namespace
