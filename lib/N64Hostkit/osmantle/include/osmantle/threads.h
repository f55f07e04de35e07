#pragma once
// Game threads: one host thread per game thread, exactly one of them running
// game code at a time. The turn passes through a run queue ordered by priority;
// thread records and the lists that link them live in emulated RAM.
#include <cstdint>
#include <exception>
#include <string>

struct OSThread;  // the game's thread record, reached by its host address

namespace osmantle {

// Thrown on a game thread to end it; caught by the thread body and by boot.
class thread_terminated : public std::exception {
public:
    const char* what() const noexcept override { return "game thread terminated"; }
};

struct GameThreadContext;

// List ids: the run queue, or the guest address of a head word in an OSMesgQueue.
constexpr std::uint32_t run_queue = 0xFFFFFFFFu;

// Offsets of the OSThread fields the layer uses.
namespace thread_field {
constexpr std::uint32_t next = 0x00;
constexpr std::uint32_t priority = 0x04;
constexpr std::uint32_t queue = 0x08;
constexpr std::uint32_t started = 0x10;  // u16
constexpr std::uint32_t id = 0x14;
constexpr std::uint32_t context = 0x20;  // host pointer, native 64-bit value
constexpr std::uint32_t stack_pointer = 0x28;
} // namespace thread_field

// Thread lists, sorted by priority, highest first.
void thread_list_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread);
std::uint32_t thread_list_pop(std::uint8_t* rdram, std::uint32_t list);
bool thread_list_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread);
bool thread_list_is_empty(std::uint8_t* rdram, std::uint32_t list);
std::uint32_t thread_list_head(std::uint8_t* rdram, std::uint32_t list);

// Scheduling, on the thread that holds the turn.
void make_runnable(std::uint8_t* rdram, std::uint32_t thread);
void release_thread(std::uint8_t* rdram, std::uint32_t thread);
void hand_over(std::uint8_t* rdram);
void block_current(std::uint8_t* rdram);
void switch_to_thread(std::uint8_t* rdram, std::uint32_t thread);
void preempt_check(std::uint8_t* rdram);

// The calling host thread's game thread (0 for the boot code) and whether it runs game code.
std::uint32_t current_thread();
bool runs_game_code();

// The operations behind the console library's thread functions.
void create_game_thread(std::uint8_t* rdram, std::uint32_t thread, std::int32_t id, std::uint32_t entry,
                        std::uint32_t arg, std::uint32_t stack, std::int32_t priority);
void start_game_thread(std::uint8_t* rdram, std::uint32_t thread);
void stop_current_thread(std::uint8_t* rdram, std::uint32_t thread);
void destroy_game_thread(std::uint8_t* rdram, std::uint32_t thread);
void set_thread_priority(std::uint8_t* rdram, std::uint32_t thread, std::int32_t priority);
std::int32_t get_thread_priority(std::uint8_t* rdram, std::uint32_t thread);
std::int32_t get_thread_id(std::uint8_t* rdram, std::uint32_t thread);

// The boot code runs on the game start thread with no record of its own. Threads
// it starts wait in the run queue until it leaves, so that never two threads run
// game code at once; leaving hands the turn to the head of the run queue.
void enter_boot_code();
void leave_boot_code(std::uint8_t* rdram);

// Host threads of the layer.
void name_host_thread(const std::string& name);
void set_host_thread_level(int level);  // 1 Gfx/SP task, 2 game, 3 Timer, 4 VI; only checked

// The cleaner joins finished game threads and frees their contexts.
void start_thread_cleaner();
void join_thread_cleaner();
void queue_for_cleanup(GameThreadContext* context);

namespace threads {
struct ThreadsCallbacks {
    std::string (*thread_name)(OSThread* thread) = nullptr;
};
// Installed once by the layer's callback set-up, before any game thread exists.
void install_callbacks(const ThreadsCallbacks& callbacks);
} // namespace threads

} // namespace osmantle
