// The ROM file decoder and table expansion: the worked example, round trips of
// streams made by the separate Python encoder, every token kind refused at its
// bounds, mutated streams under the sanitizer, and the ROM checks.
#include "port/rom_decompression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// The bytes a file must expand to, with the compressed stream the encoder made of them.
struct Vector {
    Bytes raw, stream;
};

// The file is a row of records: two little-endian 32-bit lengths, then the raw bytes, then the
// stream. A file that cannot be opened gives an empty list, which EncoderStreamsRoundTrip notices
// by asking for at least 100 vectors.
std::vector<Vector> load_vectors() {
    std::ifstream in(CODEC_VECTORS, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Vector> out;
    std::size_t p = 0;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{all[at]} | std::uint32_t{all[at + 1]} << 8 | std::uint32_t{all[at + 2]} << 16 |
               std::uint32_t{all[at + 3]} << 24;
    };
    while (p + 8 <= all.size()) {
        std::uint32_t raw = u32(p), stream = u32(p + 4);
        p += 8;
        out.push_back({Bytes(all.begin() + p, all.begin() + p + raw), Bytes(all.begin() + p + raw, all.begin() + p + raw + stream)});
        p += raw + stream;
    }
    return out;
}

// Expands the stream at pos in an image of image_size bytes and returns only what the decoder says
// it wrote. The filler 0xEE is not 0, so a zero run that was counted but not written shows up. A
// refused stream and an empty file both return an empty vector; a caller that must tell them apart
// passes result.
Bytes decode(const Bytes& stream, std::size_t image_size, std::size_t pos, std::string* error = nullptr,
             std::optional<std::uint32_t>* result = nullptr) {
    Bytes image(image_size, 0xEE);
    std::optional<std::uint32_t> n = port::decompress_file(stream, image, pos, error);
    if (result) *result = n;
    if (!n) return {};
    return Bytes(image.begin() + static_cast<long>(pos), image.begin() + static_cast<long>(pos + *n));
}

// The first word, 0x0B, is the end of the stream counted from its own start, header included: 11
// bytes. Token 0x83 copies 3 literal bytes, 0x04 0x03 repeats 3 bytes from distance 3, and 0xE1
// writes 3 zeros, 9 bytes in all.
TEST(RomDecompression, WorkedExample) {
    Bytes file = {0, 0, 0, 0x0B, 0x83, 0x41, 0x42, 0x43, 0x04, 0x03, 0xE1};
    EXPECT_EQ(decode(file, 9, 0), (Bytes{0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0, 0, 0}));
}

// Runs and references store their count less 2: 0x7C carries 31 above its two low bits and copies
// 33 bytes, 0xFE carries 30 in its low five bits and writes 32 zeros, and 0xFF takes the count
// from the next byte, 255 + 2 = 257. Literal runs store the count itself, so 0x80 is a run of
// nothing. At distance 1 a reference reads bytes it has just written, so the copy must go forward
// one byte at a time.
TEST(RomDecompression, TokenEdges) {
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"distance 1, count 33", {0, 0, 0, 8, 0x81, 0x5A, 0x7C, 0x01}, Bytes(34, 0x5A)},
        {"empty literal run", {0, 0, 0, 7, 0x80, 0x81, 0x09}, {0x09}},
        {"long zero run", {0, 0, 0, 6, 0xFF, 0xFF}, Bytes(257, 0)},
        {"short zero run of 32", {0, 0, 0, 5, 0xFE}, Bytes(32, 0)},
        {"byte run, both forms", {0, 0, 0, 8, 0xA0, 7, 0xDF, 8},
         [] { Bytes b(2, 7); b.insert(b.end(), 33, 8); return b; }()},
        {"first token decoded although E is 5", {0, 0, 0, 5, 0xE0, 0x99}, Bytes(2, 0)},
    };
    // The image has exactly the expected size, so a decoder that wrote one byte more would be
    // refused.
    for (const Case& c : cases) EXPECT_EQ(decode(c.stream, c.expected.size(), 0), c.expected) << c.what;
}

TEST(RomDecompression, ReferencesReachTheImageBeforeTheFile) {
    Bytes image = {1, 2, 3, 4, 0, 0, 0, 0};
    Bytes stream = {0, 0, 0, 6, 0x08, 0x04};  // 4 bytes from distance 4
    // The file starts at offset 4, so distance 4 reaches back to offset 0, into bytes that an
    // earlier file left there.
    ASSERT_EQ(port::decompress_file(stream, image, 4), 4u);
    EXPECT_EQ(image, (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
}

// Ends 0 and 4 leave no room for a token behind the 4-byte header, and 12 lies past the 8 bytes of
// the stream. These count as empty files, with the result 0 rather than a refusal, and the 0xE1
// token must not write its zeros.
TEST(RomDecompression, StreamEndsOutsideTheFileProduceNothing) {
    for (std::uint8_t e : {0, 4, 12}) {
        Bytes image(8, 0xEE);
        EXPECT_EQ(port::decompress_file(Bytes{0, 0, 0, e, 0xE1, 0, 0, 0}, image, 0), 0u) << int(e);
        EXPECT_EQ(image, Bytes(8, 0xEE));
    }
}

// The bounds are missed by as little as one byte: distance 5 from position 4, a run of 33 into 32
// bytes, 32 zeros into 31 and 257 into 256. The reference of 33 bytes starts at 1 in an image of
// 20 and so has 19 bytes of room.
TEST(RomDecompression, MalformedStreamsAreRefusedWithAMessage) {
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t image, pos;
        const char* message;
    } cases[] = {
        {"reference before the image", {0, 0, 0, 6, 0x00, 0x05}, 16, 4, "reaches before the image"},
        {"reference past the image", {0, 0, 0, 6, 0x7C, 0x01}, 20, 1, "runs past the image"},
        {"reference cut off", {0, 0, 0, 5, 0x04}, 16, 4, "cut off"},
        {"literal past the file", {0, 0, 0, 7, 0x85, 1, 2}, 16, 0, "literal run at 0x4 is cut off"},
        {"literal past the image", {0, 0, 0, 8, 0x83, 1, 2, 3}, 2, 0, "runs past the image"},
        {"byte run cut off", {0, 0, 0, 5, 0xA3}, 16, 0, "byte run"},
        {"byte run past the image", {0, 0, 0, 6, 0xBF, 1}, 32, 0, "runs past the image"},
        {"zero run past the image", {0, 0, 0, 5, 0xFE}, 31, 0, "zero run"},
        {"long zero run cut off", {0, 0, 0, 5, 0xFF}, 300, 0, "cut off"},
        {"long zero run past the image", {0, 0, 0, 6, 0xFF, 0xFF}, 256, 0, "runs past the image"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<std::uint32_t> n;
        decode(c.stream, c.image, c.pos, &error, &n);
        EXPECT_FALSE(n.has_value()) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(RomDecompression, EncoderStreamsRoundTrip) {
    std::vector<Vector> vectors = load_vectors();
    // Without this check a missing vector file would leave the loop nothing to do and the test
    // would pass.
    ASSERT_GE(vectors.size(), 100u);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const Vector& v = vectors[i];
        // Exactly the room the file needs, behind one byte of earlier image.
        EXPECT_EQ(decode(v.stream, 1 + v.raw.size(), 1), v.raw) << "vector " << i;
    }
}

TEST(RomDecompression, MutatedStreamsStayInBounds) {
    std::vector<Vector> vectors = load_vectors();
    std::mt19937 rng(5);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const Vector& v = vectors[rng() % vectors.size()];
        Bytes stream = v.stream;
        // At least one byte must follow the header, or the remainders below would divide by 0.
        if (stream.size() < 5) continue;
        // Changes one to four bytes, all behind the first word. The end of the stream stays as the
        // encoder wrote it; a damaged end could make the file count as empty and leave the tokens
        // untried.
        for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k)
            stream[4 + rng() % (stream.size() - 4)] = static_cast<std::uint8_t>(rng());
        // In about a quarter of the rounds the stream is also cut, to a length from 4 up to one
        // byte less than it had.
        if (rng() % 4 == 0) stream.resize(4 + rng() % (stream.size() - 4));
        std::string error;
        std::optional<std::uint32_t> n;
        // Behind the 8 bytes of earlier image there is exactly the room the undamaged file needs,
        // so any growth of the output has to be refused.
        decode(stream, v.raw.size() + 8, 8, &error, &n);
        if (!n) {
            ++refused;
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_LE(*n, v.raw.size());
        }
    }
    EXPECT_GT(refused, 100) << "mutations that grow the output must be refused";
}

// A small ROM: table at 0x10 of words for files at 0x40 (compressed), 0x4B
// (plain, 5 bytes), 0x50 (empty) and 0x50 (plain, 16 bytes), ending at 0x60.
// Expanded: 0x40 (9 bytes), 0x50, 0x60 (empty), 0x60, ending at 0x70.
TEST(RomDecompression, TableExpansionLaysFilesOutOn16ByteBoundaries) {
    Bytes rom(0x60, 0);
    // Table words are big-endian: i = 0 shifts by 24 and stores the highest byte first.
    auto put = [&](std::size_t at, std::uint32_t w) {
        for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    };
    // The top bit marks a compressed file and the rest is its ROM offset. A file's length is the
    // distance to the next entry: 0x4B - 0x40 = 11, 0x50 - 0x4B = 5, 0x50 - 0x50 = 0.
    put(0x10, 0x80000040);
    put(0x14, 0x4B);
    put(0x18, 0x50);
    put(0x1C, 0x50);
    put(0x20, 0x60);
    const Bytes file = {0, 0, 0, 0x0B, 0x83, 0x41, 0x42, 0x43, 0x04, 0x03, 0xE1};
    std::copy(file.begin(), file.end(), rom.begin() + 0x40);
    for (int i = 0; i < 5; ++i) rom[0x4B + i] = static_cast<std::uint8_t>(0xB0 + i);
    for (int i = 0; i < 16; ++i) rom[0x50 + i] = static_cast<std::uint8_t>(0xC0 + i);
    Bytes image(0x100, 0);
    // The image begins as a copy of the ROM, while the files are read from rom itself. The
    // expanded 9 bytes at 0x40 end at 0x49 and the next file moves up to 0x50, over bytes that are
    // still needed as input.
    std::copy(rom.begin(), rom.end(), image.begin());
    std::optional<std::uint32_t> end = port::expand_file_table(rom, image, 0x10);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, 0x70u);
    auto word = [&](std::size_t at) {
        return std::uint32_t{image[at]} << 24 | std::uint32_t{image[at + 1]} << 16 | std::uint32_t{image[at + 2]} << 8 |
               image[at + 3];
    };
    EXPECT_EQ(word(0x10), 0x40u) << "the compressed flag is gone";
    EXPECT_EQ(word(0x14), 0x50u);
    EXPECT_EQ(word(0x18), 0x60u);
    EXPECT_EQ(word(0x1C), 0x60u) << "an empty file does not move on";
    EXPECT_EQ(word(0x20), 0x70u);
    EXPECT_EQ(word(0x24), 0u) << "the end word stays 0";
    EXPECT_EQ(Bytes(image.begin() + 0x40, image.begin() + 0x49), (Bytes{0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0, 0, 0}));
    EXPECT_EQ(image[0x4B], 0xB0) << "the gap keeps the copied ROM bytes";
    EXPECT_EQ(Bytes(image.begin() + 0x50, image.begin() + 0x55), (Bytes{0xB0, 0xB1, 0xB2, 0xB3, 0xB4}));
    EXPECT_EQ(image[0x60], 0xC0);
    EXPECT_EQ(image[0x6F], 0xCF);

    // In 32 bits 0x30 - 0x40 is 0xFFFFFFF0, which must be refused as a length.
    put(0x14, 0x30);  // before the previous file: a length that wraps
    std::string error;
    EXPECT_FALSE(port::expand_file_table(rom, image, 0x10, &error).has_value());
    EXPECT_NE(error.find("outside the ROM"), std::string::npos) << error;
    // The table would start at the last word of the ROM, which holds 0xCCCDCECF from the fill
    // above and not the closing 0.
    EXPECT_FALSE(port::expand_file_table(rom, image, 0x5C, &error).has_value()) << "no end word inside the ROM";
}

TEST(RomDecompression, OnlyTheSupportedRomIsExpanded) {
    Bytes rom(port::rom_size, 0);
    std::copy_n("NKWE", 4, rom.begin() + 0x3B);
    // The two words passed in are written big-endian from 0x10 on, so 0x11 comes first and 0x88
    // last, at 0x17.
    Bytes image = port::decompress_rom(rom, {0x11223344, 0x55667788});
    ASSERT_EQ(image.size(), 0x20u) << "an empty table leaves the header";
    EXPECT_EQ(image[0x10], 0x11);
    EXPECT_EQ(image[0x17], 0x88);
    EXPECT_EQ(image[0x3B], 'N');
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes other = rom;
        // 0x20 is the bit that separates upper from lower case in ASCII. "nKWE" must be refused
        // too, and the loop shows that each of the four letters counts.
        other[0x3B + i] ^= 0x20;
        EXPECT_TRUE(port::decompress_rom(other, {0, 0}).empty()) << i;
    }
    // One byte too many is enough for a refusal, although the letters at 0x3B are right.
    Bytes longer = rom;
    longer.push_back(0);
    EXPECT_TRUE(port::decompress_rom(longer, {0, 0}).empty());
}

} // namespace
