#pragma once
// Profiles (two bindings per game input), the profiles each player uses and
// the table of physical controllers and their profiles.
//
// Game threads read bindings and player profiles while the main and present
// threads add profiles: profiles live in chunks that never move, published
// through an atomic count, and every binding is one atomic word. Additions and
// the key and controller indexes are serialised by one mutex.
#include "mavleninput/game_input.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace mavleninput {

constexpr int max_players = 128;

class InputProfile {
public:
    InputProfile(std::string key, std::string name, std::int32_t device, bool custom);
    const std::string key;
    const std::string name;
    const std::int32_t device;
    const bool custom;
    InputField get(int input, int slot) const;
    void set(int input, int slot, const InputField& binding);

private:
    std::array<std::array<std::atomic<std::uint64_t>, 2>, game_input_count> mappings;
};

int add_input_profile(const std::string& key, const std::string& name, std::int32_t device, bool custom);
int find_input_profile(const std::string& key);
int get_profile_count();
const std::string& get_profile_key(int profile);
const std::string& get_profile_name(int profile);
std::int32_t get_profile_device(int profile);
bool is_custom_profile(int profile);
std::vector<int> get_custom_profiles(std::int32_t device);

// Bindings are returned by value: a copy cannot be torn by a concurrent change.
// A slot of 2 or more, or a profile outside the table, reads unbound and takes
// no writes. An input outside 0 to 23 throws std::out_of_range.
InputField get_input_binding(int profile, int input, int slot);
void set_input_binding(int profile, int input, int slot, const InputField& binding);
void clear_input_binding(int profile, int input);
void reset_input_binding(int profile, std::int32_t device, int input);
void reset_profile_bindings(int profile, std::int32_t device);
void apply_default_bindings(int profile, std::int32_t device);

void create_sp_profiles();
int get_sp_keyboard_profile();
int get_sp_controller_profile();
std::string get_mp_keyboard_profile_key(int player);
std::string get_mp_keyboard_profile_name(int player);
int find_mp_keyboard_profile(int player);
int get_mp_keyboard_profile(int player);

void set_player_profile(int player, int profile, std::int32_t device);
int get_player_profile(int player, std::int32_t device);

struct ControllerIdentity {
    std::uint64_t hash = 0;
    std::string serial;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::uint32_t crc16 = 0;
};

struct ControllerEntry {
    ControllerIdentity identity;
    int profile = -1;
};

// XXH3-64 of vendor, product, version and crc16 as little-endian 32-bit words.
std::uint64_t hash_controller_identity(std::uint32_t vendor, std::uint32_t product, std::uint32_t version,
                                       std::uint32_t crc16);
ControllerIdentity make_controller_identity(std::string serial, std::uint32_t vendor, std::uint32_t product,
                                            std::uint32_t version, std::uint32_t crc16);
ControllerIdentity get_controller_identity(SDL_GameController* controller);
std::string get_controller_profile_key(const ControllerIdentity& identity);
int set_controller_profile(const ControllerIdentity& identity, int profile);
int find_controller_entry(const ControllerIdentity& identity);
int get_controller_profile(SDL_GameController* controller);
int get_controller_entry_count();
ControllerEntry get_controller_entry(int index);
int get_controller_entry_profile(int index);

// Empties every table; for tests only.
void reset_profiles_for_test();

} // namespace mavleninput
