// TMEM loads: the commands record an operation and test it against the open
// framebuffer pair; replaying the operation writes TMEM byte for byte.
#include "lumra/core/draw_attribute.h"
#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"

#include <algorithm>
#include <xxhash.h>

namespace Lumra {

namespace {

// Describes how a load treats memory. A 32-bit RGBA load is split over the two 2048-byte halves of
// TMEM, so it wraps at 2048 rather than 4096.
struct LoadShape {
    bool rgba32;
    std::uint32_t size;  // TMEM bytes the load wraps in
    std::uint32_t stride;
};

LoadShape shapeOf(const TileDescriptor& t, const TextureImage& img) {
    const bool rgba32 = t.fmt == 0 && t.siz == 3;
    // The pixel size code is a power of two in half bytes, hence the shift left by siz and right
    // by one. A 320-wide image with siz 2 has (320 << 2) >> 1 = 640 bytes per row.
    return {rgba32, rgba32 ? 2048u : 4096u, (static_cast<std::uint32_t>(img.width) << img.siz) >> 1};
}

// Tile coordinates are in quarter texels, so >> 2 drops the fraction. With siz 2 and a stride of
// 640, uls = 32 and ult = 8 mean texel 8 of row 2, which is 16 + 1280 = 1296 bytes into the image.
std::uint32_t tileStart(const TextureImage& img, std::uint32_t stride, std::uint16_t uls, std::uint16_t ult) {
    return img.address + ((static_cast<std::uint32_t>(uls >> 2) << img.siz) >> 1) +
           static_cast<std::uint32_t>(ult >> 2) * stride;
}

} // namespace

// The xor with 3 reverses the byte order inside each 32-bit word, which is how the RAM array is
// stored. The limit is tested before the xor, so rdramSize has to be a multiple of 4 for the
// swapped index to stay inside.
std::uint8_t RDP::ramByte(std::uint32_t address) const {
    // Bytes outside the mapped RAM read as zero rather than past it.
    return address < state->rdramSize ? state->rdram[address ^ 3] : 0;
}

// Takes copies of the tile and texture image, so later setTile() or setTextureImage() calls cannot
// alter a recorded load. The tile index must already be masked to 0..7, which the three load
// commands do.
void RDP::recordLoad(RDPLoadOperation::Type type, std::uint8_t tile, std::uint16_t uls, std::uint16_t ult,
                     std::uint16_t lrs, std::uint16_t lrt) {
    if (state->workload != nullptr) {
        RDPLoadOperation op;
        op.type = type;
        op.tile = tiles[tile];
        op.textureImage = textureImage;
        op.tileIndex = tile;
        op.uls = uls;
        op.ult = ult;
        op.lrs = lrs;
        op.lrt = lrt;
        state->workload->drawData.loadOperations.push_back(op.pack());
    }
    state->markAttributeChanged(DrawAttribute::Texture);
}

// The bounds are read back from the tile rather than from the arguments, so the 16-bit values
// stored by setTileSize() are what gets tested and recorded.
void RDP::loadTile(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) {
    tile &= 7;
    setTileSize(tile, uls, ult, lrs, lrt);
    const TileDescriptor& t = tiles[tile];
    if (t.lrs < t.uls) return;
    // Passing true tests for overlap and updates tracking without writing TMEM. It must come
    // before recordLoad(), because an overlap submits the pending draw call, which should not
    // follow the new load.
    loadTileToTMEM(t, textureImage, true);
    recordLoad(RDPLoadOperation::Tile, tile, t.uls, t.ult, t.lrs, t.lrt);
}

// The fifth argument is dxt, and it travels in the tile's lrt field until loadBlockToTMEM() reads
// it back. Block coordinates are whole texels, and a last texel of 2048 or more is rejected.
void RDP::loadBlock(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t dxt) {
    tile &= 7;
    setTileSize(tile, uls, ult, lrs, dxt);
    const TileDescriptor& t = tiles[tile];
    if (t.lrs < t.uls || t.lrs >= 2048) return;
    loadBlockToTMEM(t, textureImage, true);
    recordLoad(RDPLoadOperation::Block, tile, t.uls, t.ult, t.lrs, t.lrt);
}

void RDP::loadTLUT(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) {
    tile &= 7;
    setTileSize(tile, uls, ult, lrs, lrt);
    const TileDescriptor& t = tiles[tile];
    // No bounds test is needed beforehand, since loadTLUTToTMEM() returns by itself for empty
    // rectangles. Such a load is still recorded, and replaying it writes nothing.
    loadTLUTToTMEM(t, textureImage, true);
    recordLoad(RDPLoadOperation::TLUT, tile, t.uls, t.ult, t.lrs, t.lrt);
}

// Replays a load from the tile and image saved in the operation, not from the current ones. The
// source bytes are read from RDRAM now, so the RAM must hold the intended texture at replay time.
void RDP::execute(const RDPLoadOperation& op) {
    switch (op.type) {
    case RDPLoadOperation::Tile: loadTileToTMEM(op.tile, op.textureImage, false); break;
    case RDPLoadOperation::Block: loadBlockToTMEM(op.tile, op.textureImage, false); break;
    case RDPLoadOperation::TLUT: loadTLUTToTMEM(op.tile, op.textureImage, false); break;
    default: break;
    }
}

void RDP::loadTileToTMEM(const TileDescriptor& t, const TextureImage& img, bool trackOnly) {
    const LoadShape shape = shapeOf(t, img);
    // Computed as a signed value so that an inverted rectangle shows up as negative instead of as
    // a huge row count.
    const std::int32_t rowsMinus1 = (t.lrt >> 2) - (t.ult >> 2);
    // A last row above the first, or a last texel left of the first, loads nothing.
    if (rowsMinus1 < 0 || t.lrs < t.uls) return;
    std::uint32_t rows = static_cast<std::uint32_t>(rowsMinus1) + 1;
    // Counts 8-byte source words. With siz 2 a word holds four texels, so texels 0 to 31 give (31
    // >> 2) + 1 = 8 words.
    const std::uint32_t wordsPerRow = ((static_cast<std::uint32_t>(t.lrs >> 2) - (t.uls >> 2)) >> (4 - t.siz)) + 1;
    std::uint32_t src = tileStart(img, shape.stride, t.uls, t.ult);
    if (trackOnly) {
        // An exclusive end: the last row counts just the words it reads, not a full stride. For 32
        // rows of 8 words with a stride of 640 the range is 640 * 31 + 64 = 19904 bytes.
        const std::uint32_t end = src + shape.stride * static_cast<std::uint32_t>(rowsMinus1) + wordsPerRow * 8;
        checkLoadOverlap(src, end);
        // Measured in 8-byte TMEM words. For 32-bit texels half of every source word goes to the
        // upper half of TMEM, so it takes 4 bytes here and the mask wraps at 256 words instead of
        // 512.
        const std::uint32_t tmemWords =
            (static_cast<std::uint32_t>(t.line) * 8 * static_cast<std::uint32_t>(rowsMinus1) +
             wordsPerRow * (shape.rgba32 ? 4 : 8)) >> 3;
        const std::uint32_t mask = shape.rgba32 ? 255 : 511;
        // Old tracking for this range goes first, even if the new data turns out not to come from
        // a framebuffer. Clearing after trackFramebufferLoad() would erase the entry it had just
        // recorded.
        if (state->framebufferTracker != nullptr) state->framebufferTracker->clearTMEMRange(t.tmem, tmemWords, mask);
        trackFramebufferLoad(t.tmem, tmemWords, mask, src, end,
                             static_cast<std::uint32_t>(t.line) << (4 - (t.siz & 3) + (shape.rgba32 ? 1 : 0)), rows,
                             shape.rgba32, true);
        return;
    }
    const std::uint32_t lineBytes = static_cast<std::uint32_t>(t.line) * 8;
    const std::uint32_t rowBytes = wordsPerRow * (shape.rgba32 ? 4 : 8);
    std::uint32_t pos = (static_cast<std::uint32_t>(t.tmem) * 8) & (shape.rgba32 ? 0x7F8u : 0xFF8u);
    std::uint32_t swap = 0;
    // Rows that later rows of the same load overwrite are not copied.
    if (lineBytes != 0 && lineBytes >= rowBytes) {
        const std::uint32_t fit = (lineBytes + shape.size - 1) / lineBytes;
        if (fit < rows) {
            const std::uint32_t k = rows - fit;
            src += k * shape.stride;
            pos = (static_cast<std::uint32_t>(t.tmem) * 8 + k * lineBytes) & (shape.size - 8);
            // Odd rows have the 4-byte halves of each word exchanged, so the parity of the skipped
            // rows decides how the first copied row starts.
            swap = (k & 1) ? 4 : 0;
            rows = fit;
        }
    } else if (rows > 1) {
        // Rows that overlap the next one: the last `keep` of them cover all of TMEM (or,
        // without a line stride, the same bytes), so the rows before them change nothing.
        const std::uint32_t covered = std::min(rowBytes, shape.size);
        // For 256-byte rows placed 64 bytes apart in 4096 bytes, keep is (4096 - 256 + 63) / 64 +
        // 1 = 61, and those rows span 60 * 64 + 256 = 4096 bytes.
        const std::uint32_t keep =
            (lineBytes == 0 || covered >= shape.size) ? 1 : (shape.size - covered + lineBytes - 1) / lineBytes + 1;
        if (keep < rows) {
            const std::uint32_t k = rows - keep;
            src += k * shape.stride;
            // Masking with size - 8 wraps the position and keeps it a multiple of 8, which the
            // swap by xor depends on.
            pos = (static_cast<std::uint32_t>(t.tmem) * 8 + k * lineBytes) & (shape.size - 8);
            swap = (k & 1) ? 4 : 0;
            rows = keep;
        }
    }
    // Words past TMEM's size wrap onto the row's own first words: only the last ones stay.
    const std::uint32_t wordBytes = shape.rgba32 ? 4 : 8;
    // A row of 600 words in the 512-word layout skips its first 88, because words 512 to 599 would
    // land on top of them.
    const std::uint32_t skippedWords = wordsPerRow > shape.size / wordBytes ? wordsPerRow - shape.size / wordBytes : 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
        // The destination skips wordBytes per word while the source skips 8, since a 32-bit load
        // puts half of each source word in the other half of TMEM.
        std::uint32_t a = (pos + skippedWords * wordBytes) & (shape.size - 1), s = src + skippedWords * 8;
        for (std::uint32_t w = skippedWords; w < wordsPerRow; ++w) {
            if (!shape.rgba32) {
                for (std::uint32_t i = 0; i < 8; ++i) tmem[((a + i) ^ swap) & 0xFFF] = ramByte(s + i);
                a = (a + 8) & 0xFFF;
            } else {
                // The eight source bytes are two RGBA texels. Red and green (offsets 0, 1, 4, 5)
                // go to the lower half, and blue and alpha, two bytes further on, go to the same
                // place in the upper half through | 0x800.
                const std::uint8_t order[4] = {0, 1, 4, 5};
                for (std::uint32_t i = 0; i < 4; ++i) {
                    tmem[((a + i) ^ swap) & 0x7FF] = ramByte(s + order[i]);
                    tmem[(((a + i) ^ swap) & 0x7FF) | 0x800] = ramByte(s + order[i] + 2);
                }
                a = (a + 4) & 0x7FF;
            }
            s += 8;
        }
        src += shape.stride;
        pos = (pos + lineBytes) & (shape.size - 1);
        // Toggles on every row, so the exchange of 4-byte halves applies to alternate rows.
        swap ^= 4;
    }
}

// Copies one continuous run of words and uses dxt to decide where a new texture line begins, as
// the block has no rectangle to take rows from.
void RDP::loadBlockToTMEM(const TileDescriptor& t, const TextureImage& img, bool trackOnly) {
    const LoadShape shape = shapeOf(t, img);
    if (t.lrs < t.uls) return;
    // For 1024 texels of siz 2, lrs is 1023 and the count is (1023 >> 2) + 1 = 256 words, or 2048
    // bytes.
    const std::uint32_t words = ((static_cast<std::uint32_t>(t.lrs) - t.uls) >> (4 - t.siz)) + 1;
    // Unlike tileStart(), there is no >> 2, because block coordinates have no fraction bits.
    std::uint32_t s = img.address + ((static_cast<std::uint32_t>(t.uls) << img.siz) >> 1) +
                      static_cast<std::uint32_t>(t.ult) * shape.stride;
    if (trackOnly) {
        checkLoadOverlap(s, s + words * 8);
        const std::uint32_t tmemWords = (words * (shape.rgba32 ? 4 : 8)) >> 3;
        const std::uint32_t mask = shape.rgba32 ? 255 : 511;
        if (state->framebufferTracker != nullptr) state->framebufferTracker->clearTMEMRange(t.tmem, tmemWords, mask);
        // The zeros stand for line length and row count, which a block load does not state.
        trackFramebufferLoad(t.tmem, tmemWords, mask, s, s + words * 8, 0, 0, shape.rgba32, true);
        return;
    }
    const std::uint32_t step = shape.rgba32 ? 4 : 8;
    const std::uint32_t wrap = shape.rgba32 ? 0x7FF : 0xFFF;
    const std::uint32_t dxt = t.lrt;
    std::uint32_t pos = (static_cast<std::uint32_t>(t.tmem) * 8) & (shape.rgba32 ? 0x7F8u : 0xFF8u);
    std::uint32_t swap = 0, acc = 0;
    for (std::uint32_t n = 0; n < words; ++n) {
        if (!shape.rgba32) {
            for (std::uint32_t i = 0; i < 8; ++i) tmem[((pos + i) ^ swap) & 0xFFF] = ramByte(s + i);
        } else {
            const std::uint8_t order[4] = {0, 1, 4, 5};
            for (std::uint32_t i = 0; i < 4; ++i) {
                tmem[((pos + i) ^ swap) & 0x7FF] = ramByte(s + order[i]);
                tmem[(((pos + i) ^ swap) & 0x7FF) | 0x800] = ramByte(s + order[i] + 2);
            }
        }
        s += 8;
        acc += dxt;
        // A total of 2048 marks one finished line. With dxt = 256 the swap flips after every 8
        // words, while a dxt of 0 never flips it. A loop is needed because a dxt above 2048 can
        // finish several lines in one word, and each has to toggle the swap and add the line
        // stride.
        while (acc >= 2048) {
            pos += static_cast<std::uint32_t>(t.line) * 8;
            swap ^= 4;
            acc -= 2048;
        }
        // The mask also wraps whatever the loop above added to pos, so the next word starts inside
        // TMEM.
        pos = (pos + step) & wrap;
    }
}

// Copies palette entries of two bytes, repeating each one to fill a TMEM word. Rows are placed
// line * 32 bytes apart, four times the stride of a tile load, because two source bytes grow into
// eight.
void RDP::loadTLUTToTMEM(const TileDescriptor& t, const TextureImage& img, bool trackOnly) {
    const LoadShape shape = shapeOf(t, img);
    const std::int32_t rowsMinus1 = (t.lrt >> 2) - (t.ult >> 2);
    const std::int32_t entries = (t.lrs >> 2) - (t.uls >> 2) + 1;
    // Negative row or entry counts load nothing.
    if (rowsMinus1 < 0 || entries <= 0) return;
    std::uint32_t rows = static_cast<std::uint32_t>(rowsMinus1) + 1;
    std::uint32_t src = tileStart(img, shape.stride, t.uls, t.ult);
    if (trackOnly) {
        // This test allows 8 bytes an entry, more than the copy reads. For one row of 256 entries
        // it covers 2048 bytes, while the range used for tracking below covers 512.
        checkLoadOverlap(src, src + shape.stride * static_cast<std::uint32_t>(rowsMinus1) +
                                  static_cast<std::uint32_t>(entries) * 8);
        // What the copy really reads (two bytes an entry) and writes (an entry fills a
        // word, or half of one in each half for 32-bit mode).
        const std::uint32_t end =
            src + shape.stride * static_cast<std::uint32_t>(rowsMinus1) + static_cast<std::uint32_t>(entries) * 2;
        const std::uint32_t tmemWords =
            (static_cast<std::uint32_t>(t.line) * 32 * static_cast<std::uint32_t>(rowsMinus1) +
             static_cast<std::uint32_t>(entries) * (shape.rgba32 ? 4 : 8)) >> 3;
        const std::uint32_t mask = shape.rgba32 ? 255 : 511;
        if (state->framebufferTracker != nullptr) state->framebufferTracker->clearTMEMRange(t.tmem, tmemWords, mask);
        // The last argument is false because a palette is not an image region, so no tile copy is
        // made for it.
        trackFramebufferLoad(t.tmem, tmemWords, mask, src, end, 0, 0, shape.rgba32, false);
        return;
    }
    const std::uint32_t rowStride = static_cast<std::uint32_t>(t.line) * 32;
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(entries) * (shape.rgba32 ? 4 : 8);
    std::uint32_t pos = (static_cast<std::uint32_t>(t.tmem) * 8) & (shape.rgba32 ? 0x7F8u : 0xFF8u);
    std::uint32_t swap = 0;
    if (rowStride != 0 && rowStride >= rowBytes) {
        // The same shortcut as for tiles: with line = 16 the row stride is 512 bytes, so 8 rows
        // fill TMEM and earlier ones would be overwritten. Rows that overlap each other are all
        // copied.
        const std::uint32_t fit = (rowStride + shape.size - 1) / rowStride;
        if (fit < rows) {
            const std::uint32_t k = rows - fit;
            src += k * shape.stride;
            pos = (static_cast<std::uint32_t>(t.tmem) * 8 + k * rowStride) & (shape.size - 8);
            swap = (k & 1) ? 4 : 0;
            rows = fit;
        }
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint32_t a = pos, s = src;
        for (std::int32_t e = 0; e < entries; ++e) {
            const std::uint8_t hi = ramByte(s), lo = ramByte(s + 1);
            if (!shape.rgba32) {
                // High and low bytes alternate, so the word is four copies of the entry. The swap
                // by 4 keeps odd and even offsets apart and so leaves this word's content the
                // same.
                for (std::uint32_t i = 0; i < 8; ++i) tmem[((a + i) ^ swap) & 0xFFF] = (i & 1) ? lo : hi;
                a = (a + 8) & 0xFFF;
            } else {
                for (std::uint32_t i = 0; i < 4; ++i) {
                    // Here an entry fills 4 bytes in each half of TMEM, so the swap does matter:
                    // on odd rows neighboring entries trade places.
                    tmem[((a + i) ^ swap) & 0x7FF] = (i & 1) ? lo : hi;
                    tmem[(((a + i) ^ swap) & 0x7FF) | 0x800] = (i & 1) ? lo : hi;
                }
                a = (a + 4) & 0x7FF;
            }
            s += 2;
        }
        swap ^= 4;
        src += shape.stride;
        pos = (pos + rowStride) & (shape.size - 1);
    }
}

// Ends the open pair when a load reads memory that the pair has drawn to, so the load can see the
// finished pixels. Just the drawn rows are compared, not the whole image, which keeps loads from
// untouched rows from splitting the pair.
void RDP::checkLoadOverlap(std::uint32_t start, std::uint32_t end) {
    Workload* w = state->workload;
    if (w == nullptr || w->framebufferPairCount == 0) return;
    FramebufferPair& pair = w->currentFramebufferPair();
    if (pair.drawColorRect.isEmpty()) return;
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(pair.colorWidth) << pair.colorSize) >> 1;
    // Limited to 0 before the cast, as a negative row would turn into a huge unsigned offset.
    const auto top = static_cast<std::uint32_t>(std::max(0, pair.drawColorRect.top(false)));
    const auto bottom = static_cast<std::uint32_t>(std::max(0, pair.drawColorRect.bottom(true)));
    const std::uint32_t colorStart = pair.colorAddress + top * rowBytes, colorEnd = pair.colorAddress + bottom * rowBytes;
    // Both ranges exclude their end. For a 320-wide image with size code 2 and drawn rows 10 to
    // 20, the range is offsets 6400 to 12800, and a load that ends exactly at 6400 does not
    // overlap.
    if (end > colorStart && start < colorEnd) {
        // The image itself has not changed; setting the flag makes the next checkFramebufferPair()
        // add a new pair with the same addresses.
        state->inputs.colorImageChanged = true;
        state->submitDrawCall();
        state->endFramebufferPair(FlushReason::SamplesColorImage);
        return;
    }
    if (pair.depthWrite && !pair.drawDepthRect.isEmpty()) {
        const auto dtop = static_cast<std::uint32_t>(std::max(0, pair.drawDepthRect.top(false)));
        const auto dbottom = static_cast<std::uint32_t>(std::max(0, pair.drawDepthRect.bottom(true)));
        // Depth takes two bytes a pixel and shares the color image's width, whatever the color
        // size is.
        const std::uint32_t width2 = static_cast<std::uint32_t>(pair.colorWidth) * 2;
        const std::uint32_t depthStart = pair.depthAddress + dtop * width2;
        // The min() keeps the unsigned subtraction from wrapping when the top lies below the
        // bottom, and gives an empty range instead.
        const std::uint32_t depthEnd = depthStart + (dbottom - std::min(dtop, dbottom)) * width2;
        if (end > depthStart && start < depthEnd) {
            state->inputs.depthImageChanged = true;
            state->submitDrawCall();
            state->endFramebufferPair(FlushReason::SamplesDepthImage);
        }
    }
}

namespace {

// The RDRAM extent of a tile load of the rectangle with tile t's pixel size: its start,
// and its length from the first byte of the first row to the end of the last.
struct TileExtent {
    std::uint32_t start, length, rows;
};

// Works out what loadTile() would read without changing the tile, of which it uses just the pixel
// size. On a false return the output is not filled in.
bool tileExtent(const TileDescriptor& t, const TextureImage& img, std::int32_t uls, std::int32_t ult,
                std::int32_t lrs, std::int32_t lrt, TileExtent& out) {
    // The same 16-bit truncation as in setTileSize(), so a prediction made here agrees with the
    // real load for negative or large coordinates.
    const auto u = [](std::int32_t v) { return static_cast<std::uint16_t>(v); };
    if (u(lrs) < u(uls)) return false;
    const std::int32_t rowsMinus1 = (u(lrt) >> 2) - (u(ult) >> 2);
    // A last row above the first reads nothing.
    if (rowsMinus1 < 0) return false;
    const std::uint32_t stride = (static_cast<std::uint32_t>(img.width) << img.siz) >> 1;
    out.start = tileStart(img, stride, u(uls), u(ult));
    out.length = static_cast<std::uint32_t>(rowsMinus1) * stride +
                 ((static_cast<std::uint32_t>(u(lrs) >> 2) - (u(uls) >> 2)) >> (4 - (t.siz & 3))) * 8 + 8;
    out.rows = static_cast<std::uint32_t>(rowsMinus1) + 1;
    return true;
}

} // namespace

// Tells whether a tile load with this rectangle could be served by a copy from a tracked
// framebuffer. It is not a pure query: the overlap check can submit the pending draw call and end
// the open pair. A missing configuration counts as allowing GPU copies.
bool RDP::isFramebufferTileLoad(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                std::int32_t lrt) {
    if (state->emulatorConfig != nullptr && !state->emulatorConfig->framebuffer.copyWithGPU) return false;
    const TileDescriptor& t = tiles[tile & 7];
    TileExtent e;
    if (!tileExtent(t, textureImage, uls, ult, lrs, lrt, e)) return false;
    const std::uint32_t end = e.start + e.length;
    checkLoadOverlap(e.start, end);
    FramebufferLoadTracker* tracker = state->framebufferTracker;
    FramebufferLoadTracker::Framebuffer fb;
    if (tracker == nullptr || !tracker->findMostRecentContaining(e.start, end, fb)) return false;
    const bool rgba32 = t.fmt == 0 && t.siz == 3;
    // Must stay the same formula as in loadTileToTMEM(), or the answer here could differ from what
    // the load does. For 32-bit texels the extra shift is needed because line counts the bytes in
    // one half of TMEM: a line of 8 means 32 texels.
    const std::uint32_t lineTexels = static_cast<std::uint32_t>(t.line) << (4 - (t.siz & 3) + (rgba32 ? 1 : 0));
    FramebufferLoadTracker::TileRegion region;
    // The region is discarded, since success is all the caller needs; trackFramebufferLoad()
    // computes it again for the real load.
    return tracker->computeTileRegion(fb, e.start, end, lineTexels, e.rows, region);
}

// Links the TMEM range to the framebuffer its bytes came from. If the source forms a rectangular
// region, it also queues a tile copy and attaches its id to the recorded ranges; otherwise the
// range is recorded without a region.
void RDP::trackFramebufferLoad(std::uint32_t tmemAddress, std::uint32_t tmemWords, std::uint32_t mask,
                               std::uint32_t start, std::uint32_t end, std::uint32_t lineTexels, std::uint32_t rows,
                               bool rgba32, bool tileShaped) {
    FramebufferLoadTracker* tracker = state->framebufferTracker;
    if (tracker == nullptr) return;
    if (state->emulatorConfig != nullptr && !state->emulatorConfig->framebuffer.copyWithGPU) return;
    FramebufferLoadTracker::Framebuffer fb;
    if (!tracker->findMostRecentContaining(start, end, fb)) return;
    FramebufferLoadTracker::TileRegion region;
    const bool hasRegion = tileShaped && tracker->computeTileRegion(fb, start, end, lineTexels, rows, region);
    // Summed in 64 bits so that a framebuffer near the top of the address space does not wrap to a
    // small end address.
    const std::uint64_t fbEnd = static_cast<std::uint64_t>(fb.address) + static_cast<std::uint64_t>(fb.rowBytes) * fb.height;
    // True when the two ranges share at least one byte, not just when the load lies wholly within
    // the framebuffer.
    const bool inside = fb.address < end && fbEnd > start;
    // 512 words is the whole of TMEM, so a longer load cannot cover more.
    const std::uint32_t words = std::min<std::uint32_t>(tmemWords, 512);
    if (!hasRegion) {
        tracker->recordTMEMLoad(fb.address, tmemAddress, words, mask, rgba32, inside, nullptr);
        return;
    }
    // This member is a scratch list that recordTMEMLoad() fills with pointers to the ranges it
    // made. It is emptied again at the end, so the pointers are not kept beyond this call.
    pendingRegions.clear();
    tracker->recordTMEMLoad(fb.address, tmemAddress, words, mask, rgba32, inside, &pendingRegions);

    // Within a workload one region of one framebuffer maps to one tile copy.
    FramebufferLoadTracker::TileCopyMap& map = tracker->tileCopyMap(fb);
    const std::uint64_t marker = tracker->currentMarker();
    // The ids hold for one marker and one write stamp. When the framebuffer's stamp moves on, a
    // copy made earlier no longer matches it, so the map starts empty and new copies are
    // requested.
    if (map.marker != marker || map.stamp != fb.writeStamp) {
        map.ids.clear();
        map.marker = marker;
        map.stamp = fb.writeStamp;
    }
    // Hashes the raw bytes of the struct, so a field added to TileRegion becomes part of the key.
    const std::uint64_t key = XXH3_64bits(&region, sizeof region);
    auto it = map.ids.find(key);
    // The create operation is queued on the first use of a region; later loads of the same region
    // reuse the id without another copy.
    if (it == map.ids.end()) {
        const std::uint64_t id = tracker->getTileCopy(region.right - region.left, region.bottom - region.top);
        state->pendingOperations.push_back(tracker->makeCreateTileCopy(id, region));
        it = map.ids.emplace(key, id).first;
    }
    for (FramebufferLoadTracker::TMEMRange* range : pendingRegions) {
        range->region = region;
        range->tileCopyId = it->second;
    }
    pendingRegions.clear();
}

// Hashes the source bytes together with four extra values and reports whether a replacement is
// registered for the result. The hash is also written when none exists, but stays untouched if the
// rectangle is empty or outside RAM.
bool RDP::hashTileTexture(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt,
                          std::uint8_t a, std::uint8_t b, std::uint16_t c, std::uint16_t d, std::uint64_t& hash) {
    TileExtent e;
    if (!tileExtent(tiles[tile & 7], textureImage, uls, ult, lrs, lrt, e)) return false;
    // A region outside the mapped RAM has no hash.
    const std::uint8_t* bytes = state->rdramPointer(e.start, e.length);
    if (bytes == nullptr) return false;
    XXH3_state_t* hashState = XXH3_createState();
    XXH3_64bits_reset(hashState);
    // The run covers everything from the first row to the end of the last, including pixels
    // between the rows that lie outside the tile, so a change there alters the hash too.
    XXH3_64bits_update(hashState, bytes, e.length);
    // The order and byte sizes of these updates are part of the hash. Changing them would stop
    // registered replacements from being found.
    XXH3_64bits_update(hashState, &a, 1);
    XXH3_64bits_update(hashState, &b, 1);
    XXH3_64bits_update(hashState, &c, 2);
    XXH3_64bits_update(hashState, &d, 2);
    hash = XXH3_64bits_digest(hashState);
    XXH3_freeState(hashState);
    return state->services != nullptr && state->services->hasReplacement(hash);
}

} // namespace Lumra
