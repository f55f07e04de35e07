// The console library's PI natives as game threads use them: handles in
// emulated RAM, DMA from the cartridge ROM, and the completion message that
// reaches the reply queue as an external message.
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/tlb.h"
#include "mavlen_core/error_handling.h"
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"
#include "osmantle/ultra.h"
#include "support/child_process.h"
#include "support/emulated_ram.h"
#include "support/game_world.h"
#include "support/guest_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <semaphore>
#include <string>

namespace {

using runtime_test::run_in_child;

constexpr std::uint32_t kIdleEntry = 0x80000400, kDmaEntry = 0x80000500;
constexpr std::uint32_t kIdleThread = 0x80200000, kDmaThread = 0x80200200;
constexpr std::uint32_t kIdleStack = 0x80211000, kDmaStack = 0x80212000, kBootStack = 0x80213000;
constexpr std::uint32_t kReplies = 0x80220000, kReplySlots = 0x80220100;
constexpr std::uint32_t kRequest = 0x80220200, kReceived = 0x80220300;
constexpr std::uint32_t kBuffer = 0x80300000;

// The offset * 13 part repeats every 256 bytes, so the page number is added to tell pages apart:
// offset 0 gives 5, offset 0x100 gives 6 and offset 0x2000 gives 37. Data copied from the wrong
// page then fails the comparison.
std::uint8_t rom_byte(std::uint32_t offset) { return static_cast<std::uint8_t>(offset * 13 + (offset >> 8) + 5); }

void load_test_rom() {
    std::vector<std::uint8_t> rom(0x10000);
    for (std::uint32_t i = 0; i < rom.size(); ++i) rom[i] = rom_byte(i);
    mavlen::set_rom_contents(std::move(rom));
}

// Whether `count` guest bytes at `ram` hold the ROM from `rom_offset`.
bool holds_rom(std::uint8_t* rdram, std::uint32_t ram, std::uint32_t rom_offset, std::uint32_t count) {
    // Reads one byte at a time by guest address, so ranges may start and end off the word grid, as
    // the Pi DMA below does.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (mavlen::read_u8(rdram, ram + i) != rom_byte(rom_offset + i)) return false;
    }
    return true;
}

TEST(PiNatives, CartridgeAndDriveHandlesAreWrittenWhereTheGameExpectsThem) {
    std::uint8_t* rdram = runtime_test::emulated_ram();
    // Fills the area of both handles with a known pattern, so that a field the natives do not
    // write can be recognised afterwards.
    for (std::uint32_t a = 0x80800000; a < 0x80800080; a += 4) mavlen::write_u32(rdram, a, 0xAAAAAAAA);
    mavlen_context ctx;
    mavlen_init_context(&ctx);

    osCartRomInit_mavlen(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80800000ull);  // a pointer, sign-extended
    EXPECT_EQ(mavlen::read_u8(rdram, 0x80800004), 0);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x80800009), 0);
    EXPECT_EQ(mavlen::read_u32(rdram, 0x8080000C), 0xB0000000u);
    // The other fields are left alone.
    EXPECT_EQ(mavlen::read_u32(rdram, 0x80800000), 0xAAAAAAAAu);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x80800005), 0xAA);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x80800008), 0xAA);

    osDriveRomInit_mavlen(rdram, &ctx);
    // The second handle lies 0x5C bytes after the first, still inside the area filled above.
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF8080005Cull);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x8080005C + 4), 1);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x8080005C + 9), 0);
    EXPECT_EQ(mavlen::read_u32(rdram, 0x8080005C + 0xC), 0xA6000000u);

    osGetMemSize_mavlen(rdram, &ctx);
    // 0x800000 bytes is 8 MiB; the handles at 0x80800000 start directly behind that much RAM.
    EXPECT_EQ(ctx.r2, 0x800000u);

    // pi_noop leaves every register as it was.
    mavlen_context before = ctx;
    pi_noop_mavlen(rdram, &ctx);
    // Compares the whole structure byte by byte. This works because the copy also holds the same
    // pointer values as the original.
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

TEST(PiNatives, ReadIoFetchesOneRomWordThroughTheHandle) {
    std::uint8_t* rdram = runtime_test::emulated_ram();
    load_test_rom();
    EXPECT_TRUE(mavlen::is_rom_loaded());
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    osCartRomInit_mavlen(rdram, &ctx);
    ctx.r29 = kBootStack;
    // Device address 0x124 is relative to the ROM base in the handle, so the word comes from ROM
    // byte 0x124.
    guest_call(rdram, &ctx, osEPiReadIo_mavlen, {mavlen::cart_handle_address, 0x00000124, kReceived});
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_TRUE(holds_rom(rdram, kReceived, 0x124, 4));
}

// ---- A game thread that starts DMAs and waits for their completion ----------

std::binary_semaphore dma_thread_done{0};

std::int32_t receive(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t flag) {
    // Successful DMAs send the message 0, so the slot is first set to something else. Without
    // this, a receive that wrote nothing could pass for a completion.
    mavlen::write_u32(rdram, kReceived, 0xDEAD);
    return guest_call(rdram, ctx, osRecvMesg_mavlen, {kReplies, kReceived, flag});
}

// The checks run on a game thread in a child process, so results travel as text on stdout, which
// the parent compares line by line.
void report(const char* what, bool ok) { std::printf("%s: %s\n", what, ok ? "ok" : "FAILED"); }

// Fills the shared request block. The direction is not part of it; it is an argument of the call
// that starts the DMA.
void set_request(std::uint8_t* rdram, std::uint32_t ram, std::uint32_t device, std::uint32_t size) {
    mavlen::write_u32(rdram, kRequest + mavlen::io_mesg_field::reply_queue, kReplies);
    mavlen::write_u32(rdram, kRequest + mavlen::io_mesg_field::ram_address, ram);
    mavlen::write_u32(rdram, kRequest + mavlen::io_mesg_field::device_address, device);
    mavlen::write_u32(rdram, kRequest + mavlen::io_mesg_field::size, size);
}

MAVLEN_FUNC void dma_entry(std::uint8_t* rdram, mavlen_context* ctx) {
    // With a single slot, one waiting message fills the queue, which the full-queue check below
    // relies on.
    guest_call(rdram, ctx, osCreateMesgQueue_mavlen, {kReplies, kReplySlots, 1});
    const auto handle = static_cast<std::uint32_t>(guest_call(rdram, ctx, osCartRomInit_mavlen));

    // osEPiStartDma(handle, request, read): device address 0x2000 is ROM byte 0x2000.
    set_request(rdram, kBuffer, 0x00002000, 0x200);
    report("EPi result", guest_call(rdram, ctx, osEPiStartDma_mavlen, {handle, kRequest, 0}) == 0);
    // The data must already be in RAM when the start call returns, before the completion is
    // received.
    report("EPi data", holds_rom(rdram, kBuffer, 0x2000, 0x200));
    // The completion is an external message: the queue has not been touched yet.
    report("EPi completion not yet delivered", mavlen::read_s32(rdram, kReplies + osmantle::queue_field::valid_count) == 0);
    // Flag 1 makes the receive block, which gives the external message the chance to be delivered.
    report("EPi completion", receive(rdram, ctx, 1) == 0 && mavlen::read_u32(rdram, kReceived) == 0);

    // osPiStartDma(request, priority, read, device, RAM, size, queue): the last three on the stack.
    report("Pi result", guest_call(rdram, ctx, osPiStartDma_mavlen,
                                   {kRequest, 0, 0, 0x00001000, kBuffer + 0x1001, 0x33, kReplies}) == 0);
    // An odd length at an odd address, 0x80301001, checks that the copy works for single bytes.
    report("Pi data", holds_rom(rdram, kBuffer + 0x1001, 0x1000, 0x33));
    report("Pi completion", receive(rdram, ctx, 1) == 0 && mavlen::read_u32(rdram, kReceived) == 0);

    // A reply queue that is full keeps the completion waiting until there is room.
    guest_call(rdram, ctx, osSendMesg_mavlen, {kReplies, 0x55, 0});
    guest_call(rdram, ctx, osEPiStartDma_mavlen, {handle, kRequest, 0});
    // 0x55 holds the only slot, so the completion can enter the queue only after this receive has
    // emptied it.
    report("full queue: first the earlier message", receive(rdram, ctx, 1) == 0 && mavlen::read_u32(rdram, kReceived) == 0x55);
    report("full queue: then the completion", receive(rdram, ctx, 1) == 0 && mavlen::read_u32(rdram, kReceived) == 0);

    // A RAM address mapped through the TLB: virtual 0x00400000 is physical 0x00310000.
    guest_call(rdram, ctx, osMapTLB_mavlen, {0, 0, 0x00400000, 0x00310000, MAVLEN_INVALID_PAGE, 0xFFFFFFFF});
    // The offset within the page is kept: virtual 0x00400010 is physical 0x00310010, which the
    // check below reads through the direct segment at 0x80310010.
    set_request(rdram, 0x00400010, 0x00003000, 0x40);
    guest_call(rdram, ctx, osEPiStartDma_mavlen, {handle, kRequest, 0});
    report("TLB-mapped data", holds_rom(rdram, 0x80310010, 0x3000, 0x40));
    report("TLB-mapped completion", receive(rdram, ctx, 1) == 0);

    // A handle whose base names neither ROM nor SRAM: a warning and no completion.
    mavlen::write_u32(rdram, 0x80230000 + mavlen::pi_handle_field::base_address, 0x05000000);
    // Device address 0 added to the handle's base gives the 0x05000000 that the expected warning
    // reports.
    set_request(rdram, kBuffer, 0, 4);
    guest_call(rdram, ctx, osEPiStartDma_mavlen, {0x80230000, kRequest, 0});
    // Flag 0 returns -1 at once when the queue is empty. A blocking receive would wait forever, as
    // no message is coming.
    report("unknown region: no completion", receive(rdram, ctx, 0) == -1);

    // Output is flushed before the release, so the report is complete by the time the main thread
    // goes on to exit.
    std::fflush(stdout);
    dma_thread_done.release();
    // The entry must not return while the main thread is finishing; the process exit ends this
    // thread.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Runs as the game's boot code and starts both threads. Their entry points are guest addresses,
// which the test ties to natives through make_game_world.
MAVLEN_FUNC void dma_boot(std::uint8_t* rdram, mavlen_context* ctx) {
    runtime_test::create_and_start_thread(rdram, ctx, kIdleThread, 1, kIdleEntry, kIdleStack, 1);
    runtime_test::create_and_start_thread(rdram, ctx, kDmaThread, 2, kDmaEntry, kDmaStack, 10);
}

TEST(PiNatives, GameThreadReceivesTheCompletionOfEachDma) {
    // The game threads never finish, so the world lives in a child that can simply be ended.
    auto r = run_in_child([] {
        std::uint8_t* rdram = runtime_test::make_game_world({{kIdleEntry, runtime_test::idle_thread_entry}, {kDmaEntry, dma_entry}});
        load_test_rom();
        osmantle::start_thread_cleaner();
        runtime_test::run_boot_code(rdram, dma_boot, 0, kBootStack);
        // A lost completion would block the game thread for good. The time limit turns that into a
        // \"timeout\" line, which fails the output comparison instead of hanging the test.
        if (!dma_thread_done.try_acquire_for(std::chrono::seconds(10))) std::printf("timeout\n");
        std::fflush(stdout);
        // _Exit skips destructors and exit handlers, which would otherwise run while game threads
        // are still alive. It does not have to flush stdio either, hence the fflush before it.
        std::_Exit(0);
    });
    EXPECT_EQ(r.exit_status, 0);
    // The lines follow the order of the report calls in dma_entry, so a check added there needs
    // its line here.
    EXPECT_EQ(r.out,
              "EPi result: ok\n"
              "EPi data: ok\n"
              "EPi completion not yet delivered: ok\n"
              "EPi completion: ok\n"
              "Pi result: ok\n"
              "Pi data: ok\n"
              "Pi completion: ok\n"
              "full queue: first the earlier message: ok\n"
              "full queue: then the completion: ok\n"
              "TLB-mapped data: ok\n"
              "TLB-mapped completion: ok\n"
              "unknown region: no completion: ok\n");
    // The comparison is exact, so a warning from any of the earlier DMAs would fail the test too.
    EXPECT_EQ(r.err, "[WARN] PI DMA read from unknown region, phys address 0x05000000\n");
}

TEST(PiNatives, RawDmaStubsEndTheProgramWithAMessage) {
    struct Case {
        mavlen_func_t native;
        const char* name;
    };
    for (const Case& c : {Case{osPiRawStartDma_mavlen, "osPiRawStartDma_mavlen"},
                          Case{osEPiRawStartDma_mavlen, "osEPiRawStartDma_mavlen"}}) {
        auto r = run_in_child([&] {
            // The callback makes the message visible on stdout, so the test can tell that it was
            // shown as well as written to stderr.
            osmantle::error_handling::install_callbacks(
                {[](const std::string& text) { std::printf("shown: %s\n", text.c_str()); }});
            mavlen_context ctx;
            mavlen_init_context(&ctx);
            // The native is expected to end the child with status 1 and not return.
            c.native(runtime_test::emulated_ram(), &ctx);
        });
        const std::string first_line = std::string("Stub `") + c.name + "` function called!\n";
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exit_status, 1) << c.name;
        // rfind with position 0 matches only at the start of the string, so this is a \"starts
        // with\" check.
        EXPECT_EQ(r.out.rfind("shown: " + first_line, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(first_line, 0), 0u) << r.err;
        // The comparison stops before the file name, which depends on where the code was built.
        EXPECT_NE(r.err.find("The application will now close.\nExiting with exit status '1'. Function " +
                             std::string(c.name) + ", at file "),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
