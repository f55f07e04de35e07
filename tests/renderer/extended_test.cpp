// The 53 extended commands, built by the MIPS-side macros and cross-compiled, decode
// into the RSP and RDP models with the documented fields and consume their documented
// number of 8-byte words; the whole list also runs through the interpreter.
#include "decode_fixture.h"
#include "lumra/core/gbi_extended.h"
#include "lumra/rdp/gbi_extended_models.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"

#include <cstring>
#include <functional>
#include <map>

namespace {

using renderer_test::DecodeFixture;

// Words each command takes, from the command table.
std::uint32_t documentedWords(std::uint32_t index) {
    // The counts include the word that holds the command itself, so 1 means that no further words
    // follow.
    switch (index) {
    case 2:
    case 8: return 3;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 12:
    case 19:
    case 20:
    case 48:
    case 49:
    case 52: return 2;
    default: return 1;
    }
}

// Runs the commands against real RSP and RDP models, linked to each other and attached to the
// state, so that a test can read a command's effect from the fields of either model.
class ExtendedCommands : public DecodeFixture {
protected:
    ExtendedCommands()
        : DecodeFixture("F3DEX2.fifo 2.08", EXTENDED_LISTS_ELF), model(state.get()), raster(state.get()) {
        // The model handlers have to be installed before a command is dispatched, or the models
        // would not see it.
        Lumra::installExtendedModelCommands();
        model.setRasterLink(&raster);
        state->attach(&model, &raster);
        interpreter->loadMicrocode(textAddress, dataAddress, true);
        // The microcode was current before the models were attached.
        model.setGBI(*interpreter->currentGBI());
        raster.setColorImage(0, 2, 320, 0x300000);
        raster.setDepthImage(0x380000);
        // Opens a framebuffer pair for the images set above, so that the rectangles and triangles
        // in the list have somewhere to be recorded.
        raster.checkFramebufferPair();
        // Drops what the setup reported, so that the tests can treat a remaining message as caused
        // by a command.
        messages.clear();
    }
    Lumra::RSP model;
    Lumra::RDP raster;
};

TEST_F(ExtendedCommands, EachDecodesAndConsumesItsWords) {
    using Check = std::function<void()>;
    const Lumra::DrawData& d = workload.drawData;
    const std::uint32_t matrixAddress = 0x80000000u | ram.symbol("ext_matrix");
    // Each check runs right after its command has been dispatched, in the order of the list and
    // not of this map. The effects add up: a push is seen as depth 2 and the pop after it as depth
    // 1. Commands without an entry are still tested for their length.
    const std::map<std::uint32_t, Check> checks = {
        {2, [&] {
             // Origins 1024 on a 320-wide image move x by 320 pixels; flipped texture coordinates.
             EXPECT_EQ(state->drawCall.rect, Lumra::FixedRect(1280, 0, 1344, 64));
             EXPECT_EQ(state->inputs.textureTile, 3);
             // The last 12 floats belong to this rectangle: two triangles of three vertices with
             // an s and a t each.
             const float* tc = &d.triTc[d.triTc.size() - 12];
             EXPECT_EQ(tc[0], 1.0f);
             EXPECT_EQ(tc[1], 2.0f);
             EXPECT_EQ(tc[2], 1.0f);  // vertex 1 flipped: (s0, t1)
             EXPECT_EQ(tc[3], 2.0f + 16.0f);
         }},
        {3, [&] { EXPECT_EQ(state->drawCall.rect, Lumra::FixedRect(4, 8, 16 + 1280, 32)); }},
        {4, [&] {
             // Both terms are in quarter pixels: 640 / 4 = 160 for the viewport itself plus 320 /
             // 4 = 80 from the origin, 240 in total.
             EXPECT_EQ(model.viewport().translate[0], (640 + 320) / 4.0f);
             EXPECT_EQ(model.viewport().scale[0], 160.0f);
             EXPECT_EQ(model.viewportOrigins[0], 256);
         }},
        {5, [&] {
             EXPECT_EQ(raster.scissorRect(), Lumra::FixedRect(0, 0, 2560, 960));
             EXPECT_EQ(raster.scissorModeStack[0], 2);
         }},
        {6, [&] {
             // These offsets are signed, unlike the scissor limits of command 8, where 0xFFFF is
             // read as 65535 and not as -1.
             EXPECT_EQ(raster.rectAlignment.offsetUlx, -16);
             EXPECT_EQ(raster.rectAlignment.offsetUly, 16);
             EXPECT_EQ(raster.rectAlignment.offsetLrx, -4);
             EXPECT_EQ(raster.rectAlignment.offsetLry, 4);
             EXPECT_EQ(raster.rectAlignment.maxX, INT32_MAX);
         }},
        {7, [&] {
             EXPECT_EQ(model.viewportOffsetX, -8);
             EXPECT_EQ(model.viewportOffsetY, 12);
         }},
        {8, [&] {
             EXPECT_EQ(raster.scissorAlignment.minX, 4);
             EXPECT_EQ(raster.scissorAlignment.minY, 8);
             EXPECT_EQ(raster.scissorAlignment.maxX, 65535);  // unsigned
             EXPECT_EQ(raster.scissorAlignment.maxY, 960);
         }},
        {9, [&] { EXPECT_EQ(state->frameRateOverride, 30); }},
        {20, [&] {
             ASSERT_EQ(d.worldIndices.size(), 2u);
             EXPECT_EQ(d.vel, (std::vector<float>{1, 3, -2, 5, 15, 25}));
             // Positions and velocities take three floats per vertex, so index 3 is the x of the
             // second vertex.
             EXPECT_EQ(d.pos[3], 10.0f);
         }},
        {10, [&] {
             EXPECT_EQ(d.faceIndices.size(), 3u);
             // The command names a slot of the vertex buffer, and the model translates it into the
             // index of the loaded vertex.
             EXPECT_EQ(model.vertexTestIndex, model.vertexIndices[4]);
         }},
        {11, [&] { EXPECT_EQ(d.faceIndices.size(), 6u); }},
        {12, [&] {
             // Fatal on a mismatch, since the lines below read the second stack entry.
             ASSERT_EQ(model.modelViewGroupStackSize, 2);
             EXPECT_EQ(model.modelViewGroupStack[1].id, 0x1234u);
             EXPECT_EQ(model.modelViewGroupStack[1].POS, 3);
             EXPECT_EQ(model.modelViewGroupStack[1].EDIT, 1);
             EXPECT_EQ(model.modelViewGroupStack[1].ROT, 0);
         }},
        {13, [&] { EXPECT_EQ(model.modelViewGroupStackSize, 1); }},
        {16, [&] { EXPECT_EQ(raster.extendedFlags, 1u | (2u << 1) | 8u); }},
        {17, [&] { EXPECT_TRUE(model.forceBranch); }},
        {18, [&] { EXPECT_EQ(state->renderToRAMOverride, 1); }},
        {21, [&] { EXPECT_EQ(model.viewportStackSize, 2); }},
        {22, [&] { EXPECT_EQ(model.viewportStackSize, 1); }},
        {23, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Scissor], 2); }},
        {24, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Scissor], 1); }},
        {25, [&] { EXPECT_EQ(model.otherModeStackSize, 2); }},
        {26, [&] { EXPECT_EQ(model.otherModeStackSize, 1); }},
        {27, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Combine], 2); }},
        {28, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Combine], 1); }},
        {29, [&] { EXPECT_EQ(model.projectionStackSize, 2); }},
        {30, [&] { EXPECT_EQ(model.projectionStackSize, 1); }},
        {31, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Env], 2); }},
        {32, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Env], 1); }},
        {33, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Blend], 2); }},
        {34, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Blend], 1); }},
        {35, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Fog], 2); }},
        {36, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Fog], 1); }},
        {37, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Fill], 2); }},
        {38, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Fill], 1); }},
        {39, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Prim], 2); }},
        {40, [&] { EXPECT_EQ(raster.depth[Lumra::RDP::Prim], 1); }},
        {41, [&] { EXPECT_EQ(model.geometryModeStackSize, 2); }},
        {42, [&] { EXPECT_EQ(model.geometryModeStackSize, 1); }},
        {43, [&] { EXPECT_EQ(state->ditherNoiseStrength, 1.0f); }},
        {45, [&] { EXPECT_TRUE(model.lightsChanged && model.projectionChanged); }},
        {47, [&] { EXPECT_TRUE(model.noN); }},
        {48, [&] {
             // Load without push in the console's parameter byte: the push bit travels inverted.
             EXPECT_EQ(model.modelViewStackSize, 2);
             EXPECT_EQ(model.modelViewSegmentedAddress[1], matrixAddress);
         }},
        {49, [&] {
             EXPECT_TRUE(model.vertexOverrideEnabled[1]);
             EXPECT_EQ(model.vertexOverrideData[1], matrixAddress);
             EXPECT_EQ(model.vertexOverrideBase[1], 0x80000000u | ram.symbol("ext_vertices"));
         }},
        {50, [&] {
             EXPECT_EQ(state->texcoordWrap[0], -1.0f);
             EXPECT_EQ(state->texcoordWrap[1], 2.0f);
         }},
        {51, [&] { EXPECT_EQ(raster.rectCorrection, 2); }},
        {52, [&] {
             EXPECT_EQ(raster.tileOffsets[5][0], 1.5f);
             EXPECT_EQ(raster.tileOffsets[5][1], -0.5f);
         }},
    };

    Lumra::DisplayList* p = list("ext_all") + 1;  // past the enable command
    // One entry for each index from 0 to 53, so that a command absent from the list is noticed
    // after the loop.
    std::vector<bool> seen(54, false);
    // The top byte 0x64 marks an extended command and the low 24 bits hold its index. The walk
    // ends at the first word with another top byte.
    while ((p->w0 >> 24) == 0x64) {
        const std::uint32_t index = p->w0 & 0xFFFFFF;
        SCOPED_TRACE(index);
        ASSERT_LT(index, 54u);
        // Dispatch moves the cursor, so a copy is passed and p keeps the start of the command.
        Lumra::DisplayList* cursor = p;
        Lumra::GBIExtended::dispatch(*state, cursor);
        ASSERT_NE(cursor, nullptr);
        // Dispatch leaves the cursor on the last word of the command and not behind it, hence the
        // + 1: a three-word command moves it by 2, and 2 + 1 = 3.
        EXPECT_EQ(static_cast<std::uint32_t>(cursor - p) + 1, documentedWords(index));
        // The encoder put the marker right after the command's last word.
        ASSERT_EQ(cursor[1].w0 >> 24, 0xF1u);
        EXPECT_EQ(cursor[1].w1, 0xE0000000u | index);
        if (auto it = checks.find(index); it != checks.end()) it->second();
        seen[index] = true;
        // Steps over the command's last word and the marker behind it.
        p = cursor + 2;
    }
    for (std::uint32_t i = 0; i < 54; ++i) EXPECT_TRUE(seen[i]) << i;
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(ExtendedCommands, TheInterpreterWalksPastEveryCommand) {
    run("ext_all");
    // The markers store their second word here, so the value of the one behind command 53 shows
    // that the interpreter got to the end of the list without losing step.
    EXPECT_EQ(state->rdpHalf2, 0xE0000000u | 53);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(ExtendedCommands, AMultiWordCommandAtTheEndOfRAMEndsTheList) {
    // A scissor alignment (three words) in the last word of RAM.
    const std::uint32_t at = renderer_test::GuestRam::size - 8;
    ram.setWord(at, 0x64000008);
    ram.setWord(at + 4, 0);
    auto* cursor = reinterpret_cast<Lumra::DisplayList*>(ram.host(at));
    Lumra::GBIExtended::dispatch(*state, cursor);
    // A null cursor is how dispatch ends the list, so a caller has to test for it before reading
    // the next command.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_TRUE(messageContains("past the end"));
}

} // namespace
