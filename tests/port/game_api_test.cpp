// The game API natives called through a register context: settings, aspect
// ratios, inversion flags, the memory hash against libxxhash, the cartridge
// word read, address translation, the synthetic game's checkpoint, and the
// checks on mod-supplied addresses.
#include "game/mavlen_api.h"

#include "mavlen/config_path.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "osmantle/renderer.h"
#include "port/config_pages.h"
#include "port_support.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

using namespace port_test;

namespace {

// Both values are shared by the whole test program. A test that changes them has to leave 2560 x
// 1080 behind, because CutsceneAspectRatio and WindowResolutionAndPrint expect that size without
// setting it.
std::uint32_t window_width = 2560, window_height = 1080;

// Reads the two globals at the moment of the call, so a test resizes the window by plain
// assignment and need not install the query again.
void window_size(std::uint32_t* w, std::uint32_t* h) {
    *w = window_width;
    *h = window_height;
}

// A test puts values into the host's settings, calls a native through the register context and
// then looks at the returned value, the registers or guest memory. The fixture object is new for
// each test, but the config pages, the window size and the installed handlers live as long as the
// process, so what one test sets is still there for the next.
class GameApi : public ::testing::Test {
protected:
    // The static flag keeps the config pages from being created twice: googletest runs this
    // function again for each round of --gtest_repeat, while the pages of the first round still
    // exist. The window query sits outside the flag and is simply installed anew.
    static void SetUpTestSuite() {
        static bool created = false;
        if (!created) {
            // mkdtemp replaces the six X characters in place, so it needs a mutable string, and
            // templ then holds the name of a directory that did not exist before. Settings saved
            // by an earlier run are therefore not in it. Without such a directory the tests cannot
            // go on, hence the abort.
            std::string templ = (std::filesystem::temp_directory_path() / "port1_api_XXXXXX").string();
            if (mkdtemp(templ.data()) == nullptr) std::abort();
            mavlen::set_config_path(templ);
            port::create_config_pages();
            created = true;
        }
        mavlen::game::install_window_size_query(window_size);
    }
    void SetUp() override { ram(); }
    // Reads the current configuration, changes the fields the natives under test depend on and
    // writes the whole record back, so the other graphics settings keep their values. The
    // parameters are plain ints, which lets a test pass numbers that are no valid choice, such as
    // 5 or -1 for hr.
    void graphics(int ar, int hr) {
        osmantle::renderer::GraphicsConfig g = osmantle::renderer::get_graphics_config();
        g.ar_option = ar;
        g.hr_option = hr;
        // The game's own frame rate: the graphics tab's default follows the display.
        g.rr_option = 0;
        osmantle::renderer::set_graphics_config(g);
    }
    // The argument travels in f12 and the result in f0, as the MIPS calling convention has it for
    // a single float. The upper half of f0 gets a marker first: a native that wrote a 64-bit
    // double would overwrite it. Each float native called through this helper is checked for that.
    float call_float(mavlen_func_t native, float f12) {
        call.ctx.f12.fl = f12;
        call.ctx.f0.u32_upper = 0x5A5A5A5A;
        call(native);
        EXPECT_EQ(call.ctx.f0.u32_upper, 0x5A5A5A5Au) << "the high half of f0 is left alone";
        return call.ctx.f0.fl;
    }
    // The context stays readable after a call. Tests look into it where the 32-bit return value is
    // not enough, as for the two halves of a hash or the sign extension of an address.
    Call call;
};

// memcpy copies the representation without breaking the aliasing rules, as a cast pointer would.
// Comparing bits demands the exact float, whereas EXPECT_FLOAT_EQ accepts neighbours up to 4 units
// in the last place away.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// With ar_option 1 the native answers the window's ratio but never less than f12; with 0 it
// answers f12 unchanged. 2560 / 1080 is about 2.37 and beats 1.3333, while 1024 / 768 is about
// 1.333 and loses to 1.7777.
TEST_F(GameApi, TargetAspectRatio) {
    window_width = 2560;
    window_height = 1080;
    graphics(1, 0);
    EXPECT_FLOAT_EQ(call_float(mavlen_get_target_aspect_ratio, 1.3333f), 2560.0f / 1080.0f);
    // The quotient is written out as a literal, so this check does not rest on the same division
    // as the one before it.
    EXPECT_NEAR(call_float(mavlen_get_target_aspect_ratio, 1.3333f), 2.370370f, 1e-6);
    window_width = 1024;
    window_height = 768;
    EXPECT_FLOAT_EQ(call_float(mavlen_get_target_aspect_ratio, 1.7777f), 1.7777f) << "a narrower window keeps f12";
    graphics(0, 0);
    window_width = 2560;
    window_height = 1080;
    EXPECT_FLOAT_EQ(call_float(mavlen_get_target_aspect_ratio, 1.3333f), 1.3333f);
    // Option 1 has to be on again here. With option 0 the answer would be f12 whatever the height
    // is, and the zero height, which must not become a divisor, would go untested.
    graphics(1, 0);
    window_height = 0;
    EXPECT_FLOAT_EQ(call_float(mavlen_get_target_aspect_ratio, 1.3333f), 1.3333f) << "a window without height";
    window_height = 1080;
}

// Mode 1 answers a fixed 16:9 whether f12 is smaller (1.3333) or larger (3.0); 0x3FE38E39 is the
// float nearest to 1.7777778. Mode 0 hands f12 back, and mode 2 turns 1.25 into the ratio of the
// shared window size.
TEST_F(GameApi, CutsceneAspectRatio) {
    mavlen::config::Config& g = port::graphics_config();
    // On the graphics page each set is followed by an apply before the native is called; the sound
    // and general pages are used without that step. Choices are passed as uint32_t, numbers such
    // as the volume as double.
    g.set_option_value("cutscene_aspect_ratio_mode", std::uint32_t{1});
    g.apply_option_value("cutscene_aspect_ratio_mode");
    EXPECT_EQ(bits(call_float(mavlen_get_cutscene_aspect_ratio, 1.3333f)), 0x3FE38E39u);
    EXPECT_EQ(bits(call_float(mavlen_get_cutscene_aspect_ratio, 3.0f)), 0x3FE38E39u);
    g.set_option_value("cutscene_aspect_ratio_mode", std::uint32_t{0});
    g.apply_option_value("cutscene_aspect_ratio_mode");
    EXPECT_FLOAT_EQ(call_float(mavlen_get_cutscene_aspect_ratio, 1.25f), 1.25f);
    g.set_option_value("cutscene_aspect_ratio_mode", std::uint32_t{2});
    g.apply_option_value("cutscene_aspect_ratio_mode");
    EXPECT_FLOAT_EQ(call_float(mavlen_get_cutscene_aspect_ratio, 1.25f), 2560.0f / 1080.0f);
}

// Each native writes two guest words, at the addresses given in its first two arguments. Bit 0 of
// the option decides the x word and bit 1 the y word, so value 2 gives x = 0 and y = 1.
TEST_F(GameApi, InversionFlags) {
    constexpr std::uint32_t x = 0x80400000, y = 0x80400004;
    struct Case {
        std::uint32_t value, x, y;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
    // While one option runs through 0 to 3 the other two stand still. A native that read the wrong
    // key would see a constant and could not match all four cases.
    struct Native {
        mavlen_func_t native;
        const char* key;
    } natives[] = {{mavlen_get_analog_inverted_axes, "third_person_camera_invert_mode"},
                   {mavlen_get_first_person_inverted_axes, "first_person_invert_mode"},
                   {mavlen_get_flying_and_swimming_inverted_axes, "flying_and_swimming_invert_mode"}};
    for (const Native& n : natives) {
        for (const Case& c : cases) {
            port::general_config().set_option_value(n.key, c.value);
            // 7 is neither 0 nor 1, so a native that writes nothing cannot pass on the result of
            // the case before.
            mavlen::write_u32(ram(), x, 7);
            mavlen::write_u32(ram(), y, 7);
            call(n.native, x, y);
            EXPECT_EQ(mavlen::read_u32(ram(), x), c.x) << n.key << " " << c.value;
            EXPECT_EQ(mavlen::read_u32(ram(), y), c.y) << n.key << " " << c.value;
        }
    }
    // Only the x word needs a new marker. The y word still holds the 1 of the last case above, so
    // reading 0 there proves a write as well.
    mavlen::write_u32(ram(), x, 7);
    call(mavlen_get_inverted_axes, x, y);
    EXPECT_EQ(mavlen::read_u32(ram(), x), 0u) << "the undeclared option reads as InvertNone";
    EXPECT_EQ(mavlen::read_u32(ram(), y), 0u);
}

TEST_F(GameApi, SettingsGetters) {
    // The fraction is cut off before the division by 100: 75.9 becomes 75 and then 0.75. Rounding
    // would give 0.76.
    port::sound_config().set_option_value("bgm_volume", 75.9);
    EXPECT_FLOAT_EQ(call_float(mavlen_get_bgm_volume, 0), 0.75f);
    // Choice 0 means enabled and choice 1 disabled, so a getter that returned the stored number as
    // it is would be wrong both times.
    port::general_config().set_option_value("analog_cam_mode", std::uint32_t{0});
    EXPECT_EQ(call(mavlen_get_analog_cam_enabled), 1u);
    port::general_config().set_option_value("analog_cam_mode", std::uint32_t{1});
    EXPECT_EQ(call(mavlen_get_analog_cam_enabled), 0u);
    EXPECT_EQ(call(mavlen_get_note_saving_enabled), 1u);
    port::general_config().set_option_value("analog_camera_sensitivity", 7.0);
    EXPECT_EQ(call(mavlen_get_analog_camera_sensitivity), 7u);
    // 0 to 2 pass through and anything else reads as 0. The -1 shows that a negative number is not
    // merely cast, which would give 0xFFFFFFFF.
    for (auto [hr, expected] : {std::pair{2, 2u}, {1, 1u}, {0, 0u}, {5, 0u}, {-1, 0u}}) {
        graphics(0, hr);
        EXPECT_EQ(call(mavlen_get_hud_ratio_mode), expected) << hr;
    }
    // The answer is 60 divided by the argument. The last graphics call of the loop above left
    // rr_option at 0, so the display's rate does not enter into it.
    EXPECT_EQ(call(mavlen_get_target_framerate, 2), 30u);
    EXPECT_EQ(call(mavlen_get_target_framerate, 1), 60u);
    EXPECT_EQ(call(mavlen_get_target_framerate, 0), 60u) << "a divisor of 0 reads as 1";
}

// Guest words are kept in the host's byte order, so on a little-endian host 0x11223344 lies in
// memory as 44 33 22 11. The native hashes memory as it lies there, not the order 11 22 33 44 that
// the guest sees.
TEST_F(GameApi, MemoryHashIsXxh3OfTheHostOrderBytes) {
    constexpr std::uint32_t at = 0x80500000;
    mavlen::write_u32(ram(), at, 0x11223344);
    call(mavlen_xxh3_64, at, 4);
    const std::uint8_t host_order[4] = {0x44, 0x33, 0x22, 0x11};
    const std::uint64_t expected = XXH3_64bits(host_order, 4);
    // The 64-bit result comes back as a register pair, high word in r2 and low word in r3. Each
    // half is sign-extended like any 32-bit value in a 64-bit register: 0x80000000 would read
    // 0xFFFFFFFF80000000. The casts through int32_t and int64_t build the same form.
    EXPECT_EQ(call.ctx.r2, static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(expected >> 32))));
    EXPECT_EQ(call.ctx.r3, static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(expected))));
    std::mt19937 rng(3);
    // 240 and 241 lie on either side of the length at which XXH3 changes to its long-input loop, 0
    // is the empty input, and 1, 3, 241 and 4097 end inside a word.
    for (std::uint32_t n : {0u, 1u, 3u, 240u, 241u, 1000u, 4097u}) {
        for (std::uint32_t i = 0; i < n; ++i) mavlen::write_u8(ram(), at + i, static_cast<std::uint8_t>(rng()));
        call(mavlen_xxh3_64, at, n);
        const std::uint64_t want = XXH3_64bits(mavlen::host_address(ram(), at), n);
        // The shift pushes the sign extension out of r2, but r3 has to be masked: with bit 31 set,
        // its upper ones would cover the high half.
        const std::uint64_t got = (call.ctx.r2 << 32) | (call.ctx.r3 & 0xFFFFFFFF);
        EXPECT_EQ(got, want) << n;
    }
}

TEST_F(GameApi, PiWordReadAndTranslation) {
    std::vector<std::uint8_t> rom(0x100);
    // Byte i holds the value i, so a word read from the ROM names its own offset: 0x40 gives
    // 0x40414243.
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i);
    mavlen::set_rom_contents(std::move(rom));
    constexpr std::uint32_t word = 0x80410000;
    mavlen::write_u32(ram(), word, 0xDEADBEEF);
    EXPECT_EQ(call(osPiReadIo_mavlen, 0x10000000, word), 0u);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 0xDEADBEEFu) << "low 28 bits 0: nothing copied";
    // The low 28 bits of 0xB0000040 are 0x40, the offset into the ROM.
    EXPECT_EQ(call(osPiReadIo_mavlen, 0xB0000040, word), 0u);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 0x40414243u);
    // An address in this range translates to itself. The check of r2 then looks past the 32-bit
    // return value at the sign-extended register.
    EXPECT_EQ(call(mavlen_tlb_translate, 0x80123456), 0x80123456u);
    EXPECT_EQ(call.ctx.r2, 0xFFFFFFFF80123456ull);
}

// The synthetic game's hold: the host's answer for the frame asked about, and
// no hold without a host.
std::vector<std::uint32_t> frames_asked;
// Records the argument before answering, so the test can check the order and the exact value of
// what arrived.
bool hold_frame_seven(std::uint32_t frame) {
    frames_asked.push_back(frame);
    return frame == 7;
}

TEST_F(GameApi, CheckpointAnswersWhatTheHostSays) {
    mavlen::game::install_checkpoint_handler(nullptr);
    EXPECT_EQ(call(sg_checkpoint_mavlen, 7), 0u) << "no host: the game runs on";
    mavlen::game::install_checkpoint_handler(hold_frame_seven);
    EXPECT_EQ(call(sg_checkpoint_mavlen, 6), 0u);
    EXPECT_EQ(call(sg_checkpoint_mavlen, 7), 1u);
    // The low bits of 0x80000007 are 7, so a native that dropped the top bit on the way would be
    // told to hold.
    EXPECT_EQ(call(sg_checkpoint_mavlen, 0x80000007), 0u) << "the whole frame number reaches the host";
    EXPECT_EQ(frames_asked, (std::vector<std::uint32_t>{6, 7, 0x80000007}));
    mavlen::game::install_checkpoint_handler(nullptr);
    EXPECT_EQ(call(sg_checkpoint_mavlen, 7), 0u);
    EXPECT_EQ(frames_asked.size(), 3u);
}

TEST_F(GameApi, WindowResolutionAndPrint) {
    call(mavlen_get_window_resolution, 0x80420000, 0x80420004);
    EXPECT_EQ(mavlen::read_u32(ram(), 0x80420000), 2560u);
    EXPECT_EQ(mavlen::read_u32(ram(), 0x80420004), 1080u);
    const char text[] = "hi\0there";
    // sizeof counts the closing zero, so 9 bytes are copied. The second print asks for 8: the zero
    // inside the text must come out, the closing one must not.
    for (std::uint32_t i = 0; i < sizeof text; ++i) mavlen::write_u8(ram(), 0x80430000 + i, text[i]);
    ::testing::internal::CaptureStdout();
    // A length of 0 must add nothing, since the captured text is compared with the output of the
    // second call alone.
    call(mavlen_print_n, 0x80430000, 0);
    call(mavlen_print_n, 0x80430000, 8);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("hi\0there", 8));
}

// The natives share one signature, so two names swapped in the registration would still compile;
// only comparing the addresses shows it.
TEST_F(GameApi, ExportsNameTheNatives) {
    mavlen::game::register_game_api_exports();
    EXPECT_EQ(mavlen::overlays::get_base_export("mavlen_get_window_resolution"), &mavlen_get_window_resolution);
    EXPECT_EQ(mavlen::overlays::get_base_export("mavlen_get_analog_inverted_axes"), &mavlen_get_analog_inverted_axes);
    EXPECT_EQ(mavlen::overlays::get_base_export("mavlen_get_inverted_axes"), &mavlen_get_inverted_axes);
    EXPECT_EQ(mavlen::overlays::get_base_export("mavlen_get_target_framerate"), &mavlen_get_target_framerate);
}

TEST_F(GameApi, ErrorTextEndsTheProgram) {
    // The closing zero is copied too, because the native gets an address and no length.
    const char text[] = "the game gave up";
    for (std::uint32_t i = 0; i < sizeof text; ++i) mavlen::write_u8(ram(), 0x80440000 + i, text[i]);
    // The statement runs in a child process, so its exit leaves this program alive. The pattern is
    // matched against what the child wrote to standard error.
    EXPECT_EXIT(call(mavlen_error, 0x80440000), ::testing::ExitedWithCode(1),
                "the game gave up\nExiting with exit status '1'\\. Function mavlen_error, at file src/game/mavlen_api:");
    EXPECT_EXIT(call(mavlen_abort, 0x80440000), ::testing::ExitedWithCode(1), "Function mavlen_abort");
}

// The cases bracket the range 0x80000000 to 0xA0000000. 0x9FFFFFF0 + 0x20 ends at 0xA0000010;
// 0x80000000 + 0xFFFFFFFF wraps in 32 bits to 0x7FFFFFFF, which a bare comparison of the end would
// let through; 0x00001000 lies below the range; a 4-byte word at 0x9FFFFFFE starts inside and ends
// outside. The bad address is sometimes the first argument and sometimes the second, so both must
// be checked.
TEST_F(GameApi, ModAddressesOutsideTheRamEndTheProgram) {
    struct Case {
        mavlen_func_t native;
        std::uint32_t a0, a1;
        const char* name;
    } cases[] = {
        {mavlen_xxh3_64, 0x9FFFFFF0, 0x20, "mavlen_xxh3_64"},
        {mavlen_xxh3_64, 0x80000000, 0xFFFFFFFF, "mavlen_xxh3_64"},
        {mavlen_xxh3_64, 0x00001000, 4, "mavlen_xxh3_64"},
        {mavlen_get_analog_inverted_axes, 0x80400000, 0xA0000000, "mavlen_get_analog_inverted_axes"},
        {mavlen_get_right_analog_inputs, 0x10, 0x80400000, "mavlen_get_right_analog_inputs"},
        {mavlen_get_window_resolution, 0x9FFFFFFE, 0x80400000, "mavlen_get_window_resolution"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(call(c.native, c.a0, c.a1), ::testing::ExitedWithCode(1),
                    std::string("Fatal error in mod - ") + c.name + " : address is invalid")
            << c.name;
    // 0x9FFFFFF0 + 0x10 is exactly 0xA0000000, so the end of the range is exclusive. This call
    // runs in the test program itself, which a refusal would end.
    call(mavlen_xxh3_64, 0x9FFFFFF0, 0x10);
    EXPECT_NE(call.ctx.r2 | call.ctx.r3, 0u) << "the last bytes of the RAM are fine";
}

} // namespace
