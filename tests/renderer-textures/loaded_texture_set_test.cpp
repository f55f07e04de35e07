// The loaded texture set: which loads reach the texture cache's queue and with
// what, the TMEM-range hash against python3-xxhash, and texture dumps of a
// synthetic RDRAM image against the files a Python script writes from the
// dump rules.
#include "textures/core_records_json.h"
#include "textures/loaded_texture_set.h"
#include "textures/tmem_hash.h"
#include "textures/texture_cache.h"
#include "textures_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using nlohmann::json;

namespace {

// The seed fixes the result, since the standard defines the output sequence of mt19937. Each
// 32-bit draw gives one byte, its low 8 bits, and the tests use different seeds to get different
// images.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

} // namespace

// The order of the calls matters, because the uploads are checked by index: 0 is the first range,
// 1 and 2 are the ranges with another address and count, 3 is the texture and 4 is the bare hash.
// The three repeated calls must add nothing, or the count of five and the indexes after them would
// be off.
TEST(TexturesLoadedSet, QueuesEachHashOnceUntilRemoved) {
    Lumra::TextureCache cache(16);
    Lumra::LoadedTextureSet set;
    std::vector<uint8_t> tmem = randomBytes(4096, 1);
    Lumra::TextureSetInputs inputs;
    inputs.tmem = tmem.data();
    Lumra::LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 4;
    tile.palette = 2;

    const uint64_t range = set.hashTMEMAndQueue(inputs, tile, cache, 7, 128, 512, 16, 16, 0x8000);
    // The same range in a later frame returns the same hash and queues nothing, which is why the
    // first upload still carries frame 7 below.
    EXPECT_EQ(set.hashTMEMAndQueue(inputs, tile, cache, 8, 128, 512, 16, 16, 0x8000), range);
    // Moving the start by 8 bytes or shortening the range by 8 gives new hashes, so both calls
    // queue an upload. The palette mode changes to 0 as well, but the range hash is made from the
    // bytes, the address and the count only.
    EXPECT_NE(set.hashTMEMAndQueue(inputs, tile, cache, 8, 136, 512, 16, 16, 0), range);
    EXPECT_NE(set.hashTMEMAndQueue(inputs, tile, cache, 8, 128, 504, 16, 16, 0), range);
    const uint64_t texture = set.hashTextureAndQueue(inputs, tile, cache, 9, 16, 8, 0xC000);
    EXPECT_EQ(texture, Lumra::hashTMEMTexture(tmem.data(), tile, 16, 8, 0xC000, 5));
    EXPECT_EQ(set.hashTextureAndQueue(inputs, tile, cache, 9, 16, 8, 0xC000), texture);
    set.queueIfNew(inputs, cache, 10, 4, 2, 0xABCD);
    set.queueIfNew(inputs, cache, 10, 4, 2, 0xABCD);

    tmem[200] ^= 0xFF; // the queue holds its own copy
    std::vector<Lumra::TmemUpload> uploads = cache.takeUploads();
    ASSERT_EQ(uploads.size(), 5u);
    // The range hash: whole TMEM, no tile, no palette mode, not decoded.
    EXPECT_EQ(uploads[0].hash, range);
    EXPECT_EQ(uploads[0].creationFrame, 7u);
    EXPECT_EQ(uploads[0].bytes.size(), 4096u);
    // Byte 200 was flipped after queueing, so flipping it back here gives the value it had when
    // the upload was made.
    EXPECT_EQ(uploads[0].bytes[200], uint8_t(tmem[200] ^ 0xFF));
    EXPECT_EQ(uploads[0].tlut, 0u);
    // Comparing the JSON forms compares every key that is written for a tile, so a stray value in
    // one field shows up.
    EXPECT_EQ(json(uploads[0].loadTile), json(Lumra::LoadTile()));
    EXPECT_FALSE(uploads[0].decodeTMEM);
    // The texture hash: decoded with its tile and palette mode.
    EXPECT_EQ(uploads[3].hash, texture);
    EXPECT_TRUE(uploads[3].decodeTMEM);
    EXPECT_EQ(uploads[3].tlut, 0xC000u);
    EXPECT_EQ(json(uploads[3].loadTile), json(tile));
    EXPECT_EQ(uploads[3].width, 16u);
    EXPECT_EQ(uploads[3].height, 8u);
    // A known hash: no bytes.
    EXPECT_EQ(uploads[4].hash, 0xABCDu);
    EXPECT_TRUE(uploads[4].bytes.empty());
    // Reports the whole batch as finished, by count; every batch taken from the queue needs this,
    // or a waiter would go on waiting for it.
    cache.finishUploads(uploads.size());

    // The three queued hashes become unknown again. 0x999 was never queued, so removing a hash
    // that the set does not hold must do no harm.
    set.removeHashes({range, texture, 0xABCD, 0x999});
    // Restores byte 200, which lies inside the range 128 to 639. Without this the range would hash
    // to another value and the comparison with the old hash would fail.
    tmem[200] ^= 0xFF;
    set.hashTMEMAndQueue(inputs, tile, cache, 11, 128, 512, 16, 16, 0);
    set.hashTextureAndQueue(inputs, tile, cache, 11, 16, 8, 0xC000);
    set.queueIfNew(inputs, cache, 11, 4, 2, 0xABCD);
    uploads = cache.takeUploads();
    // Each removed hash is queued once more, in the order of the calls.
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].hash, range);
    EXPECT_EQ(uploads[1].hash, texture);
    EXPECT_EQ(uploads[2].hash, 0xABCDu);
    cache.finishUploads(uploads.size());
}

// The script hashes the slice of TMEM followed by the address and the count, each as two
// little-endian bytes. For address 8 and count 2040 that is bytes 8 to 2047, then 08 00 and F8 07.
// Adding them separates ranges that hold equal bytes at different places.
TEST(TexturesLoadedSet, RangeHashMatchesPythonXxh3OfBytesAddressAndCount) {
    textures_test::TempFolder folder;
    const std::vector<uint8_t> tmem = randomBytes(4096, 2);
    textures_test::writeFile(folder.path / "tmem", std::string(tmem.begin(), tmem.end()));
    // The whole memory, an empty range where only the four added bytes are hashed, the last byte
    // alone, and two ranges that meet at 2048. None ends past 4096; Python would cut such a slice
    // short without an error.
    const std::pair<uint16_t, uint16_t> ranges[] = {{0, 4096}, {0, 0}, {4095, 1}, {8, 2040}, {2048, 2048}};
    std::string script = "import sys, xxhash\nt = open(sys.argv[1], 'rb').read()\n";
    for (auto [address, count] : ranges) {
        script += "print('%016x' % xxhash.xxh3_64(t[" + std::to_string(address) + ":" +
                  std::to_string(address + count) + "] + (" + std::to_string(address) +
                  ").to_bytes(2, 'little') + (" + std::to_string(count) + ").to_bytes(2, 'little')).intdigest())\n";
    }
    textures_test::writeFile(folder.path / "hash.py", script);
    const std::string expected = textures_test::run(std::string(TEXTURES_PYTHON3) + " " +
                                                    textures_test::quote((folder.path / "hash.py").string()) + " " +
                                                    textures_test::quote((folder.path / "tmem").string()));
    std::string actual;
    for (auto [address, count] : ranges) {
        char line[32];
        // Sixteen lower-case digits with leading zeros and a newline, the same form as the
        // script's print, so that the two outputs can be compared as one string. With the
        // terminating zero this takes 18 of the 32 characters.
        std::snprintf(line, sizeof(line), "%016llx\n",
                      static_cast<unsigned long long>(Lumra::LoadedTextureSet::hashTMEMRange(tmem.data(), address, count)));
        actual += line;
    }
    EXPECT_EQ(actual, expected);
}

// The same operations and calls go to the set directly and to the script through case.json. Each
// side writes into its own folder, and the two folders must then hold the same names with the same
// bytes.
TEST(TexturesLoadedSet, DumpsMatchTheFilesOfTheRulesScript) {
    textures_test::TempFolder folder;
    const std::filesystem::path actualFolder = folder.path / "actual", expectedFolder = folder.path / "expected";
    std::filesystem::create_directories(actualFolder);
    std::filesystem::create_directories(expectedFolder);
    // The image ends at 0x40000, and the cases marked as running past RDRAM are placed against
    // that end. Changing the size would turn them into ordinary loads.
    const std::vector<uint8_t> rdram = randomBytes(0x40000, 3);
    const std::vector<uint8_t> tmem = randomBytes(4096, 4);
    textures_test::writeFile(folder.path / "rdram", std::string(rdram.begin(), rdram.end()));
    textures_test::writeFile(folder.path / "tmem", std::string(tmem.begin(), tmem.end()));

    // Indexed by TMEM word: a load that starts at word 64 is recorded in entry 64. Entries that
    // are not set below keep their defaults and are left out of the JSON.
    std::vector<Lumra::TextureLoadOperation> operations(Lumra::kLoadOperationCount);
    json operationsJson = json::object();
    // Writes one load into both the table and the JSON, so the two sides cannot drift apart. The
    // word serves as table index, as the tile's TMEM address and, in decimal, as the JSON key.
    auto setOperation = [&](uint32_t word, Lumra::LoadType type, uint32_t address, uint8_t siz, uint16_t width,
                            uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t tileSiz) {
        Lumra::TextureLoadOperation& op = operations[word];
        op.type = type;
        op.texture.address = address;
        op.texture.fmt = 0;
        op.texture.siz = siz;
        op.texture.width = width;
        op.tile.tmem = uint16_t(word);
        op.tile.siz = tileSiz;
        op.tile.uls = uls;
        op.tile.ult = ult;
        op.tile.lrs = lrs;
        op.tile.lrt = lrt;
        // The type is cast to a number because the JSON conversion of the enumeration would write
        // its name, such as "Tile".
        operationsJson[std::to_string(word)] = {{"type", uint32_t(type)}, {"tile", op.tile}, {"texture", op.texture}};
    };
    // Tile coordinates carry two fraction bits, hence the shifts. Columns 8 to 39 and rows 4 to
    // 19, both ends included, make the 32 by 16 texels of the first call.
    setOperation(0, Lumra::LoadType::Tile, 0x1000, 2, 64, 8 << 2, 4 << 2, 39 << 2, 19 << 2, 2);
    setOperation(64, Lumra::LoadType::Block, 0x8000, 2, 32, 0, 3, 511, 0, 2);
    setOperation(100, Lumra::LoadType::TLUT, 0x9000, 2, 16, 0, 0, 0, 0, 2);
    // Only 256 bytes lie between 0x3FF00 and the end of the image, less than a single row of 320
    // texels at this size.
    setOperation(200, Lumra::LoadType::Tile, 0x3FF00, 2, 320, 0, 0, 0, 30 << 2, 2); // runs past RDRAM
    setOperation(256, Lumra::LoadType::TLUT, 0x20000, 2, 256, 0, 0, 255 << 2, 0, 2);
    // Word 304 is 256 + 3 * 16, the place of 4-bit palette 3; coordinates 0 to 15 cover its 16
    // entries.
    setOperation(304, Lumra::LoadType::TLUT, 0x21000, 2, 16, 0, 0, 15 << 2, 0, 2);
    setOperation(400, Lumra::LoadType::Tile, 0x30000, 1, 16, 0, 0, 0, 0x7F << 2, 1);
    // Word 272 is 256 + 1 * 16, the place of 4-bit palette 1. Eight bytes are left before the end
    // of the image, but 16 entries of two bytes need 32.
    setOperation(272, Lumra::LoadType::TLUT, 0x3FFF8, 2, 16, 0, 0, 15 << 2, 0, 2); // palette past RDRAM

    // The arguments of one dump, kept as data so that the set and the script receive the same
    // values.
    struct Call {
        uint64_t hash;
        uint16_t tmem;
        uint8_t siz;
        uint8_t palette;
        uint16_t line;
        uint16_t width, height;
        uint32_t tlut;
    };
    // Nine calls with eight different hashes. The last one repeats 0x1234 with another tile, size
    // and palette mode, and has to stay after the first to show that a dumped hash is skipped.
    const Call calls[] = {
        {0x1234, 0, 2, 0, 0, 32, 16, 0},                 // tile load, no palette
        {0xFEDCBA9876543210ull, 64, 1, 0, 16, 32, 32, 0x8000}, // block load, 8-bit: palette at word 256
        {0x5555, 100, 0, 3, 0, 16, 16, 0xC000},          // other load type; 4-bit palette 3: word 304
        {0x6666, 200, 2, 0, 0, 320, 30, 0},              // region past RDRAM: only the JSON
        {0x7777, 300, 2, 0, 0, 8, 8, 0},                 // no recorded load: from offset 0
        {0x8888, 400, 1, 1, 0, 16, 128, 0x8000},         // 8-bit: palette at word 256 whatever its number
        {0x9999, 0, 0, 1, 0, 16, 16, 0x8000},            // 4-bit palette 1: word 272, past RDRAM
        {0xAAAA, 300, 0, 5, 0, 0, 0, 0x1},               // empty size, unusual palette mode
        {0x1234, 64, 3, 0, 0, 64, 64, 0xC000},           // dumped already: nothing
    };
    json callsJson = json::array();
    Lumra::LoadedTextureSet set;
    Lumra::TextureSetInputs inputs;
    inputs.tmem = tmem.data();
    inputs.rdram = rdram.data();
    inputs.rdramSize = rdram.size();
    inputs.loadOperations = operations.data();
    inputs.dumpFolder = actualFolder;
    for (const Call& c : calls) {
        Lumra::LoadTile tile;
        tile.tmem = c.tmem;
        tile.siz = c.siz;
        tile.palette = c.palette;
        tile.line = c.line;
        // Runs before the script, but neither side reads the other's output; only the input files
        // written above are shared.
        set.dumpTexture(c.hash, inputs, tile, c.width, c.height, c.tlut);
        callsJson.push_back({{"hash", c.hash}, {"tile", tile}, {"width", c.width}, {"height", c.height}, {"tlut", c.tlut}});
    }
    const json caseJson = {{"rdram", (folder.path / "rdram").string()},
                           {"tmem", (folder.path / "tmem").string()},
                           {"operations", operationsJson},
                           {"calls", callsJson}};
    textures_test::writeFile(folder.path / "case.json", caseJson.dump());
    textures_test::python("texture_dumps.py", textures_test::quote((folder.path / "case.json").string()) + " " +
                                                  textures_test::quote(expectedFolder.string()));

    auto listing = [](const std::filesystem::path& path) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
        // A directory iterator gives no fixed order, so the names are sorted before lists are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> expectedNames = listing(expectedFolder);
    // The loop below goes through the script's names only, so a file that the set alone wrote
    // would be noticed just here.
    EXPECT_EQ(listing(actualFolder), expectedNames);
    for (const std::string& name : expectedNames) {
        EXPECT_EQ(textures_test::readFile(actualFolder / name), textures_test::readFile(expectedFolder / name)) << name;
    }
    // The rules' own edge cases, beside the script.
    const auto has = [&](const std::string& name) {
        // Looks in the script's list. The comparison of the two listings above carries the result
        // over to the files of the set.
        return std::find(expectedNames.begin(), expectedNames.end(), name) != expectedNames.end();
    };
    EXPECT_TRUE(has("0000000000001234.v5.tmem"));
    EXPECT_TRUE(has("0000000000001234.v5.rice.rdram"));
    EXPECT_FALSE(has("0000000000001234.v5.rice.palette.json"));
    EXPECT_TRUE(has("0000000000006666.v5.rice.json"));
    EXPECT_FALSE(has("0000000000006666.v5.rice.rdram"));
    EXPECT_TRUE(has("0000000000008888.v5.rice.palette.json"));
    EXPECT_TRUE(has("0000000000007777.v5.rice.rdram"));
    EXPECT_TRUE(has("0000000000009999.v5.rice.palette.json"));
    EXPECT_FALSE(has("0000000000009999.v5.rice.palette.rdram"));
    EXPECT_TRUE(has("fedcba9876543210.v5.rice.palette.rdram"));
    // Searching backwards from position 0 can match only at the start, so this counts names with
    // that prefix. The second call with this hash asks for a palette mode, yet the count stays at
    // the four files of the first call.
    EXPECT_EQ(std::count_if(expectedNames.begin(), expectedNames.end(),
                            [](const std::string& n) { return n.rfind("0000000000001234.", 0) == 0; }),
              4);
    // A hash counts once, and also when its region or palette could not be written.
    EXPECT_EQ(set.dumpedHashes.size(), 8u);
}

TEST(TexturesLoadedSet, DumpsFollowTheDumpFolderAndSizeLimits) {
    textures_test::TempFolder folder;
    Lumra::TextureCache cache(16);
    const std::vector<uint8_t> tmem = randomBytes(4096, 5);
    const std::vector<Lumra::TextureLoadOperation> operations(Lumra::kLoadOperationCount);
    Lumra::TextureSetInputs inputs;
    inputs.tmem = tmem.data();
    inputs.loadOperations = operations.data();
    Lumra::LoadTile tile;
    Lumra::LoadedTextureSet set;
    set.hashTMEMAndQueue(inputs, tile, cache, 0, 0, 4096, 16, 16, 0); // dumping off
    EXPECT_TRUE(set.dumpedHashes.empty());
    inputs.dumpFolder = folder.path;
    // Each call breaks one limit: no width, too wide, too high. The counts differ so that each
    // call has a hash of its own and cannot be skipped as already seen.
    set.hashTMEMAndQueue(inputs, tile, cache, 0, 0, 100, 0, 16, 0);
    set.hashTMEMAndQueue(inputs, tile, cache, 0, 0, 200, 4097, 16, 0);
    set.hashTMEMAndQueue(inputs, tile, cache, 0, 0, 300, 16, 4097, 0);
    EXPECT_TRUE(set.dumpedHashes.empty());
    // A width of 4096 is still dumped while 4097 is not, which puts the limit exactly there.
    const uint64_t sized = set.hashTMEMAndQueue(inputs, tile, cache, 0, 0, 400, 4096, 1, 0);
    // The size limits apply to range hashes only: a texture hash is dumped even with width and
    // height 0.
    const uint64_t unsized = set.hashTextureAndQueue(inputs, tile, cache, 0, 0, 0, 0);
    EXPECT_EQ(set.dumpedHashes, (std::set<uint64_t>{sized, unsized}));
    char name[64];
    std::snprintf(name, sizeof(name), "%016llx.v5.tile.json", static_cast<unsigned long long>(unsized));
    EXPECT_TRUE(std::filesystem::exists(folder.path / name));
    // No RDRAM image: regions are skipped, the rest is written.
    std::snprintf(name, sizeof(name), "%016llx.v5.rice.rdram", static_cast<unsigned long long>(sized));
    EXPECT_FALSE(std::filesystem::exists(folder.path / name));
    // A folder that cannot be written is skipped silently; the hash counts as dumped.
    inputs.dumpFolder = folder.path / "missing" / "deeper";
    const uint64_t lost = set.hashTMEMAndQueue(inputs, tile, cache, 0, 8, 8, 8, 8, 0);
    EXPECT_EQ(set.dumpedHashes.count(lost), 1u);
    // Hashing also queued uploads. They are taken and counted first, then reported as finished, so
    // none is left open.
    cache.finishUploads(cache.takeUploads().size());
}
