// Raw RDP triangles encoded by an independent Python encoder from known vertices: the
// decoder recovers the vertices, also when a command arrives in two parts.
#include "decode_fixture.h"
#include "rdp_triangles.h"

namespace {

using renderer_test::DecodeFixture;

// Each test follows one path: place puts an encoded case into guest RAM, the interpreter decodes
// it from there, and expectTriangle compares what the recording rdp received with the known
// vertices.
class RDPTriangles : public DecodeFixture {
protected:
    // Writes the command words (as the game writes them: host-order words in RAM).
    std::uint32_t place(const RdpTriangleCase& c, std::uint32_t at) {
        for (std::size_t i = 0; i < c.words.size(); ++i) ram.setWord(at + 4 * static_cast<std::uint32_t>(i), c.words[i]);
        return static_cast<std::uint32_t>(c.words.size() * 4);
    }

    void expectTriangle(const RdpTriangleCase& c, const renderer_test::RecordedTriangle& t) {
        for (int i = 0; i < 12; ++i) {
            // The allowance grows with the value, as float error does: a coordinate of 0 may be
            // off by 0.01, one of 1000 by 0.01 + 0.1 = 0.11.
            const float tolerance = 1e-2f + std::fabs(c.positions[i]) * 1e-4f;
            EXPECT_NEAR(t.positions[i], c.positions[i], tolerance) << c.name << " position " << i;
            EXPECT_NEAR(t.colors[i], c.colors[i], 1e-3f) << c.name << " colour " << i;
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(t.texcoords[i], c.texcoords[i], 1e-2f + std::fabs(c.texcoords[i]) * 1e-4f)
                << c.name << " texcoord " << i;
        EXPECT_EQ(t.tile, c.tile) << c.name;
        EXPECT_EQ(t.levels, c.levels) << c.name;
    }
};

TEST_F(RDPTriangles, DecoderRecoversTheEncodedVertices) {
    for (const RdpTriangleCase& c : rdpTriangleCases()) {
        // One interpreter and one rdp serve all cases, so without this the count of one triangle
        // below would fail from the second case on.
        rdp.triangles.clear();
        // Bit 19 is the perspective-texture bit of the other modes. It has to match the case
        // before the command runs.
        rdp.otherModeHighWord = c.perspective ? (1u << 19) : 0;
        const std::uint32_t at = 0x600000;
        const std::uint32_t length = place(c, at);
        // The command length is counted in 64-bit words, hence the factor 8 to compare it with
        // bytes.
        ASSERT_EQ(length, 8 * Lumra::DisplayListInterpreter::rdpCommandWords(c.id)) << c.name;
        interpreter->runRDPCommands(at, ram.host(at), ram.host(at) + length);
        ASSERT_EQ(rdp.triangles.size(), 1u) << c.name;
        expectTriangle(c, rdp.triangles[0]);
    }
}

TEST_F(RDPTriangles, CommandSplitAcrossCallsRunsOnceWhenComplete) {
    const RdpTriangleCase* full = nullptr;
    for (const RdpTriangleCase& c : rdpTriangleCases())
        if (c.id == 0x0F) full = &c;
    ASSERT_NE(full, nullptr);
    rdp.otherModeHighWord = 1u << 19;
    const std::uint32_t at = 0x600000;
    const std::uint32_t length = place(*full, at);
    ASSERT_EQ(length, 176u);
    ram.setWord(at + length, 0x37000000u);  // a fill colour after the triangle
    ram.setWord(at + length + 4, 0x12345678u);
    const std::uint8_t* base = ram.host(at);
    interpreter->runRDPCommands(at, base, base + 100);
    EXPECT_TRUE(rdp.triangles.empty());
    // The first part holds 100 of the 176 bytes, so 76 are missing; the next 50 bytes leave 26.
    EXPECT_EQ(interpreter->partialBufferedBytes(), 100u);
    EXPECT_EQ(interpreter->partialMissingBytes(), 76u);
    interpreter->runRDPCommands(at + 100, base + 100, base + 150);  // still short: buffered only
    EXPECT_TRUE(rdp.triangles.empty());
    EXPECT_EQ(interpreter->partialMissingBytes(), 26u);
    // This part has 34 bytes: 26 complete the triangle and the last 8 are the fill colour, which
    // must still run in the same call.
    interpreter->runRDPCommands(at + 150, base + 150, base + length + 8);
    ASSERT_EQ(rdp.triangles.size(), 1u);
    expectTriangle(*full, rdp.triangles[0]);
    EXPECT_EQ(rdp.calls.back(), "setFillColor 0x12345678");
    EXPECT_EQ(interpreter->partialMissingBytes(), 0u);
}

TEST_F(RDPTriangles, EdgeOnlyTriangleHasNoColourDepthOrCoordinates) {
    const RdpTriangleCase& c = rdpTriangleCases().front();
    ASSERT_EQ(c.id, 0x08);
    const std::uint32_t at = 0x600000;
    const std::uint32_t length = place(c, at);
    interpreter->runRDPCommands(at, ram.host(at), ram.host(at) + length);
    ASSERT_EQ(rdp.triangles.size(), 1u);
    const auto& t = rdp.triangles[0];
    for (int v = 0; v < 3; ++v) {
        // Each vertex has four position values, x, y, z and w. Without depth or texture data z
        // falls back to 0 and w to 1, so a division by w stays harmless.
        EXPECT_EQ(t.positions[4 * v + 2], 0.0f);
        EXPECT_EQ(t.positions[4 * v + 3], 1.0f);
        EXPECT_EQ(t.texcoords[2 * v], 0.0f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(t.colors[4 * v + k], 0.0f);
    }
}

} // namespace
