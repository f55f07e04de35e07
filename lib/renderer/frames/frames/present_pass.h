#pragma once
// Draws the game's output image into the bound swap-chain framebuffer: fitted into the
// window with its aspect kept, centred, scaled and filtered by the present shaders.
#include "frames/present_queue.h"
#include "render_interface.h"

#include <cstdint>
#include <memory>

namespace Lumra {

class ShaderLibrary;
class PresentDescriptorSet;

class PresentPass {
public:
    struct DrawParams {
        tavel::RenderDevice* device = nullptr;
        tavel::RenderCommandList* commandList = nullptr;
        tavel::RenderTexture* texture = nullptr;
        tavel::RenderSwapChain* swapChain = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        std::uint32_t colorFormat = 0;
        float resolutionScale[4] = {1, 1, 0, 0};  // the last two are not used
        std::uint32_t downsampleMultiplier = 1;
        std::uint32_t textureWidth = 0;
        std::uint32_t textureHeight = 0;
        std::uint32_t filtering = 1;  // 0 Nearest, 1 Linear, 2 Pixel Scaling
        const Present* present = nullptr;
        bool removeBlackBorders = false;
    };

    PresentPass();
    ~PresentPass();
    PresentPass(const PresentPass&) = delete;
    PresentPass& operator=(const PresentPass&) = delete;

    void draw(const DrawParams& params);
    // Where the image lands in a W x H window (also maps window positions onto the game).
    static void computeViewportAndScissor(std::uint32_t windowWidth, std::uint32_t windowHeight, const VI& vi,
                                          const float resolutionScale[2], std::uint32_t downsampleMultiplier,
                                          bool removeBlackBorders, tavel::RenderViewport& viewport,
                                          tavel::RenderRect& scissor);
    // Whether the last draw built a new descriptor set (the sampler changed).
    bool rebuiltSet() const { return rebuilt; }

private:
    std::unique_ptr<PresentDescriptorSet> descriptorSet;
    const tavel::RenderSampler* cachedSampler = nullptr;
    bool rebuilt = false;
};

} // namespace Lumra
