// The F3D-numbered families: commands built by the MIPS-side macros and compiled by
// the cross compiler decode to the RSP operations with the documented fields.
#include "decode_fixture.h"

namespace {

using renderer_test::DecodeFixture;

// Uppercase digits without padding, because the result is compared as text with the recorded
// calls: 0x3000 gives "0x3000". The longest output is ten characters and a terminator, which fits
// the 16 bytes.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

class F3DDecode : public DecodeFixture {
protected:
    F3DDecode() : DecodeFixture("2.0D, 04-01-96 (F3D SDK 2.0E)", F3D_LISTS_ELF) {}
    // Symbols resolve to plain RAM offsets, while the operations record addresses with the top bit
    // set, so the bit is added here before the text comparison.
    std::string at(const char* symbol) { return hex(0x80000000u | ram.symbol(symbol)); }
};

TEST_F(F3DDecode, TheTaskStartSetsLookAtAndFog) {
    interpreter->loadMicrocode(textAddress, dataAddress, true);
    // No list has run yet: both calls come from loading the microcode with the task start argument
    // true.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"setLookAt 0 1 0 1 0 0", "setFog 256 0"}));
    ASSERT_NE(interpreter->currentGBI(), nullptr);
    EXPECT_EQ(interpreter->currentGBI()->family, Lumra::GBIFamily::F3D);
    EXPECT_EQ(interpreter->currentGBI()->constants.at(Lumra::CullBoth), 0x3000u);
}

TEST_F(F3DDecode, GeometryTable) {
    run("f3d_geometry");
    // In modifyGeometryMode the first number is the mask of bits to keep and the second the bits
    // to set: 0xFFFFCFFF clears 0x3000, while 0xFFFFFFFF clears nothing. The other mode calls
    // carry length, shift and value: 29 bits from bit 3 cover 0xFFFFFFF8, and 2 bits from bit 20
    // cover 0x300000.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "loadVertices " + at("f3d_vertices") + " 16 0",
                              "triangle 1 2 3",
                              "triangle 1 2 3",
                              "triangle 1 3 4",
                              "loadMatrix " + at("f3d_matrix") + " 0x3",
                              // A projection pop does nothing.
                              "popMatrix 1",
                              "modifyGeometryMode 0xFFFFCFFF 0x0",
                              "modifyGeometryMode 0xFFFFFFFF 0x20000",
                              "setOtherModeL 29 3 0xFFFFFFF8",
                              "setOtherModeH 2 20 0x300000",
                              "setTexture 5 3 1 0x8000 0x4000",
                              "setTextureImage 0 2 64 0x6000100",
                          }));
    EXPECT_TRUE(messages.empty());
}

TEST_F(F3DDecode, MoveWordsAndMoveMemory) {
    // Vertex slots have to be filled before a command may refer to them, and the list under test
    // modifies vertex 3. Clearing the calls afterwards keeps this preparation out of the
    // comparison.
    run("f3d_load16");
    rsp.calls.clear();
    run("f3d_moves");
    const std::string small = at("f3d_small");
    // Clip ratio and fog values are signed: -7680 is the halfword 0xE200 read as a signed number.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "setSegment 6 0x123400",
                              "setLightCount 2",
                              "setClipRatio 3 -2",
                              "setFog 7936 -7680",
                              "setLightColor 1 0xFF8000FF",
                              "modifyVertex 3 0x14 0x12345678",
                              "setViewport " + small,
                              "loadLookAt X " + small,
                              "loadLookAt Y " + small,
                              "setLight 0 " + small,
                              "setLight 7 " + small,
                              // The three commands after it carry the rest of the matrix.
                              "forceMatrix " + at("f3d_matrix"),
                          }));
    // A refused light count leaves no call behind, so the message is the only trace of it; the one
    // recorded count is 2.
    EXPECT_TRUE(messageContains("light count"));
}

class GE007Decode : public DecodeFixture {
protected:
    GE007Decode() : DecodeFixture("SW Version: 2.0G, 09-30-96 (GE007)", F3D_LISTS_ELF) {}
};

TEST_F(GE007Decode, FourTrianglesTakeBytesOfW1AndNibblesOfW0) {
    run("f3d_load16");
    rsp.calls.clear();
    run("ge007_triangles");
    // w1 0x1200: byte 0 is 0x00 (a degenerate triangle), byte 1 is 0x12; w1 = 0 draws nothing.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"triangle 0 0 1", "triangle 2 1 2"}));
}

class WaveRaceDecode : public DecodeFixture {
protected:
    WaveRaceDecode() : DecodeFixture("SW Version: 2.0D, 04-01-96 (Wave Race)", F3D_LISTS_ELF) {}
};

TEST_F(WaveRaceDecode, VertexSizeFive) {
    run("waverace_list");
    // Four vertices from slot 2 fill slots 2 to 5, which are exactly the slots the triangles use.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"loadVertices " + hex(0x80000000u | ram.symbol("f3d_vertices")) +
                                                        " 4 2",
                                                    "triangle 2 3 4", "triangle 2 3 5", "triangle 5 4 3"}));
}

class F3DEXDecode : public DecodeFixture {
protected:
    F3DEXDecode() : DecodeFixture("F3DEX 1.00", F3D_LISTS_ELF) {}
};

TEST_F(F3DEXDecode, VertexSizeTwoAndTheF3DEXCommands) {
    run("f3dex_list");
    const std::string called = hex(0x80000000u | ram.symbol("f3d_called"));
    // Twelve vertices from slot 3 fill slots 3 to 14, so "triangle 14 13 12" reaches the last
    // loaded one. The arguments of branchZ are the target, the vertex and the depth to compare
    // with.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "loadVertices " + hex(0x80000000u | ram.symbol("f3d_vertices")) + " 12 3",
                              "triangle 3 4 5",
                              "triangle 3 4 5",
                              "triangle 14 13 12",
                              "triangle 3 4 5",
                              "triangle 3 5 6",
                              "modifyVertex 7 0x10 0xAABBCCDD",
                              "branchZ " + called + " 9 0x1234",
                          }));
    EXPECT_TRUE(messages.empty());
}

class PDDecode : public DecodeFixture {
protected:
    PDDecode() : DecodeFixture("SW Version: Unknown (PD)", F3D_LISTS_ELF) {}
};

TEST_F(PDDecode, ColourIndexVerticesAndTheColourBuffer) {
    run("pd_list");
    // The colour buffer address has to be set before the vertices that index into it are loaded.
    // Three vertices from slot 5 fill slots 5 to 7, the ones the triangle needs.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "setColorBufferAddress " + hex(0x80000000u | ram.symbol("pd_colors")),
                              "setTexture 0 0 1 0x8000 0x8000",
                              "loadIndexedColorVertices " + hex(0x80000000u | ram.symbol("pd_vertices")) + " 3 5",
                              "triangle 5 6 7",
                          }));
    EXPECT_TRUE(messages.empty());
}

} // namespace
