// The framebuffer manager's bookkeeping on the CPU: records and change
// detection, TMEM regions (wrap, split, matching), tile regions against a
// brute-force walk over the texels a load reads, and tile-copy reuse.
#include "gpu/framebuffer_manager.h"
#include "lumra/common/shared_records.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <optional>
#include <random>

using namespace Lumra;

TEST(FramebufferManager, RecordsHeightsOverlapAndChangeDetection) {
    FramebufferManager manager;
    Framebuffer& fb = manager.get(0x1000, 2, 320, 240);
    EXPECT_TRUE(fb.widthChanged);
    EXPECT_EQ(fb.addressEnd, 0x1000u + 640 * 240);
    manager.get(0x1000, 2, 320, 100);
    EXPECT_FALSE(fb.widthChanged);
    EXPECT_EQ(fb.height, 240u) << "a smaller height keeps the larger one within a workload";
    manager.get(0x1000, 2, 160, 100);
    EXPECT_TRUE(fb.widthChanged);
    EXPECT_EQ(fb.height, 100u);
    manager.resetChangeTracking();
    manager.get(0x1000, 2, 160, 50);
    EXPECT_EQ(fb.height, 50u) << "a new workload starts the height again";

    // Two framebuffers sharing a range: the one drawn last is the most recent.
    Framebuffer& a = manager.get(0x20000, 2, 64, 64);
    Framebuffer& b = manager.get(0x21000, 2, 64, 64);
    a.writeStamp = manager.nextWriteStamp();
    b.writeStamp = manager.nextWriteStamp();
    EXPECT_EQ(manager.findMostRecentContaining(0x21000, 0x21010), &b);
    a.writeStamp = manager.nextWriteStamp();
    EXPECT_EQ(manager.findMostRecentContaining(0x21000, 0x21010), &a);
    EXPECT_EQ(manager.findMostRecentContaining(0x20000, 0x20010), &a);
    EXPECT_EQ(manager.findMostRecentContaining(0x90000, 0x90010), nullptr);
    manager.markOverlapping(a, 0x20000, 0x22000);
    EXPECT_TRUE(b.overlapped);
    EXPECT_FALSE(a.overlapped);
    EXPECT_FALSE(fb.overlapped);

    // Hashes of the drawn bytes: a CPU write is found once, and stored when asked.
    std::vector<uint8_t> rdram(0x40000, 0);
    a.drawnBytes = 64 * 128;
    a.heightThisWorkload = 64;
    b.drawnBytes = 0;
    fb.drawnBytes = 100;
    manager.storeRAMHashes(rdram.data(), uint32_t(rdram.size()));
    EXPECT_EQ(a.ramHash, XXH3_64bits(rdram.data() + 0x20000, 64 * 128));
    std::vector<Framebuffer*> changed;
    fb.ramHash = XXH3_64bits(rdram.data() + 0x1000, 100);
    b.ramHash = XXH3_64bits(nullptr, 0);
    manager.detectRAMChanges(rdram.data(), uint32_t(rdram.size()), changed, true);
    EXPECT_TRUE(changed.empty());
    rdram[0x20000 + 5] = 9;
    manager.detectRAMChanges(rdram.data(), uint32_t(rdram.size()), changed, false);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], &a);
    manager.detectRAMChanges(rdram.data(), uint32_t(rdram.size()), changed, true);
    EXPECT_EQ(changed.size(), 1u);
    manager.detectRAMChanges(rdram.data(), uint32_t(rdram.size()), changed, true);
    EXPECT_TRUE(changed.empty());

    // A framebuffer whose drawn bytes run past RDRAM hashes only what is inside.
    Framebuffer& edge = manager.get(0x3FF00, 2, 64, 64);
    edge.drawnBytes = 0x1000;
    ByteBuffer snapshot;
    manager.copyRAMToBuffer(snapshot, rdram.data(), uint32_t(rdram.size()), 7);
    const ByteBuffer::Entry* entry = snapshot.findEntry(7, 0x3FF00);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->length, 0x100u);
    ASSERT_NE(snapshot.findEntry(9, 0x20000), nullptr);
    EXPECT_EQ(snapshot.findEntry(6, 0x20000), nullptr);

    manager.removeFramebuffers({0x1000, 0x5555});
    EXPECT_EQ(manager.find(0x1000), nullptr);
    EXPECT_EQ(manager.find(0x20000), &a);
}

namespace {

std::vector<std::pair<uint32_t, uint32_t>> ranges(const FramebufferManager& m) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TMEMRegion& r : m.tmemRegions()) out.emplace_back(r.start, r.end);
    return out;
}
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

FramebufferTileRegion tileRegion(uint32_t width, uint8_t siz, uint8_t fmt) {
    FramebufferTileRegion r;
    r.address = 0x1000;
    r.siz = siz;
    r.fmt = fmt;
    r.left = 0;
    r.top = 0;
    r.right = width;
    r.bottom = 8;
    r.width = width;
    return r;
}

} // namespace

TEST(FramebufferManager, TMEMRegionsWrapSplitAndMatch) {
    FramebufferManager manager;
    manager.recordTMEMLoad(0x1000, 500, 20, 511, false, false);
    EXPECT_EQ(ranges(manager), (Ranges{{0, 8}, {500, 512}}));
    manager.recordTMEMLoad(0x1000, 10, 600, 511, false, false);
    EXPECT_EQ(ranges(manager).back(), (std::pair<uint32_t, uint32_t>{0, 512})) << "longer than TMEM: all of it";
    manager.recordTMEMLoad(0x1000, 0, 0, 511, true, false);
    EXPECT_EQ(ranges(manager).size(), 3u) << "no words, no region";

    // A clear inside a region splits it; both parts lose their tile region.
    FramebufferManager split;
    std::vector<TMEMRegion*> made;
    split.recordTMEMLoad(0x1000, 0, 100, 511, false, true, &made);
    ASSERT_EQ(made.size(), 1u);
    made[0]->region = tileRegion(64, 2, 0);
    made[0]->tileCopyId = 5;
    EXPECT_EQ(split.findTMEMRegion(0, 100, 64, 2, 0, false, 0).tileCopyId, 5u);
    split.clearTMEMRange(10, 10, 511);
    EXPECT_EQ(ranges(split), (Ranges{{0, 10}, {20, 100}}));
    for (const TMEMRegion& r : split.tmemRegions()) {
        EXPECT_EQ(r.tileCopyId, 5u);
        EXPECT_TRUE(r.drawnThisWorkload);
        EXPECT_FALSE(r.region.isValid());
    }
    const TMEMRegionMatch none = split.findTMEMRegion(20, 100, 64, 2, 0, false, 0);
    EXPECT_EQ(none.tileCopyId, 0u);
    EXPECT_TRUE(none.drawnOverlap);

    // Trims at both ends, deletion inside, and a clear that wraps round the mask.
    FramebufferManager trim;
    trim.recordTMEMLoad(0, 0, 40, 511, false, false);
    trim.recordTMEMLoad(0, 60, 40, 511, false, false);
    trim.recordTMEMLoad(0, 200, 10, 511, false, false);
    trim.recordTMEMLoad(0, 500, 12, 511, false, false);
    trim.clearTMEMRange(30, 40, 511);   // [30, 70)
    trim.clearTMEMRange(195, 20, 511);  // swallows [200, 210)
    trim.clearTMEMRange(505, 10, 511);  // [505, 512) then [0, 3)
    EXPECT_EQ(ranges(trim), (Ranges{{3, 30}, {70, 100}, {500, 505}}));
    trim.clearTMEMRange(0, 2000, 511);
    EXPECT_TRUE(trim.tmemRegions().empty());
}

TEST(FramebufferManager, TMEMRegionMatchesBySizeAndTwins) {
    struct Case {
        const char* what;
        uint32_t regionWidth;
        uint8_t regionSiz, regionFmt;
        uint32_t lineWidth;
        uint8_t siz, fmt;
        uint64_t id;
        uint32_t texels, matchLineWidth;
        bool reinterpret;
    };
    const Case cases[] = {
        {"same size and format", 64, 2, 0, 64, 2, 0, 9, 64, 64, false},
        {"16-bit colour read as depth", 64, 2, 5, 64, 2, 0, 9, 64, 64, false},
        {"16-bit IA from RGBA", 64, 2, 0, 64, 2, 3, 9, 64, 64, true},
        {"8-bit source always reinterprets", 64, 1, 4, 64, 1, 4, 9, 64, 64, true},
        {"16-bit image read as 8-bit", 64, 2, 0, 128, 1, 2, 9, 128, 128, true},
        {"8-bit image read as 16-bit", 128, 1, 4, 64, 2, 0, 9, 64, 64, true},
        {"line widths that do not agree", 64, 2, 0, 100, 1, 2, 0, 0, 0, false},
        {"same line width, other size", 64, 2, 0, 64, 1, 2, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        std::vector<TMEMRegion*> made;
        manager.recordTMEMLoad(0x1000, 0, 128, 511, false, false, &made);
        made[0]->region = tileRegion(c.regionWidth, c.regionSiz, c.regionFmt);
        made[0]->tileCopyId = 9;
        const TMEMRegionMatch m = manager.findTMEMRegion(0, 128, c.lineWidth, c.siz, c.fmt, false, 0);
        EXPECT_EQ(m.tileCopyId, c.id);
        if (c.id == 0) continue;
        EXPECT_EQ(m.texelWidth, c.texels);
        EXPECT_EQ(m.lineWidth, c.matchLineWidth);
        EXPECT_EQ(m.rows, 8u);
        EXPECT_EQ(m.siz, c.regionSiz);
        EXPECT_EQ(m.reinterpret, c.reinterpret);
    }

    // 32-bit RGBA needs the upper-half twin with the same tile copy.
    FramebufferManager manager;
    std::vector<TMEMRegion*> made;
    manager.recordTMEMLoad(0x1000, 0, 64, 511, false, false, &made);
    made[0]->region = tileRegion(32, 3, 0);
    made[0]->tileCopyId = 4;
    EXPECT_EQ(manager.findTMEMRegion(0, 64, 32, 3, 0, false, 0).tileCopyId, 0u);
    manager.recordTMEMLoad(0x1000, 256, 64, 511, false, false, &made);
    made[0]->tileCopyId = 4;
    EXPECT_EQ(manager.findTMEMRegion(0, 64, 32, 3, 0, false, 0).tileCopyId, 4u);

    // A palette drawn in this workload is noticed for a texture that uses a TLUT.
    FramebufferManager palette;
    palette.recordTMEMLoad(0x2000, 256 + 32, 16, 511, false, true);
    EXPECT_TRUE(palette.findTMEMRegion(0, 64, 32, 0, 2, true, 2).drawnOverlap);
    EXPECT_FALSE(palette.findTMEMRegion(0, 64, 32, 0, 2, true, 5).drawnOverlap);
    EXPECT_TRUE(palette.findTMEMRegion(0, 64, 32, 1, 2, true, 0).drawnOverlap);
    EXPECT_FALSE(palette.findTMEMRegion(0, 64, 32, 1, 2, false, 0).drawnOverlap);
    palette.resetTMEMRegionFlags();
    EXPECT_FALSE(palette.findTMEMRegion(0, 64, 32, 1, 2, true, 0).drawnOverlap);
}

namespace {

std::unique_ptr<Framebuffer> framebufferOf(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    auto made = std::make_unique<Framebuffer>();
    Framebuffer& fb = *made;
    fb.address = address;
    fb.siz = siz;
    fb.width = width;
    fb.height = height;
    fb.addressEnd = address + fb.imageRowBytes() * height;
    fb.format = 3;
    fb.ditherCounts = {1, 5, 5, 0};
    return made;
}

// Walks every texel a load reads, in nibbles so that 4-bit images need no
// special case, and returns the rectangle of framebuffer pixels it touched.
// A tile load reads `rows` rows of `lineWidth` texels, one framebuffer row
// apart; texels past the end of their row leave the image. A block load
// reads whole rows from its first row on, at least that one.
std::optional<FramebufferTileRegion> modelRegion(const Framebuffer& fb, uint32_t start, uint32_t end,
                                                 uint32_t lineWidth, uint32_t rows) {
    const uint64_t pixelNibbles = 1u << fb.siz;
    const uint64_t rowNibbles = uint64_t(fb.imageRowBytes()) * 2;
    if (rowNibbles == 0) return std::nullopt;
    const uint64_t base = uint64_t(fb.address) * 2, stop = uint64_t(end) * 2;
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    uint32_t firstRow = 0;
    // The load's first row that lies in the image.
    uint64_t rowStart = uint64_t(start) * 2;
    while (rowStart < base) {
        rowStart += rowNibbles;
        firstRow++;
    }
    if ((rowStart - base) % pixelNibbles != 0) return std::nullopt;
    const uint32_t x0 = uint32_t(((rowStart - base) % rowNibbles) / pixelNibbles);
    const uint32_t y0 = uint32_t((rowStart - base) / rowNibbles);
    const uint32_t rowCount = rows != 0 ? rows : UINT32_MAX;
    for (uint32_t r = firstRow, y = y0; r < rowCount && y < fb.height; r++, y++) {
        const uint64_t rowAt = rowStart + uint64_t(y - y0) * rowNibbles;
        const uint32_t texels = lineWidth != 0 ? lineWidth : uint32_t(fb.width - x0);
        bool any = false;
        for (uint32_t i = 0; i < texels && x0 + i < fb.width; i++) {
            const uint64_t at = rowAt + uint64_t(i) * pixelNibbles;
            if (at >= stop) break;
            if (lineWidth == 0 && rows == 0 && y > y0) {
                // A block load takes a further row only when it reads all of it.
                if (rowAt + rowNibbles > stop || x0 != 0) break;
            }
            any = true;
            left = std::min(left, x0 + i);
            right = std::max(right, x0 + i + 1);
        }
        if (!any) break;
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    if (top == UINT32_MAX) return std::nullopt;
    // A block load starting inside a row may not run on into the next.
    if (lineWidth == 0 && rows == 0 && x0 != 0 && (stop - rowStart) / rowNibbles > 1) return std::nullopt;
    if (lineWidth == 0) right = fb.width;  // a row is read to its end
    FramebufferTileRegion out;
    out.address = fb.address;
    out.siz = fb.siz;
    out.fmt = fb.format;
    out.left = left;
    out.top = top;
    out.right = right;
    out.bottom = bottom;
    out.width = lineWidth != 0 ? lineWidth : right - left;
    out.ditherPattern = 1;
    return out;
}

} // namespace

TEST(FramebufferManager, TileRegionsAgreeWithABruteForceWalk) {
    std::mt19937 rng(11);
    int agreed = 0, found = 0;
    for (const uint8_t siz : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        for (const uint32_t width : {8u, 20u, 64u}) {
            const auto made = framebufferOf(0x10000, siz, width, 12);
            const Framebuffer& fb = *made;
            const uint32_t rowBytes = fb.imageRowBytes();
            for (int n = 0; n < 400; n++) {
                const bool tile = (rng() & 1) != 0;
                const uint32_t start = fb.address - 3 * rowBytes + rng() % (fb.addressEnd - fb.address + 5 * rowBytes);
                uint32_t lineWidth = 0, rows = 0, end;
                if (tile) {
                    lineWidth = 1 + rng() % (width + 4);
                    rows = 1 + rng() % 14;
                    const uint32_t texelBytes = std::max<uint32_t>(((lineWidth << siz) + 1) >> 1, 1);
                    end = start + (rows - 1) * rowBytes + texelBytes;
                } else {
                    end = start + 1 + rng() % (4 * rowBytes);
                }
                FramebufferTileRegion got;
                const bool ok = FramebufferManager::computeTileRegion(fb, start, end, lineWidth, rows, got);
                const std::optional<FramebufferTileRegion> want = modelRegion(fb, start, end, lineWidth, rows);
                ASSERT_EQ(ok, want.has_value()) << "siz " << int(siz) << " width " << width << " start " << std::hex
                                                << start << " end " << end << std::dec << " line " << lineWidth
                                                << " rows " << rows;
                if (ok) {
                    ASSERT_EQ(got, *want) << "siz " << int(siz) << " start " << std::hex << start << " end " << end;
                    found++;
                }
                agreed++;
            }
        }
    }
    EXPECT_GT(found, agreed / 5) << "the cases must reach the image often enough to mean something";
}

TEST(FramebufferManager, TileRegionRefusesImagesWithoutWholeBytes) {
    // A 4-bit image of width 1 has rows of no bytes; nothing divides by it.
    const auto thin = framebufferOf(0x1000, 0, 1, 10);
    FramebufferTileRegion region;
    EXPECT_FALSE(FramebufferManager::computeTileRegion(*thin, 0x0800, 0x2000, 0, 0, region));
    EXPECT_FALSE(FramebufferManager::computeTileRegion(*thin, 0x1000, 0x1001, 1, 1, region));
    const auto empty = framebufferOf(0x1000, 2, 0, 10);
    EXPECT_FALSE(FramebufferManager::computeTileRegion(*empty, 0x0000, 0x2000, 0, 0, region));
    // A start far before the image is advanced by whole rows without looping row by row.
    const auto fb = framebufferOf(0x800000, 2, 320, 240);
    ASSERT_TRUE(FramebufferManager::computeTileRegion(*fb, 0x800000 - 640 * 10000, 0x800000 + 640 * 4, 0, 0, region));
    EXPECT_EQ(region.top, 0u);
    EXPECT_EQ(region.bottom, 4u);
    // A start that is not a whole number of rows before it lands inside a row.
    EXPECT_FALSE(FramebufferManager::computeTileRegion(*fb, 0x000000, 0x800000 + 640 * 4, 0, 0, region));
    // A tile load whose first rows lie before the image covers only the rows it read.
    ASSERT_TRUE(FramebufferManager::computeTileRegion(*fb, 0x800000 - 640 * 3, 0x800000 + 640 * 5, 16, 8, region));
    EXPECT_EQ(region.top, 0u);
    EXPECT_EQ(region.bottom, 5u);
    EXPECT_FALSE(FramebufferManager::computeTileRegion(*fb, 0x800000 - 640 * 3, 0x800000 + 640 * 5, 16, 3, region));
}

TEST(FramebufferManager, TileCopiesAreReusedOnlyInLaterWorkloads) {
    FramebufferManager manager;
    const uint64_t a = manager.getTileCopy(40, 20);
    const uint64_t b = manager.getTileCopy(40, 20);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u) << "never twice in one workload";
    // The operations give them textures of the size class (multiples of 32).
    for (uint64_t id : {a, b}) {
        manager.tileCopy(id).textureWidth = 64;
        manager.tileCopy(id).textureHeight = 32;
    }
    EXPECT_EQ(manager.getTileCopy(40, 20), 3u) << "copies of this workload stay taken";
    manager.resetTileCopies();
    EXPECT_EQ(manager.getTileCopy(33, 1), a) << "same size class in the next workload";
    EXPECT_EQ(manager.tileCopy(a).width, 33u);
    EXPECT_EQ(manager.tileCopy(a).marker, manager.getCurrentMarker());
    EXPECT_EQ(manager.getTileCopy(64, 32), b);
    EXPECT_EQ(manager.getTileCopy(65, 32), 4u) << "another size class makes a new one";
    manager.destroyTileCopies();
    EXPECT_EQ(manager.getTileCopy(8, 8), 1u);
}
