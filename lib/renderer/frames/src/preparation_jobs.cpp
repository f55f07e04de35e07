/*
 * Builds the blended matrices, tiles and look-at vectors for one output frame and lists the buffer
 * uploads that carry them. Each prepare function reads the current workloads, finds their
 * counterparts through matchOf() and writes the interp and prev arrays in drawData; the upload
 * function of the same kind then points at those arrays, so it must run afterwards. The source
 * arrays are left untouched, which lets the jobs run again with other weights for the next output
 * frame.
 */
#include "frames/preparation_jobs.h"

#include <cmath>

namespace Lumra {

namespace {

// The structured-buffer uploads of the jobs; ranges live in the workload's table so
// they outlive the list.
DrawDataUpload structured(Workload& w, const void* data, std::size_t count, std::uint32_t stride, std::uint32_t pair) {
    // Each pair number has one range per workload, so a second upload with the same number would
    // overwrite the first one's range. The data pointer is borrowed too: the array must not be
    // resized before the upload is consumed.
    w.drawBufferRanges[pair] = {0, count};
    return {data, &w.drawBufferRanges[pair], stride, 4, {}, pair};
}

// Null covers three cases: no previous frame, an index beyond the match table, and a workload
// without a counterpart. Callers then use the current data or leave the workload out.
const WorkloadMatch* matchOf(const JobContext& c, std::uint32_t wi) {
    if (c.previous == nullptr || wi >= c.current->workloadMatches.size()) return nullptr;
    const WorkloadMatch& m = c.current->workloadMatches[wi];
    return m.matched ? &m : nullptr;
}

void scaleRow0(Matrix4& m, float a) {
    for (int col = 0; col < 4; ++col) m(col, 0) *= a;
}

} // namespace

// With an aspect scale of 1, no matched previous frame and no free camera, there is nothing to
// change in the view matrices. The tolerance absorbs rounding in the aspect division.
bool viewJobNeeded(const JobContext& c) {
    if (std::fabs(c.aspectRatioScale - 1.0f) > 1e-6f) return true;
    if (c.previous != nullptr && c.previous->matched) return true;
    return c.current->hasFreeCamera(c.slots);
}

// Returns the horizontal factor that undoes the widening, such as 0.75 for a scale of 4/3, or 1 to
// leave the projection stretched. ASPECT 2 forces the correction and other nonzero values disable
// it; 0 decides from the visible area. The transform index must be valid for viewProjGroupIndices.
float projectionAspectFactor(const Workload& w, const FramebufferPair& pair, const Projection& p,
                             float aspectRatioScale) {
    const std::uint32_t t = p.transformsIndex;
    const auto& d = w.drawData;
    const std::uint8_t aspect = d.matrixGroups[d.viewProjGroupIndices[t]].ASPECT;
    if (aspect == 2) return 1.0f / aspectRatioScale;
    if (aspect != 0) return 1.0f;
    FixedRect r = p.scissorRect;
    if (p.isPerspectiveOrOrthographic() && t < d.viewports.size() && t < d.clipRatios.size()) {
        const RSPViewport& v = d.viewports[t];
        const std::int16_t* ratio = d.clipRatios[t].v;
        // The factor 4 converts to the quarter-pixel units of FixedRect. With translate 160, scale
        // 160 and ratios 1 and -1, the edges are 0 and 1280. A negative scale swaps the corners,
        // hence the min and max below.
        const std::int32_t x0 = std::int32_t(std::lroundf((v.translate[0] - ratio[0] * v.scale[0]) * 4));
        const std::int32_t y0 = std::int32_t(std::lroundf((v.translate[1] - ratio[1] * v.scale[1]) * 4));
        const std::int32_t x1 = std::int32_t(std::lroundf((v.translate[0] - ratio[2] * v.scale[0]) * 4));
        const std::int32_t y1 = std::int32_t(std::lroundf((v.translate[1] - ratio[3] * v.scale[1]) * 4));
        r = r.intersection(FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)));
    }
    if (r.isNull()) return 1.0f;
    // Only a view that spans the full width of the pair's scissor area and is wider than it is
    // tall gets corrected, so insets and narrow panels stay as they are.
    if (!(r.ulx <= pair.scissorArea.ulx && r.lrx >= pair.scissorArea.lrx)) return 1.0f;
    if (!(r.width(true, true) > r.height(true, true))) return 1.0f;
    if (t >= d.viewportOrigins.size() || d.viewportOrigins[t] != 2048) return 1.0f;
    return 1.0f / aspectRatioScale;
}

void prepareViewTransforms(const JobContext& c) {
    for (std::uint32_t wi : c.current->workloadIndices) {
        auto& d = c.slots[wi].drawData;
        // Seeds every entry with current values, because transforms that no visible projection
        // refers to are not visited below but are still uploaded.
        d.interpViewTransforms = d.viewTransforms;
        d.prevViewTransforms = d.viewTransforms;
        d.interpProjTransforms = d.projTransforms;
        d.prevProjTransforms = d.projTransforms;
        d.interpViewProjTransforms = d.viewProjTransforms;
        d.prevViewProjTransforms = d.viewProjTransforms;
    }
    const std::vector<std::vector<ProjectionRef>>* lists[2] = {&c.current->perspectiveGroups,
                                                               &c.current->orthographicGroups};
    for (const auto* groups : lists) {
        for (std::uint32_t g = 0; g < groups->size(); ++g) {
            for (const ProjectionRef& ref : (*groups)[g]) {
                Workload& W = c.slots[ref.workload];
                const FramebufferPair& pair = W.framebufferPairs[ref.pair];
                const Projection& P = pair.projections[ref.projection];
                if (P.scissorRect.isNull()) continue;
                auto& d = W.drawData;
                const std::uint32_t t = P.transformsIndex;

                const WorkloadMatch* M = matchOf(c, ref.workload);
                const TransformHistory* h = nullptr;
                const Matrix4* previousView = nullptr;
                const Matrix4* previousProjection = nullptr;
                // A free camera replaces the game's view, so blending it with the game's previous
                // view would mix unrelated cameras.
                if (M != nullptr && !W.freeCamera.enabled && t < M->viewHistories.size() && M->viewHistories[t].matched) {
                    h = &M->viewHistories[t];
                    const Workload& Wp = c.slots[M->previousWorkload];
                    previousView = &Wp.drawData.viewTransforms[h->previousIndex];
                    previousProjection = &Wp.drawData.projTransforms[h->previousIndex];
                }
                const float a = projectionAspectFactor(W, pair, P, c.aspectRatioScale);

                // Several projections may share one transform. Starting again from the source
                // keeps the aspect factor from being applied twice, which would turn 0.75 into
                // 0.5625.
                d.interpViewTransforms[t] = d.viewTransforms[t];
                d.interpProjTransforms[t] = d.projTransforms[t];
                d.interpViewProjTransforms[t] = d.viewProjTransforms[t];
                // Group positions restart at 0 in the second list, so g alone does not identify
                // the group and the type is tested too.
                if (W.freeCamera.enabled && P.type == 1 && g == W.freeCamera.groupPosition) {
                    d.interpViewTransforms[t] = W.freeCamera.view;
                    d.interpProjTransforms[t] = W.freeCamera.projection;
                }
                scaleRow0(d.interpProjTransforms[t], a);
                if (h != nullptr) {
                    // A copy is needed because the next call overwrites this entry, while the prev
                    // matrix still has to blend towards the unblended view.
                    const Matrix4 C = d.interpViewTransforms[t];
                    h->interpolate(d.interpViewTransforms[t], c.curFrameWeight, *previousView, C, true);
                    h->interpolate(d.prevViewTransforms[t], c.prevFrameWeight, *previousView, C, true);
                    if (h->interpolateTranslation || h->interpolateRotation) {
                        Matrix4 previous = *previousProjection;
                        // The previous projection is stored unscaled. It needs the same factor as
                        // the current one, or the picture would change width during the blend.
                        scaleRow0(previous, a);
                        const Matrix4 current = d.interpProjTransforms[t];
                        d.interpProjTransforms[t] = lerpMatrix(previous, current, c.curFrameWeight);
                        d.prevProjTransforms[t] = lerpMatrix(previous, current, c.prevFrameWeight);
                    } else {
                        d.prevProjTransforms[t] = d.interpProjTransforms[t];
                    }
                } else {
                    // Without history both matrices are equal, so the view shows no motion between
                    // the two weights.
                    d.prevViewTransforms[t] = d.interpViewTransforms[t];
                    d.prevProjTransforms[t] = d.interpProjTransforms[t];
                }
                // The view applies first.
                d.interpViewProjTransforms[t] = multiplyMatrices(d.interpViewTransforms[t], d.interpProjTransforms[t]);
                d.prevViewProjTransforms[t] = multiplyMatrices(d.prevViewTransforms[t], d.prevProjTransforms[t]);
            }
        }
    }
}

std::vector<DrawDataUpload> viewTransformUploads(const JobContext& c) {
    std::vector<DrawDataUpload> list;
    for (std::uint32_t wi : c.current->workloadIndices) {
        Workload& W = c.slots[wi];
        // The count comes from the source array and fits the interpolated one only once
        // prepareViewTransforms() has copied it.
        list.push_back(structured(W, W.drawData.interpViewProjTransforms.data(), W.drawData.viewProjTransforms.size(), 64, 24));
    }
    return list;
}

void prepareWorldTransforms(const JobContext& c) {
    for (std::uint32_t wi : c.current->workloadIndices) {
        Workload& W = c.slots[wi];
        auto& d = W.drawData;
        d.prevWorldTransforms.clear();
        d.invTWorldTransforms.clear();
        d.interpWorldTransforms.clear();
        const WorkloadMatch* M = matchOf(c, wi);
        // Appends one entry to each array per source transform, matched or not, so index l means
        // the same in all of them.
        for (std::uint32_t l = 0; l < d.worldTransforms.size(); ++l) {
            const Matrix4& C = d.worldTransforms[l];
            Matrix4 m = C;
            if (M != nullptr && l < M->worldHistories.size() && M->worldHistories[l].matched) {
                const TransformHistory& h = M->worldHistories[l];
                // Reads the earlier workload's source transform rather than its blended one, so
                // blending errors do not build up from frame to frame.
                const Matrix4& Q = c.slots[M->previousWorkload].drawData.worldTransforms[h.previousIndex];
                Matrix4 previous;
                h.interpolate(previous, c.prevFrameWeight, Q, C, true);
                h.interpolate(m, c.curFrameWeight, Q, C, true);
                d.prevWorldTransforms.push_back(previous);
            } else {
                d.prevWorldTransforms.push_back(C);
            }
            d.interpWorldTransforms.push_back(m);
            // Derived from the blended matrix, so normals agree with the geometry drawn at this
            // weight.
            d.invTWorldTransforms.push_back(transposeMatrix(inverseMatrix(m)));
        }
    }
}

std::vector<DrawDataUpload> worldTransformUploads(const JobContext& c) {
    std::vector<DrawDataUpload> list;
    for (std::uint32_t wi : c.current->workloadIndices) {
        Workload& W = c.slots[wi];
        auto& d = W.drawData;
        const std::size_t n = d.worldTransforms.size();
        // Testing for a previous frame is enough here, since unmatched workloads hold plain copies
        // in the interpolated arrays. The inverse transposes are uploaded in either case, so
        // prepareWorldTransforms() must run even without a previous frame.
        const bool history = c.previous != nullptr;
        list.push_back(structured(W, history ? d.interpWorldTransforms.data() : d.worldTransforms.data(), n, 64, 23));
        list.push_back(structured(W, history ? d.prevWorldTransforms.data() : d.worldTransforms.data(), n, 64, 25));
        list.push_back(structured(W, d.invTWorldTransforms.data(), n, 64, 26));
    }
    return list;
}

void prepareTiles(const JobContext& c) {
    if (c.previous == nullptr) return;
    for (std::uint32_t wi : c.current->workloadIndices) {
        const WorkloadMatch* M = matchOf(c, wi);
        if (M == nullptr) continue;
        auto& d = c.slots[wi].drawData;
        // Starting from the source tiles keeps the blend of an earlier output frame out of this
        // one.
        d.interpRdpTiles = d.rdpTiles;
        for (std::size_t i = 0; i < d.interpRdpTiles.size() && i < M->tileMatches.size(); ++i) {
            const TileMatch& m = M->tileMatches[i];
            if (!m.matched) continue;
            RDPTile& t = d.interpRdpTiles[i];
            float* k[4] = {&t.uls, &t.ult, &t.lrs, &t.lrt};
            // Moves each tile edge from its previous value to the current one: from 8 to 16 at
            // weight 0.25 gives 10.
            for (int j = 0; j < 4; ++j) *k[j] = (*k[j] - m.previous[j]) * c.curFrameWeight + m.previous[j];
        }
    }
}

std::vector<DrawDataUpload> tileUploads(const JobContext& c) {
    std::vector<DrawDataUpload> list;
    if (c.previous == nullptr) return list;
    for (std::uint32_t wi : c.current->workloadIndices) {
        // Repeats the test in prepareTiles(), because the interpolated tiles of an unmatched
        // workload were not refreshed for this frame.
        if (matchOf(c, wi) == nullptr) continue;
        Workload& W = c.slots[wi];
        list.push_back(structured(W, W.drawData.interpRdpTiles.data(), W.drawData.rdpTiles.size(), 64, 17));
    }
    return list;
}

void prepareLookAts(const JobContext& c) {
    if (c.previous == nullptr) return;
    for (std::uint32_t wi : c.current->workloadIndices) {
        const WorkloadMatch* M = matchOf(c, wi);
        if (M == nullptr) continue;
        auto& d = c.slots[wi].drawData;
        d.interpLookAts = d.lookAts;
        // The match stores the change since the previous frame, so the blend steps back from the
        // current vector. At weight 0.25, a component of 1.0 with delta 0.4 becomes 1.0 - 0.75 *
        // 0.4 = 0.7; at weight 1 it stays unchanged.
        const float back = 1.0f - c.curFrameWeight;
        for (std::size_t i = 0; i < d.interpLookAts.size() && i < M->lookAtMatches.size(); ++i) {
            const LookAtMatch& m = M->lookAtMatches[i];
            if (!m.matched) continue;
            RSPLookAt& l = d.interpLookAts[i];
            for (int j = 0; j < 3; ++j) {
                l.x[j] -= back * m.deltaX[j];
                l.y[j] -= back * m.deltaY[j];
            }
        }
    }
}

std::vector<DrawDataUpload> lookAtUploads(const JobContext& c) {
    std::vector<DrawDataUpload> list;
    if (c.previous == nullptr) return list;
    for (std::uint32_t wi : c.current->workloadIndices) {
        // Unmatched workloads are left out for the same reason as in tileUploads().
        if (matchOf(c, wi) == nullptr) continue;
        Workload& W = c.slots[wi];
        list.push_back(structured(W, W.drawData.interpLookAts.data(), W.drawData.lookAts.size(), 24, 22));
    }
    return list;
}

} // namespace Lumra
