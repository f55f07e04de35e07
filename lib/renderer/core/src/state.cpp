/*
 * Collects drawing state while a display list runs and hands it on in steps: submitDrawCall adds
 * the pending draw call to the current framebuffer pair, endFramebufferPair closes that pair, and
 * flush passes the work to the services. The RAM helpers turn away ranges outside the emulated
 * RAM, and the return stack holds the positions of nested lists. vertexStamp ties vertex slots and
 * limit messages to the workload in progress, so raising it in flush invalidates them together.
 */
#include "lumra/core/state.h"

#include "lumra/core/interpreter.h"

#include <algorithm>
#include <cstdio>

namespace Lumra {

State::State(std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t* miInterrupt, CheckInterrupts checkInterrupts)
    : rdram(rdram), rdramSize(rdramSize), miInterrupt(miInterrupt), checkInterrupts(checkInterrupts) {
    reset();
}

void State::message(const std::string& text) const {
    if (messageSink) {
        messageSink(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void State::reset() {
    displayListAddress = 0;
    displayListCount = 0;
    evictionFrame = 0;
    lightsPresent = 0;
    // Makes the next checkFramebufferRAM call ask the services once; that call then clears the
    // flag.
    ramCheckPending = 1;
    if (rsp != nullptr) rsp->reset();
    resetDrawCall();
}

void State::resetDrawCall() {
    drawCall = DrawCall();
    drawCall.scissor.reset();
    drawCall.rect.reset();
    drawCall.rectLeftOrigin = drawCall.rectRightOrigin = 0x800;
    drawCall.scissorLeftOrigin = drawCall.scissorRightOrigin = 0x800;
    drawCall.minWorldTransformIndex = 0xFFFF;
    // Marks all 28 low attribute bits as changed, so the first draw call after a reset does not
    // depend on an earlier one.
    changedAttributes = 0x0FFFFFFF;
}

// Runs on each flush too, so these extended settings last no longer than the workload they were
// set in.
void State::resetExtended() {
    texcoordWrap = {8092.0f, 8092.0f, 0.0f, 0.0f};
    frameRateOverride = 0xFFFF;
    renderToRAMOverride = 255;
    vertexTestOpen = 0;
    ditherNoiseStrength = 1.0f;
    extendedRDRAM = 0;
}

std::uint8_t* State::rdramPointer(std::uint32_t offset, std::uint32_t length) const {
    // The length is compared with the space left instead of adding it to the offset, as the sum
    // could wrap: 0xFFFFFFF0 + 0x20 gives 0x10 in 32 bits. A zero length at offset rdramSize
    // passes and yields the end pointer.
    if (rdram == nullptr || offset > rdramSize || length > rdramSize - offset) return nullptr;
    return rdram + offset;
}

// The host pointer counterpart of rdramPointer, used by the interpreter before it reads a command.
bool State::contains(const void* host, std::size_t length) const {
    const auto* p = static_cast<const std::uint8_t*>(host);
    if (rdram == nullptr || p < rdram) return false;
    const std::size_t offset = static_cast<std::size_t>(p - rdram);
    return offset <= rdramSize && length <= rdramSize - offset;
}

bool State::checkSegmented(std::uint32_t segmented, std::uint32_t length, const char* what) {
    // rsp must be set before this is called; the segment is resolved first so that the message can
    // show both addresses.
    const std::uint32_t offset = rsp->fromSegmented(segmented);
    if (rdramPointer(offset, length) != nullptr) return true;
    char text[160];
    std::snprintf(text, sizeof text, "Display list: %s at 0x%08X (RAM offset 0x%08X) lies outside the emulated RAM.",
                  what, segmented, offset);
    message(text);
    return false;
}

// Returns false with nothing pushed once maxReturnDepth is reached, leaving it to the caller to
// end the list.
bool State::pushReturnAddress(DisplayList* command) {
    if (returnStack.size() >= maxReturnDepth) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Display list at 0x%08X: calls nest deeper than %zu levels; the list is ended.",
                      displayListAddress, maxReturnDepth);
        message(text);
        return false;
    }
    returnStack.push_back(command);
    return true;
}

DisplayList* State::popReturnAddress() {
    // An empty stack means that the outermost list is returning. Null is also the value that stops
    // runDisplayList when a handler stores it in its command pointer.
    if (returnStack.empty()) return nullptr;
    DisplayList* top = returnStack.back();
    returnStack.pop_back();
    return top;
}

// True means that a submit was attempted, not that a draw call was added: with no triangles
// pending, submitDrawCall returns early. Neither method clears changedAttributes.
bool State::checkDrawCallChange() {
    if (changedAttributes == 0) return false;
    submitDrawCall();
    return true;
}

void State::submitDrawCall() {
    // A draw call needs triangles, an open framebuffer pair and a projection in it. Returning here
    // keeps the pending triangle count as it is.
    if (drawCall.triangleCount == 0 || workload == nullptr || workload->framebufferPairCount == 0) return;
    FramebufferPair& pair = workload->currentFramebufferPair();
    if (pair.projectionCount == 0) return;
    // The mask values come from the microcode's own constants, so they are looked up at submit
    // time. A missing key gives 0, a mask that matches no bit.
    if (interpreter != nullptr && interpreter->currentGBI() != nullptr) {
        const GBI& gbi = *interpreter->currentGBI();
        auto constant = [&gbi](std::uint32_t key) {
            auto it = gbi.constants.find(key);
            return it == gbi.constants.end() ? 0u : it->second;
        };
        drawCall.cullBothMask = constant(CullBoth);
        drawCall.shadingSmoothMask = constant(ShadingSmooth);
        drawCall.noN = gbi.flags.noN;
    }
    drawCall.changedAttributes = changedAttributes;
    // The index is taken before the count goes up, so the third draw call of a workload gets index
    // 2.
    drawCall.index = workload->drawCallCount;
    workload->drawCallCount += 1;
    pair.addDrawCall(drawCall);
    if (group.tag != 0) {
        // The group remembers where its first draw call landed. The indices are counts minus one,
        // which is why they are read after addDrawCall.
        if (group.callCount == 0) {
            group.framebufferPairIndex = static_cast<std::int32_t>(workload->framebufferPairCount) - 1;
            group.projectionIndex = static_cast<std::int32_t>(pair.projectionCount) - 1;
            group.drawCallIndex = static_cast<std::int32_t>(pair.lastProjection().drawCallCount) - 1;
        }
        group.callCount += 1;
    }
    if (lightsPresent == 1) {
        // The projection's light summary feeds the scene-light estimate. Positional
        // lights count as points only with a microcode that lights them so.
        const GBI* gbi = interpreter != nullptr ? interpreter->currentGBI() : nullptr;
        const bool positional = gbi != nullptr && gbi->pointLighting && (inputs.geometryMode & 0x00400000u);
        // The ambient light sits right after the counted ones: with lightCount 2, lights 0 and 1
        // are added and light 2 is accumulated as ambient. The cap of 7 keeps that last index at 7
        // or below.
        const std::uint32_t count = std::min<std::uint32_t>(inputs.lightCount, 7);
        LightEstimate& summary = pair.lastProjection().lightSummary.estimate;
        for (std::uint32_t i = 0; i < count; ++i) summary.addLight(inputs.lights[i], positional);
        summary.accumulateAmbient(inputs.lights[count]);
    }
    // A draw call marked 1 opens a vertex test and one marked 2 closes it. Only unmarked draw
    // calls in between add indices, 3 per triangle, so 12 triangles add 36.
    if (drawCall.vertexTest == 2) {
        vertexTestOpen = 0;
    } else if (drawCall.vertexTest == 1) {
        vertexTestOpen = 1;
    } else if (vertexTestOpen == 1) {
        workload->vertexTestIndexCount += 3 * drawCall.triangleCount;
    }
    // Only these per-draw values restart; scissor and the rest of drawCall carry over to the next
    // one. The minimum at 0xFFFF and maximum at 0 form an empty index range.
    drawCall.rectDsdx = drawCall.rectDtdy = 0;
    drawCall.loadIndex = drawCall.loadCount = 0;
    drawCall.minWorldTransformIndex = 0xFFFF;
    drawCall.maxWorldTransformIndex = 0;
    drawCall.triangleCount = 0;
}

void State::endFramebufferPair(FlushReason reason) {
    // Guards against ending a pair twice: nothing happens unless more pairs exist than have been
    // ended.
    if (workload == nullptr || workload->endedFramebufferPairs >= workload->framebufferPairCount) return;
    const std::uint32_t index = workload->currentFramebufferPairIndex();
    FramebufferPair& pair = workload->framebufferPairs[index];
    pair.flushReason = static_cast<std::uint32_t>(reason);
    // The pending operations move into the pair before the services see it.
    moveFramebufferOperations(pair);
    if (services != nullptr) services->endFramebufferPairImages(*this, pair);
    if ((pair.depthRead || pair.depthWrite) && index > 0) {
        // A pair that only filled rectangles into this pair's depth image drew depth.
        FramebufferPair& previous = workload->framebufferPairs[index - 1];
        if (previous.onlyFillRectangles && previous.colorAddress == pair.depthAddress && previous.colorSize == 2)
            previous.colorIsDepth |= 1;
    }
    if (pair.colorImageFlag || pair.depthImageFlag) pair.framebufferWriteNeeded = true;
    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCount;
    // Both images count as changed from here on, so the next pair does not inherit the closed
    // one's.
    inputs.colorImageChanged = true;
    inputs.depthImageChanged = true;
    workload->endedFramebufferPairs += 1;
}

void State::moveFramebufferOperations(FramebufferPair& pair) {
    // Appends in order to what the pair already holds, then empties the pending lists so that the
    // next pair does not receive the same entries.
    pair.startOperations.insert(pair.startOperations.end(), pendingOperations.begin(), pendingOperations.end());
    pair.discardedAddresses.insert(pair.discardedAddresses.end(), pendingDiscards.begin(), pendingDiscards.end());
    pendingOperations.clear();
    pendingDiscards.clear();
}

void State::beginDrawCallGroup(std::uint64_t tag) {
    if (tag == group.tag) return;
    // Submitting before the tag changes keeps earlier triangles out of the new group. Repeating
    // the current tag is a no-op.
    submitDrawCall();
    group.callCount = 0;
    group.tag = tag;
}

void State::endDrawCallGroup() {
    if (group.tag == 0) return;
    // The tag must still be set during this submit, so that the last triangles count towards the
    // group. A group without draw calls is not recorded, and tag 0 means that no group is open.
    submitDrawCall();
    if (group.callCount != 0 && workload != nullptr) workload->drawCallGroups.push_back(group);
    group.tag = 0;
}

void State::flush() {
    // Has to come first: triangles still pending would otherwise miss the workload being handed
    // over.
    submitDrawCall();
    if (services != nullptr) services->flush(*this);
    resetExtended();
    if (interpreter != nullptr) interpreter->setExtendedCommandByte(0);
    // The vertex data indices of the RSP's slots belong to the workload just handed over.
    vertexStamp += 1;
    evictionFrame += 1;
}

void State::checkFramebufferRAM() {
    if (ramCheckPending != 1) return;
    if (services != nullptr) services->checkFramebufferRAM(*this);
    ramCheckPending = 0;
}

void State::signalSPInterrupt() {
    // The interrupt bit is set before the callback runs, so the callback can already see it. Bit
    // 0x01 is SP and 0x20, below, is DP.
    if (miInterrupt != nullptr) *miInterrupt |= 0x01;
    if (checkInterrupts != nullptr) checkInterrupts();
}

void State::signalDPInterrupt() {
    if (miInterrupt != nullptr) *miInterrupt |= 0x20;
    if (checkInterrupts != nullptr) checkInterrupts();
}

// Stores the base-2 logarithm of the sample count: 1 gives 0 and 8 gives 3. Other counts, such as
// 3 or 16, leave the previous shift in place.
void State::updateSampleShift(std::uint32_t sampleCount) {
    for (std::uint32_t shift = 0; shift <= 3; ++shift) {
        if (sampleCount == (1u << shift)) {
            sampleShift = shift;
            return;
        }
    }
}

void State::setTexcoordWrap(std::int16_t s, std::int16_t t) {
    // The inputs are in quarter units, so 10 becomes 2.5.
    texcoordWrap = {static_cast<float>(s) / 4.0f, static_cast<float>(t) / 4.0f, 0.0f, 0.0f};
}

void State::setExtendedGBI(std::uint8_t command) {
    if (interpreter != nullptr) interpreter->setExtendedCommandByte(command);
}

void State::disableExtendedGBI() {
    if (interpreter != nullptr) interpreter->setExtendedCommandByte(0);
}

void State::markVerticesLoaded(std::uint32_t first, std::uint32_t count) {
    // A range past the 256 slots is refused as a whole: 250 with 6 marks slots 250 to 255, 250
    // with 7 marks none.
    if (first > 255 || first + count > 256) return;
    for (std::uint32_t i = first; i < first + count; ++i) vertexSlots[i] = vertexStamp;
}

bool State::admitVertices(std::uint32_t count) {
    if (workload == nullptr) return true;
    const std::size_t held = workload->drawData.worldIndices.size();
    // Testing held first keeps the unsigned subtraction from wrapping. Were the limit 100 with 90
    // held, 10 more would pass and 11 would be refused.
    if (held <= vertexLimit && count <= vertexLimit - held) return true;
    // Storing the stamp limits the message to one per workload; flush raises the stamp and so
    // allows it again.
    if (vertexLimitReported != vertexStamp) {
        vertexLimitReported = vertexStamp;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Display list at 0x%08X: the workload already holds %zu vertices; vertex loads are ignored "
                      "until it is flushed.",
                      displayListAddress, held);
        message(text);
    }
    return false;
}

bool State::admitTriangles(std::uint32_t count) {
    if (workload == nullptr) return true;
    const DrawData& d = workload->drawData;
    // Indexed triangles take 3 indices and the others 12 position values each: 30 indices and 24
    // values make 10 + 2 = 12 triangles.
    const std::size_t held = d.faceIndices.size() / 3 + d.triPos.size() / 12;
    if (held <= triangleLimit && count <= triangleLimit - held) return true;
    if (triangleLimitReported != vertexStamp) {
        triangleLimitReported = vertexStamp;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Display list at 0x%08X: the workload already holds %zu triangles; triangles are ignored "
                      "until it is flushed.",
                      displayListAddress, held);
        message(text);
    }
    return false;
}

// A slot counts as loaded only if it was marked since the last flush, so no slot has to be cleared
// there.
bool State::vertexLoaded(std::uint32_t index) const { return index < 256 && vertexSlots[index] == vertexStamp; }

} // namespace Lumra
