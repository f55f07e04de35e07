#pragma once
// Players and their devices, player assignment from presses, and binding
// capture.
#include "mavleninput/game_input.h"

#include <cstdint>

union SDL_Event;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace mavleninput {

struct PlayerSlot {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    std::int64_t time = 0;  // nanoseconds since the runtime's start
};

bool is_single_player();
void set_single_player(bool single_player);
std::uint64_t get_max_players();
void set_min_players(std::uint64_t minimum);
void set_max_players(std::uint64_t maximum);
void set_player_range(std::uint64_t minimum, std::uint64_t maximum);
std::uint64_t get_player_count();
// A copy of the slot: the committed table may be replaced by a commit on
// another thread.
PlayerSlot get_player_slot(int player, bool assignment_table);
bool is_valid_player(int player, bool assignment_table);
std::int32_t get_player_device(int player, bool assignment_table);
bool has_enough_players();
bool is_assigning_players();
bool has_enough_assigned_players();
bool assignment_waiting_for_players();
bool is_next_player_slot(int player);
bool assignment_has_keyboard_player();
std::int64_t get_player_assignment_time(int player);
void touch_player_slot(PlayerSlot& slot);

void start_player_assignment();
void stop_player_assignment();
void finish_player_assignment();
void commit_player_assignment();
void add_keyboard_player();
void handle_assignment_event(const SDL_Event& event);

// Binding capture.
void start_scanning_input(int player, int game_input, int slot, std::int32_t device);
void stop_scanning_input();
void finish_scanning_input(const InputField& binding);
bool is_scanning_input();
std::int32_t get_scanning_device();
int get_scanning_game_input();
int get_scanning_player();
bool is_scanning_controller(std::int32_t instance_id);
bool scanning_just_finished();
void clear_scanning_just_finished();

// Back to the start values of players and capture; for tests only.
void reset_players_for_test();

} // namespace mavleninput
