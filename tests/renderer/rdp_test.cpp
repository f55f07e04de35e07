// The RDP model: TMEM loads recorded by the commands and replayed against an
// independent Python model on random images; registers, stacks, scissor alignment,
// framebuffer pairs; fill and texture rectangles with their coordinate rules.
#include "guest_ram.h"
#include "lumra/core/state.h"
#include "lumra/rdp/draw_call_textures.h"
#include "lumra/rdp/rdp.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <string>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using renderer_test::GuestRam;

class RDPModel : public ::testing::Test {
protected:
    RDPModel() {
        state = std::make_unique<Lumra::State>(ram.data(), GuestRam::size, &miInterrupt, nullptr);
        rdp = std::make_unique<Lumra::RDP>(state.get());
        state->attach(nullptr, rdp.get());
        state->setWorkload(&workload);
        state->setMessageSink([this](const std::string& m) { messages.push_back(m); });
    }
    // A colour image and the pair it opens, as the first draw of a frame sees it.
    void openPair() {
        rdp->setColorImage(0, 2, 320, 0x100000);
        rdp->setDepthImage(0x200000);
        rdp->checkFramebufferPair();
    }

    GuestRam ram;
    std::uint32_t miInterrupt = 0;
    std::vector<std::string> messages;
    Lumra::Workload workload;
    std::unique_ptr<Lumra::State> state;
    std::unique_ptr<Lumra::RDP> rdp;
};

TEST_F(RDPModel, LoadsReplayAsTheIndependentModelWritesTMEM) {
    std::ifstream file(TMEM_CASES, std::ios::binary);
    ASSERT_TRUE(file) << TMEM_CASES;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::size_t at = 0;
    auto u32 = [&]() {
        std::uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        at += 4;
        return v;
    };
    const std::uint32_t cases = u32();
    ASSERT_GT(cases, 100u);
    std::uint32_t recorded = 0;
    for (std::uint32_t n = 0; n < cases; ++n) {
        std::uint32_t f[11];
        for (auto& v : f) v = u32();
        const std::uint32_t kind = f[0], imageLength = u32();
        SCOPED_TRACE(testing::Message() << "case " << n << " kind " << kind << " fmt " << f[1] << " tile siz " << f[2]
                                        << " line " << f[3] << " tmem " << f[4] << " image siz " << f[5] << " width "
                                        << f[6] << " coords " << f[7] << " " << f[8] << " " << f[9] << " " << f[10]);
        ram.writeConsoleBytes(0x100000, &bytes[at], imageLength);
        at += imageLength;
        std::memcpy(rdp->tmem.data(), &bytes[at], 4096);
        at += 4096;
        const std::uint8_t* expected = &bytes[at];
        at += 4096;

        workload.drawData.loadOperations.clear();
        const std::uint8_t tile = static_cast<std::uint8_t>(n & 7);
        rdp->setTextureImage(0, static_cast<std::uint8_t>(f[5]), static_cast<std::uint16_t>(f[6]), 0x100000);
        rdp->setTile(tile, static_cast<std::uint8_t>(f[1]), static_cast<std::uint8_t>(f[2]),
                     static_cast<std::uint16_t>(f[3]), static_cast<std::uint16_t>(f[4]), 0, 0, 0, 0, 0, 0, 0);
        const auto a = static_cast<std::int32_t>(f[7]), b = static_cast<std::int32_t>(f[8]),
                   c = static_cast<std::int32_t>(f[9]), d = static_cast<std::int32_t>(f[10]);
        if (kind == 0) rdp->loadTile(tile, a, b, c, d);
        if (kind == 1) rdp->loadBlock(tile, a, b, c, d);
        if (kind == 2) rdp->loadTLUT(tile, a, b, c, d);
        // TMEM is written only when the recorded operation is replayed.
        EXPECT_EQ(std::memcmp(rdp->tmem.data(), &bytes[at - 8192], 4096), 0);
        for (const auto& op : workload.drawData.loadOperations) {
            const Lumra::RDPLoadOperation load = Lumra::RDPLoadOperation::unpack(op);
            EXPECT_EQ(load.type, static_cast<std::int32_t>(kind));
            EXPECT_EQ(load.tileIndex, tile);
            rdp->execute(load);
            recorded += 1;
        }
        int firstDifference = -1;
        for (int i = 0; i < 4096 && firstDifference < 0; ++i)
            if (rdp->tmem[i] != expected[i]) firstDifference = i;
        EXPECT_EQ(firstDifference, -1) << "TMEM byte " << firstDifference << ": "
                                       << int(rdp->tmem[std::max(firstDifference, 0)]) << " against "
                                       << int(expected[std::max(firstDifference, 0)]);
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_GT(recorded, cases * 9 / 10);
}

TEST_F(RDPModel, LoadRangesThatRecordNothing) {
    rdp->setTextureImage(0, 2, 64, 0x100000);
    rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    state->changedAttributes = 0;
    rdp->loadTile(0, 40, 0, 36, 40);
    EXPECT_TRUE(workload.drawData.loadOperations.empty());
    EXPECT_EQ(state->changedAttributes, 1u << Lumra::DrawAttribute::Texture);  // only the size fields changed
    EXPECT_EQ(rdp->tiles[0].lrs, 36);
    rdp->loadBlock(0, 0, 0, 2048, 0);
    EXPECT_TRUE(workload.drawData.loadOperations.empty());
    rdp->loadBlock(0, 0, 0, 2047, 0);
    EXPECT_EQ(workload.drawData.loadOperations.size(), 1u);
}

TEST_F(RDPModel, ALoadOfDrawnRowsEndsThePair) {
    openPair();
    ASSERT_EQ(workload.framebufferPairCount, 1u);
    rdp->fillRect(0, 0, 16, 16);  // the pair draws something, so it is not reused
    workload.currentFramebufferPair().drawColorRect = Lumra::FixedRect(0, 40, 1280, 80);  // rows 10 to 20
    rdp->setTextureImage(0, 2, 320, 0x100000 + 5 * 640);
    rdp->setTile(0, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp->loadTile(0, 0, 0, 4 * 319, 4 * 4);  // rows 5 to 9: outside
    EXPECT_EQ(workload.endedFramebufferPairs, 0u);
    rdp->loadTile(0, 0, 0, 4 * 319, 4 * 5);  // row 10 too
    EXPECT_EQ(workload.endedFramebufferPairs, 1u);
    EXPECT_EQ(workload.framebufferPairs[0].flushReason, 1u);
    // The next draw opens a new pair for the same images.
    rdp->fillRect(0, 0, 16, 16);
    EXPECT_EQ(workload.framebufferPairCount, 2u);
}

TEST_F(RDPModel, RegistersStacksAndScissor) {
    EXPECT_EQ(rdp->scissorRect(), Lumra::FixedRect(0, 0, 8192, 8192));
    rdp->setPrimColor(128, 16, 0xFF804000);
    for (int i = 0; i < 20; ++i) rdp->push(Lumra::RDP::Prim);
    EXPECT_EQ(rdp->depth[Lumra::RDP::Prim], 16);
    rdp->setPrimColor(0, 0, 0);
    for (int i = 0; i < 20; ++i) rdp->pop(Lumra::RDP::Prim);
    EXPECT_EQ(rdp->depth[Lumra::RDP::Prim], 1);
    EXPECT_EQ(state->inputs.primColor[0], 1.0f);
    EXPECT_FLOAT_EQ(state->inputs.primColor[1], 128.0f / 255.0f);
    EXPECT_EQ(state->inputs.primLOD[0], 0.5f);
    EXPECT_EQ(state->inputs.primLOD[1], 0.5f);
    state->changedAttributes = 0;
    rdp->pop(Lumra::RDP::Prim);
    EXPECT_EQ(state->changedAttributes, 0u);

    rdp->setKeyR(255, 51, 0);
    rdp->setKeyGB(0, 255, 0, 51, 0);
    EXPECT_EQ(state->inputs.keyCenter[0], 1.0f);
    EXPECT_EQ(state->inputs.keyScale[1], 1.0f);
    EXPECT_FLOAT_EQ(state->inputs.keyCenter[2], 0.2f);

    openPair();
    rdp->setScissor(0, 0, 0, 1280, 960);
    EXPECT_EQ(rdp->scissorRect(), Lumra::FixedRect(0, 0, 1280, 960));
    Lumra::RectAlignment right;
    right.originRight = 1024;
    rdp->setScissorAlignment(right);
    rdp->setScissor(0, 0, 0, 1280, 960);
    EXPECT_EQ(rdp->scissorRect().lrx, 1280 + 1280);

    // The same colour image again opens no pair.
    const std::uint32_t pairs = workload.framebufferPairCount;
    rdp->setColorImage(0, 2, 320, 0x100000);
    rdp->checkFramebufferPair();
    EXPECT_EQ(workload.framebufferPairCount, pairs);
    state->extendedRDRAM = 0;
    rdp->setTextureImage(0, 2, 1, 0x81234567);
    EXPECT_EQ(rdp->textureImage.address, 0x234567u);
    state->extendedRDRAM = 1;
    rdp->setTextureImage(0, 2, 1, 0x81234567);
    EXPECT_EQ(rdp->textureImage.address, 0x01234567u);
}

TEST_F(RDPModel, RectangleCoordinateTable) {
    openPair();
    rdp->setScissor(0, 0, 0, 1280, 960);
    struct Case {
        std::uint32_t cycle;  // other-mode high bits 20-21
        bool texture;
        std::int32_t ulx, uly, lrx, lry;
        std::int16_t s, t, dsdx, dtdy;
        bool flip;
        Lumra::FixedRect rect;
        float s0, t0, s1, t1;
    };
    const Case cases[] = {
        // Fill mode covers the lower-right pixel whole; one-cycle mode does not.
        {3, false, 0, 0, 319 * 4, 239 * 4, 0, 0, 0, 0, false, {0, 0, 1279, 959}, 0, 0, 0, 0},
        {0, false, 0, 0, 319 * 4, 239 * 4, 0, 0, 0, 0, false, {0, 0, 1276, 956}, 0, 0, 0, 0},
        // Copy mode: dsdx 4.0 becomes one texel per pixel.
        {2, true, 0, 0, 15 * 4, 7 * 4, 0, 0, 4096, 1024, false, {0, 0, 63, 31}, 0, 0, 16, 8},
        // Half a pixel down: (dtdy >> 5) / 32 texels on both t coordinates.
        {0, true, 0, 2, 32, 34, 64, 32, 1024, 1024, false, {0, 2, 32, 34}, 2, 1 + 1, 10, 9 + 1},
        {0, true, 0, 4, 32, 36, 64, 32, 1024, 1024, false, {0, 4, 32, 36}, 2, 1, 10, 9},
        // Flipped: width and height exchange.
        {0, true, 0, 0, 64, 32, 0, 0, 1024, 2048, true, {0, 0, 64, 32}, 0, 0, 8, 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.ulx << " " << k.uly << " " << k.lrx << " " << k.lry);
        rdp->setOtherMode(k.cycle << 20, 0);
        const std::size_t tc = workload.drawData.triTc.size();
        const std::uint32_t triangles = state->drawCall.triangleCount;
        if (k.texture)
            rdp->textureRect(k.ulx, k.uly, k.lrx, k.lry, 0, k.s, k.t, k.dsdx, k.dtdy, k.flip);
        else
            rdp->fillRect(k.ulx, k.uly, k.lrx, k.lry);
        EXPECT_EQ(state->drawCall.rect, k.rect);
        ASSERT_EQ(workload.drawData.triTc.size(), tc + 12);
        EXPECT_EQ(state->drawCall.triangleCount, triangles == 0 ? 2u : 2u);
        const float* t = &workload.drawData.triTc[tc];
        EXPECT_FLOAT_EQ(t[0], k.s0);
        EXPECT_FLOAT_EQ(t[1], k.t0);
        EXPECT_FLOAT_EQ(t[6], k.s1);  // vertex 3: (s1, t1)
        EXPECT_FLOAT_EQ(t[7], k.t1);
    }
    // A degenerate fill draws nothing.
    const std::size_t before = workload.drawData.triPos.size();
    rdp->fillRect(8, 8, 4, 16);
    EXPECT_EQ(workload.drawData.triPos.size(), before);
}

// Rectangles and raw triangles past the workload's triangle limit are refused
// whole, with one message, until the next workload.
TEST_F(RDPModel, RectanglesAndTrianglesStopAtTheWorkloadsTriangleLimit) {
    openPair();
    rdp->setScissor(0, 0, 0, 1280, 960);
    rdp->setOtherMode(0, 0);
    state->triangleLimit = 101;
    for (int i = 0; i < 200; i++) rdp->textureRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024, false);
    const float positions[12] = {0, 0, 0, 1, 8, 0, 0, 1, 0, 8, 0, 1}, texcoords[6] = {}, colors[12] = {};
    const Lumra::DrawData& d = workload.drawData;
    EXPECT_EQ(d.triPos.size(), 50u * 24u) << "50 rectangles of two triangles";
    rdp->drawTriangles(1, positions, texcoords, colors, 0, 0);
    EXPECT_EQ(d.triPos.size(), 50u * 24u + 12u) << "one raw triangle still fits";
    rdp->drawTriangles(1, positions, texcoords, colors, 0, 0);
    EXPECT_EQ(d.triPos.size(), 50u * 24u + 12u);
    EXPECT_EQ(d.triTc.size() * 2, d.triPos.size());
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("triangles are ignored") != std::string::npos; }),
              1);
}

TEST_F(RDPModel, FixRectLRAndOrigins) {
    openPair();
    rdp->setScissor(0, 0, 0, 1280, 960);
    rdp->setOtherMode(0, 0);
    Lumra::EnhancementConfiguration enhancement;
    state->enhancementConfig = &enhancement;
    struct Case {
        std::int32_t ulx, lrx, expected;
    };
    for (const Case& k : {Case{0, 1276, 1280}, Case{0, 1275, 1275}, Case{1280, 1284, 1284}}) {
        rdp->fillRect(k.ulx, 0, k.lrx, 16);
        EXPECT_EQ(state->drawCall.rect.lrx, k.expected) << k.lrx;
    }
    state->enhancementConfig = nullptr;
    Lumra::RectAlignment moved;
    moved.originLeft = moved.originRight = 1024;
    rdp->fillRectAligned(0, 0, 64, 64, moved);
    EXPECT_EQ(state->drawCall.rect, Lumra::FixedRect(1280, 0, 1280 + 64, 64));
    // Outside the scissor: still two triangles, no drawn area.
    const Lumra::FixedRect drawn = workload.currentFramebufferPair().drawColorRect;
    rdp->fillRect(2000, 0, 2064, 64);
    EXPECT_EQ(workload.currentFramebufferPair().drawColorRect, drawn);
    EXPECT_EQ(state->drawCall.triangleCount, 2u);
}

TEST_F(RDPModel, RawTrianglesGrowTheDrawnAreaToWholePixels) {
    openPair();
    rdp->setScissor(0, 0, 0, 1280, 960);
    const float positions[12] = {10.25f, 20.5f, 0, 1, 30.75f, 20.5f, 0, 1, 10.25f, 40.1f, 0, 1};
    const float texcoords[6] = {};
    const float colors[12] = {};
    rdp->drawTriangles(1, positions, texcoords, colors, 0, 0);
    EXPECT_EQ(workload.currentFramebufferPair().drawColorRect, Lumra::FixedRect(41, 82, 124, 164));
    const float broken[12] = {std::nanf(""), 0, 0, 1, 1e30f, 0, 0, 1, 0, 0, 0, 1};
    rdp->drawTriangles(1, broken, texcoords, colors, 0, 0);
    EXPECT_EQ(workload.currentFramebufferPair().drawColorRect, Lumra::FixedRect(41, 82, 124, 164));
    EXPECT_EQ(state->drawCall.triangleCount, 2u);
}

} // namespace

// What the texture cache answers the RDP.
class TileServices : public Lumra::StateServices {
public:
    std::uint64_t replaced = 0;
    void flush(Lumra::State&) override {}
    void checkFramebufferRAM(Lumra::State&) override {}
    bool hasReplacement(std::uint64_t hash) override { return hash == replaced; }
};

// A framebuffer manager with one framebuffer of 320 x 240 16-bit pixels, recording what
// the RDP asks of it.
class FakeTracker : public Lumra::FramebufferLoadTracker {
public:
    Framebuffer fb{0x100000, 640, 240, 5};
    bool regions = true;
    std::uint64_t marker = 1, nextCopy = 100;
    TileCopyMap map;
    std::deque<TMEMRange> ranges;
    std::vector<std::string> calls;

    static std::string text(const char* name, std::initializer_list<std::uint64_t> values) {
        std::string out = name;
        for (std::uint64_t v : values) out += " " + std::to_string(v);
        return out;
    }
    bool findMostRecentContaining(std::uint32_t start, std::uint32_t end, Framebuffer& out) override {
        calls.push_back(text("find", {start, end}));
        out = fb;
        return start < fb.address + fb.rowBytes * fb.height && end > fb.address;
    }
    bool computeTileRegion(const Framebuffer&, std::uint32_t start, std::uint32_t end, std::uint32_t lineTexels,
                           std::uint32_t rows, TileRegion& out) override {
        calls.push_back(text("region", {start, end, lineTexels, rows}));
        if (!regions || lineTexels == 0) return false;
        out = TileRegion{};
        out.address = fb.address;
        out.siz = 2;
        out.left = 4;
        out.top = 10;
        out.right = 4 + 64;
        out.bottom = 10 + rows;
        out.width = lineTexels;
        return true;
    }
    void clearTMEMRange(std::uint32_t start, std::uint32_t words, std::uint32_t mask) override {
        calls.push_back(text("clear", {start, words, mask}));
    }
    void recordTMEMLoad(std::uint32_t address, std::uint32_t tmemStart, std::uint32_t words, std::uint32_t mask,
                        bool upper, bool drawn, std::vector<TMEMRange*>* made) override {
        calls.push_back(text(made ? "record+" : "record", {address, tmemStart, words, mask, upper, drawn}));
        if (made == nullptr) return;
        made->clear();
        for (int half = 0; half < (upper ? 2 : 1); ++half) {
            ranges.push_back({tmemStart + 256u * half, tmemStart + words + 256u * half, {}, 0, drawn});
            made->push_back(&ranges.back());
        }
    }
    std::uint64_t currentMarker() override { return marker; }
    TileCopyMap& tileCopyMap(const Framebuffer&) override { return map; }
    std::uint64_t getTileCopy(std::uint32_t width, std::uint32_t height) override {
        calls.push_back(text("copy", {width, height}));
        return nextCopy++;
    }
    std::unordered_map<std::uint64_t, std::uint64_t> reinterpretations;
    std::vector<Reinterpretation> made;
    std::unordered_map<std::uint64_t, std::uint64_t>& reinterpretationMap() override { return reinterpretations; }
    Lumra::FramebufferOperation makeReinterpretTile(const Reinterpretation& r) override {
        made.push_back(r);
        Lumra::FramebufferOperation op;
        op.type = 2;
        return op;
    }
    Lumra::FramebufferOperation makeCreateTileCopy(std::uint64_t id, const TileRegion& region) override {
        Lumra::FramebufferOperation op;
        op.type = 1;
        op.payload.resize(8 + sizeof region);
        std::memcpy(op.payload.data(), &id, 8);
        std::memcpy(op.payload.data() + 8, &region, sizeof region);
        return op;
    }
};

// A whole background as one rectangle: the hash covers the RDRAM bytes of the tile load
// as they lie in host memory, then the four values of the caller; the framebuffer check
// asks the manager about the same range.
TEST_F(RDPModel, BackgroundTileHashAndFramebufferCheck) {
    for (std::uint32_t i = 0; i < 0x2000; i += 4) ram.setWord(0x100000 + i, i * 2654435761u);
    rdp->setTextureImage(0, 2, 64, 0x100000);  // 128 bytes a row
    rdp->setTile(7, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    const std::int32_t uls = 8, ult = 12, lrs = 8 + 4 * 31, lrt = 12 + 4 * 9;
    const std::uint32_t start = 0x100000 + 4 + 3 * 128, length = 9 * 128 + 7 * 8 + 8;
    std::vector<std::uint8_t> hashed(ram.host(start), ram.host(start) + length);
    const std::uint8_t a = 2, b = 0;
    const std::uint16_t c = 0x1234, d = 0xBEEF;
    hashed.push_back(a);
    hashed.push_back(b);
    hashed.insert(hashed.end(), reinterpret_cast<const std::uint8_t*>(&c), reinterpret_cast<const std::uint8_t*>(&c) + 2);
    hashed.insert(hashed.end(), reinterpret_cast<const std::uint8_t*>(&d), reinterpret_cast<const std::uint8_t*>(&d) + 2);
    const std::uint64_t expected = XXH3_64bits(hashed.data(), hashed.size());

    std::uint64_t hash = 0;
    EXPECT_FALSE(rdp->hashLoadForReplacement(7, uls, ult, lrs, lrt, a, b, c, d, hash));  // no texture cache
    EXPECT_EQ(hash, expected);
    TileServices services;
    services.replaced = expected;
    state->setServices(&services);
    hash = 0;
    EXPECT_TRUE(rdp->hashLoadForReplacement(7, uls, ult, lrs, lrt, a, b, c, d, hash));
    EXPECT_EQ(hash, expected);
    // A rectangle with its right edge left of its left one, or above its top, hashes nothing.
    hash = 7;
    EXPECT_FALSE(rdp->hashLoadForReplacement(7, lrs, ult, uls, lrt, a, b, c, d, hash));
    EXPECT_FALSE(rdp->hashLoadForReplacement(7, uls, lrt, lrs, ult, a, b, c, d, hash));
    // Nor does a region past the mapped RAM.
    rdp->setTextureImage(0, 2, 64, GuestRam::size - 256);
    EXPECT_FALSE(rdp->hashLoadForReplacement(7, uls, ult, lrs, lrt, a, b, c, d, hash));
    EXPECT_EQ(hash, 7u);
    state->setServices(nullptr);

    rdp->setTextureImage(0, 2, 64, 0x100000);
    EXPECT_FALSE(rdp->checkFramebufferLoad(7, uls, ult, lrs, lrt));  // no framebuffer manager
    FakeTracker tracker;
    state->setFramebufferTracker(&tracker);
    EXPECT_TRUE(rdp->checkFramebufferLoad(7, uls, ult, lrs, lrt));
    const auto range = [](std::uint32_t s, std::uint32_t e) { return FakeTracker::text("find", {s, e}); };
    EXPECT_EQ(tracker.calls, (std::vector<std::string>{range(start, start + length),
                                                       FakeTracker::text("region", {start, start + length, 64, 10})}));
    // A 32-bit RGBA tile counts its line in texels of both halves.
    tracker.calls.clear();
    rdp->setTile(7, 0, 3, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp->checkFramebufferLoad(7, uls, ult, lrs, lrt);
    ASSERT_EQ(tracker.calls.size(), 2u);
    EXPECT_NE(tracker.calls[1].find(" 64 10"), std::string::npos) << tracker.calls[1];
    // Without GPU copies nothing is asked.
    tracker.calls.clear();
    Lumra::EmulatorConfiguration config;
    config.framebuffer.copyWithGPU = false;
    state->emulatorConfig = &config;
    EXPECT_FALSE(rdp->checkFramebufferLoad(7, uls, ult, lrs, lrt));
    EXPECT_TRUE(tracker.calls.empty());
    state->setFramebufferTracker(nullptr);
}

// Loads from a framebuffer tell the manager which TMEM words they filled; a tile load
// that reads a framebuffer rectangle gets one tile copy per region and workload.
TEST_F(RDPModel, LoadsFromAFramebufferAreTracked) {
    FakeTracker tracker;
    state->setFramebufferTracker(&tracker);
    using T = FakeTracker;
    const std::uint32_t start = 0x100000 + 640 * 10 + 8;
    rdp->setTextureImage(0, 2, 320, 0x100000);
    rdp->setTile(0, 0, 2, 16, 32, 0, 0, 0, 0, 0, 0, 0);
    // 64 texels (16 words) by 16 rows from (4, 10).
    rdp->loadTile(0, 16, 40, 16 + 4 * 63, 40 + 4 * 15);
    const std::uint32_t end = start + 640 * 15 + 16 * 8;
    EXPECT_EQ(tracker.calls, (std::vector<std::string>{
                                 T::text("clear", {32, 16 * 15 + 16, 511}),
                                 T::text("find", {start, end}),
                                 T::text("region", {start, end, 64, 16}),
                                 T::text("record+", {0x100000, 32, 256, 511, 0, 1}),
                                 T::text("copy", {64, 16}),
                             }));
    ASSERT_EQ(state->pendingOperations.size(), 1u);
    ASSERT_EQ(tracker.ranges.size(), 1u);
    EXPECT_EQ(tracker.ranges[0].tileCopyId, 100u);
    EXPECT_EQ(tracker.ranges[0].region.bottom, 26u);

    // The same load again reuses the tile copy; a new marker makes another.
    tracker.calls.clear();
    rdp->loadTile(0, 16, 40, 16 + 4 * 63, 40 + 4 * 15);
    EXPECT_EQ(tracker.calls.size(), 4u);
    EXPECT_EQ(state->pendingOperations.size(), 1u);
    EXPECT_EQ(tracker.ranges[1].tileCopyId, 100u);
    tracker.marker = 2;
    rdp->loadTile(0, 16, 40, 16 + 4 * 63, 40 + 4 * 15);
    EXPECT_EQ(state->pendingOperations.size(), 2u);
    EXPECT_EQ(tracker.ranges[2].tileCopyId, 101u);

    // A block load is tile-shaped but has no rows: no region, no list.
    tracker.calls.clear();
    rdp->loadBlock(0, 0, 10, 255, 0);
    ASSERT_EQ(tracker.calls.size(), 4u);
    EXPECT_EQ(tracker.calls[0], T::text("clear", {32, 64, 511}));
    EXPECT_EQ(tracker.calls[3], T::text("record", {0x100000, 32, 64, 511, 0, 1}));
    // A palette load asks for no region; 16 entries fill 16 words.
    tracker.calls.clear();
    rdp->setTile(1, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp->loadTLUT(1, 0, 0, 4 * 15, 0);
    EXPECT_EQ(tracker.calls, (std::vector<std::string>{T::text("clear", {256, 16, 511}),
                                                       T::text("find", {0x100000, 0x100000 + 32}),
                                                       T::text("record", {0x100000, 256, 16, 511, 0, 1})}));
    // 32-bit RGBA: both halves, words of 255.
    tracker.calls.clear();
    rdp->setTextureImage(0, 3, 160, 0x100000);
    rdp->setTile(2, 0, 3, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp->loadTile(2, 0, 0, 4 * 31, 4 * 3);
    ASSERT_EQ(tracker.calls.size(), 5u);
    EXPECT_EQ(tracker.calls[0], T::text("clear", {0, (16 * 8 * 3 + 16 * 4) / 8, 255}));
    EXPECT_EQ(tracker.calls[3], T::text("record+", {0x100000, 0, 56, 255, 1, 1}));
    EXPECT_EQ(tracker.ranges.back().start, 256u);

    // Outside every framebuffer, and with GPU copies off, only the TMEM range is cleared.
    tracker.calls.clear();
    rdp->setTextureImage(0, 2, 320, 0x300000);
    rdp->loadTile(0, 0, 0, 4 * 63, 0);
    EXPECT_EQ(tracker.calls.size(), 2u);
    Lumra::EmulatorConfiguration config;
    config.framebuffer.copyWithGPU = false;
    state->emulatorConfig = &config;
    tracker.calls.clear();
    rdp->setTextureImage(0, 2, 320, 0x100000);
    rdp->loadTile(0, 0, 0, 4 * 63, 0);
    EXPECT_EQ(tracker.calls, (std::vector<std::string>{T::text("clear", {32, 16, 511})}));
    state->setFramebufferTracker(nullptr);
}

// The texture cache's side of draw-call textures, recording each request with the TMEM
// image it sees at that moment.
class RecordingTextureQueue : public Lumra::DrawCallTextureQueue {
public:
    const Lumra::RDP* rdp = nullptr;
    std::vector<std::string> calls;
    std::vector<std::array<std::uint8_t, 4096>> tmemSeen;
    std::uint64_t nextHash = 0x1000;
    void queueIfNew(std::uint64_t hash, std::uint16_t width, std::uint16_t height) override {
        calls.push_back("queue " + std::to_string(hash) + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    std::uint64_t hashTMEMAndQueue(const Lumra::TileDescriptor&, std::uint16_t address, std::uint16_t bytes,
                                   std::uint16_t width, std::uint16_t height, std::uint32_t tlut) override {
        calls.push_back("tmem " + std::to_string(address) + " " + std::to_string(bytes) + " " + std::to_string(width) +
                        "x" + std::to_string(height) + " " + std::to_string(tlut));
        tmemSeen.push_back(rdp->tmem);
        return nextHash++;
    }
    std::uint64_t hashTileAndQueue(const Lumra::TileDescriptor& tile, std::uint16_t width, std::uint16_t height,
                                   std::uint32_t tlut) override {
        calls.push_back("tile " + std::to_string(tile.tmem) + " " + std::to_string(width) + "x" +
                        std::to_string(height) + " " + std::to_string(tlut));
        tmemSeen.push_back(rdp->tmem);
        return nextHash++;
    }
};

// Each call's loads are replayed before its tiles are hashed, and only those: the
// texture a call sees is TMEM as its own loads left it.
TEST_F(RDPModel, DrawCallTexturesReplayEachCallsLoadsBeforeHashingItsTiles) {
    for (std::uint32_t i = 0; i < 0x1000; i += 4) ram.setWord(0x100000 + i, i * 0x9E3779B9u + 7);
    rdp->setTextureImage(0, 2, 32, 0x100000);
    rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp->loadTile(0, 0, 0, 4 * 31, 4 * 31);
    rdp->setTile(1, 0, 2, 8, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp->setTextureImage(0, 2, 32, 0x100800);
    rdp->loadBlock(1, 0, 0, 255, 256);
    Lumra::DrawData& d = workload.drawData;
    ASSERT_EQ(d.loadOperations.size(), 2u);

    // The oracle: the two loads run one after the other on a TMEM of its own.
    Lumra::RDP oracle(state.get());
    oracle.execute(Lumra::RDPLoadOperation::unpack(d.loadOperations[0]));
    const auto afterFirst = oracle.tmem;
    oracle.execute(Lumra::RDPLoadOperation::unpack(d.loadOperations[1]));
    const auto afterBoth = oracle.tmem;
    ASSERT_NE(afterFirst, afterBoth);

    workload.addFramebufferPair(0x200000, 0, 2, 320, 0x300000);
    Lumra::FramebufferPair& pair = workload.currentFramebufferPair();
    pair.addProjection(0, 1);
    d.callTiles.assign(4, Lumra::DrawCallTile{});
    auto tile = [&](std::size_t i, std::uint16_t tmem) -> Lumra::DrawCallTile& {
        Lumra::DrawCallTile& t = d.callTiles[i];
        t.valid = 1;
        t.tile.tmem = tmem;
        t.sampleWidth = 32;
        t.sampleHeight = 32;
        return t;
    };
    tile(0, 0);
    tile(2, 256).texture = 0xAB;  // a replacement hash of its own
    tile(3, 256).exceedsTMEM = 1;
    Lumra::DrawCall a, b;
    a.loadIndex = 0, a.loadCount = 1, a.tileIndex = 0, a.tileCount = 2;
    b.loadIndex = 1, b.loadCount = 1, b.tileIndex = 2, b.tileCount = 2;
    pair.addDrawCall(a);
    pair.addDrawCall(b);

    rdp->tmem.fill(0);
    RecordingTextureQueue queue;
    queue.rdp = rdp.get();
    std::uint32_t nextLoad = 0, nextTile = 0;
    Lumra::loadDrawCallTextures(*state, *rdp, workload, pair, nextLoad, nextTile, queue);
    EXPECT_EQ(queue.calls, (std::vector<std::string>{"tile 0 32x32 0", "queue 171 32x32", "tmem 0 4096 32x32 0"}));
    ASSERT_EQ(queue.tmemSeen.size(), 2u);
    EXPECT_EQ(queue.tmemSeen[0], afterFirst);
    EXPECT_EQ(queue.tmemSeen[1], afterBoth);
    EXPECT_EQ(d.callTiles[0].texture, 0x1000u);
    EXPECT_EQ(d.callTiles[1].texture, 0u);  // invalid: skipped
    EXPECT_EQ(d.callTiles[2].texture, 0xABu);
    EXPECT_EQ(d.callTiles[3].texture, 0x1001u);
    EXPECT_EQ(nextLoad, 2u);
    EXPECT_EQ(nextTile, 4u);
    EXPECT_EQ(std::memcmp(&rdp->loadOperationsByTMEM[0], &d.loadOperations[0], sizeof(Lumra::LoadOperation)), 0);
    EXPECT_EQ(std::memcmp(&rdp->loadOperationsByTMEM[256], &d.loadOperations[1], sizeof(Lumra::LoadOperation)), 0);
}

// A call without tiles keeps whatever tile index the draw state last gave it (a fill
// after the last frame's textured calls): it hashes nothing, and the next call's tile
// sees TMEM after that call's own load, not before it.
TEST_F(RDPModel, DrawCallTexturesOfACallWithoutTilesIgnoreItsLeftOverIndex) {
    for (std::uint32_t i = 0; i < 0x1000; i += 4) ram.setWord(0x100000 + i, i * 0x9E3779B9u + 7);
    rdp->setTextureImage(0, 2, 32, 0x100000);
    rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp->loadTile(0, 0, 0, 4 * 31, 4 * 31);
    Lumra::DrawData& d = workload.drawData;
    ASSERT_EQ(d.loadOperations.size(), 1u);
    // The oracle: the load over what the last frame's last load left.
    Lumra::RDP oracle(state.get());
    oracle.tmem.fill(0x33);
    oracle.execute(Lumra::RDPLoadOperation::unpack(d.loadOperations[0]));

    workload.addFramebufferPair(0x200000, 0, 2, 320, 0x300000);
    Lumra::FramebufferPair& pair = workload.currentFramebufferPair();
    pair.addProjection(0, 3);
    d.callTiles.assign(1, Lumra::DrawCallTile{});
    d.callTiles[0].valid = 1;
    d.callTiles[0].sampleWidth = 32;
    d.callTiles[0].sampleHeight = 32;
    Lumra::DrawCall fill, textured;
    for (std::uint32_t left : {1u, 5u}) {
        SCOPED_TRACE(left);
        pair.projections[0].drawCallCount = 0;
        fill.loadIndex = 0, fill.loadCount = 0, fill.tileIndex = left, fill.tileCount = 0;
        textured.loadIndex = 0, textured.loadCount = 1, textured.tileIndex = 0, textured.tileCount = 1;
        pair.addDrawCall(fill);
        pair.addDrawCall(textured);
        d.callTiles[0].texture = 0;
        rdp->tmem.fill(0x33);
        RecordingTextureQueue queue;
        queue.rdp = rdp.get();
        std::uint32_t nextLoad = 0, nextTile = 0;
        Lumra::loadDrawCallTextures(*state, *rdp, workload, pair, nextLoad, nextTile, queue);
        ASSERT_EQ(queue.tmemSeen.size(), 1u);
        EXPECT_EQ(queue.tmemSeen[0], oracle.tmem);
        EXPECT_EQ(nextTile, 1u);
        EXPECT_EQ(nextLoad, 1u);
    }
}

// A tile that samples a framebuffer in a smaller pixel size is reinterpreted into a
// tile copy, once per distinct source, steps and palette.
TEST_F(RDPModel, FramebufferTilesAreReinterpretedOncePerKey) {
    FakeTracker tracker;
    state->setFramebufferTracker(&tracker);
    Lumra::DrawData& d = workload.drawData;
    workload.addFramebufferPair(0x200000, 0, 2, 320, 0x300000);
    Lumra::FramebufferPair& pair = workload.currentFramebufferPair();
    pair.addProjection(0, 3);
    d.callTiles.assign(3, Lumra::DrawCallTile{});
    for (std::size_t i = 0; i < 3; ++i) {
        Lumra::DrawCallTile& t = d.callTiles[i];
        t.valid = 1;
        t.fromFramebuffer = 1;
        t.reinterpret = 1;
        t.texture = i < 2 ? 55 : 56;  // the source tile copy
        t.sourceSiz = 2;
        t.tile.siz = 1;
        t.tile.fmt = 2;
        t.tile.uls = 8;
        t.tlutMode = 0x8000;
        t.copyWidth = 64;
        t.copyHeight = 16;
    }
    Lumra::DrawCall call;
    call.tileIndex = 0;
    call.tileCount = 3;
    call.rectDsdx = 2 << 10;  // every second texel
    pair.addDrawCall(call);

    RecordingTextureQueue queue;
    queue.rdp = rdp.get();
    queue.nextHash = 0x77;
    std::uint32_t nextLoad = 0, nextTile = 0;
    Lumra::loadDrawCallTextures(*state, *rdp, workload, pair, nextLoad, nextTile, queue);
    // The palette is hashed for each tile; the first two tiles share every other value
    // of their key except the palette hash the recording queue hands out.
    EXPECT_EQ(queue.calls.size(), 3u);
    EXPECT_EQ(queue.calls[0], "tmem 2048 2048 0x0 32768");
    ASSERT_EQ(tracker.made.size(), 3u);
    const auto& r = tracker.made[0];
    EXPECT_EQ(r.sourceCopyId, 55u);
    EXPECT_EQ(r.newCopyId, 100u);
    EXPECT_EQ(r.texelMask[0], -2);
    EXPECT_EQ(r.texelShift[0], 0);
    EXPECT_EQ(r.ulScaleS, 0u);  // two source texels per tile texel reach uls / 4 = 2
    EXPECT_EQ(r.paletteHash, 0x77u);
    EXPECT_EQ(pair.startOperations.size(), 3u);
    EXPECT_EQ(d.callTiles[0].texture, 100u);
    EXPECT_EQ(d.callTiles[2].texture, 102u);

    // The same key again, with the palette hash it had, finds the copy made for it.
    queue.nextHash = 0x77;
    d.callTiles[0].texture = 55;
    nextTile = 0;
    pair.projections[0].drawCalls[0].tileCount = 1;
    Lumra::loadDrawCallTextures(*state, *rdp, workload, pair, nextLoad, nextTile, queue);
    EXPECT_EQ(tracker.made.size(), 3u);
    EXPECT_EQ(d.callTiles[0].texture, 100u);

    // Without the ULS fix the scale stays; an odd step keeps the masks.
    Lumra::EnhancementConfiguration config;
    config.framebuffer.reinterpretationFixULS = false;
    state->enhancementConfig = &config;
    d.callTiles[0].texture = 55;
    nextTile = 0;
    Lumra::loadDrawCallTextures(*state, *rdp, workload, pair, nextLoad, nextTile, queue);
    ASSERT_EQ(tracker.made.size(), 4u);
    EXPECT_EQ(tracker.made[3].ulScaleS, 1u);
    pair.projections[0].drawCalls[0].rectDsdx = 3 << 10;
    d.callTiles[0].texture = 55;
    nextTile = 0;
    Lumra::loadDrawCallTextures(*state, *rdp, workload, pair, nextLoad, nextTile, queue);
    ASSERT_EQ(tracker.made.size(), 5u);
    EXPECT_EQ(tracker.made[4].texelMask[0], -1);
    state->setFramebufferTracker(nullptr);
}
