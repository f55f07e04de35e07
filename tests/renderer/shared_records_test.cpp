/*
 * Checks small shared record types against values worked out by hand: a scene light estimated from
 * raw light records, a keyed byte buffer, bit sets and hashes. A second group copies byte patterns
 * through copyReadbackToRAM and compares the RAM in console order, where a byte sits at its
 * address XOR 3. No state passes between tests.
 */
#include "lumra/common/shared_records.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <xxhash.h>

namespace {

// Builds one raw record: colour in bytes 0 to 2, marker in 3, signed direction in 8 to 10, zero
// elsewhere. The casts keep the bit pattern, so -1 is stored as 0xFF.
std::array<std::uint8_t, 16> light(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int8_t x, std::int8_t y,
                                   std::int8_t z, std::uint8_t marker = 0) {
    std::array<std::uint8_t, 16> l{};
    l[0] = r, l[1] = g, l[2] = b, l[3] = marker;
    l[8] = static_cast<std::uint8_t>(x), l[9] = static_cast<std::uint8_t>(y), l[10] = static_cast<std::uint8_t>(z);
    return l;
}

TEST(LightEstimate, DefaultLightWithoutEntries) {
    const Lumra::LightEstimate estimate;
    const Lumra::SceneLight l = estimate.estimate(2.0f, 100.0f);
    const float len = std::sqrt(0.25f + 1.0f);
    // The direction (0.5, 1) is divided by its length, about 1.118, and scaled by the second
    // argument: about 44.7 and 89.4.
    EXPECT_FLOAT_EQ(l.position.x, 0.5f / len * 100.0f);
    EXPECT_FLOAT_EQ(l.position.y, 1.0f / len * 100.0f);
    EXPECT_FLOAT_EQ(l.diffuseColor.x, 1.6f);
    EXPECT_FLOAT_EQ(l.diffuseColor.z, 1.2f);
    EXPECT_FLOAT_EQ(l.specularColor.y, 0.7f);
    EXPECT_FLOAT_EQ(l.attenuationRadius, 99999997952.0f);
    EXPECT_FLOAT_EQ(l.pointRadius, 1.0f);
    EXPECT_EQ(l.groupBits, 1u);
}

TEST(LightEstimate, SameDirectionsMergeIntoTheirWeightedMean) {
    Lumra::LightEstimate estimate;
    const auto a = light(255, 0, 0, 0, 127, 0);
    const auto b = light(0, 255, 0, 0, 127, 0);
    const auto dim = light(10, 10, 10, 127, 0, 0);
    const auto marked = light(255, 255, 255, 0, 0, 127, 1);
    estimate.addLight(a.data(), true);
    estimate.addLight(b.data(), true);
    estimate.addLight(dim.data(), true);
    estimate.addLight(marked.data(), true);  // skipped
    ASSERT_EQ(estimate.entries().size(), 2u);
    // a and b share a direction and so one entry, whose weight comes to 2; dim points along x and
    // opens the second.
    EXPECT_FLOAT_EQ(estimate.entries()[0].weight, 2.0f);
    const Lumra::SceneLight l = estimate.estimate(1.0f, 10.0f);
    EXPECT_FLOAT_EQ(l.diffuseColor.x, 0.5f);
    EXPECT_FLOAT_EQ(l.diffuseColor.y, 0.5f);
    EXPECT_FLOAT_EQ(l.direction.y, 1.0f);
    estimate.accumulateAmbient(a.data());
    estimate.accumulateAmbient(dim.data());
    EXPECT_EQ(estimate.ambientCount(), 2);
    // Ambient colours add up without averaging or clamping: 265 / 255 is about 1.04.
    EXPECT_FLOAT_EQ(estimate.ambientSum().x, (255.0f + 10.0f) / 255.0f);
}

TEST(SharedRecords, ByteBufferGrowsByHalfAndFindsEntries) {
    Lumra::ByteBuffer buffer;
    const std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    buffer.append(5, 0x100, bytes, 10);
    // Storage grows to one and a half times the bytes needed: 10 gives 15. Four more make 14 and
    // still fit; three more make 17, and 25.5 is cut to 25.
    EXPECT_EQ(buffer.storageSize(), 15u);
    buffer.append(8, 0x100, bytes + 2, 4);
    EXPECT_EQ(buffer.storageSize(), 15u);
    buffer.append(9, 0x200, bytes, 3);
    EXPECT_EQ(buffer.storageSize(), 25u);
    EXPECT_EQ(buffer.findEntry(4, 0x100), nullptr);
    // The lookup returns the largest key not above the one asked for, among entries with the same
    // second value: 7 finds 5, 100 finds 8, 4 finds nothing.
    const auto* first = buffer.findEntry(7, 0x100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key, 5u);
    const auto* last = buffer.findEntry(100, 0x100);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->key, 8u);
    EXPECT_EQ(buffer.entryData(*last)[0], 3);
    EXPECT_EQ(buffer.findEntry(100, 0x300), nullptr);
}

TEST(SharedRecords, SmallServices) {
    Lumra::BitSet32 set(0x80000001u);
    EXPECT_TRUE(Lumra::testBit(set, 31));
    EXPECT_TRUE(Lumra::testBit(set, 32));  // bit numbers wrap at 32
    set.clear(32);
    EXPECT_FALSE(Lumra::testBit(set, 0));
    set.clear(31);
    EXPECT_FALSE(Lumra::isNonZero(set));
    EXPECT_FALSE((Lumra::RenderArea{4, 0, 4, 10}.isValid()));
    EXPECT_TRUE((Lumra::RenderArea{0, 0, 4, 10}.isValid()));
    std::uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(Lumra::KeyHash(key), XXH3_64bits(key, 32));
    Lumra::IndexRanges ranges;
    ranges.count = 3;
    ranges.ranges.push_back({1, 2});
    ranges.reset();
    EXPECT_EQ(ranges.count, 0u);
    EXPECT_TRUE(ranges.ranges.empty());
}

} // namespace

namespace {

TEST(ReadbackToRAM, RowsLandInTheConsolesByteOrderAtAnyAlignment) {
    std::vector<std::uint8_t> readback(6 * 10);
    // The highest value is 59 * 3 + 1 = 178, below the 0xEE fill, so a copied byte cannot pass for
    // an untouched one.
    for (std::size_t i = 0; i < readback.size(); ++i) readback[i] = static_cast<std::uint8_t>(i * 3 + 1);
    for (std::uint32_t address : {0x100u, 0x102u, 0x101u}) {
        for (std::uint32_t rowBytes : {6u, 8u}) {  // a 3-pixel 16-bit row is not a whole number of words
            std::vector<std::uint8_t> ram(0x400, 0xEE);
            const std::uint32_t rows = 60 / rowBytes;
            // The row range is 1 up to but not including rows, so row 0 is not copied: 9 * 6 = 54
            // bytes, or 6 * 8 = 48.
            const std::uint32_t written =
                Lumra::copyReadbackToRAM(readback.data(), readback.size(), ram.data(), 0x400, address, rowBytes, 1, rows);
            EXPECT_EQ(written, (rows - 1) * rowBytes);
            for (std::uint32_t k = 0; k < 60; ++k) {
                const std::uint8_t expected = (k >= rowBytes && k < rows * rowBytes) ? readback[k] : 0xEE;
                ASSERT_EQ(ram[(address + k) ^ 3], expected) << address << " " << rowBytes << " " << k;
            }
            // Nothing outside the rows changed.
            for (std::uint32_t a = 0; a < 0x400; ++a) {
                // XOR 3 undoes itself, so a ^ 3 is the console address held at index a; k only
                // serves the failure message.
                const std::uint32_t k = (a ^ 3) - address;
                if ((a ^ 3) < address + rowBytes || (a ^ 3) >= address + rows * rowBytes) {
                    ASSERT_EQ(ram[a], 0xEE) << a << " " << k;
                }
            }
        }
    }
}

TEST(ReadbackToRAM, NothingIsWrittenOutsideTheRamOrTheReadback) {
    std::vector<std::uint8_t> readback(64, 0x55);
    std::vector<std::uint8_t> ram(0x40, 0);
    // Each limit in turn cuts the 64 bytes asked for: 16 remain in RAM from 0x30, none from 0x80,
    // the readback holds only 20, and rows 3 to 3 are an empty range.
    EXPECT_EQ(Lumra::copyReadbackToRAM(readback.data(), readback.size(), ram.data(), 0x40, 0x30, 16, 0, 4), 16u);
    EXPECT_EQ(Lumra::copyReadbackToRAM(readback.data(), readback.size(), ram.data(), 0x40, 0x80, 16, 0, 4), 0u);
    EXPECT_EQ(Lumra::copyReadbackToRAM(readback.data(), 20, ram.data(), 0x40, 0, 16, 0, 4), 20u);
    EXPECT_EQ(Lumra::copyReadbackToRAM(readback.data(), readback.size(), ram.data(), 0x40, 0, 16, 3, 3), 0u);
}

} // namespace
