// The controller, rumble, audio and controller pak natives against doubles of
// the input and audio callbacks, called as the game's code calls them.
#include "mavlen/config_path.h"
#include "mavlen_core/rdram.h"
#include "mavlen/save.h"
#include "osmantle/callbacks.h"
#include "osmantle/controllers.h"
#include "osmantle/ultra.h"
#include "support/guest_call.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The doubles below are plain functions, so what they answer and what they record has to live in
// these file-level variables. A test sets devices, controller_answers and queued_samples before it
// calls a native, then looks at reads, rumbles and submitted. SetUp resets all six, so no test
// sees the calls of another.
std::array<osmantle::input::DeviceInfo, 4> devices;
bool controller_answers = true;
std::vector<int> reads;
std::vector<std::pair<int, bool>> rumbles;
std::uint32_t queued_samples = 0;
std::vector<std::size_t> submitted;

osmantle::input::DeviceInfo device_info(int channel) { return devices[std::size_t(channel)]; }
bool read_controller(int index, std::uint16_t* buttons, float* x, float* y) {
    // The index goes into the low bits of the buttons, so a record shows which controller filled
    // it: 0x1000 for the first, 0x1003 for the fourth.
    reads.push_back(index);
    *buttons = std::uint16_t(0x1000 + index);
    *x = 1.0f;
    *y = 0.0f;
    // The outputs are written even when the answer is false. A native that ignored the return
    // value would copy them into the game's record and be noticed.
    return controller_answers;
}
void set_rumble(int channel, bool on) { rumbles.emplace_back(channel, on); }
std::uint32_t remaining_samples() { return queued_samples; }
void submit_samples(const std::int16_t*, std::size_t count) { submitted.push_back(count); }

// Guest addresses, passed to the natives as they are. Everything from records up to the end of the
// buffer lies in the 0x2000 bytes that SetUp fills; the stack lies below them.
constexpr std::uint32_t stack = 0x80100000u;
constexpr std::uint32_t records = 0x80200000u;
constexpr std::uint32_t pattern_out = 0x80200100u;
constexpr std::uint32_t pfs = 0x80200200u;
constexpr std::uint32_t names = 0x80200300u;
constexpr std::uint32_t extension = 0x80200320u;
constexpr std::uint32_t out_word = 0x80200330u;
constexpr std::uint32_t buffer = 0x80201000u;

class Natives : public ::testing::Test {
protected:
    // Runs once for a suite, not once for a test, so guest memory keeps its content between tests
    // except where SetUp writes it again.
    static void SetUpTestSuite() { rdram_ = mavlen::reserve_rdram(); }

    void SetUp() override {
        // A fatal failure here ends SetUp and keeps the test body from running, so nothing below
        // works on a null pointer.
        ASSERT_NE(rdram_, nullptr);
        devices = {};
        controller_answers = true;
        reads.clear();
        rumbles.clear();
        submitted.clear();
        queued_samples = 0;
        install(true, true);
        mavlen_init_context(&ctx_);
        // The stack pointer is sign-extended to the register's width: 0x80100000 becomes
        // 0xFFFFFFFF80100000, the form a 32-bit address has in a 64-bit MIPS register.
        ctx_.r29 = gpr(std::int64_t(std::int32_t(stack)));
        // A byte that still reads 0xEE later was not touched by a native. Several tests depend on
        // this pattern to prove that a record was left alone.
        std::memset(rdram_ + 0x200000, 0xEE, 0x2000);
    }

    // Hands over a complete set of callbacks each time. A false argument leaves the matching
    // entries at their defaults, which is how the audio test reaches the path without
    // remaining_samples.
    void install(bool input, bool remaining) {
        osmantle::input::InputCallbacks in;
        if (input) {
            in.read_controller = read_controller;
            in.device_info = device_info;
            in.set_rumble = set_rumble;
        }
        osmantle::audio::AudioCallbacks audio;
        audio.submit_samples = submit_samples;
        if (remaining) audio.remaining_samples = remaining_samples;
        osmantle::set_callbacks({}, {}, audio, in, {}, {}, {}, {});
    }

    // All calls of a test share ctx_, so register r2 can be read after a call. The tests do that
    // where the full register matters and a signed 32-bit result would hide the upper bits.
    std::int32_t call(mavlen_func_t f, std::initializer_list<std::uint32_t> args = {}) {
        return guest_call(rdram_, &ctx_, f, args);
    }

    static std::uint8_t* rdram_;
    mavlen_context ctx_{};
};
std::uint8_t* Natives::rdram_ = nullptr;

TEST(StickMapping, FollowsTheOctagonOfTheConsoleStick) {
    struct Case {
        float x, y;
        int sx, sy;
    };
    // Truncated toward zero: "about 82" along an axis is 81.97.
    const Case cases[] = {{0, 0, 0, 0},   {1, 0, 81, 0},   {-1, 0, -81, 0}, {0, 1, 0, 81},     {0, -1, 0, -81},
                          {1, 1, 69, 69}, {-1, -1, -69, -69}, {0.5f, 0, 40, 0}, {2, 0, 81, 0}};
    for (const Case& c : cases) {
        const osmantle::input::StickPosition p = osmantle::input::map_stick(c.x, c.y);
        // One unit of tolerance allows for rounding, so half deflection passes with 39 to 41. The
        // case with x = 2 expects the same as x = 1: input beyond full deflection is clamped.
        EXPECT_NEAR(p.x, c.sx, 1) << c.x << "," << c.y;
        EXPECT_NEAR(p.y, c.sy, 1) << c.x << "," << c.y;
    }
    // Full deflection stays inside the octagon: at most 82 on an axis, 69 + 69 on a diagonal.
    for (int degrees = 0; degrees < 360; degrees += 5) {
        const float a = float(degrees) * 3.14159265f / 180.0f;
        const osmantle::input::StickPosition p = osmantle::input::map_stick(std::cos(a), std::sin(a));
        EXPECT_LE(std::abs(p.x), 82) << degrees;
        EXPECT_LE(std::abs(p.y), 82) << degrees;
        // A diagonal gives 69 + 69 = 138 and an axis about 81, so the sum must stay from 80 to 139
        // in all 72 directions. The lower bound catches a mapping that shrinks the stick's range.
        EXPECT_LE(std::abs(p.x) + std::abs(p.y), 139) << degrees;
        EXPECT_GE(std::abs(p.x) + std::abs(p.y), 80) << degrees;
    }
}

TEST_F(Natives, ContInitReportsConnectedChannelsOnly) {
    devices[0] = {1, 0};
    EXPECT_EQ(call(osContInit_mavlen, {0, pattern_out, records}), 0);
    // One bit for each channel: only channel 0 has a device, so only bit 0 is set.
    EXPECT_EQ(mavlen::read_u8(rdram_, pattern_out), 1);
    EXPECT_EQ(mavlen::read_u16(rdram_, records), 5);
    EXPECT_EQ(mavlen::read_u8(rdram_, records + 2), 0);
    EXPECT_EQ(mavlen::read_u8(rdram_, records + 3), 0);
    for (std::uint32_t ch = 1; ch < 4; ++ch) {
        // Records are 4 bytes apart and an absent channel gets only its last byte written. For
        // channel 2 that is records + 11, while records + 8 and 9 keep the fill pattern.
        EXPECT_EQ(mavlen::read_u8(rdram_, records + 4 * ch + 3), 8) << ch;
        EXPECT_EQ(mavlen::read_u16(rdram_, records + 4 * ch), 0xEEEE) << ch;  // type and status kept
    }
}

TEST_F(Natives, OnlyTheFirstControllerIsReadIntoTheGame) {
    EXPECT_EQ(call(osContInit_mavlen, {0, pattern_out, records}), 0);
    const std::uint32_t pads = records + 0x40;
    call(osContGetReadData_mavlen, {pads});
    // All four controllers are polled once and in order, although devices is empty in this test;
    // only the first result reaches guest memory.
    EXPECT_EQ(reads, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(mavlen::read_u16(rdram_, pads), 0x1000);
    EXPECT_NEAR(std::int8_t(mavlen::read_u8(rdram_, pads + 2)), 81, 1);
    EXPECT_EQ(mavlen::read_u8(rdram_, pads + 3), 0);
    EXPECT_EQ(mavlen::read_u8(rdram_, pads + 4), 0);
    // A record takes 6 bytes, so bytes 6 to 23 are those of the other three controllers.
    for (std::uint32_t i = 6; i < 24; ++i) EXPECT_EQ(mavlen::read_u8(rdram_, pads + i), 0xEE) << i;

    // A failing read leaves the game's record as it was.
    std::memset(rdram_ + 0x200040, 0xEE, 0x20);
    controller_answers = false;
    call(osContGetReadData_mavlen, {pads});
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mavlen::read_u8(rdram_, pads + i), 0xEE) << i;
}

TEST_F(Natives, RumbleRequestsReachTheInputDouble) {
    // The channel is given only here. The later calls pass just pfs, so the 2 in each recorded
    // pair shows that the native kept it.
    EXPECT_EQ(call(osMotorInit_mavlen, {0, pfs, 2}), 0);
    EXPECT_EQ(call(motor_access_mavlen, {pfs, 1}), 0);
    EXPECT_EQ(call(motor_access_mavlen, {pfs, 0}), 0);
    EXPECT_EQ(call(osMotorStart_mavlen, {pfs}), 0);
    EXPECT_EQ(call(osMotorStop_mavlen, {pfs}), 0);
    EXPECT_EQ(rumbles, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}, {2, true}, {2, false}}));
}

TEST_F(Natives, AudioLengthAndBuffers) {
    call(osAiSetFrequency_mavlen, {48000});
    EXPECT_EQ(ctx_.r2, 48000u);
    // The expected numbers fit four bytes a sample less a sixtieth of the frequency: 300 * 4 -
    // 48000 / 60 = 400. With 100 queued the result would be -400, and it is floored at 0 instead
    // of wrapping.
    queued_samples = 300;
    call(osAiGetLength_mavlen);
    EXPECT_EQ(ctx_.r2, 400u);
    queued_samples = 100;
    call(osAiGetLength_mavlen);
    EXPECT_EQ(ctx_.r2, 0u);
    // Without the callback the native starts from a fixed 100. The 50 below proves it, since the
    // double's 100 samples would give 400 - 50 = 350.
    install(true, false);
    call(osAiGetLength_mavlen);  // 100 - 800, floored
    EXPECT_EQ(ctx_.r2, 0u);
    call(osAiSetFrequency_mavlen, {3000});
    call(osAiGetLength_mavlen);  // 100 - 50
    EXPECT_EQ(ctx_.r2, 50u);
    // A frequency with the top bit set comes back zero-extended.
    call(osAiSetFrequency_mavlen, {0x80000000u});
    EXPECT_EQ(ctx_.r2, 0x80000000u);

    EXPECT_EQ(call(osAiSetNextBuffer_mavlen, {buffer, 1}), 0);
    EXPECT_EQ(call(osAiSetNextBuffer_mavlen, {buffer, 257}), 0);
    // Lengths are in bytes and samples have two: 257 gives 128 with the odd byte dropped, and a
    // length of 1 gives no sample and no call to the double.
    EXPECT_EQ(submitted, (std::vector<std::size_t>{128}));
}

class Pak : public Natives {
protected:
    void SetUp() override {
        // Has to come first: it fills the memory that holds names and extension with 0xEE and
        // would wipe them if it ran after the loops below.
        Natives::SetUp();
        mavlen::set_config_path(folder_.path());
        mavlen::set_save_type(mavlen::SaveType::save_sram);
        mavlen::init_saving(rdram_, "paktest");
        // A device of kind 1 with a pak of kind 2 is the one pair in these tests for which
        // pak_check returns 0.
        devices[0] = {1, 2};
        for (std::uint32_t i = 0; i < 16; ++i) mavlen::write_u8(rdram_, names + i, i < 4 ? 'N' : 0);
        for (std::uint32_t i = 0; i < 4; ++i) mavlen::write_u8(rdram_, extension + i, i == 0 ? 'A' : 0);
    }
    // Runs before folder_ is destroyed, so the save thread has ended by the time the temporary
    // folder goes away.
    void TearDown() override { mavlen::join_save_thread(); }

    std::int32_t allocate(std::uint32_t game_code, std::uint32_t size) {
        return call(osPfsAllocateFile_mavlen, {pfs, 0x3739, game_code, names, extension, size, out_word});
    }
    // The result passes through out_word, so a call replaces the file number that allocate left
    // there.
    std::uint32_t free_bytes() {
        call(osPfsFreeBlocks_mavlen, {pfs, out_word});
        return mavlen::read_u32(rdram_, out_word);
    }
    fs::path saves() const { return folder_.path() / "saves"; }

    storage_test::TempFolder folder_;
};

TEST_F(Pak, PakCheckFollowsTheDeviceAndCreatesTheDirectory) {
    struct Case {
        osmantle::input::DeviceInfo device;
        std::int32_t code;
    };
    const Case cases[] = {{{0, 0}, 4}, {{2, 2}, 4}, {{1, 0}, 1}, {{1, 1}, 11}, {{1, 2}, 0}};
    for (const Case& c : cases) {
        devices[1] = c.device;
        EXPECT_EQ(osmantle::pak::pak_check(1), c.code) << c.device.device_kind << "/" << c.device.pak_kind;
    }
    EXPECT_EQ(fs::file_size(saves() / "controllerpak_header.bin"), 512u);

    devices[1] = {1, 0};
    call(osPfsIsPlug_mavlen, {0, pattern_out});
    EXPECT_EQ(mavlen::read_u8(rdram_, pattern_out), 1);
    // With no pak the native returns the code of pak_check, here 1, and leaves before it writes to
    // pfs.
    EXPECT_EQ(call(osPfsInitPak_mavlen, {0, pfs, 1}), 1);
    EXPECT_EQ(mavlen::read_u32(rdram_, pfs), 0xEEEEEEEEu);  // left untouched
    EXPECT_EQ(call(osPfsInitPak_mavlen, {0x80300000u, pfs, 0}), 0);
    EXPECT_EQ(mavlen::read_u32(rdram_, pfs), 1u);
    EXPECT_EQ(mavlen::read_u32(rdram_, pfs + 4), 0x80300000u);
    EXPECT_EQ(mavlen::read_u32(rdram_, pfs + 0x50), 16u);
    EXPECT_EQ(mavlen::read_u8(rdram_, pfs + 0x64), 1);
}

TEST_F(Pak, ADirectoryThatCannotBeCreatedIsAFailure) {
    // A plain file where the saves folder belongs: no directory file can be made.
    fs::remove_all(saves());
    storage_test::write_text(saves(), "not a folder");
    // Channel 0 still has a good device and pak, so the 5 comes from the folder alone. The plug
    // pattern then drops the channel as well.
    EXPECT_EQ(osmantle::pak::pak_check(0), 5);
    call(osPfsIsPlug_mavlen, {0, pattern_out});
    EXPECT_EQ(mavlen::read_u8(rdram_, pattern_out), 0);
    EXPECT_EQ(call(osPfsInitPak_mavlen, {0, pfs, 0}), 5);
}

TEST_F(Pak, NotesAreAllocatedFoundReadWrittenAndDeleted) {
    ASSERT_EQ(osmantle::pak::pak_check(0), 0);
    EXPECT_EQ(free_bytes(), 0x7B00u);
    EXPECT_EQ(allocate(0, 100), 5);
    EXPECT_EQ(allocate(0x4E54474Du, 100), 0);
    EXPECT_EQ(mavlen::read_u32(rdram_, out_word), 0u);
    // The file on disk is rounded up to whole blocks of 256 bytes, while the count of free bytes
    // rounds down.
    EXPECT_EQ(fs::file_size(saves() / "controllerpak_file_0.bin"), 256u);
    EXPECT_EQ(free_bytes(), 0x7B00u);  // 100 / 256 rounds down

    // Reads and writes: multiples of 32 inside the file only.
    EXPECT_EQ(call(osPfsReadWriteFile_mavlen, {pfs, 0, 0, 16, 32, buffer}), 5);
    EXPECT_EQ(call(osPfsReadWriteFile_mavlen, {pfs, 0, 0, 224, 64, buffer}), 5);
    EXPECT_EQ(call(osPfsReadWriteFile_mavlen, {pfs, 7, 0, 0, 32, buffer}), 5);
    EXPECT_EQ(call(osPfsReadWriteFile_mavlen, {pfs, 0xFFFFFFFFu, 0, 0, 32, buffer}), 5);
    for (std::uint32_t i = 0; i < 32; ++i) mavlen::write_u8(rdram_, buffer + i, std::uint8_t(i + 1));
    EXPECT_EQ(call(osPfsReadWriteFile_mavlen, {pfs, 0, 1, 32, 32, buffer}), 0);
    EXPECT_EQ(call(osPfsReadWriteFile_mavlen, {pfs, 0, 0, 0, 64, buffer}), 0);
    // The write covered only bytes 32 to 63, so the first half reads as the zeros of a new note
    // and the second half as 1 to 32. Reading into the same buffer replaces the source bytes, so
    // stale data cannot pass.
    for (std::uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(mavlen::read_u8(rdram_, buffer + i), i < 32 ? 0 : i - 31) << i;

    EXPECT_EQ(call(osPfsFindFile_mavlen, {pfs, 0x3739, 0x4E54474Du, names, extension, out_word}), 0);
    EXPECT_EQ(call(osPfsFindFile_mavlen, {pfs, 0x3739, 0x4E54474Eu, names, extension, out_word}), 5);
    call(osPfsNumFiles_mavlen, {pfs, out_word, out_word + 4});
    EXPECT_EQ(mavlen::read_u32(rdram_, out_word), 16u);
    EXPECT_EQ(mavlen::read_u32(rdram_, out_word + 4), 1u);
    EXPECT_EQ(call(osPfsFileState_mavlen, {pfs, 0, records}), 0);
    // The state reports the 100 bytes asked for, not the 256 of the file.
    EXPECT_EQ(mavlen::read_u32(rdram_, records), 100u);
    EXPECT_EQ(mavlen::read_u16(rdram_, records + 8), 0x3739);
    EXPECT_EQ(mavlen::read_u8(rdram_, records + 0x0E), 'N');

    EXPECT_EQ(call(osPfsDeleteFile_mavlen, {pfs, 0x3739, 0x4E54474Du, names, extension}), 0);
    EXPECT_FALSE(fs::exists(saves() / "controllerpak_file_0.bin"));
    EXPECT_EQ(call(osPfsDeleteFile_mavlen, {pfs, 0x3739, 0x4E54474Du, names, extension}), 5);
    EXPECT_EQ(call(osPfsFileState_mavlen, {pfs, 0, records}), 5);
}

TEST_F(Pak, AFullPakRefusesANoteAndKeepsTheOthers) {
    ASSERT_EQ(osmantle::pak::pak_check(0), 0);
    for (std::uint32_t n = 0; n < 16; ++n) {
        ASSERT_EQ(allocate(0x100 + n, 600), 0);
        EXPECT_EQ(mavlen::read_u32(rdram_, out_word), n);
    }
    // Each note of 600 bytes counts as 600 / 256 = 2 blocks, or 512 bytes, although its file takes
    // three blocks, 768 bytes.
    EXPECT_EQ(free_bytes(), 0x7B00u - 16 * 512);
    const std::uint32_t kept = mavlen::read_u32(rdram_, out_word);
    // Space for 32 bytes remains, so the refusal comes from the limit of 16 notes. A refused call
    // must not write out_word, which at this point holds the free byte count.
    EXPECT_EQ(allocate(0x999, 32), 5);
    EXPECT_EQ(mavlen::read_u32(rdram_, out_word), kept);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(fs::file_size(saves() / ("controllerpak_file_" + std::to_string(n) + ".bin")), 768u) << n;
}

} // namespace
