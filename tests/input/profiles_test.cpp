// The profile table, player profiles and the controller table.
#include "fixture.h"
#include "oracle.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using namespace mavleninput;
using Profiles = input_test::InputTest;

// Ids follow the order of adding, so after create_sp_profiles() the keyboard profile is 0 and the
// controller profile is 1.
TEST_F(Profiles, AddingAKnownKeyChangesNothing) {
    create_sp_profiles();
    EXPECT_EQ(get_sp_keyboard_profile(), 0);
    EXPECT_EQ(get_sp_controller_profile(), 1);
    EXPECT_EQ(get_player_profile(0, Keyboard), 0);
    EXPECT_EQ(get_player_profile(0, Controller), 1);
    // The key alone decides: a known key returns its id, and the new name, device and custom flag
    // are dropped. All three differ from the stored ones here, so a partial overwrite would show
    // up in the checks below.
    EXPECT_EQ(add_input_profile("keyboard_sp", "Other", Controller, true), 0);
    EXPECT_EQ(get_profile_name(0), "Keyboard (SP)");
    EXPECT_EQ(get_profile_device(0), Keyboard);
    EXPECT_FALSE(is_custom_profile(0));
    EXPECT_EQ(get_profile_count(), 2);
    // List 0 holds controller profiles, the one this entry would have joined had the second call's
    // device and flag been taken.
    EXPECT_TRUE(get_custom_profiles(0).empty());
    EXPECT_EQ(find_input_profile("controller_sp"), 1);
    EXPECT_EQ(find_input_profile("nothing"), -1);
}

TEST_F(Profiles, CustomListsPerDevice) {
    const int k = add_input_profile("mine", "Mine", Keyboard, true);
    const int c = add_input_profile("pad", "Pad", Controller, true);
    // Device 2 has no custom list. The profile still counts as custom, but neither list shows it.
    const int other = add_input_profile("odd", "Odd", 2, true);
    // Same device as "mine" but not custom, so list 1 has to come back with k alone.
    add_input_profile("plain", "Plain", Keyboard, false);
    EXPECT_EQ(get_custom_profiles(1), (std::vector<int>{k}));
    EXPECT_EQ(get_custom_profiles(0), (std::vector<int>{c}));
    EXPECT_TRUE(get_custom_profiles(2).empty());
    EXPECT_TRUE(is_custom_profile(other));
}

TEST_F(Profiles, BindingsOutsideTheTableReadUnboundAndTakeNoWrites) {
    const int p = add_input_profile("p", "P", Keyboard, false);
    set_input_binding(p, A, 1, {1, 44});
    EXPECT_EQ(get_input_binding(p, A, 1), (InputField{1, 44}));
    EXPECT_EQ(get_input_binding(p, A, 0), InputField{});
    // Each of these three writes has one index out of range: profile -1, slot 2 (slots are 0 and
    // 1) and profile 7, which was not added. They are dropped without an exception, and the
    // matching reads give an empty field.
    set_input_binding(-1, A, 0, {1, 4});
    set_input_binding(p, A, 2, {1, 5});
    set_input_binding(7, A, 0, {1, 6});
    EXPECT_EQ(get_input_binding(-1, A, 0), InputField{});
    EXPECT_EQ(get_input_binding(p, A, 2), InputField{});
    EXPECT_EQ(get_input_binding(7, A, 0), InputField{});
    // The input number is held to a stricter rule than profile and slot: a bad one throws, on
    // reads and writes alike.
    EXPECT_THROW(get_input_binding(p, 24, 0), std::out_of_range);
    EXPECT_THROW(set_input_binding(p, 24, 0, {}), std::out_of_range);
    // Negative ids survive the packed storage.
    set_input_binding(p, Y_AXIS_POS, 0, {4, -2});
    EXPECT_EQ(get_input_binding(p, Y_AXIS_POS, 0), (InputField{4, -2}));
}

TEST_F(Profiles, ResetsFollowTheDefaults) {
    const int p = add_input_profile("c", "C", Controller, false);
    reset_input_binding(p, Controller, A);  // one default: slot 1 unbound
    EXPECT_EQ(get_input_binding(p, A, 0), (InputField{3, 0}));
    EXPECT_EQ(get_input_binding(p, A, 1), InputField{});
    // Puts a foreign value in the slot first, so the reset has to replace {1, 4} with {4, -4} and
    // not merely fill an empty slot.
    set_input_binding(p, C_UP, 0, {1, 4});
    reset_profile_bindings(p, Controller);
    EXPECT_EQ(get_input_binding(p, C_UP, 0), (InputField{4, -4}));
    EXPECT_EQ(get_input_binding(p, C_UP, 1), (InputField{3, 8}));
    clear_input_binding(p, C_UP);
    EXPECT_EQ(get_input_binding(p, C_UP, 0), InputField{});
    EXPECT_EQ(get_input_binding(p, C_UP, 1), InputField{});
    // A still holds {3, 0} from the reset above, so the loop would notice if bindings were left
    // standing for a device without defaults.
    reset_profile_bindings(p, 2);  // no defaults: everything unbound
    for (int i = 0; i < game_input_count; ++i) EXPECT_EQ(get_input_binding(p, i, 0), InputField{}) << i;
}

TEST_F(Profiles, PerPlayerKeyboardProfiles) {
    // The first call for a player creates the profile, with both slots of every input unbound;
    // later calls return the same id. find_mp_keyboard_profile() only looks, hence -1 for player 1
    // below.
    const int p = get_mp_keyboard_profile(0);
    EXPECT_EQ(get_profile_key(p), "keyboard_mp_player_0");
    EXPECT_EQ(get_profile_name(p), "Keyboard (Player 1)");
    EXPECT_EQ(get_profile_device(p), Keyboard);
    for (int i = 0; i < game_input_count; ++i) {
        EXPECT_EQ(get_input_binding(p, i, 0), InputField{});
        EXPECT_EQ(get_input_binding(p, i, 1), InputField{});
    }
    EXPECT_EQ(get_mp_keyboard_profile(0), p);
    EXPECT_EQ(find_mp_keyboard_profile(1), -1);
    // Players count from 0 in the code and from 1 in the name, so 11 reads as "Player 12".
    EXPECT_EQ(get_mp_keyboard_profile_name(11), "Keyboard (Player 12)");

    // No committed player: the keyboard defaults; with player 0 committed: cleared.
    reset_profile_bindings(p, Keyboard);
    EXPECT_EQ(get_input_binding(p, A, 0), (InputField{1, 44}));
    // The order matters: a player is added to the running assignment and counts only after the
    // commit. From then on player 0's keyboard entry points at p, which changes what a reset of p
    // does.
    start_player_assignment();
    add_keyboard_player();
    commit_player_assignment();
    ASSERT_EQ(get_player_count(), 1u);
    EXPECT_EQ(get_player_profile(0, Keyboard), p);
    reset_profile_bindings(p, Keyboard);
    EXPECT_EQ(get_input_binding(p, A, 0), InputField{});
    // Applying defaults ignores the committed player: A becomes {1, 44} again, where the reset
    // just before left it empty.
    apply_default_bindings(p, Keyboard);
    EXPECT_EQ(get_input_binding(p, A, 0), (InputField{1, 44}));
}

TEST_F(Profiles, PlayerEntries) {
    set_player_profile(3, 7, Controller);
    set_player_profile(3, 9, Keyboard);
    // Player entries exist for Controller and Keyboard only; a write for device 2 is dropped and
    // its read gives -1.
    set_player_profile(3, 11, 2);
    EXPECT_EQ(get_player_profile(3, Controller), 7);
    EXPECT_EQ(get_player_profile(3, Keyboard), 9);
    EXPECT_EQ(get_player_profile(3, 2), -1);
    // A player without an entry of their own reads 0, not -1. As 0 is also a valid profile id, the
    // result does not tell whether a profile was set.
    EXPECT_EQ(get_player_profile(4, Controller), 0);
}

// xxhsum over the 16 bytes the identity hashes, written as the little-endian
// words vendor, product, version, crc16.
std::uint64_t xxhsum_of_identity(std::uint32_t vendor, std::uint32_t product, std::uint32_t version,
                                 std::uint32_t crc16) {
    // Must outlive the xxhsum call below, which reads the file from this folder.
    storage_test::TempFolder folder;
    std::vector<std::uint8_t> bytes;
    // Lowest byte first, whatever the host's byte order: 0x045E becomes 5E 04 00 00.
    for (std::uint32_t word : {vendor, product, version, crc16})
        for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(word >> (8 * b)));
    storage_test::write_bytes(folder / "identity.bin", bytes);
    // -H3 selects the 64-bit XXH3 hash. The single quotes keep the shell from splitting the path.
    const std::string out = input_test::run_command("xxhsum -H3 '" + (folder / "identity.bin").string() + "'");
    const auto eq = out.find("= ");
    if (eq == std::string::npos) throw std::runtime_error("unexpected xxhsum output: " + out);
    // The digest follows "= "; 16 hex digits are exactly 64 bits, and the cut leaves out the line
    // end.
    return std::stoull(out.substr(eq + 2, 16), nullptr, 16);
}

TEST_F(Profiles, IdentityHashMatchesXxhsum) {
    struct Case {
        std::uint32_t vendor, product, version, crc16;
    };
    const Case cases[] = {{0x045E, 0x028E, 0x0114, 0xBEEF}, {0x054C, 0x0CE6, 0x8111, 0}, {1, 2, 3, 4},
                          {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
    for (const Case& c : cases) {
        const ControllerIdentity id = make_controller_identity("X", c.vendor, c.product, c.version, c.crc16);
        // The serial "X" is not among the 16 bytes given to xxhsum, so a match also proves that
        // the serial has no part in the hash.
        EXPECT_EQ(id.hash, xxhsum_of_identity(c.vendor, c.product, c.version, c.crc16)) << c.vendor;
    }
}

TEST_F(Profiles, ControllerTable) {
    const ControllerIdentity a = make_controller_identity("AA", 0x045E, 0x028E, 0x0114, 7);
    const ControllerIdentity b = make_controller_identity("", 0x045E, 0x028E, 0x0114, 7);
    // The key spells the numbers in decimal: 0x045E is 1118, 0x028E is 654 and 0x0114 is 276. An
    // empty serial leaves two underscores in a row, as in the next check.
    EXPECT_EQ(get_controller_profile_key(a), "SERIAL_AA_VID_1118_PID_654_VERSION_276_CRC16_7");
    EXPECT_EQ(get_controller_profile_key(b), "SERIAL__VID_1118_PID_654_VERSION_276_CRC16_7");
    EXPECT_EQ(find_controller_entry(a), -1);
    EXPECT_EQ(set_controller_profile(a, 4), 0);
    // Same model, other serial: the same entry.
    EXPECT_EQ(find_controller_entry(b), 0);
    // The return value is the entry's index. Entries are matched by hash, so b reuses entry 0 and
    // replaces profile 4 with 5 instead of adding a second entry.
    EXPECT_EQ(set_controller_profile(b, 5), 0);
    EXPECT_EQ(get_controller_entry_count(), 1);
    EXPECT_EQ(get_controller_entry_profile(0), 5);
    EXPECT_EQ(get_controller_entry(0).identity.serial, "AA");  // the stored identity stays
    EXPECT_EQ(get_controller_profile(nullptr), -1);
    // An entry under hash 0 is never found for a controller.
    set_controller_profile(ControllerIdentity{}, 3);
    EXPECT_EQ(get_controller_identity(nullptr).hash, 0u);
}

} // namespace
