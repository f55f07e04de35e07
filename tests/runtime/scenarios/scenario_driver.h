#pragma once
// Runs a scheduling scenario on the runtime in a child process: the step
// programs go into emulated RAM, the boot program runs as the game's boot code,
// and the event log the threads write is read back once a thread reports done.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include "scenario_layout.h"
}

namespace runtime_test {

struct Step {
    std::uint32_t op, a = 0, b = 0, c = 0;
};
using Program = std::vector<Step>;

struct ScenarioRun {
    bool completed = false;
    std::vector<std::uint32_t> log;
    std::string failure;  // how the child ended when it did not complete
};

// Which build of the scenario program the threads run: the native one, or the
// MIPS one translated at build time.
enum class Build { native, translated };

// programs[0] is the boot program.
ScenarioRun run_scenario(const std::vector<Program>& programs, int timeout_ms = 10000, Build build = Build::native);

// Step builders, in the order of the scenario op codes.
constexpr std::uint32_t block = 1;
constexpr std::uint32_t no_block = 0;
inline Step end() { return {SCN_END}; }
inline Step log_tag(std::uint32_t tag) { return {SCN_LOG_TAG, tag}; }
inline Step create(std::uint32_t slot, std::uint32_t priority, std::uint32_t program) {
    return {SCN_CREATE, slot, priority, program};
}
inline Step create_started(std::uint32_t slot, std::uint32_t priority, std::uint32_t program) {
    return {SCN_CREATE_FULL, slot, priority, program};
}
inline Step start(std::uint32_t slot) { return {SCN_START, slot}; }
inline Step make_queue(std::uint32_t slot, std::uint32_t capacity) { return {SCN_CREATE_QUEUE, slot, capacity}; }
inline Step send(std::uint32_t queue, std::uint32_t message, std::uint32_t flag) {
    return {SCN_SEND, queue, message, flag};
}
inline Step jam(std::uint32_t queue, std::uint32_t message, std::uint32_t flag) {
    return {SCN_JAM, queue, message, flag};
}
inline Step receive(std::uint32_t queue, std::uint32_t flag) { return {SCN_RECV, queue, flag}; }
inline Step set_priority(std::uint32_t slot, std::uint32_t priority) { return {SCN_SET_PRI, slot, priority}; }
inline Step log_priority(std::uint32_t slot) { return {SCN_GET_PRI, slot}; }
inline Step log_id(std::uint32_t slot) { return {SCN_GET_ID, slot}; }
inline Step destroy(std::uint32_t slot) { return {SCN_DESTROY, slot}; }
inline Step stop(std::uint32_t slot) { return {SCN_STOP, slot}; }
inline Step set_timer(std::uint32_t timer, std::uint32_t queue, std::uint32_t countdown_ms, std::uint32_t interval_ms) {
    return {SCN_SET_TIMER, timer | (queue << 8), countdown_ms, interval_ms};
}
inline Step stop_timer(std::uint32_t timer) { return {SCN_STOP_TIMER, timer}; }
inline Step idle() { return {SCN_IDLE}; }
inline Step done() { return {SCN_DONE}; }
inline Step host_send(std::uint32_t queue, std::uint32_t message) { return {SCN_HOST_SEND, queue, message}; }

} // namespace runtime_test
