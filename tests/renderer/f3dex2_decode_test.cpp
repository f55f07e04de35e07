// F3DEX2 geometry and RSP control commands, built by the MIPS-side macros and compiled
// by the cross compiler, decode to the RSP operations with the documented fields.
#include "decode_fixture.h"

namespace {

using renderer_test::DecodeFixture;

// Passes no arguments, so the fixture's default microcode is used; the first test confirms that it
// is detected as the F3DEX2 family.
class F3DEX2Decode : public DecodeFixture {
protected:
    std::string hex(std::uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", v);
        return b;
    }
};

TEST_F(F3DEX2Decode, TheTaskStartResetsTheClipRatios) {
    interpreter->loadMicrocode(textAddress, dataAddress, true);
    // The lower two indices get the positive ratio and the upper two the negative one. Loading
    // alone makes these calls, before any list runs.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"setClipRatio 0 2", "setClipRatio 1 2", "setClipRatio 2 -2",
                                                     "setClipRatio 3 -2"}));
    ASSERT_NE(interpreter->currentGBI(), nullptr);
    EXPECT_EQ(interpreter->currentGBI()->family, Lumra::GBIFamily::F3DEX2);
}

TEST_F(F3DEX2Decode, GeometryTable) {
    run("f3dex2_geometry");
    const std::string vertices = hex(0x80000000u | ram.symbol("vertex_data"));
    const std::string matrix = hex(0x80000000u | ram.symbol("matrix_data"));
    // Three vertices from slot 7 fill slots 7 to 9, so each triangle and the vertex change refer
    // to loaded slots. The geometry mask has only 24 bits here, because the command byte takes the
    // top 8 of the word: 0xFFFBFF clears 0x400, and 0x220000 is then set.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "loadVertices " + vertices + " 3 7",
                              "triangle 7 8 9",
                              "triangle 7 8 9",
                              "triangle 9 8 7",
                              "triangle 9 7 8",
                              "triangle 8 9 7",
                              "modifyVertex 8 0x14 0x12345678",
                              "setTexture 5 3 1 0x8000 0x4000",
                              "popMatrix 2",
                              "modifyGeometryMode 0xFFFBFF 0x220000",
                              // The push bit travels inverted in this numbering and is turned back.
                              "loadMatrix " + matrix + " 0x6",
                              "loadMatrix " + matrix + " 0x1",
                          }));
    EXPECT_TRUE(messages.empty());
}

TEST_F(F3DEX2Decode, MovewordMovememAndOtherModes) {
    run("f3dex2_movewords");
    const std::string light = hex(0x80000000u | ram.symbol("light_data"));
    // The order of the expected calls is the order of the commands in the list. Length 32 from bit
    // 0 replaces the whole other mode word, an edge case for mask arithmetic because shifting a
    // 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "setSegment 6 0x123400",
                              "setLightCount 2",
                              "setClipRatio 3 -2",
                              "setFog 7936 -7680",
                              "setLightColor 1 0xFF8000FF",
                              "setMatrixChanged 1",
                              "setMatrixChanged 0",
                              "insertMatrixWord 0x18 0x10002",
                              "setViewport " + hex(0x80000000u | ram.symbol("viewport_data")),
                              "loadLookAt X " + light,
                              "loadLookAt Y " + light,
                              "setLight 0 " + light,
                              "setLight 5 " + light,
                              "forceMatrix " + hex(0x80000000u | ram.symbol("matrix_data")),
                              "setOtherModeL 32 0 0xCAFEF00D",
                              "setOtherModeH 2 20 0x300000",
                              "setOtherModeL 29 3 0xFFFFFFF8",
                              "setOtherMode 0xEF0F00 0xF0A4000",
                              // F3DEX2.fifo 2.08 is not an H variant: the special command does nothing.
                              "setTextureImage 0 2 64 0x6000100",
                              "setDepthImage 0x6000200",
                              "setColorImage 0 2 320 0x6000300",
                          }));
    // The two half words make no RSP call of their own. They stay in the state for later commands,
    // as the depth branch does with its target.
    EXPECT_EQ(state->rdpHalf1, 0x11111111u);
    EXPECT_EQ(state->rdpHalf2, 0x22222222u);
    EXPECT_TRUE(rdpCalls().empty());  // the image commands go through the RSP's segments
}

TEST_F(F3DEX2Decode, HVariantCombinesMatricesOnSpecialOne) {
    // The flag has to be set before the run. The same list without it records no combineMatrices
    // in the test above, so the flag alone makes the difference.
    interpreter->currentGBI()->flags.hVariant = 1;
    run("f3dex2_movewords");
    EXPECT_NE(std::find(rsp.calls.begin(), rsp.calls.end(), "combineMatrices"), rsp.calls.end());
}

TEST_F(F3DEX2Decode, OtherModeShiftClampsAtZero) {
    // a = 20, b = 20: length 21 and 32 - 21 - 20 < 0.
    const std::uint32_t at = 0x600000;
    // The two low bytes are 0x14, that is 20 each. The length is stored less one, giving 21, and
    // the shift 32 - 21 - 20 = -9 has to become 0, as a negative shift is undefined.
    ram.setWord(at, 0xE3001414u);
    ram.setWord(at + 4, 0xFFFFFFFFu);
    // Ends the list; otherwise the walk would go on into whatever follows in RAM.
    ram.setWord(at + 8, 0xDF000000u);
    ram.setWord(at + 12, 0);
    runAt(at);
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"setOtherModeH 21 0 0xFFFFFFFF"}));
}

TEST_F(F3DEX2Decode, OutOfRangeLightAndClipIndicesAreRefused) {
    run("f3dex2_bad_indices");
    // Refusal happens before the RSP is reached, so nothing is recorded. The exact message count
    // also shows that each bad command reports once. Clip index 4 is one past the last ratio set
    // at the task start.
    EXPECT_TRUE(rspCalls().empty());
    EXPECT_EQ(messages.size(), 4u);
    EXPECT_TRUE(messageContains("clip ratio index is out of range (4)"));
    EXPECT_TRUE(messageContains("light colour index is out of range (8)"));
    EXPECT_TRUE(messageContains("light index is out of range (8)"));
    EXPECT_TRUE(messageContains("light count exceeds the RSP's lights (8)"));
}

TEST_F(F3DEX2Decode, ZexBranchesOnTheIntegerDepth) {
    // The loaded microcode selects F3DEX2, so the F3DZEX2 record is filled by hand, the common
    // commands first and the family's own after them.
    Lumra::GBI& zex = interpreter->gbiManager().record(Lumra::GBIFamily::F3DZEX2);
    Lumra::GBI::setupCommon(zex, true);
    Lumra::GBI::setupF3DZEX2(zex);
    Lumra::GBI& f3dex2 = interpreter->gbiManager().record(Lumra::GBIFamily::F3DEX2);
    const std::uint32_t at = 0x600000;
    // 0x01003008 holds the count 3 and twice the end slot, 8 / 2 = 4, so loading starts at slot 4
    // - 3 = 1. The 0xE1 command stores the branch target 0x123450, which must precede the 0x04
    // command; that one names vertex 2 / 2 = 1 and the depth 0x1000.
    const std::uint32_t words[] = {0x01003008u, 0, 0xE1000000u, 0x00123450u, 0x04005002u, 0x1000,
                                   0xDF000000u, 0};
    for (std::uint32_t i = 0; i < 8; ++i) ram.setWord(at + 4 * i, words[i]);
    std::swap(f3dex2.handlers, zex.handlers);  // run the list through the F3DZEX2 table
    runAt(at);
    // The handlers have to go back before the second run, which sends the same words through the
    // F3DEX2 table for comparison.
    std::swap(f3dex2.handlers, zex.handlers);
    runAt(at);
    // Identical words give branchW through the first table and branchZ through the second; the
    // target, vertex and limit are decoded alike.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"loadVertices 0x0 3 1", "branchW 0x123450 1 0x1000",
                                                     "loadVertices 0x0 3 1", "branchZ 0x123450 1 0x1000"}));
}

} // namespace

namespace {

TEST_F(F3DEX2Decode, DepthBranchTargetOutsideRamIsRefused) {
    const std::uint32_t at = 0x600000;
    // The same list as in the test above except for the target, 0x00F00000, which lies beyond the
    // emulated RAM.
    const std::uint32_t words[] = {0x01003008u, 0, 0xE1000000u, 0x00F00000u, 0x04005002u, 0x1000,
                                   0xDF000000u, 0};
    for (std::uint32_t i = 0; i < 8; ++i) ram.setWord(at + 4 * i, words[i]);
    runAt(at);
    // The vertex load before the branch still takes effect; only the branch is dropped, and the
    // message names its target.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"loadVertices 0x0 3 1"}));
    EXPECT_TRUE(messageContains("depth branch target at 0x00F00000"));
}

} // namespace
