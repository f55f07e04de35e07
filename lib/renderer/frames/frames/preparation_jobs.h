#pragma once
// The per-output-frame interpolation jobs of workload processing: the view, world,
// tile and look-at values of one output frame between the previous and the current
// game frame, with the widescreen correction and the free camera applied to views.
// Each fills the workload's interpolation vectors and lists the uploads that replace
// the flush's raw values; processing hands the lists to the jobs' uploaders.
#include "frames/game_frame.h"

#include <vector>

namespace Lumra {

struct JobContext {
    Workload* slots = nullptr;
    GameFrame* current = nullptr;
    GameFrame* previous = nullptr;  // null: no history
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float aspectRatioScale = 1.0f;
};

// Whether processing runs the view job for this output frame.
bool viewJobNeeded(const JobContext& context);

void prepareViewTransforms(const JobContext& context);
std::vector<DrawDataUpload> viewTransformUploads(const JobContext& context);

void prepareWorldTransforms(const JobContext& context);
std::vector<DrawDataUpload> worldTransformUploads(const JobContext& context);

void prepareTiles(const JobContext& context);
std::vector<DrawDataUpload> tileUploads(const JobContext& context);

void prepareLookAts(const JobContext& context);
std::vector<DrawDataUpload> lookAtUploads(const JobContext& context);

// The aspect factor of one projection's x output (exposed for tests).
float projectionAspectFactor(const Workload& w, const FramebufferPair& pair, const Projection& p,
                             float aspectRatioScale);

} // namespace Lumra
