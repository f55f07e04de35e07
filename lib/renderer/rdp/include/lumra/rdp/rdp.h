/*
 * Declares the model that receives RDP commands and the RSP's raster calls through two interfaces
 * and keeps the resulting state. Modes, colours and scissor live in fixed stacks of 16 entries,
 * and depth holds one counter for each kind of stack. Loads take two steps: they are recorded as
 * RDPLoadOperation values in the workload, and execute replays them into the TMEM image later.
 * Code that reads TMEM for a draw call therefore has to replay that call's loads first.
 */
#pragma once
// What the renderer knows of the console's RDP between two draws: the TMEM image, the
// texture image, tiles, images, modes, colour registers with their stacks, scissor,
// conversion and key. Setters store a value and mark the draw state's attribute.
#include "lumra/common/fixed_rect.h"
#include "lumra/common/math.h"
#include "lumra/core/framebuffer_tracking.h"
#include "lumra/core/rsp_rdp.h"
#include "lumra/core/workload.h"
#include "lumra/rsp/rsp.h"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace Lumra {

class State;

// How a rectangle's or scissor's edges are placed: an origin for the left and the right edge, an
// offset for each edge, and limits. By default the offsets are zero and the limits span the whole
// int32 range, so neither changes anything until a command sets them.
struct RectAlignment {
    std::uint16_t originLeft = 0x800;
    std::uint16_t originRight = 0x800;
    std::int32_t offsetUlx = 0, offsetUly = 0, offsetLrx = 0, offsetLry = 0;
    std::int32_t minX = INT_MIN, minY = INT_MIN, maxX = INT_MAX, maxY = INT_MAX;
};

// A recorded TMEM load, as it is kept in the workload's load-operation list.
struct RDPLoadOperation {
    // The value is stored as a plain integer in type and travels through pack and unpack, so the
    // numbers must agree on both sides.
    enum Type : std::int32_t { Tile = 0, Block = 1, TLUT = 2 };
    std::int32_t type = 0;
    TileDescriptor tile{};
    TextureImage textureImage;
    std::uint8_t tileIndex = 0;
    std::uint16_t uls = 0, ult = 0, lrs = 0, lrt = 0;

    // The workload keeps the packed form; the replay calls unpack and hands the result to execute.
    // A new member has to be handled in both functions or it is lost between recording and replay.
    LoadOperation pack() const;
    static RDPLoadOperation unpack(const LoadOperation& op);
};

// Implements RDPOperations for the display list commands and RSPRasterLink for what the RSP needs
// back, such as the current scissor. The extended commands call the class directly for what the
// interfaces do not offer, such as per-command alignments and the stacks.
class RDP : public RDPOperations, public RSPRasterLink {
public:
    explicit RDP(State* state);

    void reset();
    void resetExtended();
    std::uint32_t maskAddress(std::uint32_t address) const;
    std::int32_t applyOrigin(std::int32_t x, std::uint16_t origin) const override;

    // RDPOperations
    void texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                 std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip) override {
        textureRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip);
    }
    void setKeyGB(std::uint32_t centerG, std::uint32_t scaleG, std::uint32_t widthG, std::uint32_t centerB,
                  std::uint32_t scaleB) override;
    void setKeyR(std::uint32_t center, std::uint32_t scale, std::uint32_t width) override;
    void setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4,
                    std::int32_t k5) override;
    void setScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) override;
    void setPrimDepth(std::uint16_t z, std::uint16_t dz) override;
    // The high word comes first here, while the fields below are declared low word first. Both are
    // plain 32-bit values, so swapped arguments would compile unnoticed.
    void setOtherMode(std::uint32_t high, std::uint32_t low) override;
    void loadTLUT(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) override;
    void setTileSize(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                     std::int32_t lrt) override;
    // A block load has no lower edge; the RDP command carries dxt in that place instead.
    void loadBlock(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t dxt) override;
    void loadTile(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) override;
    // In the clamp, mask and shift pairs the t value comes before the s value. All six are bytes,
    // so a swapped pair would compile unnoticed.
    void setTile(std::uint8_t tile, std::uint8_t format, std::uint8_t size, std::uint16_t line, std::uint16_t tmem,
                 std::uint8_t palette, std::uint8_t cmt, std::uint8_t cms, std::uint8_t maskt, std::uint8_t masks,
                 std::uint8_t shiftt, std::uint8_t shifts) override;
    void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) override {
        // The plain command uses the alignment last stored by setRectAlignment, while the extended
        // one passes its own to fillRectAligned and leaves the stored one alone.
        fillRectAligned(ulx, uly, lrx, lry, rectAlignment);
    }
    void setFillColor(std::uint32_t color) override;
    void setFogColor(std::uint32_t color) override;
    void setBlendColor(std::uint32_t color) override;
    void setPrimColor(std::uint8_t lodFraction, std::uint8_t minLevel, std::uint32_t color) override;
    void setEnvColor(std::uint32_t color) override;
    void setCombine(std::uint64_t combine) override;
    void setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    void setDepthImage(std::uint32_t address) override;
    void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    void drawTriangles(std::uint32_t count, const float* positions, const float* texcoords, const float* colors,
                       std::uint8_t tile, std::uint8_t levels) override;
    std::uint32_t otherModeHigh() const override { return otherModeH; }
    bool hashLoadForReplacement(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                                std::int32_t lrt, std::uint8_t a, std::uint8_t b, std::uint16_t c, std::uint16_t d,
                                std::uint64_t& hash) override {
        return hashTileTexture(tile, uls, ult, lrs, lrt, a, b, c, d, hash);
    }
    bool checkFramebufferLoad(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                              std::int32_t lrt) override {
        return isFramebufferTileLoad(tile, uls, ult, lrs, lrt);
    }

    // RSPRasterLink
    void checkFramebufferPair() override;
    // The current scissor is the top entry, at depth - 1: a depth of 1 reads entry 0. The depth
    // must therefore be at least 1 whenever this is called.
    FixedRect scissorRect() const override { return scissorStack[depth[Scissor] - 1]; }
    void extendTileTexcoordRange(float s, float t) override;

    // The alignment given here belongs to this one command; setScissorAlignment stores one that
    // stays.
    void setScissorAligned(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry,
                           const RectAlignment& alignment);
    void setTileOffset(std::uint8_t tile, float s, float t);
    void setTileReplacementHash(std::uint8_t tile, std::uint64_t hash) override;
    // A hash of 0 stands for no replacement, so clearing is the same as setting 0.
    void clearTileReplacementHash(std::uint8_t tile) { setTileReplacementHash(tile, 0); }

    // The values index depth, and StackKindCount gives that array its size, so a new kind has to
    // be added before StackKindCount.
    enum StackKind { Combine = 0, Env, Prim, PrimDepth, Blend, Fog, Fill, Scissor, StackKindCount };
    void push(StackKind kind);
    void pop(StackKind kind);
    void setRectAlignment(const RectAlignment& a) { rectAlignment = a; }
    void setScissorAlignment(const RectAlignment& a) { scissorAlignment = a; }
    void setRectCorrection(std::uint8_t value) { rectCorrection = value; }
    void setForceRectUpscale(bool on);
    void setFilteringMode(std::uint8_t mode);
    void setForceScaleLOD(bool on);

    // Loads: the commands record; the ...ToTMEM routines write TMEM when not trackOnly.
    void loadTileToTMEM(const TileDescriptor& tile, const TextureImage& image, bool trackOnly);
    // These take the tile and image as arguments, not from the current registers, because a replay
    // happens after later commands may have changed those registers.
    void loadBlockToTMEM(const TileDescriptor& tile, const TextureImage& image, bool trackOnly);
    void loadTLUTToTMEM(const TileDescriptor& tile, const TextureImage& image, bool trackOnly);
    // Replays one recorded load into TMEM.
    void execute(const RDPLoadOperation& op);
    void checkLoadOverlap(std::uint32_t start, std::uint32_t end);
    // Tells the framebuffer manager which TMEM words a load from [start, end) filled
    // with framebuffer data, and makes a tile copy when it reads a framebuffer rectangle.
    void trackFramebufferLoad(std::uint32_t tmemAddress, std::uint32_t tmemWords, std::uint32_t mask,
                              std::uint32_t start, std::uint32_t end, std::uint32_t lineTexels, std::uint32_t rows,
                              bool rgba32, bool tileShaped);
    // A whole background drawn as one rectangle: whether its tile load reads a
    // framebuffer rectangle, and the hash of the image region it reads.
    bool isFramebufferTileLoad(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs,
                               std::int32_t lrt);
    bool hashTileTexture(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt,
                         std::uint8_t a, std::uint8_t b, std::uint16_t c, std::uint16_t d, std::uint64_t& hash);

    // Rectangles
    void fillRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry,
                         const RectAlignment& alignment);
    // In the RDP's fixed point, s and t count 32nds of a texel and dsdx and dtdy count 1024ths, so
    // a dsdx of 0x800 steps two texels per pixel.
    void textureRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                     std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip);
    void textureRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                            std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip,
                            const RectAlignment& alignment);
    void drawRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::int16_t s,
                  std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip, const RectAlignment& alignment);

    static std::uint8_t commandLength(std::uint8_t id);

    // 4096 bytes are 512 words of eight bytes. Tile descriptors address TMEM in such words, which
    // is why loadOperationsByTMEM has 512 entries.
    std::array<std::uint8_t, 4096> tmem{};
    TextureImage textureImage;
    // Eight descriptors, so a tile index has three bits and must stay within 0 to 7 here and in
    // the two other tables kept per tile, the replacement hashes and the offsets.
    std::array<TileDescriptor, 8> tiles{};
    std::array<std::uint64_t, 8> tileReplacementHashes{};
    TextureImage colorImage;
    std::uint32_t depthImageAddress = 0;
    // State that lasts between commands: each setter replaces the whole structure, so fields a
    // command does not fill return to their defaults.
    RectAlignment rectAlignment, scissorAlignment;
    std::uint8_t rectCorrection = 0;
    float tileOffsets[8][2] = {};
    // As deep as scissorStack, so that each scissor entry can have its own pair of origins.
    std::array<std::uint16_t, 16> scissorOriginLeft{}, scissorOriginRight{};
    std::uint32_t extendedFlags = 0;
    std::array<std::uint8_t, 256> commandLengths{};
    State* state;
    std::uint32_t otherModeL = 0, otherModeH = 0;
    std::array<std::uint64_t, 16> combineStack{};
    // All have 16 entries and no bounds check of their own, so a depth above 16 would index past
    // the end.
    std::array<float4, 16> envColorStack{}, primColorStack{}, primLODStack{}, primDepthStack{}, blendColorStack{},
        fogColorStack{};
    std::array<std::uint32_t, 16> fillColorStack{};
    std::array<FixedRect, 16> scissorStack{};
    std::array<std::uint8_t, 16> scissorModeStack{};
    // Entries in use per StackKind, not the index of the top one; the top is at depth - 1.
    std::array<std::int32_t, StackKindCount> depth{};
    std::int32_t convert[6] = {};
    // Plain pointers that do not keep the ranges alive, so none may stay here after its range is
    // gone.
    std::vector<FramebufferLoadTracker::TMEMRange*> pendingRegions;
    // The last load replayed into each TMEM word, read by texture hashing and dumps.
    std::array<LoadOperation, 512> loadOperationsByTMEM{};
    float4 keyCenter, keyScale;

private:
    void syncInputs(StackKind kind);
    std::uint8_t ramByte(std::uint32_t address) const;
    // The corners have 16 bits here and in RDPLoadOperation, while the load commands take them as
    // 32-bit values; only 0 to 65535 survives the conversion.
    void recordLoad(RDPLoadOperation::Type type, std::uint8_t tile, std::uint16_t uls, std::uint16_t ult,
                    std::uint16_t lrs, std::uint16_t lrt);
    DrawData* drawData();
};

} // namespace Lumra
