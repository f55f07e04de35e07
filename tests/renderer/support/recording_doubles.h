/*
 * Stand in for the console's graphics processors, so that display-list decoding can be tested
 * without drawing. Code under test calls the doubles through their base interfaces, and a test
 * then reads the public vectors to see which operations came out and in which order. Queries whose
 * answers steer the caller work the other way round: they are served from public fields that a
 * test can set beforehand. The two classes hold no reference to each other, so the relative order
 * of RSP and RDP operations cannot be read from their separate lists.
 */
#pragma once
// Test doubles of the RSP and RDP models: every operation is recorded as one line of
// text with its decoded arguments, and segment translation works as the console's.
#include "lumra/core/rsp_rdp.h"

#include <string>
#include <vector>

namespace renderer_test {

class RecordingRSP : public Lumra::RSPOperations {
public:
    // The list keeps the order of the operations, so a test can compare the whole sequence and not
    // just its contents.
    std::vector<std::string> calls;
    // One base for each of the sixteen segment numbers, all zero until set. By the console's rule
    // bits 24 to 27 of an address pick the entry and the low 24 bits are added to it: with
    // segments[6] = 0x100000, address 0x06000040 becomes 0x100040.
    std::uint32_t segments[16] = {};
    bool extendedRDRAM = false;

    void reset() override;
    void setGBI(const Lumra::GBI& gbi) override;
    std::uint32_t fromSegmented(std::uint32_t address) override;
    std::uint32_t fromSegmentedMasked(std::uint32_t address) override;
    void loadVertices(std::uint32_t address, std::uint32_t count, std::uint32_t first) override;
    void loadIndexedColorVertices(std::uint32_t address, std::uint32_t count, std::uint32_t first) override;
    void setColorBufferAddress(std::uint32_t address) override;
    void modifyVertex(std::uint32_t vertex, std::uint32_t where, std::uint32_t value) override;
    // The cursor is a reference to the caller's own pointer, so an implementation can redirect the
    // reading of the display list. If it is left unchanged, the caller reads on after the branch.
    void branchZ(std::uint32_t target, std::uint32_t vertex, std::uint32_t depth, Lumra::DisplayList*& cursor) override;
    void branchW(std::uint32_t target, std::uint32_t vertex, std::uint32_t value, Lumra::DisplayList*& cursor) override;
    void drawIndexedTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    void combineMatrices() override;
    void setTexture(std::uint8_t tile, std::uint8_t levels, std::uint8_t on, std::uint16_t sScale,
                    std::uint16_t tScale) override;
    void popMatrix(std::uint32_t count) override;
    void modifyGeometryMode(std::uint32_t keepMask, std::uint32_t setBits) override;
    void loadMatrix(std::uint32_t address, std::uint8_t flags) override;
    void insertMatrixWord(std::uint32_t offset, std::uint32_t value) override;
    void setLightCount(std::uint32_t count) override;
    void setClipRatio(std::uint32_t index, std::int16_t value) override;
    void setSegment(std::uint32_t index, std::uint32_t base) override;
    void setFog(std::int16_t multiplier, std::int16_t offset) override;
    void setLightColor(std::uint32_t index, std::uint32_t value) override;
    void setMatrixChanged(bool changed) override;
    void setViewport(std::uint32_t address) override;
    // Loads one axis from memory, with y choosing which, whereas setLookAt takes both axes as
    // finished vectors.
    void loadLookAt(bool y, std::uint32_t address) override;
    void setLookAt(Lumra::float3 x, Lumra::float3 y) override;
    void setLight(std::uint32_t index, std::uint32_t address) override;
    void forceMatrix(std::uint32_t address) override;
    void setOtherModeL(std::uint32_t length, std::uint32_t shift, std::uint32_t data) override;
    void setOtherModeH(std::uint32_t length, std::uint32_t shift, std::uint32_t data) override;
    void setOtherMode(std::uint32_t high, std::uint32_t low) override;
    void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    void setDepthImage(std::uint32_t address) override;
    void setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    void setObjRenderMode(std::uint32_t value) override;
    // Answers straight from the field and adds no line to calls, so a query never disturbs an
    // expected sequence. The same holds for spriteState().
    std::uint32_t objectRenderMode() const override { return objRenderMode; }
    // Hands out the member itself and not a copy: what the caller writes stays in sprite for a
    // test to inspect, and the reference is valid only as long as this object.
    Lumra::SpriteState& spriteState() override { return sprite; }

    std::uint32_t objRenderMode = 0;
    Lumra::SpriteState sprite;
};

// Three vertices held by value: 3 * 4 position floats, 3 * 2 texture coordinates and 3 * 4 colour
// floats. A record therefore doesn't depend on the buffers passed to drawTriangles(). The members
// have no initialisers, so fill them all before reading one.
struct RecordedTriangle {
    float positions[12];
    float texcoords[6];
    float colors[12];
    std::uint8_t tile, levels;
};

class RecordingRDP : public Lumra::RDPOperations {
public:
    std::vector<std::string> calls;
    // Kept as numbers beside the text in calls, so that tests can compare coordinates with a
    // tolerance.
    std::vector<RecordedTriangle> triangles;
    std::uint32_t otherModeHighWord = 0;

    void texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                 std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip) override;
    void setKeyGB(std::uint32_t centerG, std::uint32_t scaleG, std::uint32_t widthG, std::uint32_t centerB,
                  std::uint32_t scaleB) override;
    void setKeyR(std::uint32_t center, std::uint32_t scale, std::uint32_t width) override;
    void setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4,
                    std::int32_t k5) override;
    void setScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) override;
    void setPrimDepth(std::uint16_t z, std::uint16_t dz) override;
    void setOtherMode(std::uint32_t high, std::uint32_t low) override;
    void loadTLUT(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) override;
    void setTileSize(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) override;
    void loadBlock(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) override;
    void loadTile(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) override;
    void setTile(std::uint8_t tile, std::uint8_t format, std::uint8_t size, std::uint16_t line, std::uint16_t tmem,
                 std::uint8_t palette, std::uint8_t cmt, std::uint8_t cms, std::uint8_t maskt, std::uint8_t masks,
                 std::uint8_t shiftt, std::uint8_t shifts) override;
    void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) override;
    void setFillColor(std::uint32_t color) override;
    void setFogColor(std::uint32_t color) override;
    void setBlendColor(std::uint32_t color) override;
    void setPrimColor(std::uint8_t lodFraction, std::uint8_t minLevel, std::uint32_t color) override;
    void setEnvColor(std::uint32_t color) override;
    void setCombine(std::uint64_t combine) override;
    void setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    void setDepthImage(std::uint32_t address) override;
    void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    // The pointers carry no lengths, so count is what bounds the reading. At the sizes of
    // RecordedTriangle, two triangles span 24 position, 12 texture and 24 colour floats.
    void drawTriangles(std::uint32_t count, const float* positions, const float* texcoords, const float* colors,
                       std::uint8_t tile, std::uint8_t levels) override;
    // Reports the public field, which lets a test choose the mode the caller sees. Neither this
    // nor scissorRect() is recorded.
    std::uint32_t otherModeHigh() const override { return otherModeHighWord; }
    Lumra::FixedRect scissorRect() const override { return scissor; }
    // Two results come back: the return value says whether a replacement exists, and hash is an
    // output parameter for its key.
    bool hashLoadForReplacement(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                std::int32_t lrt, std::uint8_t a, std::uint8_t b, std::uint16_t c, std::uint16_t d,
                                std::uint64_t& hash) override;
    bool checkFramebufferLoad(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                              std::int32_t lrt) override;
    void setTileReplacementHash(std::uint8_t tile, std::uint64_t hash) override;

    // What the replacement and framebuffer checks answer.
    Lumra::FixedRect scissor{0, 0, 320 * 4, 240 * 4};
    // With both answers false by default, a test has to opt in to the replacement or framebuffer
    // case.
    bool replacementFound = false;
    std::uint64_t replacementHash = 0;
    bool framebufferLoad = false;
};

} // namespace renderer_test
