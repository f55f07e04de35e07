// JSON forms of the renderer's small records, UTF-8 to UTF-16 conversion
// (against Python's strict decoder) and printf-style formatting.
#include "textures/core_records_json.h"
#include "textures/text_conversion.h"
#include "textures_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using nlohmann::json;

TEST(TexturesRecordsJson, LoadTileAndTextureImageWriteEveryKeyAndReadWithDefaults) {
    Lumra::LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    const json written = tile;
    ASSERT_TRUE(written.is_object());
    // Together with the loop below this shows that exactly these fifteen keys are written: all are
    // present and there is no room for another.
    EXPECT_EQ(written.size(), 15u);
    for (const char* key : {"fmt", "siz", "line", "tmem", "palette", "cms", "cmt", "masks", "maskt", "shifts",
                            "shiftt", "uls", "ult", "lrs", "lrt"}) {
        ASSERT_TRUE(written.contains(key)) << key;
        // The JSON library keeps signed and unsigned integers as different types, so a field that
        // went through int would fail here even with the right value.
        EXPECT_TRUE(written[key].is_number_unsigned()) << key;
        // Only fmt and siz were set above; every other field must come out as 0.
        const unsigned expected = std::string(key) == "fmt" ? 2 : std::string(key) == "siz" ? 1 : 0;
        EXPECT_EQ(written[key].get<unsigned>(), expected) << key;
    }
    // Keys come out sorted.
    EXPECT_EQ(written.begin().key(), "cms");

    // Missing keys are no error: each takes the field's default.
    const Lumra::LoadTile empty = json::object().get<Lumra::LoadTile>();
    EXPECT_EQ(json(empty), json(Lumra::LoadTile()));

    // Values are cut to the field's width; every field reads back.
    const Lumra::LoadTile read =
        json{{"fmt", 0x102}, {"line", 0x12345}, {"lrt", 77}, {"palette", 15}, {"uls", 65535}}.get<Lumra::LoadTile>();
    // An 8-bit field keeps the low byte, so 0x102 becomes 2; the 16-bit line keeps 0x2345 of
    // 0x12345. Neither raises an error nor stops at the largest value.
    EXPECT_EQ(read.fmt, 2);
    EXPECT_EQ(read.line, 0x2345);
    EXPECT_EQ(read.lrt, 77);
    EXPECT_EQ(read.palette, 15);
    EXPECT_EQ(read.uls, 65535);

    // The address has its top bit set, so it would turn negative if it passed through a signed
    // 32-bit type.
    Lumra::TextureImage image{0x80123456u, 4, 2, 320};
    const json imageJson = image;
    EXPECT_EQ(imageJson, (json{{"address", 0x80123456u}, {"fmt", 4}, {"siz", 2}, {"width", 320}}));
    const Lumra::TextureImage imageBack = imageJson.get<Lumra::TextureImage>();
    EXPECT_EQ(imageBack.address, image.address);
    EXPECT_EQ(imageBack.width, image.width);

    // Defaults stand in for missing keys only; a value that is not an object is refused.
    EXPECT_THROW(json::array().get<Lumra::LoadTile>(), json::type_error);
    try {
        json(5).get<Lumra::TextureImage>();
        FAIL() << "no error";
    } catch (const json::type_error& e) {
        // The text comes from the JSON library's value(), so reading the fields in another way, or
        // new wording in the library, would change it.
        EXPECT_NE(std::string(e.what()).find("cannot use value() with number"), std::string::npos) << e.what();
    }
}

TEST(TexturesRecordsJson, EnumerationsAndVectors) {
    EXPECT_EQ(json(Lumra::LoadType::Tile), "Tile");
    EXPECT_EQ(json(Lumra::LoadType::Block), "Block");
    EXPECT_EQ(json(Lumra::LoadType::TLUT), "TLUT");
    // A number outside the enumeration does not throw but falls back to a fixed name: "Tile" here,
    // "None" for the palette type below.
    EXPECT_EQ(json(Lumra::LoadType(7)), "Tile");
    EXPECT_EQ(json(Lumra::TLUTType::RGBA16), "RGBA16");
    EXPECT_EQ(json(Lumra::TLUTType::IA16), "IA16");
    EXPECT_EQ(json(Lumra::TLUTType(5)), "None");

    const json v3 = Lumra::float3{1.5f, -2.0f, 0.25f};
    // These numbers are exact in binary, so going from float to double loses nothing and plain
    // equality holds.
    EXPECT_EQ(v3, json::parse("[1.5, -2.0, 0.25]"));
    EXPECT_TRUE(v3[0].is_number_float());
    // Integers and booleans are accepted as components, true becoming 1; only strings and other
    // non-numbers fail, as the last check of this test shows.
    const Lumra::float4 v4 = json::parse("[1, 2.5, true, -3]").get<Lumra::float4>();
    EXPECT_EQ(v4.x, 1.0f);
    EXPECT_EQ(v4.y, 2.5f);
    EXPECT_EQ(v4.z, 1.0f);
    EXPECT_EQ(v4.w, -3.0f);
    // Extra elements are ignored, whereas too few are an error.
    const Lumra::float3 longer = json::parse("[1, 2, 3, 4]").get<Lumra::float3>();
    EXPECT_EQ(longer.z, 3.0f);

    try {
        json::parse("[1, 2]").get<Lumra::float3>();
        FAIL() << "no error";
    } catch (const json::out_of_range& e) {
        // Index 2 is the first one missing from a two-element array, so x and y were read before
        // the error.
        EXPECT_NE(std::string(e.what()).find("array index 2 is out of range"), std::string::npos) << e.what();
    }
    try {
        json::object().get<Lumra::float4>();
        FAIL() << "no error";
    } catch (const json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot use at() with object"), std::string::npos) << e.what();
    }
    EXPECT_THROW(json::parse(R"([1, "2", 3])").get<Lumra::float3>(), json::type_error);
}

TEST(TexturesRecordsJson, PresetBaseReadsAndWritesEnabled) {
    Lumra::PresetBase preset;
    preset.enabled = true;
    // A missing key sets the flag to false instead of leaving the old value, which is why it is
    // set to true first. The call still returns true.
    EXPECT_TRUE(preset.fromJson(json::object()));
    EXPECT_FALSE(preset.enabled);
    EXPECT_TRUE(preset.fromJson(json{{"enabled", true}, {"other", 1}}));
    EXPECT_TRUE(preset.enabled);

    json empty;
    // A null value is turned into an object by the write.
    EXPECT_TRUE(preset.toJson(empty));
    EXPECT_EQ(empty, (json{{"enabled", true}}));
    json existing{{"strength", 2}};
    preset.enabled = false;
    // Writes into the object that is passed in and leaves its other keys alone.
    preset.toJson(existing);
    EXPECT_EQ(existing, (json{{"enabled", false}, {"strength", 2}}));

    try {
        // A number does not count as a boolean, though the vectors above take a boolean as a
        // number.
        preset.fromJson(json{{"enabled", 1}});
        FAIL() << "no error";
    } catch (const json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("type must be boolean, but is number"), std::string::npos) << e.what();
    }
    EXPECT_THROW(preset.fromJson(json::array()), json::type_error);
}

TEST(TexturesTextConversion, KnownCases) {
    try {
        // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, which would have to
        // be 0x80 to 0xBF.
        win32::utf8ToWide("\xC3\x28");
        FAIL() << "no error";
    } catch (const win32::Utf8ConversionException& e) {
        EXPECT_EQ(e.errorCode, 1113u);
        EXPECT_EQ(e.direction, 0u);
        EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.");
    }
    // The length is given because a string built from the bare literal would end at the zero. The
    // conversion must go by the length too.
    const std::u16string withZero = win32::utf8ToWide(std::string("a\0b", 3));
    EXPECT_EQ(withZero, std::u16string(u"a\0b", 3));
    const std::u16string pair = win32::utf8ToWide("\xF0\x9F\x98\x80"); // U+1F600
    ASSERT_EQ(pair.size(), 2u);
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(pair[0], 0xD83D);
    EXPECT_EQ(pair[1], 0xDE00);
    EXPECT_TRUE(win32::utf8ToWide("").empty());
    // Overlong forms, surrogates and values past U+10FFFF are refused.
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"}) {
        EXPECT_THROW(win32::utf8ToWide(bad), win32::Utf8ConversionException) << bad;
    }
}

TEST(TexturesTextConversion, AgreesWithPythonsStrictDecoder) {
    // Random byte strings drawn from a small alphabet of lead, continuation
    // and ASCII bytes, so that both valid and invalid sequences are common.
    const uint8_t alphabet[] = {0x41, 0x00, 0x7F, 0x80, 0xBF, 0x9F, 0xA0, 0xC2, 0xC0, 0xDF, 0xE0,
                                0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0x8F, 0x90, 0xFF, 0xE1, 0xF1};
    // The fixed seed gives the same strings in every run, so a reported case number can be found
    // again.
    std::mt19937 random(2026);
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        const int length = 1 + int(random() % 6);
        for (int k = 0; k < length; k++) s += char(alphabet[random() % sizeof(alphabet)]);
        inputs.push_back(s);
    }
    textures_test::TempFolder folder;
    std::ostringstream hexLines;
    for (const std::string& s : inputs) {
        for (char c : s) {
            char hex[3];
            // The cast to uint8_t matters where char is signed: 0x80 would otherwise widen to a
            // negative int and print as ffffff80. Hex also keeps zero bytes out of the text file.
            std::snprintf(hex, sizeof(hex), "%02x", uint8_t(c));
            hexLines << hex;
        }
        hexLines << '\n';
    }
    textures_test::writeFile(folder / "inputs.txt", hexLines.str());
    std::istringstream expected(textures_test::python("utf16.py", textures_test::quote((folder / "inputs.txt").string())));
    int valid = 0;
    for (const std::string& s : inputs) {
        std::string line;
        // The script answers with one line for each input, in the same order; a missing line ends
        // the test here.
        ASSERT_TRUE(std::getline(expected, line));
        std::string ours;
        try {
            for (char16_t unit : win32::utf8ToWide(s)) {
                char hex[5];
                // The low byte is written first, as in little-endian UTF-16, so "A" gives 4100.
                std::snprintf(hex, sizeof(hex), "%02x%02x", unsigned(unit & 0xFF), unsigned(unit >> 8));
                ours += hex;
            }
            valid++;
        } catch (const win32::Utf8ConversionException&) {
            // Matches the word the script prints for input that Python refuses. Only the outcome
            // is compared, not the reason.
            ours = "ERR";
        }
        // The inputs are stored contiguously and s refers to one of them, so the difference of the
        // addresses is its index.
        ASSERT_EQ(ours, line) << "input of " << s.size() << " bytes, case " << &s - &inputs[0];
    }
    EXPECT_GT(valid, 30); // the table exercised both outcomes
    EXPECT_LT(valid, 2900);
}

TEST(TexturesTextConversion, FormatString) {
    EXPECT_EQ(Lumra::formatString("Texture %016llx uses tile %u with %s.", 0x123456789abcdefULL, 7u, "a palette"),
              "Texture 0123456789abcdef uses tile 7 with a palette.");
    EXPECT_EQ(Lumra::formatString("%s", ""), "");
    // Pads 5 with zeros to 300 characters; with the exclamation mark that makes 301, and the last
    // character shows that long output is not cut.
    const std::string long_ = Lumra::formatString("%0300d!", 5);
    EXPECT_EQ(long_.size(), 301u);
    EXPECT_EQ(long_.back(), '!');
}
