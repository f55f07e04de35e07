/*
 * Runs a scenario in a child process and turns what the child prints into a log or a failure text.
 * The child writes the step programs into emulated RAM, starts the runtime's helper threads and
 * runs program 0 as boot code, then waits on a semaphore that the done step releases. It prints
 * the log as one hexadecimal word per line, which the parent parses back. Exit status 0 means the
 * log was printed; other statuses or a signal become the failure text.
 */
#include "scenario_driver.h"

#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"
#include "osmantle/timers.h"
#include "scenario_code.h"
#include "support/child_process.h"
#include "support/game_world.h"

#include <chrono>
#include <cstdio>
#include <semaphore>
#include <sstream>
#include <thread>

extern "C" {
void scenario_thread(std::uint8_t* rdram, mavlen_context* ctx);
}

namespace {

constexpr std::uint32_t kEntryVram = 0x80000400;  // where the scenario program is registered
constexpr std::uint32_t kBootStack = 0x80250000;

std::counting_semaphore<1> scenario_over{0};

} // namespace

// The last step of a scenario: hands the log to the driver and keeps the turn
// forever, so nothing changes the log while it is read.
MAVLEN_FUNC void scenario_done_mavlen(std::uint8_t*, mavlen_context*) {
    scenario_over.release();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A host thread that runs no game code sends a message, as VI or timer code would.
MAVLEN_FUNC void scenario_host_send_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const auto queue = static_cast<std::uint32_t>(ctx->r4);
    const auto message = static_cast<std::uint32_t>(ctx->r5);
    std::int32_t result = -2;
    // Joining here keeps the locals captured by reference alive and makes the result final before
    // it is read.
    std::thread([&] { result = osmantle::send_message(rdram, queue, message, 0); }).join();
    // Widening through a signed type repeats the sign bit in the upper half, as MIPS registers
    // hold 32-bit results.
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(result));
}

namespace runtime_test {
namespace {

// The translated program's code, loaded where it was linked.
void load_translated_program() {
    scenario_code_register_overlays();
    mavlen::overlays::init_overlays();
    for (std::uint64_t i = 0; i < scenario_code_num_code_sections; ++i) {
        mavlen::overlays::load_overlay(i, static_cast<std::int32_t>(scenario_code_section_table[i].ram_addr));
    }
}

[[noreturn]] void scenario_child(const std::vector<Program>& programs, int timeout_ms, Build build) {
    std::uint8_t* rdram = nullptr;
    mavlen_func_t entry = scenario_thread;
    if (build == Build::native) {
        rdram = make_game_world({{kEntryVram, scenario_thread}});
    } else {
        rdram = make_game_world({});
        load_translated_program();
        entry = get_function(kEntryVram);  // the MIPS build is linked there too
        // Without this check a translated run could quietly execute the native program and still
        // pass.
        if (entry == scenario_thread) {
            std::printf("the native program is registered in place of the translated one\n");
            std::_Exit(4);
        }
    }

    // Programs lie back to back, each closed by an added end step. If program 0 has two steps, its
    // end step is at 0x80231020 and program 1 starts at 0x80231030.
    std::uint32_t at = SCN_PROGRAMS;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        mavlen::write_u32(rdram, SCN_PROGRAM_TABLE + 4 * static_cast<std::uint32_t>(i), at);
        for (const Step& s : programs[i]) {
            mavlen::write_u32(rdram, at, s.op);
            mavlen::write_u32(rdram, at + 4, s.a);
            mavlen::write_u32(rdram, at + 8, s.b);
            mavlen::write_u32(rdram, at + 12, s.c);
            at += SCN_STEP_SIZE;
        }
        mavlen::write_u32(rdram, at, SCN_END);
        at += SCN_STEP_SIZE;
    }
    // Threads use this count as their write index, so it must be zero before the boot code runs.
    mavlen::write_u32(rdram, SCN_LOG, 0);

    osmantle::start_thread_cleaner();
    osmantle::start_timer_thread(rdram);
    run_boot_code(rdram, entry, mavlen::read_u32(rdram, SCN_PROGRAM_TABLE), kBootStack);
    if (!scenario_over.try_acquire_for(std::chrono::milliseconds(timeout_ms))) {
        std::printf("timeout\n");
        std::fflush(stdout);
        std::_Exit(2);
    }
    const std::uint32_t count = mavlen::read_u32(rdram, SCN_LOG);
    for (std::uint32_t i = 0; i < count; ++i) std::printf("%08X\n", mavlen::read_u32(rdram, SCN_LOG + 4 + 4 * i));
    // _Exit need not flush stdio buffers, so the log could be lost without this.
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

ScenarioRun run_scenario(const std::vector<Program>& programs, int timeout_ms, Build build) {
    const ChildResult child = run_in_child([&] { scenario_child(programs, timeout_ms, build); });
    ScenarioRun run;
    if (!child.exited || child.exit_status != 0) {
        std::ostringstream why;
        if (child.exited) {
            why << "exit status " << child.exit_status;
        } else {
            why << "signal " << child.signal;
        }
        // Both output streams go into the text, so a test can search it for the runtime's own
        // message, such as "No threads left to run!".
        why << "; out: " << child.out << "; err: " << child.err;
        run.failure = why.str();
        return run;
    }
    // Nothing in a scenario writes to standard error; a sanitizer report would.
    if (!child.err.empty()) {
        run.failure = "standard error: " + child.err;
        return run;
    }
    run.completed = true;
    // The parse expects nothing but log words: std::stoul throws on a line that does not begin
    // with a hexadecimal number.
    std::istringstream lines(child.out);
    std::string line;
    while (std::getline(lines, line)) run.log.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    return run;
}

} // namespace runtime_test
