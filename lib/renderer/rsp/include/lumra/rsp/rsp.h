/*
 * Keeps the state as stacks and registers that commands change, and appends records to the
 * workload's draw data when that state is needed. Matrix, viewport and matrix group commands
 * mostly just raise a changed flag; publishWorldTransform and addProjection later consume the
 * flags, append the new records and remember their indices. Mode changes take a shorter path,
 * straight into the inputs of the shared State or on to the RDP. The stacks have one convention:
 * the size starts at one, the pops stop at one, and the top is at size minus one.
 */
#pragma once
// The geometry half of the graphics microcode: what it keeps in its data memory
// (segments, matrix stacks, vertex buffer, lights, viewport, modes) and what it derives
// into the workload as vertices and triangles arrive.
#include "lumra/common/fixed_rect.h"
#include "lumra/common/math.h"
#include "lumra/core/rsp_rdp.h"
#include "lumra/core/workload.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace Lumra {

class State;

// What the RSP asks of the RDP model on its triangle and viewport paths.
class RSPRasterLink {
public:
    virtual ~RSPRasterLink() = default;
    // A changed colour or depth image ends the current framebuffer pair and opens one.
    virtual void checkFramebufferPair() = 0;
    virtual FixedRect scissorRect() const = 0;
    // A 10.2 x coordinate moved by origin/1024 of the colour image's width.
    virtual std::int32_t applyOrigin(std::int32_t x, std::uint16_t origin) const = 0;
    // The RDP's method of this name takes texels and widens the tiles of the current draw call, so
    // the call's tiles must be set up first.
    virtual void extendTileTexcoordRange(float s, float t) = 0;
};

class RSP : public RSPOperations {
public:
    // Runs reset(), which writes the geometry mode into state's inputs, so state must not be null
    // and its inputs must already exist.
    explicit RSP(State* state);
    // The link is a plain pointer and may stay unset; setViewportAligned then uses the viewport's
    // x without an origin shift.
    void setRasterLink(RSPRasterLink* link) { raster = link; }

    // RSPOperations
    void reset() override;
    void setGBI(const GBI& gbi) override;
    std::uint32_t fromSegmented(std::uint32_t address) override;
    std::uint32_t fromSegmentedMasked(std::uint32_t address) override;
    void loadVertices(std::uint32_t address, std::uint32_t count, std::uint32_t first) override {
        setVertex(address, count, first);
    }
    void loadIndexedColorVertices(std::uint32_t address, std::uint32_t count, std::uint32_t first) override {
        setVertexColorIndex(address, count, first);
    }
    void setColorBufferAddress(std::uint32_t address) override { setVertexColorBase(address); }
    void modifyVertex(std::uint32_t vertex, std::uint32_t where, std::uint32_t value) override;
    void branchZ(std::uint32_t target, std::uint32_t vertex, std::uint32_t depth, DisplayList*& cursor) override;
    void branchW(std::uint32_t target, std::uint32_t vertex, std::uint32_t value, DisplayList*& cursor) override;
    void drawIndexedTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        drawIndexedTri(a, b, c, false);
    }
    void combineMatrices() override { computeModelViewProjection(); }
    // level is the command's level field; the level count is one more.
    void setTexture(std::uint8_t tile, std::uint8_t level, std::uint8_t on, std::uint16_t sScale,
                    std::uint16_t tScale) override;
    void popMatrix(std::uint32_t count) override;
    void modifyGeometryMode(std::uint32_t keepMask, std::uint32_t setBits) override;
    void loadMatrix(std::uint32_t address, std::uint8_t params) override { matrix(address, params); }
    void insertMatrixWord(std::uint32_t offset, std::uint32_t value) override;
    void setLightCount(std::uint32_t count) override;
    void setClipRatio(std::uint32_t index, std::int16_t value) override;
    void setSegment(std::uint32_t index, std::uint32_t base) override;
    void setFog(std::int16_t multiplier, std::int16_t offset) override;
    void setLightColor(std::uint32_t index, std::uint32_t value) override;
    // Passing false withdraws a pending model-view change, so publishWorldTransform appends no
    // world transform unless a matrix has been forced.
    void setMatrixChanged(bool changed) override { modelViewChanged = changed; }
    void setViewport(std::uint32_t address) override;
    void loadLookAt(bool y, std::uint32_t address) override;
    void setLookAt(float3 x, float3 y) override;
    void setLight(std::uint32_t index, std::uint32_t address) override;
    void forceMatrix(std::uint32_t address) override;
    void setOtherModeL(std::uint32_t length, std::uint32_t shift, std::uint32_t data) override;
    void setOtherModeH(std::uint32_t length, std::uint32_t shift, std::uint32_t data) override;
    void setOtherMode(std::uint32_t high, std::uint32_t low) override;
    void setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) override;
    void setDepthImage(std::uint32_t address) override;
    void setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width,
                         std::uint32_t address) override;

    // Restores only the extended state: alignment, vertex test, matrix groups, extended matrices,
    // overrides and forced branches. reset() calls it as one of its last steps.
    void resetExtended();
    // Aligns to 4 bytes where fromSegmentedMasked aligns to 8.
    std::uint32_t fromSegmentedMaskedWord(std::uint32_t address);

    // Matrices
    void matrix(std::uint32_t address, std::uint8_t params);
    // Reads 16 plain floats where matrix() reads the 64-byte fixed-point form; both end in
    // applyMatrix.
    void matrixFloat(std::uint32_t address, std::uint8_t params);
    // address is the segmented address from the command. It does not affect the product, but is
    // recorded so that matrix group edits can find the transform later.
    void applyMatrix(const Matrix4& m, std::uint32_t address, std::uint8_t params);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void computeModelViewProjection();
    // The address must give 64 bytes of plain floats. If they cannot be reached, the old matrix
    // and its inverse stay.
    void setExtendedViewMatrix(std::uint32_t address);
    void setExtendedProjMatrix(std::uint32_t address);

    // Vertices
    void setVertex(std::uint32_t address, std::uint32_t count, std::uint32_t start);
    void setVertexColorIndex(std::uint32_t address, std::uint32_t count, std::uint32_t start);
    void setVertexColorBase(std::uint32_t address);
    // Vertices followed by their previous position (24 bytes each).
    void setVertexPrev(std::uint32_t address, std::uint32_t count, std::uint32_t start);
    void setVertexOverride(bool enabled, std::uint32_t slot, std::uint32_t data, std::uint32_t base);

    // Viewport and modes
    void setViewportAligned(std::uint32_t address, std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY);
    // Sets the origin and offsets that later setViewport calls use; the current viewport does not
    // move.
    void setViewportAlign(std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatios(std::int32_t ratio);
    void setGeometryMode(std::uint32_t bits);
    void clearGeometryMode(std::uint32_t bits);
    void pushGeometryMode();
    void popGeometryMode();
    void pushOtherMode();
    void popOtherMode();
    void setNoN(bool value);
    void setObjRenderMode(std::uint32_t value) override;
    std::uint32_t objectRenderMode() const override { return objRenderMode; }
    SpriteState& spriteState() override { return sprite; }
    void setForceBranch(bool value) { forceBranch = value; }

    // Triangles
    void drawIndexedTri(std::uint32_t a, std::uint32_t b, std::uint32_t c, bool raw);
    void beginVertexTest(std::uint8_t slot);
    void endVertexTest();

    // Transforms and matrix groups
    std::uint32_t projectionType() const;
    void addProjection(std::uint32_t type);
    void publishWorldTransform();
    // Without edit, id names the group that becomes the stack's top. With edit, id is a segmented
    // matrix address, and the groups already published for that matrix are rewritten while the
    // stacks stay as they are.
    void setMatrixGroup(std::uint32_t id, bool push, bool projection, const MatrixGroup& settings, bool edit);
    void popMatrixGroup(std::uint8_t count, bool projection);

    // Needs no check for an empty stack, since popGeometryMode leaves the last entry in place.
    std::uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    const RSPViewport& viewport() const { return viewportStack[viewportStackSize - 1]; }

    struct OtherMode {
        std::uint32_t low, high;
    };

    State* state;
    RSPRasterLink* raster = nullptr;

    std::array<Matrix4, 32> modelViewStack{};
    // Kept level by level with modelViewStack. The physical address is the key under which a
    // published transform is found for edits.
    std::array<std::uint32_t, 32> modelViewSegmentedAddress{}, modelViewPhysicalAddress{};
    std::int32_t modelViewStackSize = 1;
    // Four parallel stacks with one size. projectionStack holds the full product, and the view and
    // projection stacks hold its two parts. The inverse is computed on demand and can be used only
    // while projectionInverseValid is set.
    std::array<Matrix4, 16> projectionViewStack{}, projectionProjStack{}, projectionStack{},
        projectionInverseStack{};
    std::array<std::uint32_t, 16> projectionSegmentedAddress{}, projectionPhysicalAddress{};
    std::int32_t projectionStackSize = 1;

    // Positions of the records last appended to the workload's arrays, such as viewProjIndex into
    // viewTransforms. They are reused until a changed flag causes a new record.
    std::uint16_t viewProjIndex = 0, worldIndex = 0, fogIndex = 0, lightIndex = 0, lookAtIndex = 0;
    std::uint8_t lightCount = 0;

    // projectionInverseValid speaks for the top entry alone, so whatever changes or pops that
    // entry has to clear it.
    bool projectionChanged = false, projectionInverseValid = false, viewportChanged = false;
    Matrix4 modelViewProjection{};
    // forcedMatrix means that modelViewProjection was written directly and no longer follows from
    // the stacks. A pending model-view change takes precedence over it when transforms are
    // published.
    bool modelViewChanged = false, forcedMatrix = false;
    // Negative until a projection has been added to a framebuffer pair, which makes
    // publishWorldTransform add one.
    std::int32_t projectionIndex = -1;

    std::array<RSPViewport, 16> viewportStack{};
    std::int32_t viewportStackSize = 1;
    // Two positive bounds followed by two negative ones, the order setClipRatios writes.
    std::array<std::int16_t, 4> clipRatio{1, 1, -1, -1};
    std::array<std::array<std::uint32_t, 4>, 256> vertexBuffer{};
    std::array<std::uint32_t, 256> vertexIndices{};
    std::bitset<256> usedVertices;
    std::uint8_t lights[8][16] = {};
    std::int32_t numLights = 0;
    std::int32_t fogRecordIndex = 0, lightRecordStart = 0, lightRecordCount = 0, lookAtRecordIndex = 0;
    std::uint32_t colorIndexBase = 0;
    bool fogChanged = true, lightsChanged = false, lookAtChanged = true;
    float3 lookAtX, lookAtY;

    std::array<OtherMode, 16> otherModeStack{};
    std::int32_t otherModeStackSize = 1;
    std::array<std::uint32_t, 16> geometryModeStack{};
    std::int32_t geometryModeStackSize = 1;
    std::uint8_t textureTile = 0, textureLevels = 0, textureOn = 0;
    std::uint16_t textureScaleS = 0, textureScaleT = 0;
    std::uint32_t objRenderMode = 0;
    SpriteState sprite;
    float fogMultiplier = 0, fogOffset = 0;
    bool noN = false;
    // Filled by setGBI, because the bits differ between microcodes. A constant missing from the
    // table becomes zero, and tests against it then fail.
    std::uint32_t cullBothMask = 0, cullFrontMask = 0, mtxProjectionBit = 0, mtxLoadBit = 0, mtxPushBit = 0,
                  shadingSmoothMask = 0;
    // Base addresses, selected by bits 24 to 27 of a segmented address.
    std::array<std::uint32_t, 16> segments{};

    // Extended state
    std::uint16_t viewportOrigin = 0x800;
    std::int16_t viewportOffsetX = 0, viewportOffsetY = 0;
    // Parallel to viewportStack: the origin each viewport was loaded with, published next to it.
    std::array<std::uint16_t, 16> viewportOrigins{};
    std::uint8_t vertexTestMode = 0;
    std::uint32_t vertexTestIndex = 0;
    // The top of a stack is copied into the workload's matrixGroups when its changed flag is
    // consumed. The group index then names that copy, so later changes to the stack do not reach
    // it.
    std::array<MatrixGroup, 256> modelViewGroupStack{}, projectionGroupStack{};
    std::int32_t modelViewGroupStackSize = 1, projectionGroupStackSize = 1;
    bool modelViewGroupChanged = false, projectionGroupChanged = false;
    std::uint32_t modelViewGroupIndex = 0, projectionGroupIndex = 0;
    // extCombined is the view times the projection. It and the three inverses are recomputed
    // whenever either input is loaded, and all six start as identity.
    Matrix4 extViewMatrix, extProjMatrix, extCombined;
    Matrix4 extViewInverse, extProjInverse, extCombinedInverse;
    std::array<std::uint32_t, 2> vertexOverrideData{}, vertexOverrideBase{};
    std::array<bool, 2> vertexOverrideEnabled{};
    bool forceBranch = false;

    static MatrixGroup defaultMatrixGroup();

private:
    void addVertices(std::uint32_t address, std::uint32_t start, std::uint32_t end, std::uint32_t stride,
                     bool zeroVelocities);
    void publishLights();
    void syncGeometryMode();
    void forwardOtherMode();
    void extendedMatricesChanged();
    float3 normalDirection(float x, float y, float z) const;
    bool pointLightingMicrocode() const;
    DrawData& data();
    bool branchTaken() const;
    void jump(std::uint32_t target, DisplayList*& cursor);
    void drawnArea(const float4& a, const float4& b, const float4& c);
};

} // namespace Lumra
