// RSP state, segments, matrices, the published transforms and matrix groups, the
// viewport and the geometry and other modes.
#include "lumra/rsp/rsp.h"

#include "lumra/core/draw_attribute.h"
#include "lumra/core/gbi.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "rsp_memory.h"

#include <cmath>
#include <cstring>

namespace Lumra {

using rsp_detail::readConsole;
using rsp_detail::s16;

// The values are matched to MatrixGroup's fields by position, so inserting or reordering fields
// there silently changes these defaults. The first one is the id.
MatrixGroup RSP::defaultMatrixGroup() { return MatrixGroup{0xFFFFFFFFu, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0}; }

RSP::RSP(State* owner) : state(owner) {
    // Fills all levels once. A later reset restores only the bottom entry, which is enough because
    // setMatrixGroup overwrites a level when it pushes.
    modelViewGroupStack.fill(defaultMatrixGroup());
    projectionGroupStack.fill(defaultMatrixGroup());
    reset();
}

void RSP::reset() {
    // One rather than zero, because the top is read at size minus one without a check.
    modelViewStackSize = projectionStackSize = viewportStackSize = geometryModeStackSize = otherModeStackSize = 1;
    modelViewStack = {};
    modelViewSegmentedAddress = {};
    modelViewPhysicalAddress = {};
    for (auto& v : vertexBuffer) v = {};
    // Only the bottom level needs clearing: pushProjectionMatrix copies each level from the one
    // below before it is used.
    projectionViewStack[0] = projectionProjStack[0] = projectionStack[0] = projectionInverseStack[0] = Matrix4{};
    vertexIndices = {};
    usedVertices.reset();
    std::memset(lights, 0, sizeof lights);
    segments = {};
    viewProjIndex = worldIndex = fogIndex = lightIndex = lookAtIndex = 0;
    lightCount = 0;
    projectionChanged = projectionInverseValid = viewportChanged = false;
    modelViewProjection = Matrix4{};
    modelViewChanged = forcedMatrix = false;
    projectionIndex = -1;
    viewportStack[0] = RSPViewport{};
    clipRatio = {1, 1, -1, -1};
    numLights = 0;
    fogRecordIndex = lightRecordStart = lightRecordCount = lookAtRecordIndex = 0;
    colorIndexBase = 0;
    fogChanged = true;
    lightsChanged = false;
    lookAtChanged = true;
    lookAtX = lookAtY = float3{};
    // OtherMode declares low first, so the constant lands in high. setOtherMode takes its
    // arguments in the opposite order.
    otherModeStack[0] = {0, 0x00080CFF};
    geometryModeStack[0] = 0x00800000;
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    fogMultiplier = fogOffset = 0;
    resetExtended();
    // Has to follow the reset of the geometry mode stack, whose top it copies into the state's
    // inputs.
    syncGeometryMode();
}

void RSP::resetExtended() {
    viewportOrigin = 0x800;
    viewportOffsetX = viewportOffsetY = 0;
    viewportOrigins[0] = 0x800;
    vertexTestMode = 0;
    vertexTestIndex = 0;
    modelViewGroupStack[0] = projectionGroupStack[0] = defaultMatrixGroup();
    modelViewGroupStackSize = projectionGroupStackSize = 1;
    modelViewGroupChanged = projectionGroupChanged = false;
    modelViewGroupIndex = projectionGroupIndex = 0;
    // Identity matrices leave the products formed in addProjection and publishWorldTransform
    // unchanged until an extended matrix is loaded.
    extViewMatrix = extProjMatrix = extCombined = Matrix4::identity();
    extViewInverse = extProjInverse = extCombinedInverse = Matrix4::identity();
    vertexOverrideData = {};
    vertexOverrideBase = {};
    vertexOverrideEnabled = {};
    forceBranch = false;
}

void RSP::setGBI(const GBI& gbi) {
    // Looks a key up without inserting it. An absent key gives zero, a mask that matches no bit.
    auto constant = [&gbi](std::uint32_t key) {
        auto it = gbi.constants.find(key);
        return it == gbi.constants.end() ? 0u : it->second;
    };
    cullBothMask = constant(CullBoth);
    cullFrontMask = constant(CullFront);
    mtxProjectionBit = constant(MtxProjection);
    mtxLoadBit = constant(MtxLoad);
    mtxPushBit = constant(MtxPush);
    shadingSmoothMask = constant(ShadingSmooth);
    noN = gbi.flags.noN != 0;
}

bool RSP::pointLightingMicrocode() const {
    // Without an interpreter or a current GBI the answer is false.
    const GBI* gbi = state->interpreter != nullptr ? state->interpreter->currentGBI() : nullptr;
    return gbi != nullptr && gbi->pointLighting != 0;
}

// Dereferences the workload unchecked, so callers need one in place.
DrawData& RSP::data() { return state->workload->drawData; }

// Segments

void RSP::setSegment(std::uint32_t index, std::uint32_t base) { segments[index & 0xF] = base; }

// Bits 24 to 27 choose the segment and the low 24 bits are the offset: with segment 6 at
// 0x00200000, 0x06001000 becomes 0x00201000. With extended RDRAM, an address that has its top bit
// set is already resolved and passes through.
std::uint32_t RSP::fromSegmented(std::uint32_t address) {
    if ((address & 0x80000000u) && state->extendedRDRAM) return address;
    return segments[(address >> 24) & 0xF] + (address & 0xFFFFFF);
}

std::uint32_t RSP::fromSegmentedMasked(std::uint32_t address) {
    const std::uint32_t r = fromSegmented(address);
    // The test is on the resolved address, so a segment base with the top bit set counts as
    // extended too. Such an address loses only that bit; others are cut to 24 bits and 8-byte
    // alignment, as 0x00201004 to 0x00201000.
    if ((r & 0x80000000u) && state->extendedRDRAM) return r & 0x7FFFFFFF;
    return r & 0xFFFFF8;
}

std::uint32_t RSP::fromSegmentedMaskedWord(std::uint32_t address) {
    const std::uint32_t r = fromSegmented(address);
    if ((r & 0x80000000u) && state->extendedRDRAM) return r & 0x7FFFFFFF;
    return r & 0xFFFFFC;
}

// Matrices

void RSP::matrix(std::uint32_t address, std::uint8_t params) {
    const std::uint32_t a = fromSegmentedMasked(address);
    const std::uint8_t* p = state->rdramPointer(a, 64);
    // An address without 64 readable bytes drops the command, and neither the stacks nor the flags
    // change.
    if (p == nullptr) return;
    // Passes on the segmented address, not the resolved one, because applyMatrix records both
    // forms.
    applyMatrix(fixedMatrixToFloat(reinterpret_cast<const std::uint16_t*>(p)), address, params);
}

void RSP::matrixFloat(std::uint32_t address, std::uint8_t params) {
    const std::uint8_t* p = state->rdramPointer(fromSegmentedMasked(address), 64);
    if (p == nullptr) return;
    Matrix4 m;
    // The floats are copied as they lie in memory, with none of the fixed-point conversion that
    // matrix() does.
    std::memcpy(m.data(), p, 64);
    applyMatrix(m, address, params);
}

void RSP::applyMatrix(const Matrix4& m, std::uint32_t address, std::uint8_t params) {
    // The push bit is not looked at on this branch; the projection stack grows only through
    // pushProjectionMatrix.
    if (params & mtxProjectionBit) {
        const int top = projectionStackSize - 1;
        if (params & mtxLoadBit) {
            projectionStack[top] = m;
            // A game may load view and projection as one matrix. Such a matrix is split by
            // estimate, while a regular one is taken as pure projection with an identity view.
            if (isIrregularProjection(m)) {
                const ViewProjection split = estimateViewProjection(m);
                projectionViewStack[top] = split.view;
                projectionProjStack[top] = split.projection;
            } else {
                projectionProjStack[top] = m;
                projectionViewStack[top] = Matrix4::identity();
            }
        } else {
            // The new matrix is the first factor, just as the model-view comes before the
            // projection in computeModelViewProjection, so it acts on a vertex before what the
            // stack already holds.
            projectionStack[top] = multiplyMatrices(m, projectionStack[top]);
            // An affine factor is taken as camera movement and joins the view part. A non-affine
            // one belongs to the projection, and so does an identity, which changes neither part.
            if (!isAffine(m) || isIdentity(m))
                projectionProjStack[top] = multiplyMatrices(m, projectionProjStack[top]);
            else
                projectionViewStack[top] = multiplyMatrices(m, projectionViewStack[top]);
        }
        projectionSegmentedAddress[top] = address;
        projectionPhysicalAddress[top] = fromSegmentedMasked(address);
        projectionChanged = true;
        projectionInverseValid = false;
    } else {
        // Entry 32 is the last. On a full stack the push is skipped, but the matrix is still
        // loaded into or multiplied onto the top.
        if ((params & mtxPushBit) && modelViewStackSize <= 31) {
            modelViewStackSize += 1;
            const int top = modelViewStackSize - 1;
            modelViewStack[top] = modelViewStack[top - 1];
            modelViewSegmentedAddress[top] = modelViewSegmentedAddress[top - 1];
            modelViewPhysicalAddress[top] = modelViewPhysicalAddress[top - 1];
        }
        const int top = modelViewStackSize - 1;
        modelViewStack[top] = (params & mtxLoadBit) ? m : multiplyMatrices(m, modelViewStack[top]);
        modelViewSegmentedAddress[top] = address;
        modelViewPhysicalAddress[top] = fromSegmentedMasked(address);
    }
    // Set on the projection branch too, since the combined matrix depends on both stacks and is
    // recomputed only when this flag is up.
    modelViewChanged = true;
}

void RSP::popMatrix(std::uint32_t count) {
    // Stops at the bottom entry however large count is, and raises the flag only if something was
    // popped.
    for (std::uint32_t i = 0; i < count && modelViewStackSize > 1; ++i) {
        modelViewStackSize -= 1;
        modelViewChanged = true;
    }
}

void RSP::pushProjectionMatrix() {
    // The new top equals the old one, so no changed flag is needed. The inverse is copied along
    // with it, which keeps projectionInverseValid true for the new level.
    if (projectionStackSize > 15) return;
    const int top = projectionStackSize - 1;
    projectionViewStack[top + 1] = projectionViewStack[top];
    projectionProjStack[top + 1] = projectionProjStack[top];
    projectionStack[top + 1] = projectionStack[top];
    projectionInverseStack[top + 1] = projectionInverseStack[top];
    projectionSegmentedAddress[top + 1] = projectionSegmentedAddress[top];
    projectionPhysicalAddress[top + 1] = projectionPhysicalAddress[top];
    projectionStackSize += 1;
}

void RSP::popProjectionMatrix() {
    if (projectionStackSize <= 1) return;
    projectionStackSize -= 1;
    // The uncovered matrix differs from the published one, and the cached inverse was tracked for
    // the level just removed. Clearing the flag forces a fresh inverse when one is next needed.
    modelViewChanged = projectionChanged = true;
    projectionInverseValid = false;
}

void RSP::insertMatrixWord(std::uint32_t offset, std::uint32_t value) {
    // The shift by 128 lays three 64-byte matrices in a row: model-view at 0, projection at 64 and
    // the combined matrix at 128. Offset 0 thus reaches the combined matrix and 0xFF80 wraps round
    // to the start of the model-view.
    std::uint32_t o = (offset + 128) & 0xFFFF;
    if (o > 191) return;
    Matrix4* target;
    if (o >= 128) {
        o -= 128;
        target = &modelViewProjection;
        forcedMatrix = true;
    } else if (o >= 64) {
        o -= 64;
        target = &projectionStack[projectionStackSize - 1];
        projectionChanged = true;
        projectionInverseValid = false;
    } else {
        target = &modelViewStack[modelViewStackSize - 1];
    }
    // A fixed-point matrix stores 16 integer halves in its first 32 bytes and 16 fractions in the
    // next 32. A word therefore updates one half of two neighbouring elements: byte 36 gives q = 4
    // and the fractions of elements 2 and 3, both in row 0.
    const bool integer = o < 32;
    const std::uint32_t q = integer ? o : o - 32;
    const std::uint32_t first = q / 2;
    const std::int32_t halves[2] = {static_cast<std::int16_t>(value >> 16), static_cast<std::int16_t>(value)};
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::uint32_t position = first + k;
        // A word at byte 30 of either half covers element 15 and then position 16, which does not
        // exist.
        if (position >= 16) continue;
        const int i = static_cast<int>(position / 4), j = static_cast<int>(position & 3);
        if (integer)
            setMatrixElementInteger(*target, i, j, halves[k]);
        else
            setMatrixElementFraction(*target, i, j, halves[k]);
    }
}

void RSP::forceMatrix(std::uint32_t address) {
    const std::uint8_t* p = state->rdramPointer(fromSegmentedMasked(address), 64);
    if (p == nullptr) return;
    modelViewProjection = fixedMatrixToFloat(reinterpret_cast<const std::uint16_t*>(p));
    // publishWorldTransform looks at modelViewChanged first and would recompute the product over
    // the forced matrix, so the flag is cleared.
    modelViewChanged = false;
    forcedMatrix = true;
}

// Rebuilds the product from the two stack tops. It replaces any forced matrix, hence both flags
// are cleared.
void RSP::computeModelViewProjection() {
    modelViewProjection =
        multiplyMatrices(modelViewStack[modelViewStackSize - 1], projectionStack[projectionStackSize - 1]);
    modelViewChanged = false;
    forcedMatrix = false;
}

void RSP::extendedMatricesChanged() {
    // The combined inverse is taken from this product, so the order matters. Lights and look-at
    // are flagged with the transforms so that they count as changed too.
    extCombined = multiplyMatrices(extViewMatrix, extProjMatrix);
    extCombinedInverse = inverseMatrix(extCombined);
    projectionChanged = modelViewChanged = lightsChanged = lookAtChanged = true;
}

void RSP::setExtendedViewMatrix(std::uint32_t address) {
    const std::uint8_t* p = state->rdramPointer(fromSegmentedMasked(address), 64);
    if (p == nullptr) return;
    std::memcpy(extViewMatrix.data(), p, 64);
    // Both inverses are needed: this one corrects the view part in addProjection, and the combined
    // one corrects the full view-projection.
    extViewInverse = inverseMatrix(extViewMatrix);
    extendedMatricesChanged();
}

void RSP::setExtendedProjMatrix(std::uint32_t address) {
    const std::uint8_t* p = state->rdramPointer(fromSegmentedMasked(address), 64);
    if (p == nullptr) return;
    std::memcpy(extProjMatrix.data(), p, 64);
    extProjInverse = inverseMatrix(extProjMatrix);
    extendedMatricesChanged();
}

// Published transforms

std::uint32_t RSP::projectionType() const {
    const Matrix4& p = projectionProjStack[projectionStackSize - 1];
    // A perspective matrix has zero in its last diagonal element, an orthographic one does not.
    // The second test sends an all-zero matrix to type 2. The RDP's rectangles and raw triangles
    // use types 3 and 4, so the kinds stay distinct.
    return (p(3, 3) == 0.0f && std::fabs(p(1, 1)) > 1e-6f) ? 1u : 2u;
}

void RSP::addProjection(std::uint32_t type) {
    Workload& w = *state->workload;
    DrawData& d = w.drawData;
    // Comes first so that the transform appended below is tied to the new group and not to the
    // previous one.
    if (projectionGroupChanged) {
        projectionGroupIndex = static_cast<std::uint32_t>(d.matrixGroups.size());
        d.matrixGroups.push_back(projectionGroupStack[projectionGroupStackSize - 1]);
        projectionGroupChanged = false;
    }
    // Viewport, origin and clip ratios are stored alongside the transforms under one index, so a
    // change to the viewport alone also needs a full new record.
    if (projectionChanged || viewportChanged) {
        const int top = projectionStackSize - 1;
        viewProjIndex = static_cast<std::uint16_t>(d.viewTransforms.size());
        // Must run before the push_back calls, while the size is still the index the new record
        // will get. One address can hold several entries, one for each time it was published.
        w.worldIndexByAddress.emplace(projectionPhysicalAddress[top],
                                      static_cast<std::uint32_t>(d.viewProjGroupIndices.size()));
        d.viewTransforms.push_back(multiplyMatrices(extViewInverse, projectionViewStack[top]));
        d.projTransforms.push_back(multiplyMatrices(extProjInverse, projectionProjStack[top]));
        d.viewProjTransforms.push_back(multiplyMatrices(extCombinedInverse, projectionStack[top]));
        d.viewProjGroupIndices.push_back(projectionGroupIndex);
        d.viewports.push_back(viewport());
        d.viewportOrigins.push_back(viewportOrigins[viewportStackSize - 1]);
        d.clipRatios.push_back(ClipRatio{{clipRatio[0], clipRatio[1], clipRatio[2], clipRatio[3]}});
        projectionChanged = viewportChanged = false;
    }
    // The transforms above are published even without a framebuffer pair; only the pair's own
    // projection entry is left out, and projectionIndex keeps its value.
    if (w.framebufferPairCount == 0) return;
    projectionIndex = static_cast<std::int32_t>(w.currentFramebufferPair().addProjection(viewProjIndex, type));
}

// Brings the workload up to date with the matrix state. The order is group, world transform, then
// projection, and with no flag raised and a projection already present nothing is appended.
void RSP::publishWorldTransform() {
    Workload& w = *state->workload;
    DrawData& d = w.drawData;
    if (modelViewGroupChanged) {
        modelViewGroupIndex = static_cast<std::uint32_t>(d.matrixGroups.size());
        d.matrixGroups.push_back(modelViewGroupStack[modelViewGroupStackSize - 1]);
        modelViewGroupChanged = false;
    }
    const int top = modelViewStackSize - 1;
    bool appended = false;
    if (modelViewChanged) {
        // Also lowers modelViewChanged, so the same matrix is not published again.
        computeModelViewProjection();
        worldIndex = static_cast<std::uint16_t>(d.worldTransforms.size());
        // The extended matrix multiplied in here is cancelled by its inverse at the front of
        // viewProjTransforms, so world times view-projection still gives the plain
        // model-view-projection.
        d.worldTransforms.push_back(multiplyMatrices(modelViewStack[top], extCombined));
        appended = true;
    } else if (forcedMatrix) {
        forcedMatrix = false;
        const int ptop = projectionStackSize - 1;
        // Several forced matrices under one projection share a single inversion.
        if (!projectionInverseValid) {
            projectionInverseStack[ptop] = inverseMatrix(projectionStack[ptop]);
            projectionInverseValid = true;
        }
        worldIndex = static_cast<std::uint16_t>(d.worldTransforms.size());
        // A forced matrix already contains the projection. Multiplying by the inverse projection
        // leaves a world transform which, put through the projection again, yields the forced
        // matrix.
        d.worldTransforms.push_back(
            multiplyMatrices(multiplyMatrices(modelViewProjection, projectionInverseStack[ptop]), extCombined));
        appended = true;
    }
    if (appended) {
        w.worldIndexByAddress.emplace(modelViewPhysicalAddress[top],
                                      static_cast<std::uint32_t>(d.worldGroupIndices.size()));
        d.worldGroupIndices.push_back(modelViewGroupIndex);
        d.worldSegmentedAddresses.push_back(modelViewSegmentedAddress[top]);
        d.worldPhysicalAddresses.push_back(modelViewPhysicalAddress[top]);
        // Records how long worldIndices is now, which is where entries added under this transform
        // begin.
        d.worldVertexStarts.push_back(static_cast<std::uint32_t>(d.worldIndices.size()));
    }
    if (projectionIndex < 0 || projectionChanged || viewportChanged) {
        // The pending draw call was gathered under the old projection, so it is submitted before
        // projectionIndex moves on.
        state->submitDrawCall();
        addProjection(projectionType());
    }
}

void RSP::setMatrixGroup(std::uint32_t id, bool push, bool projection, const MatrixGroup& settings, bool edit) {
    if (!edit) {
        auto& stack = projection ? projectionGroupStack : modelViewGroupStack;
        std::int32_t& size = projection ? projectionGroupStackSize : modelViewGroupStackSize;
        // With 256 groups on the stack a push no longer grows it, and the new settings replace the
        // top.
        if (push && size < 256) size += 1;
        stack[size - 1] = settings;
        stack[size - 1].id = id;
        (projection ? projectionGroupChanged : modelViewGroupChanged) = true;
        return;
    }
    Workload& w = *state->workload;
    DrawData& d = w.drawData;
    // Matches by the physical address recorded at publication, so a matrix that has not been
    // published yet has nothing to edit. All publications from that address are visited.
    const auto range = w.worldIndexByAddress.equal_range(fromSegmentedMasked(id));
    for (auto it = range.first; it != range.second; ++it) {
        const std::uint32_t v = it->second;
        std::uint32_t group;
        if (projection && v < d.viewProjGroupIndices.size())
            group = d.viewProjGroupIndices[v];
        else if (v < d.worldGroupIndices.size())
            group = d.worldGroupIndices[v];
        else
            continue;
        if (group >= d.matrixGroups.size()) continue;
        MatrixGroup& record = d.matrixGroups[group];
        // A group accepts later edits only if it was set up with EDIT equal to 1.
        if (record.EDIT != 1) continue;
        // The incoming settings carry an id of their own; the published one is put back so that
        // the group keeps its identity.
        const std::uint32_t keep = record.id;
        record = settings;
        record.id = keep;
    }
}

void RSP::popMatrixGroup(std::uint8_t count, bool projection) {
    std::int32_t& size = projection ? projectionGroupStackSize : modelViewGroupStackSize;
    // The bottom group stays. The flag makes the next publication append the uncovered group as a
    // new record, even if an equal one was published earlier.
    for (std::uint32_t i = 0; i < count && size > 1; ++i) {
        size -= 1;
        (projection ? projectionGroupChanged : modelViewGroupChanged) = true;
    }
}

// Viewport

void RSP::setViewport(std::uint32_t address) {
    setViewportAligned(address, viewportOrigin, viewportOffsetX, viewportOffsetY);
}

void RSP::setViewportAligned(std::uint32_t address, std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY) {
    std::uint8_t b[16];
    // If the 16 bytes cannot be read, the current viewport stays and is not marked as changed.
    if (!readConsole(*state, fromSegmentedMasked(address), 16, b)) return;
    // The origin shift works on quarter pixels, so it is applied before the division by four.
    const std::int32_t tx = raster != nullptr ? raster->applyOrigin(s16(b + 8), origin) : s16(b + 8);
    RSPViewport& v = viewportStack[viewportStackSize - 1];
    // x and y are stored in quarter pixels, so 640 becomes 160. The z values are divided by 1024
    // instead.
    v.scale[0] = static_cast<float>(s16(b + 0)) / 4.0f;
    v.scale[1] = static_cast<float>(s16(b + 2)) / 4.0f;
    v.scale[2] = static_cast<float>(s16(b + 4)) / 1024.0f;
    v.translate[0] = static_cast<float>(tx + offsetX) / 4.0f;
    v.translate[1] = static_cast<float>(s16(b + 10) + offsetY) / 4.0f;
    v.translate[2] = static_cast<float>(s16(b + 12)) / 1024.0f;
    viewportOrigins[viewportStackSize - 1] = origin;
    viewportChanged = true;
}

void RSP::setViewportAlign(std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY) {
    viewportOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

void RSP::pushViewport() {
    if (viewportStackSize > 15) return;
    // The copy equals the viewport already in force, so viewportChanged is raised by popViewport
    // and not here.
    viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
    viewportOrigins[viewportStackSize] = viewportOrigins[viewportStackSize - 1];
    viewportStackSize += 1;
}

void RSP::popViewport() {
    if (viewportStackSize < 2) return;
    viewportStackSize -= 1;
    viewportChanged = true;
}

void RSP::setClipRatio(std::uint32_t index, std::int16_t value) {
    if (index > 3) return;
    clipRatio[index] = value;
    // The clip ratios are published with the viewport record, so they share its flag.
    viewportChanged = true;
}

// Writes the ratio twice and its negative twice: 2 gives 2, 2, -2, -2.
void RSP::setClipRatios(std::int32_t ratio) {
    setClipRatio(0, static_cast<std::int16_t>(ratio));
    setClipRatio(1, static_cast<std::int16_t>(ratio));
    setClipRatio(2, static_cast<std::int16_t>(-ratio));
    setClipRatio(3, static_cast<std::int16_t>(-ratio));
}

// Geometry and other modes

void RSP::syncGeometryMode() { state->inputs.geometryMode = geometryMode(); }

void RSP::setGeometryMode(std::uint32_t bits) { modifyGeometryMode(0xFFFFFFFFu, bits); }
void RSP::clearGeometryMode(std::uint32_t bits) { modifyGeometryMode(~bits, 0); }

void RSP::modifyGeometryMode(std::uint32_t keepMask, std::uint32_t setBits) {
    std::uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    // Bits are cleared first and set afterwards, so a bit named in both arguments ends up set.
    top = (top & keepMask) | setBits;
    syncGeometryMode();
    state->markAttributeChanged(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    if (geometryModeStackSize > 15) return;
    geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
    geometryModeStackSize += 1;
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize < 2) return;
    geometryModeStackSize -= 1;
    // The inputs hold a copy of the mode, not a reference to the stack, so the uncovered entry
    // must be written there again.
    syncGeometryMode();
    state->markAttributeChanged(DrawAttribute::GeometryMode);
}

void RSP::forwardOtherMode() {
    const OtherMode& top = otherModeStack[otherModeStackSize - 1];
    // The stack is updated by the callers in any case; without an RDP the mode is just kept.
    if (state->rdp != nullptr) state->rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherMode(std::uint32_t high, std::uint32_t low) {
    otherModeStack[otherModeStackSize - 1] = {low, high};
    forwardOtherMode();
}

namespace {
// Gives the bits to keep around a field: length 2 at shift 20 gives 0xFFCFFFFF. The 64-bit
// arithmetic keeps the shifts defined for long fields, and a shift of 32 or more clears nothing.
std::uint32_t fieldMask(std::uint32_t length, std::uint32_t shift) {
    if (shift >= 32) return 0xFFFFFFFFu;
    const std::uint64_t ones = length >= 32 ? 0xFFFFFFFFull : ((1ull << length) - 1);
    return ~static_cast<std::uint32_t>(ones << shift);
}
} // namespace

void RSP::setOtherModeL(std::uint32_t length, std::uint32_t shift, std::uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    // data is expected already shifted into place. It is not masked, so bits outside the field are
    // set as well.
    top.low = (top.low & fieldMask(length, shift)) | data;
    forwardOtherMode();
}

void RSP::setOtherModeH(std::uint32_t length, std::uint32_t shift, std::uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.high = (top.high & fieldMask(length, shift)) | data;
    forwardOtherMode();
}

void RSP::pushOtherMode() {
    if (otherModeStackSize > 15) return;
    otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
    otherModeStackSize += 1;
}

void RSP::popOtherMode() {
    if (otherModeStackSize < 2) return;
    otherModeStackSize -= 1;
    forwardOtherMode();
}

void RSP::setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) {
    // Image addresses are resolved through the segments but not masked here, unlike the matrix and
    // viewport addresses.
    if (state->rdp != nullptr) state->rdp->setColorImage(format, size, width, fromSegmented(address));
}

void RSP::setDepthImage(std::uint32_t address) {
    if (state->rdp != nullptr) state->rdp->setDepthImage(fromSegmented(address));
}

void RSP::setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) {
    if (state->rdp != nullptr) state->rdp->setTextureImage(format, size, width, fromSegmented(address));
}

void RSP::setNoN(bool value) {
    // The pending draw call was collected under the old value, so it is submitted before the
    // change. Setting the same value again does not split the batch.
    if (value != noN) state->submitDrawCall();
    noN = value;
}

void RSP::setObjRenderMode(std::uint32_t value) {
    objRenderMode = value;
    // Draw calls take the mode from the inputs, so the member alone is not enough; the mark tells
    // the state that this attribute changed.
    state->inputs.objRenderMode = value;
    state->markAttributeChanged(DrawAttribute::ObjRenderMode);
}

} // namespace Lumra
