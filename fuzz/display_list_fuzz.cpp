// fuzz-libs: lumra_core
// The display-list interpreter on arbitrary RAM contents: the input is copied to the
// start of a small emulated RAM and run as F3DEX2 and S2DEX2 display lists and as a raw RDP
// command stream. Whatever the commands say, no read or write may leave the RAM (the
// sanitizers catch one) and every walk must end.
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"

#include <cstring>
#include <vector>
#include <xxhash.h>

namespace {

using u32 = std::uint32_t;
using u8 = std::uint8_t;
using Lumra::DisplayList;

constexpr u32 ramSize = 1u << 20;
constexpr u32 textAt = 0xF0000, dataAt = 0xF8000;

// Segment translation as the console's; every other operation is accepted silently.
class NullRSP : public Lumra::RSPOperations {
public:
    // All zero at first, so an address in a segment not yet set is just its low 24 bits.
    u32 segments[16] = {};
    void reset() override {}
    void setGBI(const Lumra::GBI&) override {}
    // With segment 6 at 0x20000, 0x06000100 becomes 0x20100. The result is not limited to the RAM:
    // 0x00F00000 passes through unchanged, far beyond 1 MiB, so the bounds checks of the
    // interpreter are put to work.
    u32 fromSegmented(u32 a) override { return (a & 0xFFFFFF) + segments[(a >> 24) & 0xF]; }
    // Also rounds down to 8 bytes and keeps 24 bits: an address that resolves to 0x20105 gives
    // 0x20100.
    u32 fromSegmentedMasked(u32 a) override { return fromSegmented(a) & 0xFFFFF8; }
    void loadVertices(u32, u32, u32) override {}
    void loadIndexedColorVertices(u32, u32, u32) override {}
    void setColorBufferAddress(u32) override {}
    void modifyVertex(u32, u32, u32) override {}
    // The list pointer is left as it is, so neither depth branch is ever taken and the walk goes
    // on with the next command.
    void branchZ(u32, u32, u32, DisplayList*&) override {}
    void branchW(u32, u32, u32, DisplayList*&) override {}
    void drawIndexedTriangle(u32, u32, u32) override {}
    void combineMatrices() override {}
    void setTexture(u8, u8, u8, std::uint16_t, std::uint16_t) override {}
    void popMatrix(u32) override {}
    void modifyGeometryMode(u32, u32) override {}
    void loadMatrix(u32, u8) override {}
    void insertMatrixWord(u32, u32) override {}
    void setLightCount(u32) override {}
    void setClipRatio(u32, std::int16_t) override {}
    // The index comes from arbitrary commands; the mask keeps it inside the array, so 0x12 sets
    // segment 2.
    void setSegment(u32 i, u32 base) override { segments[i & 0xF] = base; }
    void setFog(std::int16_t, std::int16_t) override {}
    void setLightColor(u32, u32) override {}
    void setMatrixChanged(bool) override {}
    void setViewport(u32) override {}
    void loadLookAt(bool, u32) override {}
    void setLookAt(Lumra::float3, Lumra::float3) override {}
    void setLight(u32, u32) override {}
    void forceMatrix(u32) override {}
    void setOtherModeL(u32, u32, u32) override {}
    void setOtherModeH(u32, u32, u32) override {}
    void setOtherMode(u32, u32) override {}
    void setColorImage(u8, u8, std::uint16_t, u32) override {}
    void setDepthImage(u32) override {}
    void setTextureImage(u8, u8, std::uint16_t, u32) override {}
    // Stored rather than dropped, because the interpreter can read it back through
    // objectRenderMode().
    void setObjRenderMode(u32 v) override { objRenderMode = v; }
    u32 objectRenderMode() const override { return objRenderMode; }
    // Handed out by reference, so the sprite state persists between commands for as long as this
    // object lives.
    Lumra::SpriteState& spriteState() override { return sprite; }
    u32 objRenderMode = 0;
    Lumra::SpriteState sprite;
};

// Discards RDP operations, except that it reads the triangle data and answers the interpreter's
// queries with fixed values or, for replacements, a per-input flag.
class NullRDP : public Lumra::RDPOperations {
public:
    float sink = 0;
    void texRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, u8, std::int16_t, std::int16_t, std::int16_t,
                 std::int16_t, bool) override {}
    void setKeyGB(u32, u32, u32, u32, u32) override {}
    void setKeyR(u32, u32, u32) override {}
    void setConvert(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void setScissor(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void setPrimDepth(std::uint16_t, std::uint16_t) override {}
    void setOtherMode(u32, u32) override {}
    void loadTLUT(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void setTileSize(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void loadBlock(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void loadTile(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void setTile(u8, u8, u8, std::uint16_t, std::uint16_t, u8, u8, u8, u8, u8, u8, u8) override {}
    void fillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void setFillColor(u32) override {}
    void setFogColor(u32) override {}
    void setBlendColor(u32) override {}
    void setPrimColor(u8, u8, u32) override {}
    void setEnvColor(u32) override {}
    void setCombine(std::uint64_t) override {}
    void setTextureImage(u8, u8, std::uint16_t, u32) override {}
    void setDepthImage(u32) override {}
    void setColorImage(u8, u8, std::uint16_t, u32) override {}
    // Reads every value handed over, so that a bad one shows under the sanitizers.
    void drawTriangles(u32 count, const float* p, const float* t, const float* c, u8, u8) override {
        // Each triangle has 12 position and 12 color floats, four per vertex, and 6 texture
        // floats, two per vertex. For count 2 that is 24, 24 and 12 reads; a shorter array shows
        // up as a read past its end.
        for (u32 i = 0; i < 12 * count; ++i) sink += p[i] + c[i];
        for (u32 i = 0; i < 6 * count; ++i) sink += t[i];
    }
    // Constant whatever setOtherMode receives, as is the scissor below whatever setScissor
    // receives.
    u32 otherModeHigh() const override { return 1u << 19; }
    Lumra::FixedRect scissorRect() const override { return {0, 0, 1280, 960}; }
    // The fast paths of the backgrounds are taken for some inputs.
    bool hashLoadForReplacement(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t, u8, u8, std::uint16_t,
                                std::uint16_t, std::uint64_t& hash) override {
        // The hash is filled in even when the answer is false.
        hash = 1;
        return replacement;
    }
    // No load is ever reported as coming from a framebuffer, so that path is not taken here.
    bool checkFramebufferLoad(u8, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return false; }
    void setTileReplacementHash(u8, std::uint64_t) override {}
    bool replacement = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Elements of 64 bits give the alignment needed to view the RAM as display-list commands.
    // Being static, the buffer is reused across inputs, so it is cleared below; otherwise a result
    // could depend on earlier inputs.
    static std::vector<std::uint64_t> storage(ramSize / 8);
    auto* ram = reinterpret_cast<std::uint8_t*>(storage.data());
    std::memset(ram, 0, ramSize);
    if (size > 0) std::memcpy(ram, data, std::min<std::size_t>(size, textAt));
    // A fixed pattern, cut to 8 bits: byte 36 is 253 and byte 37 is 260 - 256 = 4. It lets the
    // microcode be identified by hash without any real microcode.
    for (u32 i = 0; i < 0x2000; ++i) ram[textAt + i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (u32 i = 0; i < 0x1000; ++i) ram[dataAt + i] = static_cast<std::uint8_t>(i * 13 + 5);

    // As an F3DEX2 list, then as an S2DEX2 list (backgrounds and object loads).
    for (const char* name : {"F3DEX2.fifo 2.08", "S2DEX2.fifo 2.08"}) {
        const Lumra::GBIDescriptor* family = Lumra::findGBIDescriptor(name);
        // One-row tables whose hashes are taken from the very bytes now in RAM, each naming the
        // wanted family as its only candidate. This is how the same pattern can stand for F3DEX2
        // in one pass and S2DEX2 in the next.
        std::vector<Lumra::GBISegmentHash> text = {{0x1000, XXH3_64bits(ram + textAt, 0x1000), {family}}};
        std::vector<Lumra::GBISegmentHash> dataRows = {{0x400, XXH3_64bits(ram + dataAt, 0x400), {family}}};
        // The models, state, workload and interpreter are new for each family, so segments and
        // modes set by the first pass do not reach the second. The RAM is filled only once, before
        // both.
        NullRSP rsp;
        NullRDP rdp;
        // The low bit of the last input byte picks the path, so the fuzzer can reach both: 0x03
        // turns replacements on, 0x02 and an empty input leave them off.
        rdp.replacement = size > 0 && (data[size - 1] & 1);
        std::uint32_t mi = 0;
        Lumra::State state(ram, ramSize, &mi, nullptr);
        state.attach(&rsp, &rdp);
        // Arbitrary commands can raise a great many messages; an empty sink keeps them out of the
        // fuzzer's output.
        state.setMessageSink([](const std::string&) {});
        Lumra::Workload workload;
        state.setWorkload(&workload);
        Lumra::DisplayListInterpreter interpreter({&Lumra::gbiDescriptors(), &text, &dataRows});
        interpreter.setState(&state);
        // Must come before the list is run, since it selects the command set that the list is read
        // with.
        interpreter.loadMicrocode(textAt, dataAt, true);
        // The list starts at the first byte of RAM, so the input's first bytes are its first
        // command.
        interpreter.runDisplayList(0, reinterpret_cast<DisplayList*>(ram));
        if (family->family == Lumra::GBIFamily::S2DEX2) continue;
        // Rounded down to whole 8-byte commands, and never beyond the copied input. The halves
        // need not be whole: 29 bytes give a stream of 24, split at 12, in the middle of the
        // second command.
        const std::size_t stream = std::min<std::size_t>(size, textAt) & ~std::size_t{7};
        // Twice over two halves, so that commands split across calls are completed.
        interpreter.runRDPCommands(0, ram, ram + stream / 2);
        // Uses the same interpreter as the call before, as the rest of a split command can only be
        // joined to what that call kept.
        interpreter.runRDPCommands(0, ram + stream / 2, ram + stream);
    }
    return 0;
}
