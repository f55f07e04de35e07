/*
 * Turns a frame held as a copy of console RAM into a texture that can be presented. upload() takes
 * the size and pixel format from the VI registers, has ramImageTexels() decode the bytes to RGBA8,
 * writes the rows to a staging buffer and records the copy into the texture; source() then hands
 * out that texture with its size. Texture and staging buffer stay alive between calls, so source()
 * goes on describing the last image when a later upload() is refused.
 */
#include "application/ram_image.h"

#include <algorithm>
#include <cstring>

using namespace tavel;

namespace Lumra {

std::vector<std::uint8_t> ramImageTexels(const std::vector<std::uint8_t>& ramCopy, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t pixelSize) {
    // Pixel size 2 means two bytes per pixel and 3 means four. An empty vector is the one sign of
    // refusal, and upload() turns it into false.
    if ((pixelSize != 2 && pixelSize != 3) || width == 0 || height == 0) return {};
    const std::size_t bytesPerPixel = pixelSize == 2 ? 2 : 4;
    const std::size_t pixels = std::size_t(width) * height;
    if (ramCopy.size() < pixels * bytesPerPixel) return {};
    std::vector<std::uint8_t> texels(pixels * 4);
    // Image byte k of a word-aligned image lies at k ^ 3 of the copy.
    auto at = [&](std::size_t k) { return ramCopy[k ^ 3]; };
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* out = &texels[i * 4];
        if (pixelSize == 2) {
            // The high byte comes first in image order, so pixel 0 takes its high byte from
            // ramCopy[3] and its low byte from ramCopy[2].
            const std::uint32_t w = std::uint32_t(at(i * 2)) << 8 | at(i * 2 + 1);
            // Repeating the top bits below makes the full range reachable: 31 becomes 248 | 7 =
            // 255 and 16 becomes 128 | 4 = 132.
            auto expand5 = [](std::uint32_t c) { return std::uint8_t((c << 3) | (c >> 2)); };
            out[0] = expand5((w >> 11) & 31);
            out[1] = expand5((w >> 6) & 31);
            out[2] = expand5((w >> 1) & 31);
        } else {
            for (std::size_t c = 0; c < 3; ++c) out[c] = at(i * 4 + c);
        }
        // The VI shows no alpha.
        out[3] = 255;
    }
    return texels;
}

RAMImageSource::RAMImageSource(RenderDevice* device)
    : device_(device), worker_(device, "RAM Image", RenderCommandListType::DIRECT) {}

RAMImageSource::~RAMImageSource() = default;

bool RAMImageSource::upload(const Present& present) {
    const std::array<std::int32_t, 4> view = present.vi.viewRectangle();
    const std::uint32_t width = std::uint32_t(std::max(0, view[0])), height = std::uint32_t(std::max(0, view[1]));
    const std::vector<std::uint8_t> texels = ramImageTexels(present.ramCopy, width, height, present.vi.pixelSize());
    if (texels.empty()) return false;
    if (texture_ == nullptr || width != width_ || height != height_) {
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R8G8B8A8_UNORM);
        texture_ = device_->createTexture(desc);
        width_ = width;
        height_ = height;
    }
    // Rows of the staging copy are aligned as copies want them.
    const std::uint32_t pitch = (width * 4 + 255) / 256 * 256;
    const std::uint64_t bytes = std::uint64_t(pitch) * height;
    // The buffer is replaced only to grow, so smaller frames reuse it.
    if (staging_ == nullptr || stagingBytes_ < bytes) {
        staging_ = device_->createBuffer(RenderBufferDesc::UploadBuffer(bytes));
        stagingBytes_ = bytes;
    }
    auto* mapped = static_cast<std::uint8_t*>(staging_->map());
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(mapped + std::size_t(y) * pitch, &texels[std::size_t(y) * width * 4], std::size_t(width) * 4);
    staging_->unmap();
    RenderWorkerExecution execution(&worker_);
    RenderCommandList* list = worker_.commandList.get();
    list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture_.get(), RenderTextureLayout::COPY_DEST});
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture_.get()),
                            RenderTextureCopyLocation::PlacedFootprint(staging_.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                       width, height, 1, pitch / 4));
    list->barriers(RenderBarrierStage::GRAPHICS,
                   RenderTextureBarrier{texture_.get(), RenderTextureLayout::SHADER_READ});
    return true;
}

PresentSource RAMImageSource::source() const {
    PresentSource s;
    s.texture = texture_.get();
    s.width = width_;
    s.height = height_;
    return s;
}

} // namespace Lumra
