#pragma once
// Shared fixture of the graphics-API tests: a Vulkan interface and device with
// the Khronos validation layer on, where any validation message fails the
// test that caused it.
#include "render_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gfx_test {

// Turns the validation layer on for interfaces created afterwards in this
// process; its messages go to a log file that the fixture reads.
void enableValidationLayer();
// Everything the layer has logged since the last call, and forgets it.
std::string takeValidationMessages();

class VulkanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static std::unique_ptr<tavel::RenderInterface> renderInterface;
    static std::unique_ptr<tavel::RenderDevice> device;
    std::unique_ptr<tavel::RenderCommandQueue> queue;
    std::unique_ptr<tavel::RenderCommandList> list;
    std::unique_ptr<tavel::RenderCommandFence> fence;

    // Records with `record` between begin and end, submits and waits.
    template <typename F> void run(F&& record) {
        list->begin();
        record(*list);
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
    }

    std::unique_ptr<tavel::RenderShader> shader(const uint32_t* code, size_t bytes, const char* entry = "main") {
        return device->createShader(code, bytes, entry, tavel::RenderShaderFormat::SPIRV);
    }

    std::unique_ptr<tavel::RenderBuffer> uploadBuffer(const void* data, uint64_t size,
                                                      tavel::RenderBufferFlags flags = 0) {
        auto buffer = device->createBuffer(tavel::RenderBufferDesc::UploadBuffer(size, flags));
        void* mapped = buffer->map();
        std::memcpy(mapped, data, size);
        buffer->unmap();
        return buffer;
    }

    // Every texel of one level of a texture in SHADER_READ layout, as the GPU
    // loads it, in RGBA floats.
    std::vector<float> loadTexels(tavel::RenderTexture* texture, uint32_t mip, uint32_t width, uint32_t height);

    template <typename T> std::vector<T> readBuffer(tavel::RenderBuffer* buffer, size_t count) {
        std::vector<T> out(count);
        const void* mapped = buffer->map();
        std::memcpy(out.data(), mapped, count * sizeof(T));
        buffer->unmap();
        return out;
    }
};

} // namespace gfx_test
