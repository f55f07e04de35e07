/*
 * Draws one finished picture into the current framebuffer of the swap chain, scaled to fit the
 * window with its proportions kept. The caller must have the command list open, the framebuffer
 * set and the source texture in shader read layout. The draw picks pipeline and sampler by filter
 * mode, renews the descriptor set when the sampler changes, then computes the target area and
 * records a single triangle.
 */
#include "frames/present_pass.h"

#include "descriptor_sets.h"
#include "shader_library.h"

#include <cmath>

namespace Lumra {

PresentPass::PresentPass() = default;
PresentPass::~PresentPass() = default;

void PresentPass::computeViewportAndScissor(std::uint32_t windowWidth, std::uint32_t windowHeight, const VI& vi,
                                            const float resolutionScale[2], std::uint32_t downsampleMultiplier,
                                            bool removeBlackBorders, tavel::RenderViewport& viewport,
                                            tavel::RenderRect& scissor) {
    float cx = 320.0f, cy = 240.0f;
    if (removeBlackBorders) {
        // A VI that shows no picture has no view size: keep the full frame rather than
        // dividing by zero.
        const std::array<std::int32_t, 4> view = vi.viewRectangle();
        if (view[0] > 0 && view[1] > 0) {
            cx = float(view[0]);
            cy = float(view[1]);
        }
    }
    // A multiplier of 0 counts as 1. It divides both sides alike, so it cancels out of the fit
    // below.
    const float m = float(downsampleMultiplier < 1 ? 1 : downsampleMultiplier);
    const float ex = cx * resolutionScale[0] / m;
    const float ey = cy * resolutionScale[1] / m;
    const float W = float(windowWidth), H = float(windowHeight);
    // Takes the smaller of the two scale factors so that the picture touches one pair of window
    // edges and is centred on the other axis. For 320x240 at scale 1 in a 1920x1080 window, 1.33 <
    // 1.78 gives g = 1080 / 240 = 4.5, a 1440x1080 viewport at x = 240 and a scissor from 240 to
    // 1680.
    const float g = (ex / ey < W / H) ? H / ey : W / ex;
    viewport.x = W / 2.0f - ex * g / 2.0f;
    viewport.y = H / 2.0f - ey * g / 2.0f;
    viewport.width = ex * g;
    viewport.height = ey * g;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    scissor.left = std::int32_t(std::lroundf(viewport.x));
    scissor.top = std::int32_t(std::lroundf(viewport.y));
    scissor.right = std::int32_t(std::lroundf(viewport.x + viewport.width));
    scissor.bottom = std::int32_t(std::lroundf(viewport.y + viewport.height));
}

void PresentPass::draw(const DrawParams& p) {
    ShaderLibrary& library = *p.shaderLibrary;
    ShaderRecord* record;
    const tavel::RenderSampler* sampler;
    // The library's present layouts hold these samplers as immutable ones.
    switch (p.filtering) {
    case 0:
        record = &library.videoInterfaceNearest;
        sampler = library.nearestSamplers.borderBorder.get();
        break;
    case 2:
        record = &library.videoInterfacePixel;
        sampler = library.linearSamplers.borderBorder.get();
        break;
    default:
        record = &library.videoInterfaceLinear;
        sampler = library.linearSamplers.borderBorder.get();
        break;
    }
    rebuilt = false;
    // Modes 1 and 2 share the linear sampler, so switching between them keeps the set. The old set
    // can be dropped here because SwapChainPresenter waits for the GPU after each frame.
    if (!descriptorSet || cachedSampler != sampler) {
        descriptorSet = std::make_unique<PresentDescriptorSet>(sampler, p.device);
        cachedSampler = sampler;
        rebuilt = true;
    }
    descriptorSet->descriptorSet->setTexture(descriptorSet->gInput, p.texture, tavel::RenderTextureLayout::SHADER_READ);

    tavel::RenderViewport viewport;
    tavel::RenderRect scissor;
    computeViewportAndScissor(p.swapChain->getWidth(), p.swapChain->getHeight(), p.present->vi, p.resolutionScale,
                              p.downsampleMultiplier, p.removeBlackBorders, viewport, scissor);
    p.commandList->setViewports(viewport);
    p.commandList->setScissors(scissor);

    const std::array<std::int32_t, 4> view = p.present->vi.viewRectangle();
    const float m = float(p.downsampleMultiplier < 1 ? 1 : p.downsampleMultiplier);
    // Five packed floats without padding, which the size check below holds to 20 bytes; a new
    // field changes the push constant size for the pipeline layouts too.
    struct {
        float videoResolution[2];
        float textureResolution[2];
        float gamma;
    } constants = {{float(view[0]) * p.resolutionScale[0] / m, float(view[1]) * p.resolutionScale[1] / m},
                   {float(p.textureWidth), float(p.textureHeight)},
                   p.present->vi.gamma()};
    static_assert(sizeof(constants) == 20);
    p.commandList->setPipeline(record->pipeline.get());
    p.commandList->setGraphicsPipelineLayout(record->pipelineLayout.get());
    p.commandList->setGraphicsDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    p.commandList->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    p.commandList->setVertexBuffers(0, nullptr, 0, nullptr);
    // With no vertex buffer bound, the vertex shader has to derive the three corners from the
    // vertex index.
    p.commandList->drawInstanced(3, 1, 0, 0);
}

} // namespace Lumra
