/*
 * Stands in for the RSP and RDP behind the display list decoder: a command becomes one line of
 * text in the calls list of the double that received it, and tests compare those lists with
 * expected traces. Little else is kept: segment bases, the object render mode and copies of drawn
 * triangles. The two address translations leave no trace, and the replacement and framebuffer
 * checks answer with values the test has set beforehand. The text of a line is a contract, since
 * tests match it exactly or read its numbers by position.
 */
#include "recording_doubles.h"

#include <cstdarg>
#include <cstdio>

namespace renderer_test {

namespace {

// Lines longer than 255 characters are cut. The return value is a std::string built from the local
// buffer before it goes away. Arguments pass through varargs, so 8-bit and 16-bit values arrive
// widened to int, while 64-bit ones need a cast that matches %llX.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

} // namespace

using u32 = std::uint32_t;

// Only leaves a trace: segments, objRenderMode and earlier calls stay as they were.
void RecordingRSP::reset() { calls.push_back("reset"); }
void RecordingRSP::setGBI(const Lumra::GBI&) { calls.push_back("setGBI"); }
u32 RecordingRSP::fromSegmented(u32 address) {
    // With extended RDRAM, an address with bit 31 set is direct: the bit is dropped and no segment
    // base is added.
    if (extendedRDRAM && (address & 0x80000000u)) return address & 0x7FFFFFFFu;
    // Bits 24 to 27 pick the segment and the top four bits are ignored. With segment 5 at
    // 0x200000, 0x05001234 gives 0x201234.
    return (address & 0xFFFFFF) + segments[(address >> 24) & 0xF];
}
u32 RecordingRSP::fromSegmentedMasked(u32 address) {
    // Handled here as well because the 24-bit mask below would cut a large address: 0x81000008
    // must give 0x1000008, not 8.
    if (extendedRDRAM && (address & 0x80000000u)) return address & 0x7FFFFFF8u;
    // Wraps the sum to 24 bits and rounds down to 8 bytes: with segment 5 at 0x200000, 0x0500000D
    // gives 0x200008.
    return fromSegmented(address) & 0xFFFFF8;
}
// Addresses are traced as they arrive, without going through fromSegmented, so a trace shows what
// the decoder passed.
void RecordingRSP::loadVertices(u32 a, u32 n, u32 f) { calls.push_back(format("loadVertices 0x%X %u %u", a, n, f)); }
void RecordingRSP::loadIndexedColorVertices(u32 a, u32 n, u32 f) {
    calls.push_back(format("loadIndexedColorVertices 0x%X %u %u", a, n, f));
}
void RecordingRSP::setColorBufferAddress(u32 a) { calls.push_back(format("setColorBufferAddress 0x%X", a)); }
void RecordingRSP::modifyVertex(u32 v, u32 w, u32 x) { calls.push_back(format("modifyVertex %u 0x%X 0x%X", v, w, x)); }
// The display list reference is left untouched, so the branch is recorded but not taken; branchW
// does the same.
void RecordingRSP::branchZ(u32 t, u32 v, u32 d, Lumra::DisplayList*&) {
    calls.push_back(format("branchZ 0x%X %u 0x%X", t, v, d));
}
void RecordingRSP::branchW(u32 t, u32 v, u32 d, Lumra::DisplayList*&) {
    calls.push_back(format("branchW 0x%X %u 0x%X", t, v, d));
}
// The trace says "triangle", shorter than the method name, and expected traces have to use that
// word.
void RecordingRSP::drawIndexedTriangle(u32 a, u32 b, u32 c) { calls.push_back(format("triangle %u %u %u", a, b, c)); }
void RecordingRSP::combineMatrices() { calls.push_back("combineMatrices"); }
void RecordingRSP::setTexture(std::uint8_t tile, std::uint8_t levels, std::uint8_t on, std::uint16_t s,
                              std::uint16_t t) {
    calls.push_back(format("setTexture %u %u %u 0x%X 0x%X", tile, levels, on, s, t));
}
void RecordingRSP::popMatrix(u32 n) { calls.push_back(format("popMatrix %u", n)); }
void RecordingRSP::modifyGeometryMode(u32 k, u32 s) { calls.push_back(format("modifyGeometryMode 0x%X 0x%X", k, s)); }
void RecordingRSP::loadMatrix(u32 a, std::uint8_t f) { calls.push_back(format("loadMatrix 0x%X 0x%X", a, f)); }
void RecordingRSP::insertMatrixWord(u32 o, u32 v) { calls.push_back(format("insertMatrixWord 0x%X 0x%X", o, v)); }
void RecordingRSP::setLightCount(u32 n) { calls.push_back(format("setLightCount %u", n)); }
void RecordingRSP::setClipRatio(u32 i, std::int16_t v) { calls.push_back(format("setClipRatio %u %d", i, v)); }
void RecordingRSP::setSegment(u32 i, u32 b) {
    // The base has to be stored as well as traced, because fromSegmented reads it for later
    // addresses. The index wraps at 16 for the store, while the trace shows it unwrapped: 16 sets
    // entry 0 but prints 16.
    segments[i & 0xF] = b;
    calls.push_back(format("setSegment %u 0x%X", i, b));
}
void RecordingRSP::setFog(std::int16_t m, std::int16_t o) { calls.push_back(format("setFog %d %d", m, o)); }
void RecordingRSP::setLightColor(u32 i, u32 v) { calls.push_back(format("setLightColor %u 0x%X", i, v)); }
void RecordingRSP::setMatrixChanged(bool c) { calls.push_back(format("setMatrixChanged %d", c ? 1 : 0)); }
void RecordingRSP::setViewport(u32 a) { calls.push_back(format("setViewport 0x%X", a)); }
void RecordingRSP::loadLookAt(bool y, u32 a) { calls.push_back(format("loadLookAt %c 0x%X", y ? 'Y' : 'X', a)); }
void RecordingRSP::setLookAt(Lumra::float3 x, Lumra::float3 y) {
    // %g prints six significant digits and drops trailing zeros, so 1.0f appears as "1".
    calls.push_back(format("setLookAt %g %g %g %g %g %g", x.x, x.y, x.z, y.x, y.y, y.z));
}
void RecordingRSP::setLight(u32 i, u32 a) { calls.push_back(format("setLight %u 0x%X", i, a)); }
void RecordingRSP::forceMatrix(u32 a) { calls.push_back(format("forceMatrix 0x%X", a)); }
void RecordingRSP::setOtherModeL(u32 l, u32 s, u32 d) { calls.push_back(format("setOtherModeL %u %u 0x%X", l, s, d)); }
void RecordingRSP::setOtherModeH(u32 l, u32 s, u32 d) { calls.push_back(format("setOtherModeH %u %u 0x%X", l, s, d)); }
void RecordingRSP::setOtherMode(u32 h, u32 l) { calls.push_back(format("setOtherMode 0x%X 0x%X", h, l)); }
void RecordingRSP::setColorImage(std::uint8_t f, std::uint8_t s, std::uint16_t w, u32 a) {
    calls.push_back(format("setColorImage %u %u %u 0x%X", f, s, w, a));
}
void RecordingRSP::setDepthImage(u32 a) { calls.push_back(format("setDepthImage 0x%X", a)); }
// Gives the same text as the RDP method of this name, so only the list tells them apart: the copy
// background test expects it among the RSP calls, the scaled one among the RDP calls.
void RecordingRSP::setTextureImage(std::uint8_t f, std::uint8_t s, std::uint16_t w, u32 a) {
    calls.push_back(format("setTextureImage %u %u %u 0x%X", f, s, w, a));
}

// Coordinates and steps are printed in signed decimal, with flip last as 0 or 1. The strip tests
// take the first four numbers as left, top, right and bottom, so their order must stay.
void RecordingRDP::texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                           std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip) {
    calls.push_back(format("texRect %d %d %d %d %u %d %d %d %d %d", ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy,
                           flip ? 1 : 0));
}
void RecordingRDP::setKeyGB(u32 cg, u32 sg, u32 wg, u32 cb, u32 sb) {
    calls.push_back(format("setKeyGB 0x%X 0x%X 0x%X 0x%X 0x%X", cg, sg, wg, cb, sb));
}
void RecordingRDP::setKeyR(u32 c, u32 s, u32 w) { calls.push_back(format("setKeyR 0x%X 0x%X 0x%X", c, s, w)); }
void RecordingRDP::setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4,
                              std::int32_t k5) {
    calls.push_back(format("setConvert %d %d %d %d %d %d", k0, k1, k2, k3, k4, k5));
}
void RecordingRDP::setScissor(std::uint8_t m, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    calls.push_back(format("setScissor %u %d %d %d %d", m, a, b, c, d));
}
void RecordingRDP::setPrimDepth(std::uint16_t z, std::uint16_t dz) {
    calls.push_back(format("setPrimDepth 0x%X 0x%X", z, dz));
}
void RecordingRDP::setOtherMode(u32 h, u32 l) { calls.push_back(format("setOtherMode 0x%X 0x%X", h, l)); }
void RecordingRDP::loadTLUT(std::uint8_t t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    calls.push_back(format("loadTLUT %u %d %d %d %d", t, a, b, c, d));
}
void RecordingRDP::setTileSize(std::uint8_t t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    calls.push_back(format("setTileSize %u %d %d %d %d", t, a, b, c, d));
}
void RecordingRDP::loadBlock(std::uint8_t t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    calls.push_back(format("loadBlock %u %d %d %d %d", t, a, b, c, d));
}
// Stays decimal because the strip tests parse it with a plain integer read, which would stop at
// the x of a hexadecimal value.
void RecordingRDP::loadTile(std::uint8_t t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    calls.push_back(format("loadTile %u %d %d %d %d", t, a, b, c, d));
}
// The t fields come before the s fields in each pair. In "setTile 7 0 2 17 170 ..." the line is 17
// and tmem 170, which the strip tests use to work out where a load ends. The underscore in format_
// keeps the parameter from hiding the format() helper called below.
void RecordingRDP::setTile(std::uint8_t tile, std::uint8_t format_, std::uint8_t size, std::uint16_t line,
                           std::uint16_t tmem, std::uint8_t palette, std::uint8_t cmt, std::uint8_t cms,
                           std::uint8_t maskt, std::uint8_t masks, std::uint8_t shiftt, std::uint8_t shifts) {
    calls.push_back(format("setTile %u %u %u %u %u %u %u %u %u %u %u %u", tile, format_, size, line, tmem, palette,
                           cmt, cms, maskt, masks, shiftt, shifts));
}
void RecordingRDP::fillRect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    calls.push_back(format("fillRect %d %d %d %d", a, b, c, d));
}
void RecordingRDP::setFillColor(u32 c) { calls.push_back(format("setFillColor 0x%X", c)); }
void RecordingRDP::setFogColor(u32 c) { calls.push_back(format("setFogColor 0x%X", c)); }
void RecordingRDP::setBlendColor(u32 c) { calls.push_back(format("setBlendColor 0x%X", c)); }
void RecordingRDP::setPrimColor(std::uint8_t l, std::uint8_t m, u32 c) {
    calls.push_back(format("setPrimColor 0x%X 0x%X 0x%X", l, m, c));
}
void RecordingRDP::setEnvColor(u32 c) { calls.push_back(format("setEnvColor 0x%X", c)); }
void RecordingRDP::setCombine(std::uint64_t c) {
    // std::uint64_t is unsigned long on some platforms, so the cast is needed to match %llX.
    calls.push_back(format("setCombine 0x%llX", static_cast<unsigned long long>(c)));
}
void RecordingRDP::setTextureImage(std::uint8_t f, std::uint8_t s, std::uint16_t w, u32 a) {
    calls.push_back(format("setTextureImage %u %u %u 0x%X", f, s, w, a));
}
void RecordingRDP::setDepthImage(u32 a) { calls.push_back(format("setDepthImage 0x%X", a)); }
void RecordingRDP::setColorImage(std::uint8_t f, std::uint8_t s, std::uint16_t w, u32 a) {
    calls.push_back(format("setColorImage %u %u %u 0x%X", f, s, w, a));
}
// Leaves one trace line per batch, even for a count of 0, and one RecordedTriangle per triangle.
// The values are copied, so the records do not depend on the caller's arrays after the call.
void RecordingRDP::drawTriangles(u32 count, const float* p, const float* t, const float* c, std::uint8_t tile,
                                 std::uint8_t levels) {
    calls.push_back(format("drawTriangles %u %u %u", count, tile, levels));
    for (u32 i = 0; i < count; ++i) {
        RecordedTriangle r{};
        // The arrays are flat, with 12 position, 6 texture coordinate and 12 colour floats per
        // triangle: triangle 1 takes positions 12 to 23 and texture coordinates 6 to 11.
        for (int k = 0; k < 12; ++k) r.positions[k] = p[12 * i + k];
        for (int k = 0; k < 6; ++k) r.texcoords[k] = t[6 * i + k];
        for (int k = 0; k < 12; ++k) r.colors[k] = c[12 * i + k];
        r.tile = tile;
        r.levels = levels;
        triangles.push_back(r);
    }
}

void RecordingRSP::setObjRenderMode(u32 value) {
    // Kept besides the trace because tests also set this field directly, to 0 or 8, before running
    // a scaled background.
    objRenderMode = value;
    calls.push_back(format("setObjRenderMode 0x%X", value));
}

bool RecordingRDP::hashLoadForReplacement(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                          std::int32_t lrt, std::uint8_t a, std::uint8_t b, std::uint16_t c,
                                          std::uint16_t d, std::uint64_t& hash) {
    calls.push_back(format("hashLoadForReplacement %u %d %d %d %d %u %u %u %u", tile, uls, ult, lrs, lrt, a, b, c, d));
    // The hash is written whether or not a replacement is found; the caller has to go by the
    // return value.
    hash = replacementHash;
    return replacementFound;
}
bool RecordingRDP::checkFramebufferLoad(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                        std::int32_t lrt) {
    calls.push_back(format("checkFramebufferLoad %u %d %d %d %d", tile, uls, ult, lrs, lrt));
    // The answer is the same for any tile and area, as the test chose it.
    return framebufferLoad;
}
void RecordingRDP::setTileReplacementHash(std::uint8_t tile, std::uint64_t hash) {
    // A hash of 0 prints as 0x0, the line the replacement test expects at the end of its group.
    calls.push_back(format("setTileReplacementHash %u 0x%llX", tile, static_cast<unsigned long long>(hash)));
}

} // namespace renderer_test
