// Bringing the draw call under construction up to date with the RSP and RDP state.
#include "lumra/core/state.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Lumra {

namespace {

bool changed(std::uint32_t set, std::uint32_t attribute) { return (set >> attribute) & 1; }

// Shifts 0 to 10 divide the coordinate and 11 to 15 multiply it: 2 gives 1/4, 11 gives 32 and 15
// gives 2.
float shiftScale(std::uint8_t n) {
    if (n <= 10) return 1.0f / static_cast<float>(1u << n);
    return static_cast<float>(1u << (16 - n));
}

// Texels a tile samples along one axis: the mask width, or the clamp width when the
// axis clamps or has no mask, whichever is smaller.
std::uint32_t sampleSize(std::uint8_t mask, std::uint8_t cm, std::uint16_t ul, std::uint16_t lr) {
    const std::uint32_t maskSize = mask != 0 ? (1u << mask) : 0xFFFF;
    std::uint32_t clampSize = 0xFFFF;
    if ((cm & 2) || mask == 0) {
        // The corners are in quarter texels and the lower-right one is inclusive, hence the added
        // 4: ul 0 and lr 124 give 128 / 4 = 32 texels. The signed arithmetic lets a reversed tile
        // come out negative, and the max then makes it 1.
        const std::int32_t texels = (static_cast<std::int32_t>(lr) - static_cast<std::int32_t>(ul) + 4) / 4;
        clampSize = static_cast<std::uint32_t>(std::max(texels, 1));
    }
    return std::min(maskSize, clampSize);
}

// Whether an axis with a mask and clamping clamps exactly over the mask.
bool clampMatchesMask(std::uint8_t mask, std::uint8_t cm, std::uint16_t ul, std::uint16_t lr) {
    if (mask == 0 || !(cm & 2)) return true;
    const auto span = static_cast<std::uint16_t>((lr / 4) + 1 - (ul / 4));
    return span == static_cast<std::uint16_t>(1u << mask);
}

// Clamping wins over mirroring when both bits are set, so cm 3 gives 2.
std::uint32_t samplerMode(std::uint8_t cm) {
    if (cm & 2) return 2;
    if (cm & 1) return 1;
    return 0;
}

} // namespace

// Copies just the input groups whose bits are set, then clears the set. The combiner and other
// mode must be copied before rebuildTiles runs, because it reads them from the draw call and not
// from the inputs.
void State::updateDrawCallAttributes() {
    const std::uint32_t set = changedAttributes;
    const DrawInputs& in = inputs;
    DrawCall& call = drawCall;
    if (changed(set, DrawAttribute::Combine)) call.colorCombiner = in.combine;
    if (changed(set, DrawAttribute::OtherMode)) call.otherMode = in.otherMode;
    if (changed(set, DrawAttribute::GeometryMode)) call.geometryMode = in.geometryMode;
    if (changed(set, DrawAttribute::PrimColor)) {
        std::memcpy(call.rdpParams.primColor, in.primColor, sizeof in.primColor);
        std::memcpy(call.rdpParams.primLOD, in.primLOD, sizeof in.primLOD);
    }
    if (changed(set, DrawAttribute::PrimDepth))
        std::memcpy(call.rdpParams.primDepth, in.primDepth, sizeof in.primDepth);
    if (changed(set, DrawAttribute::EnvColor)) std::memcpy(call.rdpParams.envColor, in.envColor, sizeof in.envColor);
    if (changed(set, DrawAttribute::FogColor)) std::memcpy(call.rdpParams.fogColor, in.fogColor, sizeof in.fogColor);
    if (changed(set, DrawAttribute::FillColor)) call.fillColor = in.fillColor;
    if (changed(set, DrawAttribute::BlendColor))
        std::memcpy(call.rdpParams.blendColor, in.blendColor, sizeof in.blendColor);
    if (changed(set, DrawAttribute::Convert)) std::memcpy(call.rdpParams.convertK, in.convertK, sizeof in.convertK);
    if (changed(set, DrawAttribute::Key)) {
        std::memcpy(call.rdpParams.keyCenter, in.keyCenter, sizeof in.keyCenter);
        std::memcpy(call.rdpParams.keyScale, in.keyScale, sizeof in.keyScale);
    }
    if (changed(set, DrawAttribute::Scissor)) {
        call.scissor = in.scissor;
        call.scissorMode = in.scissorMode;
        call.scissorLeftOrigin = in.scissorLeftOrigin;
        call.scissorRightOrigin = in.scissorRightOrigin;
    }
    if (workload != nullptr &&
        (changed(set, DrawAttribute::Combine) || changed(set, DrawAttribute::OtherMode) ||
         changed(set, DrawAttribute::Texture)))
        rebuildTiles();
    if (changed(set, DrawAttribute::Lights)) lightsPresent = in.lightCount > 0 ? 1 : 0;
    if (changed(set, DrawAttribute::ObjRenderMode)) call.objRenderMode = in.objRenderMode;
    if (changed(set, DrawAttribute::Extended)) {
        call.vertexTest = in.vertexTest;
        call.vertexTestIndex = in.vertexTestIndex;
    }
    if (changed(set, DrawAttribute::RDPExtendedFlags)) call.extendedFlags = in.extendedFlags;
    changedAttributes = 0;
}

void State::rebuildTiles() {
    const DrawInputs& in = inputs;
    DrawCall& call = drawCall;
    DrawData& data = workload->drawData;
    const auto high = static_cast<std::uint32_t>(call.otherMode >> 32);

    std::uint32_t count = 0;
    if ((high >> 16) & 1) {
        count = in.textureLevels;
    } else {
        const bool t0 = usesTexel(call.colorCombiner, call.otherMode, 0, false);
        const bool t1 = usesTexel(call.colorCombiner, call.otherMode, 1, false);
        // A draw that reads only texel 1 still gets two tiles, so that texel 1 stays at offset 1
        // from tileIndex.
        count = (t0 || t1) ? 1 + (t1 ? 1 : 0) : 0;
    }

    call.tileCount = count;
    if (count > 0) {
        // New tiles go after those of earlier draws. Both arrays are resized to the same length
        // because one tileIndex addresses the two of them, and the references below are taken only
        // after the resize could have moved the storage.
        call.tileIndex = static_cast<std::uint32_t>(data.rdpTiles.size());
        data.rdpTiles.resize(call.tileIndex + count, RDPTile{});
        data.callTiles.resize(call.tileIndex + count, DrawCallTile{});
        const std::uint32_t tlutMode = high & 0xC000;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Tile numbers wrap at eight: base tile 7 with i = 1 reads descriptor 0.
            const std::uint32_t index = (in.textureTile + i) % 8;
            const TileDescriptor& t = in.tiles[index];
            DrawCallTile& ct = data.callTiles[call.tileIndex + i];
            RDPTile& rt = data.rdpTiles[call.tileIndex + i];
            if (t.line == 0) {
                ct.valid = 0;
                continue;
            }
            // 32-bit RGBA texels are split between the two halves of TMEM, so each half holds 16
            // bits per texel. The row length, size limit and word range below all allow for this.
            const bool rgba32 = t.fmt == 0 && t.siz == 3;
            ct.valid = 1;
            ct.tile = t;
            ct.tlutMode = tlutMode;
            // An empty range, with min above max, so the first coordinate merged in replaces both
            // ends.
            ct.minS = ct.minT = INT_MAX;
            ct.maxS = ct.maxT = INT_MIN;
            // The line is in 64-bit words: a line of 8 holds 128 texels at 4 bits (siz 0) and 32
            // at 16 bits (siz 2). 32-bit RGBA also gets 4 texels a word.
            ct.rowTexels = static_cast<std::uint32_t>(t.line) << ((rgba32 ? 5 : 4) - t.siz);
            const std::uint32_t width = sampleSize(t.masks, t.cms, t.uls, t.lrs);
            const std::uint32_t height = sampleSize(t.maskt, t.cmt, t.ult, t.lrt);
            ct.sampleWidth = static_cast<std::uint16_t>(width);
            ct.sampleHeight = static_cast<std::uint16_t>(height);
            const std::uint32_t rowBytes = (width << std::min<std::uint32_t>(t.siz, 2)) / 2;
            const std::uint32_t limit = (tlutMode != 0 || rgba32) ? 2048 : 4096;
            ct.exceedsTMEM = rowBytes + (height * 8 - 8) * t.line > limit ? 1 : 0;

            const bool textureOn = in.textureOn != 0;
            const float offS = in.tileOffsets[index][0], offT = in.tileOffsets[index][1];
            // An axis without a mask cannot wrap, so its clamp bit is forced on. With texturing
            // off both axes clamp, which together with the collapsed corners below pins sampling
            // to one texel.
            std::int32_t cms = t.cms | (t.masks == 0 ? 2 : 0);
            std::int32_t cmt = t.cmt | (t.maskt == 0 ? 2 : 0);
            if (!textureOn) {
                cms |= 2;
                cmt |= 2;
            }
            rt.fmt = t.fmt;
            rt.siz = t.siz;
            rt.stride = t.line * 8;
            rt.address = t.tmem * 8;
            rt.palette = t.palette;
            rt.masks = t.masks != 0 ? (1 << t.masks) : 0;
            rt.maskt = t.maskt != 0 ? (1 << t.maskt) : 0;
            rt.shifts = shiftScale(t.shifts);
            rt.shiftt = shiftScale(t.shiftt);
            rt.uls = static_cast<float>(t.uls) + offS;
            rt.ult = static_cast<float>(t.ult) + offT;
            // Without texturing the tile samples the single texel at its upper-left corner.
            rt.lrs = static_cast<float>(textureOn ? t.lrs : t.uls) + offS;
            rt.lrt = static_cast<float>(textureOn ? t.lrt : t.ult) + offT;
            rt.cms = cms;
            rt.cmt = cmt;

            const std::uint32_t words = rgba32 ? 256 : 512;
            const std::uint32_t start = (tlutMode == 0 && !rgba32) ? t.tmem : (t.tmem & 0xFF);
            const std::uint32_t end =
                start + (((height - 1) * t.line + ((width << std::min<std::uint32_t>(t.siz, 2)) >> 4)) & 0x1FFFFFFF);
            TMEMRegionAnswer answer;
            if (services != nullptr)
                answer = services->findTMEMRegion(end > words ? 0 : start, std::min(end, words), ct.rowTexels, t.siz,
                                                  t.fmt, t.uls, tlutMode != 0, t.palette);
            ct.tmemRegion = answer.flag;
            if (answer.flag == 1 && workload->framebufferPairCount > 0)
                workload->currentFramebufferPair().framebufferWriteNeeded = true;
            const bool copyWithGPU = emulatorConfig == nullptr || emulatorConfig->framebuffer.copyWithGPU;
            // A tile backed by a framebuffer copy takes its texture from that copy and skips the
            // replacement hash and native sampler choice below. With no emulator configuration,
            // GPU copies count as enabled.
            if (copyWithGPU && answer.copyWidth != 0) {
                ct.fromFramebuffer = 1;
                ct.texture = answer.copyId;
                ct.copyWidth = answer.copyWidth;
                ct.copyHeight = answer.copyHeight;
                ct.reinterpret = (tlutMode != 0 || answer.reinterpret) ? 1 : 0;
                ct.sourceSiz = answer.siz;
                ct.sourceFmt = answer.fmt;
                rt.nativeSampler = 0;
                continue;
            }
            ct.fromFramebuffer = 0;
            ct.texture = in.tileReplacementHashes[index];

            const std::uint8_t effectiveS = static_cast<std::uint8_t>(cms), effectiveT = static_cast<std::uint8_t>(cmt);
            if (clampMatchesMask(t.masks, effectiveS, t.uls, t.lrs) && clampMatchesMask(t.maskt, effectiveT, t.ult, t.lrt))
                rt.nativeSampler = 1 + 3 * samplerMode(effectiveS) + samplerMode(effectiveT);
            else
                rt.nativeSampler = 0;
        }
    }

    // Claims the load operations added since the last call, even when the draw has no tiles. With
    // loads.end 10, loadCount 0 and n 13, the draw gets 3 loads from index 10; if n is 15 on the
    // next call for the same draw, it has 5, still from 10. The list must not shrink below
    // loads.end, since the subtraction is unsigned.
    const auto n = static_cast<std::uint32_t>(data.loadOperations.size());
    UploadRange& loads = workload->drawBufferRanges[25];
    call.loadCount += n - static_cast<std::uint32_t>(loads.end);
    call.loadIndex = n - call.loadCount;
    loads.end = n;
}

} // namespace Lumra
