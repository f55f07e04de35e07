// RDP state: images, tiles, registers and their stacks, scissor, and the framebuffer
// pair that a changed colour or depth image ends.
#include "lumra/rdp/rdp.h"

#include "lumra/core/draw_attribute.h"
#include "lumra/core/state.h"

#include <cstring>

namespace Lumra {

namespace {
// The red channel sits in the top byte and alpha in the lowest, and dividing by 255 maps 0xFF to
// exactly 1.0. For example 0xFF8000FF becomes (1.0, 0.502, 0.0, 1.0).
float4 color(std::uint32_t rgba) {
    return {static_cast<float>(rgba >> 24) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
}
// Passing n = 2 lets the two-component inputs, primLOD and primDepth, be filled from a float4
// without writing past their second element.
void copy4(float* out, const float4& v, int n = 4) {
    for (int i = 0; i < n; ++i) out[i] = v[i];
}
} // namespace

// The operation is stored as raw bytes, so the struct must stay trivially copyable. The
// static_assert stops the build if it outgrows the byte array, and op{} zeroes the bytes that the
// struct does not reach.
LoadOperation RDPLoadOperation::pack() const {
    static_assert(sizeof(RDPLoadOperation) <= sizeof(LoadOperation::bytes));
    LoadOperation op{};
    std::memcpy(op.bytes, this, sizeof *this);
    return op;
}

// Reverses pack() by copying the same leading bytes back. The input must come from pack(), because
// no type check happens here.
RDPLoadOperation RDPLoadOperation::unpack(const LoadOperation& op) {
    RDPLoadOperation r;
    std::memcpy(&r, op.bytes, sizeof r);
    return r;
}

// Lengths are in 64-bit words. A triangle id has 4 words of edges, and its low three bits add 8
// for shade, 8 for texture and 2 for depth, so 0x08 gives 4 and 0x0F gives 4 + 8 + 8 + 2 = 22.
std::uint8_t RDP::commandLength(std::uint8_t id) {
    if (id == 0x24 || id == 0x25) return 2;
    if (id >= 0x08 && id <= 0x0F) return 4 + ((id & 4) ? 8 : 0) + ((id & 2) ? 8 : 0) + ((id & 1) ? 2 : 0);
    return 1;
}

// The owner must be non-null with its inputs already constructed, since reset() writes through
// state->inputs. The length table is filled for all 256 ids so that a lookup needs no range check
// on a byte.
RDP::RDP(State* owner) : state(owner) {
    scissorStack.fill(FixedRect());
    for (std::uint32_t id = 0; id < 256; ++id) commandLengths[id] = commandLength(static_cast<std::uint8_t>(id));
    reset();
}

// A depth of 1 means that entry 0 is the live one. Higher entries keep their old contents, which
// is harmless to readers because push() overwrites an entry before it becomes the top.
void RDP::reset() {
    depth.fill(1);
    envColorStack[0] = primColorStack[0] = primLODStack[0] = primDepthStack[0] = blendColorStack[0] =
        fogColorStack[0] = float4{};
    fillColorStack[0] = 0;
    combineStack[0] = 0;
    otherModeL = otherModeH = 0;
    std::memset(convert, 0, sizeof convert);
    keyCenter = keyScale = float4{};
    scissorStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModeStack[0] = 0;
    // This must run before the sync loop: it sets scissorOriginLeft[0] and scissorOriginRight[0],
    // which syncInputs(Scissor) then copies to the draw inputs.
    resetExtended();
    for (int k = 0; k < StackKindCount; ++k) syncInputs(static_cast<StackKind>(k));
}

void RDP::resetExtended() {
    std::memset(tileOffsets, 0, sizeof tileOffsets);
    // 0x800 is one above the largest origin that applyOrigin() acts on, so it stands for "no
    // origin" and leaves x as given.
    scissorOriginLeft[0] = scissorOriginRight[0] = 0x800;
    extendedFlags = 0;
    rectAlignment = scissorAlignment = RectAlignment();
    rectCorrection = 0;
    state->inputs.extendedFlags = 0;
    std::memset(state->inputs.tileOffsets, 0, sizeof state->inputs.tileOffsets);
}

// Bit 31 selects the extended range when extendedRDRAM is on, and then the low 31 bits are kept.
// Otherwise the address wraps at 16 MB: 0x81000000 becomes 0x01000000 with extended memory and 0
// without it.
std::uint32_t RDP::maskAddress(std::uint32_t address) const {
    if ((address & 0x80000000u) && state->extendedRDRAM) return address & 0x7FFFFFFF;
    return address & 0xFFFFFF;
}

// Shifts x by a fraction of the current color image width, in quarter pixels. With a width of 320,
// origin 512 adds 512 * 320 >> 8 = 640, which is 160 pixels, and 1024 adds the full width. The
// width is read at the time of the call, so a later setColorImage() does not move a scissor
// already stored.
std::int32_t RDP::applyOrigin(std::int32_t x, std::uint16_t origin) const {
    if (origin > 2047) return x;
    return x + static_cast<std::int32_t>((static_cast<std::uint32_t>(origin) * colorImage.width) >> 8);
}

// Returns null while no workload is open, so callers have to test the result. The pointer belongs
// to the workload and must not outlive it.
DrawData* RDP::drawData() { return state->workload != nullptr ? &state->workload->drawData : nullptr; }

// The draw state copies the tops of the stacks from its inputs.
void RDP::syncInputs(StackKind kind) {
    DrawInputs& in = state->inputs;
    // depth counts the entries in use, so the live entry is one below it. push() and pop() keep it
    // at 1 or more, which keeps this index from going negative.
    const int top = depth[kind] - 1;
    switch (kind) {
    case Combine: in.combine = combineStack[top]; break;
    case Env: copy4(in.envColor, envColorStack[top]); break;
    case Prim:
        copy4(in.primColor, primColorStack[top]);
        copy4(in.primLOD, primLODStack[top], 2);
        break;
    case PrimDepth: copy4(in.primDepth, primDepthStack[top], 2); break;
    case Blend: copy4(in.blendColor, blendColorStack[top]); break;
    case Fog: copy4(in.fogColor, fogColorStack[top]); break;
    case Fill: in.fillColor = fillColorStack[top]; break;
    case Scissor:
        in.scissor = scissorStack[top];
        in.scissorMode = scissorModeStack[top];
        in.scissorLeftOrigin = scissorOriginLeft[top];
        in.scissorRightOrigin = scissorOriginRight[top];
        break;
    default: break;
    }
}

// Compares after masking, so two addresses that differ in dropped bits count as the same image and
// do not split the pair. A real change just raises a flag here; checkFramebufferPair() does the
// costly work later, which lets color and depth changes share one new pair.
void RDP::setColorImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) {
    const std::uint32_t a = maskAddress(address);
    if (colorImage.fmt == format && colorImage.siz == size && colorImage.width == width && colorImage.address == a)
        return;
    colorImage = {a, format, size, width};
    state->inputs.colorImageChanged = true;
}

// Follows the same scheme as setColorImage(): the masked address is compared, and the flag waits
// for checkFramebufferPair().
void RDP::setDepthImage(std::uint32_t address) {
    const std::uint32_t a = maskAddress(address);
    if (a == depthImageAddress) return;
    depthImageAddress = a;
    state->inputs.depthImageChanged = true;
}

// Nothing is loaded at this point. The load commands read this image when they run, and
// recordLoad() copies it into the operation.
void RDP::setTextureImage(std::uint8_t format, std::uint8_t size, std::uint16_t width, std::uint32_t address) {
    textureImage = {maskAddress(address), format, size, width};
    state->markAttributeChanged(DrawAttribute::Texture);
}

// The tile's bounds (uls, ult, lrs, lrt) are left as they were, since setTileSize() owns them. The
// whole descriptor is then mirrored to the draw inputs, bounds included.
void RDP::setTile(std::uint8_t tile, std::uint8_t format, std::uint8_t size, std::uint16_t line, std::uint16_t tmemWord,
                  std::uint8_t palette, std::uint8_t cmt, std::uint8_t cms, std::uint8_t maskt, std::uint8_t masks,
                  std::uint8_t shiftt, std::uint8_t shifts) {
    TileDescriptor& d = tiles[tile & 7];
    d.fmt = format;
    d.siz = size;
    d.line = line;
    d.tmem = tmemWord;
    d.palette = palette;
    d.cmt = cmt;
    d.cms = cms;
    d.maskt = maskt;
    d.masks = masks;
    d.shiftt = shiftt;
    d.shifts = shifts;
    state->inputs.tiles[tile & 7] = d;
    state->markAttributeChanged(DrawAttribute::Texture);
}

// The casts keep the low 16 bits, so -4 is stored as 65532, and later comparisons see the unsigned
// value. The load commands also come through here, so a load leaves its rectangle behind as the
// tile's bounds.
void RDP::setTileSize(std::uint8_t tile, std::int32_t uls, std::int32_t ult, std::int32_t lrs, std::int32_t lrt) {
    TileDescriptor& d = tiles[tile & 7];
    d.uls = static_cast<std::uint16_t>(uls);
    d.ult = static_cast<std::uint16_t>(ult);
    d.lrs = static_cast<std::uint16_t>(lrs);
    d.lrt = static_cast<std::uint16_t>(lrt);
    state->inputs.tiles[tile & 7] = d;
    state->markAttributeChanged(DrawAttribute::Texture);
}

// The offset is held twice, here and in the draw inputs, and both copies have to change together;
// resetExtended() clears both.
void RDP::setTileOffset(std::uint8_t tile, float s, float t) {
    tileOffsets[tile & 7][0] = s;
    tileOffsets[tile & 7][1] = t;
    state->inputs.tileOffsets[tile & 7][0] = s;
    state->inputs.tileOffsets[tile & 7][1] = t;
    state->markAttributeChanged(DrawAttribute::Texture);
}

void RDP::setTileReplacementHash(std::uint8_t tile, std::uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    state->inputs.tileReplacementHashes[tile & 7] = hash;
    state->markAttributeChanged(DrawAttribute::Texture);
}

// An equal value returns early, so repeating the same combiner does not mark the attribute as
// changed.
void RDP::setCombine(std::uint64_t combine) {
    std::uint64_t& top = combineStack[depth[Combine] - 1];
    if (top == combine) return;
    top = combine;
    syncInputs(Combine);
    state->markAttributeChanged(DrawAttribute::Combine);
}

void RDP::setOtherMode(std::uint32_t high, std::uint32_t low) {
    if (high == otherModeH && low == otherModeL) return;
    otherModeH = high;
    otherModeL = low;
    // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined.
    // The high word lands in bits 32 to 63 and the low word in bits 0 to 31.
    state->inputs.otherMode = static_cast<std::uint64_t>(high) << 32 | low;
    state->markAttributeChanged(DrawAttribute::OtherMode);
}

// Writes the live entry alone, so the color saved beneath it by push() is still there for pop() to
// bring back.
void RDP::setEnvColor(std::uint32_t c) {
    envColorStack[depth[Env] - 1] = color(c);
    syncInputs(Env);
    state->markAttributeChanged(DrawAttribute::EnvColor);
}

void RDP::setBlendColor(std::uint32_t c) {
    blendColorStack[depth[Blend] - 1] = color(c);
    syncInputs(Blend);
    state->markAttributeChanged(DrawAttribute::BlendColor);
}

void RDP::setFogColor(std::uint32_t c) {
    fogColorStack[depth[Fog] - 1] = color(c);
    syncInputs(Fog);
    state->markAttributeChanged(DrawAttribute::FogColor);
}

// The divisors differ from the color's 255: a fraction of 255 gives 255 / 256 = 0.996 and so stays
// below 1.0, while a level of 16 gives 16 / 32 = 0.5.
void RDP::setPrimColor(std::uint8_t lodFraction, std::uint8_t minLevel, std::uint32_t c) {
    const int top = depth[Prim] - 1;
    primLODStack[top].x = static_cast<float>(lodFraction) / 256.0f;
    primLODStack[top].y = static_cast<float>(minLevel) / 32.0f;
    primColorStack[top] = color(c);
    syncInputs(Prim);
    state->markAttributeChanged(DrawAttribute::PrimColor);
}

// Kept as the raw 32 bits, unlike the other colors, which are converted to floats.
void RDP::setFillColor(std::uint32_t c) {
    fillColorStack[depth[Fill] - 1] = c;
    syncInputs(Fill);
    state->markAttributeChanged(DrawAttribute::FillColor);
}

// The top bit of z is dropped before scaling, so 0x7FFF and 0xFFFF both give 1.0. dz uses all 16
// bits.
void RDP::setPrimDepth(std::uint16_t z, std::uint16_t dz) {
    float4& top = primDepthStack[depth[PrimDepth] - 1];
    top.x = static_cast<float>(z & 0x7FFF) / 32767.0f;
    top.y = static_cast<float>(dz) / 65535.0f;
    syncInputs(PrimDepth);
    state->markAttributeChanged(DrawAttribute::PrimDepth);
}

void RDP::setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4,
                     std::int32_t k5) {
    // Gathering the values in one array lets both copies take the same block. convert must not be
    // larger than these six integers, because its own size sets how much is read from k.
    const std::int32_t k[6] = {k0, k1, k2, k3, k4, k5};
    std::memcpy(convert, k, sizeof convert);
    std::memcpy(state->inputs.convertK, k, sizeof k);
    state->markAttributeChanged(DrawAttribute::Convert);
}

// Red uses the x component and setKeyGB() fills y and z, so the two commands can come in either
// order. The last argument is ignored.
void RDP::setKeyR(std::uint32_t center, std::uint32_t scale, std::uint32_t) {
    keyCenter.x = static_cast<float>(center & 0xFF) / 255.0f;
    keyScale.x = static_cast<float>(scale & 0xFF) / 255.0f;
    for (int i = 0; i < 3; ++i) state->inputs.keyCenter[i] = keyCenter[i], state->inputs.keyScale[i] = keyScale[i];
    state->markAttributeChanged(DrawAttribute::Key);
}

void RDP::setKeyGB(std::uint32_t centerG, std::uint32_t scaleG, std::uint32_t, std::uint32_t centerB,
                   std::uint32_t scaleB) {
    keyCenter.y = static_cast<float>(centerG & 0xFF) / 255.0f;
    keyScale.y = static_cast<float>(scaleG & 0xFF) / 255.0f;
    keyCenter.z = static_cast<float>(centerB & 0xFF) / 255.0f;
    keyScale.z = static_cast<float>(scaleB & 0xFF) / 255.0f;
    for (int i = 0; i < 3; ++i) state->inputs.keyCenter[i] = keyCenter[i], state->inputs.keyScale[i] = keyScale[i];
    state->markAttributeChanged(DrawAttribute::Key);
}

// Uses the alignment currently in force; setScissorAligned() takes one from the caller instead.
void RDP::setScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) {
    setScissorAligned(mode, ulx, uly, lrx, lry, scissorAlignment);
}

void RDP::setScissorAligned(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry,
                            const RectAlignment& a) {
    // Takes a 64-bit value so that the y sums below can be formed without overflowing 32 bits
    // before they are limited.
    auto clamp = [](std::int64_t v, std::int32_t lo, std::int32_t hi) {
        return static_cast<std::int32_t>(v > hi ? hi : std::max<std::int64_t>(v, lo));
    };
    const int top = depth[Scissor] - 1;
    // The order matters: the offset is added first, then the origin shift, and the limits are
    // applied to the final position. With a width of 320, an lrx of -40, no offset and a right
    // origin of 1024, the edge becomes -40 + 1280 = 1240 before clamping.
    scissorStack[top] = FixedRect(clamp(applyOrigin(ulx + a.offsetUlx, a.originLeft), a.minX, a.maxX),
                                  clamp(static_cast<std::int64_t>(uly) + a.offsetUly, a.minY, a.maxY),
                                  clamp(applyOrigin(lrx + a.offsetLrx, a.originRight), a.minX, a.maxX),
                                  clamp(static_cast<std::int64_t>(lry) + a.offsetLry, a.minY, a.maxY));
    scissorModeStack[top] = mode;
    // The origins are stored although the rectangle already includes them, because the draw inputs
    // carry them alongside the scissor.
    scissorOriginLeft[top] = a.originLeft;
    scissorOriginRight[top] = a.originRight;
    syncInputs(Scissor);
    state->markAttributeChanged(DrawAttribute::Scissor);
}

// Duplicates the live entry, so the visible values do not change and neither a sync nor a changed
// attribute is needed. Each stack holds 16 entries; at that depth a further push is dropped.
void RDP::push(StackKind kind) {
    std::int32_t& d = depth[kind];
    if (d > 15) return;
    switch (kind) {
    case Combine: combineStack[d] = combineStack[d - 1]; break;
    case Env: envColorStack[d] = envColorStack[d - 1]; break;
    case Prim:
        primColorStack[d] = primColorStack[d - 1];
        primLODStack[d] = primLODStack[d - 1];
        break;
    case PrimDepth: primDepthStack[d] = primDepthStack[d - 1]; break;
    case Blend: blendColorStack[d] = blendColorStack[d - 1]; break;
    case Fog: fogColorStack[d] = fogColorStack[d - 1]; break;
    case Fill: fillColorStack[d] = fillColorStack[d - 1]; break;
    case Scissor:
        scissorStack[d] = scissorStack[d - 1];
        scissorModeStack[d] = scissorModeStack[d - 1];
        scissorOriginLeft[d] = scissorOriginLeft[d - 1];
        scissorOriginRight[d] = scissorOriginRight[d - 1];
        break;
    default: return;
    }
    d += 1;
}

void RDP::pop(StackKind kind) {
    // Indexed by StackKind, so the order here must match the enum. A new kind needs an entry here
    // as well as cases in push() and syncInputs().
    static constexpr std::uint32_t attributes[StackKindCount] = {
        DrawAttribute::Combine, DrawAttribute::EnvColor, DrawAttribute::PrimColor, DrawAttribute::PrimDepth,
        DrawAttribute::BlendColor, DrawAttribute::FogColor, DrawAttribute::FillColor, DrawAttribute::Scissor};
    std::int32_t& d = depth[kind];
    // The base entry is never removed, which keeps depth - 1 a valid index.
    if (d < 2) return;
    d -= 1;
    // The sync reads the top through depth, so it has to follow the decrement.
    syncInputs(kind);
    state->markAttributeChanged(attributes[kind]);
}

void RDP::setForceRectUpscale(bool on) {
    extendedFlags = (extendedFlags & ~1u) | (on ? 1u : 0u);
    state->inputs.extendedFlags = extendedFlags;
    state->markAttributeChanged(DrawAttribute::RDPExtendedFlags);
}

void RDP::setFilteringMode(std::uint8_t mode) {
    // The mode takes bits 1 and 2, between the upscale flag in bit 0 and the LOD flag in bit 3.
    // Mode 2 is stored as 4, and clearing with ~6u first removes the old mode without touching its
    // neighbors.
    extendedFlags = (extendedFlags & ~6u) | ((mode & 3u) << 1);
    state->inputs.extendedFlags = extendedFlags;
    state->markAttributeChanged(DrawAttribute::RDPExtendedFlags);
}

void RDP::setForceScaleLOD(bool on) {
    extendedFlags = (extendedFlags & ~8u) | (on ? 8u : 0u);
    state->inputs.extendedFlags = extendedFlags;
    state->markAttributeChanged(DrawAttribute::RDPExtendedFlags);
}

// Acts on the flags raised by the image setters and by checkLoadOverlap(). The pending draw call
// is submitted first, while the old pair is still current, and then the pair is ended and one for
// the new images is added.
void RDP::checkFramebufferPair() {
    DrawInputs& in = state->inputs;
    if (!in.colorImageChanged && !in.depthImageChanged) return;
    state->submitDrawCall();
    // When both images changed, the color image gives the reason.
    state->endFramebufferPair(in.colorImageChanged ? FlushReason::ColorImageChanged : FlushReason::DepthImageChanged);
    if (state->workload != nullptr)
        state->workload->addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                            depthImageAddress);
    // Cleared last, since the flush reason above is chosen from these flags. Left set, they would
    // end the pair again on the next check.
    in.colorImageChanged = in.depthImageChanged = false;
    state->markAttributeChanged(DrawAttribute::FramebufferPair);
}

} // namespace Lumra
