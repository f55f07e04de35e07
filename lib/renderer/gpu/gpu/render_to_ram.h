#pragma once
// The draw state's render-to-RAM path: at every flush the workload's pairs
// are drawn at native resolution on the Gfx thread and their colour images
// written back into RDRAM, so that the game and later pairs find there what
// was drawn. Framebuffer records, render targets and native images of this
// path belong to it alone.
#include "gpu/framebuffer_manager.h"
#include "gpu/framebuffer_renderer.h"
#include "gpu/render_target.h"
#include "lumra/core/state.h"

#include <memory>
#include <vector>

namespace Lumra {

class ShaderLibrary;
struct RenderWorker;

// Native images made on demand and handed out by id; all are free again at
// every flush.
class NativeImagePool : public NativeTextureProvider {
public:
    explicit NativeImagePool(tavel::RenderDevice* device, bool usesHDR) : device_(device), usesHDR_(usesHDR) {}
    ~NativeImagePool() override;
    const NativeTexture* acquire(RenderWorker* worker, bool depth, std::uint32_t width, std::uint32_t rows,
                                 std::uint64_t& id) override;
    const NativeTexture* find(std::uint64_t id) override;
    void releaseAll();

private:
    struct Image {
        std::unique_ptr<tavel::RenderTexture> color, depth, changed;
        std::unique_ptr<TexturePoolMSDescriptorSet> readSet;
        std::unique_ptr<TexturePoolDescriptorSet> writeSet;
        NativeTexture ref;
        bool depthKind = false;
        bool inUse = false;
        bool fresh = true;
    };
    tavel::RenderDevice* device_;
    bool usesHDR_;
    std::vector<std::unique_ptr<Image>> images_;
};

class RenderToRAM : public StateServices {
public:
    RenderToRAM(RenderWorker* worker, const ShaderLibrary* library);
    ~RenderToRAM() override;

    void flush(State& state) override;
    void checkFramebufferRAM(State& state) override;
    void endFramebufferPairImages(State& state, FramebufferPair& pair) override;

    FramebufferManager framebuffers;
    RenderTargetManager targets;
    RenderFramebufferManager framebufferObjects;
    FramebufferRenderer renderer;
    NativeImagePool pool;
    std::uint32_t ramSynchronizations = 0;

private:
    void drawPair(State& state, Workload& workload, std::uint32_t pairIndex);
    RenderWorker* worker_;
    const ShaderLibrary* library_;
};

} // namespace Lumra
