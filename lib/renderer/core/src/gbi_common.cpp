// The RDP commands every microcode passes through, and the raw triangle commands of RDP
// command lists.
#include "lumra/core/gbi.h"
#include "gbi_checks.h"
#include "lumra/core/gbi_extended.h"
#include "lumra/core/state.h"

#include <cmath>

namespace Lumra {

namespace {

using DL = DisplayList;

std::int32_t u12(std::uint32_t word, int position) { return static_cast<std::int32_t>((word >> position) & 0xFFF); }

// Draws a texture rectangle from either encoding. The GBI form spreads over three commands and
// moves the cursor onto the last of them; the raw form takes two and leaves the cursor where it
// was.
void texRectCommon(State& state, DL*& cursor, bool flip, bool gbiNumbering) {
    // A reference to the command itself, so it still names the first command after the cursor has
    // moved on.
    const DL& c = *cursor;
    std::int16_t s, t, dsdx, dtdy;
    if (gbiNumbering) {
        // The two following commands carry the texture coordinates, whatever their bytes.
        const DL& first = cursor[1];
        const DL& second = cursor[2];
        s = static_cast<std::int16_t>(first.w1Bits(16, 16));
        t = static_cast<std::int16_t>(first.w1Bits(0, 16));
        dsdx = static_cast<std::int16_t>(second.w1Bits(16, 16));
        dtdy = static_cast<std::int16_t>(second.w1Bits(0, 16));
        cursor += 2;
    } else {
        const DL& second = cursor[1];
        s = static_cast<std::int16_t>(second.w0Bits(16, 16));
        t = static_cast<std::int16_t>(second.w0Bits(0, 16));
        dsdx = static_cast<std::int16_t>(second.w1Bits(16, 16));
        dtdy = static_cast<std::int16_t>(second.w1Bits(0, 16));
    }
    state.rdp->texRect(u12(c.w1, 12), u12(c.w1, 0), u12(c.w0, 12), u12(c.w0, 0),
                       static_cast<std::uint8_t>(c.w1Bits(24, 3)), s, t, dsdx, dtdy, flip);
}

bool commandFits(State& state, const DL* cursor, std::uint32_t words) {
    // The raw runner's partial buffer is not RAM; everything else must be.
    return !state.contains(cursor, 8) || state.contains(cursor, 8u * words);
}

void texRectGBI(State& state, DL*& cursor) {
    // All 24 bytes must be checked before texRectCommon reads the two commands after this one. On
    // failure nothing is drawn and the null cursor ends the list.
    if (!commandFits(state, cursor, 3)) {
        state.message("Display list: a texture rectangle runs past the end of the emulated RAM; the list is ended.");
        cursor = nullptr;
        return;
    }
    texRectCommon(state, cursor, false, true);
}
void texRectFlipGBI(State& state, DL*& cursor) {
    if (!commandFits(state, cursor, 3)) {
        state.message("Display list: a texture rectangle runs past the end of the emulated RAM; the list is ended.");
        cursor = nullptr;
        return;
    }
    texRectCommon(state, cursor, true, true);
}
void texRectRaw(State& state, DL*& cursor) { texRectCommon(state, cursor, false, false); }
void texRectFlipRaw(State& state, DL*& cursor) { texRectCommon(state, cursor, true, false); }

void fullSync(State& state, DL*&) {
    // The flush comes before the interrupt, so the game is not told that drawing has finished
    // while work is still held back.
    state.flush();
    state.signalDPInterrupt();
}

void setKeyGB(State& state, DL*& c) {
    state.rdp->setKeyGB(c->w1Bits(24, 8), c->w1Bits(16, 8), c->w0Bits(12, 12), c->w1Bits(8, 8), c->w1Bits(0, 8));
}

void setKeyR(State& state, DL*& c) { state.rdp->setKeyR(c->w1Bits(8, 8), c->w1Bits(0, 8), c->w1Bits(16, 12)); }

// The third value straddles the two words, with its upper 4 bits in w0 and its lower 5 in w1: 3
// and 4 join to 3 * 32 + 4 = 100. Each value is passed on as the plain 9-bit field, 0 to 511.
void setConvert(State& state, DL*& c) {
    const auto k = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    state.rdp->setConvert(k(c->w0Bits(13, 9)), k(c->w0Bits(4, 9)), k((c->w0Bits(0, 4) << 5) | c->w1Bits(27, 5)),
                          k(c->w1Bits(18, 9)), k(c->w1Bits(9, 9)), k(c->w1Bits(0, 9)));
}

void setScissor(State& state, DL*& c) {
    state.rdp->setScissor(static_cast<std::uint8_t>(c->w1Bits(24, 2)), u12(c->w0, 12), u12(c->w0, 0), u12(c->w1, 12),
                          u12(c->w1, 0));
}

void setPrimDepth(State& state, DL*& c) {
    state.rdp->setPrimDepth(static_cast<std::uint16_t>(c->w1Bits(16, 16)), static_cast<std::uint16_t>(c->w1Bits(0, 16)));
}

// The mask drops the command byte, leaving the 24 bits of the high half. The cycle type that
// usesTexel reads sits in bits 20 and 21 of it.
void setOtherMode(State& state, DL*& c) { state.rdp->setOtherMode(c->w0Bits(0, 24), c->w1); }

struct TileArgs {
    std::uint8_t tile;
    std::int32_t uls, ult, lrs, lrt;
};
// The tile commands share this layout, but the fields do not always mean corners: in a block load
// the last one is the RDP's dxt step, not a T coordinate.
TileArgs tileArgs(const DL& c) {
    return {static_cast<std::uint8_t>(c.w1Bits(24, 3)), u12(c.w0, 12), u12(c.w0, 0), u12(c.w1, 12), u12(c.w1, 0)};
}

void loadTLUT(State& state, DL*& c) {
    const TileArgs a = tileArgs(*c);
    state.rdp->loadTLUT(a.tile, a.uls, a.ult, a.lrs, a.lrt);
}
void setTileSize(State& state, DL*& c) {
    const TileArgs a = tileArgs(*c);
    state.rdp->setTileSize(a.tile, a.uls, a.ult, a.lrs, a.lrt);
}
void loadBlock(State& state, DL*& c) {
    const TileArgs a = tileArgs(*c);
    state.rdp->loadBlock(a.tile, a.uls, a.ult, a.lrs, a.lrt);
}
void loadTile(State& state, DL*& c) {
    const TileArgs a = tileArgs(*c);
    state.rdp->loadTile(a.tile, a.uls, a.ult, a.lrs, a.lrt);
}

// After the palette, the clamp, mask and shift pairs each go T first, then S. The arguments share
// one type, so a swapped pair would still compile. The 4-bit fields keep masks and shifts within 0
// to 15, which the shifts in rebuildTiles rely on.
void setTile(State& state, DL*& c) {
    auto b = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
    state.rdp->setTile(b(c->w1Bits(24, 3)), b(c->w0Bits(21, 3)), b(c->w0Bits(19, 2)),
                       static_cast<std::uint16_t>(c->w0Bits(9, 9)), static_cast<std::uint16_t>(c->w0Bits(0, 9)),
                       b(c->w1Bits(20, 4)), b(c->w1Bits(18, 2)), b(c->w1Bits(8, 2)), b(c->w1Bits(14, 4)),
                       b(c->w1Bits(4, 4)), b(c->w1Bits(10, 4)), b(c->w1Bits(0, 4)));
}

// Rectangles keep the upper-left corner in w1 and the lower-right in w0, the reverse of the
// scissor and tile commands.
void fillRect(State& state, DL*& c) { state.rdp->fillRect(u12(c->w1, 12), u12(c->w1, 0), u12(c->w0, 12), u12(c->w0, 0)); }
void setFillColor(State& state, DL*& c) { state.rdp->setFillColor(c->w1); }
void setFogColor(State& state, DL*& c) { state.rdp->setFogColor(c->w1); }
void setBlendColor(State& state, DL*& c) { state.rdp->setBlendColor(c->w1); }
void setPrimColor(State& state, DL*& c) {
    state.rdp->setPrimColor(static_cast<std::uint8_t>(c->w0Bits(0, 8)), static_cast<std::uint8_t>(c->w0Bits(8, 5)),
                            c->w1);
}
void setEnvColor(State& state, DL*& c) { state.rdp->setEnvColor(c->w1); }
void setCombine(State& state, DL*& c) {
    // w1 forms the upper half, which is the split usesTexel undoes. The command byte stays in the
    // top of w0, above any field that the cycle unpacking reads.
    state.rdp->setCombine(static_cast<std::uint64_t>(c->w1) << 32 | c->w0);
}

using gbi_checks::ImageArgs;
using gbi_checks::imageArgs;
// The command stores the width less one, which imageArgs puts back: a field of 319 means 320
// pixels.
void setTextureImage(State& state, DL*& c) {
    const ImageArgs a = imageArgs(*c);
    state.rdp->setTextureImage(a.format, a.size, a.width, c->w1);
}
void setDepthImage(State& state, DL*& c) { state.rdp->setDepthImage(c->w1); }
void setColorImage(State& state, DL*& c) {
    const ImageArgs a = imageArgs(*c);
    state.rdp->setColorImage(a.format, a.size, a.width, c->w1);
}

// A coefficient of a shade or texture block: 16-bit integer halves in its first 32
// bytes' named lanes, fraction halves 16 bytes later, in the console's half order.
std::int32_t blockCoefficient(const DL* block, int integerHalf, int fractionHalf) {
    // Halves are numbered four to a command, upper half of w0 first: half 13 is the lower half of
    // w0 in block[3].
    auto half = [block](int h) {
        const DL& command = block[h / 4];
        const std::uint32_t word = (h & 2) ? command.w1 : command.w0;
        return (h & 1) ? (word & 0xFFFF) : (word >> 16);
    };
    // The halves are joined unsigned and only then read as signed 16.16: 0xFFFF and 0x8000 make
    // 0xFFFF8000, which is -0.5 once scaled.
    return static_cast<std::int32_t>(half(integerHalf) << 16 | half(fractionHalf));
}

// A value where the major edge begins, its change per pixel across, and its change per line down
// that edge.
struct Coefficients {
    float start, dx, de;
};

// The lane, 0 to 3, picks one of four values stored side by side. The change per line straight
// down (halves 20 to 23 and 28 to 31) is not read, since start, dx and de are enough to reach all
// three vertices.
Coefficients blockLane(const DL* block, int lane, float scale) {
    return {static_cast<float>(blockCoefficient(block, lane, 8 + lane)) * scale,
            static_cast<float>(blockCoefficient(block, 4 + lane, 12 + lane)) * scale,
            static_cast<float>(blockCoefficient(block, 16 + lane, 24 + lane)) * scale};
}

} // namespace

// Rebuilds three vertices from the edge slopes and gradients of an RDP triangle and hands them on
// as an ordinary triangle. The cursor is not moved here. Values whose block is absent keep their
// defaults: zero colour, texture coordinates and depth, and a w of 1.
void rawTriangle(State& state, DisplayList*& cursor) {
    const DL* command = cursor;
    const std::uint8_t id = command->command() & 0x3F;
    if (((id >> 3) & 7) != 1) return;
    // The low three bits say which blocks follow the edges: 0x0E has shade and texture but no
    // depth.
    const bool shade = id & 4, texture = id & 2, depth = id & 1;

    const DL& edge0 = command[0];
    const std::uint8_t levels = static_cast<std::uint8_t>(edge0.w0Bits(19, 3));
    const std::uint8_t tile = static_cast<std::uint8_t>(edge0.w0Bits(16, 3));
    const float yl = static_cast<float>(static_cast<std::int16_t>(edge0.w0Bits(0, 16))) / 4.0f;
    const float ym = static_cast<float>(static_cast<std::int16_t>(edge0.w1Bits(16, 16))) / 4.0f;
    const float yh = static_cast<float>(static_cast<std::int16_t>(edge0.w1Bits(0, 16))) / 4.0f;
    constexpr float fixed16 = 1.0f / 65536.0f;
    const float xl = static_cast<float>(static_cast<std::int32_t>(command[1].w0)) * fixed16;
    const float xh = static_cast<float>(static_cast<std::int32_t>(command[2].w0)) * fixed16;
    const float dxhdy = static_cast<float>(static_cast<std::int32_t>(command[2].w1)) * fixed16;
    // The major edge's X is given at the top of the scanline that holds yh, not at yh itself. With
    // xh 100, slope 2 and yh 10.25, the top vertex lies at 100 + 2 * 0.25 = 100.5.
    const float y0 = std::floor(yh);
    auto xMajor = [&](float y) { return xh + dxhdy * (y - y0); };

    // Vertices 0 and 1 are the top and bottom ends of the major edge; vertex 2 is the middle one,
    // where the low edge starts.
    const float vx[3] = {xMajor(yh), xMajor(yl), xl};
    const float vy[3] = {yh, yl, ym};
    auto at = [&](const Coefficients& k, int v) {
        // Only the middle vertex lies off the major edge, so it alone needs a sideways step from
        // the edge at ym. The distance is signed, so the same sum serves triangles lying on either
        // side of the edge.
        const float dxTerm = v == 2 ? k.dx * (xl - xMajor(ym)) : 0.0f;
        return k.start + k.de * (vy[v] - y0) + dxTerm;
    };

    float positions[12] = {};
    float texcoords[6] = {};
    float colors[12] = {};
    // The edges fill four commands, then come shade (8), texture (8) and depth (2). An absent
    // block takes no room, so depth starts at command 20 for id 0x0F but at command 4 for id 0x09.
    const DL* block = command + 4;
    if (shade) {
        for (int lane = 0; lane < 4; ++lane) {
            const Coefficients k = blockLane(block, lane, fixed16);
            for (int v = 0; v < 3; ++v) colors[4 * v + lane] = at(k, v) / 255.0f;
        }
        block += 8;
    }
    const DL* textureBlock = texture ? block : nullptr;
    if (texture) block += 8;
    for (int v = 0; v < 3; ++v) {
        positions[4 * v + 0] = vx[v];
        positions[4 * v + 1] = vy[v];
        positions[4 * v + 3] = 1.0f;
    }
    if (depth) {
        // Depth is read as a whole signed 32-bit number and scaled so that 0x40000000 becomes 0.5.
        constexpr float fixed31 = 1.0f / 2147483648.0f;
        const Coefficients k = {static_cast<float>(static_cast<std::int32_t>(block[0].w0)) * fixed31,
                                static_cast<float>(static_cast<std::int32_t>(block[0].w1)) * fixed31,
                                static_cast<float>(static_cast<std::int32_t>(block[1].w0)) * fixed31};
        for (int v = 0; v < 3; ++v) positions[4 * v + 2] = at(k, v);
    }
    if (textureBlock != nullptr) {
        const Coefficients ks = blockLane(textureBlock, 0, fixed16);
        const Coefficients kt = blockLane(textureBlock, 1, fixed16);
        const Coefficients kw = blockLane(textureBlock, 2, fixed16);
        const bool perspective = (state.rdp->otherModeHigh() >> 19) & 1;
        for (int v = 0; v < 3; ++v) {
            const float s = at(ks, v), t = at(kt, v);
            if (perspective) {
                // The W lane holds an inverse depth and S and T are already weighted by it, so
                // each is first carried to the vertex and only then divided. With s 16 and w
                // 16384, the position's w is 4000 and the S coordinate is 16 / 16384 * 1024 = 1.
                const float w = at(kw, v);
                positions[4 * v + 3] = 65536000.0f / w;
                texcoords[2 * v + 0] = s / w * 1024.0f;
                texcoords[2 * v + 1] = t / w * 1024.0f;
            } else {
                // S and T count texels in s10.5: 32 to a texel.
                texcoords[2 * v + 0] = s / 32.0f;
                texcoords[2 * v + 1] = t / 32.0f;
            }
        }
    }
    state.rdp->drawTriangles(1, positions, texcoords, colors, tile, levels);
}

// Installs the shared RDP handlers under one of two numberings. Slots not listed, such as 0x31,
// keep whatever handler they had.
void GBI::setupCommon(GBI& gbi, bool gbiNumbering) {
    struct Entry {
        std::uint8_t id;
        GBIHandler handler;
    };
    const Entry entries[] = {
        {0x24, gbiNumbering ? &texRectGBI : &texRectRaw},
        {0x25, gbiNumbering ? &texRectFlipGBI : &texRectFlipRaw},
        {0x26, &GBICommands::noOp},
        {0x27, &GBICommands::noOp},
        {0x28, &GBICommands::noOp},
        {0x29, &fullSync},
        {0x2A, &setKeyGB},
        {0x2B, &setKeyR},
        {0x2C, &setConvert},
        {0x2D, &setScissor},
        {0x2E, &setPrimDepth},
        {0x2F, &setOtherMode},
        {0x30, &loadTLUT},
        {0x32, &setTileSize},
        {0x33, &loadBlock},
        {0x34, &loadTile},
        {0x35, &setTile},
        {0x36, &fillRect},
        {0x37, &setFillColor},
        {0x38, &setFogColor},
        {0x39, &setBlendColor},
        {0x3A, &setPrimColor},
        {0x3B, &setEnvColor},
        {0x3C, &setCombine},
        {0x3D, &setTextureImage},
        {0x3E, &setDepthImage},
        {0x3F, &setColorImage},
    };
    // GBI numbering sets the top two bits, so 0x24 lands at 0xE4 and 0x3F at 0xFF; raw lists use
    // the ids as they stand. Only raw lists get the triangle ids 0x08 to 0x0F, which GBI numbering
    // leaves to the microcode's own commands.
    for (const Entry& e : entries) gbi.handlers[gbiNumbering ? (0xC0 | e.id) : e.id] = e.handler;
    if (!gbiNumbering)
        for (std::uint8_t id = 0x08; id <= 0x0F; ++id) gbi.handlers[id] = &rawTriangle;
    gbi.handlers[0x00] = &GBICommands::noOp;
}

} // namespace Lumra
