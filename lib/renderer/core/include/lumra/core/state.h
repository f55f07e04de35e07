#pragma once
// The draw state: what the command handlers reach of the RSP, the RDP and the workload
// being built, the display-list return stack, the values of the extended commands and
// the draw call under construction.
#include "lumra/common/timing.h"
#include "lumra/core/display_list.h"
#include "lumra/core/draw_attribute.h"
#include "lumra/core/framebuffer_tracking.h"
#include "lumra/core/rsp_rdp.h"
#include "lumra/core/settings.h"
#include "lumra/core/workload.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Lumra {

class DisplayListInterpreter;
class State;
struct PresetLibraries;

// The RSP and RDP values that the draw state copies into the draw call under
// construction; the RSP and RDP models keep them current (tops of their stacks).
struct DrawInputs {
    // RDP
    std::uint64_t combine = 0;    // w0 in the low half
    std::uint64_t otherMode = 0;  // low word in the low half
    float primColor[4] = {};
    float primLOD[2] = {};
    float primDepth[2] = {};
    float envColor[4] = {};
    float fogColor[4] = {};
    float blendColor[4] = {};
    std::uint32_t fillColor = 0;
    std::int32_t convertK[6] = {};
    float keyCenter[3] = {};
    float keyScale[3] = {};
    FixedRect scissor;
    std::uint8_t scissorMode = 0;
    std::uint16_t scissorLeftOrigin = 0x800;
    std::uint16_t scissorRightOrigin = 0x800;
    TileDescriptor tiles[8] = {};
    float tileOffsets[8][2] = {};
    std::uint64_t tileReplacementHashes[8] = {};
    std::uint32_t extendedFlags = 0;
    // RSP
    std::uint32_t geometryMode = 0;
    std::uint32_t lightCount = 0;
    // The RSP's light records in the console's byte order: colour in bytes 0-2, the
    // positional marker in byte 3, direction in bytes 8-10; the ambient light follows
    // the last directional one.
    std::uint8_t lights[8][16] = {};
    std::uint32_t objRenderMode = 0;
    std::uint8_t vertexTest = 0;
    std::uint32_t vertexTestIndex = 0;
    std::uint8_t textureOn = 0;
    std::uint8_t textureTile = 0;
    std::uint8_t textureLevels = 1;  // level count (the command's level + 1)
    // Set by the draw state when a pair ends: the next primitive opens a new pair.
    bool colorImageChanged = false;
    bool depthImageChanged = false;
};

// What the framebuffer manager knows of a TMEM range that a tile samples.
struct TMEMRegionAnswer {
    std::uint8_t flag = 0;  // the range holds framebuffer contents
    std::uint64_t copyId = 0;
    std::uint16_t copyWidth = 0;
    std::uint16_t copyHeight = 0;
    std::uint8_t reinterpret = 0;
    std::uint8_t siz = 0;
    std::uint8_t fmt = 0;
};

// What the workload flush and the framebuffer-memory check do; filled by the GPU side.
class StateServices {
public:
    virtual ~StateServices() = default;
    // Publishes the workload (the draw call under construction is already submitted).
    virtual void flush(State& state) = 0;
    // Synchronises framebuffer memory before the first display list of a workload.
    virtual void checkFramebufferRAM(State& state) = 0;
    // TMEM range [begin, end) in words of a tile being built; without a framebuffer
    // manager nothing is known of it.
    virtual TMEMRegionAnswer findTMEMRegion(std::uint32_t begin, std::uint32_t end, std::uint32_t rowTexels,
                                            std::uint8_t siz, std::uint8_t fmt, std::uint16_t uls, bool usesTLUT,
                                            std::uint8_t palette) {
        (void)begin, (void)end, (void)rowTexels, (void)siz, (void)fmt, (void)uls, (void)usesTLUT, (void)palette;
        return {};
    }
    // The framebuffer records of a pair that ends: its image flags, modified sizes and
    // write stamps. Without a framebuffer manager there are none.
    virtual void endFramebufferPairImages(State& state, FramebufferPair& pair) { (void)state, (void)pair; }
    // Whether the texture cache holds a replacement for a texture hash; without one it
    // holds none.
    virtual bool hasReplacement(std::uint64_t hash) {
        (void)hash;
        return false;
    }
};

class State {
public:
    using CheckInterrupts = void (*)();
    using MessageSink = std::function<void(const std::string&)>;

    // rdramSize is the number of bytes that are really mapped from rdram on; every read
    // that display-list data directs stays inside it.
    State(std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t* miInterrupt, CheckInterrupts checkInterrupts);

    void attach(RSPOperations* rsp, RDPOperations* rdp) {
        this->rsp = rsp;
        this->rdp = rdp;
    }
    void setInterpreter(DisplayListInterpreter* interpreter) { this->interpreter = interpreter; }
    void setServices(StateServices* services) { this->services = services; }
    void setFramebufferTracker(FramebufferLoadTracker* tracker) { framebufferTracker = tracker; }
    void setWorkload(Workload* workload) { this->workload = workload; }
    void setMessageSink(MessageSink sink) { messageSink = std::move(sink); }
    void message(const std::string& text) const;

    void reset();
    void resetDrawCall();
    void resetExtended();

    // Emulated RAM: null unless [offset, offset + length) is mapped.
    std::uint8_t* rdramPointer(std::uint32_t offset, std::uint32_t length = 8) const;
    std::uint8_t* fromRDRAM(std::uint32_t offset, std::uint32_t length = 8) const { return rdramPointer(offset, length); }
    bool contains(const void* host, std::size_t length) const;
    // A segmented address from a command, translated by the RSP; false (with a message
    // naming the command) when its length bytes are not mapped.
    bool checkSegmented(std::uint32_t segmented, std::uint32_t length, const char* what);

    // False (and the list ends) when the stack is at its depth limit.
    bool pushReturnAddress(DisplayList* command);
    DisplayList* popReturnAddress();
    std::size_t returnDepth() const { return returnStack.size(); }
    static constexpr std::size_t maxReturnDepth = 64;

    void markAttributeChanged(std::uint32_t attribute) { changedAttributes |= 1u << attribute; }
    bool checkDrawCallChange();
    void submitDrawCall();
    // Copies the changed attributes from the inputs into the draw call, rebuilding its
    // texture tiles when the combiner, the other mode or the texture changed.
    void updateDrawCallAttributes();
    void endFramebufferPair(FlushReason reason);
    void moveFramebufferOperations(FramebufferPair& pair);
    bool hasFramebufferOperations() const { return !pendingOperations.empty() || !pendingDiscards.empty(); }
    void beginDrawCallGroup(std::uint64_t tag);
    void endDrawCallGroup();

    void flush();
    void checkFramebufferRAM();
    void signalSPInterrupt();
    void signalDPInterrupt();
    // The render targets' sample count as a shift (0 to 3); a count that is not a power
    // of two up to 8 leaves it as it was.
    void updateSampleShift(std::uint32_t sampleCount);
    void beginTimer() { displayListTimer.start(); }
    double endTimer() { return displayListTimer.end(); }

    void setFrameRateOverride(std::uint16_t rate) { frameRateOverride = rate; }
    void setRenderToRAMOverride(std::uint8_t value) { renderToRAMOverride = value; }
    void setDitherNoiseStrength(float strength) { ditherNoiseStrength = strength; }
    void setExtendedRDRAM(std::uint8_t value) { extendedRDRAM = value; }
    void setTexcoordWrap(std::int16_t s, std::int16_t t);
    void setExtendedGBI(std::uint8_t command);
    void disableExtendedGBI();

    // Vertex slots loaded in the current workload; a triangle or vertex edit that names
    // another slot is refused, since its data index belongs to an earlier workload.
    void markVerticesLoaded(std::uint32_t first, std::uint32_t count);
    bool vertexLoaded(std::uint32_t index) const;
    void clearVertexSlots() { vertexSlots.fill(0); }
    // Room for count more vertices in the workload being built. A list that loops over
    // vertex loads would grow it without bound: past the limit loads are refused, with
    // one message per workload, until the next flush.
    bool admitVertices(std::uint32_t count);
    static constexpr std::uint32_t maxWorkloadVertices = 1u << 20;
    std::uint32_t vertexLimit = maxWorkloadVertices;
    // The same for triangles (face indices of the RSP, raster vertices of the RDP's
    // triangles and rectangles): a list looping over triangle commands is refused
    // past the limit, with one message per workload.
    bool admitTriangles(std::uint32_t count);
    static constexpr std::uint32_t maxWorkloadTriangles = 1u << 21;
    std::uint32_t triangleLimit = maxWorkloadTriangles;
    std::uint64_t workloadStamp() const { return vertexStamp; }

    std::uint8_t* rdram;
    std::uint32_t rdramSize;
    std::uint32_t* miInterrupt;
    CheckInterrupts checkInterrupts;
    RSPOperations* rsp = nullptr;
    RDPOperations* rdp = nullptr;
    DisplayListInterpreter* interpreter = nullptr;
    StateServices* services = nullptr;
    // The framebuffer manager as the RDP's loads see it; null without one.
    FramebufferLoadTracker* framebufferTracker = nullptr;
    Workload* workload = nullptr;
    const EmulatorConfiguration* emulatorConfig = nullptr;
    const EnhancementConfiguration* enhancementConfig = nullptr;
    // The tools' preset libraries that the flush applies to draw calls; owned by the
    // application, null without them.
    PresetLibraries* presets = nullptr;

    DrawInputs inputs;
    std::uint32_t rdpHalf1 = 0;
    std::uint32_t rdpHalf2 = 0;

    DrawCall drawCall;
    std::uint32_t changedAttributes = 0;
    DrawCallGroup group;
    std::uint32_t lightsPresent = 0;

    std::vector<FramebufferOperation> pendingOperations;
    std::vector<std::uint32_t> pendingDiscards;
    std::vector<DisplayList*> returnStack;
    std::uint32_t displayListAddress = 0;
    std::uint64_t displayListCount = 0;
    std::uint32_t ramCheckPending = 1;
    std::uint64_t evictionFrame = 0;
    std::uint64_t workloadCounter = 0;
    std::uint64_t presentCounter = 0;
    std::uint32_t sampleShift = 0;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer updateScreenTimer{120};
    ProfilingTimer viChangeTimer{120};

    std::array<float, 4> texcoordWrap{8092.0f, 8092.0f, 0.0f, 0.0f};
    std::uint16_t frameRateOverride = 0xFFFF;
    std::uint8_t renderToRAMOverride = 255;
    std::uint8_t vertexTestOpen = 0;
    float ditherNoiseStrength = 1.0f;
    std::uint8_t extendedRDRAM = 0;
    // While set, every texture hashed for the first time is also written here.
    std::filesystem::path textureDumpFolder;

    // Scratch of the raw triangle decoder, grown and never shrunk.
    std::vector<float> triangleScratch;

private:
    void rebuildTiles();

    MessageSink messageSink;
    std::array<std::uint64_t, 256> vertexSlots{};
    std::uint64_t vertexStamp = 1;
    std::uint64_t vertexLimitReported = 0;
    std::uint64_t triangleLimitReported = 0;
};

} // namespace Lumra
