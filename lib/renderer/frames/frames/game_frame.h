#pragma once
// Frame matching: which matrix, tile, look-at vector and vertex of the current game
// frame continues which one of the previous game frame. World transforms with a unique
// matrix-group id are paired by id; everything else through projection groups (equal
// view and projection) and draw calls with equal hashed keys.
#include "frames/transform_history.h"
#include "lumra/core/workload.h"

#include <cstdint>
#include <vector>

namespace Lumra {

struct ProjectionRef {
    std::uint32_t workload = 0, pair = 0, projection = 0;
};

struct alignas(4) TileMatch {
    float delta[4] = {0, 0, 0, 0};
    float previous[4] = {0, 0, 0, 0};
    std::uint8_t matched = 0;
};

struct LookAtMatch {
    float4 deltaX;
    float4 deltaY;
    std::uint8_t matched = 0;
};

struct WorkloadMatch {
    std::vector<TransformHistory> viewHistories;
    std::vector<TransformHistory> worldHistories;
    std::vector<TileMatch> tileMatches;
    std::vector<LookAtMatch> lookAtMatches;
    std::vector<bool> previousWorldUsed, previousTileUsed, previousLookAtUsed;
    std::uint32_t previousWorkload = 0;
    bool matched = false;
};

struct MatchResult {
    bool velocitiesUploaded = false;
    bool tilesMoved = false;
    bool lookAtsMatched = false;
    // The velocity uploads (buffer pairs 1 and 3) for the processing side's uploader.
    std::vector<DrawDataUpload> uploads;
};

class GameFrame {
public:
    std::vector<WorkloadMatch> workloadMatches;
    std::vector<std::vector<ProjectionRef>> perspectiveGroups;
    std::vector<std::vector<ProjectionRef>> orthographicGroups;
    std::vector<std::uint32_t> workloadIndices;
    bool matched = false;

    // slots: the queue's four workloads.
    void build(Workload* slots, const std::uint32_t* indices, std::uint32_t count);
    MatchResult match(Workload* slots, GameFrame& previous);
    bool hasFreeCamera(const Workload* slots) const;
};

// Exposed for tests: the key and packed value of one draw call of a projection.
std::uint64_t drawCallKey(const Workload& w, const DrawCall& call);

} // namespace Lumra
