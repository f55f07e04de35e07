// Game inputs, their tables, glyphs and the default mappings.
#include "mavleninput/input.h"
#include "oracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using namespace mavleninput;

// Checks the input library's lookup tables: names, descriptions, N64 button bits, device names,
// binding glyphs and default mappings. Expected values are written out by hand, except the glyph
// bytes, which Python encodes from the code points that all_glyph_cases pairs with each binding.
// Default mappings last for the whole process, so the test that changes them must run before
// anything reads them, and the test after it skips the keyboard entry that was replaced.
TEST(GameInputs, ClassesAndNames) {
    // The range runs past both ends of the 24 inputs (0 to 23), as the two predicates accept any
    // number: -3 and 30 count as clearable and as no menu input, without an exception.
    for (int i = -3; i <= 30; ++i) {
        EXPECT_EQ(is_clearable_input(i), i != 18 && i != 19) << i;
        EXPECT_EQ(is_menu_input(i), i >= 18 && i <= 23) << i;
    }
    EXPECT_EQ(get_game_input_enum_name(0), "Y_AXIS_POS");
    EXPECT_EQ(get_game_input_enum_name(23), "TAB_RIGHT_MENU");
    EXPECT_THROW(get_game_input_enum_name(24), std::out_of_range);
    EXPECT_THROW(get_game_input_name(-1), std::out_of_range);
    EXPECT_THROW(set_game_input_disabled(24, true), std::out_of_range);
    EXPECT_EQ(get_game_input_name(14), "D-Pad Up");
    EXPECT_EQ(get_game_input_name(19), "Accept (Menu)");
    EXPECT_EQ(get_game_input_description(0), "");
    EXPECT_EQ(get_game_input_description(18), "Open or close this configuration menu from in game.");
    set_game_input_description(3, "Walk right");
    EXPECT_EQ(get_game_input_description(3), "Walk right");
    EXPECT_FALSE(is_game_input_disabled(7));
    // Put back to false below, so that input 7 does not stay disabled for later tests in this
    // process.
    set_game_input_disabled(7, true);
    EXPECT_TRUE(is_game_input_disabled(7));
    set_game_input_disabled(7, false);
    EXPECT_FALSE(is_game_input_disabled(7));
}

TEST(GameInputs, N64Bits) {
    // Indexed by game input. The four stick directions (0 to 3) and the six menu inputs (18 to 23)
    // have no N64 button, so their mask is 0.
    const std::uint16_t expected[24] = {0,      0,      0,      0,      0x8000, 0x4000, 0x2000, 0x0020,
                                        0x0010, 0x1000, 0x0008, 0x0004, 0x0002, 0x0001, 0x0800, 0x0400,
                                        0x0200, 0x0100, 0,      0,      0,      0,      0,      0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(n64_button_bit(i), expected[i]) << i;
}

TEST(InputDevice, JsonNames) {
    EXPECT_STREQ(input_device_name(1), "Keyboard");
    EXPECT_STREQ(input_device_name(0), "Controller");
    EXPECT_STREQ(input_device_name(2), "Controller");
    // The name does not keep the exact device number: 2 is written as "Controller" and reads back
    // as 0. Unknown names such as "Gamepad" read back as 0 too.
    EXPECT_EQ(input_device_from_name(input_device_name(2)), 0);
    EXPECT_EQ(input_device_from_name("Keyboard"), 1);
    EXPECT_EQ(input_device_from_name("Gamepad"), 0);
}

struct GlyphCase {
    InputField binding;
    std::vector<unsigned> code_points;  // empty with literal set: a literal text
    const char* literal = nullptr;
};

// Pairs each binding with the code points of its glyph. The type is 1 for keys, 3 for buttons and
// 4 for axes. The order matters only in that the Python output is read back in the same order.
std::vector<GlyphCase> all_glyph_cases() {
    std::vector<GlyphCase> cases;
    auto key = [&](int sc, std::vector<unsigned> cps) { cases.push_back({{1, sc}, std::move(cps)}); };
    for (int i = 0; i < 26; ++i) key(4 + i, {0xFF21u + unsigned(i)});
    for (int i = 0; i < 9; ++i) key(30 + i, {0xFF11u + unsigned(i)});
    // Zero stands outside the loop because its key comes after nine's (39 after 38) while its code
    // point comes before one's (0xFF10 before 0xFF11).
    key(39, {0xFF10});
    for (int i = 0; i < 12; ++i) key(58 + i, {0x2460u + unsigned(i)});
    const std::pair<int, unsigned> singles[] = {
        {40, 0x242E}, {41, 0x242F}, {42, 0x242D}, {43, 0x242B}, {44, 0x243A}, {57, 0x242C}, {70, 0x2430},
        {71, 0x2431}, {72, 0x2432}, {83, 0x2433}, {73, 0x2434}, {74, 0x2435}, {75, 0x2436}, {76, 0x2437},
        {77, 0x2438}, {78, 0x2439}, {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6}};
    for (const auto& [sc, cp] : singles) key(sc, {cp});
    // Two code points make one glyph here: a plain letter tells the left key from the right one,
    // and the symbol after it is the same for both.
    key(225, {'L', 0x2429});
    key(229, {'R', 0x2429});
    const unsigned buttons[21] = {0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199,
                                  0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7};
    // The position in the array is the button id, so an inserted entry would shift all later ones.
    // The first id past the end, 21, is expected to be "UNKNOWN" in a test below.
    for (int b = 0; b < 21; ++b) cases.push_back({{3, b}, {buttons[b]}});
    const unsigned axes[6][2] = {{0x21C0, 0x21BC}, {0x21C2, 0x21BE}, {0x21C1, 0x21BD},
                                 {0x21C3, 0x21BF}, {0x2196, 0x21DC}, {0x2197, 0x21DD}};
    // Axis ids count from 1 because the sign carries the direction, and 0 could not have one. Axis
    // index 1 gives the ids 2 and -2, each with its own glyph.
    for (int a = 0; a < 6; ++a) {
        cases.push_back({{4, a + 1}, {axes[a][0]}});
        cases.push_back({{4, -(a + 1)}, {axes[a][1]}});
    }
    return cases;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: as a negative char, a byte of 0x80 or more would give a negative
    // index after the shift. 0xE2 gives digits 14 and 2, so "e2", in lower case as Python's hex()
    // prints it.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Python encodes each code-point list to UTF-8; our glyphs must match byte for byte.
TEST(Glyphs, MatchPythonsEncodingOfEveryCodePoint) {
    const std::vector<GlyphCase> cases = all_glyph_cases();
    // 70 keys, 21 buttons and 12 axis directions make 103 cases. A new entry in all_glyph_cases
    // needs this sum changed as well.
    ASSERT_EQ(cases.size(), 82u - 12u + 21u + 12u);  // the F13 to F24 keys are plain text
    std::ostringstream program;
    program << "import sys\n";
    for (const GlyphCase& c : cases) {
        // One print per case gives one line per case. The script uses only single quotes, as the
        // command line wraps it in double quotes. Code points go out in decimal, and Python
        // accepts the comma after the last one. For 0xFF21 the line is "efbca1".
        program << "print(''.join(chr(c) for c in [";
        for (unsigned cp : c.code_points) program << cp << ",";
        program << "]).encode('utf-8').hex())\n";
    }
    const std::string script = program.str();
    const std::string output = input_test::run_command(std::string(input_test::python) + " -c \"" + script + "\"");
    std::istringstream lines(output);
    for (const GlyphCase& c : cases) {
        std::string expected;
        // Stops at the first missing line, so a failed or cut short Python run is not reported as
        // a mismatch for every remaining glyph.
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(hex(get_binding_glyph(c.binding)), expected)
            << "type " << c.binding.input_type << " id " << c.binding.input_id;
    }
}

TEST(Glyphs, PlainTextsAndUnknowns) {
    // Keys 104 to 115 give "F13" to "F24", the twelve keys left out of the encoded cases.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(get_key_glyph(104 + i), "F" + std::to_string(13 + i));
    struct Case {
        InputField binding;
        const char* text;
    };
    // Type 0 gives an empty text whatever its id, while an unknown type, or an id outside its
    // table, gives "UNKNOWN". The smallest 32-bit integer is tried as an axis id because it has no
    // positive counterpart, so negating it to find the axis would overflow.
    const Case cases[] = {{{0, 0}, ""},         {{0, 5}, ""},         {{1, 100}, "UNKNOWN"}, {{3, 21}, "UNKNOWN"},
                          {{3, -1}, "UNKNOWN"}, {{4, 7}, "UNKNOWN"},  {{4, 0}, "UNKNOWN"},   {{4, -7}, "UNKNOWN"},
                          {{2, 0}, "UNKNOWN"},  {{9, 1}, "UNKNOWN"},  {{1, -1}, "UNKNOWN"},
                          {{4, std::numeric_limits<std::int32_t>::min()}, "UNKNOWN"}};
    for (const Case& c : cases) EXPECT_EQ(get_binding_glyph(c.binding), c.text) << c.binding.input_type << "," << c.binding.input_id;
}

// The default tables freeze on their first read; this test owns that moment,
// so it runs the set operations before anything in this process reads them.
TEST(DefaultMappings, SetBeforeUseThenFrozen) {
    set_default_mapping(C_UP, {{4, -4}});  // drops the second binding
    set_default_mapping(L, {{3, 9}, {3, 15}, {3, 16}});
    set_default_keyboard_mapping(A, {{1, 45}});

    // This first read ends the time in which defaults can be set, so the three calls above have to
    // stay before it.
    const auto& c_up = get_default_mapping(Controller, C_UP);
    ASSERT_EQ(c_up.size(), 1u);
    EXPECT_EQ(c_up[0], (InputField{4, -4}));
    EXPECT_EQ(get_default_mapping(Controller, L).size(), 3u);
    EXPECT_EQ(get_default_mapping(Keyboard, A), (std::vector<InputField>{{1, 45}}));

    try {
        set_default_mapping(A, {});
        // Reached only if the call did not throw. The try block is there to compare the message
        // too, which EXPECT_THROW cannot do.
        FAIL() << "no error after use";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot set default mapping after it has been used.");
    }
    EXPECT_THROW(set_default_keyboard_mapping(B, {}), std::runtime_error);
    // Still the built-in binding: the keyboard change to A above did not touch the controller's
    // table, and the refused call left it alone.
    EXPECT_EQ(get_default_mapping(Controller, A), (std::vector<InputField>{{3, 0}}));
    // An unknown device or an input outside 0 to 23 gives an empty list here, where the name
    // lookups throw.
    EXPECT_TRUE(get_default_mapping(NoDevice, A).empty());
    EXPECT_TRUE(get_default_mapping(Controller, 24).empty());
    EXPECT_TRUE(get_default_mapping(Keyboard, -1).empty());
}

TEST(DefaultMappings, InitialTables) {
    // One key may serve two inputs: 40 stands at both 9 and 19.
    const int keys[24] = {26, 22, 4, 7, 44, 225, 20, 8, 21, 40, 82, 81, 80, 79, 12, 14, 13, 15, 41, 40, 106, 9, 107, 108};
    for (int i = 0; i < 24; ++i) {
        if (i == A) continue;  // replaced above
        EXPECT_EQ(get_default_mapping(Keyboard, i), (std::vector<InputField>{{1, keys[i]}})) << i;
    }
    // The positive game direction is bound to the negative side of its axis, hence -2.
    EXPECT_EQ(get_default_mapping(Controller, Y_AXIS_POS), (std::vector<InputField>{{4, -2}}));
    EXPECT_EQ(get_default_mapping(Controller, R), (std::vector<InputField>{{4, 6}}));
    // Vectors compare in order, so the axis binding must come before the button.
    EXPECT_EQ(get_default_mapping(Controller, C_RIGHT), (std::vector<InputField>{{4, 3}, {3, 1}}));
    EXPECT_EQ(get_default_mapping(Controller, APPLY_MENU), (std::vector<InputField>{{3, 3}, {3, 6}}));
    EXPECT_EQ(get_default_mapping(Controller, TOGGLE_MENU), (std::vector<InputField>{{3, 4}}));
    // C_UP and L may hold the bindings set by the test above, so the controller's entries are only
    // required not to be empty.
    for (int i = 0; i < 24; ++i) {
        EXPECT_FALSE(get_default_mapping(Controller, i).empty()) << i;
        EXPECT_FALSE(get_default_mapping(Keyboard, i).empty()) << i;
    }
}

} // namespace
