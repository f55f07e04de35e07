#pragma once
// What the command handlers call of the RSP geometry state and the RDP state. The
// models themselves come with their own code; the handlers see only these operations.
#include "lumra/common/fixed_rect.h"
#include "lumra/common/math.h"

#include <cstdint>

namespace Lumra {

struct DisplayList;
struct GBI;

// What the sprite microcodes keep in the RSP: the object record a texture load copies,
// the status words its loads compare and set, and a marker byte.
struct SpriteState {
    static constexpr std::uint32_t statusCount = 4;
    alignas(8) std::uint8_t objectData[256] = {};
    std::uint32_t status[statusCount] = {};
    std::uint8_t loadFlag = 0;
};

class RSPOperations {
public:
    virtual ~RSPOperations() = default;

    virtual void reset() = 0;
    virtual void setGBI(const GBI& gbi) = 0;
    // Segment translation: (address AND 0xFFFFFF) + segment base; the masked form also
    // aligns to 8 bytes (extended addresses keep 31 bits).
    virtual std::uint32_t fromSegmented(std::uint32_t address) = 0;
    virtual std::uint32_t fromSegmentedMasked(std::uint32_t address) = 0;

    virtual void loadVertices(std::uint32_t address, std::uint32_t count, std::uint32_t first) = 0;
    // 12-byte vertices whose colour is the word at the colour buffer plus their index byte.
    virtual void loadIndexedColorVertices(std::uint32_t address, std::uint32_t count, std::uint32_t first) = 0;
    virtual void setColorBufferAddress(std::uint32_t address) = 0;
    virtual void modifyVertex(std::uint32_t vertex, std::uint32_t where, std::uint32_t value) = 0;
    virtual void branchZ(std::uint32_t target, std::uint32_t vertex, std::uint32_t depth, DisplayList*& cursor) = 0;
    virtual void branchW(std::uint32_t target, std::uint32_t vertex, std::uint32_t value, DisplayList*& cursor) = 0;
    virtual void drawIndexedTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
    virtual void combineMatrices() = 0;
    virtual void setTexture(std::uint8_t tile, std::uint8_t levels, std::uint8_t on, std::uint16_t sScale,
                            std::uint16_t tScale) = 0;
    virtual void popMatrix(std::uint32_t count) = 0;
    virtual void modifyGeometryMode(std::uint32_t keepMask, std::uint32_t setBits) = 0;
    virtual void loadMatrix(std::uint32_t address, std::uint8_t flags) = 0;
    virtual void insertMatrixWord(std::uint32_t offset, std::uint32_t value) = 0;
    virtual void setLightCount(std::uint32_t count) = 0;
    virtual void setClipRatio(std::uint32_t index, std::int16_t value) = 0;
    virtual void setSegment(std::uint32_t index, std::uint32_t base) = 0;
    virtual void setFog(std::int16_t multiplier, std::int16_t offset) = 0;
    virtual void setLightColor(std::uint32_t index, std::uint32_t value) = 0;
    virtual void setMatrixChanged(bool changed) = 0;
    virtual void setViewport(std::uint32_t address) = 0;
    virtual void loadLookAt(bool y, std::uint32_t address) = 0;
    virtual void setLookAt(float3 x, float3 y) = 0;
    virtual void setLight(std::uint32_t index, std::uint32_t address) = 0;
    virtual void forceMatrix(std::uint32_t address) = 0;
    virtual void setOtherModeL(std::uint32_t length, std::uint32_t shift, std::uint32_t data) = 0;
    virtual void setOtherModeH(std::uint32_t length, std::uint32_t shift, std::uint32_t data) = 0;
    virtual void setOtherMode(std::uint32_t high, std::uint32_t low) = 0;
    virtual void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) = 0;
    virtual void setDepthImage(std::uint32_t address) = 0;
    virtual void setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width,
                                 std::uint32_t address) = 0;
    // The sprite microcodes' object render mode (bit 3: bilinear) and their records.
    virtual void setObjRenderMode(std::uint32_t value) = 0;
    virtual std::uint32_t objectRenderMode() const = 0;
    virtual SpriteState& spriteState() = 0;
};

class RDPOperations {
public:
    virtual ~RDPOperations() = default;

    virtual void texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                         std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip) = 0;
    virtual void setKeyGB(std::uint32_t centerG, std::uint32_t scaleG, std::uint32_t widthG, std::uint32_t centerB,
                          std::uint32_t scaleB) = 0;
    virtual void setKeyR(std::uint32_t center, std::uint32_t scale, std::uint32_t width) = 0;
    virtual void setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4,
                            std::int32_t k5) = 0;
    virtual void setScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx,
                            std::int32_t lry) = 0;
    virtual void setPrimDepth(std::uint16_t z, std::uint16_t dz) = 0;
    virtual void setOtherMode(std::uint32_t high, std::uint32_t low) = 0;
    virtual void loadTLUT(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) = 0;
    virtual void setTileSize(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                             std::int32_t lrt) = 0;
    virtual void loadBlock(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) = 0;
    virtual void loadTile(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) = 0;
    virtual void setTile(std::uint8_t tile, std::uint8_t format, std::uint8_t size, std::uint16_t line,
                         std::uint16_t tmem, std::uint8_t palette, std::uint8_t cmt, std::uint8_t cms,
                         std::uint8_t maskt, std::uint8_t masks, std::uint8_t shiftt, std::uint8_t shifts) = 0;
    virtual void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) = 0;
    virtual void setFillColor(std::uint32_t color) = 0;
    virtual void setFogColor(std::uint32_t color) = 0;
    virtual void setBlendColor(std::uint32_t color) = 0;
    virtual void setPrimColor(std::uint8_t lodFraction, std::uint8_t minLevel, std::uint32_t color) = 0;
    virtual void setEnvColor(std::uint32_t color) = 0;
    virtual void setCombine(std::uint64_t combine) = 0;
    virtual void setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width,
                                 std::uint32_t address) = 0;
    virtual void setDepthImage(std::uint32_t address) = 0;
    virtual void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) = 0;
    // Triangles in screen space: four floats of position, two of texture coordinates and
    // four of colour per vertex, three vertices per triangle.
    virtual void drawTriangles(std::uint32_t count, const float* positions, const float* texcoords,
                               const float* colors, std::uint8_t tile, std::uint8_t levels) = 0;
    // The high word of the current other mode (the raw triangle reads its perspective bit).
    virtual std::uint32_t otherModeHigh() const = 0;
    // The scissor on top of its stack, 10.2 corners.
    virtual FixedRect scissorRect() const = 0;
    // XXH3-64 of the texture-image region a tile load of the rectangle would read, with
    // four values of the caller mixed in; true when a replacement texture exists for it.
    virtual bool hashLoadForReplacement(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                        std::int32_t lrt, std::uint8_t a, std::uint8_t b, std::uint16_t c,
                                        std::uint16_t d, std::uint64_t& hash) = 0;
    // True when a tile load of the rectangle reads a rectangle of a framebuffer that the
    // GPU copies.
    virtual bool checkFramebufferLoad(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                      std::int32_t lrt) = 0;
    // A hash that draws of the tile use for the replacement lookup instead of their own; 0
    // removes it.
    virtual void setTileReplacementHash(std::uint8_t tile, std::uint64_t hash) = 0;
};

} // namespace Lumra
