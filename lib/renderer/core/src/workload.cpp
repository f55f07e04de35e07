/*
 * Collects one workload's draw data and groups its draw calls, first by framebuffer pair, then by
 * projection. Workload::begin clears the previous contents; after that addFramebufferPair,
 * addProjection and addDrawCall fill the pairs, each count marking how much of its reused array is
 * valid. For the GPU side, updateDrawBufferCounters closes the ranges of new entries,
 * buildUploadList describes them, and resetDrawBufferCounters marks them as taken. Storage is kept
 * between workloads, so stale entries must be reset or overwritten before they are used again.
 */
#include "lumra/core/workload.h"

namespace Lumra {

namespace {

// Grow-only arrays keep their entries and count the valid ones apart.
template <typename T>
void growTo(std::vector<T>& v, std::size_t n) {
    // Reserving double makes calls that add one entry at a time reallocate rarely: needing 5 with
    // room for 4 reserves 10.
    if (v.capacity() < n) v.reserve(2 * n);
    // The size never shrinks here, so callers must go by their own count and not by size().
    if (v.size() < n) v.resize(n);
}

template <typename T>
void clearKeep(std::vector<T>& v) {
    // clear() leaves the capacity alone, so refilling to a similar size needs no new allocation.
    v.clear();
}

} // namespace

void DrawData::reset() {
    clearKeep(pos), clearKeep(vel), clearKeep(tc), clearKeep(tcVel), clearKeep(colNorm);
    clearKeep(viewProjIndices), clearKeep(worldIndices), clearKeep(fogIndices), clearKeep(lightIndices);
    clearKeep(lightCounts), clearKeep(lookAtIndices), clearKeep(faceIndices), clearKeep(modifyPos);
    clearKeep(transformedPos), clearKeep(screenPos), clearKeep(rdpParams), clearKeep(materials);
    clearKeep(shaderDescriptions), clearKeep(viewTransforms), clearKeep(projTransforms);
    clearKeep(viewProjTransforms), clearKeep(interpViewTransforms), clearKeep(interpProjTransforms);
    clearKeep(interpViewProjTransforms), clearKeep(prevViewTransforms), clearKeep(prevProjTransforms);
    clearKeep(prevViewProjTransforms), clearKeep(worldTransforms), clearKeep(prevWorldTransforms);
    clearKeep(invTWorldTransforms), clearKeep(interpWorldTransforms), clearKeep(rdpTiles);
    clearKeep(interpRdpTiles), clearKeep(gpuTiles), clearKeep(callTiles), clearKeep(viewports);
    clearKeep(clipRatios), clearKeep(viewportOrigins), clearKeep(fogs), clearKeep(lights), clearKeep(lookAts);
    clearKeep(interpLookAts), clearKeep(loadOperations), clearKeep(triPos), clearKeep(triTc), clearKeep(triCol);
    clearKeep(matrixGroups), clearKeep(worldGroupIndices), clearKeep(viewProjGroupIndices);
    clearKeep(worldSegmentedAddresses), clearKeep(worldPhysicalAddresses), clearKeep(worldVertexStarts);

    // From here on, entry 0 of these arrays gets a default, so index 0 is valid before anything is
    // added. Code that appends gets index 1 first.
    clipRatios.push_back({{1, 1, -1, -1}});
    viewports.push_back({{1, 1, 1}, {0, 0, 0}});
    viewTransforms.push_back(Matrix4::identity());
    projTransforms.push_back(Matrix4::identity());
    viewProjTransforms.push_back(Matrix4::identity());
    worldTransforms.push_back(Matrix4::identity());
    matrixGroups.push_back({0xFFFFFFFFu, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0});
    worldGroupIndices.push_back(0);
    viewProjGroupIndices.push_back(0);
    worldSegmentedAddresses.push_back(0);
    worldPhysicalAddresses.push_back(0);
    worldVertexStarts.push_back(0);
    viewportOrigins.push_back(0);
}

std::uint64_t grownBufferCapacity(std::uint64_t required) {
    const std::uint64_t grown = required * 3 / 2;
    // Rounds up to a multiple of 256 after adding half as much again: 1000 becomes 1500, then
    // 1536. Zero stays zero.
    return (grown + 255) / 256 * 256;
}

const char* flushReasonText(std::uint32_t reason) {
    switch (reason) {
    case 1: return "The next framebuffer pair samples from this color image.";
    case 2: return "The next framebuffer pair samples from this depth image.";
    case 3: return "The color image was changed.";
    case 4: return "The depth image was changed.";
    case 5: return "All display lists were processed.";
    // Also covers 0, the value FramebufferPair::reset gives flushReason.
    default: return "No valid reason provided.";
    }
}

bool isUnitTexelStep(const DrawCall& call) {
    auto unit = [](std::int16_t step) {
        // The unsigned cast lets -1024 compare equal to 0xFC00; as a signed value it would not.
        // Both axes must pass, but their signs may differ.
        const auto raw = static_cast<std::uint16_t>(step);
        return raw == 1024 || raw == 0xFC00;
    };
    return unit(call.rectDsdx) && unit(call.rectDtdy);
}

void Projection::reset() {
    type = 0;
    transformsIndex = 0;
    drawCallCount = 0;
    sceneLightCount = 0;
    scissorRect.reset();
    // The counts above are already zero, so they decide what is valid whatever storage the lists
    // retain.
    resetLists();
}

void Projection::addDrawCall(const DrawCall& call) {
    drawCallCount += 1;
    growTo(drawCalls, drawCallCount);
    // The slot may hold a call from earlier use, so it is overwritten whole.
    drawCalls[drawCallCount - 1] = call;
    // A null scissor adds nothing to the projection's merged area, though the call itself is still
    // stored and counted.
    if (!call.scissor.isNull()) scissorRect.merge(call.scissor);
}

void Projection::addSceneLight(const SceneLight& light) {
    sceneLightCount += 1;
    growTo(sceneLights, sceneLightCount);
    sceneLights[sceneLightCount - 1] = light;
}

void FramebufferPair::reset() {
    colorIsDepth = 0;
    flushReason = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = depthWrite = framebufferWriteNeeded = false;
    // Starts true because addDrawCall can only clear it; a pair without draw calls therefore also
    // reads as true.
    onlyFillRectangles = true;
    ditherCounts = {};
    scissorArea.reset();
    drawColorRect.reset();
    drawDepthRect.reset();
    discardedAddresses.clear();
    startOperations.clear();
    endOperations.clear();
}

void FramebufferPair::addDrawCall(const DrawCall& call) {
    Projection& projection = lastProjection();
    projection.addDrawCall(call);
    const std::uint32_t low = call.otherModeLow();
    const std::uint32_t high = call.otherModeHigh();
    // Both depth flags are sticky: one call with the bit set marks the whole pair until the next
    // reset.
    depthRead = depthRead || ((low >> 4) & 1);
    depthWrite = depthWrite || ((low >> 5) & 1);
    // One call outside a type 3 projection, or with a value other than 3 in bits 20 and 21, turns
    // this off for the rest of the pair.
    onlyFillRectangles = onlyFillRectangles && projection.type == 3 && ((high >> 20) & 3) == 3;
    drawCallCount += 1;
    // Bits 6 and 7 choose one of four counters; a high word of 0x00300080 raises counter 2.
    ditherCounts[(high >> 6) & 3] += 1;
}

bool FramebufferPair::findLastProjection(std::uint32_t transformsIndex, std::uint32_t type) const {
    if (projectionCount == 0) return false;
    // Only the newest projection is compared. Going back to an earlier one is reported as not
    // found, which lets the caller open a new projection and keep the drawing order.
    const Projection& last = projections[projectionCount - 1];
    return last.transformsIndex == transformsIndex && last.type == type;
}

std::uint32_t FramebufferPair::addProjection(std::uint32_t transformsIndex, std::uint32_t type) {
    projectionCount += 1;
    growTo(projections, projectionCount);
    Projection& p = projections[projectionCount - 1];
    // The entry may be left over from an earlier pair, so its counts and scissor must be cleared
    // before the new values are set. Growing the array can move it, so callers get an index and
    // not a reference.
    p.reset();
    p.transformsIndex = transformsIndex;
    p.type = type;
    return projectionCount - 1;
}

bool FramebufferPair::isEmpty() const {
    // Projections without draw calls do not count, so a pair holding only those is still empty and
    // may be reused.
    return drawCallCount == 0 && startOperations.empty() && endOperations.empty();
}

bool FramebufferPair::rectangleBlendCheck() const {
    // The result is false only for a pair whose single draw call sits in a type 3 projection and
    // matches one of the bit patterns below.
    if (drawCallCount != 1) return true;
    for (std::uint32_t i = 0; i < projectionCount; ++i) {
        const Projection& p = projections[i];
        if (p.type != 3 || p.drawCallCount == 0) continue;
        const DrawCall& call = p.drawCalls[0];
        const std::uint32_t low = call.otherModeLow();
        const std::uint32_t high = call.otherModeHigh();
        int cycles = 0;
        switch ((high >> 20) & 3) {
        case 0: cycles = 1; break;
        case 1: cycles = 2; break;
        default: cycles = 0; break;
        }
        // Bit 14 clear takes one cycle off the check: a one-cycle call is then skipped, and a
        // two-cycle call is tested against the first pattern only.
        if (!((low >> 14) & 1) && cycles > 0) cycles -= 1;
        if (cycles == 0) continue;
        // For example, low 0x0C844000 with high 0 keeps one cycle and matches here, giving false.
        if ((low & 0x0CCC0000u) == 0x0C840000u) return false;
        if (cycles > 1 && (low & 0x03330000u) == 0x03210000u) return false;
    }
    return true;
}

void Workload::begin(std::uint64_t number) {
    // Must come before the assignment, because reset zeroes beginNumber.
    reset();
    beginNumber = number;
}

void Workload::reset() {
    beginNumber = 0;
    framebufferPairCount = 0;
    endedFramebufferPairs = 0;
    drawCallCount = 0;
    gameFrameRate = 0;
    workloadId = 0;
    vertexTestIndexCount = 0;
    ditherNoiseStrength = 1.0f;
    messages.clear();
    drawCallGroups.clear();
    sceneLights.clear();
    clearPoolUsage(texturePool);
    ramData.clear();
    worldIndexByGroup.clear();
    worldIndexByAddress.clear();
    // Pair 0 exists even while the count is zero. Later pairs are reset when addFramebufferPair
    // hands them out.
    growTo(framebufferPairs, 1);
    framebufferPairs[0].reset();
    drawData.reset();
    // The ranges must return to zero along with the arrays, or begin would point past the new,
    // shorter contents.
    drawBufferRanges = {};
    for (int i = 0; i < 6; ++i) outputBuffers[i].used = 0;
}

bool Workload::addFramebufferPair(std::uint32_t colorAddress, std::uint8_t colorFormat, std::uint8_t colorSize,
                                  std::uint16_t colorWidth, std::uint32_t depthAddress) {
    bool appended = true;
    // A last pair that received no work is taken over, so changing the target twice without
    // drawing leaves one pair. The false result tells the caller that the count did not grow.
    if (framebufferPairCount > 0 && framebufferPairs[framebufferPairCount - 1].isEmpty()) {
        appended = false;
    } else {
        framebufferPairCount += 1;
        growTo(framebufferPairs, framebufferPairCount);
    }
    FramebufferPair& pair = framebufferPairs[framebufferPairCount - 1];
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFormat = colorFormat;
    pair.colorSize = colorSize;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return appended;
}

void Workload::updateDrawBufferCounters() {
    const DrawData& d = drawData;
    // The order is fixed: position i here is range i, and buildUploadList picks ranges by the same
    // numbers, such as 18 for rdpTiles. A new array must be added in step in both places.
    const std::size_t counts[drawBufferRangeCount] = {
        d.pos.size(),          d.vel.size(),          d.tc.size(),           d.tcVel.size(),
        d.colNorm.size(),      d.viewProjIndices.size(), d.worldIndices.size(), d.fogIndices.size(),
        d.lightIndices.size(), d.lightCounts.size(),  d.lookAtIndices.size(), d.faceIndices.size(),
        d.modifyPos.size(),    d.rdpParams.size(),    d.materials.size(),    d.shaderDescriptions.size(),
        d.viewProjTransforms.size(), d.worldTransforms.size(), d.rdpTiles.size(), d.gpuTiles.size(),
        d.callTiles.size(),    d.viewports.size(),    d.fogs.size(),         d.lights.size(),
        d.lookAts.size(),      d.loadOperations.size(), d.triPos.size(),     d.triTc.size(),
        d.triCol.size()};
    for (std::uint32_t i = 0; i < drawBufferRangeCount; ++i) drawBufferRanges[i].end = counts[i];
}

void Workload::resetDrawBufferCounters() {
    // Run this only once the pending ranges have been used, since it empties them; the next update
    // then covers just the entries appended later.
    for (UploadRange& r : drawBufferRanges) r.begin = r.end;
}

std::vector<DrawDataUpload> Workload::buildUploadList(bool accelerationInputs) {
    DrawData& d = drawData;
    auto& r = drawBufferRanges;
    const std::uint32_t faceFlags = 6 | (accelerationInputs ? 64 : 0);
    // The data pointers go stale when an array reallocates, so build the list after the last
    // append. The ranges are passed by address and show later counter updates. From
    // shaderDescriptions on, the last number no longer equals the range index.
    return {
        {d.pos.data(), &r[0], 4, 16, {34}, 0},
        {d.vel.data(), &r[1], 4, 16, {34}, 1},
        {d.tc.data(), &r[2], 4, 16, {34}, 2},
        {d.tcVel.data(), &r[3], 4, 16, {34}, 3},
        {d.colNorm.data(), &r[4], 1, 20, {51, 53}, 4},
        {d.viewProjIndices.data(), &r[5], 2, 20, {46}, 5},
        {d.worldIndices.data(), &r[6], 2, 20, {46}, 6},
        {d.fogIndices.data(), &r[7], 2, 20, {46}, 7},
        {d.lightIndices.data(), &r[8], 2, 20, {46}, 8},
        {d.lightCounts.data(), &r[9], 1, 20, {51}, 9},
        {d.lookAtIndices.data(), &r[10], 2, 20, {46}, 10},
        {d.faceIndices.data(), &r[11], 4, faceFlags, {}, 11},
        {d.modifyPos.data(), &r[12], 4, 16, {35}, 12},
        {d.rdpParams.data(), &r[13], 128, 4, {}, 13},
        {d.shaderDescriptions.data(), &r[15], 20, 4, {}, 16},
        {d.rdpTiles.data(), &r[18], 64, 4, {}, 17},
        {d.viewports.data(), &r[21], 24, 4, {}, 19},
        {d.fogs.data(), &r[22], 8, 4, {}, 20},
        {d.lights.data(), &r[23], 48, 4, {}, 21},
        {d.lookAts.data(), &r[24], 24, 4, {}, 22},
        {d.triPos.data(), &r[26], 4, 1, {}, 27},
        {d.triTc.data(), &r[27], 4, 1, {}, 28},
        {d.triCol.data(), &r[28], 4, 1, {}, 29},
    };
}

void Workload::resizeGPUBuffers(bool accelerationInputs) {
    const std::uint64_t n = drawData.worldIndices.size();
    const std::uint64_t t = vertexTestIndexCount;
    const struct {
        std::uint64_t required;
        std::uint32_t flags;
    } needs[7] = {{16 * n, 1}, {8 * n, 1}, {16 * n, 1}, {16 * n, accelerationInputs ? 64u : 0u},
                  {16 * n, 0}, {16 * n, 0}, {4 * t, 6}};
    for (int i = 0; i < 7; ++i) {
        OutputBuffer& b = outputBuffers[i];
        // A buffer that is large enough keeps its capacity, flags and use count. A need of zero
        // also ends here.
        if (b.capacity >= needs[i].required) continue;
        // The contents are not kept: the GPU side recreates the buffer at this capacity.
        b.capacity = grownBufferCapacity(needs[i].required);
        b.flags = needs[i].flags | 4 | 512;
        b.used = 0;
    }
}

void Workload::resetScreenBufferUse() {
    // Buffers 0 to 2 are released apart from 3 to 5, so one group can be written again while the
    // other's contents still count. Buffer 6 belongs to neither group.
    for (int i = 0; i < 3; ++i) outputBuffers[i].used = 0;
}

void Workload::resetWorldBufferUse() {
    for (int i = 3; i < 6; ++i) outputBuffers[i].used = 0;
}

} // namespace Lumra
