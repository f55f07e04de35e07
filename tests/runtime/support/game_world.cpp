/*
 * Sets up emulated RAM and a function table, then runs native functions in place of a game's boot
 * code and threads. make_game_world comes first, and its RAM pointer goes into every later call.
 * run_boot_code enters the boot code on a new host thread and call_boot_code leaves it on that
 * same thread.
 */
#include "support/game_world.h"

#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/thread_entry.h"
#include "osmantle/threads.h"
#include "osmantle/ultra.h"
#include "support/guest_call.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace runtime_test {

std::uint8_t* make_game_world(std::initializer_list<GuestFunction> functions) {
    std::uint8_t* rdram = mavlen::reserve_rdram();
    if (rdram == nullptr) {
        std::printf("no emulated RAM\n");
        std::_Exit(3);
    }
    // Both tables are empty, so the functions added below are the ones this world supplies.
    mavlen::overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
    mavlen::overlays::init_overlays();
    for (const GuestFunction& f : functions) mavlen::overlays::add_loaded_function(f.vram, f.function);
    mavlen::set_current_game_hooks(mavlen::CurrentGameHooks{});
    return rdram;
}

void call_boot_code(std::uint8_t* rdram, mavlen_func_t boot, std::uint32_t arg, std::uint32_t stack) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    // Registers hold 32-bit values sign-extended to 64 bits: 0x80213000 becomes
    // 0xFFFFFFFF80213000.
    ctx.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(stack)));
    ctx.r4 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(arg)));
    boot(rdram, &ctx);
    osmantle::leave_boot_code(rdram);
}

void idle_thread_entry(std::uint8_t* rdram, mavlen_context*) { pause_self(rdram); }

void create_and_start_thread(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t thread, std::uint32_t id,
                             std::uint32_t entry, std::uint32_t stack, std::uint32_t priority) {
    // The fifth and sixth arguments, stack and priority, travel as stack words at sp + 16 and sp +
    // 20.
    guest_call(rdram, ctx, osCreateThread_mavlen, {thread, id, entry, 0, stack, priority});
    guest_call(rdram, ctx, osStartThread_mavlen, {thread});
}

void run_boot_code(std::uint8_t* rdram, mavlen_func_t boot, std::uint32_t arg, std::uint32_t stack) {
    std::thread([=] {
        osmantle::name_host_thread("Game Start Thread");
        osmantle::enter_boot_code();
        call_boot_code(rdram, boot, arg, stack);
    }).join();
}

} // namespace runtime_test
