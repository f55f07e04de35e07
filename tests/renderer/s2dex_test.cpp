// The 2D microcodes: lists and records built with the MIPS-side macros, cross-compiled,
// decoded through the recording doubles. Object loads and the control commands as
// golden traces; backgrounds as golden traces for the documented cases, and over random
// scaled backgrounds the strips must cover the visible frame exactly once with every
// load inside texture memory.
#include "decode_fixture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

namespace {

using renderer_test::DecodeFixture;
using Calls = std::vector<std::string>;

class S2DEXDecode : public DecodeFixture {
protected:
    S2DEXDecode() : DecodeFixture("S2DEX 1.07", S2DEX_LISTS_ELF) {}
};

class S2DEX2Decode : public DecodeFixture {
protected:
    S2DEX2Decode() : DecodeFixture("S2DEX2.fifo 2.08", S2DEX_LISTS_ELF) { rdp.calls.clear(); }

    // Fields of a background record by their byte offsets in the console's layout.
    void put16(const char* symbol, std::uint32_t offset, std::uint16_t value) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        ram.writeConsoleBytes(ram.symbol(symbol) + offset, b, 2);
    }
    void put8(const char* symbol, std::uint32_t offset, std::uint8_t value) {
        ram.writeConsoleBytes(ram.symbol(symbol) + offset, &value, 1);
    }
    void put32(const char* symbol, std::uint32_t offset, std::uint32_t value) {
        put16(symbol, offset, static_cast<std::uint16_t>(value >> 16));
        put16(symbol, offset + 2, static_cast<std::uint16_t>(value));
    }
    Calls scaled() {
        rdp.calls.clear();
        run("s2_scaled");
        return rdp.calls;
    }
};

TEST_F(S2DEXDecode, ObjectTextureLoadsFollowTheirRecordsAndStatusWords) {
    run("s_objects");
    EXPECT_EQ(rspCalls(), (Calls{"setObjRenderMode 0x8"}));
    EXPECT_EQ(rdpCalls(), (Calls{
                              "setTextureImage 0 2 256 0x1000",
                              "setTile 7 0 2 0 256 0 0 0 0 0 0 0",
                              "loadBlock 7 0 0 1020 256",
                              // The repeated block finds its status set: nothing.
                              // The load-and-draw form loads and draws nothing.
                              "setTextureImage 0 2 32 0x2000",
                              "setTile 7 0 2 8 128 0 0 0 0 0 0 0",
                              "loadTile 7 0 0 124 124",
                              "setTextureImage 0 2 16 0x3000",
                              "setTile 7 0 0 0 256 0 0 0 0 0 0 0",
                              "loadTLUT 7 0 0 60 0",
                              // A type without a load sets the image and tile only.
                              "setTextureImage 0 2 8 0x4000",
                              "setTile 7 0 2 0 0 0 0 0 0 0 0 0",
                          }));
    const Lumra::SpriteState& sprite = rsp.sprite;
    EXPECT_EQ(sprite.status[0], 0x1234u);
    EXPECT_EQ(sprite.status[1], 0x55u);
    EXPECT_EQ(sprite.status[2], 1u);
    EXPECT_EQ(sprite.status[3], 2u);
    EXPECT_TRUE(messageContains("status slot is out of range (4)"));
    // The record buffer holds the last record copied (the refused one), in host word
    // order as RAM holds it.
    EXPECT_EQ(std::memcmp(sprite.objectData, ram.host(ram.symbol("s_txtr_bad_slot")), 24), 0);
}

TEST_F(S2DEXDecode, TextureRectangleNeedsItsHalfWordsAndStatusMoveWordIsIgnored) {
    run("s_control");
    EXPECT_EQ(rdpCalls(), (Calls{"texRect 16 20 144 84 2 32 64 1024 512 0"}));
    EXPECT_EQ(rspCalls(), (Calls{"setSegment 5 0x200000", "setOtherModeH 2 12 0x2000"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(S2DEXDecode, TheTaskStartClearsTheObjectRenderMode) {
    interpreter->loadMicrocode(textAddress, dataAddress, true);
    EXPECT_EQ(rspCalls(), (Calls{"setObjRenderMode 0x0"}));
    ASSERT_NE(interpreter->currentGBI(), nullptr);
    EXPECT_EQ(interpreter->currentGBI()->family, Lumra::GBIFamily::S2DEX);
}

TEST_F(S2DEX2Decode, HooksClearTheSpriteStateAndTheTableFollowsTheF3DEX2Numbering) {
    rsp.sprite.status[2] = 7;
    rsp.sprite.objectData[5] = 1;
    rsp.calls.clear();
    interpreter->loadMicrocode(textAddress, dataAddress, false);
    EXPECT_EQ(rspCalls(), (Calls{"setObjRenderMode 0x0"}));
    EXPECT_EQ(rsp.sprite.status[2], 0u);
    EXPECT_EQ(rsp.sprite.objectData[5], 0u);
    EXPECT_EQ(rsp.sprite.loadFlag, 0x80u);

    rsp.calls.clear();
    run("s2_control");
    EXPECT_EQ(rspCalls(), (Calls{"setObjRenderMode 0xA", "setSegment 5 0x200000"}));
    EXPECT_EQ(rdpCalls(), (Calls{
                              "setTextureImage 0 2 32 0x2000",
                              "setTile 7 0 2 8 128 0 0 0 0 0 0 0",
                              "loadTile 7 0 0 124 124",
                              "texRect 16 20 144 84 2 32 64 1024 512 0",
                          }));
}

TEST_F(S2DEX2Decode, CopyBackgroundDrawsWholeStripsOnly) {
    run("s2_copy");
    EXPECT_EQ(rspCalls(), (Calls{"setTextureImage 0 2 320 0x6010000"}));
    // 50 lines in strips of 16: three strips, the last two lines are not drawn.
    EXPECT_EQ(rdpCalls(), (Calls{
                              "setTile 7 0 2 80 0 0 0 0 0 0 0 0",
                              "setTile 0 0 2 80 0 0 0 0 0 0 0 0",
                              "hashLoadForReplacement 7 0 0 1276 196 2 0 0 0",
                              "checkFramebufferLoad 7 0 0 1276 196",
                              "setTileSize 0 0 0 1276 60",
                              "loadTile 7 0 0 1276 60",
                              "texRect 0 0 1276 60 0 0 0 4096 1024 0",
                              "loadTile 7 0 64 1276 124",
                              "texRect 0 64 1276 124 0 0 0 4096 1024 0",
                              "loadTile 7 0 128 1276 188",
                              "texRect 0 128 1276 188 0 0 0 4096 1024 0",
                          }));
}

TEST_F(S2DEX2Decode, CopyBackgroundOfAColourIndexedImageUsesHalfStrips) {
    put8("s2_bg_copy", 22, 2);  // colour-indexed
    put8("s2_bg_copy", 23, 1);  // 8-bit
    run("s2_copy");
    int strips = 0;
    for (const std::string& call : rdpCalls()) strips += call.rfind("texRect ", 0) == 0;
    EXPECT_EQ(strips, 6);  // 50 lines in strips of 8
    EXPECT_NE(std::find(rdp.calls.begin(), rdp.calls.end(), "texRect 0 160 1276 188 0 0 0 4096 1024 0"),
              rdp.calls.end());
}

TEST_F(S2DEX2Decode, CopyBackgroundWithAReplacementIsOneRectangleInAGroup) {
    rdp.replacementFound = true;
    rdp.replacementHash = 0xABC;
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    run("s2_copy");
    const Calls& calls = rdp.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.begin() + 3, calls.end()), (Calls{
                                                         "setTileReplacementHash 0 0xABC",
                                                         "setTileSize 0 0 0 1276 196",
                                                         "loadTile 7 0 0 1276 196",
                                                         "texRect 0 0 1276 196 0 0 0 4096 1024 0",
                                                         "setTileReplacementHash 0 0x0",
                                                     }));
    EXPECT_EQ(state->group.tag, 0u);  // closed again
}

TEST_F(S2DEX2Decode, CopyBackgroundWithAStripHeightOfZeroIsRefused) {
    put16("s2_bg_copy", 30, 0);
    run("s2_copy");
    for (const std::string& call : rdpCalls()) EXPECT_NE(call.rfind("loadTile", 0), 0u) << call;
    EXPECT_TRUE(messageContains("strip height of 0"));
}

TEST_F(S2DEX2Decode, ScaledBackgroundGoldenTrace) {
    // 64 x 32 pixels at scale 1 over a frame of the same size: the covered frame is one
    // texel short in each direction; 17 words per line, 30 rows per load.
    EXPECT_EQ(scaled(), (Calls{
                            "setTile 7 0 2 17 0 0 0 0 0 0 0 0",
                            "setTile 0 0 2 17 0 0 1 1 15 15 0 0",
                            "setTextureImage 0 2 64 0x20000",
                            "setTileSize 0 0 0 256 128",
                            "hashLoadForReplacement 7 0 0 256 128 2 0 0 0",
                            "checkFramebufferLoad 7 0 0 256 128",
                            "setTileSize 0 0 0 0 0",
                            "setTextureImage 0 2 64 0x20000",
                            "loadTile 7 0 0 256 119",
                            "texRect 0 0 252 120 0 0 0 1024 1024 0",
                            "setTextureImage 0 2 64 0x20F00",
                            "loadTile 7 0 0 256 7",
                            "texRect 0 120 252 124 0 0 0 1024 1024 0",
                        }));
}

TEST_F(S2DEX2Decode, ScaledBackgroundWrappingAtTheImageBottomKeepsItsStrips) {
    // 64 x 40 pixels from row 25 and texel 3, magnified by 1024/700, with a filtering row:
    // the second strip wraps at the image bottom and its rows wrap in s. Recorded before
    // the row wrapping was made to hold for far origins; a normal image must not change.
    put16("s2_bg_scaled", 0, 3 << 5);
    put16("s2_bg_scaled", 8, 25 << 5);
    put16("s2_bg_scaled", 10, 40 << 2);
    put16("s2_bg_scaled", 14, 200 << 2);
    put16("s2_bg_scaled", 30, 700);
    rsp.objRenderMode = 8;
    EXPECT_EQ(scaled(), (Calls{
                            "setTile 7 0 2 17 0 0 0 0 0 0 0 0",
                            "setTile 0 0 2 17 0 0 1 1 15 15 0 0",
                            "setTextureImage 0 2 64 0x20C00",
                            "setTileSize 0 96 19 352 179",
                            "hashLoadForReplacement 7 96 19 352 179 2 0 0 0",
                            "checkFramebufferLoad 7 96 19 352 179",
                            "setTileSize 0 0 0 0 0",
                            "setTextureImage 0 2 64 0x20C00",
                            "loadTile 7 0 0 256 23",
                            "texRect 0 0 252 24 0 96 19 1024 700 0",
                            "setTile 7 0 2 17 170 0 0 0 0 0 0 0",
                            "setTextureImage 0 2 64 0x1FF80",
                            "loadTile 7 0 0 256 79",
                            "setTile 7 0 2 17 186 0 0 0 0 0 0 0",
                            "setTextureImage 0 2 64 0x20000",
                            "loadTile 7 0 0 0 3",
                            "setTile 7 0 2 17 170 0 0 0 0 0 0 0",
                            "setTextureImage 0 2 64 0x21380",
                            "loadTile 7 0 0 240 3",
                            "setTile 7 0 2 17 0 0 0 0 0 0 0 0",
                            "setTextureImage 0 2 64 0x20E80",
                            "loadTile 7 0 0 256 39",
                            "texRect 0 24 252 192 0 96 0 1024 700 0",
                            "setTextureImage 0 2 64 0x20900",
                            "loadTile 7 0 0 256 31",
                            "texRect 0 192 252 232 0 96 0 1024 700 0",
                        }));
}

TEST_F(S2DEX2Decode, ScaledBackgroundDocumentedCases) {
    // A horizontal scale of 0 acts as 1.
    put16("s2_bg_scaled", 28, 0);
    const Calls zero = scaled();
    put16("s2_bg_scaled", 28, 1);
    EXPECT_EQ(zero, scaled());
    EXPECT_FALSE(zero.empty());
    put16("s2_bg_scaled", 28, 1 << 10);

    // Entirely outside the scissor: nothing at all.
    rdp.scissor = Lumra::FixedRect(400, 0, 800, 400);
    EXPECT_EQ(scaled(), Calls{});
    rdp.scissor = Lumra::FixedRect(0, 0, 1280, 960);

    // With the mismatch fix on, a bilinear object mode over a point-sampling RDP loads
    // as the point mode does; with the fix off, or a bilinear RDP, it does not.
    Lumra::EnhancementConfiguration config;
    state->enhancementConfig = &config;
    rsp.objRenderMode = 0;
    const Calls point = scaled();
    rsp.objRenderMode = 8;
    rdp.otherModeHighWord = 0;
    EXPECT_EQ(scaled(), point);
    rdp.otherModeHighWord = 0x2000;
    const Calls bilinear = scaled();
    EXPECT_NE(bilinear, point);
    config.s2dex.fixBilerpMismatch = false;
    rdp.otherModeHighWord = 0;
    EXPECT_EQ(scaled(), bilinear);
    // The extra row for filtering leaves 29 rows per load instead of 30.
    EXPECT_NE(std::find(bilinear.begin(), bilinear.end(), "texRect 0 0 252 116 0 0 0 1024 1024 0"), bilinear.end());

    // Without the fast path the replacement check is not made.
    config.s2dex.framebufferFastPath = false;
    for (const std::string& call : scaled()) EXPECT_NE(call.rfind("hashLoad", 0), 0u);
}

TEST_F(S2DEX2Decode, ScaledBackgroundWithoutImageRowsIsRefused) {
    put16("s2_bg_scaled", 10, 2);  // half a line
    EXPECT_EQ(scaled(), Calls{});
    EXPECT_TRUE(messageContains("no image rows"));
}

struct Tile7 {
    int siz = 0, line = 0, tmem = 0;
};

std::vector<int> numbers(const std::string& call) {
    std::istringstream in(call);
    std::string name;
    in >> name;
    std::vector<int> out;
    for (long long v; in >> v;) out.push_back(static_cast<int>(v));
    return out;
}

TEST_F(S2DEX2Decode, RandomScaledBackgroundsCoverTheVisibleFrameOnceWithinTextureMemory) {
    std::mt19937 random(2024);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int drawnCases = 0;
    for (int round = 0; round < 1000; ++round) {
        const int widthPx = uniform(1, 320), heightPx = uniform(1, 240);
        const int imageW = 4 * widthPx, imageH = 4 * heightPx;
        const int frameX = 4 * uniform(-100, 300), frameY = 4 * uniform(-100, 240);
        const int frameW = 4 * uniform(1, 320), frameH = 4 * uniform(1, 240);
        const int sw = uniform(128, 8192), sh = uniform(128, 8192);
        const int kind = uniform(0, 3);  // RGBA16, CI8, CI4, I8
        const std::uint8_t fmt = kind == 0 ? 0 : kind == 3 ? 4 : 2;
        const std::uint8_t siz = kind == 0 ? 2 : kind == 2 ? 0 : 1;
        const bool flip = uniform(0, 1);
        put16("s2_bg_scaled", 0, static_cast<std::uint16_t>(uniform(0, widthPx * 32 - 1)));
        put16("s2_bg_scaled", 2, static_cast<std::uint16_t>(imageW));
        put16("s2_bg_scaled", 4, static_cast<std::uint16_t>(frameX));
        put16("s2_bg_scaled", 6, static_cast<std::uint16_t>(frameW));
        put16("s2_bg_scaled", 8, static_cast<std::uint16_t>(uniform(0, heightPx * 32 - 1)));
        put16("s2_bg_scaled", 10, static_cast<std::uint16_t>(imageH));
        put16("s2_bg_scaled", 12, static_cast<std::uint16_t>(frameY));
        put16("s2_bg_scaled", 14, static_cast<std::uint16_t>(frameH));
        put8("s2_bg_scaled", 22, fmt);
        put8("s2_bg_scaled", 23, siz);
        put16("s2_bg_scaled", 26, flip ? 1 : 0);
        put16("s2_bg_scaled", 28, static_cast<std::uint16_t>(sw));
        put16("s2_bg_scaled", 30, static_cast<std::uint16_t>(sh));
        put32("s2_bg_scaled", 32, static_cast<std::uint32_t>(uniform(-heightPx * 32, heightPx * 32)));
        const int sulx = 4 * uniform(0, 160), suly = 4 * uniform(0, 120);
        rdp.scissor = Lumra::FixedRect(sulx, suly, sulx + 4 * uniform(1, 320), suly + 4 * uniform(1, 240));
        rsp.objRenderMode = uniform(0, 1) ? 8 : 0;
        messages.clear();
        const Calls calls = scaled();
        const std::string context = "round " + std::to_string(round);

        // The visible frame: the frame part the scaled image covers, inside the scissor.
        const int ch = (((imageH << 10) / sh) - 1) & ~3, cw = (((imageW << 10) / sw) - 1) & ~3;
        const int drawH = frameH - std::max(frameH - ch, 0), cutW = std::max(frameW - cw, 0);
        const int drawW = frameW - cutW;
        const int x0 = frameX + (flip ? cutW : 0);
        const int top = std::max(frameY, rdp.scissor.uly), bottom = std::min(frameY + drawH, rdp.scissor.lry);
        const int left = std::max(x0, rdp.scissor.ulx), right = std::min(x0 + drawW, rdp.scissor.lrx);

        Tile7 tile7;
        const int budget = fmt == 2 ? 256 : 512;
        int expectedTop = top;
        int rects = 0;
        for (const std::string& call : calls) {
            const std::vector<int> n = numbers(call);
            if (call.rfind("setTile 7 ", 0) == 0) {
                tile7 = {n[2], n[3], n[4]};
            } else if (call.rfind("loadTile 7 ", 0) == 0) {
                const int wordsPerRow = (((n[3] >> 2) - (n[1] >> 2)) >> (4 - tile7.siz)) + 1;
                const int rows = (n[4] >> 2) - (n[2] >> 2) + 1;
                EXPECT_GE(rows, 1) << context << ' ' << call;
                EXPECT_LE(tile7.tmem + tile7.line * (rows - 1) + wordsPerRow, budget) << context << ' ' << call;
            } else if (call.rfind("texRect ", 0) == 0) {
                rects += 1;
                EXPECT_EQ(n[0], left) << context;
                EXPECT_EQ(n[2], right) << context;
                EXPECT_EQ(n[1], expectedTop) << context << ' ' << call;
                EXPECT_GT(n[3], n[1]) << context << ' ' << call;
                expectedTop = n[3];
            }
        }
        if (bottom > top && right > left) {
            drawnCases += 1;
            EXPECT_GT(rects, 0) << context;
            EXPECT_EQ(expectedTop, bottom) << context;
        } else {
            EXPECT_EQ(rects, 0) << context;
        }
        EXPECT_TRUE(messages.empty()) << context << ": " << (messages.empty() ? "" : messages[0]);
    }
    EXPECT_GT(drawnCases, 150);
}

// A row origin far from the image (a fuzzed record) once left the strips with a negative
// count of rows before the image bottom: each strip loaded tens of thousands of rows more
// than the last, 367,517 rows for 400 lines, at texture-memory addresses past its end.
// Every load stays inside texture memory, a strip loads no more words than it holds, and
// the strips still cover the visible frame once.
TEST_F(S2DEX2Decode, ScaledBackgroundFarFromItsRowOriginLoadsOnlyWhatTextureMemoryHolds) {
    const std::pair<std::uint32_t, std::uint16_t> fields[] = {
        {0, 21100}, {2, 8489}, {4, 0}, {6, 53400}, {8, 4655}, {10, 2806}, {12, 0}, {14, 4355}, {26, 0}, {28, 51374}, {30, 1521}};
    for (const auto& [offset, value] : fields) put16("s2_bg_scaled", offset, value);
    put8("s2_bg_scaled", 22, 2);  // CI4
    put8("s2_bg_scaled", 23, 0);
    put32("s2_bg_scaled", 32, 2015869690u);
    rdp.scissor = Lumra::FixedRect(0, 0, 4095, 4095);
    const Calls calls = scaled();
    ASSERT_FALSE(calls.empty());
    Tile7 tile7;
    int rects = 0, loads = 0, expectedTop = 0;
    long long wordsLoaded = 0;
    for (const std::string& call : calls) {
        const std::vector<int> n = numbers(call);
        if (call.rfind("setTile 7 ", 0) == 0) {
            tile7 = {n[2], n[3], n[4]};
        } else if (call.rfind("loadTile 7 ", 0) == 0) {
            const int wordsPerRow = (((n[3] >> 2) - (n[1] >> 2)) >> (4 - tile7.siz)) + 1;
            const int rows = (n[4] >> 2) - (n[2] >> 2) + 1;
            EXPECT_LE(tile7.tmem + tile7.line * (rows - 1) + wordsPerRow, 256) << call;
            wordsLoaded += static_cast<long long>(rows) * wordsPerRow;
            loads += 1;
        } else if (call.rfind("texRect ", 0) == 0) {
            EXPECT_EQ(n[1], expectedTop) << call;
            expectedTop = n[3];
            rects += 1;
        }
    }
    // 134 words a line: one row and a filtering row fit the 256 words of a palette image.
    EXPECT_EQ(tile7.line, 134);
    EXPECT_GT(rects, 100);
    EXPECT_LE(wordsLoaded, 256LL * rects);
    EXPECT_LE(loads, 5 * rects);
    // Down to the scaled image's bottom: (2806 << 10) / 1521 - 1, in whole quarters.
    EXPECT_EQ(expectedTop, 1888);
}

} // namespace

