// A MIPS program, translated and run through the runtime, calls the game API
// natives at their fixed guest addresses: the manual patch symbols that the
// game's registration binds reach the right natives with the game's calling
// convention (word, 64-bit and float results).
#include "api_caller_code.h"
#include "game/mavlen_api.h"
#include "game/mavlen_extension_api.h"
#include "mavlen/config_path.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "osmantle/renderer.h"
#include "port/config_pages.h"
#include "port/game_registration.h"
#include "port_support.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace port_test;

namespace {

// Guest registers are 64 bits wide and hold a 32-bit value sign-extended, so 0x80480000 becomes
// 0xFFFFFFFF80480000. Dropping the signed step would leave the upper half zero.
gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }

void window_size(std::uint32_t* w, std::uint32_t* h) {
    *w = 2560;
    *h = 1080;
}

class TranslatedNatives : public ::testing::Test {
protected:
    // Runs once for the suite, so guest memory and the configuration are shared by its tests. The
    // path is set before the pages are created, because the pages go into that folder. mkdtemp
    // rewrites the X characters in place, so templ holds the real folder name afterwards.
    static void SetUpTestSuite() {
        ram();
        std::string templ = (std::filesystem::temp_directory_path() / "port1_mips_XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        mavlen::set_config_path(templ);
        port::create_config_pages();
        mavlen::game::install_window_size_query(window_size);
        port::register_game_patches();
        api_caller_code_load_at_link_addresses();
    }
    // Registers start afresh for each test. The stack pointer r29 starts at 0x80480000 and the
    // stack grows downwards from there; the test data sits at other addresses.
    void SetUp() override {
        mavlen_init_context(&ctx);
        ctx.r29 = sext(0x80480000);
    }
    void args(std::uint32_t a0, std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
        ctx.r4 = sext(a0);
        ctx.r5 = sext(a1);
        ctx.r6 = sext(a2);
        ctx.r7 = sext(a3);
    }
    // The native's address takes r4, so its own arguments start at r5 and at most three fit. The
    // result is the low 32 bits of r2.
    std::uint32_t word(std::uint32_t address, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        args(address, a0, a1, a2);
        call_word(ram(), &ctx);
        return static_cast<std::uint32_t>(ctx.r2);
    }
    // The address still goes in r4, while the float argument travels in f12 and the result comes
    // back in f0.
    float flt(std::uint32_t address, float f) {
        args(address);
        ctx.f12.fl = f;
        call_float(ram(), &ctx);
        return ctx.f0.fl;
    }
    mavlen_context ctx;
};

TEST_F(TranslatedNatives, HashTranslationAndSettingsThroughTheirAddresses) {
    constexpr std::uint32_t at = 0x80500000;
    for (std::uint32_t i = 0; i < 37; ++i) mavlen::write_u8(ram(), at + i, static_cast<std::uint8_t>(i * 29 + 1));
    args(0x8F00008C, at, 37);
    call_hash(ram(), &ctx);
    // A 64-bit result comes back with its high half in r2 and its low half in r3. Without the
    // mask, a low half such as 0x80000000 would be sign-extended and overwrite the high half with
    // ones.
    const std::uint64_t got = (ctx.r2 << 32) | (ctx.r3 & 0xFFFFFFFF);
    EXPECT_EQ(got, XXH3_64bits(mavlen::host_address(ram(), at), 37)) << "libxxhash on the same host bytes";

    osmantle::renderer::GraphicsConfig g = osmantle::renderer::get_graphics_config();
    g.ar_option = 1;
    g.hr_option = 2;
    osmantle::renderer::set_graphics_config(g);
    EXPECT_NEAR(flt(0x8F000084, 1.3333f), 2.370370f, 1e-6) << "2560 x 1080 window";
    EXPECT_EQ(word(0x8F0000D4), 2u);
    // The window's 2.37 is wider than 16:9, so 1.7778 can be neither the window's ratio nor the
    // 1.0 passed in.
    EXPECT_FLOAT_EQ(flt(0x8F0000B8, 1.0f), 16.0f / 9.0f) << "cutscenes default to 16:9";
    EXPECT_FLOAT_EQ(flt(0x8F000090, 0.0f), 1.0f) << "music at 100 percent";
    EXPECT_EQ(word(0x8F0000D0, 0x80001234), 0x80001234u);
    // The natives answer with a flag and not with the stored option number: Off is stored as 1 and
    // gives 0 here, On for note saving is stored as 0 and gives 1.
    EXPECT_EQ(word(0x8F0000A0), 0u) << "analog camera off by default";
    EXPECT_EQ(word(0x8F0000B4), 1u) << "note saving on by default";
    EXPECT_EQ(word(0x8F0000C4), 3u);
}

TEST_F(TranslatedNatives, InversionValuesThroughTheirAddresses) {
    constexpr std::uint32_t x = 0x80410000, y = 0x80410004;
    struct Case {
        std::uint32_t address, x, y;
    } defaults[] = {
        {0x8F0000A4, 1, 0},  // third person: Invert X
        {0x8F0000C0, 0, 1},  // first person: Invert Y
        {0x8F0000BC, 0, 1},  // flying and swimming: Invert Y
    };
    for (const Case& c : defaults) {
        // 9 is neither of the expected results, so a word that the native fails to write is
        // noticed.
        mavlen::write_u32(ram(), x, 9);
        mavlen::write_u32(ram(), y, 9);
        word(c.address, x, y);
        EXPECT_EQ(mavlen::read_u32(ram(), x), c.x) << std::hex << c.address;
        EXPECT_EQ(mavlen::read_u32(ram(), y), c.y) << std::hex << c.address;
    }
    // Mode 3 inverts both axes. This changes the shared configuration, so it has to come after the
    // checks of the defaults.
    port::general_config().set_option_value("third_person_camera_invert_mode", std::uint32_t{3});
    word(0x8F0000A4, x, y);
    EXPECT_EQ(mavlen::read_u32(ram(), x), 1u);
    EXPECT_EQ(mavlen::read_u32(ram(), y), 1u);
}

TEST_F(TranslatedNatives, ExtensionNativesThroughTheirAddresses) {
    TestHeap heap;
    // The reset makes the numbers below predictable, whatever ran earlier in the process.
    mavlen::game::mavlen_reset_object_extensions(2);
    const std::uint32_t id = word(0x8F000048, 0, 24);
    EXPECT_EQ(id, 1u);
    const std::uint32_t handle = word(0x8F000050, 0, 5);
    EXPECT_EQ(handle, 0x00100000u);
    EXPECT_EQ(word(0x8F00005C, 0, handle), 0u);
    // This native takes four arguments, one more than word() can pass beside the address, so it is
    // called directly.
    Call direct;
    const std::uint32_t data = direct(mavlen_get_object_extension_data, 0, 5, handle, id);
    EXPECT_TRUE(heap.contains_block(data, 32)) << "24 bytes rounded to 32";
    word(0x8F000054, 0, handle);
    EXPECT_EQ(word(0x8F00005C, 0, handle), 0xFFFFFFFFu) << "destroyed through its address";
    EXPECT_EQ(heap.live(), 0u);
}

TEST_F(TranslatedNatives, ErrorThroughItsAddressEndsTheProgram) {
    const char text[] = "from the game side";
    // sizeof counts the terminating zero too, 19 bytes in all, so the guest string has an end.
    for (std::uint32_t i = 0; i < sizeof text; ++i) mavlen::write_u8(ram(), 0x80440000 + i, text[i]);
    EXPECT_EXIT(word(0x8F000060, 0x80440000), ::testing::ExitedWithCode(1),
                "from the game side\nExiting with exit status '1'\\. Function mavlen_error");
}

} // namespace
