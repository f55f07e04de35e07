#pragma once
// One workload: the draw data that the RSP, the RDP and the draw state produce between
// two flushes, grouped into framebuffer pairs and projections. A slot is reset and
// refilled, never freed: every container keeps its capacity.
#include "lumra/common/fixed_rect.h"
#include "lumra/common/math.h"
#include "lumra/common/shared_records.h"
#include "lumra/core/texture_pool.h"
#include "shader_description.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Lumra {

struct RDPParams {
    float primColor[4];
    float primLOD[2];
    float primDepth[2];
    float envColor[4];
    float fogColor[4];
    float blendColor[4];
    float keyCenter[3];
    float keyScale[3];
    std::int32_t convertK[6];
};
static_assert(sizeof(RDPParams) == 128);

struct RDPTile {
    std::int32_t fmt, siz, stride, address, palette, masks, maskt;
    float shifts, shiftt, uls, ult, lrs, lrt;
    std::int32_t cms, cmt;
    std::uint32_t nativeSampler;
};
static_assert(sizeof(RDPTile) == 64);

struct GPUTile {
    float ulScale[2];
    float tcScale[2];
    std::uint32_t texelShift[2];
    std::uint32_t texelMask[2];
    std::uint32_t textureIndex;
    float textureDimensions[3];
    std::uint32_t flags;
};
static_assert(sizeof(GPUTile) == 52);

// ShaderDescription, the raster shaders' key, is the shader library's record.
static_assert(sizeof(ShaderDescription) == 20);

struct RSPViewport {
    float scale[3];
    float translate[3];
};
struct RSPFog {
    float mul, offset;
};
struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    float kc, kl, kq;
};
static_assert(sizeof(RSPLight) == 48);
struct RSPLookAt {
    float x[3];
    float y[3];
};
struct RenderIndices {
    std::uint32_t instanceIndex, faceIndicesStart, rdpTileIndex, rdpTileCount, highlightColor;
};
static_assert(sizeof(RSPViewport) == 24 && sizeof(RSPFog) == 8 && sizeof(RSPLookAt) == 24);
static_assert(sizeof(RenderIndices) == 20);

// The RDP tile descriptor as the draw call keeps it.
struct TileDescriptor {
    std::uint8_t fmt, siz;
    std::uint16_t line, tmem;
    std::uint8_t palette, cms, cmt, masks, maskt, shifts, shiftt;
    std::uint16_t uls, ult, lrs, lrt;
};
static_assert(sizeof(TileDescriptor) == 22);

struct DrawCallTile {
    TileDescriptor tile;
    std::uint64_t texture;
    std::uint16_t sampleWidth, sampleHeight;
    std::uint32_t rowTexels;
    std::uint32_t tlutMode;
    std::int32_t minS, minT, maxS, maxT;
    std::uint8_t tmemRegion, fromFramebuffer;
    std::uint16_t copyWidth, copyHeight;
    std::uint8_t reinterpret, sourceSiz, sourceFmt, exceedsTMEM, valid;
};
static_assert(sizeof(DrawCallTile) == 72);

// A TMEM load as the RDP records it, replayed per draw call.
struct LoadOperation {
    std::uint8_t bytes[48];
};
static_assert(sizeof(LoadOperation) == 48);

struct MatrixGroup {
    std::uint32_t id;
    std::uint8_t kind, POS, ROT, SCA, SKEW, PERSP, VERT, TC, TILE, LOOKAT, ORDER, ASPECT, EDIT;
};
static_assert(sizeof(MatrixGroup) == 20);

struct ClipRatio {
    std::int16_t v[4];
};

struct DrawData {
    std::vector<float> pos, vel, tc, tcVel;
    std::vector<std::uint8_t> colNorm;
    std::vector<std::uint16_t> viewProjIndices, worldIndices, fogIndices, lightIndices;
    std::vector<std::uint8_t> lightCounts;
    std::vector<std::uint16_t> lookAtIndices;
    std::vector<std::uint32_t> faceIndices;
    std::vector<std::uint32_t> modifyPos;
    std::vector<float4> transformedPos, screenPos;
    std::vector<RDPParams> rdpParams;
    std::vector<std::array<std::uint8_t, 108>> materials;
    std::vector<ShaderDescription> shaderDescriptions;
    std::vector<Matrix4> viewTransforms, projTransforms, viewProjTransforms;
    std::vector<Matrix4> interpViewTransforms, interpProjTransforms, interpViewProjTransforms;
    std::vector<Matrix4> prevViewTransforms, prevProjTransforms, prevViewProjTransforms;
    std::vector<Matrix4> worldTransforms, prevWorldTransforms, invTWorldTransforms, interpWorldTransforms;
    std::vector<RDPTile> rdpTiles, interpRdpTiles;
    std::vector<GPUTile> gpuTiles;
    std::vector<DrawCallTile> callTiles;
    std::vector<RSPViewport> viewports;
    std::vector<ClipRatio> clipRatios;
    std::vector<std::uint16_t> viewportOrigins;
    std::vector<RSPFog> fogs;
    std::vector<RSPLight> lights;
    std::vector<RSPLookAt> lookAts, interpLookAts;
    std::vector<LoadOperation> loadOperations;
    std::vector<float> triPos, triTc, triCol;
    std::vector<MatrixGroup> matrixGroups;
    std::vector<std::uint32_t> worldGroupIndices, viewProjGroupIndices, worldSegmentedAddresses,
        worldPhysicalAddresses, worldVertexStarts;

    // Empties every vector and appends the default entries that keep index 0 valid.
    void reset();
};

struct UploadRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

constexpr std::uint32_t drawBufferRangeCount = 29;

// One entry of the upload list that the buffer uploader copies into a buffer pair.
struct DrawDataUpload {
    const void* data;
    UploadRange* range;
    std::uint32_t stride;
    std::uint32_t flags;
    std::vector<std::uint32_t> formats;
    std::uint32_t pair;
    bool pending() const { return data != nullptr && range->end > range->begin; }
};

// The CPU side of a GPU output buffer: its capacity and the write position.
struct OutputBuffer {
    std::uint64_t capacity = 0;
    std::uint64_t used = 0;
    std::uint32_t flags = 0;
};

// Capacity for a buffer that must hold required bytes: half again, in 256-byte steps.
std::uint64_t grownBufferCapacity(std::uint64_t required);

enum class FlushReason : std::uint32_t {
    None = 0,
    SamplesColorImage = 1,
    SamplesDepthImage = 2,
    ColorImageChanged = 3,
    DepthImageChanged = 4,
    ProcessedAllDisplayLists = 5,
};
const char* flushReasonText(std::uint32_t reason);

struct DrawCall {
    std::uint32_t index = 0;
    std::uint16_t minWorldTransformIndex = 0;
    std::uint16_t maxWorldTransformIndex = 0;
    std::uint32_t triangleCount = 0;
    FixedRect rect;
    std::int16_t rectDsdx = 0;
    std::int16_t rectDtdy = 0;
    std::uint16_t rectLeftOrigin = 0, rectRightOrigin = 0;
    FixedRect scissor;
    std::uint16_t scissorLeftOrigin = 0, scissorRightOrigin = 0;
    std::uint64_t colorCombiner = 0;
    std::uint64_t otherMode = 0;  // low word in the low half
    RDPParams rdpParams{};
    std::uint32_t fillColor = 0;
    std::uint32_t tileIndex = 0, tileCount = 0, loadIndex = 0, loadCount = 0;
    std::uint8_t rectCorrection = 0, scissorMode = 0;
    std::uint8_t textureOn = 0, textureTile = 0, textureLevels = 0;
    std::uint8_t noN = 0;
    std::uint32_t geometryMode = 0;
    std::uint32_t objRenderMode = 0;
    std::uint32_t cullBothMask = 0;
    std::uint32_t shadingSmoothMask = 0;
    std::uint8_t vertexTest = 0;
    std::uint32_t vertexTestIndex = 0;
    std::uint32_t extendedFlags = 0;
    std::array<std::uint8_t, 108> material{};
    std::uint32_t changedAttributes = 0;
    ShaderDescription shaderDescription{};
    std::uint32_t triangleStart = 0, faceIndicesStart = 0, highlightColor = 0;
    std::uint8_t interpolationEnabled = 0;

    std::uint32_t otherModeLow() const { return static_cast<std::uint32_t>(otherMode); }
    std::uint32_t otherModeHigh() const { return static_cast<std::uint32_t>(otherMode >> 32); }
};

// Both texture steps of a rectangle are +1 or -1 in signed 5.10.
bool isUnitTexelStep(const DrawCall& call);

struct LightSummary {
    LightEstimate estimate;
    std::vector<std::array<std::uint8_t, 16>> lights;
    void reset() {
        estimate.reset();
        lights.clear();
    }
};

enum class ProjectionType : std::uint32_t { None = 0, Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

struct Projection {
    std::uint32_t type = 0;
    std::uint32_t transformsIndex = 0;
    std::vector<DrawCall> drawCalls;
    std::uint32_t drawCallCount = 0;
    LightSummary lightSummary;
    std::vector<SceneLight> sceneLights;
    std::uint32_t sceneLightCount = 0;
    FixedRect scissorRect;

    void reset();
    void resetLists() { lightSummary.reset(); }
    void addDrawCall(const DrawCall& call);
    void addSceneLight(const SceneLight& light);
    bool isPerspectiveOrOrthographic() const { return type == 1 || type == 2; }
};

// Operations on framebuffers between pairs; their contents belong to the framebuffer code.
struct FramebufferOperation {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

// An operation's fields as the framebuffer code reads them from its payload, for
// showing: type 0 when the payload is no record of its type.
struct FramebufferOperationFields {
    std::uint32_t type = 0;
    // WriteChanges and CreateTileCopy: the operation's RDRAM address and tile ID.
    std::uint32_t address = 0;
    std::uint64_t id = 0;
    // CreateTileCopy: the copied region.
    std::uint32_t tileAddress = 0, left = 0, top = 0, right = 0, bottom = 0;
    std::uint8_t siz = 0, fmt = 0;
    // ReinterpretTile.
    std::uint64_t srcId = 0, dstId = 0;
    std::uint8_t srcSiz = 0, srcFmt = 0, dstSiz = 0, dstFmt = 0, ulScaleS = 0, ulScaleT = 0;
    std::uint32_t texelShift[2] = {0, 0}, texelMask[2] = {0, 0};
    std::uint64_t tlutHash = 0;
};

struct FramebufferPair {
    std::uint32_t colorAddress = 0;
    std::uint8_t colorFormat = 0;
    std::uint8_t colorSize = 0;
    std::uint16_t colorWidth = 0;
    std::uint8_t colorImageFlag = 0;
    std::uint32_t depthAddress = 0;
    std::uint8_t depthImageFlag = 0;
    std::uint8_t colorIsDepth = 0;
    std::uint32_t displayListAddress = 0;
    std::uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    std::uint32_t projectionCount = 0;
    std::uint32_t drawCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool framebufferWriteNeeded = false;
    bool onlyFillRectangles = true;
    std::vector<std::uint32_t> discardedAddresses;
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    std::array<std::uint32_t, 4> ditherCounts{};
    FixedRect scissorArea;
    FixedRect drawColorRect;
    FixedRect drawDepthRect;
    std::uint32_t flushReason = 0;

    void reset();
    void addDrawCall(const DrawCall& call);
    bool findLastProjection(std::uint32_t transformsIndex, std::uint32_t type) const;
    std::uint32_t addProjection(std::uint32_t transformsIndex, std::uint32_t type);
    bool isEmpty() const;
    bool rectangleBlendCheck() const;
    Projection& lastProjection() { return projections[projectionCount - 1]; }
};

struct WorkloadMessage {
    std::uint32_t kind = 0;
    std::string text;
    std::uint32_t indices[3] = {0, 0, 0};
};

struct DrawCallGroup {
    std::int32_t framebufferPairIndex = 0;
    std::int32_t projectionIndex = 0;
    std::int32_t drawCallIndex = 0;
    std::int32_t callCount = 0;
    std::uint64_t tag = 0;
};

struct FreeCameraOverride {
    bool enabled = false;
    std::uint32_t groupPosition = 0;
    Matrix4 view;
    Matrix4 projection;
    float nearPlane = 0, farPlane = 0, fov = 0;
};

struct Workload {
    std::uint64_t beginNumber = 0;
    DrawData drawData;
    std::array<UploadRange, drawBufferRangeCount> drawBufferRanges{};
    std::array<OutputBuffer, 7> outputBuffers{};
    std::vector<FramebufferPair> framebufferPairs;
    std::vector<WorkloadMessage> messages;
    std::vector<DrawCallGroup> drawCallGroups;
    std::vector<SceneLight> sceneLights;
    std::uint32_t framebufferPairCount = 0;
    std::uint32_t endedFramebufferPairs = 0;
    std::uint32_t drawCallCount = 0;
    // Pooled textures that receive RDRAM images for this workload (the RAM check's
    // CPU changes); made by the draw state, read by the workload thread.
    TexturePool texturePool;
    ByteBuffer ramData;
    std::uint32_t gameFrameRate = 0;
    std::array<std::int32_t, 4> viViewRect{};
    // The debugger's view: {depth viewed, pair drawn up to, viewed address, draw call drawn
    // up to}, -1 for all pairs and calls.
    std::array<std::int32_t, 4> debugView{0, -1, 0, -1};
    float debugWeight = 0;
    FreeCameraOverride freeCamera;
    std::map<std::uint32_t, std::uint32_t> worldIndexByGroup;
    std::multimap<std::uint32_t, std::uint32_t> worldIndexByAddress;
    std::vector<std::uint32_t> ungroupedWorldIndices;
    std::uint64_t workloadId = 0;
    std::uint64_t presentId = 0;
    std::uint8_t repeated = 0;
    std::uint32_t vertexTestIndexCount = 0;
    float ditherNoiseStrength = 1.0f;
    std::array<float, 4> texcoordWrap{};

    Workload() { reset(); }
    void begin(std::uint64_t number);
    void reset();
    bool addFramebufferPair(std::uint32_t colorAddress, std::uint8_t colorFormat, std::uint8_t colorSize,
                            std::uint16_t colorWidth, std::uint32_t depthAddress);
    std::uint32_t currentFramebufferPairIndex() const { return framebufferPairCount == 0 ? 0 : framebufferPairCount - 1; }
    FramebufferPair& currentFramebufferPair() { return framebufferPairs[currentFramebufferPairIndex()]; }
    void updateDrawBufferCounters();
    void resetDrawBufferCounters();
    // The 23 uploads of the draw data, in order; accelerationInputs adds the build-input
    // flag to the face indices as the device's capability record allows.
    std::vector<DrawDataUpload> buildUploadList(bool accelerationInputs);
    // Grows the seven output buffers for the vertex and vertex-test index counts.
    void resizeGPUBuffers(bool accelerationInputs);
    void resetScreenBufferUse();
    void resetWorldBufferUse();
};

} // namespace Lumra
