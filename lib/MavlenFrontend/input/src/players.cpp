/*
 * Tracks which controller or keyboard belongs to which player, and holds the state of a running
 * binding capture. Players are collected in an assignment table: starting clears it,
 * handle_assignment_event fills it in the order of presses, and committing copies it over the
 * table that gameplay reads, then selects a profile for each slot. A capture is opened by
 * start_scanning_input, which names the player, input and binding slot, and is closed by
 * finish_scanning_input, which writes the binding through that player's profile, or by
 * stop_scanning_input, which drops it.
 */
#include "mavleninput/players.h"
#include "internal.h"
#include "mavleninput/events.h"
#include "mavleninput/frontend.h"
#include "mavleninput/profiles.h"
#include "mavleninput/state.h"

#include <osmantle/timers.h>

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

namespace mavleninput {
namespace {

struct Table {
    // Slots fill from index 0 without gaps, so count is both the number of players and the index
    // of the next free slot. A slot whose controller was removed keeps its place and still counts.
    std::array<PlayerSlot, max_players> slots{};
    std::uint64_t count = 0;
};

// Both tables, under one mutex held only for short copies and changes: game
// threads read the committed table, the main thread's event step and the
// present thread's modal callbacks change the assignment table. Taken after
// the input mutex, never before it.
std::mutex players_mutex;
Table committed;
Table assignment;

std::atomic<bool> single_player{false};
std::atomic<bool> assigning{false};
// One-shot request to close the modal: raised by finish_player_assignment and consumed by the next
// call of handle_assignment_event, so the frontend calls run in the event step and not in the
// caller of finish.
std::atomic<bool> pending_close{false};
std::atomic<std::uint64_t> min_players{1};
std::atomic<std::uint64_t> max_players_setting{4};

// Nanoseconds since the program's start time on the steady clock, so a change of the wall clock
// cannot make slot times jump.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                osmantle::start_time())
        .count();
}

// A controller wins over the keyboard flag. A slot with neither, as after its controller was
// removed, gives NoDevice although the player is still counted.
std::int32_t device_of(const PlayerSlot& slot) {
    if (slot.controller != nullptr) return Controller;
    if (slot.keyboard) return Keyboard;
    return NoDevice;
}

// Hands out a reference to shared data, so the players mutex has to be held for as long as the
// result is used.
Table& table_of(bool assignment_table) { return assignment_table ? assignment : committed; }

// With the players mutex held.
bool has_keyboard_slot_locked() {
    for (const PlayerSlot& s : assignment.slots)
        if (s.keyboard) return true;
    return false;
}
void add_keyboard_player_locked() {
    // The table is full once count equals max_players; without this check the next index would lie
    // past the end of the array.
    if (assignment.count > max_players - 1) return;
    PlayerSlot& slot = assignment.slots[assignment.count];
    slot.controller = nullptr;
    slot.keyboard = true;
    assignment.count += 1;
    touch_player_slot(slot);
}

// Capture state: the values are stored before scanning is set (release) and
// read after it is seen (acquire).
std::atomic<bool> scanning{false};
// Stays set after a capture ends until clear_scanning_just_finished or a new capture lowers it, so
// a reader that looks later still learns of the end.
std::atomic<bool> just_finished{false};
std::atomic<int> scan_player{-1};
std::atomic<int> scan_input{COUNT};
std::atomic<int> scan_slot{-1};
std::atomic<std::int32_t> scan_device{NoDevice};

} // namespace

bool is_single_player() { return single_player.load(std::memory_order_acquire); }

void set_single_player(bool value) {
    // Only a change from true to false triggers this call, and it runs before the store, while
    // is_single_player() still answers true.
    if (single_player.load() && !value) assign_pending_controller_profiles();
    single_player.store(value, std::memory_order_release);
}

// Single player overrides the setting without changing it, so the stored maximum applies again
// once the mode is left.
std::uint64_t get_max_players() { return is_single_player() ? 1 : max_players_setting.load(); }
void set_min_players(std::uint64_t minimum) { min_players = minimum; }
void set_max_players(std::uint64_t maximum) { max_players_setting = maximum; }
void set_player_range(std::uint64_t minimum, std::uint64_t maximum) {
    min_players = minimum;
    max_players_setting = maximum;
}

std::uint64_t get_player_count() {
    std::lock_guard lock(players_mutex);
    return committed.count;
}

// Returns a copy, so the players mutex is free again on return. The controller handle in it can
// still be closed by a removal unless the caller holds the input mutex, as the readers in
// state.cpp do. An index outside the array, negative ones included, throws from at(); an index
// past count does not.
PlayerSlot get_player_slot(int player, bool assignment_table) {
    std::lock_guard lock(players_mutex);
    return table_of(assignment_table).slots.at(std::size_t(player));
}

bool is_valid_player(int player, bool assignment_table) {
    if (player < 0 || player >= max_players) return false;
    std::lock_guard lock(players_mutex);
    return std::uint64_t(player) < table_of(assignment_table).count;
}

std::int32_t get_player_device(int player, bool assignment_table) {
    if (player < 0 || player >= max_players) return NoDevice;
    std::lock_guard lock(players_mutex);
    const Table& table = table_of(assignment_table);
    return std::uint64_t(player) < table.count ? device_of(table.slots[std::size_t(player)]) : NoDevice;
}

bool has_enough_players() { return get_player_count() >= min_players.load(); }
bool is_assigning_players() { return assigning.load(); }
bool has_enough_assigned_players() {
    std::lock_guard lock(players_mutex);
    return assignment.count >= min_players.load();
}
bool assignment_waiting_for_players() { return assigning.load() && !has_enough_assigned_players(); }
// The next free slot has the index count: with two players assigned, only player 2 gives true.
bool is_next_player_slot(int player) {
    if (!assigning.load() || player < 0) return false;
    std::lock_guard lock(players_mutex);
    return std::uint64_t(player) == assignment.count;
}

bool assignment_has_keyboard_player() {
    std::lock_guard lock(players_mutex);
    return has_keyboard_slot_locked();
}

// Nanoseconds since the slot was last touched, not since it was first filled, because each further
// press from the same device renews the time. Unassigned players give 0.
std::int64_t get_player_assignment_time(int player) {
    if (player < 0 || player >= max_players) return 0;
    std::lock_guard lock(players_mutex);
    if (std::uint64_t(player) >= assignment.count) return 0;
    return now() - assignment.slots[std::size_t(player)].time;
}

void touch_player_slot(PlayerSlot& slot) { slot.time = now(); }

void start_player_assignment() {
    {
        std::lock_guard lock(players_mutex);
        assignment = Table{};
    }
    // Raised only after the table is cleared; the other way round, a press could claim a slot in
    // the old table and then be wiped.
    assigning = true;
}

// Leaves both tables as they are, so ending an assignment this way keeps the committed players.
void stop_player_assignment() { assigning = false; }

void finish_player_assignment() {
    stop_player_assignment();
    pending_close = true;
}

void commit_player_assignment() {
    // Lowers the flag first, so events handled from here on no longer add players to the table
    // about to be copied.
    finish_player_assignment();
    // The slots' handles are queried below; a removal cannot close them meanwhile.
    std::lock_guard input(detail::input_mutex());
    // The loop below works on this private copy, so the players mutex is not held while the
    // profile functions take their own lock.
    Table copy;
    {
        std::lock_guard lock(players_mutex);
        committed = assignment;
        copy = assignment;
    }
    const std::uint64_t count = std::min<std::uint64_t>(copy.count, max_players);
    for (std::uint64_t i = 0; i < count; ++i) {
        const PlayerSlot& slot = copy.slots[i];
        if (slot.controller != nullptr) {
            const int p = get_controller_profile(slot.controller);
            // A controller without a registered profile gives -1; the player then keeps the
            // profile index set before.
            if (p >= 0) set_player_profile(int(i), p, Controller);
        } else {
            // Creates the player's keyboard profile on first use. Any slot without a controller
            // takes this branch, whatever its keyboard flag says.
            set_player_profile(int(i), get_mp_keyboard_profile(int(i)), Keyboard);
        }
    }
}

// remove_controller calls this with the input mutex held, which fits the lock order. Only the
// handle is cleared and count stays, so the other players keep their numbers.
void detail::forget_player_controller(SDL_GameController* controller) {
    std::lock_guard lock(players_mutex);
    for (Table* table : {&committed, &assignment})
        for (PlayerSlot& slot : table->slots)
            if (slot.controller == controller) slot.controller = nullptr;
}

void add_keyboard_player() {
    std::lock_guard lock(players_mutex);
    add_keyboard_player_locked();
}

void handle_assignment_event(const SDL_Event& event) {
    // Any event type will do, and the event that triggers the close is used up here. The exchange
    // makes sure the close runs once per request.
    if (pending_close.exchange(false)) {
        frontend().close_assign_players_modal();
        frontend().force_update_controls_page();
        return;
    }
    if (!assigning.load()) return;
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        // Looked up before the players mutex is taken, because the lookup locks the input mutex,
        // and that one must come first.
        SDL_GameController* controller = get_controller_by_instance(event.cbutton.which);
        std::lock_guard lock(players_mutex);
        for (PlayerSlot& slot : assignment.slots) {
            if (slot.controller == controller) {
                // A controller that already has a slot only renews its time, so repeated presses
                // cannot claim a second one.
                touch_player_slot(slot);
                return;
            }
        }
        if (assignment.count <= max_players - 1) {
            PlayerSlot& slot = assignment.slots[assignment.count];
            slot.controller = controller;
            slot.keyboard = false;
            assignment.count += 1;
            touch_player_slot(slot);
        }
    } else if (event.type == SDL_KEYDOWN) {
        const SDL_Scancode scancode = event.key.keysym.scancode;
        // SDL numbers right, left, down and up consecutively, so this range is exactly the four
        // arrow keys. They neither claim a slot nor renew one.
        if (scancode >= SDL_SCANCODE_RIGHT && scancode <= SDL_SCANCODE_UP) return;
        if (scancode == SDL_SCANCODE_ESCAPE) {
            stop_player_assignment();
            return;
        }
        std::lock_guard lock(players_mutex);
        // Key presses claim at most one keyboard slot; later keys only renew its time.
        // add_keyboard_player has no such check and adds another slot with each call.
        if (!has_keyboard_slot_locked()) {
            add_keyboard_player_locked();
        } else {
            for (PlayerSlot& slot : assignment.slots)
                if (slot.keyboard && slot.controller == nullptr) touch_player_slot(slot);
        }
    }
}

void start_scanning_input(int player, int game_input, int slot, std::int32_t device) {
    scan_player.store(player, std::memory_order_relaxed);
    scan_input.store(game_input, std::memory_order_relaxed);
    scan_slot.store(slot, std::memory_order_relaxed);
    scan_device.store(device, std::memory_order_relaxed);
    // Cleared before scanning is raised, so the end of an earlier capture is not taken for the end
    // of this one.
    just_finished.store(false, std::memory_order_relaxed);
    scanning.store(true, std::memory_order_release);
}

void stop_scanning_input() {
    scanning.store(false, std::memory_order_release);
    scan_player.store(-1, std::memory_order_relaxed);
    scan_input.store(COUNT, std::memory_order_relaxed);
    scan_slot.store(-1, std::memory_order_relaxed);
    scan_device.store(NoDevice, std::memory_order_relaxed);
    // Raised last with release, so a thread that sees it through scanning_just_finished also sees
    // scanning lowered and the fields reset.
    just_finished.store(true, std::memory_order_release);
}

void finish_scanning_input(const InputField& binding) {
    if (!scanning.load(std::memory_order_acquire)) return;
    // The fields must be read before stop_scanning_input resets them. Without a profile nothing is
    // bound, but the capture still ends.
    const int profile = get_player_profile(scan_player.load(), scan_device.load());
    if (profile >= 0) set_input_binding(profile, scan_input.load(), scan_slot.load(), binding);
    stop_scanning_input();
}

bool is_scanning_input() { return scanning.load(std::memory_order_acquire); }
std::int32_t get_scanning_device() { return scan_device.load(std::memory_order_relaxed); }
int get_scanning_game_input() { return scan_input.load(std::memory_order_relaxed); }
int get_scanning_player() { return scan_player.load(std::memory_order_relaxed); }

// In single player any controller may supply the binding; otherwise only the one in the scanned
// player's committed slot matches. A capture for the keyboard matches no controller.
bool is_scanning_controller(std::int32_t instance_id) {
    if (scan_device.load(std::memory_order_relaxed) != Controller) return false;
    if (is_single_player()) return true;
    const int player = scan_player.load(std::memory_order_relaxed);
    if (player < 0 || player >= max_players) return false;
    const PlayerSlot slot = get_player_slot(player, false);
    return slot.controller != nullptr &&
           SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.controller)) == instance_id;
}

bool scanning_just_finished() { return just_finished.load(std::memory_order_acquire); }
void clear_scanning_just_finished() { just_finished.store(false, std::memory_order_release); }

void reset_players_for_test() {
    {
        std::lock_guard lock(players_mutex);
        committed = Table{};
        assignment = Table{};
    }
    single_player = false;
    assigning = false;
    pending_close = false;
    min_players = 1;
    max_players_setting = 4;
    scanning = false;
    just_finished = false;
    scan_player = -1;
    scan_input = COUNT;
    scan_slot = -1;
    scan_device = NoDevice;
}

} // namespace mavleninput
