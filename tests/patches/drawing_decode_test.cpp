// Lists built by the translated drawing patches, decoded by the renderer's
// interpreter into its RSP and RDP models: the rate of 30 from the first frame,
// the matrix groups, the screen-edge origins and offsets of anchored HUD drawing
// and their release, and the scroll's tile fractions while its layers draw.
// A list's copy for the renderer may end early, which leaves the state of that
// point to look at.
#include "decode_fixture.h"
#include "lumra/rdp/gbi_extended_models.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "patches_code.h"
#include "port/game_registration.h"
#include "port_support.h"
#include "synthgame_code.h"

#include <cstring>
#include <vector>

namespace {



constexpr std::uint32_t kDlh = 0x800B49E0, kGc = 0x80363AB8, kFigures = 0x8034EAB8, kObjects = 0x80342060;
constexpr std::uint32_t kThird = 0x80600F00, kEnd = 0x80600F20;  // a HUD figure's list; a bare end
constexpr std::uint32_t kMatrices = 0x80640000, kViewport = 0x80620000, kTail = 0x80620100;

gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }
void put(std::uint32_t a, std::uint32_t v) { mavlen::write_u32(port_test::ram(), a, v); }
void put16(std::uint32_t a, std::uint16_t v) { mavlen::write_u16(port_test::ram(), a, v); }
std::uint32_t word(std::uint32_t a) { return mavlen::read_u32(port_test::ram(), a); }
std::uint32_t figure(int i) { return kFigures + 168 * i; }
std::uint32_t object(int i) { return kObjects + 116 * i; }
std::uint32_t fbits(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

std::uint32_t call(mavlen_func_t f, std::vector<std::uint32_t> args) {
    constexpr std::uint32_t sp = 0x806FFF00;
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    gpr* regs[4] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i < 4) *regs[i] = sext(args[i]);
        else put(sp + 4 * static_cast<std::uint32_t>(i), args[i]);
    }
    ctx.r29 = sext(sp);
    f(port_test::ram(), &ctx);
    return static_cast<std::uint32_t>(ctx.r2);
}

void append(std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t at = word(kDlh);
    put(at, w0);
    put(at + 4, w1);
    put(kDlh, at + 8);
}

class DrawingDecode : public renderer_test::DecodeFixture {
protected:
    DrawingDecode() : DecodeFixture("F3DEX2.fifo 2.08", EXTENDED_LISTS_ELF), model(state.get()), raster(state.get()) {
        Lumra::installExtendedModelCommands();
        model.setRasterLink(&raster);
        state->attach(&model, &raster);
        interpreter->loadMicrocode(textAddress, dataAddress, true);
        model.setGBI(*interpreter->currentGBI());
        messages.clear();
        clear();
    }
    static void SetUpTestSuite() {
        mavlen::set_rom_contents(mavlen::read_file(SYNTHGAME_ROM));
        port::register_game_overlays();
        port::register_game_patches();
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        mavlen::prepare_boot(port_test::ram(), &ctx, 0x80000400);
        mavlen::overlays::init_overlays();
        put(0x800D5E78, 0x800D5E80);
        call(func_800177EC_183EC, {0xA8420, 0x80125230, 0x36100});
    }
    static void clear() {
        std::memset(port_test::ram() + mavlen_host_offset(kObjects), 0, 384 * 116);
        std::memset(port_test::ram() + mavlen_host_offset(kFigures), 0, 512 * 168);
        std::memset(port_test::ram() + mavlen_host_offset(kGc), 0, 0x100);
        std::memset(port_test::ram() + mavlen_host_offset(kGc + 0x24000), 0, 0x2500);
        std::memset(port_test::ram() + mavlen_host_offset(0x8080AA90), 0, 0x8081BABC - 0x8080AA90);
        std::memset(port_test::ram() + mavlen_host_offset(0x80600000), 0, 0x80000);
        put(0x8009B440, 0);
        put(kGc + 0x24030, kMatrices);
        put(kThird, 0xDF000000);
        put(kEnd, 0xDF000000);
        put(0x800A4800, 0xE7000000);  // the game's initial-state list
        put(0x800A4808, 0xDF000000);
        // The camera: viewport record, five commands after its projection.
        for (std::uint32_t i = 0; i < 5; ++i) put(kTail + 8 * i, 0xE7000000);
        const std::int16_t vp[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (std::uint32_t i = 0; i < 8; ++i) put16(kViewport + 2 * i, static_cast<std::uint16_t>(vp[i]));
        for (std::uint32_t i = 0; i < 8; ++i) put16(0x80092F58 + 2 * i, static_cast<std::uint16_t>(vp[i]));
    }
    // The frame's list from the frame start on, list buffer 0.
    static std::uint32_t startFrame() {
        put16(kGc + 0x24008, 0);
        call(func_80000694_1294, {});
        return kGc;
    }
    // A camera figure 5 with its split matrices recorded, then set up.
    static void camera(std::uint32_t cut) {
        const std::uint32_t c = figure(5);
        put(c + 0x30, kViewport);
        put(c + 0x3C, kTail);
        put(0x8080AA90, cut);
        put(0x8080AAA0 + 8 * 5, 0x80630000);
        put(0x8080AAA0 + 8 * 5 + 4, 0x80630040);
        call(func_80005684_6284, {c});
    }
    // A HUD figure 10 (the HUD object 0x129 owns it) in the given group; its
    // third list is `third`.
    static void hudFigure(int group, std::uint32_t third) {
        const std::uint32_t d = figure(10), root = figure(9), hud = object(3);
        put(d + 0x10, root);
        put(d + 0x34, third);
        put16(hud, 0x129);
        put(hud + 0x24, root);
        if (group == 0) put(hud + 0x34, d);
        if (group == 1) put(hud + 0x2C, d);
        call(func_80006194_6D94, {d});
    }
    // Guest memory 0x80000000.. as the renderer sees it: physical words.
    void copy(std::uint32_t from, std::uint32_t bytes) {
        for (std::uint32_t a = from; a < from + bytes; a += 4) ram.setWord(a & 0x1FFFFFFF, word(a));
    }
    // Runs a list; with `stop`, the renderer's copy ends there instead (a
    // branch to an end inside a called list would only return from it).
    void runFrame(std::uint32_t list, std::uint32_t stop = 0) {
        model.reset();  // each run is a task of its own
        raster.reset();
        copy(kGc, 0x1000);
        copy(0x80600000, 0x80000);
        copy(0x80092F58, 16);
        copy(0x800A4800, 16);
        if (stop != 0) {
            ram.setWord(stop & 0x1FFFFFFF, 0xDF000000);
            ram.setWord((stop & 0x1FFFFFFF) + 4, 0);
        }
        runAt(list & 0x1FFFFFFF);
    }
    // Where a list calls `target`, or 0.
    static std::uint32_t callOf(std::uint32_t list, std::uint32_t target) {
        for (std::uint32_t a = list; a < list + 0x1000; a += 8)
            if (word(a) == 0xDE000000 && word(a + 4) == target) return a;
        ADD_FAILURE() << "no call of " << std::hex << target;
        return 0;
    }
    Lumra::RSP model;
    Lumra::RDP raster;
};

TEST_F(DrawingDecode, TheFirstFrameSaysThirtyAndGroupsItsCamera) {
    for (std::uint32_t cut : {0u, 1u}) {
        SCOPED_TRACE(cut);
        clear();
        const std::uint32_t list = startFrame();
        camera(cut);
        append(0xDF000000, 0);
        runFrame(list);
        EXPECT_EQ(state->frameRateOverride, 30) << "the rate from the first frame";
        ASSERT_EQ(model.projectionGroupStackSize, 1) << "the projection group replaces, it does not push";
        const Lumra::MatrixGroup& g = model.projectionGroupStack[0];
        if (cut == 0) {
            EXPECT_EQ(g.id, 0xDEADBEEFu);
            EXPECT_EQ(g.POS, 1);
            EXPECT_EQ(g.ROT, 1);
            EXPECT_EQ(g.PERSP, 1);
            EXPECT_EQ(g.TILE, 1);
            EXPECT_EQ(g.LOOKAT, 2);
        } else {
            EXPECT_EQ(g.id, 0u) << "a cut: no match with the last frame";
            EXPECT_EQ(g.POS, 0);
            EXPECT_EQ(g.PERSP, 0);
            EXPECT_EQ(g.LOOKAT, 0);
        }
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

TEST_F(DrawingDecode, AnchoredHudFiguresDrawAtTheirEdgeAndReleaseIt) {
    struct Case {
        int group, pause;
        std::uint16_t origin;
        std::int16_t offset;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0x400, -1280}, {2, 0, 0, 0}, {1, 1, 0x800, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group * 10 + c.pause);
        clear();
        if (c.group == 2) {
            put(0x8009B440, 0x80620200);
            put(0x80620200 + 0x0C, figure(9));
        }
        if (c.pause) put16(object(30), 0x134);
        const std::uint32_t list = startFrame();
        hudFigure(c.group, kThird);
        runFrame(list, callOf(list, kThird));
        const bool anchored = c.pause == 0;
        EXPECT_EQ(model.viewportStackSize, anchored ? 2 : 1);
        EXPECT_EQ(raster.depth[Lumra::RDP::Scissor], anchored ? 2 : 1);
        EXPECT_EQ(model.viewportOrigin, c.origin);
        EXPECT_EQ(model.viewportOffsetX, c.offset);
        EXPECT_EQ(model.viewportOffsetY, 0);
        if (anchored) {
            EXPECT_EQ(raster.scissorOriginLeft[1], c.origin);
            EXPECT_EQ(raster.scissorOriginRight[1], c.origin);
            EXPECT_EQ(raster.scissorRect(), Lumra::FixedRect(0, 0, 1280, 960)) << "the 320-wide area at its edge";
        }
        // The figure's own group: pushed, its id names the figure within the HUD object.
        ASSERT_EQ(model.modelViewGroupStackSize, 2);
        EXPECT_EQ(model.modelViewGroupStack[1].id, 0x0129000Au);
        EXPECT_EQ(model.modelViewGroupStack[1].VERT, 1);
        EXPECT_EQ(model.modelViewGroupStack[1].TC, 0);
        // The whole draw: the stacks are back where they were.
        clear();
        if (c.pause) put16(object(30), 0x134);
        const std::uint32_t whole = startFrame();
        hudFigure(c.group, kThird);
        append(0xDF000000, 0);
        runFrame(whole);
        EXPECT_EQ(model.viewportStackSize, 1);
        EXPECT_EQ(raster.depth[Lumra::RDP::Scissor], 1);
        EXPECT_EQ(model.modelViewGroupStackSize, 1);
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

TEST_F(DrawingDecode, AnchoredHudImagesAlignTheirRectanglesToTheRightEdge) {
    constexpr std::uint32_t image = 0x80621000, place = 0x80621100, buffers = 0x80621200, buffer = 0x80660000;
    for (int anchored : {1, 0}) {
        SCOPED_TRACE(anchored);
        clear();
        put(buffers + 4, buffer);
        mavlen::write_u16(port_test::ram(), image + 0x2C, 16);
        mavlen::write_u8(port_test::ram(), image + 0x30, 1);
        mavlen::write_u8(port_test::ram(), image + 0x3C, 1);
        mavlen::write_u8(port_test::ram(), image + 0x3D, 1);
        put16(place + 0x12, anchored ? 270 : 100);
        put16(place + 0x14, 39);
        call(func_8012E8A0_B1A90, {buffers, 0x400, 0x200, 0, image, place});
        // Past the set-up list in the patch data (outside the models' RAM), up
        // to the strip's rectangle: stopped before the tail.
        const std::uint32_t tail = buffer + 0xD0 + 0x58;
        const std::uint32_t list = startFrame();
        append(0xDE000000, buffer + 8);
        append(0xDF000000, 0);
        runFrame(list, tail);
        EXPECT_EQ(raster.rectAlignment.originLeft, anchored ? 0x400 : 0x800);
        EXPECT_EQ(raster.rectAlignment.originRight, anchored ? 0x400 : 0x800);
        EXPECT_EQ(raster.rectAlignment.offsetUlx, anchored ? -1280 : 0);
        EXPECT_EQ(raster.rectAlignment.offsetLrx, anchored ? -1280 : 0);
        EXPECT_EQ(raster.depth[Lumra::RDP::Scissor], anchored ? 2 : 1);
        if (anchored) EXPECT_EQ(raster.scissorOriginLeft[1], 0x400);
        runFrame(list);
        EXPECT_EQ(raster.rectAlignment.originLeft, 0x800) << "released by the tail";
        EXPECT_EQ(raster.rectAlignment.offsetUlx, 0);
        EXPECT_EQ(raster.depth[Lumra::RDP::Scissor], 1);
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

// Three frames of a scroll at 0.3 texels a frame: while the layers draw, tile 0
// carries the position's fraction of a quarter texel, exactly; after them, 0.
TEST_F(DrawingDecode, ScrollFractionsHoldForTheLayersOnly) {
    constexpr std::uint32_t object = 0x80624000, state_ = 0x80624100;
    float x1 = 0, y1 = 0.5f;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        clear();
        const std::uint32_t f = figure(20);
        put(object + 0x24, f);
        put(object + 0x34, state_);
        put(object + 0x44, fbits(0.3f));
        put(object + 0x4C, fbits(-0.125f));
        put(state_ + 0x18, fbits(x1));
        put(state_ + 0x20, fbits(y1));
        const std::uint32_t list = startFrame();
        testing::internal::CaptureStdout();
        call(func_8015B178_DE368, {object});
        testing::internal::GetCapturedStdout();
        x1 += 0.3f;
        y1 += -0.125f;
        const float q = x1 * 4.0f, r = y1 * 4.0f;
        const float fx = q - static_cast<float>(static_cast<std::int32_t>(q));
        const float fy = r - static_cast<float>(static_cast<std::int32_t>(r));
        // Before the figure draws, nothing is set: the short list is branched over.
        append(0xDE010000, kEnd & 0x1FFFFFFF);
        runFrame(list);
        EXPECT_EQ(raster.tileOffsets[0][0], 0.0f);
        // The figure's list, stopped where it calls the game's layer list.
        const std::uint32_t own = 0x80000000u | word(f + 0x30);
        ASSERT_EQ(word(own + 0x20), 0xDE000000u) << "the call of the game's list";
        runFrame(own, own + 0x20);
        EXPECT_EQ(raster.tileOffsets[0][0], fx);
        EXPECT_EQ(raster.tileOffsets[0][1], fy);
        EXPECT_EQ(raster.tileOffsets[1][0], 0.0f);
        runFrame(own);
        EXPECT_EQ(raster.tileOffsets[0][0], 0.0f) << "reset after the layers";
        EXPECT_EQ(raster.tileOffsets[0][1], 0.0f);
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
    EXPECT_NE(x1 * 4 - static_cast<float>(static_cast<std::int32_t>(x1 * 4)), 0.0f) << "not a quarter-texel step";
}

} // namespace
