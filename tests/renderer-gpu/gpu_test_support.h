#pragma once
// What the renderer's GPU tests share: the shader-library fixture with a
// render worker, and native images as the framebuffer code hands them to
// render targets (values, per-pixel changed flags, their two sets).
#include "gpu/render_target.h"
#include "shader_gpu_support.h"
#include "workers/render_worker.h"

#include <cmath>

namespace gpu_test {

class RendererGpuTest : public shaders_test::ShaderGpuTest {
protected:
    void SetUp() override {
        ShaderGpuTest::SetUp();
        worker = std::make_unique<Lumra::RenderWorker>(device.get(), "Renderer Test", tavel::RenderCommandListType::DIRECT);
    }
    void TearDown() override {
        worker.reset();
        ShaderGpuTest::TearDown();
    }
    // Records on the worker, executes and waits.
    template <typename F> void onWorker(F&& record) {
        worker->commandList->begin();
        record();
        worker->commandList->end();
        worker->execute();
        worker->wait();
    }

    struct Native {
        std::unique_ptr<tavel::RenderTexture> color, depth, changed;
        std::unique_ptr<Lumra::TexturePoolMSDescriptorSet> readSet;
        std::unique_ptr<Lumra::TexturePoolDescriptorSet> writeSet;
        Lumra::NativeTexture ref() const {
            return {depthImage ? depth.get() : color.get(), changed.get(), readSet->descriptorSet.get(),
                    writeSet->descriptorSet.get(), width, height};
        }
        uint32_t width = 0, height = 0;
        bool depthImage = false;
    };
    // A native colour or depth image of w x h; `rgba` (8-bit texels), `depths`
    // and `flags` fill it when given, else it is left for a decode pass to write.
    // The decode pass writes all three images, so the one the kind does not use
    // stays in the layout of the write set.
    Native native(uint32_t w, uint32_t h, bool depthImage, const std::vector<uint8_t>* rgba = nullptr,
                  const std::vector<float>* depths = nullptr, const std::vector<uint8_t>* flags = nullptr) {
        using namespace tavel;
        Native n;
        n.depthImage = depthImage;
        n.width = w;
        n.height = h;
        const RenderTextureFlags storage = RenderTextureFlag::STORAGE;
        n.color = device->createTexture(RenderTextureDesc::Texture2D(w, h, 1, RenderFormat::R8G8B8A8_UNORM, storage));
        n.depth = device->createTexture(RenderTextureDesc::Texture2D(w, h, 1, RenderFormat::R32_FLOAT, storage));
        n.changed = device->createTexture(RenderTextureDesc::Texture2D(w, h, 1, RenderFormat::R8_UINT, storage));
        const std::vector<uint8_t> zeros(size_t(w) * h * 4, 0);
        upload(n.color.get(), w, h, RenderFormat::R8G8B8A8_UNORM, rgba != nullptr ? rgba->data() : zeros.data(),
               RenderTextureLayout::SHADER_READ);
        upload(n.depth.get(), w, h, RenderFormat::R32_FLOAT, depths != nullptr ? depths->data() : (const void*)zeros.data(),
               RenderTextureLayout::SHADER_READ);
        upload(n.changed.get(), w, h, RenderFormat::R8_UINT, flags != nullptr ? flags->data() : zeros.data(),
               RenderTextureLayout::SHADER_READ);
        RenderTexture* unused = depthImage ? n.color.get() : n.depth.get();
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{unused, RenderTextureLayout::GENERAL});
        });
        n.readSet = std::make_unique<Lumra::TexturePoolMSDescriptorSet>(device.get());
        n.readSet->descriptorSet->setTexture(n.readSet->gColor, n.color.get(), RenderTextureLayout::SHADER_READ);
        n.readSet->descriptorSet->setTexture(n.readSet->gDepth, n.depth.get(), RenderTextureLayout::SHADER_READ);
        n.readSet->descriptorSet->setTexture(n.readSet->gBoolean, n.changed.get(), RenderTextureLayout::SHADER_READ);
        n.writeSet = std::make_unique<Lumra::TexturePoolDescriptorSet>(device.get());
        n.writeSet->descriptorSet->setTexture(n.writeSet->gOutputChangeColor, n.color.get(), RenderTextureLayout::GENERAL);
        n.writeSet->descriptorSet->setTexture(n.writeSet->gOutputChangeDepth, n.depth.get(), RenderTextureLayout::GENERAL);
        n.writeSet->descriptorSet->setTexture(n.writeSet->gOutputChangeBoolean, n.changed.get(),
                                              RenderTextureLayout::GENERAL);
        return n;
    }

    std::unique_ptr<Lumra::RenderWorker> worker;
};

// The console's 18-bit depth of a compressed 16-bit depth word.
inline double consoleDepth(uint32_t word) {
    static const struct { uint32_t shift, add; } table[8] = {{6, 0x00000}, {5, 0x20000}, {4, 0x30000}, {3, 0x38000},
                                                            {2, 0x3C000}, {1, 0x3E000}, {0, 0x3F000}, {0, 0x3F800}};
    const uint32_t e = (word >> 13) & 7, m = (word >> 2) & 0x7FF;
    return double((m << table[e].shift) + table[e].add) / 262143.0;
}
inline uint8_t expand5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

} // namespace gpu_test
