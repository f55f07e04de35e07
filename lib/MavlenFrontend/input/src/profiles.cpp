/*
 * Stores input profiles, which hold two bindings per game input, and records which profile each
 * player and each known controller uses. Profiles are named by index, with -1 for none, and adding
 * an existing key returns the index it already has. Adding and searching take the table's mutex,
 * while reading or changing a binding goes through atomics without it, so input can be read while
 * profiles are added. Controllers are recognised by a hash of their hardware ids, which leads to
 * an entry holding their profile.
 */
#include "mavleninput/profiles.h"
#include "mavleninput/players.h"

#include <SDL2/SDL.h>
#include <xxhash.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace mavleninput {
namespace {

// Type and id share one 64-bit word, so a single atomic store replaces both and no reader sees
// half of a change. The inner cast stops sign extension: type 4 with id -3 becomes
// 0x00000004FFFFFFFD, whereas widening -3 directly would fill the upper half with ones and lose
// the type.
std::uint64_t pack(const InputField& f) { return (std::uint64_t(f.input_type) << 32) | std::uint32_t(f.input_id); }
InputField unpack(std::uint64_t v) { return {std::uint32_t(v >> 32), std::int32_t(std::uint32_t(v))}; }

// Profiles are never removed and never move: chunk pointers are published once
// and the count is raised after the profile is complete.
constexpr std::size_t chunk_size = 64;
// Caps the table at 64 * 1024 = 65536 profiles.
constexpr std::size_t max_chunks = 1024;

struct Chunk {
    std::array<std::unique_ptr<InputProfile>, chunk_size> profiles;
};

// The atomics here are read without the mutex; the maps and vectors must not be touched without
// it, since growing them moves their storage.
struct Table {
    std::mutex mutex;  // writers and the indexes below
    std::array<std::atomic<Chunk*>, max_chunks> chunks{};
    std::atomic<int> count{0};
    std::unordered_map<std::string, int> key_index;
    // Indexed directly by device value, so this relies on Controller and Keyboard being 0 and 1.
    // Holds the indexes of custom profiles in the order they were added.
    std::vector<int> custom[2];
    std::atomic<int> sp_keyboard{-1};
    std::atomic<int> sp_controller{-1};
    std::vector<ControllerEntry> controllers;
    // Maps an identity hash to a position in controllers. Entries are only appended, so a position
    // stays valid until the test reset.
    std::unordered_map<std::uint64_t, int> controller_index;

    ~Table() {
        // The chunks are held as raw pointers inside atomics, so nothing else frees them; deleting
        // a chunk also deletes its profiles.
        for (auto& c : chunks) delete c.load();
    }
};
Table table;

// First index is the player, second the device value, so a player can have a controller profile
// and a keyboard profile at once.
std::array<std::array<std::atomic<int>, 2>, max_players> player_profiles{};

const InputProfile* profile_at(int index) {
    // The acquire pairs with the release store in add_input_profile: once an index is below count,
    // its chunk pointer and profile are visible too, and neither needs a null check.
    if (index < 0 || index >= table.count.load(std::memory_order_acquire)) return nullptr;
    const Chunk* chunk = table.chunks[std::size_t(index) / chunk_size].load(std::memory_order_acquire);
    // Index 130, for example, is slot 2 of chunk 2, as 130 = 2 * 64 + 2.
    return chunk->profiles[std::size_t(index) % chunk_size].get();
}
// Casting const away is valid because the profiles are created as non-const objects. Writers
// change only the atomic bindings through it, which is why no lock is needed.
InputProfile* mutable_profile_at(int index) { return const_cast<InputProfile*>(profile_at(index)); }

// Guards the unchecked array access into mappings: a bad input throws here instead of reading past
// the table.
std::size_t checked_input(int input) {
    if (input < 0 || input >= game_input_count) throw std::out_of_range("game input out of range");
    return std::size_t(input);
}

// Writes both slots even when the default list is shorter, so no old binding survives. With one
// default, slot 0 gets it and slot 1 becomes empty; defaults after the second are not used.
void set_from_defaults(int profile, std::int32_t device, int input) {
    const std::vector<InputField>& list = get_default_mapping(device, input);
    set_input_binding(profile, input, 0, list.size() > 0 ? list[0] : InputField{});
    set_input_binding(profile, input, 1, list.size() > 1 ? list[1] : InputField{});
}

const std::string empty_string;

} // namespace

InputProfile::InputProfile(std::string key_, std::string name_, std::int32_t device_, bool custom_)
    : key(std::move(key_)), name(std::move(name_)), device(device_), custom(custom_) {
    // Zero unpacks to type 0 and id 0, which the binding readers treat as unbound. Relaxed order
    // is enough as no other thread can see the profile yet.
    for (auto& input : mappings)
        for (auto& slot : input) slot.store(0, std::memory_order_relaxed);
}

InputField InputProfile::get(int input, int slot) const {
    // Only the input is checked here; the slot must already be 0 or 1, which get_input_binding
    // ensures.
    return unpack(mappings[checked_input(input)][std::size_t(slot)].load(std::memory_order_relaxed));
}
void InputProfile::set(int input, int slot, const InputField& binding) {
    mappings[checked_input(input)][std::size_t(slot)].store(pack(binding), std::memory_order_relaxed);
}

int add_input_profile(const std::string& key, const std::string& name, std::int32_t device, bool custom) {
    std::lock_guard lock(table.mutex);
    // For a known key the name, device and custom arguments are ignored and the stored profile
    // stays as it is.
    if (const auto it = table.key_index.find(key); it != table.key_index.end()) return it->second;
    const int index = table.count.load(std::memory_order_relaxed);
    const std::size_t chunk_index = std::size_t(index) / chunk_size;
    if (chunk_index >= max_chunks) return -1;
    Chunk* chunk = table.chunks[chunk_index].load(std::memory_order_relaxed);
    // Chunks are allocated when their first profile arrives: index 64 creates chunk 1.
    if (chunk == nullptr) {
        chunk = new Chunk();
        table.chunks[chunk_index].store(chunk, std::memory_order_release);
    }
    chunk->profiles[std::size_t(index) % chunk_size] = std::make_unique<InputProfile>(key, name, device, custom);
    table.count.store(index + 1, std::memory_order_release);
    table.key_index.emplace(key, index);
    // The device test keeps other values, such as NoDevice, from indexing outside the two lists.
    if (custom && (device == Controller || device == Keyboard)) table.custom[device].push_back(index);
    return index;
}

int find_input_profile(const std::string& key) {
    std::lock_guard lock(table.mutex);
    const auto it = table.key_index.find(key);
    return it == table.key_index.end() ? -1 : it->second;
}

int get_profile_count() { return table.count.load(std::memory_order_acquire); }

// The reference stays usable after return because profiles are kept and their keys are not changed
// here; an unknown index refers to a static string instead.
const std::string& get_profile_key(int profile) {
    const InputProfile* p = profile_at(profile);
    return p ? p->key : empty_string;
}
const std::string& get_profile_name(int profile) {
    const InputProfile* p = profile_at(profile);
    return p ? p->name : empty_string;
}
std::int32_t get_profile_device(int profile) {
    const InputProfile* p = profile_at(profile);
    return p ? p->device : NoDevice;
}
bool is_custom_profile(int profile) {
    const InputProfile* p = profile_at(profile);
    return p && p->custom;
}

std::vector<int> get_custom_profiles(std::int32_t device) {
    if (device != Controller && device != Keyboard) return {};
    std::lock_guard lock(table.mutex);
    // Returned by value, so the caller can walk the list while other threads add profiles.
    return table.custom[device];
}

// A bad input throws even if the profile does not exist, while a bad profile or slot just gives an
// empty binding.
InputField get_input_binding(int profile, int input, int slot) {
    checked_input(input);
    const InputProfile* p = profile_at(profile);
    if (p == nullptr || slot < 0 || slot >= 2) return {};
    return p->get(input, slot);
}

void set_input_binding(int profile, int input, int slot, const InputField& binding) {
    checked_input(input);
    InputProfile* p = mutable_profile_at(profile);
    // Ignoring a missing profile lets callers pass on a -1 from a failed add or lookup.
    if (p == nullptr || slot < 0 || slot >= 2) return;
    p->set(input, slot, binding);
}

void clear_input_binding(int profile, int input) {
    set_input_binding(profile, input, 0, {});
    set_input_binding(profile, input, 1, {});
}

void reset_input_binding(int profile, std::int32_t device, int input) {
    checked_input(input);
    set_from_defaults(profile, device, input);
}

void apply_default_bindings(int profile, std::int32_t device) {
    for (int i = 0; i < game_input_count; ++i) set_from_defaults(profile, device, i);
}

// A current player's own keyboard profile goes back to empty, the state get_mp_keyboard_profile
// creates it in; other profiles get the device's defaults. The search uses find and not get, so it
// creates no profiles.
void reset_profile_bindings(int profile, std::int32_t device) {
    if (device == Keyboard) {
        const int players = int(std::min<std::uint64_t>(get_player_count(), max_players));
        for (int i = 0; i < players; ++i) {
            if (find_mp_keyboard_profile(i) == profile) {
                for (int input = 0; input < game_input_count; ++input) clear_input_binding(profile, input);
                return;
            }
        }
    }
    apply_default_bindings(profile, device);
}

// The keys are fixed, so a second call finds the same two profiles. Both are given to player 0,
// one per device.
void create_sp_profiles() {
    table.sp_keyboard = add_input_profile("keyboard_sp", "Keyboard (SP)", Keyboard, false);
    table.sp_controller = add_input_profile("controller_sp", "Controller (SP)", Controller, false);
    set_player_profile(0, table.sp_keyboard, Keyboard);
    set_player_profile(0, table.sp_controller, Controller);
}

int get_sp_keyboard_profile() { return table.sp_keyboard.load(std::memory_order_acquire); }
int get_sp_controller_profile() { return table.sp_controller.load(std::memory_order_acquire); }

// The key counts players from 0 and the display name from 1: player 0 has "keyboard_mp_player_0"
// and "Keyboard (Player 1)".
std::string get_mp_keyboard_profile_key(int player) { return "keyboard_mp_player_" + std::to_string(player); }
std::string get_mp_keyboard_profile_name(int player) {
    return "Keyboard (Player " + std::to_string(player + 1) + ")";
}
int find_mp_keyboard_profile(int player) { return find_input_profile(get_mp_keyboard_profile_key(player)); }

int get_mp_keyboard_profile(int player) {
    const std::string key = get_mp_keyboard_profile_key(player);
    if (const int found = find_input_profile(key); found >= 0) return found;
    const int index = add_input_profile(key, get_mp_keyboard_profile_name(player), Keyboard, false);
    // Reached only when the profile was not found, so bindings already stored for a player are
    // kept. If the table is full, index is -1 and the clearing does nothing.
    for (int input = A; input < game_input_count; ++input) clear_input_binding(index, input);
    return index;
}

void set_player_profile(int player, int profile, std::int32_t device) {
    if (device != Controller && device != Keyboard) return;
    // Other devices were filtered out above, but a player outside the array throws from at().
    player_profiles.at(std::size_t(player))[std::size_t(device)].store(profile, std::memory_order_release);
}

int get_player_profile(int player, std::int32_t device) {
    if (device != Controller && device != Keyboard) return -1;
    return player_profiles.at(std::size_t(player))[std::size_t(device)].load(std::memory_order_acquire);
}

std::uint64_t hash_controller_identity(std::uint32_t vendor, std::uint32_t product, std::uint32_t version,
                                       std::uint32_t crc16) {
    std::uint8_t bytes[16];
    const std::uint32_t words[4] = {vendor, product, version, crc16};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = std::uint8_t(words[w] >> (8 * b));
    return XXH3_64bits(bytes, sizeof bytes);
}

// The serial is stored but not hashed, so two controllers that differ only in serial share one
// hash and therefore one entry.
ControllerIdentity make_controller_identity(std::string serial, std::uint32_t vendor, std::uint32_t product,
                                            std::uint32_t version, std::uint32_t crc16) {
    return {hash_controller_identity(vendor, product, version, crc16), std::move(serial), vendor, product, version,
            crc16};
}

ControllerIdentity get_controller_identity(SDL_GameController* controller) {
    if (controller == nullptr) return {};
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    if (joystick == nullptr) return {};
    // SDL returns null when the device reports no serial, and a std::string must not be built from
    // null.
    const char* serial = SDL_JoystickGetSerial(joystick);
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    return make_controller_identity(serial ? serial : "", vendor, product, version, crc16);
}

// Unlike the hash, the key contains the serial, so it can tell apart two controllers of the same
// model. The ids are written in decimal.
std::string get_controller_profile_key(const ControllerIdentity& id) {
    return "SERIAL_" + id.serial + "_VID_" + std::to_string(id.vendor) + "_PID_" + std::to_string(id.product) +
           "_VERSION_" + std::to_string(id.version) + "_CRC16_" + std::to_string(id.crc16);
}

// A known hash only gets its profile replaced and keeps the identity stored first. The result is
// the position of the controller entry, not a profile index.
int set_controller_profile(const ControllerIdentity& identity, int profile) {
    std::lock_guard lock(table.mutex);
    if (const auto it = table.controller_index.find(identity.hash); it != table.controller_index.end()) {
        table.controllers[std::size_t(it->second)].profile = profile;
        return it->second;
    }
    const int index = int(table.controllers.size());
    table.controllers.push_back({identity, profile});
    table.controller_index.emplace(identity.hash, index);
    return index;
}

int find_controller_entry(const ControllerIdentity& identity) {
    std::lock_guard lock(table.mutex);
    const auto it = table.controller_index.find(identity.hash);
    return it == table.controller_index.end() ? -1 : it->second;
}

int get_controller_profile(SDL_GameController* controller) {
    if (controller == nullptr) return -1;
    // The SDL queries run before the lock, which then covers only the lookup.
    const ControllerIdentity identity = get_controller_identity(controller);
    // A hash of 0 is treated as no identity, so it is never looked up.
    if (identity.hash == 0) return -1;
    std::lock_guard lock(table.mutex);
    const auto it = table.controller_index.find(identity.hash);
    return it == table.controller_index.end() ? -1 : table.controllers[std::size_t(it->second)].profile;
}

int get_controller_entry_count() {
    std::lock_guard lock(table.mutex);
    return int(table.controllers.size());
}

ControllerEntry get_controller_entry(int index) {
    std::lock_guard lock(table.mutex);
    return table.controllers.at(std::size_t(index));
}

int get_controller_entry_profile(int index) {
    std::lock_guard lock(table.mutex);
    return table.controllers.at(std::size_t(index)).profile;
}

// Deletes the profiles, so no other thread may be using them, and references to keys or names
// obtained earlier are dead afterwards.
void reset_profiles_for_test() {
    std::lock_guard lock(table.mutex);
    table.count.store(0);
    for (auto& c : table.chunks) delete c.exchange(nullptr);
    table.key_index.clear();
    table.custom[0].clear();
    table.custom[1].clear();
    table.sp_keyboard = -1;
    table.sp_controller = -1;
    table.controllers.clear();
    table.controller_index.clear();
    for (auto& p : player_profiles) {
        p[0] = 0;
        p[1] = 0;
    }
}

} // namespace mavleninput
