// The RSP model under the F3DEX2 handlers: cross-compiled display lists over random
// matrices, vertices and lights, checked against a double-precision model of the
// documented transform, lighting-record, fog and texture-coordinate rules; the facing
// and culling table; branches; matrix words; stacks.
#include "guest_ram.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/rsp/rsp.h"
#include "recording_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <xxhash.h>

namespace {

using renderer_test::GuestRam;
using Mat = std::array<std::array<double, 4>, 4>;  // [row][column], row vectors

// With row vectors the left factor applies first, so multiply(modelview, projection) takes a
// vertex through the modelview and then the projection. The result must start zeroed because the
// loops add into it.
Mat multiply(const Mat& a, const Mat& b) {
    Mat c{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

// Stands in for the raster side of the RSP: a fixed scissor of 320 by 240 pixels, held in quarter
// pixels (1280 by 960), and an origin that leaves x unchanged, so expected rectangles follow from
// the viewport alone.
class Raster : public Lumra::RSPRasterLink {
public:
    Lumra::FixedRect scissor{0, 0, 320 * 4, 240 * 4};
    int pairChecks = 0;
    std::vector<std::pair<float, float>> texcoords;
    void checkFramebufferPair() override { pairChecks += 1; }
    Lumra::FixedRect scissorRect() const override { return scissor; }
    std::int32_t applyOrigin(std::int32_t x, std::uint16_t) const override { return x; }
    void extendTileTexcoordRange(float s, float t) override { texcoords.emplace_back(s, t); }
};

// Wires a State, an RSP, a recording RDP and an interpreter around one guest RAM. Tests write
// matrices, vertices and lights at symbols of the loaded ELF, run a list by its symbol and then
// read the arrays of workload.drawData.
class RSPModel : public ::testing::Test {
protected:
    static constexpr std::uint32_t textAddress = 0x700000;
    static constexpr std::uint32_t dataAddress = 0x710000;

    RSPModel() : RSPModel("F3DEX2.fifo 2.08", RSP_LISTS_ELF) {}
    // Takes the descriptor and the ELF as a pair, so that a derived fixture can run lists built
    // for another microcode on the same setup.
    RSPModel(const char* descriptor, const char* elf) {
        ram.loadElf(elf);
        // The microcode is random filler: the interpreter recognises it by hash, and the tables
        // below list the hashes of just these bytes. The fixed seed keeps them the same on every
        // run.
        std::mt19937 random(11);
        for (std::uint32_t i = 0; i < 0x1900; i += 4) ram.setWord(textAddress + i, random());
        for (std::uint32_t i = 0; i < 0x1000; i += 4) ram.setWord(dataAddress + i, random());
        const Lumra::GBIDescriptor* f3dex2 = Lumra::findGBIDescriptor(descriptor);
        // The hash covers the first 0x1000 bytes of text, and 0x400 of data in the next entry, so
        // the RAM must be filled before this point.
        textTable.push_back({0x1000, XXH3_64bits(ram.host(textAddress), 0x1000), {f3dex2}});
        dataTable.push_back({0x400, XXH3_64bits(ram.host(dataAddress), 0x400), {f3dex2}});
        state = std::make_unique<Lumra::State>(ram.data(), GuestRam::size, &miInterrupt, nullptr);
        rsp = std::make_unique<Lumra::RSP>(state.get());
        rsp->setRasterLink(&raster);
        state->attach(rsp.get(), &rdp);
        state->setMessageSink([this](const std::string& m) { messages.push_back(m); });
        state->setWorkload(&workload);
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        // The database holds pointers to the two tables, which are therefore fixture members and
        // not locals of this constructor.
        interpreter = std::make_unique<Lumra::DisplayListInterpreter>(
            Lumra::GBIDatabase{&Lumra::gbiDescriptors(), &textTable, &dataTable});
        interpreter->setState(state.get());
        // The tables and the state have to be in place by now, since this load selects the command
        // set that later lists are decoded with.
        interpreter->loadMicrocode(textAddress, dataAddress, true);
    }

    // The interpreter takes the same list twice, as a guest address and as a host pointer; both
    // come from one symbol so they cannot disagree.
    void run(const char* symbol) {
        const std::uint32_t a = ram.symbol(symbol);
        interpreter->runDisplayList(a, reinterpret_cast<Lumra::DisplayList*>(ram.host(a)));
    }

    // Writes the high byte first, in console order. Negative values work because only the low 16
    // bits are kept: -2 becomes FF FE.
    void put16(std::uint32_t address, std::int32_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        ram.writeConsoleBytes(address, b, 2);
    }
    void put8(std::uint32_t address, std::uint8_t v) { ram.writeConsoleBytes(address, &v, 1); }

    // A fixed-point matrix in RAM and its exact value.
    Mat putMatrix(const char* symbol, const std::array<std::int32_t, 16>& fixed) {
        const std::uint32_t a = ram.symbol(symbol);
        Mat m{};
        // All sixteen integer halves come first and the sixteen fraction halves follow 32 bytes
        // later. For -1.5 the fixed value is 0xFFFE8000, stored as -2 and 0x8000, which is -2 +
        // 0.5.
        for (int e = 0; e < 16; ++e) {
            put16(a + 2 * e, fixed[e] >> 16);
            put16(a + 32 + 2 * e, fixed[e] & 0xFFFF);
            m[e / 4][e % 4] = fixed[e] / 65536.0;
        }
        return m;
    }
    // Draws sixteen elements between -3 and 3, then overwrites column 3, so both kinds use up the
    // same amount of the random sequence. The returned matrix is the exact value of what was
    // stored.
    Mat randomMatrix(const char* symbol, std::mt19937& random, bool perspective) {
        std::uniform_int_distribution<std::int32_t> element(-3 * 65536, 3 * 65536);
        std::array<std::int32_t, 16> f{};
        for (auto& e : f) e = element(random);
        if (perspective) {
            // Column 3 becomes 0, 0, -1, 0, which makes w equal to -z. The zero at [3][3] also
            // keeps the projection whole when it is loaded.
            f[3] = f[7] = 0;
            f[11] = -65536;
            f[15] = 0;
        } else {
            // Column 3 becomes 0, 0, 0, 1, so a modelview leaves w at 1 and products of two of
            // them stay affine.
            f[3] = f[7] = f[11] = 0;
            f[15] = 65536;
        }
        return putMatrix(symbol, f);
    }
    // Stores three scales and a zero, then three translations and a zero. The x and y values are
    // in quarter pixels: 160 * 4 stands for 160 pixels.
    void putViewport(std::int32_t sx, std::int32_t sy, std::int32_t sz, std::int32_t tx, std::int32_t ty,
                     std::int32_t tz) {
        const std::uint32_t a = ram.symbol("rsp_viewport");
        const std::int32_t v[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
        for (int i = 0; i < 8; ++i) put16(a + 2 * i, v[i]);
    }
    struct Vertex {
        std::int16_t x, y, z, s, t;
        std::uint8_t rgba[4];
    };
    // A vertex record takes 16 bytes. Bytes 6 and 7 are not written here and keep what the RAM
    // held; the last four are a colour or a normal, depending on the lighting mode.
    void putVertex(std::uint32_t address, const Vertex& v) {
        put16(address, v.x);
        put16(address + 2, v.y);
        put16(address + 4, v.z);
        put16(address + 8, v.s);
        put16(address + 10, v.t);
        ram.writeConsoleBytes(address + 12, v.rgba, 4);
    }

    // The RAM and the tables are declared before the objects that point to them. Members are
    // destroyed in reverse order, so the interpreter, the RSP and the state go first.
    GuestRam ram;
    renderer_test::RecordingRDP rdp;
    Raster raster;
    std::uint32_t miInterrupt = 0;
    std::vector<std::string> messages;
    std::vector<Lumra::GBISegmentHash> textTable, dataTable;
    std::unique_ptr<Lumra::State> state;
    std::unique_ptr<Lumra::RSP> rsp;
    std::unique_ptr<Lumra::DisplayListInterpreter> interpreter;
    Lumra::Workload workload;
};

// Relative to the magnitude, with a floor of one unit: float arithmetic over values of
// a few hundred keeps about five significant digits.
constexpr double tolerance = 2e-4;
// An expected 0.5 may be off by 0.0002 and an expected 500 by 0.1. A NaN fails too, because its
// comparison with the limit is false.
void expectNear(double actual, double expected, const char* what, int vertex) {
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::max(1.0, std::fabs(expected)))
        << what << " of vertex " << vertex << ": " << actual << " against " << expected;
}

TEST_F(RSPModel, VerticesLightsFogAndTexcoordsMatchTheDoubleModel) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // Every seed starts from a fresh workload and a reset state, because the checks below
        // expect absolute sizes, such as three world transforms and three lights.
        workload.begin(seed);
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        state->reset();
        interpreter->loadMicrocode(textAddress, dataAddress, true);
        std::mt19937 random(seed);
        const Mat p = randomMatrix("rsp_projection", random, true);
        const Mat mv0 = randomMatrix("rsp_modelview0", random, false);
        const Mat mv1 = randomMatrix("rsp_modelview1", random, false);
        std::uniform_int_distribution<int> small(-600, 600), byte(0, 255), dir(-127, 127);
        // Scales and translations are multiples of 4, thus whole pixels up to 600 either way.
        // Negative scales occur, so mirrored viewports are covered too.
        const std::int32_t vp[6] = {small(random) * 4, small(random) * 4, 0x1FF, small(random) * 4,
                                    small(random) * 4, 0x1FF};
        putViewport(vp[0], vp[1], vp[2], vp[3], vp[4], vp[5]);
        std::vector<Vertex> vertices(16);
        for (std::uint32_t i = 0; i < 16; ++i) {
            Vertex& v = vertices[i];
            // 600 * 50 = 30000 still fits a signed 16-bit field. The braces fix the evaluation
            // order from left to right, so a seed gives the same vertex with every compiler.
            v = {static_cast<std::int16_t>(small(random) * 50), static_cast<std::int16_t>(small(random) * 50),
                 static_cast<std::int16_t>(small(random) * 50), static_cast<std::int16_t>(small(random) * 50),
                 static_cast<std::int16_t>(small(random) * 50),
                 {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                  static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))}};
            putVertex(ram.symbol("rsp_vertices") + 16 * i, v);
        }
        std::uint8_t lightBytes[3][16] = {};
        for (int l = 0; l < 3; ++l) {
            // All 16 bytes are random, including those the checks do not name, so a field read
            // from the wrong offset shows up as a mismatch.
            for (int k = 0; k < 16; ++k) lightBytes[l][k] = static_cast<std::uint8_t>(byte(random));
            ram.writeConsoleBytes(ram.symbol("rsp_lights") + 16 * l, lightBytes[l], 16);
        }
        std::int8_t lookAt[2][3];
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 3; ++k) {
                lookAt[l][k] = static_cast<std::int8_t>(dir(random));
                // A look-at record is 16 bytes long and has its direction at byte 8, like a light.
                put8(ram.symbol("rsp_lookat") + 16 * l + 8 + k, static_cast<std::uint8_t>(lookAt[l][k]));
            }

        run("rsp_scene");
        ASSERT_TRUE(messages.empty()) << messages.front();
        const Lumra::DrawData& d = workload.drawData;
        ASSERT_EQ(d.worldIndices.size(), 16u);
        ASSERT_EQ(d.screenPos.size(), 16u);

        // Two world transforms after the defaults: mv1 x mv0, then mv0 after the pop.
        ASSERT_EQ(d.worldTransforms.size(), 3u);
        // The scene loads vertices 0 to 7 under the first matrix and 8 to 15 under the second,
        // hence the index i / 8 below. Entry 0 of worldTransforms is the default, so the checks
        // start at entry 1.
        const Mat world[2] = {multiply(mv1, mv0), mv0};
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    expectNear(d.worldTransforms[w + 1](i, j), world[w][i][j], "world element", i * 4 + j);
        ASSERT_EQ(d.viewProjTransforms.size(), 2u);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                expectNear(d.viewProjTransforms[1](i, j), p[i][j], "projection element", i * 4 + j);
                // The projection has 0 at [3][3] and is not split, so the view part must stay the
                // identity.
                expectNear(d.viewTransforms[1](i, j), i == j ? 1.0 : 0.0, "view element", i * 4 + j);
            }

        for (int i = 0; i < 16; ++i) {
            const Vertex& v = vertices[i];
            const Mat mvp = multiply(world[i / 8], p);
            const double in[4] = {double(v.x), double(v.y), double(v.z), 1.0};
            double c[4] = {};
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) c[j] += in[k] * mvp[k][j];
            // Large terms can cancel and leave a small component with the error of the large ones.
            // The clip check is therefore relative to the largest component of the vertex, not to
            // each component.
            double scale = 0;
            for (double e : c) scale = std::max(scale, std::fabs(e));
            for (int j = 0; j < 4; ++j)
                EXPECT_LE(std::fabs(d.transformedPos[i][j] - c[j]), tolerance * std::max(1.0, scale))
                    << "clip component " << j << " of vertex " << i;
            EXPECT_EQ(d.worldIndices[i], i / 8 + 1);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(d.colNorm[4 * i + k], v.rgba[k]);
            // Screen positions only where w stays clear of zero, so that the float
            // quotient is well conditioned.
            if (std::fabs(c[3]) > 1e-3 * scale) {
                // Dividing the viewport by 4 turns quarter pixels into pixels. For y the sign of w
                // is flipped, since clip space points up and the screen points down.
                const double sx = c[0] / c[3] * (vp[0] / 4.0) + vp[3] / 4.0;
                const double sy = c[1] / -c[3] * (vp[1] / 4.0) + vp[4] / 4.0;
                // Dividing by a small w magnifies the error. With a largest component of 1000 and
                // w = 10 the allowance is 100 times wider than at w = 1000.
                const double cond = scale / std::fabs(c[3]);
                EXPECT_LE(std::fabs(d.screenPos[i].x - sx), tolerance * cond * std::max(1.0, std::fabs(vp[0] / 4.0)) + 1e-3 * std::fabs(sx));
                EXPECT_LE(std::fabs(d.screenPos[i].y - sy), tolerance * cond * std::max(1.0, std::fabs(vp[1] / 4.0)) + 1e-3 * std::fabs(sy));
            }
            if (i < 8) {
                // The scale 0x8000 times 2^-21 is 1/64, so s = 32 gives 0.5. For t the scale
                // 0x4000 gives 1/128.
                expectNear(d.tc[2 * i], v.s * 0x8000 * std::ldexp(1.0, -21), "s", i);
                expectNear(d.tc[2 * i + 1], v.t * 0x4000 * std::ldexp(1.0, -21), "t", i);
                // The fog index counts from one, as there is a single fog record and 0 below means
                // no fog. The light index counts from zero.
                EXPECT_EQ(d.fogIndices[i], 1);
                EXPECT_EQ(d.lightIndices[i], 0);  // the first record of an empty vector
                EXPECT_EQ(d.lightCounts[i], 3);
                EXPECT_EQ(d.lookAtIndices[i], 0);
            } else {
                // Texture generation hands the scales to the GPU side.
                EXPECT_EQ(d.tc[2 * i], 32768.0f);
                EXPECT_EQ(d.tc[2 * i + 1], 16384.0f);
                EXPECT_EQ(d.fogIndices[i], 0);
                // The record number is multiplied by 4 and the low bits carry flags: record 0 with
                // texture generation gives 1, which differs from the plain 0 of the first eight
                // vertices.
                EXPECT_EQ(d.lookAtIndices[i], 4 * 0 + 1);
            }
        }
        // Two directional lights and the ambient one, published once for both loads.
        ASSERT_EQ(d.lights.size(), 3u);
        for (int l = 0; l < 3; ++l) {
            const Lumra::RSPLight& r = d.lights[l];
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(r.col[k], lightBytes[l][k] / 255.0f);
                EXPECT_FLOAT_EQ(r.colc[k], lightBytes[l][4 + k] / 255.0f);
                // The direction bytes are signed and arrive without normalising: byte 0x80 becomes
                // -128.0. The look-at vectors further down are normalised.
                EXPECT_EQ(r.posDir[k], static_cast<float>(static_cast<std::int8_t>(lightBytes[l][8 + k])));
            }
            // Byte 3 of each light is random, yet this field must stay 0 for a directional light.
            EXPECT_EQ(r.kc, 0.0f);
        }
        ASSERT_EQ(d.fogs.size(), 1u);
        // These are 0x1F00 and 0xE200 read as signed 16-bit values; the offset has to keep its
        // sign.
        EXPECT_EQ(d.fogs[0].mul, 7936.0f);
        EXPECT_EQ(d.fogs[0].offset, -7680.0f);
        ASSERT_EQ(d.lookAts.size(), 1u);
        for (int l = 0; l < 2; ++l) {
            // The length is computed in double from the signed bytes. A zero vector is expected to
            // stay zero and not to turn into NaN from 0/0.
            const double n = std::sqrt(double(lookAt[l][0]) * lookAt[l][0] + double(lookAt[l][1]) * lookAt[l][1] +
                                       double(lookAt[l][2]) * lookAt[l][2]);
            const float* got = l == 0 ? d.lookAts[0].x : d.lookAts[0].y;
            for (int k = 0; k < 3; ++k) expectNear(got[k], n == 0 ? 0.0 : lookAt[l][k] / n, "lookAt", l);
        }
    }
}

// One row of the culling table. The field faces counts indices, so it is 0 or 3, and order matters
// only when it is 3. A triangle can have its indices stored and still be not drawn, because it
// faces the culled way.
struct CullCase {
    std::uint32_t geometryMode;
    bool slot1Above;  // slot 1 straight above slot 0 on screen, slot 2 to its right (d < 0)
    std::uint32_t faces;
    std::array<std::uint32_t, 3> order;
    bool drawn;
};

class RSPCulling : public RSPModel, public ::testing::WithParamInterface<CullCase> {};

TEST_P(RSPCulling, FacingAndCullBits) {
    const CullCase& k = GetParam();
    // 65536 is 1.0 in 16.16 fixed point, so both matrices are the identity and the vertex
    // coordinates are already clip coordinates.
    putMatrix("rsp_projection", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    putMatrix("rsp_modelview0", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    putViewport(160 * 4, 120 * 4, 0x1FF, 160 * 4, 120 * 4, 0x1FF);
    const std::uint32_t a = ram.symbol("rsp_tri_vertices");
    // Clip-space corners; y is flipped on screen.
    putVertex(a, {0, 0, 0, 0, 0, {}});
    // Slots 1 and 2 swap the corners (0, 1) and (1, 0). The screen triangle stays the same and
    // only its winding changes, so both windings share one expected rectangle.
    putVertex(a + 16, {k.slot1Above ? std::int16_t(0) : std::int16_t(1), k.slot1Above ? std::int16_t(1) : std::int16_t(0), 0, 0, 0, {}});
    putVertex(a + 32, {k.slot1Above ? std::int16_t(1) : std::int16_t(0), k.slot1Above ? std::int16_t(0) : std::int16_t(1), 0, 0, 0, {}});
    rsp->modifyGeometryMode(0, k.geometryMode);
    run("rsp_triangle");
    ASSERT_TRUE(messages.empty()) << messages.front();
    const auto& f = workload.drawData.faceIndices;
    ASSERT_EQ(f.size(), k.faces);
    if (k.faces == 3) {
        // With front faces culled the indices arrive reversed as 2, 1, 0, which turns the case
        // into culling of back faces.
        EXPECT_EQ((std::array<std::uint32_t, 3>{f[0], f[1], f[2]}), k.order);
    }
    EXPECT_EQ(state->drawCall.triangleCount, k.faces / 3);
    const Lumra::FramebufferPair& pair = workload.currentFramebufferPair();
    // The drawn area grows only for a triangle that survives culling, while the index and triangle
    // counts above include one that faces away.
    EXPECT_EQ(!pair.drawColorRect.isNull(), k.drawn);
    if (k.drawn) {
        // Screen corners (160, 120), (160, 0) and (320, 120), inside the viewport.
        EXPECT_EQ(pair.drawColorRect, Lumra::FixedRect(640, 0, 1280, 480));
    }
}

// The F3DEX2 masks: cull front 0x200, cull both 0x600; slot i has workload index i.
INSTANTIATE_TEST_SUITE_P(Table, RSPCulling,
                         ::testing::Values(CullCase{0x600, true, 0, {}, false},
                                           CullCase{0x200, true, 3, {2, 1, 0}, true},
                                           CullCase{0x200, false, 3, {2, 1, 0}, false},
                                           CullCase{0x400, true, 3, {0, 1, 2}, false},
                                           CullCase{0x400, false, 3, {0, 1, 2}, true},
                                           CullCase{0x000, true, 3, {0, 1, 2}, true},
                                           CullCase{0x000, false, 3, {0, 1, 2}, true}));

TEST_F(RSPModel, AVertexAtWZeroIsCountedButWidensNoDrawnArea) {
    // The last element is 0 instead of 65536, so column 3 is zero throughout and w comes out as 0.
    putMatrix("rsp_projection", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 0});
    putMatrix("rsp_modelview0", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    putViewport(160 * 4, 120 * 4, 0x1FF, 160 * 4, 120 * 4, 0x1FF);
    const std::uint32_t a = ram.symbol("rsp_tri_vertices");
    // w = 0 for the first vertex (a zero row 3 and z = 0), NaN for none of the others.
    putVertex(a, {0, 0, 0, 0, 0, {}});
    putVertex(a + 16, {0, 1, 1, 0, 0, {}});
    putVertex(a + 32, {1, 0, 1, 0, 0, {}});
    run("rsp_triangle");
    const auto& d = workload.drawData;
    ASSERT_EQ(d.faceIndices.size(), 3u);
    // The first corner has x = 0 and w = 0, and 0/0 is not finite. Such a position must not reach
    // the rectangle, where converting it to an integer would be undefined.
    EXPECT_FALSE(std::isfinite(d.screenPos[0].x));
    EXPECT_EQ(state->drawCall.triangleCount, 1u);
    EXPECT_TRUE(workload.currentFramebufferPair().drawColorRect.isNull());
}

TEST_F(RSPModel, DepthBranchComparesAgainstTheScreenDepth) {
    putMatrix("rsp_projection", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    putMatrix("rsp_modelview0", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    // Screen z = z × 0.25 + 0.25: z = 1 gives 0.5, and the branch needs z / 65536 > 512.
    putViewport(160 * 4, 120 * 4, 256, 160 * 4, 120 * 4, 256);
    const std::uint32_t a = ram.symbol("rsp_tri_vertices");
    putVertex(a, {0, 0, 1, 0, 0, {}});
    putVertex(a + 16, {0, 1, 1, 0, 0, {}});
    putVertex(a + 32, {1, 0, 1, 0, 0, {}});
    rsp->modifyGeometryMode(0, 0x400);
    // 0x2000001 / 65536 lies just above 512, and the depth 0.5 corresponds to 512 of 1024. A float
    // would round this word to 0x2000000, so the two runs differ only if the comparison keeps the
    // last bit.
    run("rsp_branch");  // z 0x2000001: taken, the triangle is skipped
    EXPECT_FLOAT_EQ(workload.drawData.screenPos[1].z, 0.5f);
    EXPECT_TRUE(workload.drawData.faceIndices.empty());

    // The same list with the branch depth at exactly 512 is not taken.
    Lumra::DisplayList* list = reinterpret_cast<Lumra::DisplayList*>(ram.host(ram.symbol("rsp_branch")));
    // Patches the depth word of the sixth command in place. The index depends on the order of
    // commands in rsp_branch and must follow any change to that list.
    list[5].w1 = 0x2000000;
    run("rsp_branch");
    EXPECT_EQ(workload.drawData.faceIndices.size(), 3u);
    Lumra::EnhancementConfiguration forced;
    forced.f3dex.forceBranch = true;
    state->enhancementConfig = &forced;
    run("rsp_branch");
    // The count is still 3 from the run before: the forced branch skipped the triangle although
    // the depth alone would not have taken it.
    EXPECT_EQ(workload.drawData.faceIndices.size(), 3u);
    // The configuration is a local of this test, so the state must drop its pointer before the
    // scope ends.
    state->enhancementConfig = nullptr;
}

// Each matrix spans 64 bytes, 32 of integer halves and then 32 of fraction halves. Offset 0xFFFC
// is 0x3C into the projection at 0xFFC0, which is 28 bytes into the fractions, so element 14.
// Offset 0x0040 lies just past the combined matrix and must change nothing.
TEST_F(RSPModel, MatrixWordsTargetTheThreeMatrices) {
    struct Case {
        std::uint32_t offset;
        int matrix;  // 0 modelview, 1 projection, 2 combined, -1 none
        int first;   // element position
        bool integer;
    };
    const Case cases[] = {{0xFF80, 0, 0, true}, {0xFFFC, 1, 14, false}, {0x0000, 2, 0, true},
                          {0x0040, -1, 0, true}, {0xFFDE, 1, 15, true}, {0xFFBE, 0, 15, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        // Clears the matrices and the change flags, which would otherwise carry over from the case
        // before.
        rsp->reset();
        rsp->insertMatrixWord(k.offset, 0x00030004);
        Lumra::Matrix4* m[3] = {&rsp->modelViewStack[0], &rsp->projectionStack[0], &rsp->modelViewProjection};
        if (k.matrix < 0) {
            for (auto* x : m)
                for (int e = 0; e < 16; ++e) EXPECT_EQ(x->data()[e], 0.0f);
            continue;
        }
        const float* e = m[k.matrix]->data();
        EXPECT_EQ(e[k.first], k.integer ? 3.0f : 3.0f / 65536.0f);
        // A word holds two neighbouring elements, so a word that starts at element 15 has no
        // second one to check in the same half.
        if (k.first + 1 < 16) {
            EXPECT_EQ(e[k.first + 1], k.integer ? 4.0f : 4.0f / 65536.0f);
        }
        EXPECT_EQ(rsp->projectionChanged, k.matrix == 1);
        EXPECT_EQ(rsp->forcedMatrix, k.matrix == 2);
    }
}

TEST_F(RSPModel, AMatrixWordOverAnElementWithoutAFixedPointValue) {
    // A float matrix can hold NaN or values past 32767; the word replaces one half of
    // the element's wrapped fixed-point image instead of converting the float.
    Lumra::Matrix4 m = Lumra::Matrix4::identity();
    m(0, 0) = std::nanf("");
    m(0, 1) = 1e30f;
    // In these flags 0x2 loads instead of multiplying, 0x1 pushes and 0x4 selects the projection.
    rsp->applyMatrix(m, 0, 0x2);
    rsp->insertMatrixWord(0xFF80, 0x00070008);
    // Exactly 7 and 8 mean that the fraction half left behind by NaN and by 1e30 is zero.
    EXPECT_EQ(rsp->modelViewStack[0](0, 0), 7.0f);
    EXPECT_EQ(rsp->modelViewStack[0](0, 1), 8.0f);
    m(0, 0) = 40000.5f;  // fixed image 0x9C408000: integer half -25536, fraction 0x8000
    rsp->applyMatrix(m, 0, 0x2);
    rsp->insertMatrixWord(0xFF80, 0x00050006);  // integer halves; the wrapped fraction stays
    // The new integer half 5 joins the old fraction 0x8000 / 65536 = 0.5.
    EXPECT_EQ(rsp->modelViewStack[0](0, 0), 5.5f);
    EXPECT_EQ(rsp->modelViewStack[0](0, 1), 6.0f);
}

TEST_F(RSPModel, StacksSegmentsAndOtherModes) {
    // A push at 32 entries works on the top.
    Lumra::Matrix4 m = Lumra::Matrix4::identity();
    for (int i = 0; i < 40; ++i) rsp->applyMatrix(m, 0, 0x1 | 0x2);
    EXPECT_EQ(rsp->modelViewStackSize, 32);
    // A pop count larger than the stack stops at the bottom entry, so there is always a current
    // matrix.
    rsp->popMatrix(100);
    EXPECT_EQ(rsp->modelViewStackSize, 1);

    // Projection: [3][3] = 0 is kept whole, 0.5 is split; a translation multiplies the view.
    Lumra::Matrix4 p{};
    p(0, 0) = p(1, 1) = 1;
    p(2, 3) = -1;
    p(3, 2) = 1;
    rsp->applyMatrix(p, 0, 0x4 | 0x2);
    EXPECT_TRUE(Lumra::isIdentity(rsp->projectionViewStack[0]));
    EXPECT_EQ(rsp->projectionType(), 1u);
    Lumra::Matrix4 t = Lumra::Matrix4::identity();
    t(3, 0) = 5;
    // Without the load flag the matrix is multiplied in. The translation ends up in the view stack
    // and the projection keeps its -1 at [2][3].
    rsp->applyMatrix(t, 0, 0x4);
    EXPECT_EQ(rsp->projectionViewStack[0](3, 0), 5.0f);
    EXPECT_EQ(rsp->projectionProjStack[0](2, 3), -1.0f);

    rsp->setSegment(6, 0x1000);
    // Only the low four bits of the top byte choose the segment, so 0x76 and 0x86 both mean
    // segment 6: 0x1000 + 0x10 = 0x1010.
    EXPECT_EQ(rsp->fromSegmented(0x76000010), 0x1010u);
    EXPECT_EQ(rsp->fromSegmented(0x86000010), 0x1010u);
    state->extendedRDRAM = 1;
    // With extended RDRAM an address with the top bit set is taken as direct and returned whole.
    // The masked form drops only that top bit.
    EXPECT_EQ(rsp->fromSegmented(0x86000013), 0x86000013u);
    EXPECT_EQ(rsp->fromSegmentedMasked(0x86000013), 0x06000013u);
    state->extendedRDRAM = 0;
    // Without the extension the segment applies again, and the mask clears the low bits: 0x1013
    // becomes 0x1010.
    EXPECT_EQ(rsp->fromSegmentedMasked(0x06000013), 0x1010u);

    rdp.calls.clear();
    // A field 32 bits wide replaces the whole word. This width is an edge case for the mask, as
    // shifting a 32-bit value by 32 is undefined in C++.
    rsp->setOtherModeL(32, 0, 0xCAFEF00D);
    EXPECT_EQ(rsp->otherModeStack[0].low, 0xCAFEF00Du);
    rsp->pushOtherMode();
    rsp->setOtherModeH(2, 20, 0x00300000);
    rsp->popOtherMode();
    // The change of bits 20 and 21 after the push is gone, so the pop brought back the saved word.
    EXPECT_EQ(rsp->otherModeStack[0].high, 0x00080CFFu);
    // Four operations lead to three calls: the push only saves the mode and has no new value to
    // send.
    ASSERT_EQ(rdp.calls.size(), 3u);

    rsp->viewportChanged = false;
    // Nothing was pushed, so this pop must leave the viewport alone and not mark it as changed.
    rsp->popViewport();
    EXPECT_FALSE(rsp->viewportChanged);
    rsp->setClipRatio(7, 3);
    EXPECT_FALSE(rsp->viewportChanged);
}

TEST_F(RSPModel, SlotRangesAndModifiedVertices) {
    putMatrix("rsp_projection", {65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    const std::uint32_t a = ram.symbol("rsp_vertices");
    // Slots run from 0 to 255. Seven vertices from slot 250 would end at 256, so the whole load is
    // refused, not cut short; six end exactly at 255.
    rsp->setVertex(a, 7, 250);
    EXPECT_TRUE(workload.drawData.worldIndices.empty());
    rsp->setVertex(a, 6, 250);
    EXPECT_EQ(workload.drawData.worldIndices.size(), 6u);
    rsp->modifyGeometryMode(0, 0x400);
    rsp->drawIndexedTri(250, 251, 252, false);
    // The used vertex is copied before its colour changes; the next change edits the copy.
    rsp->modifyVertex(250, 0x10, 0x11223344);
    EXPECT_EQ(workload.drawData.worldIndices.size(), 7u);
    // vertexIndices maps a slot to its entry in the workload. Slot 250 moves from entry 0 to the
    // copy at entry 6, while the triangle already drawn keeps the old entry and its colour.
    EXPECT_EQ(rsp->vertexIndices[250], 6u);
    rsp->modifyVertex(250, 0x18, 0xFFFC0008);
    EXPECT_EQ(workload.drawData.worldIndices.size(), 7u);
    EXPECT_EQ(workload.drawData.colNorm[4 * 6], 0x11);
    // The word packs x and y as signed quarter pixels: 0xFFFC is -4, giving -1, and 8 gives 2.
    EXPECT_EQ(workload.drawData.screenPos[6].x, -1.0f);
    EXPECT_EQ(workload.drawData.screenPos[6].y, 2.0f);
    EXPECT_EQ(workload.drawData.modifyPos, (std::vector<std::uint32_t>{12, 0xFFFC0008}));
}

} // namespace

// A list that loops over a vertex load stops growing the workload at the vertex limit:
// later loads are refused with one message, and the step budget ends the list.
TEST_F(RSPModel, ALoopingVertexLoadStopsAtTheWorkloadsVertexLimit) {
    state->vertexLimit = 4096;
    const std::size_t before = workload.drawData.worldIndices.size();
    run("rsp_vertex_loop");
    const std::size_t held = workload.drawData.worldIndices.size();
    EXPECT_LE(held, 4096u);
    // Loads are taken whole, 16 vertices at a time. The list therefore stops at the last full load
    // that fits, and one more would exceed the limit.
    EXPECT_GT(held + 16, 4096u);
    EXPECT_EQ((held - before) % 16, 0u);
    // Positions take three floats for each vertex. A refused load must leave all the arrays in
    // step, or later indices would point to the wrong data.
    EXPECT_EQ(workload.drawData.pos.size(), 3 * held);
    EXPECT_EQ(workload.drawData.screenPos.size(), held);
    int limitMessages = 0, loopMessages = 0;
    for (const auto& m : messages) {
        limitMessages += m.find("vertex loads are ignored until it is flushed") != std::string::npos;
        loopMessages += m.find("commands without an end") != std::string::npos;
    }
    EXPECT_EQ(limitMessages, 1);
    EXPECT_GE(loopMessages, 1);

    // After the flush the next workload has room again.
    state->flush();
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    messages.clear();
    // Leaves room for exactly two loads of 16, so this run ends right on the limit: a load that
    // fills the workload completely is still accepted.
    state->vertexLimit = 32 + workload.drawData.worldIndices.size();
    run("rsp_vertex_loop");
    EXPECT_EQ(workload.drawData.worldIndices.size(), state->vertexLimit);
    // One message again, so the warning is given once for each workload and not once for the
    // lifetime of the state.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("vertex loads are ignored") != std::string::npos; }),
              1);
}

// A list that loops over triangle commands stops growing the workload at its
// triangle limit, with one message each workload.
TEST_F(RSPModel, LoopingTrianglesStopAtTheWorkloadsTriangleLimit) {
    state->triangleLimit = 1024;
    run("rsp_triangle_loop");
    // The limit counts triangles while the array holds indices, three for each triangle.
    EXPECT_EQ(workload.drawData.faceIndices.size(), 3u * 1024u);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.find("triangles are ignored until it is flushed") != std::string::npos;
                            }),
              1);
}

class RSPColourIndex : public RSPModel {
protected:
    RSPColourIndex() : RSPModel("SW Version: Unknown (PD)", F3D_LISTS_ELF) {}
};

// Colour-index vertices: position and texture coordinates from the 12-byte record, the
// colour from the colour buffer at the record's index byte.
TEST_F(RSPColourIndex, VerticesTakeTheirColourFromTheColourBuffer) {
    // Entries are counted from here, so the checks do not depend on how many vertices the workload
    // already holds.
    const std::size_t first = workload.drawData.worldIndices.size();
    run("pd_list");
    const Lumra::DrawData& d = workload.drawData;
    ASSERT_EQ(d.worldIndices.size(), first + 3);
    const float positions[3][3] = {{10, -20, 30}, {-100, 200, -300}, {1, 2, 3}};
    const std::uint8_t colours[3][4] = {{0xFF, 0, 0, 0x80}, {0, 0xFF, 0, 0x40}, {0x12, 0x34, 0x56, 0x78}};
    const float texcoords[3][2] = {{0.5f, 1.0f}, {-0.5f, 0.25f}, {0, 0}};
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(d.pos[3 * (first + v) + k], positions[v][k]) << v;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(d.colNorm[4 * (first + v) + k], colours[v][k]) << v;
        for (std::size_t k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(d.tc[2 * (first + v) + k], texcoords[v][k]) << v;
        // The list loads slots 5 to 7, and each must point to the entry just added for it.
        EXPECT_EQ(rsp->vertexIndices[5 + v], first + v);
    }
    EXPECT_EQ(d.faceIndices.size(), 3u);
    EXPECT_TRUE(messages.empty());

    // A colour buffer outside the RAM is not read: the slots keep the colours they had.
    rsp->setColorBufferAddress(0x00FFFFF8);
    // Loads the same slots 5 to 7 again, which is why the colours of the first load are the ones
    // expected to remain. The vertices are still added, as three new entries.
    rsp->loadIndexedColorVertices(0x80000000u | ram.symbol("pd_vertices"), 3, 5);
    ASSERT_EQ(d.worldIndices.size(), first + 6);
    for (std::size_t v = 0; v < 3; ++v)
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(d.colNorm[4 * (first + 3 + v) + k], colours[v][k]) << v;
    // The slot limits hold as for standard vertices.
    rsp->loadIndexedColorVertices(0x80000000u | ram.symbol("pd_vertices"), 3, 254);
    EXPECT_EQ(d.worldIndices.size(), first + 6);
}
