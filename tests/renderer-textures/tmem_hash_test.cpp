// The versioned TMEM hash against an independent Python port over
// python3-xxhash, on random TMEM contents and parameters, and known cases.
#include "textures/tmem_hash.h"
#include "textures_test_support.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {

struct Case {
    std::vector<uint8_t> tmem;
    Lumra::LoadTile tile;
    uint32_t width, height, tlut, version;
};

uint64_t parametersHash(std::vector<uint8_t> bytes, const Case& c) {
    const uint8_t parameters[12] = {uint8_t(c.width),  uint8_t(c.width >> 8),  uint8_t(c.height),
                                    uint8_t(c.height >> 8), uint8_t(c.tlut), uint8_t(c.tlut >> 8),
                                    uint8_t(c.tlut >> 16), uint8_t(c.tlut >> 24), uint8_t(c.tile.line),
                                    uint8_t(c.tile.line >> 8), c.tile.siz, c.tile.fmt};
    bytes.insert(bytes.end(), parameters, parameters + 12);
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::vector<uint8_t> randomTMEM(std::mt19937& random) {
    std::vector<uint8_t> tmem(4096);
    for (uint8_t& b : tmem) b = uint8_t(random());
    return tmem;
}

} // namespace

TEST(TexturesTMEMHash, EveryVersionAgreesWithThePythonPort) {
    std::mt19937 random(77);
    std::vector<Case> cases;
    for (int i = 0; i < 1200; i++) {
        Case c;
        c.tmem = randomTMEM(random);
        // Palette textures use few distinct texel values now and then, so
        // that version 5 sees partly and fully used palettes.
        if (random() % 3 == 0) {
            const uint8_t mask = uint8_t(random() % 2 ? 0x33 : 0x0F);
            for (uint8_t& b : c.tmem) b &= mask;
        }
        c.tile.fmt = uint8_t(random() % 5);
        c.tile.siz = uint8_t(random() % 4);
        c.tile.line = uint16_t(random() % 5 == 0 ? random() % 600 : random() % 40);
        c.tile.tmem = uint16_t(random() % 512);
        c.tile.palette = uint8_t(random() % 16);
        c.width = random() % 7 == 0 ? random() : 1 + random() % 80;
        c.height = random() % 9 == 0 ? 0 : random() % 7 == 0 ? random() : random() % 64;
        if (c.height > 0xFFFF && random() % 2) c.height = 0x10000 | (random() % 8); // only the low 16 bits count
        const uint32_t tluts[] = {0, 0x8000, 0xC000};
        c.tlut = tluts[random() % 3];
        c.version = uint32_t(random() % 6);
        // Large heights hash many rows; keep the oracle's run short.
        if ((c.height & 0xFFFF) > 256) c.height = (c.height & ~0xFFFFu) | (c.height % 256);
        cases.push_back(c);
    }
    textures_test::TempFolder folder;
    std::string file;
    for (const Case& c : cases) {
        file.append(reinterpret_cast<const char*>(c.tmem.data()), 4096);
        uint8_t fields[24] = {};
        fields[0] = c.tile.fmt;
        fields[1] = c.tile.siz;
        std::memcpy(fields + 2, &c.tile.line, 2);
        std::memcpy(fields + 4, &c.tile.tmem, 2);
        fields[6] = c.tile.palette;
        std::memcpy(fields + 8, &c.width, 4);
        std::memcpy(fields + 12, &c.height, 4);
        std::memcpy(fields + 16, &c.tlut, 4);
        std::memcpy(fields + 20, &c.version, 4);
        file.append(reinterpret_cast<const char*>(fields), 24);
    }
    textures_test::writeFile(folder / "cases.bin", file);
    std::istringstream expected(
        textures_test::python("tmem_hash.py", textures_test::quote((folder / "cases.bin").string())));
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        std::string line;
        ASSERT_TRUE(std::getline(expected, line)) << "the oracle stopped at case " << i;
        char ours[17];
        std::snprintf(ours, sizeof(ours), "%016llx",
                      static_cast<unsigned long long>(
                          Lumra::hashTMEMTexture(c.tmem.data(), c.tile, c.width, c.height, c.tlut, c.version)));
        ASSERT_EQ(ours, line) << "case " << i << ": fmt " << int(c.tile.fmt) << " siz " << int(c.tile.siz)
                              << " line " << c.tile.line << " tmem " << c.tile.tmem << " " << c.width << "x"
                              << c.height << " tlut " << c.tlut << " version " << c.version;
    }
}

TEST(TexturesTMEMHash, KnownRanges) {
    std::mt19937 random(5);
    Case c;
    c.tmem = randomTMEM(random);

    // 32x32 RGBA16 with line 8: 2048 contiguous bytes from the TMEM address in every version.
    c.tile = {};
    c.tile.fmt = 0;
    c.tile.siz = 2;
    c.tile.line = 8;
    c.tile.tmem = 16;
    c.width = c.height = 32;
    c.tlut = 0;
    std::vector<uint8_t> expected(c.tmem.begin() + 128, c.tmem.begin() + 128 + 2048);
    for (uint32_t version = 0; version <= 5; version++) {
        c.version = version;
        EXPECT_EQ(Lumra::hashTMEMTexture(c.tmem.data(), c.tile, 32, 32, 0, version), parametersHash(expected, c))
            << "version " << version;
    }

    // A range past the window wraps to 0, never further than its start.
    c.tile.tmem = 500; // 4000 bytes in
    c.tile.line = 0;
    c.width = 4000; // 8000 row bytes
    c.height = 1;
    expected.assign(c.tmem.begin() + 4000, c.tmem.end());
    expected.insert(expected.end(), c.tmem.begin(), c.tmem.begin() + 4000);
    EXPECT_EQ(Lumra::hashTMEMTexture(c.tmem.data(), c.tile, c.width, 1, 0, 5), parametersHash(expected, c));

    // A 4-bit palette texture using only entries 0 and 3: version 5 hashes
    // those two 8-byte entries, version 4 the whole 128-byte palette.
    c.tile = {};
    c.tile.fmt = 2;
    c.tile.siz = 0;
    c.tile.line = 1;
    c.tile.palette = 2;
    c.width = 16;
    c.height = 1;
    c.tlut = 0x8000;
    for (int i = 0; i < 8; i++) c.tmem[i] = (i % 2) ? 0x30 : 0x03;
    const size_t palette = 2048 + 2 * 128;
    std::vector<uint8_t> texels(c.tmem.begin(), c.tmem.begin() + 8);
    std::vector<uint8_t> v5 = texels;
    v5.insert(v5.end(), c.tmem.begin() + palette, c.tmem.begin() + palette + 8);
    v5.insert(v5.end(), c.tmem.begin() + palette + 24, c.tmem.begin() + palette + 32);
    EXPECT_EQ(Lumra::hashTMEMTexture(c.tmem.data(), c.tile, 16, 1, 0x8000, 5), parametersHash(v5, c));
    std::vector<uint8_t> v4 = texels;
    v4.insert(v4.end(), c.tmem.begin() + palette, c.tmem.begin() + palette + 128);
    EXPECT_EQ(Lumra::hashTMEMTexture(c.tmem.data(), c.tile, 16, 1, 0x8000, 4), parametersHash(v4, c));

    // Width 1 at 4 bits is one row byte.
    c.tile = {};
    c.tile.siz = 0;
    c.tile.tmem = 3;
    c.width = 1;
    c.height = 1;
    c.tlut = 0;
    EXPECT_EQ(Lumra::hashTMEMTexture(c.tmem.data(), c.tile, 1, 1, 0, 5),
              parametersHash(std::vector<uint8_t>(c.tmem.begin() + 24, c.tmem.begin() + 25), c));

    // Row by row with height 0 hashes no texels.
    c.tile.line = 4;
    c.width = 8;
    c.height = 0;
    EXPECT_EQ(Lumra::hashTMEMTexture(c.tmem.data(), c.tile, 8, 0, 0, 5), parametersHash({}, c));
}

TEST(TexturesTMEMHash, HighTileFieldsStayInsideTMEM) {
    // Palette numbers and sizes beyond the RDP's fields must not read past
    // the 4 KiB image (the sanitizer build catches a stray read).
    std::mt19937 random(9);
    std::vector<uint8_t> tmem = randomTMEM(random);
    Lumra::LoadTile tile;
    tile.fmt = 2;
    tile.siz = 4; // reads as 4-bit
    tile.palette = 255;
    tile.line = 3;
    tile.tmem = 511;
    for (uint32_t version = 0; version <= 5; version++) {
        const uint64_t high = Lumra::hashTMEMTexture(tmem.data(), tile, 13, 7, 0x8000, version);
        tile.palette = 15;
        tile.siz = 4;
        EXPECT_EQ(high, Lumra::hashTMEMTexture(tmem.data(), tile, 13, 7, 0x8000, version));
        tile.palette = 255;
    }
}
