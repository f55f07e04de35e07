// Frame and projection-group matching on hand-made pairs of workloads: grouping, world
// transforms by id and through draw calls, group pairing by cost, tiles, look-at
// vectors and vertex velocities.
#include "frames/game_frame.h"

#include <gtest/gtest.h>

#include <array>

using namespace Lumra;

namespace {

// A transform with this id is not paired by id but can still pair through its draw call. Id 0 is
// different: the tests expect it to stay unmatched.
constexpr std::uint32_t noId = 0xFFFFFFFFu;

// The members are filled by position, so a change to the order of MatrixGroup's members must be
// repeated here. group(9, 1) gives id 9 with ORDER 1; group(noId, 0, 0, 0, 1) switches on only the
// tile mode.
MatrixGroup group(std::uint32_t id, std::uint8_t order = 0, std::uint8_t vert = 0, std::uint8_t tc = 0,
                  std::uint8_t tile = 0) {
    // kind 1, POS/ROT/SCA/SKEW/PERSP automatic.
    return {id, 1, 2, 2, 2, 2, 2, vert, tc, tile, 2, order, 0, 0};
}

// The translation sits in row 3, so points are row vectors and a product V * P applies V first.
// The expected values in the preparation job tests rest on this.
Matrix4 at(float x, float y, float z) {
    Matrix4 m = Matrix4::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// Fills one workload: a framebuffer pair with projections, transforms and draw calls.
struct Builder {
    Workload& w;
    // Starts the workload over, so a second Builder on the same slot drops the earlier content.
    // The framebuffer pair must exist before projection or call, which both write to the current
    // one. The tests count on the first view and the first world transform added having index 1.
    explicit Builder(Workload& workload) : w(workload) {
        w.reset();
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    }
    // The view, projection and product lists run in parallel and must grow together, since one
    // index addresses all of them. The product is only a placeholder here; the view job tests
    // check the one computed later.
    std::uint32_t view(const Matrix4& V, const Matrix4& P, MatrixGroup g = group(noId)) {
        auto& d = w.drawData;
        d.viewTransforms.push_back(V);
        d.projTransforms.push_back(P);
        d.viewProjTransforms.push_back(Matrix4::identity());
        d.matrixGroups.push_back(g);
        d.viewProjGroupIndices.push_back(std::uint32_t(d.matrixGroups.size() - 1));
        return std::uint32_t(d.viewTransforms.size() - 1);
    }
    // Returns the index of the new transform. pos holds three floats per vertex and tc two, so six
    // position floats and four texture floats make two vertices, both tied to this transform.
    std::uint32_t world(const Matrix4& M, MatrixGroup g, const std::vector<float>& pos = {},
                        const std::vector<float>& tc = {}) {
        auto& d = w.drawData;
        d.worldTransforms.push_back(M);
        d.matrixGroups.push_back(g);
        d.worldGroupIndices.push_back(std::uint32_t(d.matrixGroups.size() - 1));
        // Taken before the vertices are pushed, so it is the position of this transform's first
        // vertex; a transform without vertices records where the next one's would begin.
        d.worldVertexStarts.push_back(std::uint32_t(d.worldIndices.size()));
        const std::uint32_t index = std::uint32_t(d.worldTransforms.size() - 1);
        for (std::size_t v = 0; v < pos.size() / 3; ++v) d.worldIndices.push_back(std::uint16_t(index));
        d.pos.insert(d.pos.end(), pos.begin(), pos.end());
        d.tc.insert(d.tc.end(), tc.begin(), tc.end());
        // The velocity lists follow the length of their sources, with new entries at zero, so a
        // test can tell an unwritten velocity from a written one.
        d.vel.resize(d.pos.size());
        d.tcVel.resize(d.tc.size());
        return index;
    }
    // The arguments are swapped on the way through: addProjection takes the transform index first.
    // In the tests type 1 lands in the perspective groups, 2 in the orthographic groups and 3 in
    // neither.
    void projection(std::uint32_t type, std::uint32_t t) { w.currentFramebufferPair().addProjection(t, type); }
    // Needs a projection added before it, since the draw call goes to the last one. The reference
    // returned is to the stored call, not to the local d, so changes a test makes to it reach the
    // workload.
    DrawCall& call(std::uint16_t minWorld, std::uint16_t maxWorld, std::uint64_t combiner = 0x1234) {
        DrawCall d;
        d.minWorldTransformIndex = minWorld;
        d.maxWorldTransformIndex = maxWorld;
        d.colorCombiner = combiner;
        d.triangleCount = 2;
        w.currentFramebufferPair().addDrawCall(d);
        Projection& p = w.currentFramebufferPair().lastProjection();
        return p.drawCalls[p.drawCallCount - 1];
    }
};

// Slot 0 holds the previous frame and slot 1 the current one. Both must be filled before run,
// which builds and matches them in that order.
struct Frames {
    std::array<Workload, 4> slots;
    GameFrame previous, current;
    MatchResult run() {
        // The previous frame was itself matched (against a copy of itself in slot 2), as
        // on the workload thread: that builds its index of world transforms by id.
        const std::uint32_t before = 2, p = 0, c = 1;
        // Copied here rather than earlier so that it has everything the test put into slot 0.
        slots[2] = slots[0];
        GameFrame earlier;
        earlier.build(slots.data(), &before, 1);
        previous.build(slots.data(), &p, 1);
        previous.match(slots.data(), earlier);
        current.build(slots.data(), &c, 1);
        return current.match(slots.data(), previous);
    }
    // Matches are indexed by workload slot, and the current frame's workload is in slot 1.
    WorkloadMatch& M() { return current.workloadMatches[1]; }
};

// The smallest projection with a perspective divide: w becomes -z, so the origin seen through the
// view at(0, 0, -5) gets w = 5.
const Matrix4 perspective = [] {
    Matrix4 p = Matrix4::identity();
    p(2, 3) = -1;
    p(3, 3) = 0;
    return p;
}();

} // namespace

// Two equal views share a group, while a third that is almost equal gets its own, giving
// perspective groups of two and one.
TEST(GameFrame, ProjectionsGroupByPairViewAndProjection) {
    std::array<Workload, 4> slots;
    Builder b(slots[0]);
    const std::uint32_t t1 = b.view(at(0, 0, -5), perspective);
    const std::uint32_t t2 = b.view(at(0, 0, -5), perspective);
    Matrix4 moved = at(0, 0, -5);
    // A shift of only 1e-5 must already separate the groups, so the comparison may not have a
    // tolerance as wide as that.
    moved(3, 0) = 1e-5f;
    const std::uint32_t t3 = b.view(moved, perspective);
    const std::uint32_t t4 = b.view(Matrix4::identity(), Matrix4::identity());
    b.projection(1, t1);
    b.projection(1, t2);
    b.projection(1, t3);
    b.projection(2, t4);
    b.projection(3, 0);  // rectangles take no part
    // Added before build, because build is what gives the projections their light counts.
    slots[0].sceneLights.push_back(SceneLight{});
    GameFrame frame;
    const std::uint32_t index = 0;
    frame.build(slots.data(), &index, 1);
    ASSERT_EQ(frame.perspectiveGroups.size(), 2u);
    EXPECT_EQ(frame.perspectiveGroups[0].size(), 2u);
    EXPECT_EQ(frame.perspectiveGroups[1].size(), 1u);
    EXPECT_EQ(frame.orthographicGroups.size(), 1u);
    // Four although the frame has one workload: the list has room for each slot, not for each
    // workload in the frame.
    EXPECT_EQ(frame.workloadMatches.size(), 4u);
    // Scene lights go to every perspective projection only.
    EXPECT_EQ(slots[0].framebufferPairs[0].projections[0].sceneLightCount, 1u);
    EXPECT_EQ(slots[0].framebufferPairs[0].projections[3].sceneLightCount, 0u);
}

TEST(GameFrame, WorldTransformsPairById) {
    Frames f;
    for (int side = 0; side < 2; ++side) {
        Builder b(f.slots[side]);
        // Moving the current side by 1 keeps the pairs from being exact copies, while each
        // transform stays closest to its own predecessor.
        const float dx = side == 0 ? 0.0f : 1.0f;
        b.view(at(0, 0, -5), perspective);
        b.world(at(10 + dx, 0, 0), group(5));      // 1
        b.world(at(20 + dx, 0, 0), group(5));      // 2: same id, not the first
        b.world(at(30 + dx, 0, 0), group(0));      // 3: id 0 is never matched
        b.world(at(40 + dx, 0, 0), group(7));      // 4
        b.world(at(50 + dx, 0, 0), group(8, 1));   // 5: ORDER 1, matched through draw calls only
        b.projection(1, 1);
        // Covers transforms 1 to 4 and leaves 5 out. Transform 5 can pair through draw calls only,
        // so it has no way to find a partner.
        b.call(1, 4);
    }
    f.run();
    const WorkloadMatch& M = f.M();
    ASSERT_TRUE(M.matched);
    EXPECT_EQ(M.previousWorkload, 0u);
    EXPECT_TRUE(M.worldHistories[1].matched);
    EXPECT_EQ(M.worldHistories[1].previousIndex, 1u);
    EXPECT_FALSE(M.worldHistories[2].matched);
    EXPECT_FALSE(M.worldHistories[3].matched);
    EXPECT_TRUE(M.worldHistories[4].matched);
    EXPECT_EQ(M.worldHistories[4].previousIndex, 4u);
    EXPECT_FALSE(M.worldHistories[5].matched);
    // Only the transform with id 0 is listed. Being unmatched is not enough: 2 and 5 are unmatched
    // too, but they carry ids.
    EXPECT_EQ(f.slots[1].ungroupedWorldIndices, std::vector<std::uint32_t>{3});
    EXPECT_EQ(f.slots[1].worldIndexByGroup.count(5), 1u);
    // When an id occurs twice the first transform keeps it, so id 5 leads to index 1 and not to 2.
    EXPECT_EQ(f.slots[1].worldIndexByGroup.at(5), 1u);
    // The view history of the matched group pair (no id: always interpolated, element-wise).
    const TransformHistory& v = M.viewHistories[1];
    EXPECT_TRUE(v.matched);
    EXPECT_TRUE(v.interpolateTranslation);
    EXPECT_EQ(v.decomposed, 0);
}

// Transforms sharing an id with ORDER 1 are told apart by cost. The current frame lists them in
// another order than the previous one, so pairing by position in the list would give 1 to 1 and
// fail.
TEST(GameFrame, OrderedTransformsPairThroughDrawCallsByLowestCost) {
    Frames f;
    {
        Builder b(f.slots[0]);
        b.view(at(0, 0, -5), perspective);
        b.world(at(0, 0, 0), group(9, 1));   // 1
        b.world(at(5, 0, 0), group(9, 1));   // 2
        Matrix4 mirrored = at(1, 0, 0);
        // A negative x scale turns the handedness around. The position still suggests a match, 1.1
        // against 1, so only the mirroring can rule the pair out.
        mirrored(0, 0) = -1;
        b.world(mirrored, group(9, 1));       // 3: closest to current 3 but mirrored
        b.projection(1, 1);
        // One draw call for each transform lets each be paired separately from the others.
        b.call(1, 1);
        b.call(2, 2);
        b.call(3, 3);
    }
    {
        Builder b(f.slots[1]);
        b.view(at(0, 0, -5), perspective);
        b.world(at(5.2f, 0, 0), group(9, 1));   // 1: nearest previous 2
        b.world(at(0.1f, 0, 0), group(9, 1));   // 2: nearest previous 1
        b.world(at(1.1f, 0, 0), group(9, 1));   // 3: previous 3 is mirrored
        b.projection(1, 1);
        b.call(1, 1);
        b.call(2, 2);
        b.call(3, 3);
    }
    f.run();
    const WorkloadMatch& M = f.M();
    EXPECT_TRUE(M.worldHistories[1].matched);
    EXPECT_EQ(M.worldHistories[1].previousIndex, 2u);
    EXPECT_TRUE(M.worldHistories[2].matched);
    EXPECT_EQ(M.worldHistories[2].previousIndex, 1u);
    // Current 3 can only take what is left (previous 3), which is mirrored: unmatched.
    EXPECT_FALSE(M.worldHistories[3].matched);
}

// Each row changes at most one property of the current draw call. The transform has no id, so it
// can pair only through that call, and its match shows whether the calls were taken as the same.
TEST(GameFrame, ChangedDrawCallsFindNoPartner) {
    struct Case {
        const char* name;
        void (*change)(DrawCall&);
        bool matched;
    } cases[] = {
        {"unchanged", [](DrawCall&) {}, true},
        {"combiner", [](DrawCall& d) { d.colorCombiner ^= 1; }, false},
        {"other mode", [](DrawCall& d) { d.otherMode ^= 1u << 20; }, false},
        {"geometry mode", [](DrawCall& d) { d.geometryMode ^= 4; }, false},
        {"triangle count", [](DrawCall& d) { d.triangleCount += 1; }, false},
    };
    for (const Case& c : cases) {
        Frames f;
        for (int side = 0; side < 2; ++side) {
            Builder b(f.slots[side]);
            b.view(at(0, 0, -5), perspective);
            b.world(at(float(side), 0, 0), group(noId));
            b.projection(1, 1);
            DrawCall& d = b.call(1, 1);
            // Applied to the stored draw call before run, and on the current side only; changing
            // both sides would leave them equal.
            if (side == 1) c.change(d);
        }
        f.run();
        EXPECT_EQ(f.M().worldHistories[1].matched, c.matched) << c.name;
    }
}

TEST(GameFrame, GroupsPairByCostAndOnlyOnce) {
    Frames f;
    {
        Builder b(f.slots[0]);
        b.view(at(0, 0, -5), perspective);
        b.projection(1, 1);
        b.call(0, 0);
    }
    {
        Builder b(f.slots[1]);
        b.view(at(0, 0, -50), perspective);  // far from the previous view
        b.view(at(0, 0, -5.5f), perspective);  // near it
        b.projection(1, 1);
        b.call(0, 0);
        b.projection(1, 2);
        b.call(0, 0);
    }
    f.run();
    ASSERT_EQ(f.current.perspectiveGroups.size(), 2u);
    const WorkloadMatch& M = f.M();
    EXPECT_FALSE(M.viewHistories[1].matched);
    EXPECT_TRUE(M.viewHistories[2].matched);
    EXPECT_EQ(M.viewHistories[2].previousIndex, 1u);
}

// Steps one tile through several frames, each matched with the one before, and checks the movement
// found at every step.
TEST(GameFrame, TileScrollWrapAndClamp) {
    struct Step {
        float uls;
        float expectedDelta;
    };
    struct Case {
        const char* name;
        // The row named as clamped expects 8 and then 2 for positions 0, 8 and 10. With a mask of
        // 0 and clamping the delta stays 0 however far the tile moves.
        std::int32_t masks, cms;
        std::vector<Step> steps;  // after the first frame at uls 0
    } cases[] = {
        {"scrolling by 4 with masks 32", 32, 0, {{4, 4}, {8, 4}, {12, 4}}},
        {"wrap back keeps the step", 32, 0, {{4, 4}, {-120 + 4 + 0.0f, 4}}},
        {"clamped takes every step", 16, 1, {{8, 8}, {10, 2}}},
        {"clamped without a mask never steps", 0, 1, {{8, 0}, {16, 0}}},
    };
    for (const Case& c : cases) {
        std::array<Workload, 4> slots;
        GameFrame frames[2];
        auto fill = [&](std::uint32_t slot, float uls) {
            Builder b(slots[slot]);
            b.view(at(0, 0, -5), perspective);
            // The tile mode of the group is on, and the draw call below refers to this transform
            // and to the one tile pushed.
            b.world(at(0, 0, 0), group(noId, 0, 0, 0, 1));
            b.projection(1, 1);
            DrawCall& d = b.call(1, 1);
            RDPTile t{};
            t.masks = c.masks;
            t.maskt = 0;
            t.cms = c.cms;
            t.uls = uls;
            slots[slot].drawData.rdpTiles.push_back(t);
            d.tileIndex = 0;
            d.tileCount = 1;
        };
        fill(0, 0);
        std::uint32_t index = 0;
        frames[0].build(slots.data(), &index, 1);
        // frames[1] has not been built yet, so nothing can pair here; the call makes the first
        // frame a matched one, which later frames can build on.
        frames[0].match(slots.data(), frames[1]);
        std::uint32_t cur = 0;
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            // Two frame objects take turns as previous and current, while the workloads move on
            // through slots 1, 2 and 3, so filling the next slot leaves the previous one intact.
            const std::uint32_t next = (cur + 1) % 2;
            const std::uint32_t slot = std::uint32_t(s + 1) % 4;
            fill(slot, c.steps[s].uls);
            frames[next].build(slots.data(), &slot, 1);
            const MatchResult r = frames[next].match(slots.data(), frames[cur]);
            const TileMatch& m = frames[next].workloadMatches[slot].tileMatches[0];
            EXPECT_TRUE(m.matched) << c.name << " step " << s;
            EXPECT_FLOAT_EQ(m.delta[0], c.steps[s].expectedDelta) << c.name << " step " << s;
            // Expected in the rows with a delta of 0 as well: it does not depend on the size of
            // the step.
            EXPECT_TRUE(r.tilesMoved) << c.name;
            cur = next;
        }
    }
}

// The vertices move by 2 in x while the texture coordinate crosses the wrap. The modes vert and tc
// of the group decide which of the two velocities is written.
TEST(GameFrame, VelocitiesFollowTheGroupModes) {
    struct Case {
        const char* name;
        std::uint8_t vert, tc;
        bool positions, texcoords;
    } cases[] = {
        {"vertices and texture coordinates", 1, 1, true, true},
        {"texture coordinates only", 0, 1, false, true},
        {"texture coordinates only while still", 1, 2, true, false},
    };
    for (const Case& c : cases) {
        Frames f;
        for (int side = 0; side < 2; ++side) {
            Builder b(f.slots[side]);
            // A wrap width of 64 turns the raw step from 57.6 to 6.4, which is -51.2, into 12.8.
            f.slots[side].texcoordWrap = {64, 64, 0, 0};
            b.view(at(0, 0, -5), perspective);
            const float x = side == 0 ? 0.0f : 2.0f;
            const float s = side == 0 ? 0.9f * 64 : 0.1f * 64;
            b.world(at(0, 0, 0), group(3, 0, c.vert, c.tc), {x, 0, 0, x + 1, 0, 0}, {s, 0, s, 0});
            b.projection(1, 1);
            b.call(1, 1);
        }
        const MatchResult r = f.run();
        const auto& d = f.slots[1].drawData;
        EXPECT_EQ(d.vel[0] == 2.0f, c.positions) << c.name;
        // Index 3 is the x of the second vertex, since positions take three floats each.
        EXPECT_EQ(d.vel[3] == 2.0f, c.positions) << c.name;
        if (c.texcoords) {
            // 0.9 ws to 0.1 ws is a step of +0.2 ws across the wrap.
            EXPECT_NEAR(d.tcVel[0], 0.2f * 64, 1e-3f) << c.name;
        } else {
            EXPECT_EQ(d.tcVel[0], 0.0f) << c.name;
        }
        std::uint32_t pairs = 0;
        // Collects the uploaded pairs as bits; bit 1 stands for the position velocities below and
        // bit 3 for the texture ones.
        for (const DrawDataUpload& u : r.uploads) pairs |= 1u << u.pair;
        EXPECT_EQ((pairs >> 1) & 1, c.positions ? 1u : 0u) << c.name;
        // Texture-coordinate velocities are uploaded whenever the group asks for them,
        // written or not.
        EXPECT_EQ((pairs >> 3) & 1, c.tc != 0 ? 1u : 0u) << c.name;
        EXPECT_TRUE(r.velocitiesUploaded) << c.name;
    }
}

TEST(GameFrame, LookAtsPairOnlyWithBothBits) {
    // 0x60000 is the two bits 0x40000 and 0x20000 together. The previous side always has both, and
    // the second round takes one away from the current side.
    for (std::uint32_t mode : {0x60000u, 0x20000u}) {
        Frames f;
        for (int side = 0; side < 2; ++side) {
            Builder b(f.slots[side]);
            b.view(at(0, 0, -5), perspective);
            b.world(at(0, 0, 0), group(noId), {0, 0, 0});
            b.projection(1, 1);
            DrawCall& d = b.call(1, 1);
            d.geometryMode = side == 0 ? 0x60000u : mode;
            auto& dd = f.slots[side].drawData;
            dd.faceIndices = {0};
            dd.lookAtIndices = {4};
            dd.lookAts.resize(2);
            // x goes from 1 on the previous side to 2 on the current one, which gives the delta of
            // 1 checked below. The match is expected at the same entry, 1.
            dd.lookAts[1] = RSPLookAt{{1.0f + side, 0, 0}, {0, 1, 0}};
        }
        const MatchResult r = f.run();
        EXPECT_EQ(r.lookAtsMatched, mode == 0x60000u);
        EXPECT_EQ(f.M().lookAtMatches[1].matched, mode == 0x60000u ? 1 : 0);
        if (mode == 0x60000u) {
            EXPECT_FLOAT_EQ(f.M().lookAtMatches[1].deltaX.x, 1.0f);
        }
    }
}

TEST(GameFrame, AFrameBuiltWithoutMatchBreaksTheChain) {
    std::array<Workload, 4> slots;
    GameFrame a, b;
    for (std::uint32_t s = 0; s < 2; ++s) {
        Builder builder(slots[s]);
        builder.view(at(0, 0, -5), perspective);
        builder.world(at(float(s), 0, 0), group(4));
        builder.world(at(float(s), 0, 0), group(noId));
        builder.projection(1, 1);
        // Only the second transform is drawn, so the first could pair by id alone.
        builder.call(2, 2);
    }
    const std::uint32_t i0 = 0, i1 = 1;
    a.build(slots.data(), &i0, 1);  // never matched
    b.build(slots.data(), &i1, 1);
    b.match(slots.data(), a);
    // Without the previous frame's index nothing pairs by id; the transform without an
    // id pairs through its draw call, with a fresh history: a first step of 1 is not
    // interpolated.
    EXPECT_FALSE(b.workloadMatches[1].worldHistories[1].matched);
    EXPECT_TRUE(b.workloadMatches[1].worldHistories[2].matched);
    EXPECT_FALSE(b.workloadMatches[1].worldHistories[2].interpolateTranslation);
}

// Preparation jobs over matched frames.
#include "frames/preparation_jobs.h"

namespace {

// A projection whose viewport is 320 x 240 pixels with origin 2048, its draw call
// scissored to the whole frame, in a pair whose scissor area is the same.
void widescreenProjection(Builder& b, std::uint8_t aspect, std::uint16_t origin, float viewportWidth) {
    MatrixGroup g = group(noId);
    g.ASPECT = aspect;
    const std::uint32_t t = b.view(at(0, 0, -5), perspective, g);
    auto& d = b.w.drawData;
    // Resized to t + 1 so that the viewport, clip ratio and origin share the index of the view
    // they belong to.
    d.viewports.resize(t + 1);
    d.clipRatios.resize(t + 1, ClipRatio{{1, 1, -1, -1}});
    d.viewportOrigins.resize(t + 1);
    // Half extents come first, then the centre. A width of 320 spans x 0 to 320; a width of 200
    // spans only 60 to 260, less than the scissor area.
    d.viewports[t] = {{viewportWidth / 2, -120, 1}, {160, 120, 0}};
    d.clipRatios[t] = {{1, 1, -1, -1}};
    d.viewportOrigins[t] = origin;
    b.projection(1, t);
    DrawCall& call = b.call(0, 0);
    (void)call;
    Projection& p = b.w.currentFramebufferPair().lastProjection();
    // Rectangle coordinates count quarter pixels, hence the factor 4.
    p.scissorRect = FixedRect(0, 0, 320 * 4, 240 * 4);
    b.w.currentFramebufferPair().scissorArea = FixedRect(0, 0, 320 * 4, 240 * 4);
}

} // namespace

// ASPECT 2 always scales, 1 does not, and 0 scales only when the viewport has origin 2048 and
// fills the scissor area. The last two rows each break one of those conditions.
TEST(PreparationJobs, AspectCorrectionOfProjections) {
    struct Case {
        const char* name;
        std::uint8_t aspect;
        std::uint16_t origin;
        float viewportWidth;
        bool scaled;
    } cases[] = {
        {"forced", 2, 0, 320, true},
        {"never", 1, 2048, 320, false},
        {"automatic, full width", 0, 2048, 320, true},
        {"automatic, other origin", 0, 0, 320, false},
        {"automatic, narrower than the scissor area", 0, 2048, 200, false},
    };
    for (const Case& c : cases) {
        std::array<Workload, 4> slots;
        Builder b(slots[0]);
        widescreenProjection(b, c.aspect, c.origin, c.viewportWidth);
        GameFrame frame;
        const std::uint32_t index = 0;
        frame.build(slots.data(), &index, 1);
        // No previous frame is given, so only the aspect scale of 4/3 can make the job necessary.
        // That holds for the rows that end up unscaled too.
        JobContext context{slots.data(), &frame, nullptr, 1.0f, 0.0f, 4.0f / 3.0f};
        EXPECT_TRUE(viewJobNeeded(context)) << c.name;
        prepareViewTransforms(context);
        const auto& d = slots[0].drawData;
        // Only x is scaled, by the inverse of the aspect scale: 1 / (4/3) = 0.75.
        const float expected = c.scaled ? 0.75f : 1.0f;
        EXPECT_FLOAT_EQ(d.interpProjTransforms[1](0, 0), expected) << c.name;
        EXPECT_FLOAT_EQ(d.interpProjTransforms[1](1, 1), 1.0f) << c.name;
        EXPECT_FLOAT_EQ(d.interpViewTransforms[1](3, 2), -5.0f) << c.name;  // the view is unchanged
        // The product applies the view first: x of the origin point stays 0, z of the
        // projected point comes from the view's translation.
        EXPECT_FLOAT_EQ(d.interpViewProjTransforms[1](0, 0), expected) << c.name;
        EXPECT_FLOAT_EQ(d.interpViewProjTransforms[1](3, 3), 5.0f) << c.name;
        EXPECT_EQ(viewTransformUploads(context).size(), 1u);
    }
}

// Switches on one reason at a time, starting from an aspect scale of 1 and an unmatched previous
// frame, where the job has nothing to do.
TEST(PreparationJobs, ViewJobRunsOnlyWhenSomethingChangesTheViews) {
    std::array<Workload, 4> slots;
    Builder b(slots[0]);
    widescreenProjection(b, 0, 2048, 320);
    GameFrame frame, previous;
    const std::uint32_t index = 0;
    frame.build(slots.data(), &index, 1);
    previous.build(slots.data(), &index, 1);
    JobContext context{slots.data(), &frame, &previous, 1.0f, 0.0f, 1.0f};
    EXPECT_FALSE(viewJobNeeded(context));
    // Set by hand, as the check looks at this flag; it is cleared again so that the next check
    // depends on the free camera alone.
    previous.matched = true;
    EXPECT_TRUE(viewJobNeeded(context));
    previous.matched = false;
    slots[0].freeCamera.enabled = true;
    EXPECT_TRUE(viewJobNeeded(context));
    // The free camera replaces the view of the perspective group at its position.
    slots[0].freeCamera.groupPosition = 0;
    slots[0].freeCamera.view = at(7, 0, 0);
    slots[0].freeCamera.projection = Matrix4::identity();
    prepareViewTransforms(context);
    EXPECT_FLOAT_EQ(slots[0].drawData.interpViewTransforms[1](3, 0), 7.0f);
    // A null scissor leaves the plain copies.
    slots[0].freeCamera.enabled = false;
    slots[0].framebufferPairs[0].projections[0].scissorRect.reset();
    // With its scissor this projection would be scaled to 0.75, as in the full width row above, so
    // the 1.0 below comes from the missing rectangle.
    context.aspectRatioScale = 4.0f / 3.0f;
    prepareViewTransforms(context);
    EXPECT_FLOAT_EQ(slots[0].drawData.interpProjTransforms[1](0, 0), 1.0f);
}

TEST(PreparationJobs, WorldTilesAndLookAtsBetweenFrames) {
    // Three game frames: a world transform moving by 2 in x, a tile scrolling by 8,
    // a look-at vector turning by 0.5 in x.
    std::array<Workload, 4> slots;
    // Three frames are needed because a new history does not interpolate its first step; the
    // second step, from x 2 to x 4, is the one checked.
    GameFrame frames[3];
    for (std::uint32_t s = 0; s < 3; ++s) {
        Builder b(slots[s]);
        b.view(at(0, 0, -5), perspective);
        b.world(at(2.0f * float(s), 0, 0), group(noId, 0, 0, 0, 1), {0, 0, 0});
        b.world(at(1, 2, 3), group(0));  // never matched
        b.projection(1, 1);
        DrawCall& d = b.call(1, 1);
        // Both bits are set, since look-at vectors pair only then.
        d.geometryMode = 0x60000;
        d.tileIndex = 0;
        d.tileCount = 1;
        RDPTile t{};
        t.masks = 32;
        t.uls = 8.0f * float(s);
        slots[s].drawData.rdpTiles.push_back(t);
        auto& dd = slots[s].drawData;
        dd.faceIndices = {0};
        dd.lookAtIndices = {4};
        dd.lookAts.resize(2);
        dd.lookAts[1] = RSPLookAt{{0.5f * float(s), 0, 1}, {0, 1, 0}};
        frames[s].build(slots.data(), &s, 1);
        if (s > 0) frames[s].match(slots.data(), frames[s - 1]);
    }
    // 0.5 is the position of this output frame between the two game frames and 0 that of the
    // output frame before it, so x becomes 2 + 0.5 * 2 = 3 now and 2 previously.
    JobContext context{slots.data(), &frames[2], &frames[1], 0.5f, 0.0f, 1.0f};
    prepareWorldTransforms(context);
    prepareTiles(context);
    prepareLookAts(context);
    const auto& d = slots[2].drawData;
    // The moving transform: halfway between x 2 and x 4 now, at x 2 for the previous output frame.
    EXPECT_NEAR(d.interpWorldTransforms[1](3, 0), 3.0f, 1e-5f);
    EXPECT_NEAR(d.prevWorldTransforms[1](3, 0), 2.0f, 1e-5f);
    EXPECT_NEAR(d.invTWorldTransforms[1](0, 3), -3.0f, 1e-5f);  // the inverse's translation, transposed
    // The unmatched one passes through.
    EXPECT_FLOAT_EQ(d.interpWorldTransforms[2](3, 1), 2.0f);
    EXPECT_FLOAT_EQ(d.prevWorldTransforms[2](3, 1), 2.0f);
    // Tile at 16 with a step of 8: 12 halfway.
    EXPECT_FLOAT_EQ(d.interpRdpTiles[0].uls, 12.0f);
    // Look-at x at 1.0 with a step of 0.5: 0.75 halfway.
    EXPECT_FLOAT_EQ(d.interpLookAts[1].x[0], 0.75f);
    EXPECT_EQ(worldTransformUploads(context).size(), 3u);
    EXPECT_EQ(tileUploads(context).size(), 1u);
    EXPECT_EQ(lookAtUploads(context).size(), 1u);
    // Two vectors of three floats with four bytes each make 24, so padding the vectors would break
    // the expected layout.
    EXPECT_EQ(lookAtUploads(context)[0].stride, 24u);
    EXPECT_EQ(lookAtUploads(context)[0].pair, 22u);
}
