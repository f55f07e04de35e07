// The RDP commands common to all families: in the GBI numbering from a display list
// built by the macros, and in the bare numbering of a raw RDP command stream.
#include "decode_fixture.h"

namespace {

using renderer_test::DecodeFixture;

// Checks RDP decoding by running cross-compiled lists, or words written straight into RAM, and
// comparing the calls recorded for the RDP and the RSP with expected text. The fixture supplies
// the RAM, state and interpreter that the first tests share. The last two tests use no fixture and
// check command lengths and handler tables directly.
class RDPDecode : public DecodeFixture {};

TEST_F(RDPDecode, CommonTable) {
    run("rdp_commands");
    // Some values differ from the macro arguments because the packed fields do: 256 palette
    // entries become (256 - 1) * 4 = 1020, 1024 texels become the last index 1023, and -43 reads
    // back as the 9-bit value 512 - 43 = 469. The combine value has the second word on top and
    // keeps the command byte 0xFC in the lower one. Syncs leave no entry.
    EXPECT_EQ(rdpCalls(), (std::vector<std::string>{
                              "texRect 40 48 200 208 3 -32 64 1024 -1024 0",
                              "texRect 1 2 3 4 1 5 6 7 8 1",
                              "setKeyGB 0x12 0x34 0xABC 0x56 0x78",
                              "setKeyR 0x9A 0xBC 0x123",
                              "setConvert 175 469 511 222 114 42",
                              "setScissor 2 0 4 1280 960",
                              "setPrimDepth 0x7FFF 0x1234",
                              "loadTLUT 7 0 0 1020 0",
                              "setTileSize 2 4 8 124 252",
                              "loadBlock 7 0 0 1023 2048",
                              "loadTile 6 8 12 16 20",
                              "setTile 5 2 1 3 256 9 2 1 5 6 11 12",
                              "fillRect 0 0 1276 956",
                              "setFillColor 0xFFFEFFFE",
                              "setFogColor 0x1020304",
                              "setBlendColor 0x5060708",
                              "setPrimColor 0xAB 0x1F 0x90A0B0C",
                              "setEnvColor 0xD0E0F10",
                              "setCombine 0xFFFE793CFCFFFFFF",
                          }));
    // This numbering gives the RDP other-mode command to the RSP, which keeps both words.
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{"setOtherMode 0xCB3AFF 0x504DD8"}));
}

TEST_F(RDPDecode, TextureRectangleTakesItsWordsFromTheNextTwoCommands) {
    run("texrect_any_bytes");
    // s, t from the second word of the first following command, dsdx, dtdy from the
    // second's; neither following command runs, and the pipe sync after them does.
    EXPECT_EQ(rdpCalls(), (std::vector<std::string>{"texRect 4 4 8 8 0 16 32 1024 1024 0"}));
    // The first following command carries a triangle byte, so an empty RSP record shows it was
    // taken as data.
    EXPECT_TRUE(rspCalls().empty());
}

TEST_F(RDPDecode, FullSyncFlushesThenRaisesTheDPInterrupt) {
    struct Recorder : Lumra::StateServices {
        std::uint32_t* mi;
        std::uint32_t seenAtFlush = 0xFFFFFFFF;
        void flush(Lumra::State&) override { seenAtFlush = *mi; }
        void checkFramebufferRAM(Lumra::State&) override {}
    } services;
    // Must be set before the run, since flush reads through this pointer.
    services.mi = &miInterrupt;
    state->setServices(&services);
    const std::uint32_t at = 0x600000;
    // 0xE9 is the full sync and 0xDF the end command; each command takes 8 bytes.
    ram.setWord(at, 0xE9000000u);
    ram.setWord(at + 8, 0xDF000000u);
    runAt(at);
    // Zero means the interrupt was not yet raised at the flush. The initial 0xFFFFFFFF makes this
    // fail if flush never ran.
    EXPECT_EQ(services.seenAtFlush, 0u);
    // 0x20 is bit 5, the DP bit of the MI interrupt register.
    EXPECT_EQ(miInterrupt, 0x20u);
}

TEST_F(RDPDecode, RawStreamUsesBareIdsAndCommandLengths) {
    const std::uint32_t at = ram.symbol("raw_rdp");
    const std::uint8_t* begin = ram.host(at);
    // The stream has no end command, so its end is passed in: one sync, two units of rectangle,
    // one fill colour and the unassigned id 0x31 make 5 * 8 bytes.
    interpreter->runRDPCommands(at, begin, begin + 5 * 8);
    EXPECT_EQ(rdpCalls(), (std::vector<std::string>{"texRect 4 8 12 16 2 1 2 3 4 0", "setFillColor 0xAABBCCDD"}));
}

TEST(RDPCommandLengths, TriangleSizesFollowTheirBlocks) {
    // Lengths count 64-bit words: 4 for the edges, plus 8 for shade, 8 for texture and 2 for
    // depth, so 0x0F needs 4 + 8 + 8 + 2 = 22. The 0xE4 case gives the same length as its bare id
    // 0x24.
    const struct {
        std::uint8_t id;
        std::uint32_t words;
    } cases[] = {{0x08, 4},  {0x09, 6},  {0x0A, 12}, {0x0B, 14}, {0x0C, 12}, {0x0D, 14}, {0x0E, 20},
                 {0x0F, 22}, {0x24, 2},  {0x25, 2},  {0x29, 1},  {0x3F, 1},  {0x00, 1},  {0xE4, 2}};
    // The unary plus prints the id as a number instead of a character.
    for (const auto& c : cases) EXPECT_EQ(Lumra::DisplayListInterpreter::rdpCommandWords(c.id), c.words) << +c.id;
}

TEST(RDPTable, RawTableHoldsTheBareIds) {
    Lumra::GBIManager manager;
    Lumra::GBI* rdp = manager.getRDPGBI();
    // A second request must return the same table, not a new one.
    EXPECT_EQ(manager.getRDPGBI(), rdp);
    EXPECT_EQ(rdp->family, Lumra::GBIFamily::RDP);
    for (int id = 0x08; id <= 0x0F; ++id) EXPECT_NE(rdp->handlers[id], nullptr) << id;
    for (int id : {0x01, 0x07, 0x10, 0x23, 0x31}) EXPECT_EQ(rdp->handlers[id], nullptr) << id;
    for (int id = 0x24; id <= 0x3F; ++id) EXPECT_EQ(rdp->handlers[id] != nullptr, id != 0x31) << id;
    for (int byte = 0x40; byte < 0x100; ++byte) EXPECT_EQ(rdp->handlers[byte], nullptr) << byte;
    Lumra::GBI gbi;
    Lumra::GBI::setupCommon(gbi, true);
    for (int byte = 0xC1; byte <= 0xE3; ++byte) EXPECT_EQ(gbi.handlers[byte], nullptr) << byte;
    // 0xF1 is 0xC0 + 0x31, the same gap as in the bare numbering.
    EXPECT_EQ(gbi.handlers[0xF1], nullptr);
    EXPECT_NE(gbi.handlers[0x00], nullptr);
    // Bare triangle ids belong to the raw table only.
    EXPECT_EQ(gbi.handlers[0x08], nullptr);
}

} // namespace
