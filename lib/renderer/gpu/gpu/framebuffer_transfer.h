#pragma once
// Framebuffer images between RDRAM and the GPU. Upload: RDRAM bytes go to a
// GPU buffer and are decoded into a native-size texture, compared with the
// previous upload so only the CPU's changes count. Readback: a render target
// is encoded back into native pixels (dithered) and copied to CPU memory.
#include "descriptor_sets.h"
#include "gpu/render_target.h"
#include "render_interface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Lumra {

class ShaderLibrary;
struct RenderWorker;

// Bytes of `rows` rows of `width` pixels of pixel size code `siz`.
constexpr std::uint32_t imageByteCount(std::uint32_t width, std::uint32_t rows, std::uint32_t siz) {
    return rows * ((width << siz) / 2);
}

class FramebufferGPUTransfer {
public:
    struct UploadSlot {
        std::unique_ptr<tavel::RenderBuffer> buffer;
        std::unique_ptr<tavel::RenderBuffer> stagingBuffer;
        std::unique_ptr<tavel::RenderBufferFormattedView> inputView;
        std::unique_ptr<tavel::RenderBufferFormattedView> previousView;
        std::unique_ptr<tavel::RenderBufferFormattedView> readbackView;
        std::unique_ptr<RAMUploadDescriptorSet> descriptorSet;
        std::uint32_t capacity = 0;
        std::uint8_t inputSiz = 0xFF, previousSiz = 0xFF, readbackSiz = 0xFF;
        ~UploadSlot();
    };
    struct ReadbackSlot {
        std::unique_ptr<RAMReadbackBufferDescriptorSet> descriptorSet;
        std::unique_ptr<tavel::RenderBuffer> buffer;
        std::uint32_t capacity = 0;
    };

    FramebufferGPUTransfer() = default;
    ~FramebufferGPUTransfer();
    FramebufferGPUTransfer(const FramebufferGPUTransfer&) = delete;
    FramebufferGPUTransfer& operator=(const FramebufferGPUTransfer&) = delete;

    // Returns the number of changed pixels. `imageWords` holds the image in
    // the console's byte order.
    std::uint32_t uploadRAM(RenderWorker* worker, const NativeTexture& texture, std::uint32_t width,
                            std::uint32_t rows, std::uint32_t siz, std::uint32_t fmt, const void* imageWords,
                            bool firstUpload, const ShaderLibrary* library);
    void queueReadback(RenderWorker* worker, RenderTarget* target, std::uint32_t width, std::uint32_t firstRow,
                       std::uint32_t endRow, std::uint32_t siz, std::uint32_t fmt, std::uint32_t ditherPattern,
                       std::uint32_t ditherSeed, const ShaderLibrary* library);
    // After the caller executed and waited for the list: the queued readbacks in order.
    void readback(std::uint32_t firstRow, std::uint32_t endRow, std::uint32_t width, std::uint32_t siz,
                  void* destination);
    void resetReadbacks();

    std::uint32_t uploadIndex() const { return uploadIndex_; }
    const std::vector<std::unique_ptr<UploadSlot>>& uploadSlots() const { return uploadSlots_; }
    std::uint32_t readbackCount() const { return readbackCount_; }

private:
    void ensureCounter(tavel::RenderDevice* device);
    std::unique_ptr<tavel::RenderBuffer> countBuffer_;
    std::unique_ptr<tavel::RenderBuffer> countReadbackBuffer_;
    std::unique_ptr<RAMUploadBufferDescriptorSet> countDescriptorSet_;
    std::vector<std::unique_ptr<UploadSlot>> uploadSlots_;
    std::vector<std::unique_ptr<ReadbackSlot>> readbackSlots_;
    std::uint32_t uploadIndex_ = 0;
    std::uint32_t readbackCount_ = 0;
    std::uint32_t readbackCursor_ = 0;
};

// Element format of a framebuffer buffer view for a pixel size.
tavel::RenderFormat framebufferViewFormat(std::uint32_t siz);

// RDRAM keeps 32-bit words in host order; the console's byte order reverses
// each whole word. Trailing bytes of a partial word are not copied.
void reverseWordBytes(const std::uint8_t* source, std::uint8_t* destination, std::size_t bytes);

} // namespace Lumra
