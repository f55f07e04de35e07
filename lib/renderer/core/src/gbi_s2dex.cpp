// The 2D microcodes: S2DEX (F3D numbering) and S2DEX2 (F3DEX2 numbering). Their display
// list control comes from the 3D families of the same numbering; of their own commands
// this renderer runs the object texture loads, the object render mode and the two
// background commands. Sprites and object rectangles are not drawn.
#include "gbi_checks.h"
#include "lumra/core/gbi.h"
#include "lumra/core/gbi_extended.h"
#include "lumra/core/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Lumra {

namespace {

using DL = DisplayList;
using namespace gbi_checks;

// Handlers borrowed from the family of the same numbering and from the common RDP set.
struct Borrowed {
    // Taken from the F3DEX table's 0xBC entry. The two move-word fields are separate because both
    // sprite families can be set up in one process.
    GBIHandler moveWordF3D = nullptr;
    GBIHandler moveWordF3DEX2 = nullptr;
    GBIHandler texRect = nullptr;
};
// Shared by the records of both families. Each setup function fills the fields its handlers call,
// so the move-word handlers can call through them without a null test.
Borrowed borrowed;

// Console bytes of a record in RAM: byte k at (address + k) XOR 3.
struct ConsoleRecord {
    // Works on memory that keeps the RAM's byte layout. Console bytes 12 34 56 78 are stored as 78
    // 56 34 12, so u8(0) reads ram[3] and u16(0) gives 0x1234. It does no bounds check; callers
    // test the whole record first.
    const std::uint8_t* ram;
    std::uint32_t address;
    std::uint8_t u8(std::uint32_t k) const { return ram[(address + k) ^ 3]; }
    std::uint16_t u16(std::uint32_t k) const { return static_cast<std::uint16_t>(u8(k) << 8 | u8(k + 1)); }
    std::int16_t s16(std::uint32_t k) const { return static_cast<std::int16_t>(u16(k)); }
    std::uint32_t u32(std::uint32_t k) const { return static_cast<std::uint32_t>(u16(k)) << 16 | u16(k + 2); }
};

void refuseAt(State& state, std::uint32_t address, const char* text) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "Display list at 0x%08X: %s (record at 0x%08X); the command is ignored.",
                  state.displayListAddress, text, address);
    state.message(buffer);
}

// ---------------------------------------------------------------------------------------
// Object texture loads

void objectLoad(State& state, DL*& c) {
    // The low byte of w0 holds the length less one: 0x17 copies 24 bytes, while 0xFF wraps to 0
    // and copies none.
    const std::uint32_t length = (c->w0 + 1) & 0xFF;
    const std::uint32_t address = state.rsp->fromSegmentedMasked(c->w1);
    // The fields read below lie in the first 24 bytes, whatever the command copies.
    if (state.rdramPointer(address, std::max<std::uint32_t>(length, 24)) == nullptr) {
        refuseAt(state, address, "an object texture record lies outside the emulated RAM");
        return;
    }
    SpriteState& sprite = state.rsp->spriteState();
    std::memcpy(sprite.objectData, state.rdram + address, length);
    // The copy keeps the RAM's byte order, so it is read with the same XOR 3 from offset 0, which
    // relies on the record starting at a multiple of 4. After a copy shorter than 24 bytes, the
    // later fields still hold what objectData had before.
    const ConsoleRecord r{sprite.objectData, 0};
    const std::uint32_t type = r.u32(0), image = r.u32(4);
    const std::uint16_t tmem = r.u16(8), size = r.u16(10), lineOrHeight = r.u16(12), sid = r.u16(14);
    const std::uint32_t flag = r.u32(16), mask = r.u32(20);

    // sid is a byte offset into an array of 32-bit words, so 8 selects slot 2.
    const std::uint32_t slot = (sid >> 2) & 0x3F;
    if (slot >= SpriteState::statusCount) return refuse(state, "an object texture status slot is out of range", slot);
    std::uint32_t& status = sprite.status[slot];
    // A match means the texture is taken as loaded already and nothing is sent to the RDP. With
    // status 0x12, mask 0x0F and flag 0x03 the test sees 2, so the load runs and status becomes
    // 0x13; the same command again sees 3 and returns. A flag with bits outside the mask can never
    // match, so it loads each time.
    if ((status & mask) == flag) return;
    status = (flag & mask) | (status & ~mask);

    state.rdp->setTextureImage(0, 2, static_cast<std::uint16_t>(size + 1), state.rsp->fromSegmented(image));
    // Sign extension turns byte 2 of type into a mask for the line length: 0x00 clears it and 0xFC
    // becomes 0xFFFFFFFC, which rounds down to a multiple of 4.
    const auto lineMask = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(type >> 16)));
    // Packs the words of a set-tile command so the fields can be cut out below. For type
    // 0x00FC1034 and size 31, byte 1 (0x10) lands at bit 16 and gives format 0 and size 2; 32 << 7
    // gives a line of 8 words, which is 32 texels of 16 bits.
    const std::uint32_t t = tmem | ((type << 8) & 0xFF0000) | (((size + 1u) & lineMask) << 7);
    state.rdp->setTile(7, static_cast<std::uint8_t>(DL::bits(t, 21, 3)), static_cast<std::uint8_t>(DL::bits(t, 19, 2)),
                       static_cast<std::uint16_t>(DL::bits(t, 9, 9)), static_cast<std::uint16_t>(DL::bits(t, 0, 9)), 0,
                       0, 0, 0, 0, 0, 0);
    // high becomes size times 4, a coordinate with 2 fraction bits: size 31 gives 124. low is the
    // bottom 12 bits of lineOrHeight, and its higher bits run into high.
    const std::uint32_t m = ((static_cast<std::uint32_t>(size) << 14) & 0xFFC000) | lineOrHeight;
    const auto high = static_cast<std::int32_t>(DL::bits(m, 12, 12));
    const auto low = static_cast<std::int32_t>(DL::bits(m, 0, 12));
    // Any other type loads nothing, although the texture image, tile 7 and the status word have
    // already changed.
    switch (type & 0x3F) {
    case 0x30: state.rdp->loadTLUT(7, 0, 0, high, 0); break;
    case 0x34: state.rdp->loadTile(7, 0, 0, high, low); break;
    case 0x33: state.rdp->loadBlock(7, 0, 0, high, low); break;
    default: break;
    }
}

// backgroundScaled reads this mode back to decide whether a strip needs an extra texel and row.
void objRenderMode(State& state, DL*& c) { state.rsp->setObjRenderMode(c->w1); }

// ---------------------------------------------------------------------------------------
// Backgrounds

struct Background {
    // Frame positions and all widths and heights have 2 fraction bits, while imageX, imageY and
    // imageYorig have 5. Multiplying a width or height by 8 therefore brings it to the scale of
    // the image positions.
    std::uint16_t imageX, imageW;
    std::int16_t frameX;
    std::uint16_t frameW, imageY, imageH;
    std::int16_t frameY;
    std::uint16_t frameH;
    std::uint32_t imagePtr;
    std::uint16_t imageLoad;
    std::uint8_t imageFmt, imageSiz;
    std::uint16_t imagePal, imageFlip, scaleW, scaleH;
    std::int32_t imageYorig;
};

// On false the fields of bg are unset, so a caller must return at once. The fields end at byte 36,
// but the full 40-byte record has to lie in RAM.
bool readBackground(State& state, const DL& c, Background& bg) {
    const std::uint32_t address = state.rsp->fromSegmentedMasked(c.w1);
    if (state.rdramPointer(address, 40) == nullptr) {
        refuseAt(state, address, "a background record lies outside the emulated RAM");
        return false;
    }
    const ConsoleRecord r{state.rdram, address};
    bg.imageX = r.u16(0);
    bg.imageW = r.u16(2);
    bg.frameX = r.s16(4);
    bg.frameW = r.u16(6);
    bg.imageY = r.u16(8);
    bg.imageH = r.u16(10);
    bg.frameY = r.s16(12);
    bg.frameH = r.u16(14);
    bg.imagePtr = r.u32(16);
    bg.imageLoad = r.u16(20);
    // The RDP's format and size fields are 3 and 2 bits wide.
    bg.imageFmt = r.u8(22) & 7;
    bg.imageSiz = r.u8(23) & 3;
    bg.imagePal = r.u16(24);
    bg.imageFlip = r.u16(26);
    // The scaled command reads both values as scales with 10 fraction bits, where 0x400 is 1. The
    // copy command ignores scaleW and takes scaleH as its strip height.
    bg.scaleW = r.u16(28);
    bg.scaleH = r.u16(30);
    bg.imageYorig = static_cast<std::int32_t>(r.u32(32));
    return true;
}

// Without a configuration the fast path is on.
bool fastPathEnabled(const State& state) {
    return state.enhancementConfig == nullptr || state.enhancementConfig->s2dex.framebufferFastPath;
}

// The replacement check of the fast path: a replacement texture for the image region,
// else a framebuffer the region lies in. The draw-call group opens either way.
bool replacementCheck(State& state, const Background& bg, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                      std::int32_t lrt, std::uint64_t& hash) {
    // The address is not an argument, so the texture image and tile 7 must be set before this
    // call. The caller has to end the group on its way out, also when nothing was found.
    hash = 0;
    bool found = state.rdp->hashLoadForReplacement(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad,
                                                   bg.imagePal, hash);
    if (!found) found = state.rdp->checkFramebufferLoad(7, uls, ult, lrs, lrt);
    state.beginDrawCallGroup(hash);
    return found;
}

// Draws an unscaled image: in one rectangle if a replacement or framebuffer serves it, else in
// strips that each reuse the same texture memory. Tile 7 does the loading and tile 0 the drawing,
// both at texture memory address 0.
void backgroundCopy(State& state, DL*& c) {
    Background bg;
    if (!readBackground(state, *c, bg)) return;
    RDPOperations& rdp = *state.rdp;
    state.rsp->setTextureImage(bg.imageFmt, bg.imageSiz, static_cast<std::uint16_t>(bg.imageW >> 2), bg.imagePtr);
    const auto line = static_cast<std::uint16_t>(bg.imageW >> (bg.imageSiz - (bg.imageSiz == 3 ? 1 : 0) + 2));
    const auto palette = static_cast<std::uint8_t>(bg.imagePal & 0xFF);
    rdp.setTile(7, bg.imageFmt, bg.imageSiz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    // Right and bottom edges are inclusive, so they step back one texel: a width of 1280, or 320
    // texels, gives 1276, which is texel 319.
    const std::int32_t lrs = bg.imageW - 4;
    const std::int32_t ulx = bg.frameX, uly = bg.frameY;
    const std::int32_t lrx = bg.frameX + bg.frameW - 4;

    std::uint64_t hash = 0;
    if (fastPathEnabled(state) && replacementCheck(state, bg, 0, 0, lrs, bg.imageH - 4, hash)) {
        // The hash is bound to tile 0 only for this rectangle and cleared afterwards, or later
        // draws with the tile would pick up the replacement.
        rdp.setTileReplacementHash(0, hash);
        rdp.setTileSize(0, 0, 0, lrs, bg.imageH - 4);
        rdp.loadTile(7, 0, 0, lrs, bg.imageH - 4);
        // In copy mode the RDP writes four pixels at a time, so a horizontal step of 0x1000, or
        // 4.0, still maps one texel to one pixel.
        rdp.texRect(ulx, uly, lrx, bg.frameY + bg.frameH - 4, 0, 0, 0, 0x1000, 0x400, false);
        rdp.setTileReplacementHash(0, 0);
        state.endDrawCallGroup();
        return;
    }

    // Colour-indexed images (format 2) get half the strip height, since the upper half of texture
    // memory holds the palette. A scaleH of 24 then means 3 rows instead of 6.
    const std::uint16_t rows = bg.imageFmt == 2 ? static_cast<std::uint16_t>(bg.scaleH >> 1) : bg.scaleH;
    // This has to come before the division by rows below.
    if (rows == 0) {
        refuse(state, "a copy-mode background has a strip height of 0", bg.scaleH);
        state.endDrawCallGroup();
        return;
    }
    // Counts whole strips: an imageH of 960 with 24 per strip gives 40.
    const std::uint16_t count = static_cast<std::uint16_t>(bg.imageH / rows);
    rdp.setTileSize(0, 0, 0, lrs, rows - 4);
    if (bg.imageH >= rows) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto t = static_cast<std::uint16_t>(rows * i);
            // Each load overwrites the strip before it, so its rectangle must be issued before the
            // next load. The rectangle starts at texture row 0 because the strip sits at the start
            // of texture memory.
            rdp.loadTile(7, 0, t, lrs, t + rows - 4);
            rdp.texRect(ulx, uly + t, lrx, uly + t + rows - 4, 0, 0, 0, 0x1000, 0x400, false);
        }
    }
    state.endDrawCallGroup();
}

// Rounds down where C++ division rounds toward zero: -7 / 2 gives -4, not -3. Strip numbers before
// the image origin need this. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The strips of a scaled background: where the next rows come from and how texture
// memory is laid out for them.
struct StripLoader {
    RDPOperations& rdp;
    std::uint32_t base;         // a: the image's first byte
    std::uint32_t loadAddress;  // the next row to load
    // Runs from 0 to imageRows. It is 0 when a strip ended exactly on the last row, and the next
    // strip then starts again from the top.
    std::int64_t rowsLeft;      // rows before the image bottom
    std::uint32_t lineBytes;    // m
    // Offset of the first visible column within a row, always a multiple of 8 because loads start
    // on a 64-bit word.
    std::uint32_t sBytes;       // c
    std::int64_t imageRows;
    std::uint32_t wordsPerLine;  // e
    // Extra rows per strip for filtering, 0 or 1.
    std::uint32_t b;
    // 1 if the visible columns run past the image's right edge. Their tail then comes from the
    // following row in memory, which the last image row does not have.
    std::uint32_t wrapS;
    std::uint8_t loadSize;
    bool siz32;

    // Points tile 7 at a texture memory address counted in 64-bit words.
    void setLoadTile(std::uint32_t tmem) {
        rdp.setTile(7, 0, loadSize, static_cast<std::uint16_t>(wordsPerLine), static_cast<std::uint16_t>(tmem), 0, 0,
                    0, 0, 0, 0, 0);
    }
    // n rows of w words from address x; with a destination, tile 7 is pointed there first.
    void rows(std::int64_t n, std::int64_t w, std::uint32_t x, const std::int64_t* tmem) {
        // Nothing to load: the console's command would load no texel either.
        if (n <= 0 || w <= 0) return;
        // A null destination leaves tile 7 where it was, which is address 0 between strips.
        if (tmem != nullptr) setLoadTile(static_cast<std::uint32_t>(*tmem));
        rdp.setTextureImage(0, loadSize, static_cast<std::uint16_t>(lineBytes / 2), x);
        // The bottom edge 4n - 1 falls inside row n - 1: 6 rows give 23, which is row 5.
        rdp.loadTile(7, 0, 0, static_cast<std::int32_t>(16 * w - 16), siz32 ? 0 : static_cast<std::int32_t>(4 * n - 1));
    }
    // Stepping back a line from the image base can borrow out of the low 24 bits; the top byte is
    // therefore taken from base.
    static std::uint32_t segmentKeep(std::uint32_t address, std::uint32_t base) {
        return (address & 0xFFFFFF) | (base & 0xFF000000);
    }

    // Loads f rows plus the filter row and moves on by f, so the filter row is loaded again as the
    // next strip's first row. If the rows reach the image bottom, the load is split into pieces,
    // and the order of the pieces matters because later ones overwrite lines that earlier ones
    // filled only for alignment. Either way tile 7 ends at address 0, which the unsplit load
    // relies on.
    void strip(std::int64_t f) {
        const std::int64_t e = wordsPerLine, m = lineBytes;
        const std::int64_t need = f + b, have = rowsLeft - wrapS;
        if (have >= need) {
            rows(need, e, loadAddress, nullptr);
            loadAddress += static_cast<std::uint32_t>(f * m);
            rowsLeft -= f;
            return;
        }
        const std::uint32_t top = base + sBytes;
        // Rows past the bottom come from the image top and go behind the remaining ones. With 4
        // rows left, 7 needed and 40 words per line, 3 rows are loaded at word 160.
        const std::int64_t over = need - rowsLeft;
        if (over > 0) {
            if ((rowsLeft & 1) == 0) {
                const std::int64_t z = e * rowsLeft;
                rows(over, e, top, &z);
            } else {
                const std::int64_t z = e * (rowsLeft - 1);
                rows(over + 1, e, segmentKeep(top - lineBytes, base), &z);
            }
        }
        if (wrapS) {
            // v is 1 if the last image row falls on an odd line of texture memory; the load then
            // starts one line earlier and takes two rows.
            const std::int64_t v = (rowsLeft - wrapS) & 1;
            // w is how many words of the row lie before the image's right edge. The other e - w
            // words continue at the image's first byte, as if the image repeated in memory.
            const std::int64_t w = (m - sBytes) >> 3;
            const std::int64_t A = e * ((rowsLeft - wrapS) - v);
            const std::int64_t z1 = w + A;
            rows(v ? 2 : 1, e - w, v ? segmentKeep(base - lineBytes, base) : base, &z1);
            const std::uint32_t from =
                loadAddress + static_cast<std::uint32_t>(m * (rowsLeft - wrapS)) - (v ? lineBytes : 0);
            // Fills the left part of the last row. With v set it also rewrites the line before,
            // which the load of the remaining rows then covers in full.
            rows(v ? 2 : 1, w, from, &A);
        }
        if (have < 1) {
            // No full rows are left, so only the tile address is put back to 0.
            setLoadTile(0);
        } else {
            const std::int64_t z = 0;
            rows(have, e, loadAddress, &z);
        }
        advance(f);
    }

    // Rows skipped between two strips without drawing.
    void skip(std::int64_t count) { advance(count); }

    // The next strip starts `count` rows on, wrapped into the image however far that is:
    // the row count left stays positive, so no strip loads more rows than it draws from.
    void advance(std::int64_t count) {
        if (count < rowsLeft) {
            rowsLeft -= count;
            loadAddress += static_cast<std::uint32_t>(count * lineBytes);
            return;
        }
        // With 60 image rows, 4 left and a count of 6, past is 2: the next strip starts at row 2
        // with 58 rows left. A count equal to rowsLeft starts at row 0.
        const std::int64_t past = (count - rowsLeft) % imageRows;
        rowsLeft = imageRows - past;
        loadAddress = base + sBytes + static_cast<std::uint32_t>(past * lineBytes);
    }
};

// Works out which screen lines and image rows are visible, then draws them as one rectangle on the
// fast path or as strips that fit texture memory. Strips are numbered from the image origin rather
// than from the first visible line, so their boundaries stay put relative to the image as clipping
// changes.
void backgroundScaled(State& state, DL*& c) {
    Background bg;
    if (!readBackground(state, *c, bg)) return;
    RDPOperations& rdp = *state.rdp;
    const std::int64_t imageW = bg.imageW, imageH = bg.imageH, frameW = bg.frameW, frameH = bg.frameH;
    // An image without a whole row or column cannot be walked: its strips never end.
    if ((imageW >> 2) == 0 || (imageH >> 2) == 0) return refuse(state, "a scaled background has no image rows", bg.imageH);

    // 1-2. Scales and the part of the frame the image covers.
    const std::int64_t sw = bg.scaleW != 0 ? bg.scaleW : 1, sh = bg.scaleH != 0 ? bg.scaleH : 1;
    // Screen size of the scaled image, rounded down to whole pixels after taking off 1: a width of
    // 1280 at scale 0x400 gives 1276, so a frame of 1280 is cut by 4.
    const std::int64_t cw = (((imageW << 10) / sw) - 1) & ~std::int64_t{3};
    const std::int64_t ch = (((imageH << 10) / sh) - 1) & ~std::int64_t{3};
    const std::int64_t cutW = std::max<std::int64_t>(frameW - cw, 0), cutH = std::max<std::int64_t>(frameH - ch, 0);
    const std::int64_t drawW = frameW - cutW, drawH = frameH - cutH;
    // A mirrored image loses its cut columns on the left, so x0 moves right by cutW.
    const bool flip = bg.imageFlip & 1;
    // 3-4. The frame clipped to the scissor.
    std::int64_t x0 = bg.frameX + (flip ? cutW : 0), y0 = bg.frameY;
    const FixedRect scissor = rdp.scissorRect();
    const std::int64_t clipL = std::max<std::int64_t>(scissor.ulx - x0, 0);
    const std::int64_t clipT = std::max<std::int64_t>(scissor.uly - y0, 0);
    const std::int64_t clipR = std::max<std::int64_t>(x0 + drawW - scissor.lrx, 0);
    const std::int64_t clipB = std::max<std::int64_t>(y0 + drawH - scissor.lry, 0);
    const std::int64_t visW = drawW - clipL - clipR, visH = drawH - clipT - clipB;
    // Fully clipped backgrounds leave here before any RDP state is changed.
    if (visW <= 0 || visH <= 0) return;

    // 5. Where the visible part starts in the image, wrapped into it.
    const std::int64_t skip = flip ? clipR : clipL;
    // 2 fraction bits times 10 make 12, and the shift by 7 leaves 5: clipping 40, or 10 pixels, at
    // scale 0x400 gives 320, or 10 texels.
    std::int64_t s0 = bg.imageX + ((skip * sw) >> 7);
    std::int64_t t0 = bg.imageY + ((clipT * sh) >> 7);
    std::int64_t yo = bg.imageYorig;
    // Each image width passed on the right moves the start one row down, and 32 is one row. yo
    // moves along so that t0 - yo, which sets the strip phase, stays the same.
    if (s0 >= imageW * 8) {
        const std::int64_t n = s0 / (imageW * 8);
        s0 -= n * imageW * 8;
        t0 += 32 * n;
        yo += 32 * n;
    }
    // Here too t0 and yo move together.
    if (t0 >= imageH * 8) {
        const std::int64_t n = t0 / (imageH * 8);
        t0 -= n * imageH * 8;
        yo -= n * imageH * 8;
    }
    x0 += clipL;
    y0 += clipT;
    const std::int64_t x1 = x0 + visW;

    // 6. An extra texel and row for bilinear filtering, unless the RDP samples points.
    std::uint32_t b = (state.rsp->objectRenderMode() & 8) ? 1 : 0;
    // Without a configuration the render mode bit alone decides.
    if (state.enhancementConfig != nullptr && state.enhancementConfig->s2dex.fixBilerpMismatch &&
        (rdp.otherModeHigh() & 0x3000) != 0x2000)
        b = 0;

    // 7-8. Texture-memory geometry.
    const std::int64_t sExtent = ((visW * sw) << 9) >> 16;
    const std::int64_t sEnd = s0 + sExtent + 32 * b;
    const std::uint32_t wrapS = sEnd >= imageW * 8 ? 1 : 0;
    // The texels in one 64-bit word, with 5 fraction bits: 16-bit texels give 128, which is 4
    // texels.
    const std::int64_t unit = 0x200 >> bg.imageSiz;
    std::int64_t words, span;
    if (bg.imageSiz == 3) {
        words = 480;
        span = 0x2800;
    } else {
        // Format 2 leaves the upper half of texture memory to the palette.
        words = bg.imageFmt == 2 ? 256 : 512;
        span = std::min<std::int64_t>(((frameW * sw) >> 7) + 32 * b, imageW * 8);
    }
    // The extra word is for a start column that lies inside a word. A span of 10240 in 16-bit
    // texels takes 80 + 1 words; 512 / 81 gives 6 rows, or 5 once a filter row is set aside.
    const std::int64_t wordsPerLine = (span + unit - 1) / unit + 1;
    const std::int64_t rowsPerLoad = static_cast<std::uint16_t>(words / wordsPerLine) - static_cast<std::int64_t>(b);
    // Without at least one new row per strip the walk down the image could not advance.
    if (rowsPerLoad <= 0)
        return refuse(state, "a scaled background's rows do not fit texture memory",
                      static_cast<std::uint32_t>(wordsPerLine));

    // 9. Vertical stepping, 10 fraction bits.
    const std::int64_t step = (rowsPerLoad << 20) / sh;
    if (step <= 0) return refuse(state, "a scaled background has a vertical step of 0", bg.scaleH);
    // p is the distance in lines from the image origin to the first visible line, k the strip that
    // holds it and q how far into that strip it lies. With 5 rows per load, scale 0x400 and t0 -
    // yo of 224 (7 rows), p is 7168, k is 1 and q is 2048, so rowOffset is 2 and tFrac is 0.
    const std::int64_t p = floorDiv((t0 - yo) * 32, sh) * 1024;
    const std::int64_t k = floorDiv(p, step);
    const std::int64_t q = p - ((k * step) & ~std::int64_t{0x3FF});
    const std::int64_t rowOffset = ((q >> 10) * sh) >> 10;
    const std::int64_t tFrac = (((q >> 10) * sh) >> 5) & 31;

    // 10. The first image row, wrapped into the image. An origin far from the image leaves it
    // more than one image away; wrapped only once, the rows left would be negative and every
    // strip would load more rows than texture memory holds, more with each strip.
    const std::int64_t imageRows = imageH >> 2;
    std::int64_t r = static_cast<std::int16_t>(static_cast<std::uint16_t>((yo >> 5) + k * rowsPerLoad + rowOffset));
    // The remainder takes the sign of r, so -1 with 60 rows becomes 59 after the correction.
    r %= imageRows;
    if (r < 0) r += imageRows;

    // 11. Addresses.
    const std::uint8_t loadSize = bg.imageSiz == 3 ? 3 : 2;
    const auto lineBytes = static_cast<std::uint32_t>((imageW * 8 / unit) * 8);
    // The start column is rounded down to a word and sFrac keeps the rest: s0 of 200 with a unit
    // of 128 gives 8 bytes and 72.
    const auto sBytes = static_cast<std::uint32_t>((s0 / unit) * 8);
    const std::uint32_t base = state.rsp->fromSegmented(bg.imagePtr);
    const std::uint32_t rowStart = base + sBytes;
    std::uint32_t loadAddress = static_cast<std::uint32_t>(r) * lineBytes + rowStart;
    const std::int64_t sFrac = s0 & (unit - 1);
    // A mirrored image starts at the negated far end and steps upward; tile 0 mirrors, so the
    // columns are read from last to first.
    const std::int64_t sStart = flip ? -(sExtent + sFrac) : sFrac;

    // 12. Tiles.
    const auto e16 = static_cast<std::uint16_t>(wordsPerLine);
    // The first strip may load without naming a destination, so tile 7 must already point at
    // address 0.
    rdp.setTile(7, 0, loadSize, e16, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, e16, 0, static_cast<std::uint8_t>(bg.imagePal & 0xFF), 1, 1, 15, 15, 0,
                0);

    const auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    const auto i16 = [](std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); };

    // 13. The whole background as one rectangle.
    if (fastPathEnabled(state)) {
        rdp.setTextureImage(0, loadSize, static_cast<std::uint16_t>(lineBytes / 2), loadAddress);
        rdp.setTileSize(0, i32(sStart), i32(tFrac), i32(imageW + sStart), i32(imageH + tFrac));
        std::uint64_t hash = 0;
        if (replacementCheck(state, bg, i32(sStart), i32(tFrac), i32(imageW + sStart), i32(imageH + tFrac), hash)) {
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, i32(sStart), i32(tFrac), i32(imageW + sStart), i32(imageH + tFrac));
            // Rounded down to a whole line, as the strips do with y0 >> 2.
            const std::int64_t top = y0 & ~std::int64_t{3};
            rdp.texRect(i32(x0), i32(top), i32(x1), i32(top + visH), 0, i16(sStart), i16(tFrac), i16(sw), i16(sh),
                        false);
            rdp.setTileReplacementHash(0, 0);
            state.endDrawCallGroup();
            return;
        }
    }

    // 14. Strips that fit texture memory.
    rdp.setTileSize(0, 0, 0, 0, 0);
    StripLoader loader{rdp,        base, loadAddress, imageRows - r, lineBytes, sBytes, imageRows,
                       static_cast<std::uint32_t>(wordsPerLine), b, wrapS, loadSize, bg.imageSiz == 3};
    std::int64_t lines = visH >> 2;
    std::int64_t y = y0 >> 2;
    // acc holds the lines the current strip still covers, with 10 fraction bits. In the example
    // above it is 5120 - 2048 = 3072, or 3 lines, matching the 3 rows in first.
    std::int64_t acc = ((k * step) & 0x3FF) + step - q;
    const std::int64_t first = rowsPerLoad - rowOffset;

    bool done = false;
    std::int64_t n = acc >> 10;
    if (n > 0) {
        // A negative value means the strip reaches below the visible part, so fewer rows are
        // loaded. With 3 lines to go, n of 5 and 5 rows per load at scale 0x400, left is -2 and 4
        // rows are loaded; the added 1 covers the rounding.
        const std::int64_t left = lines - n;
        std::int64_t rows = first;
        if (left < 0) {
            rows = std::min(rowsPerLoad, ((left * sh) >> 10) + first + 1);
            n = lines;
        }
        loader.strip(rows);
        // Only the first rectangle starts at a fraction of a row. Later strips begin on a row
        // boundary and pass 0.
        rdp.texRect(i32(x0), i32(4 * y), i32(x1), i32(4 * (y + n)), 0, i16(sStart), i16(tFrac), i16(sw), i16(sh),
                    false);
        y += n;
        done = left <= 0;
        // The fraction carries over, so a step of 2.5 lines alternates between strips of 2 and 3
        // lines without drifting.
        acc &= 0x3FF;
        lines = left;
    } else {
        // The strip covers less than one line, as happens with strong shrinking: its rows are
        // passed over and its fraction stays in acc.
        loader.skip(first);
    }
    // Every block adds a step of at least 16/1024 lines, so the lines run out.
    while (!done) {
        acc += step;
        n = acc >> 10;
        if (n > 0) {
            const std::int64_t left = lines - n;
            std::int64_t rows = rowsPerLoad;
            if (left < 0) {
                rows = std::min(rowsPerLoad, ((left * sh) >> 10) + rowsPerLoad + 1);
                n = lines;
            }
            acc &= 0x3FF;
            loader.strip(rows);
            rdp.texRect(i32(x0), i32(4 * y), i32(x1), i32(4 * (y + n)), 0, i16(sStart), 0, i16(sw), i16(sh), false);
            y += n;
            lines = left;
            done = lines <= 0;
        } else {
            loader.skip(rowsPerLoad);
        }
    }
    state.endDrawCallGroup();
}

// ---------------------------------------------------------------------------------------
// Tables

// The texture rectangle of the sprite microcodes runs only when the half-word command
// that carries its coordinates follows; otherwise it is the microcode's no-op.
template <std::uint8_t Follower>
void texRectIfFollowed(State& state, DL*& c) {
    // The next command is looked at only after checking that the list has room for it.
    if (!state.contains(c, 2 * sizeof(DL)) || c[1].command() != Follower) return;
    if (borrowed.texRect != nullptr) borrowed.texRect(state, c);
}

void moveWordS2DEX(State& state, DL*& c) {
    // Writes to this index are dropped; others go to the 3D family's handler.
    if (c->w0Bits(0, 8) == 8) return;  // the status word index
    borrowed.moveWordF3D(state, c);
}

void moveWordS2DEX2(State& state, DL*& c) {
    // The same index, which this numbering keeps in bits 16-23.
    if (c->w0Bits(16, 8) == 8) return;
    borrowed.moveWordF3DEX2(state, c);
}

void resetS2DEX(State& state) { state.rsp->setObjRenderMode(0); }

// Unlike the S2DEX reset, this also clears the status words, so a later object load with a
// non-zero flag runs again instead of being taken as already loaded.
void resetS2DEX2(State& state) {
    state.rsp->setObjRenderMode(0);
    SpriteState& sprite = state.rsp->spriteState();
    std::memset(sprite.objectData, 0, sizeof sprite.objectData);
    std::fill(std::begin(sprite.status), std::end(sprite.status), 0u);
    sprite.loadFlag = 0x80;
}

// Bytes not listed keep what the target table already holds.
void copyEntries(GBI& to, const GBI& from, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) to.handlers[byte] = from.handlers[byte];
}

// Fetches the common 0xE4 handler from a temporary table, as the sprite tables put their own
// wrapper in that slot.
void borrowCommon() {
    GBI common;
    GBI::setupCommon(common, true);
    borrowed.texRect = common.handlers[0xE4];
}

} // namespace

// Changes only the entries named here, so the common RDP commands must have been set up in gbi
// before.
void GBI::setupS2DEX(GBI& gbi) {
    GBI f3dex;
    GBI::setupF3DEX(f3dex);
    borrowed.moveWordF3D = f3dex.handlers[0xBC];
    borrowCommon();
    gbi.constants = f3dex.constants;
    gbi.taskResetHook = &resetS2DEX;
    gbi.loadResetHook = nullptr;
    GBIHandler* h = gbi.handlers;
    h[0x00] = &GBIExtended::control;
    h[0x01] = &backgroundScaled;
    h[0x02] = &backgroundCopy;
    copyEntries(gbi, f3dex, {0x06, 0xAF, 0xB3, 0xB4, 0xB8, 0xB9, 0xBA, 0xFD, 0xFE, 0xFF});
    h[0xB1] = &objRenderMode;
    h[0xBC] = &moveWordS2DEX;
    // The four commands share one handler, which performs just the texture load they have in
    // common.
    h[0xC1] = h[0xC2] = h[0xC3] = h[0xC4] = &objectLoad;
    h[0xE4] = &texRectIfFollowed<0xB4>;
}

void GBI::setupS2DEX2(GBI& gbi) {
    GBI f3dex2;
    GBI::setupF3DEX2(f3dex2);
    borrowed.moveWordF3DEX2 = f3dex2.handlers[0xDB];
    borrowCommon();
    gbi.constants = f3dex2.constants;
    gbi.taskResetHook = &resetS2DEX2;
    // The reset also runs on a microcode load here, whereas S2DEX resets only at the start of a
    // task.
    gbi.loadResetHook = &resetS2DEX2;
    GBIHandler* h = gbi.handlers;
    h[0x00] = &GBICommands::noOp;
    h[0x05] = h[0x06] = h[0x07] = h[0x08] = &objectLoad;
    h[0x09] = &backgroundScaled;
    h[0x0A] = &backgroundCopy;
    h[0x0B] = &objRenderMode;
    h[0xDB] = &moveWordS2DEX2;
    copyEntries(gbi, f3dex2, {0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xEF, 0xF1, 0xFD, 0xFE, 0xFF});
    h[0xE4] = &texRectIfFollowed<0xE1>;
}

} // namespace Lumra
