#pragma once
// The on-screen image straight from RDRAM: the VI framebuffer a present copied, turned
// into RGBA8 texels and uploaded into a texture the present pass samples. This is the
// image of the render-to-RAM path (the flush writes every pair back into RDRAM) and of
// the debugger's RAM view.
#include "frames/present_queue.h"
#include "frames/swap_chain_presenter.h"
#include "workers/render_worker.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Lumra {

// RGBA8 texels of a VI image copied from RDRAM (word-swapped as the console's memory is
// kept). pixelSize 2 is RGBA5551, 3 is RGBA8888; anything else gives no texels.
std::vector<std::uint8_t> ramImageTexels(const std::vector<std::uint8_t>& ramCopy, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t pixelSize);

class RAMImageSource {
public:
    explicit RAMImageSource(tavel::RenderDevice* device);
    ~RAMImageSource();
    // Uploads the present's RAM copy; false when it holds no image.
    bool upload(const Present& present);
    PresentSource source() const;

private:
    tavel::RenderDevice* device_;
    RenderWorker worker_;
    std::unique_ptr<tavel::RenderTexture> texture_;
    std::unique_ptr<tavel::RenderBuffer> staging_;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint64_t stagingBytes_ = 0;
};

} // namespace Lumra
