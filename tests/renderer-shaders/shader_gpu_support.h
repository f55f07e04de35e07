/*
 * Gives GPU tests one shader library per suite and the steps around a draw or dispatch: create
 * inputs and outputs, run the programs, copy the results back. Data goes in through upload buffers
 * and comes back through readback buffers, with texture rows padded for the copy and packed again
 * for the caller. Helpers that call run submit their own command list, while copyOut and dispatch
 * only record into the caller's. Barriers between a program's writes and later uses are therefore
 * the caller's to record, except where a helper names the layout it leaves behind.
 */
#pragma once
// Shared fixture of the GPU shader tests: one shader library set up on the
// validated lavapipe device, and helpers to feed the fixed programs and read
// their results back.
#include "raster_pipeline.h"
#include "shader_library.h"
#include "vulkan_test_fixture.h"

#include <cstring>
#include <vector>

namespace shaders_test {

// The library is static and shared by the tests of a suite, while buffers and textures made by the
// helpers belong to the test that asked for them.
class ShaderGpuTest : public gfx_test::VulkanTest {
protected:
    static void SetUpTestSuite() {
        VulkanTest::SetUpTestSuite();
        // Without a device the library stays null, so nothing below may run.
        if (device == nullptr) return;
        library = std::make_unique<Lumra::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisamplingShaders(renderInterface.get(), device.get(),
                                           Lumra::Multisampling(1, device->getCapabilities().sampleLocations).multisampling);
        // Checked here so that a message caused by the setup is reported as such and not blamed on
        // the first test.
        EXPECT_EQ(gfx_test::takeValidationMessages(), "") << "while setting up the shader library";
    }
    static void TearDownTestSuite() {
        // The library's pipelines were created from the device, so they have to go before the base
        // class tears it down.
        library.reset();
        VulkanTest::TearDownTestSuite();
    }

    static inline std::unique_ptr<Lumra::ShaderLibrary> library;

    // A buffer the programs read, of 32-bit elements with a formatted view of
    // `format`. Not assignable: the view must go before its buffer.
    struct InputBuffer {
        InputBuffer() = default;
        InputBuffer(InputBuffer&&) = default;
        // Members are destroyed in reverse order, which frees the view first. A default move
        // assignment would go in declaration order and replace the old buffer while its view still
        // existed.
        InputBuffer& operator=(InputBuffer&&) = delete;
        std::unique_ptr<tavel::RenderBuffer> buffer;
        std::unique_ptr<tavel::RenderBufferFormattedView> view;
        uint64_t size = 0;
    };
    template <typename T>
    InputBuffer input(const std::vector<T>& data, tavel::RenderFormat format = tavel::RenderFormat::R32_UINT) {
        InputBuffer b;
        // At least 16 bytes are allocated, so empty data still gives a valid buffer. Three 32-bit
        // values take 12 bytes and are followed by 4 zero bytes; size reports the padded 16.
        b.size = std::max<uint64_t>(data.size() * sizeof(T), 16);
        std::vector<uint8_t> bytes(b.size, 0);
        std::memcpy(bytes.data(), data.data(), data.size() * sizeof(T));
        b.buffer = uploadBuffer(bytes.data(), b.size,
                                tavel::RenderBufferFlag::STORAGE | tavel::RenderBufferFlag::FORMATTED);
        b.view = b.buffer->createBufferFormattedView(format);
        // Moving the struct moves only the pointers, so the view still refers to the same buffer.
        return b;
    }
    // A buffer the programs write, read back with `read`.
    struct OutputBuffer {
        std::unique_ptr<tavel::RenderBuffer> buffer;
        std::unique_ptr<tavel::RenderBuffer> readback;
        std::unique_ptr<tavel::RenderBufferFormattedView> view;
        uint64_t size = 0;
    };
    // The size is used as given, without the minimum that input applies. A format adds the
    // FORMATTED flag and a view; with UNKNOWN the view stays null and the buffer can only be bound
    // as a plain one.
    OutputBuffer output(uint64_t size, tavel::RenderFormat format = tavel::RenderFormat::UNKNOWN) {
        OutputBuffer b;
        b.size = size;
        b.buffer = device->createBuffer(tavel::RenderBufferDesc::DefaultBuffer(
            size, tavel::RenderBufferFlag::STORAGE | tavel::RenderBufferFlag::UNORDERED_ACCESS |
                      (format != tavel::RenderFormat::UNKNOWN ? uint32_t(tavel::RenderBufferFlag::FORMATTED) : 0u)));
        b.readback = device->createBuffer(tavel::RenderBufferDesc::ReadbackBuffer(size));
        if (format != tavel::RenderFormat::UNKNOWN) b.view = b.buffer->createBufferFormattedView(format);
        return b;
    }
    // Fills an output buffer with zero bytes.
    void clear(OutputBuffer& b) {
        // The zeros go through an upload buffer, which has to live until the copy has run. The
        // buffer is left in the copy stage's write state, so a program using it next needs a
        // barrier first.
        const std::vector<uint8_t> zeros(b.size, 0);
        auto source = uploadBuffer(zeros.data(), zeros.size());
        run([&](tavel::RenderCommandList& cl) {
            cl.barriers(tavel::RenderBarrierStage::COPY, tavel::RenderBufferBarrier{b.buffer.get(), tavel::RenderBufferAccess::WRITE});
            cl.copyBuffer(b.buffer.get(), source.get());
        });
    }
    // Only records the copy: the readback buffer holds the results once the caller's list has run.
    // The output buffer is left readable by copies, so another write by a program needs a new
    // barrier.
    void copyOut(tavel::RenderCommandList& cl, OutputBuffer& b) {
        cl.barriers(tavel::RenderBarrierStage::COPY, tavel::RenderBufferBarrier{b.buffer.get(), tavel::RenderBufferAccess::READ});
        cl.copyBuffer(b.readback.get(), b.buffer.get());
    }

    // A 2D texture filled from `texels` (rows packed), left in SHADER_READ.
    std::unique_ptr<tavel::RenderTexture> texture2D(uint32_t width, uint32_t height, tavel::RenderFormat format,
                                                    const void* texels, tavel::RenderTextureFlags flags = 0) {
        auto texture = device->createTexture(tavel::RenderTextureDesc::Texture2D(width, height, 1, format, flags));
        upload(texture.get(), width, height, format, texels, tavel::RenderTextureLayout::SHADER_READ);
        return texture;
    }
    void upload(tavel::RenderTexture* texture, uint32_t width, uint32_t height, tavel::RenderFormat format,
                const void* texels, tavel::RenderTextureLayout finalLayout) {
        const uint32_t texelSize = tavel::renderFormatSize(format);
        // Rows in the staging buffer start at multiples of 256 bytes: 4 texels of 4 bytes take 16
        // and are padded to 256, while 65 texels take 260 and are padded to 512.
        const uint32_t pitch = (width * texelSize + 255) / 256 * 256;
        std::vector<uint8_t> staging(size_t(pitch) * height, 0);
        for (uint32_t y = 0; y < height; y++) {
            // The source rows are packed and the staging rows padded, so they are copied one at a
            // time with different strides.
            std::memcpy(&staging[size_t(y) * pitch], static_cast<const uint8_t*>(texels) + size_t(y) * width * texelSize,
                        width * texelSize);
        }
        auto buffer = uploadBuffer(staging.data(), staging.size());
        run([&](tavel::RenderCommandList& cl) {
            cl.barriers(tavel::RenderBarrierStage::COPY, tavel::RenderTextureBarrier{texture, tavel::RenderTextureLayout::COPY_DEST});
            // The footprint wants its row length in texels, so the pitch is divided by the texel
            // size: 256 / 4 = 64. This needs a texel size that divides the pitch evenly.
            cl.copyTextureRegion(tavel::RenderTextureCopyLocation::Subresource(texture),
                                 tavel::RenderTextureCopyLocation::PlacedFootprint(buffer.get(), format, width, height, 1,
                                                                                   pitch / texelSize));
            cl.barriers(tavel::RenderBarrierStage::COMPUTE | tavel::RenderBarrierStage::GRAPHICS,
                        tavel::RenderTextureBarrier{texture, finalLayout});
        });
    }
    // TMEM's 4 KiB (or a TLUT's) as a 1D R8_UINT texture filled from `bytes`,
    // left in SHADER_READ.
    std::unique_ptr<tavel::RenderTexture> tmemTexture(const void* bytes) {
        // The caller must supply 4096 readable bytes whatever the table's real length, as the
        // upload reads them all.
        auto texture = device->createTexture(tavel::RenderTextureDesc::Texture1D(4096, 1, tavel::RenderFormat::R8_UINT));
        upload(texture.get(), 4096, 1, tavel::RenderFormat::R8_UINT, bytes, tavel::RenderTextureLayout::SHADER_READ);
        return texture;
    }
    // A storage image the programs write, in GENERAL layout.
    std::unique_ptr<tavel::RenderTexture> storageTexture(uint32_t width, uint32_t height, tavel::RenderFormat format) {
        auto texture = device->createTexture(
            tavel::RenderTextureDesc::Texture2D(width, height, 1, format, tavel::RenderTextureFlag::STORAGE));
        // Only the layout is set; the contents are undefined until a program writes them.
        run([&](tavel::RenderCommandList& cl) {
            cl.barriers(tavel::RenderBarrierStage::COMPUTE,
                        tavel::RenderTextureBarrier{texture.get(), tavel::RenderTextureLayout::GENERAL});
        });
        return texture;
    }
    // Every texel of a storage image, rows packed; the image is left in GENERAL.
    template <typename T>
    std::vector<T> readTexture(tavel::RenderTexture* texture, uint32_t width, uint32_t height, tavel::RenderFormat format) {
        const uint32_t texelSize = tavel::renderFormatSize(format);
        // The same padding as in upload, since the copy writes whole rows at this pitch into the
        // readback buffer.
        const uint32_t pitch = (width * texelSize + 255) / 256 * 256;
        auto readback = device->createBuffer(tavel::RenderBufferDesc::ReadbackBuffer(uint64_t(pitch) * height));
        run([&](tavel::RenderCommandList& cl) {
            cl.barriers(tavel::RenderBarrierStage::COPY, tavel::RenderTextureBarrier{texture, tavel::RenderTextureLayout::COPY_SOURCE});
            cl.copyTextureRegion(tavel::RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1,
                                                                                   pitch / texelSize),
                                 tavel::RenderTextureCopyLocation::Subresource(texture));
            // Back to what the programs write.
            cl.barriers(tavel::RenderBarrierStage::COMPUTE, tavel::RenderTextureBarrier{texture, tavel::RenderTextureLayout::GENERAL});
        });
        std::vector<uint8_t> bytes = readBuffer<uint8_t>(readback.get(), size_t(pitch) * height);
        // Counted in elements of T, not in texels: 64 x 64 texels of 16 bytes read as float give
        // 16384 elements, four to a texel.
        std::vector<T> out(size_t(width) * height * texelSize / sizeof(T));
        for (uint32_t y = 0; y < height; y++) {
            // Drops the padding at the end of each row, so callers can index by y * width + x.
            std::memcpy(reinterpret_cast<uint8_t*>(out.data()) + size_t(y) * width * texelSize, &bytes[size_t(y) * pitch],
                        width * texelSize);
        }
        return out;
    }

    // Binds a compute record with its push constants and sets and dispatches.
    template <typename Constants>
    void dispatch(tavel::RenderCommandList& cl, const Lumra::ShaderRecord& record, const Constants* constants,
                  std::initializer_list<tavel::RenderDescriptorSet*> sets, uint32_t x, uint32_t y = 1) {
        // The pipeline and its layout are bound first because the constants and sets are placed by
        // that layout. Sets take indices 0, 1, 2 in the order listed, and x and y count thread
        // groups, not threads.
        cl.setPipeline(record.pipeline.get());
        cl.setComputePipelineLayout(record.pipelineLayout.get());
        // A null pointer skips the push constants, but it must be a typed one, or Constants cannot
        // be deduced from a bare nullptr.
        if (constants != nullptr) cl.setComputePushConstants(0, constants);
        uint32_t index = 0;
        for (tavel::RenderDescriptorSet* set : sets) cl.setComputeDescriptorSet(set, index++);
        cl.dispatch(x, y, 1);
    }
};


} // namespace shaders_test
