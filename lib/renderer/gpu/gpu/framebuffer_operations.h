#pragma once
// The GPU work on framebuffers that a pair needs before it is drawn, as the
// workload carries it: CPU changes drawn into a render target, rectangles of
// render targets copied into tile copies, and tile copies reinterpreted in
// another pixel size, format or palette. The records are plain bytes in the
// workload; these are their layouts.
#include "gpu/framebuffer_manager.h"
#include "lumra/core/workload.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace Lumra {

enum class FramebufferOperationType : std::uint32_t { WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

#pragma pack(push, 1)
struct WriteChangesOperation {
    std::uint32_t address;
    std::uint64_t id;
};
struct CreateTileCopyOperation {
    std::uint32_t address;
    std::uint64_t id;
    FramebufferTileRegion region;
};
struct ReinterpretTileOperation {
    std::uint64_t srcId;
    std::uint8_t srcSiz, srcFmt;
    std::uint64_t dstId;
    std::uint8_t dstSiz, dstFmt;
    std::uint8_t ulScaleS, ulScaleT;
    std::uint32_t texelShift[2];
    std::uint32_t texelMask[2];
    std::uint64_t tlutHash;
    std::uint32_t tlutMode;
};
#pragma pack(pop)

FramebufferOperation makeWriteChanges(std::uint32_t address, std::uint64_t pooledTextureId);
FramebufferOperation makeCreateTileCopy(std::uint64_t tileCopyId, const FramebufferTileRegion& region);
FramebufferOperation makeReinterpretTile(const ReinterpretTileOperation& fields);
// The record's layout, or null when the type or the size does not match.
const WriteChangesOperation* asWriteChanges(const FramebufferOperation& operation);
const CreateTileCopyOperation* asCreateTileCopy(const FramebufferOperation& operation);
const ReinterpretTileOperation* asReinterpretTile(const FramebufferOperation& operation);
const char* framebufferOperationName(std::uint32_t type);
// The record's fields (type 0 when its payload does not match its type).
FramebufferOperationFields framebufferOperationFields(const FramebufferOperation& operation);

// What performing operations needs from outside the framebuffer code: native
// images by pooled-texture id, fresh ones for snapshot refills, and palettes.
struct FramebufferOperationSources {
    NativeTextureProvider* textures = nullptr;
    // The pooled textures WriteChanges name (the workload's own); `textures` when null.
    NativeTextureProvider* changes = nullptr;
    const ByteBuffer* snapshot = nullptr;
    std::uint32_t snapshotSequence = 0;
    // A palette texture by its texture-cache hash; null when the cache lacks it.
    std::function<tavel::RenderTexture*(std::uint64_t)> palette;
};

} // namespace Lumra
