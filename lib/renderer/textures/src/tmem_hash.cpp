/*
 * Computes a 64-bit XXH3 hash of a texture as it lies in TMEM: first the texel bytes its rows
 * cover, then the palette if it has one, then its size and tile parameters. HashContext carries
 * the running state; `range` splits a span where it wraps and `piece` feeds the bytes and notes
 * which palette entries they use. The version selects among several rules for what is hashed.
 * Replacements are found by these values, so for an existing version neither the bytes nor their
 * order may change.
 */
#include "textures/tmem_hash.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>

namespace Lumra {

namespace {

struct HashContext {
    XXH3_state_t state;
    const uint8_t* tmem;
    uint32_t window;
    uint32_t version;
    bool markUsage;
    uint32_t siz;
    uint64_t usage[4];

    // Hashes `length` bytes from window position `offset` of the half at
    // `base`. Positions past the window wrap into it, so no read leaves TMEM.
    void piece(uint32_t offset, uint32_t base, uint32_t length) {
        if (length == 0) return;
        const uint32_t mask = window - 1;
        uint8_t wrapped[8];
        const uint8_t* bytes;
        if (uint64_t(offset) + length <= window) {
            // `|` works as addition here: `base` is 0 or 2048, and with 2048 the window is 2048
            // too, so the bits never overlap.
            bytes = tmem + (base | offset);
        } else {
            // Only the odd-row tail (at most 8 bytes) can reach past the window.
            for (uint32_t i = 0; i < length; i++) wrapped[i] = tmem[base | ((offset + i) & mask)];
            bytes = wrapped;
        }
        XXH3_64bits_update(&state, bytes, length);
        if (markUsage) {
            for (uint32_t i = 0; i < length; i++) {
                const uint8_t b = bytes[i];
                // A 4-bit texel byte holds two indices, both below 16, so one word is enough.
                // Otherwise the byte picks one of 256 bits: 200 sets bit 8 of `usage[3]`.
                if (siz == 0) {
                    usage[0] |= (uint64_t(1) << (b & 15)) | (uint64_t(1) << (b >> 4));
                } else {
                    usage[b >> 6] |= uint64_t(1) << (b & 63);
                }
            }
        }
    }

    void range(uint32_t offset, uint32_t base, uint32_t length, bool oddRow) {
        if (uint64_t(offset) + length > window) {
            const uint32_t first = window - offset;
            piece(offset, base, first);
            // Limits the rest to the bytes before the start, so none is hashed twice. Window 2048,
            // offset 100, length 5000 gives 1948 bytes, then 100.
            length = std::min(length - first, offset);
            offset = 0;
        }
        // Odd rows have the 32-bit halves of each 64-bit word swapped, so a partial last word
        // begins in its upper half. Length 14 hashes bytes 0 to 7, then 8 and 9, then 12 to 15.
        if (oddRow && version >= 4) {
            const uint32_t whole = length & ~7u;
            piece(offset, base, whole);
            offset += whole;
            const uint32_t tail = length & 7u;
            if (tail > 4) {
                piece(offset, base, tail - 4);
                piece(offset + 4, base, 4);
            } else if (tail >= 1) {
                piece(offset + 4, base, tail);
            }
        } else {
            piece(offset, base, length);
        }
    }
};

} // namespace

uint64_t hashTMEMTexture(const uint8_t* tmem, const LoadTile& loadTile, uint32_t width, uint32_t height, uint32_t tlut,
                         uint32_t version) {
    HashContext ctx;
    XXH3_64bits_reset(&ctx.state);
    ctx.tmem = tmem;
    ctx.version = version;
    ctx.siz = loadTile.siz & 3u;
    ctx.markUsage = version >= 5 && tlut != 0;
    for (uint64_t& word : ctx.usage) word = 0;

    const uint16_t width16 = uint16_t(width), height16 = uint16_t(height);
    const bool rgba32 = loadTile.fmt == 0 && loadTile.siz == 3;
    // The upper half of TMEM holds the palette or the other half of 32-bit texels, so the texels
    // wrap within 2048 bytes.
    ctx.window = (rgba32 || (tlut != 0 && version >= 3)) ? 2048 : 4096;
    const uint32_t mask = ctx.window - 1;
    // Bytes per row in one half: 32 pixels give 16 at 4 bits and 64 at 16 or 32 bits. A single
    // 4-bit pixel would give 0 and is raised to 1.
    const uint32_t rowBytes = std::max(1u, (uint32_t(width16) << (rgba32 ? 2 : ctx.siz)) / 2);
    const uint32_t stride = uint32_t(loadTile.line) * 8;
    const uint32_t start = (uint32_t(loadTile.tmem) * 8) & mask;

    if (version < 2 || stride <= rowBytes) {
        const uint32_t length = rowBytes + stride * (uint32_t(height16) - 1u); // wraps for height 0, on purpose
        ctx.range(start, 0, length, false);
        if (rgba32) ctx.range(start, 2048, length, false);
    } else {
        // Row by row, so that the unused bytes between rows do not affect the hash.
        for (uint32_t i = 0; i < height16; i++) ctx.range((start + i * stride) & mask, 0, rowBytes, (i & 1) != 0);
        if (rgba32) {
            for (uint32_t i = 0; i < height16; i++) {
                ctx.range((start + i * stride) & mask, 2048, rowBytes, (i & 1) != 0);
            }
        }
    }

    if (tlut != 0) {
        ctx.markUsage = false;
        // A 4-bit texture uses one of 16 palettes of 128 bytes: palette 3 starts at 2432.
        const uint32_t palette = ctx.siz == 0 ? 2048 + (loadTile.palette & 15u) * 128 : 2048;
        if (version < 5) {
            XXH3_64bits_update(&ctx.state, tmem + palette, ctx.siz == 0 ? 128 : 2048);
        } else if (ctx.siz == 0 && ctx.usage[0] == 0xFFFF) {
            XXH3_64bits_update(&ctx.state, tmem + palette, 128);
        } else {
            const uint32_t words = ctx.siz == 0 ? 1 : 4;
            for (uint32_t w = 0; w < words; w++) {
                const uint8_t* block = tmem + palette + 512 * w;
                // Only a shortcut: feeding all 64 entries of 8 bytes one at a time would give the
                // same hash.
                if (ctx.usage[w] == ~uint64_t(0)) {
                    XXH3_64bits_update(&ctx.state, block, 512);
                    continue;
                }
                for (uint32_t b = 0; b < 64; b++) {
                    if (ctx.usage[w] & (uint64_t(1) << b)) XXH3_64bits_update(&ctx.state, block + 8 * b, 8);
                }
            }
        }
    }

    const uint8_t parameters[12] = {uint8_t(width16),
                                    uint8_t(width16 >> 8),
                                    uint8_t(height16),
                                    uint8_t(height16 >> 8),
                                    uint8_t(tlut),
                                    uint8_t(tlut >> 8),
                                    uint8_t(tlut >> 16),
                                    uint8_t(tlut >> 24),
                                    uint8_t(loadTile.line),
                                    uint8_t(loadTile.line >> 8),
                                    loadTile.siz,
                                    loadTile.fmt};
    XXH3_64bits_update(&ctx.state, parameters, sizeof(parameters));
    return XXH3_64bits_digest(&ctx.state);
}

} // namespace Lumra
