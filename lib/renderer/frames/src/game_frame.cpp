/*
 * Groups the projections of one game frame's workloads and pairs their contents with those of the
 * previous frame, so that motion between the two can be interpolated. build has to run first, as
 * it fills the groups and the match table that match works on. match then pairs workloads by
 * position, world transforms by group id, and last the projection groups by likeness of their
 * matrices; draw calls with equal keys in two paired groups supply candidates for what the ids
 * left open. A previous item is claimed once through the used flags, so an earlier stage takes
 * precedence over a later one.
 */
#include "frames/game_frame.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace Lumra {

namespace {

// A group id with this value means that no id was given: such transforms are paired by draw call
// and cost. An id of 0 is different and keeps a transform out of matching altogether.
constexpr std::uint32_t noGroup = 0xFFFFFFFFu;

const FramebufferPair& pairOf(Workload* slots, const ProjectionRef& r) {
    return slots[r.workload].framebufferPairs[r.pair];
}
const Projection& projectionOf(Workload* slots, const ProjectionRef& r) {
    return pairOf(slots, r).projections[r.projection];
}

bool usesDepth(const FramebufferPair& p) { return p.depthRead || p.depthWrite; }

// Two references agree when they draw to the same colour image in the same format. Depth addresses
// count only if both pairs use depth, so a pair without depth can still join one that has it.
bool samePair(Workload* slots, const ProjectionRef& a, const ProjectionRef& b) {
    if (a.workload == b.workload && a.pair == b.pair) return true;
    const FramebufferPair& pa = pairOf(slots, a);
    const FramebufferPair& pb = pairOf(slots, b);
    if (usesDepth(pa) && usesDepth(pb) && pa.depthAddress != pb.depthAddress) return false;
    return pa.colorAddress == pb.colorAddress && pa.colorFormat == pb.colorFormat && pa.colorSize == pb.colorSize &&
           pa.colorWidth == pb.colorWidth;
}

// Unchecked: l has to lie within worldGroupIndices, which is why the loops over transform ranges
// test its size first.
const MatrixGroup& worldGroup(const Workload& w, std::uint32_t l) {
    return w.drawData.matrixGroups[w.drawData.worldGroupIndices[l]];
}
const MatrixGroup& viewGroup(const Workload& w, std::uint32_t t) {
    return w.drawData.matrixGroups[w.drawData.viewProjGroupIndices[t]];
}

float4 column3(const Matrix4& m) { return m.c[3]; }
float distance3(const float4& a, const float4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// Determinant of the upper 3 x 3 part. Only its sign is used, to tell a mirrored transform from an
// unmirrored one.
float det3(const Matrix4& m) {
    const float4 &a = m.c[0], &b = m.c[1], &c = m.c[2];
    return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}
// Column-major matrix times a column vector.
float4 transform(const Matrix4& m, const float4& v) {
    float4 r;
    for (int row = 0; row < 4; ++row)
        r[row] = m.c[0][row] * v.x + m.c[1][row] * v.y + m.c[2][row] * v.z + m.c[3][row] * v.w;
    return r;
}
// A w close to zero would blow up the division, so such a vector comes back undivided.
float4 projected(const float4& v) {
    if (std::fabs(v.w) < 1e-6f) return v;
    return {v.x / v.w, v.y / v.w, v.z / v.w, 1.0f};
}

std::uint32_t vertexCount(const Workload& w) { return std::uint32_t(w.drawData.worldIndices.size()); }

// The vertices of a transform run up to the start of the next one, and the last runs to the vertex
// count: starts {0, 30} with 50 vertices give 30 to 50 for transform 1. An index past the list
// gives an empty range at the end, and the final clamp keeps end - begin from wrapping below zero.
void worldRange(const Workload& w, std::uint32_t l, std::uint32_t& begin, std::uint32_t& end) {
    const auto& starts = w.drawData.worldVertexStarts;
    begin = l < starts.size() ? starts[l] : vertexCount(w);
    end = l + 1 < starts.size() ? starts[l + 1] : vertexCount(w);
    if (end < begin) end = begin;
}

// A range outside the data hashes to 0, so two such ranges compare as equal. Callers that go on to
// read the floats therefore check the sizes themselves.
std::uint64_t hashFloats(const std::vector<float>& v, std::size_t begin, std::size_t count) {
    if (begin + count > v.size()) return 0;
    return XXH3_64bits(v.data() + begin, count * sizeof(float));
}

struct VelocityFlags {
    bool positions = false, texcoords = false;
};

// Working storage that outlives a call. velocities is cleared once per match and the candidate
// containers once per group pair; anything left in them would leak into the next pairing. The
// candidate sets drop duplicates and iterate in index order, which keeps the results repeatable.
struct Scratch {
    std::unordered_map<std::uint32_t, VelocityFlags> velocities;
    struct GroupCandidate {
        std::uint32_t current, previous;
        float cost;
    };
    std::vector<GroupCandidate> groupCandidates;
    std::vector<bool> usedCurrent, usedPrevious;
    std::multimap<std::uint64_t, std::uint64_t> currentCalls, previousCalls;
    std::set<std::pair<std::uint32_t, std::uint32_t>> worldCandidates, tileCandidates, lookAtCandidates;
    struct WorldCost {
        std::uint32_t current, previous;
        float cost;
    };
    std::vector<WorldCost> worldCosts;
};

// One instance per thread, so matching on two threads shares nothing here, while nested calls on
// one thread see the same object.
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Carries a history across a match: everything but the frame's own pairing.
void copyHistory(TransformHistory& to, const TransformHistory& from) {
    const std::uint32_t previousIndex = to.previousIndex;
    const bool matched = to.matched;
    to = from;
    to.previousIndex = previousIndex;
    to.matched = matched;
}

// The state of one match call: C is the frame being matched, R the one it is matched against, and
// result collects what the caller gets back. It holds references only, so it must not outlive that
// call.
struct Matcher {
    Workload* slots;
    GameFrame& C;
    GameFrame& R;
    MatchResult& result;

    // Gives the match that the older workload had with its own predecessor, or null if there was
    // none. With null the callers start from an empty history, so no earlier motion is assumed.
    WorkloadMatch* previousMatch(std::uint32_t wp) {
        if (!R.matched || wp >= R.workloadMatches.size() || !R.workloadMatches[wp].matched) return nullptr;
        return &R.workloadMatches[wp];
    }

    void pairWorld(std::uint32_t wi, std::uint32_t wpi, WorkloadMatch& M, WorkloadMatch* Mp, std::uint32_t a,
                   std::uint32_t b) {
        Workload& W = slots[wi];
        Workload& Wp = slots[wpi];
        TransformHistory& h = M.worldHistories[a];
        // The older history has to be in place before anything is measured, since it brings the
        // last translation step that the new one is judged against. copyHistory spares
        // previousIndex and matched, which are set for this frame further down.
        if (Mp != nullptr && b < Mp->worldHistories.size()) copyHistory(h, Mp->worldHistories[b]);
        const Matrix4& Q = Wp.drawData.worldTransforms[b];
        const Matrix4& Cm = W.drawData.worldTransforms[a];
        const MatrixGroup& G = worldGroup(W, a);
        h.updateTranslationDelta(Q, Cm, G.POS);
        h.setRotationScaleSkewModes(Q, Cm, G.ROT, G.SCA, G.SKEW);
        h.setPerspectiveMode(Q, Cm, G.PERSP);
        h.store(Cm, G.kind);
        h.previousIndex = b;
        h.matched = true;
        if (b < M.previousWorldUsed.size()) M.previousWorldUsed[b] = true;

        std::uint32_t ab, ae, bb, be;
        worldRange(W, a, ab, ae);
        worldRange(Wp, b, bb, be);
        // Velocities need a one-to-one mapping of vertices, so a changed vertex count leaves both
        // kinds out, although the transforms are still paired.
        const std::uint32_t n = ae - ab;
        const bool sameCount = n == be - bb;
        VelocityFlags flags;
        bool positionsStill = true;
        // The position hashes serve two purposes: VERT wants velocities for vertices that moved,
        // and TC 2 wants to know that none did.
        if (sameCount && (G.VERT != 0 || G.TC == 2)) {
            const bool equal = hashFloats(W.drawData.pos, std::size_t(ab) * 3, std::size_t(n) * 3) ==
                               hashFloats(Wp.drawData.pos, std::size_t(bb) * 3, std::size_t(n) * 3);
            positionsStill = equal;
            if (G.VERT != 0 && !equal && W.drawData.pos.size() >= std::size_t(ae) * 3 &&
                Wp.drawData.pos.size() >= std::size_t(be) * 3) {
                auto& vel = W.drawData.vel;
                // Grown with zeros to the size of the positions, so vertices without a velocity of
                // their own read as still.
                if (vel.size() < W.drawData.pos.size()) vel.resize(W.drawData.pos.size(), 0.0f);
                for (std::size_t j = 0; j < std::size_t(n) * 3; ++j)
                    vel[std::size_t(ab) * 3 + j] = W.drawData.pos[std::size_t(ab) * 3 + j] - Wp.drawData.pos[std::size_t(bb) * 3 + j];
                flags.positions = true;
            }
        }
        if (sameCount && G.TC != 0) {
            // TC 2 takes texture coordinate velocities only where the positions stayed the same;
            // other non-zero modes take them regardless. Equal hashes skip the loop, because all
            // the differences would be zero.
            if ((G.TC != 2 || positionsStill) &&
                hashFloats(W.drawData.tc, std::size_t(ab) * 2, std::size_t(n) * 2) !=
                    hashFloats(Wp.drawData.tc, std::size_t(bb) * 2, std::size_t(n) * 2) &&
                W.drawData.tc.size() >= std::size_t(ae) * 2 && Wp.drawData.tc.size() >= std::size_t(be) * 2) {
                auto& tcVel = W.drawData.tcVel;
                if (tcVel.size() < W.drawData.tc.size()) tcVel.resize(W.drawData.tc.size(), 0.0f);
                const float wrap[2] = {W.texcoordWrap[0], W.texcoordWrap[1]};
                for (std::uint32_t j = 0; j < n; ++j)
                    for (int k = 0; k < 2; ++k) {
                        float d = W.drawData.tc[std::size_t(ab + j) * 2 + k] - Wp.drawData.tc[std::size_t(bb + j) * 2 + k];
                        // A jump of more than half the wrap length is read as a step across the
                        // seam. With a wrap of 32, going from 31 to 1 gives d = -30; -30 / 32
                        // rounds to -1, so 32 is added and the velocity becomes 2.
                        if (wrap[k] != 0.0f && std::fabs(d) > 0.5f * wrap[k]) d -= float(std::lroundf(d / wrap[k])) * wrap[k];
                        tcVel[std::size_t(ab + j) * 2 + k] = d;
                    }
            }
            flags.texcoords = true;
        }
        if (flags.positions || flags.texcoords) {
            // One workload can collect velocities from many transforms, so the flags are merged
            // and match uploads each buffer once.
            VelocityFlags& f = scratch().velocities[wi];
            f.positions = f.positions || flags.positions;
            f.texcoords = f.texcoords || flags.texcoords;
        }
    }

    // Files the draw calls of one projection under their key, with a packed value that says where
    // to find the call again. f is the position of ref in its group, not a workload index.
    void indexCalls(std::multimap<std::uint64_t, std::uint64_t>& into, const ProjectionRef& ref, std::uint32_t f) {
        const Workload& W = slots[ref.workload];
        const Projection& P = projectionOf(slots, ref);
        for (std::uint32_t k = 0; k < P.drawCallCount; ++k) {
            const DrawCall& d = P.drawCalls[k];
            bool orderable = false, tiled = false, hashed = false;
            // A call whose minimum exceeds its maximum has no transforms, and its loop does not
            // run. One suitable transform is enough to set a flag for the whole call;
            // collectCandidates checks the ids again one by one.
            for (std::uint32_t l = d.minWorldTransformIndex; l <= d.maxWorldTransformIndex && d.minWorldTransformIndex <= d.maxWorldTransformIndex; ++l) {
                if (l >= W.drawData.worldGroupIndices.size()) break;
                const MatrixGroup& G = worldGroup(W, l);
                if (G.id == noGroup || (G.id != 0 && G.ORDER == 1)) orderable = true;
                if (G.TILE != 0) tiled = true;
                if (G.TILE == 2) hashed = true;
            }
            // Bits 0 to 9 hold f, 10 to 29 hold k, and 30 to 32 the flags: f = 3 and k = 5 with no
            // flags give 3 + 5 * 1024 = 5123. This leaves room for 1024 projections in a group and
            // 1048576 calls in a projection, and collectCandidates has to unpack with the same
            // shifts.
            const std::uint64_t value = std::uint64_t(f & 0x3FF) | (std::uint64_t(k & 0xFFFFF) << 10) |
                                        (std::uint64_t(orderable) << 30) | (std::uint64_t(tiled) << 31) |
                                        (std::uint64_t(hashed) << 32);
            into.emplace(drawCallKey(W, d), value);
        }
    }

    // The view transforms of the group's projections, pairwise while each
    // projection's view group continues the previous frame's.
    void matchViewTransforms(const std::vector<ProjectionRef>& Gc, const std::vector<ProjectionRef>& Gp) {
        WorkloadMatch& M = C.workloadMatches[Gc[0].workload];
        bool haveLast = false;
        std::uint32_t g = 0;
        for (std::uint32_t f = 0; f < Gc.size(); ++f) {
            const ProjectionRef& ref = Gc[f];
            WorkloadMatch& Mf = C.workloadMatches[ref.workload];
            Workload& W = slots[ref.workload];
            const std::uint32_t t = projectionOf(slots, ref).transformsIndex;
            if (t >= Mf.viewHistories.size()) continue;
            // The members of a group have view matrices that agree within a tiny tolerance, so
            // after the first match the later ones copy a history instead of measuring again.
            if (haveLast) {
                Mf.viewHistories[t] = M.viewHistories[g];
                continue;
            }
            if (f >= Gp.size()) continue;
            const ProjectionRef& pref = Gp[f];
            Workload& Wpf = slots[pref.workload];
            const std::uint32_t tp = projectionOf(slots, pref).transformsIndex;
            g = t;
            TransformHistory& h = Mf.viewHistories[t];
            // Another group may have matched this view transform already; measuring again would
            // advance its history twice in one frame.
            if (!h.matched) {
                const MatrixGroup& G = viewGroup(W, t);
                const std::uint32_t idp = viewGroup(Wpf, tp).id;
                std::uint8_t pos = G.POS, rot = G.ROT, sca = G.SCA, skew = G.SKEW, kind = G.kind;
                bool matched;
                // An id of 0 is never continued, a missing id is always continued with every
                // component set to mode 1, and any other id needs the same id on the other side.
                if (G.id == 0) {
                    matched = false;
                } else if (G.id == noGroup) {
                    matched = true;
                    pos = rot = sca = skew = 1;
                    kind = 0;
                } else {
                    matched = G.id == idp;
                }
                if (!matched) {
                    // Dropping the history keeps old motion from being applied to a view that does
                    // not continue.
                    h = TransformHistory();
                } else {
                    WorkloadMatch* Mpf = previousMatch(pref.workload);
                    if (Mpf != nullptr && tp < Mpf->viewHistories.size()) copyHistory(h, Mpf->viewHistories[tp]);
                    const Matrix4& Vp = Wpf.drawData.viewTransforms[tp];
                    const Matrix4& V = W.drawData.viewTransforms[t];
                    h.updateTranslationDelta(Vp, V, pos);
                    h.setRotationScaleSkewModes(Vp, V, rot, sca, skew);
                    h.store(V, kind);
                    h.previousIndex = tp;
                    h.matched = true;
                }
            }
            haveLast = h.matched;
        }
    }

    // Candidates from draw calls with equal keys: world transforms, tiles and
    // look-at vectors that may continue each other.
    void collectCandidates(const std::vector<ProjectionRef>& Gc, const std::vector<ProjectionRef>& Gp) {
        Scratch& s = scratch();
        for (std::uint32_t f = 0; f < Gc.size(); ++f) indexCalls(s.currentCalls, Gc[f], f);
        for (std::uint32_t f = 0; f < Gp.size(); ++f) indexCalls(s.previousCalls, Gp[f], f);

        // Each current call meets every previous call with the same key, so repeated identical
        // calls yield all their combinations. Which of them hold is decided later, by cost for
        // transforms and by first claim for tiles and look-at vectors.
        for (const auto& [key, cv] : s.currentCalls) {
            auto range = s.previousCalls.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                const std::uint64_t pv = it->second;
                const DrawCall& c = projectionOf(slots, Gc[cv & 0x3FF]).drawCalls[(cv >> 10) & 0xFFFFF];
                const DrawCall& p = projectionOf(slots, Gp[pv & 0x3FF]).drawCalls[(pv >> 10) & 0xFFFFF];
                const Workload& Wcc = slots[Gc[cv & 0x3FF].workload];
                const Workload& Wpp = slots[Gp[pv & 0x3FF].workload];
                const bool cOrder = (cv >> 30) & 1, pOrder = (pv >> 30) & 1;
                // Transforms are paired by their offset in the call, which needs ranges of equal
                // length: 4 to 6 against 9 to 11 gives (4, 9), (5, 10) and (6, 11).
                if (cOrder && pOrder && c.minWorldTransformIndex <= c.maxWorldTransformIndex &&
                    p.minWorldTransformIndex <= p.maxWorldTransformIndex &&
                    c.maxWorldTransformIndex - c.minWorldTransformIndex == p.maxWorldTransformIndex - p.minWorldTransformIndex) {
                    for (std::uint32_t o = 0; o <= std::uint32_t(c.maxWorldTransformIndex - c.minWorldTransformIndex); ++o) {
                        const std::uint32_t a = c.minWorldTransformIndex + o, b = p.minWorldTransformIndex + o;
                        const MatrixGroup& ga = worldGroup(Wcc, a);
                        const MatrixGroup& gb = worldGroup(Wpp, b);
                        // Transforms that carry an id with ORDER 0 stay out, because match pairs
                        // those by id before any group is looked at.
                        if (ga.id == gb.id && (ga.id == noGroup || (ga.id != 0 && ga.ORDER == 1)))
                            s.worldCandidates.insert({a, b});
                    }
                }
                const bool cTiled = (cv >> 31) & 1, pTiled = (pv >> 31) & 1;
                if (cTiled && pTiled && c.tileCount != 0 && c.tileCount == p.tileCount) {
                    const bool hashed = ((cv >> 32) & 1) && ((pv >> 32) & 1);
                    for (std::uint32_t i = 0; i < c.tileCount; ++i) {
                        const std::uint32_t ti = c.tileIndex + i, tpi = p.tileIndex + i;
                        // The texture comparison applies only if both calls asked for it;
                        // otherwise equal position in the call is enough.
                        if (hashed) {
                            if (ti >= Wcc.drawData.callTiles.size() || tpi >= Wpp.drawData.callTiles.size()) continue;
                            if (Wcc.drawData.callTiles[ti].texture != Wpp.drawData.callTiles[tpi].texture) continue;
                        }
                        s.tileCandidates.insert({ti, tpi});
                    }
                }
                // Both of these mode bits must be set in both calls for their look-at vectors to
                // be compared. The vector is found through the first face index of the call alone.
                if ((c.geometryMode & 0x60000) == 0x60000 && (p.geometryMode & 0x60000) == 0x60000) {
                    auto lookAt = [](const Workload& w, const DrawCall& d, std::uint32_t& out) {
                        const auto& faces = w.drawData.faceIndices;
                        if (d.faceIndicesStart >= faces.size()) return false;
                        const std::uint32_t v = faces[d.faceIndicesStart];
                        if (v >= w.drawData.lookAtIndices.size()) return false;
                        out = w.drawData.lookAtIndices[v] / 4;
                        return true;
                    };
                    std::uint32_t li, lp;
                    if (lookAt(Wcc, c, li) && lookAt(Wpp, p, lp)) s.lookAtCandidates.insert({li, lp});
                }
            }
        }
    }

    // World transforms paired by cost, cheapest first.
    void matchWorldTransforms(const std::vector<ProjectionRef>& Gc, const std::vector<ProjectionRef>& Gp) {
        Scratch& s = scratch();
        const std::uint32_t wi = Gc[0].workload, wpi = Gp[0].workload;
        WorkloadMatch& M = C.workloadMatches[wi];
        WorkloadMatch* Mp = previousMatch(wpi);
        Workload& Wc = slots[wi];
        Workload& Wp = slots[wpi];
        const Matrix4& VPc = Wc.drawData.viewProjTransforms[projectionOf(slots, Gc[0]).transformsIndex];
        const Matrix4& VPp = Wp.drawData.viewProjTransforms[projectionOf(slots, Gp[0]).transformsIndex];
        for (const auto& [a, b] : s.worldCandidates) {
            if (a >= Wc.drawData.worldTransforms.size() || b >= Wp.drawData.worldTransforms.size()) continue;
            const Matrix4& X = Wc.drawData.worldTransforms[a];
            const Matrix4& Y = Wp.drawData.worldTransforms[b];
            const float dx = det3(X), dy = det3(Y);
            // A mirrored transform cannot continue an unmirrored one: the path between them would
            // pass through a flattened shape.
            if ((dx < 0) != (dy < 0)) continue;
            // The older position is carried on by its last step before distances are taken. An
            // object at x = 10 that last moved by 2 is expected at 12, so one now at 13 costs 1
            // rather than 3.
            float4 predicted = column3(Y);
            if (Mp != nullptr && b < Mp->worldHistories.size()) {
                const float4& d = Mp->worldHistories[b].translationDelta;
                predicted = {predicted.x + d.x, predicted.y + d.y, predicted.z + d.z, predicted.w};
            }
            float cost = distance3(column3(X), predicted);
            // Each axis adds one minus the cosine of its turn: 0 when the direction is unchanged,
            // 1 at a right angle and 2 when reversed. Scale drops out through the division by both
            // lengths.
            for (int col = 0; col < 3; ++col) {
                const float lx = std::sqrt(X.c[col].x * X.c[col].x + X.c[col].y * X.c[col].y + X.c[col].z * X.c[col].z);
                const float ly = std::sqrt(Y.c[col].x * Y.c[col].x + Y.c[col].y * Y.c[col].y + Y.c[col].z * Y.c[col].z);
                const float dot = (X.c[col].x * Y.c[col].x + X.c[col].y * Y.c[col].y + X.c[col].z * Y.c[col].z) /
                                  (lx * ly);
                cost += 1.0f - dot;
            }
            // Adds the distance after projection, each origin with the matrix of its own frame, so
            // that candidates that lie far apart on screen lose even when they are close in the
            // world.
            cost += distance3(projected(transform(VPc, column3(X))), projected(transform(VPp, column3(Y))));
            s.worldCosts.push_back({a, b, cost});
        }
        // Stable, so that equal costs keep the index order of the candidate set and the same input
        // gives the same pairs.
        std::stable_sort(s.worldCosts.begin(), s.worldCosts.end(),
                         [](const Scratch::WorldCost& x, const Scratch::WorldCost& y) { return x.cost < y.cost; });
        // Greedy from the cheapest: a pair is dropped if either side is taken, including
        // transforms that match has already paired by id.
        for (const Scratch::WorldCost& wc : s.worldCosts) {
            if (wc.current >= M.worldHistories.size() || M.worldHistories[wc.current].matched) continue;
            if (wc.previous >= M.previousWorldUsed.size() || M.previousWorldUsed[wc.previous]) continue;
            pairWorld(wi, wpi, M, Mp, wc.current, wc.previous);
        }
    }

    // Tiles of equal shape, with the scroll of each edge.
    void matchTiles(std::uint32_t wi, std::uint32_t wpi) {
        Scratch& s = scratch();
        WorkloadMatch& M = C.workloadMatches[wi];
        WorkloadMatch* Mp = previousMatch(wpi);
        Workload& Wc = slots[wi];
        Workload& Wp = slots[wpi];
        for (const auto& [i, p] : s.tileCandidates) {
            if (i >= M.tileMatches.size() || p >= M.previousTileUsed.size() || p >= Wp.drawData.rdpTiles.size()) continue;
            TileMatch& m = M.tileMatches[i];
            if (m.matched || M.previousTileUsed[p]) continue;
            const RDPTile& T = Wc.drawData.rdpTiles[i];
            const RDPTile& Tp = Wp.drawData.rdpTiles[p];
            // Only the edges may differ between the two tiles. Any other change makes it a
            // different tile rather than a scrolled one.
            if (T.fmt != Tp.fmt || T.siz != Tp.siz || T.stride != Tp.stride || T.masks != Tp.masks ||
                T.maskt != Tp.maskt || T.cms != Tp.cms || T.cmt != Tp.cmt || T.shifts != Tp.shifts ||
                T.shiftt != Tp.shiftt)
                continue;
            // Brings over the deltas learned up to the previous frame, which the loop below uses
            // as its prediction.
            if (Mp != nullptr && p < Mp->tileMatches.size()) m = Mp->tileMatches[p];
            const float cur[4] = {T.uls, T.ult, T.lrs, T.lrt};
            const float prev[4] = {Tp.uls, Tp.ult, Tp.lrs, Tp.lrt};
            bool moved = false;
            // The edges run uls, ult, lrs, lrt, so even k belongs to the s axis and odd k to the t
            // axis.
            for (int k = 0; k < 4; ++k) {
                const std::int32_t mask = (k % 2 == 0) ? T.masks : T.maskt;
                const std::int32_t clamp = (k % 2 == 0) ? T.cms : T.cmt;
                long c = std::lroundf(cur[k]);
                long predicted = std::lroundf(prev[k] + m.delta[k]);
                bool continued;
                if (clamp != 0) {
                    continued = false;
                } else if (mask != 0) {
                    // Positions are compared modulo the repeat length, and the second modulo makes
                    // negative values positive. With mask 32 the period is 128: an edge at 126
                    // with delta 4 is predicted at 130, which is 2, so an edge now at 2 continues
                    // the scroll and keeps delta 4 instead of taking -124.
                    const long period = 4L * mask;
                    c = ((c % period) + period) % period;
                    predicted = ((predicted % period) + period) % period;
                    continued = c == predicted;
                } else {
                    continued = c == predicted;
                }
                // Uses the delta from before this frame's update, so the order of this line and
                // the update matters. In the example of the wrapped edge it gives 2 - 4 = -2, a
                // start point that lies on the scroll's path.
                m.previous[k] = cur[k] - m.delta[k];
                const float step = cur[k] - prev[k];
                // A broken prediction takes the new step as delta unless the step is at least
                // twice the mask: with mask 32, a step of 64 or more leaves the old delta. With
                // mask 0 the limit is 0 and the delta stays as it was.
                if (!continued && !(std::fabs(step) >= 2.0f * float(mask))) m.delta[k] = step;
                if (step != 0.0f) moved = true;
            }
            m.matched = 1;
            M.previousTileUsed[p] = true;
            if (moved) result.tilesMoved = true;
        }
    }

    // Look-at vectors, with their change.
    void matchLookAts(std::uint32_t wi, std::uint32_t wpi) {
        Scratch& s = scratch();
        WorkloadMatch& M = C.workloadMatches[wi];
        Workload& Wc = slots[wi];
        Workload& Wp = slots[wpi];
        // The first candidate in index order wins, and each older vector is used once. The deltas
        // are current minus previous, for both axes.
        for (const auto& [i, p] : s.lookAtCandidates) {
            if (i >= M.lookAtMatches.size() || p >= M.previousLookAtUsed.size() || p >= Wp.drawData.lookAts.size()) continue;
            LookAtMatch& m = M.lookAtMatches[i];
            if (m.matched || M.previousLookAtUsed[p]) continue;
            const RSPLookAt& a = Wc.drawData.lookAts[i];
            const RSPLookAt& b = Wp.drawData.lookAts[p];
            m.deltaX = {a.x[0] - b.x[0], a.x[1] - b.x[1], a.x[2] - b.x[2], 0};
            m.deltaY = {a.y[0] - b.y[0], a.y[1] - b.y[1], a.y[2] - b.y[2], 0};
            m.matched = 1;
            M.previousLookAtUsed[p] = true;
            result.lookAtsMatched = true;
        }
    }

    // Runs the stages for one pair of groups. The scratch has to be emptied first and the
    // candidates collected before the three matchers that read them. World transforms, tiles and
    // look-at vectors are looked up in the workload of each group's first projection.
    void matchGroupPair(const std::vector<ProjectionRef>& Gc, const std::vector<ProjectionRef>& Gp) {
        Scratch& s = scratch();
        s.currentCalls.clear();
        s.previousCalls.clear();
        s.worldCandidates.clear();
        s.tileCandidates.clear();
        s.lookAtCandidates.clear();
        s.worldCosts.clear();
        matchViewTransforms(Gc, Gp);
        collectCandidates(Gc, Gp);
        matchWorldTransforms(Gc, Gp);
        matchTiles(Gc[0].workload, Gp[0].workload);
        matchLookAts(Gc[0].workload, Gp[0].workload);
    }

    void matchGroups(const std::vector<std::vector<ProjectionRef>>& current,
                     const std::vector<std::vector<ProjectionRef>>& previous) {
        Scratch& s = scratch();
        s.groupCandidates.clear();
        // Scores every current group against every previous one by how much their view and
        // projection matrices differ. The first member stands for its group, since the rest were
        // admitted for agreeing with it.
        for (std::uint32_t i = 0; i < current.size(); ++i)
            for (std::uint32_t j = 0; j < previous.size(); ++j) {
                const ProjectionRef& a = current[i][0];
                const ProjectionRef& b = previous[j][0];
                const std::uint32_t ta = projectionOf(slots, a).transformsIndex;
                const std::uint32_t tb = projectionOf(slots, b).transformsIndex;
                const float cost = matrixDifference(slots[a.workload].drawData.viewTransforms[ta],
                                                    slots[b.workload].drawData.viewTransforms[tb]) +
                                   matrixDifference(slots[a.workload].drawData.projTransforms[ta],
                                                    slots[b.workload].drawData.projTransforms[tb]);
                s.groupCandidates.push_back({i, j, cost});
            }
        std::stable_sort(s.groupCandidates.begin(), s.groupCandidates.end(),
                         [](const Scratch::GroupCandidate& x, const Scratch::GroupCandidate& y) { return x.cost < y.cost; });
        // matchGroupPair clears the candidates' neighbours in the scratch, so walk a copy.
        const std::vector<Scratch::GroupCandidate> order = s.groupCandidates;
        std::vector<bool> usedCurrent(current.size()), usedPrevious(previous.size());
        for (const Scratch::GroupCandidate& gc : order) {
            if (usedCurrent[gc.current] || usedPrevious[gc.previous]) continue;
            // Both groups are claimed before the workload is checked, so a pair that is then
            // skipped still keeps its previous group from going to a costlier partner.
            usedCurrent[gc.current] = usedPrevious[gc.previous] = true;
            // Only workloads that found a partner in step 2 of the match take part.
            if (!C.workloadMatches[current[gc.current][0].workload].matched) continue;
            matchGroupPair(current[gc.current], previous[gc.previous]);
        }
    }
};

} // namespace

// Two calls get the same key when combiner, modes, triangle count and the sequence of group ids
// agree. Vertex data and matrices are left out, so an object that only moved keeps its key.
std::uint64_t drawCallKey(const Workload& w, const DrawCall& d) {
    std::uint32_t idHash = 0;
    if (d.minWorldTransformIndex <= d.maxWorldTransformIndex) {
        for (std::uint32_t l = d.minWorldTransformIndex; l <= d.maxWorldTransformIndex; ++l) {
            if (l >= w.drawData.worldGroupIndices.size()) break;
            // The multiplication makes the order of the ids count: ids 1, 2 give 2 ^ 33 = 35,
            // while 2, 1 give 1 ^ 66 = 67. A call without transforms keeps 0.
            idHash = worldGroup(w, l).id ^ (idHash * 33u);
        }
    }
    std::uint8_t bytes[28];
    const std::uint32_t words[7] = {std::uint32_t(d.colorCombiner), std::uint32_t(d.colorCombiner >> 32),
                                    std::uint32_t(d.otherMode),     std::uint32_t(d.otherMode >> 32),
                                    d.geometryMode,                 d.triangleCount,
                                    idHash};
    // Written out lowest byte first, so the hash does not depend on the byte order of the machine.
    for (int i = 0; i < 7; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = std::uint8_t(words[i] >> (8 * b));
    return XXH3_64bits(bytes, sizeof bytes);
}

// The order of indices matters, since match pairs the workloads of two frames by their position in
// this list. Clearing matched keeps a rebuilt frame from passing as a matched one until match has
// run.
void GameFrame::build(Workload* slots, const std::uint32_t* indices, std::uint32_t count) {
    matched = false;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    workloadIndices.assign(indices, indices + count);
    for (std::uint32_t wi : workloadIndices) {
        Workload& W = slots[wi];
        for (std::uint32_t i = 0; i < W.framebufferPairCount; ++i) {
            const FramebufferPair& pair = W.framebufferPairs[i];
            for (std::uint32_t k = 0; k < pair.projectionCount; ++k) {
                const Projection& P = pair.projections[k];
                if (P.type != 1 && P.type != 2) continue;
                auto& groups = P.type == 1 ? perspectiveGroups : orthographicGroups;
                const ProjectionRef ref{wi, i, k};
                const Matrix4& V = W.drawData.viewTransforms[P.transformsIndex];
                const Matrix4& Pm = W.drawData.projTransforms[P.transformsIndex];
                bool placed = false;
                for (auto& group : groups) {
                    const ProjectionRef& r0 = group[0];
                    const std::uint32_t t0 = projectionOf(slots, r0).transformsIndex;
                    const Workload& W0 = slots[r0.workload];
                    // A projection is compared with the first member of a group only, so small
                    // differences cannot add up along the group. The first group that fits takes
                    // it.
                    if (samePair(slots, r0, ref) && matrixDifference(W0.drawData.viewTransforms[t0], V) <= 1e-6f &&
                        matrixDifference(W0.drawData.projTransforms[t0], Pm) <= 1e-6f) {
                        group.push_back(ref);
                        placed = true;
                        break;
                    }
                }
                if (!placed) groups.push_back({ref});
            }
        }
    }
    // Only perspective projections receive scene lights, each from its own workload.
    for (const auto& group : perspectiveGroups)
        for (const ProjectionRef& r : group) {
            Workload& W = slots[r.workload];
            Projection& P = W.framebufferPairs[r.pair].projections[r.projection];
            for (const SceneLight& light : W.sceneLights) P.addSceneLight(light);
        }
    workloadMatches.clear();
    // Indexed by workload slot, not by position in the frame, so it needs an entry for each of the
    // four slots. Clearing it first resets the matched flags.
    workloadMatches.resize(4);
}

// R has to be the older frame, with its workloads still in their slots, as their matrices and
// vertices are read here. The uploads returned point into vectors and ranges of the current
// workloads, so those must stay in place until the uploads are done.
MatchResult GameFrame::match(Workload* slots, GameFrame& R) {
    MatchResult result;
    // Lets the next frame take over the histories from this one through previousMatch.
    matched = true;
    Scratch& s = scratch();
    s.velocities.clear();
    Matcher m{slots, *this, R, result};
    // If one frame has more workloads than the other, the surplus stays unmatched, and matchGroups
    // passes over groups that start in it.
    for (std::size_t i = 0; i < workloadIndices.size() && i < R.workloadIndices.size(); ++i) {
        const std::uint32_t wi = workloadIndices[i], wpi = R.workloadIndices[i];
        Workload& W = slots[wi];
        Workload& Wp = slots[wpi];
        WorkloadMatch& M = workloadMatches[wi];
        M.previousWorkload = wpi;
        M.matched = true;
        // The tables are sized for this frame's items and the used flags for the previous frame's,
        // because a pair is looked up from both sides.
        M.viewHistories.assign(W.drawData.viewProjTransforms.size(), TransformHistory());
        M.worldHistories.assign(W.drawData.worldTransforms.size(), TransformHistory());
        M.tileMatches.assign(W.drawData.rdpTiles.size(), TileMatch());
        M.lookAtMatches.assign(W.drawData.lookAts.size(), LookAtMatch());
        M.previousWorldUsed.assign(Wp.drawData.worldTransforms.size(), false);
        M.previousTileUsed.assign(Wp.drawData.rdpTiles.size(), false);
        M.previousLookAtUsed.assign(Wp.drawData.lookAts.size(), false);

        // Group index: the first world transform of each id (ORDER 0) wins.
        W.worldIndexByGroup.clear();
        W.ungroupedWorldIndices.clear();
        for (std::uint32_t l = 0; l < W.drawData.worldTransforms.size() && l < W.drawData.worldGroupIndices.size(); ++l) {
            const MatrixGroup& G = worldGroup(W, l);
            if (G.id == noGroup) continue;
            if (G.id == 0) {
                W.ungroupedWorldIndices.push_back(l);
            } else if (G.ORDER == 0) {
                W.worldIndexByGroup.emplace(G.id, l);
            }
        }
        WorkloadMatch* Mp = m.previousMatch(wpi);
        auto a = W.worldIndexByGroup.begin();
        auto b = Wp.worldIndexByGroup.begin();
        // Merges the two indices in step, which relies on both being sorted by group id. Ids found
        // on one side only are skipped. The older workload's index is not rebuilt here but read as
        // it stands, hence the bounds check before pairing.
        while (a != W.worldIndexByGroup.end() && b != Wp.worldIndexByGroup.end()) {
            if (a->first < b->first) {
                ++a;
            } else if (b->first < a->first) {
                ++b;
            } else {
                if (b->second < M.previousWorldUsed.size()) m.pairWorld(wi, wpi, M, Mp, a->second, b->second);
                ++a;
                ++b;
            }
        }
        for (std::uint32_t l : W.ungroupedWorldIndices) M.worldHistories[l] = TransformHistory();
    }
    m.matchGroups(perspectiveGroups, R.perspectiveGroups);
    m.matchGroups(orthographicGroups, R.orthographicGroups);

    // Waits until all groups are done, because pairing can still resize the velocity vectors and
    // would leave the data pointers taken here dangling.
    if (!s.velocities.empty()) {
        for (const auto& [wi, flags] : s.velocities) {
            Workload& W = slots[wi];
            auto add = [&](std::vector<float>& data, std::uint32_t pair) {
                W.drawBufferRanges[pair] = {0, data.size()};
                result.uploads.push_back({data.data(), &W.drawBufferRanges[pair], 4, 16, {34}, pair});
            };
            if (flags.positions) add(W.drawData.vel, 1);
            if (flags.texcoords) add(W.drawData.tcVel, 3);
        }
        result.velocitiesUploaded = true;
    }
    return result;
}

// One workload with the free camera enabled is enough; a frame without workloads gives false.
bool GameFrame::hasFreeCamera(const Workload* slots) const {
    for (std::uint32_t wi : workloadIndices)
        if (slots[wi].freeCamera.enabled) return true;
    return false;
}

} // namespace Lumra
